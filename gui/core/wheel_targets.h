// TNoWheelTargets: while it lives, new controls take no wheel events
// (WheelTargetDepth is lowered), so the turns pass on to the control around
// them: a scroll bar's thumb, the controls of an options or property row.
// The counter comes back however the scope is left, also by an exception.
// Threads: the GUI thread only.
#pragma once

#include "gui/core/frame_controls.h"

namespace gui {

class TNoWheelTargets {
 public:
  TNoWheelTargets() { --WheelTargetDepth(); }
  ~TNoWheelTargets() { ++WheelTargetDepth(); }
  TNoWheelTargets(const TNoWheelTargets&) = delete;
  TNoWheelTargets& operator=(const TNoWheelTargets&) = delete;
};

}  // namespace gui
