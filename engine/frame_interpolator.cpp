#include "engine/frame_interpolator.h"

#include <cmath>

namespace engine {

double TFrameInterpolator::Filter(double X) {
  // A clock that answers no number this once (a device read that failed) is
  // kept out of the ring: one NaN in the sum would spoil every later output.
  if (!std::isfinite(X)) return Output_;
  if (Hold_ || WarmUp_ > 0) {
    if (!Hold_) --WarmUp_;
    Output_ = X;
  } else {
    // Counted up to one past the ring only: it cannot overflow in a long show.
    if (Count_ <= kRing) ++Count_;
    if (Count_ > kRing) Sum_ -= Deltas_[RingIndex_];
    const double delta = X - Previous_;
    Sum_ += delta;
    Deltas_[RingIndex_] = delta;
    RingIndex_ = (RingIndex_ + 1) % kRing;
    if (Count_ <= kRing) {
      Output_ = X;
    } else {
      Output_ += Sum_ / kRing;
      Output_ += (X - Output_) / 6;
    }
  }
  Previous_ = X;
  if (ReleasePending_) ReleasePending_ = Hold_ = false;
  return Output_;
}

void TFrameInterpolator::Hold(bool On) {
  if (On) {
    Hold_ = true;
    ReleasePending_ = false;
  } else if (Hold_) {
    ReleasePending_ = true;
  }
}

void TFrameInterpolator::Reset() {
  WarmUp_ = kWarmUp;
  Count_ = 0;
  RingIndex_ = 0;
  Sum_ = 0;
}

}  // namespace engine
