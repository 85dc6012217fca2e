// TFrameGroupPanel: a titled section of a page. A title caption at the top,
// a thin horizontal line from the end of the title's text to the right edge,
// and an optional background fill. The owner places the section's controls
// below GetCaptionHeight.
//
// The title and the line keep Indent (unscaled pixels, truncated after
// scaling) from the left and right edges. The panel is transparent to the
// mouse unless HitTestOn is set.
//
// The unit also keeps three built-in 24 x 24 icons (record, stop, play) for
// the sound-recording form: decoded once, on first request, and kept until
// the process ends.
//
// Ownership: the panel belongs to its parent as every control does; the
// title is its child (borrowed here). The icons belong to the unit.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "graphics/raster/image.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"
#include "text/font_params.h"

namespace controls {

// The colour of the line under the title (opaque ARGB).
inline constexpr uint32_t kGroupLineColor = 0xFFD5DFE5;

class TFrameGroupPanel : public gui::TFrameControl {
 public:
  gui::TFrameCaption* TitleCaption = nullptr;  // borrowed: a child; nil once someone freed it
  uint32_t FillColor = 0;                      // ARGB; alpha 0: no fill
  uint8_t HitTestOn = 0;                       // the panel contains the pointer only when set
  int32_t Indent = 13;                         // unscaled pixels

  // Makes the (empty) title.
  explicit TFrameGroupPanel(gui::TDrawFrame* Frame);

  // The title's text (shortened with "…" when it does not fit); the title
  // is made again when it was freed.
  void SetCaption(const core::UString& Text);
  void SetIndent(int32_t N);
  // Nothing for an equal colour; a repaint only when the old or the new
  // colour shows (alpha above 0).
  void SetColor(uint32_t ARGB);
  uint32_t GetColor() const { return FillColor; }
  // The title's own font, nothing of it following the panel's.
  void SetCaptionFont(const text::TFontParams& Font);
  // The title's font, or the style set's default font without a title.
  void GetCaptionFont(text::TFontParams& Font);
  // The title's height: where the owner starts placing controls (0 without a title).
  int32_t GetCaptionHeight() const;
  // trunc(Indent x the style set's horizontal factor).
  int32_t ScaledIndent();

  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void Resized() override;
  void ChildRemoved(gui::TFrameControl* Child) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;

 private:
  gui::TFrameCaption* Title();
  void LayoutTitle();
};

// A new panel on Parent's new child frame, with an empty title; nil for a nil parent.
TFrameGroupPanel* CreateFrameGroupPanel(gui::TFrameControl* Parent);

// The built-in icons.
enum : int32_t { giRecord = 0, giStop = 1, giPlay = 2, GroupPanelIconCount = 3 };
// The icon (borrowed; kept by the unit), decoded with the others on the
// first request; nil for another index or when its data does not decode.
raster::TImage* GroupPanelIcon(int32_t Index);
// Releases the icons, the newest first; a later request decodes them again.
// The process end calls it by itself (registered when they are first decoded,
// so they go before the image units they were made with).
void ReleaseGroupPanelIcons();

}  // namespace controls
