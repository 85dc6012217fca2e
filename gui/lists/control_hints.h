// Control hints: one or more lines of text that any drawn control can carry,
// shown in a small popup form below the mouse cursor once the mouse has
// rested over the control for a moment (Delay, 1 s).
//
// TFrameControlHint follows its control's mouse events: a plain movement
// starts the wait (it then asks the control for update ticks, and only
// then: an idle or shown hint costs nothing per frame); each tick checks
// whether the mouse has rested longer than the delay while the control's
// form is the foreground window, and then shows the popup. A press, any
// other mouse action, a movement with a button held, the mouse leaving or
// the form losing the foreground cancels (and closes a shown popup).
//
// THintForm is the popup's content: a 1-pixel frame in the styles'
// "3DShadow" colour around the lines in the "info" colours. The popup is a
// thin-bordered form shown without an owner, so it never takes the focus nor
// grabs the input, and it is kept inside the work area of the monitor under
// its corner.
//
// Coordinates: the popup position is desktop pixels. Scaled pixels are
// TFrameControl::Scale of the control (the popup's own layout: of the
// popup's controls).
// Ownership: a hint is one of its control's tags (the tag list holds its
// reference; at most one hint a control); it forgets the control when the
// control ends. The hint holds the popup's form services while it is shown;
// the popup and the hint forget each other when either goes.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <limits>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_controls.h"
#include "os/events.h"

namespace gui {
class TFramePanel;
}

namespace lists {

class THintForm;

class TFrameControlHint : public os::TEventHandler {
 public:
  enum : int32_t { hsIdle = 0, hsWaiting = 1, hsShown = 2 };
  static constexpr uint32_t kDefaultDelay = 1000;
  // The popup's distance below the cursor, before scaling.
  static constexpr int32_t kCursorGap = 16;

  gui::TFrameControl* Control = nullptr;       // borrowed; nil once the control ends
  gui::TFormServices* FormServices = nullptr;  // borrowed: the control's form when the hint came
  core::TRef<core::TStringList> Lines;         // never nil
  uint32_t Delay = kDefaultDelay;              // ms
  bool Subscribed = false;                     // to the control's update event
  int32_t State = hsIdle;
  core::TPoint PopupPos;          // desktop pixels
  uint32_t LastMoveTick = 0;      // low 32 bits of core::GetCurrentTicks
  THintForm* HintForm = nullptr;  // borrowed: the popup's content while shown

  // With Attach: a hint Control already has is removed first, this one joins
  // Control's tags (the tag list takes the creation reference) and follows
  // its mouse, mouse leave and end. Without Attach it follows Control's end
  // only (and the caller keeps the reference). Control must not be nil.
  TFrameControlHint(gui::TFrameControl* Control, bool Attach);

  // Closes a shown popup, stops the wait; back to idle.
  void Cancel();
  // The popup's services while shown (borrowed); nil otherwise.
  gui::TFormServices* PopupServices() const { return Popup_.Get(); }

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  // Closes the popup, leaves the control's tags (when released other than
  // by them) and every subscription.
  void Dispose() override;

 private:
  friend class THintForm;
  core::TRef<gui::TFormServices> Popup_;  // the shown popup's form
  void HandleMouse(const gui::TMouseEx* Mouse);
  void HandleUpdate();
  void StartWaiting();
  void StopWaiting();
  void ShowPopup();
  void ClosePopup();
};

// The content of a hint's popup form: an outer panel (the frame) holding an
// inner panel with one caption per line.
class THintForm : public gui::TFormComponent {
 public:
  THintForm(gui::TFrameControl* ParentControl, bool FillParent, TFrameControlHint* Hint);

  TFrameControlHint* Hint = nullptr;  // borrowed; cleared on both sides when either goes
  gui::TFramePanel* Outer = nullptr;  // children of the component
  gui::TFramePanel* Inner = nullptr;

 protected:
  void Dispose() override;
};

// The form kind (CreateForm) of a hint's popup.
constexpr uint8_t kHintFormKind = 6;

// Makes the popup of Hint: a new form (kHintFormKind, made with the drawn forms'
// accelerated option held cleared) filled by a THintForm whose lines are
// Lines in TextColor on BackColor (ARGB), the form's top-left at (X, Y)
// moved into the work area of the monitor holding that point, shown
// without an owner (so without taking the focus). Answers the form's
// services with one reference for the caller, who closes it by letting go;
// the content is reached through Hint->HintForm.
core::TRef<gui::TFormServices> CreateHintForm(TFrameControlHint* Hint, int32_t X, int32_t Y,
                                              raster::TColor32 TextColor, raster::TColor32 BackColor,
                                              core::TStringList* Lines);

// The control's hint; nil when it has none or for nil.
TFrameControlHint* FindControlHint(gui::TFrameControl* Control);
// The control's hint, made and attached when it has none; nil for nil.
TFrameControlHint* GetControlHint(gui::TFrameControl* Control);
// Releases the control's hint (closing its popup); false when it had none.
bool RemoveControlHint(gui::TFrameControl* Control);
// Text nil: removes the hint. Otherwise the control's hint (found or made)
// takes the lines of Text wrapped at MaxWidth pixels (WrapHintText); with a
// MaxWidth of kNoHintWrap, or when wrapping is not possible, Text as one
// line. Answers the hint (nil for a nil control or a nil Text).
constexpr int32_t kNoHintWrap = std::numeric_limits<int32_t>::max();
TFrameControlHint* SetControlHint(gui::TFrameControl* Control, const core::UString* Text, int32_t MaxWidth);

// Breaks Text into Hint's lines no wider than MaxWidth in the control's
// font, at words (runs of characters above 32; characters up to 32 separate
// them): words are added to a line while the line up to the end of the word
// stays narrower than MaxWidth; the word that would reach it starts the
// next line, unless it is the line's first word, which then stays alone on
// its line. False (lines unchanged) when the hint has no control or there
// is no font service to measure with.
bool WrapHintText(TFrameControlHint* Hint, const core::UString& Text, int32_t MaxWidth);

}  // namespace lists
