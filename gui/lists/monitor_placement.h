// Placing popup rectangles on the desktop's monitors (gui::GetScreen()):
// the monitor that best holds a rectangle, and moving a rectangle into a
// monitor's work area. Rectangles are desktop pixels; sizes and moves are
// computed in 64 bits and clamped to the 32-bit range, so no rectangle,
// however far out, overflows.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace lists {

// The index of the monitor whose work area shares the largest area with
// Rect (the first on a tie); 0 when Rect meets none (or there are no
// monitors). Refresh reads the monitor list again first.
int32_t MonitorIndexForRect(const core::TRect& Rect, bool Refresh);

// Moves Rect, keeping its size, into the work area of the monitor at Index
// (the primary monitor's, the system's work area, for an Index below 0 or
// past the last monitor): a rectangle past the right edge moves left to end
// there, then one left of the left edge moves right to start there (so one
// wider than the area ends on the area's left edge); then the same for the
// bottom and the top edges. True when it moved; false, with Rect unchanged,
// when it already fitted or there is no work area at all. Refresh reads the
// monitor list again first.
bool FitRectToMonitor(int32_t Index, core::TRect& Rect, bool Refresh);

}  // namespace lists
