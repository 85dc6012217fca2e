// A produced slide with its place in the show, as the slide cache hands it
// to the root draw item, and the show clock the containers read.
//
// The slide producer makes the containers; the root item sets their time on
// the drawing thread. Units: milliseconds of show time.
#pragma once

#include <cstdint>

#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "scene/runtime_slide.h"
#include "scene/slide_timing.h"

namespace scene {

// The show clock (the playback engine's, the encoder's frame time).
class ITiming : public core::TRefObject {
 public:
  // The current show time, ms. Any thread.
  virtual double GetTime() = 0;
};

class TDrawContainer : public core::TRefObject {
 public:
  // The slide's natural size when the container was made.
  core::TFloatPoint SlideSize{0, 0};
  core::TRef<ITiming> Timing;
  // The produced slide, or nil.
  core::TRef<TXylSlide> Slide;
  // Already shifted by LoopOffset.
  TSlideTiming SlideTiming;
  // Pass x show length, ms.
  double LoopOffset = 0;
  // The slide's transition, or nil.
  core::TRef<TXylFilter> Transition;
  // The play index (counts slides without wrapping; -1 the blank slide).
  int32_t Index = 0;

  // The clock's time; 0 without a clock.
  double ClockTime() const { return Timing ? Timing->GetTime() : 0; }
  // Moves the slide to Time - LoopOffset; the transition's position becomes
  // Time - SlideTiming.Start.
  void SetTime(double Time);
};

}  // namespace scene
