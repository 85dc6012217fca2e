// TModalFormHelper gives any control the closing buttons of a modal
// dialog: an OK and/or a Cancel button along the host's side, their
// captions, Enter and Escape through the form's default and cancel roles,
// an Escape handler of its own (so Escape closes even without a Cancel
// button) and one callback through which the owner learns how the dialog
// was closed: 1 for OK, 2 for Cancel.
//
// Layout: m = trunc(10 x the host's style scale); the buttons are centred
// vertically in the host; with AlignRight the row reads OK, Cancel and ends
// m pixels from the right edge, otherwise Cancel, OK from m on the left.
//
// Ownership: the buttons are child controls of the host (borrowed here,
// cleared when they go). The caller holds the helper; it listens to the
// host's resizes, the buttons' clicks and the unhandled keys of the host's
// topmost ancestor until it is disposed or the host goes.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "core/types.h"
#include "gui/core/frame_controls.h"
#include "os/events.h"

namespace controls {

class TFrameButton;

class TModalFormHelper : public os::TEventHandler {
 public:
  // Creation flags.
  enum : uint8_t { mfOkButton = 1, mfCancelButton = 2 };
  // OnResult values.
  enum : int32_t { mrOk = 1, mrCancel = 2 };

  // Host must not be nil (asserted). Makes the buttons of Flags through the
  // control-creator table (sized to their captions, at least the style's
  // width), subscribes, then UpdateCaptions and LayoutButtons.
  TModalFormHelper(gui::TFrameControl* Host, uint8_t Flags);

  gui::TFrameControl* Host = nullptr;    // borrowed; nil once it is gone
  TFrameButton* OkButton = nullptr;      // borrowed child of Host
  TFrameButton* CancelButton = nullptr;  // borrowed child of Host
  uint8_t AlignRight = 1;
  std::function<void(TModalFormHelper* Helper, int32_t Result)> OnResult;
  // Text := the translation of Key, or Default. Unset: the defaults.
  std::function<void(core::UString& Text, const core::UString& Key, const core::UString& Default)>
      OnTranslate;

  // "BtnOK_nohotkey" (default "Ok") and "BtnCancel_nohotkey" ("Cancel").
  virtual void UpdateCaptions();
  virtual void LayoutButtons();
  // The tallest button (0 without any) plus twice the margin.
  int32_t GetRowHeight();
  // trunc(10 x the host's style scale); 10 without styles.
  int32_t Margin();

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;

 private:
  gui::TFrameControl* KeySource_ = nullptr;  // the host's topmost ancestor, borrowed
  TFrameButton* MakeButton();
  core::UString Translated(const core::UString& Key, const core::UString& Default);
  void Forget(core::TRefObject* Gone);
};

}  // namespace controls
