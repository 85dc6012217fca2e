// Tells a real movement of the mouse from jitter: a position counts as moved
// when it lies more than 5 pixels (|dx| + |dy|) from the last counted one.
// The first position only sets the start. Screen-saver shows end on a real
// movement; a trembling hand or a desk knock does not end them. The overlay
// also times the rest after the last real movement (the idle state that
// fades its navigation bar out).
//
// Ticks: the 32-bit ms counter (core::TimeGetTime); differences are taken as
// signed 32-bit values, so the counter's wrap changes nothing.
#pragma once

#include <cstdint>

#include "core/ref_object.h"

namespace engine {

class TMouseMoveDetector : public core::TRefObject {
 public:
  static constexpr int64_t Threshold = 5;  // pixels, |dx| + |dy|

  // True when (X, Y) moved more than Threshold from the last counted position,
  // which then becomes (X, Y); false for the first position (which sets it)
  // and for smaller moves (which leave it).
  bool IsMoved(int32_t X, int32_t Y);
  void Reset() { Started_ = false; }

  // IsMoved, and a real movement also restarts the idle time.
  bool MouseMoved(int32_t X, int32_t Y);
  // True once IdleTimeout ms passed since the last real movement (or since a
  // SetIdle(false), counted from the next IsIdle).
  bool IsIdle();
  // Idle at once, or awake (the rest counted anew from the next IsIdle).
  void SetIdle(bool Idle);

  int32_t MoveCount = 0;
  uint32_t LastMoveTick = 0;
  uint32_t IdleTimeout = 0;  // ms
  bool TouchPending = false;

 private:
  bool Started_ = false;
  int32_t X_ = 0, Y_ = 0;
};

}  // namespace engine
