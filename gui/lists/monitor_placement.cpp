/*
 * Chooses a monitor by overlap area and shifts rectangles into a work area. Both entry points ask
 * the shared screen object on each call and keep nothing themselves; fitting treats the horizontal
 * and the vertical span separately with the same helper.
 */
#include "gui/lists/monitor_placement.h"

#include <algorithm>
#include <limits>

#include "gui/core/screen.h"

namespace lists {
namespace {

int32_t ClampToInt32(int64_t V) {
  return int32_t(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t IntersectionArea(const core::TRect& A, const core::TRect& B) {
  const int64_t w = int64_t(std::min(A.Right, B.Right)) - std::max(A.Left, B.Left);
  const int64_t h = int64_t(std::min(A.Bottom, B.Bottom)) - std::max(A.Top, B.Top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Moves the span [Low, High) into [AreaLow, AreaHigh): first so that it does not
// end past AreaHigh, then so that it does not start before AreaLow.
void FitSpan(int32_t& Low, int32_t& High, int32_t AreaLow, int32_t AreaHigh) {
  // A span of 1900 to 2100 in an area of 0 to 1920 becomes 1720 to 1920. One of 0 to 1000 in 0 to
  // 800 first becomes -200 to 800, then 0 to 1000: the start edge is corrected last and so wins.
  int64_t low = Low, high = High;
  if (high > AreaHigh) {
    low -= high - AreaHigh;
    high = AreaHigh;
  }
  if (low < AreaLow) {
    high += AreaLow - low;
    low = AreaLow;
  }
  Low = ClampToInt32(low);
  High = ClampToInt32(high);
}

}  // namespace

int32_t MonitorIndexForRect(const core::TRect& Rect, bool Refresh) {
  gui::TScreen* screen = gui::GetScreen();
  if (Refresh) screen->Refresh();
  int32_t best = 0;
  int64_t bestArea = 0;
  for (int32_t i = 0; i < screen->GetMonitorCount(); ++i) {
    const int64_t area = IntersectionArea(screen->GetMonitor(i)->GetWorkArea(), Rect);
    // Strictly greater, so a later monitor with an equal area does not replace the earlier one.
    if (area > bestArea) best = i, bestArea = area;
  }
  return best;
}

bool FitRectToMonitor(int32_t Index, core::TRect& Rect, bool Refresh) {
  gui::TScreen* screen = gui::GetScreen();
  if (Refresh) screen->Refresh();
  core::TRect area;
  if (const gui::TMonitor* monitor = screen->GetMonitor(Index))
    area = monitor->GetWorkArea();
  else if (!screen->GetWorkArea(area))
    return false;
  const core::TRect before = Rect;
  FitSpan(Rect.Left, Rect.Right, area.Left, area.Right);
  FitSpan(Rect.Top, Rect.Bottom, area.Top, area.Bottom);
  return !(Rect == before);
}

}  // namespace lists
