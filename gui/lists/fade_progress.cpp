/*
 * Turns tick counts into a fade position on demand: SetTarget lays a line through the current
 * value, and GetValue reads it, clearing Running once the target is reached.
 */
#include "gui/lists/fade_progress.h"

#include <cmath>

#include "core/ticks.h"

namespace lists {

double TFadeProgress::GetValue() {
  if (Running) {
    const double p = (double(core::GetCurrentTicks()) - Start) * Speed;
    if (Target ? p < 1 : p > 0) return p;
    Running = 0;
  }
  return Target ? 1 : 0;
}

bool TFadeProgress::SetTarget(bool NewTarget, int32_t DurationMs) {
  const bool changed = Running || uint8_t(NewTarget) != Target;
  if (changed && DurationMs > 0) {
    const double c = GetValue();  // where the fade stands, toward the old target
    const double left = NewTarget ? double(DurationMs) * (1 - c) : double(DurationMs) * c;
    if (std::nearbyint(left) > 0) {
      const double d = NewTarget ? 1 : -1;
      // Reversing at c = 0.25 over 200 ms gives Start = now + 50 and Speed = -0.005, so GetValue
      // still answers 0.25 at first.
      Start = double(core::GetCurrentTicks()) - double(DurationMs) * (d * c);
      Speed = d / DurationMs;
      Running = 1;
    } else {
      Running = 0;
    }
  } else {
    Running = 0;
  }
  Target = NewTarget;
  return changed;
}

}  // namespace lists
