// TFrameLeftRightButton: a pair of small square arrow buttons, left and
// right, joined into one control for stepping through choices. A click on
// either arrow is reported as one click of the whole control (event 13)
// shortly after (more than kClickDelayMs later, on an update tick), with
// PressedButton telling its handlers which arrow it was; clicks during that
// wait are ignored, so a double click steps once.
//
// The control asks for update ticks only while a click is pending.
// Sizes: each arrow is round(23 x scale) pixels square; the right one
// overlaps the left one by a pixel.
// Ownership: the arrows are the control's children.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "gui/core/frame_controls.h"

namespace controls {
class TFrameSpeedButton;
}

namespace lists {

class TFrameLeftRightButton : public gui::TFrameControl {
 public:
  static constexpr int32_t kButtonSide = 23;     // before scaling
  static constexpr uint32_t kClickDelayMs = 50;  // a click waits longer than this

  // Made on Frame (a fresh frame, see TFrameControl); the arrows are made
  // by the control-creator table's speed-button entry.
  explicit TFrameLeftRightButton(gui::TDrawFrame* Frame);

  controls::TFrameSpeedButton* LeftButton = nullptr;  // children
  controls::TFrameSpeedButton* RightButton = nullptr;
  // The arrow of the pending click; set while the control's click event
  // runs, nil otherwise.
  controls::TFrameSpeedButton* PressedButton = nullptr;
  uint32_t PressTick = 0;     // low 32 bits of core::GetCurrentTicks
  int32_t PendingClicks = 0;  // 0 or 1: clicks during the wait are dropped

  // Runs the pending click once it has waited long enough.
  void DoUpdate() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 private:
  controls::TFrameSpeedButton* MakeArrow(const char16_t* Name, bool Right);
  void ArrowClicked(controls::TFrameSpeedButton* Button);
};

// A left-right button on a new child frame of Parent; nil for nil.
TFrameLeftRightButton* CreateLeftRightButton(gui::TFrameControl* Parent);

}  // namespace lists
