// The present latency: how long a frame takes from the moment the engine
// reads the show clock for it until its present has returned (drawing,
// waiting for the frame's turn, the swap). The engine draws each frame for
// the clock plus this estimate, so the frame shows the moment it is on
// screen, not the moment its drawing began.
//
// Each sample pairs the clock read of the last drawn frame with the first
// present that returned after it; the estimate is their exponential mean
// (a weight of 1/8: a few frames follow a change of load, one slow frame
// moves it little). A sample above kMaxSampleMs is a stall (a window moved,
// a pause, a slide loaded on the drawing thread), not the pipeline, and is
// dropped.
//
// Units: ms of one steady clock. Threads: one (the engine's main loop,
// under the engine's lock). No allocation.
#pragma once

namespace engine {

class TPresentLatency {
 public:
  static constexpr double kMaxSampleMs = 250;
  static constexpr double kWeight = 1.0 / 8;

  // A frame was drawn for the clock read at ReadAt.
  void FrameDrawn(double ReadAt);
  // The screen's last present returned at PresentedAt (0: none yet). The
  // first call after FrameDrawn that sees a later present takes its sample.
  void Presented(double PresentedAt);
  // The smoothed latency, 0 before the first sample.
  double Estimate() const { return Estimate_; }
  int Samples() const { return Samples_; }
  void Reset();

 private:
  double ReadAt_ = 0;
  bool Waiting_ = false;
  double Estimate_ = 0;
  int Samples_ = 0;
};

// The steady clock in ms (the clock PresentedAt of render3d::T3DScreen uses).
double SteadyMs();

}  // namespace engine
