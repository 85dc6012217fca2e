// The clock smoother: turns the raw show time read from the audio clock,
// which advances in steps of the device's buffer, into an even time per
// frame. After 16 calls passed through unchanged and 32 that fill a ring of
// input steps, each output advances by the mean of the last 32 steps and is
// then pulled a sixth of the way towards the raw time. Holding passes the
// time through unchanged (while the clock is re-based).
//
// Units: ms. Threads: one (the engine's main loop, under the engine's lock).
// Constant work per call, no allocation.
#pragma once

#include <cstdint>

#include "core/ref_object.h"

namespace engine {

class TFrameInterpolator : public core::TRefObject {
 public:
  static constexpr int32_t kWarmUp = 16;
  static constexpr int32_t kRing = 32;

  // The smoothed time for the raw time X; one call per frame. A NaN or
  // infinite X answers the last output and changes nothing.
  double Filter(double X);
  // On: pass times through from now on. Off: the hold ends after the next Filter.
  void Hold(bool On);
  // The state of a new smoother.
  void Reset();

  double Output() const { return Output_; }
  bool Held() const { return Hold_; }

 private:
  double Output_ = 0;
  int32_t WarmUp_ = kWarmUp;
  double Previous_ = 0;
  double Deltas_[kRing] = {};
  int32_t Count_ = 0;
  int32_t RingIndex_ = 0;
  double Sum_ = 0;
  bool Hold_ = false;
  bool ReleasePending_ = false;
};

}  // namespace engine
