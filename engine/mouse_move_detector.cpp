#include "engine/mouse_move_detector.h"

#include <cstdlib>

#include "core/ticks.h"

namespace engine {

bool TMouseMoveDetector::IsMoved(int32_t X, int32_t Y) {
  if (!Started_) {
    Started_ = true;
    X_ = X;
    Y_ = Y;
    return false;
  }
  // 64-bit: coordinates far apart must not overflow the distance.
  const int64_t distance = std::llabs(int64_t(X) - X_) + std::llabs(int64_t(Y) - Y_);
  if (distance <= Threshold) return false;
  X_ = X;
  Y_ = Y;
  return true;
}

bool TMouseMoveDetector::MouseMoved(int32_t X, int32_t Y) {
  const bool First = !Started_;
  if (!IsMoved(X, Y)) {
    if (First) ++MoveCount;
    return false;
  }
  LastMoveTick = core::TimeGetTime();
  ++MoveCount;
  return true;
}

bool TMouseMoveDetector::IsIdle() {
  const uint32_t Now = core::TimeGetTime();
  if (TouchPending) {
    TouchPending = false;
    LastMoveTick = Now;
  }
  // The unsigned difference is the elapsed time across a wrap of the counter.
  return Now - LastMoveTick > IdleTimeout;
}

void TMouseMoveDetector::SetIdle(bool Idle) {
  TouchPending = !Idle;
  if (Idle) LastMoveTick = core::TimeGetTime() - IdleTimeout - 1;
}

}  // namespace engine
