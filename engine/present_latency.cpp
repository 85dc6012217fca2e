#include "engine/present_latency.h"

#include <chrono>
#include <cmath>

namespace engine {

double SteadyMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TPresentLatency::FrameDrawn(double ReadAt) {
  if (!std::isfinite(ReadAt)) return;
  ReadAt_ = ReadAt;
  Waiting_ = true;
}

void TPresentLatency::Presented(double PresentedAt) {
  if (!Waiting_ || !(PresentedAt >= ReadAt_)) return;
  Waiting_ = false;
  const double Sample = PresentedAt - ReadAt_;
  if (Sample > kMaxSampleMs) return;
  // The first sample is taken whole: starting from 0 the estimate would lag
  // the pipeline for the show's first second.
  Estimate_ = Samples_ == 0 ? Sample : Estimate_ + (Sample - Estimate_) * kWeight;
  if (Samples_ < 1 << 30) ++Samples_;
}

void TPresentLatency::Reset() { *this = TPresentLatency(); }

}  // namespace engine
