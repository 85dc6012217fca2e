// Tells a real movement of the mouse from jitter: a position counts as moved
// when it lies more than 5 pixels (|dx| + |dy|) from the last counted one.
// The first position only sets the start. Screen-saver shows end on a real
// movement; a trembling hand or a desk knock does not end them.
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

 private:
  bool Started_ = false;
  int32_t X_ = 0, Y_ = 0;
};

}  // namespace engine
