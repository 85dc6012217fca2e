// TFrameAnchor: keeps a control at fixed distances from chosen edges of a
// target control that need not be its parent, following the target whenever
// it moves or is resized. Distances are measured between the rectangles in
// root coordinates (a control's position plus those of all frames above it).
//
// Margins: left = control left - target left, top = control top - target top,
// right = target right - control right, bottom = target bottom - control
// bottom. Sides picks the edges kept: bit 0 left, bit 1 top, bit 2 right,
// bit 3 bottom; a right (bottom) edge kept without the left (top) one moves
// the control and keeps its width (height); with both it stretches.
//
// Ownership: AnchorControl puts the anchor into the control's tag list,
// which holds its one reference: the anchor goes with the control. Both
// controls are borrowed; when either is destroyed (event 0) the anchor drops
// that reference and does nothing more with it. Moving or resizing the
// control by hand makes the anchor keep the new distances from then on.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "gui/core/frame_controls.h"
#include "os/events.h"

namespace controls {

class TFrameAnchor : public os::TEventHandler {
 public:
  static constexpr uint8_t asLeft = 1, asTop = 2, asRight = 4, asBottom = 8;

  // Subscribes to the moves (10), resizes (8) and destruction (0) of both
  // controls (either may be nil) and measures the present margins.
  TFrameAnchor(gui::TFrameControl* Target, gui::TFrameControl* Control, uint8_t Sides);

  gui::TFrameControl* Target = nullptr;   // borrowed
  gui::TFrameControl* Control = nullptr;  // borrowed
  uint8_t Sides = 0;
  int32_t Margins[4] = {0, 0, 0, 0};  // left, top, right, bottom

  // Margins = the present distances, when both controls are set.
  void MeasureMargins();
  // Margins = M (as left, top, right, bottom), then the control is placed
  // when Sides is not 0 and both controls are set.
  void SetMarginsRect(const core::TRect& M);
  TFrameAnchor* SetMargins(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  // Margins 0: the kept edges lie on the target's.
  TFrameAnchor* ClearMargins() { return SetMargins(0, 0, 0, 0); }

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 private:
  void Place();
  // The control being placed while Control is nil (Place); cleared when
  // that control is destroyed meanwhile.
  gui::TFrameControl* Placing_ = nullptr;
};

// A new anchor of Control to Target, held by Control's tag list (borrowed
// answer); nil for a nil control.
TFrameAnchor* AnchorControl(gui::TFrameControl* Target, gui::TFrameControl* Control, uint8_t Sides);

// The control's rectangle in root coordinates; empty (0, 0, 0, 0) for nil.
core::TRect GetAbsBounds(gui::TFrameControl* Control);
// Places the control so that its rectangle in root coordinates is R (the
// absolute origin of its frame's parent subtracted, then SetBoundsRect).
void SetAbsBounds(gui::TFrameControl* Control, const core::TRect& R);

}  // namespace controls
