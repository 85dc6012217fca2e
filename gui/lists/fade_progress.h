// TFadeProgress: the progress 0..1 of one fade between off and on (the edit
// box's hover highlights, one per button zone), computed from the system
// clock (core::GetCurrentTicks) whenever it is asked for: no timer of its
// own. A caller that animates asks its form for update ticks while Running
// and repaints with GetValue on each.
//
// A fade runs linearly at one full fade per duration; a fade reversed part
// way returns from where it was at the same rate, so one reversed at 0.5
// takes half the duration to return.
//
// A plain value: copy and keep it anywhere. Threads: the GUI thread (any one
// thread per record).
#pragma once

#include <cstdint>

namespace lists {

struct TFadeProgress {
  uint8_t Running = 0;
  uint8_t Target = 0;  // 0 off, 1 on
  // The clock value (ms) at which the progress was 0, and the progress per ms
  // (signed: negative toward off). Double: a single-precision clock value
  // would lose whole milliseconds after some four hours of uptime.
  double Start = 0;
  double Speed = 0;

  // The progress now: while running and short of the target, the running
  // value; else (running then ends) 1 for on, 0 for off.
  double GetValue();
  // Turns toward Target over DurationMs for a whole fade, continuing from
  // the current value. A duration of 0 or less, or no change, jumps to the
  // target. True when anything changed (it was running, or the target
  // differs).
  bool SetTarget(bool Target, int32_t DurationMs);
};

}  // namespace lists
