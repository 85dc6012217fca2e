/*
 * Turns show time into the slide's pass time and the transition's position.
 */
#include "scene/draw_container.h"

namespace scene {

void TDrawContainer::SetTime(double Time) {
  if (Slide) Slide->MoveToTime(Time - LoopOffset, true);
  if (Transition) Transition->Position = Time - SlideTiming.Start;
}

}  // namespace scene
