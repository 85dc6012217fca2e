#include "engine/mouse_move_detector.h"

#include <cstdlib>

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

}  // namespace engine
