// The colour button: TColorDlgHelper, a control laid over a push button (its
// owner) that fills the button's face with a swatch of its colour and runs
// the colour dialog when the button is clicked; and the swatch painter.
//
// Colours are 32-bit A << 24 | R << 16 | G << 8 | B. Without AllowAlpha every
// colour set or read is opaque. While Mixed (no definite colour: objects of
// different colours are being edited) GetColor answers DefaultColor and the
// swatch shows only its outline.
//
// The dialog runs through a process-wide hook (SetColorDialogHook); until a
// dialog is installed the hook answers false, so a click keeps the colour.
// With LivePreview each change in the open dialog sets the colour, fires
// event 1 on the helper and has the host form repaint at once.
// Events: on an accepted dialog (RunState 2) and on the undo of a cancelled
// live preview (RunState 3) the owner fires event 1 with the helper as its
// parameter, then the helper fires event 1.
//
// Ownership: the helper is a child control of its owner and dies with it; it
// owns its swatch image. Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/image.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_controls.h"

namespace lists {

// Called by the dialog with its colour after each change while it is open.
using TColorDialogChange = std::function<void(uint32_t Color)>;
// Runs the colour dialog modally over Owner: true with Color replaced on OK,
// false with Color unchanged on Cancel. OnChange may be empty.
using TColorDialogHook = bool (*)(gui::TFormServices* Owner, uint32_t& Color, bool AllowAlpha,
                                  const TColorDialogChange& OnChange);
// Installs Hook (nil: the default, which answers false at once) and answers
// the previous one.
TColorDialogHook SetColorDialogHook(TColorDialogHook Hook);
// Through the hook; false at once for a nil owner.
bool ExecuteColorDialog(gui::TFormServices* Owner, uint32_t& Color, bool AllowAlpha,
                        const TColorDialogChange& OnChange);

// Swatch geometry and colours.
constexpr int32_t kSwatchCell = 6;                // checker cells, pixels
constexpr uint32_t kSwatchLight = 0xFFFFFFFFu;    // opaque white
constexpr uint32_t kSwatchDark = 0xFFCCCCCCu;     // opaque grey 204
constexpr uint32_t kSwatchOutline = 0x40000000u;  // black at alpha 64

// The swatch of Color as a new "A8R8G8B8" image of Width x Height, nil when
// a side is below 1 (or refused). Red, green and blue go through Profile
// first when it is set and is not the built-in sRGB; alpha stays. The face is
// transparent with NoColor, the checkerboard under Color when AllowAlpha and
// the alpha is below 255, else Color opaque; the outermost rows and columns
// are kSwatchOutline (replaced, not blended).
core::TRef<raster::TImage> MakeColorSwatch(int32_t Width, int32_t Height, uint32_t Color, bool NoColor,
                                           bool AllowAlpha, raster::TColorProfile* Profile);

class TColorDlgHelper : public gui::TFrameControl {
 public:
  // On Frame, a fresh child frame of the owner: follows the owner's clicks
  // (13) and resizes (8) and fits itself to it.
  explicit TColorDlgHelper(gui::TDrawFrame* Frame);

  gui::TFormServices* HostForm = nullptr;  // while the dialog runs
  gui::TFrameControl* Owner = nullptr;     // borrowed: the parent
  uint32_t Color = 0;
  core::TRef<raster::TImage> Swatch;  // owned; nil for an empty size
  uint8_t RunState = 0;               // 0 idle, 1 open, 2 accepted, 3 cancelled after a live preview
  uint8_t Mixed = 0;
  // Optional: the form the dialog is to be owned by (nil: none, no dialog).
  std::function<gui::TFormServices*()> GetHostForm;
  uint32_t DefaultColor = 0xFFFFFFFFu;
  uint8_t AllowAlpha = 0;
  uint8_t LivePreview = 0;

  uint32_t GetColor() const;
  // Stores the colour (opaque unless AllowAlpha), clears Mixed, rebuilds the
  // swatch and repaints.
  void SetColor(uint32_t Value);
  // Stores the flag; rebuilds the swatch when it is set.
  void SetMixed(bool Value);
  // Runs the dialog (what a click on the owner does); nothing without a host form.
  void Execute();
  // Replaces the swatch image from the size, colour and flags, converting
  // into the current output profile when that is not sRGB.
  void UpdateImage();
  // Width and height the owner's less trunc(10 x scale), centred on it.
  void FitToOwner();

  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  void Resized() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;

 private:
  void PreviewColor(uint32_t Value);
  void FireChanged();
  bool Gone_ = false;
};

// The first TColorDlgHelper among Control's children, or a new one on it;
// nil for nil.
TColorDlgHelper* GetColorDlgHelper(gui::TFrameControl* Control);

}  // namespace lists
