#include "gui/controls/themed_tab_control.h"

#include <algorithm>
#include <cmath>

namespace controls {
namespace {

int32_t RectWidth(const core::TRect& R) { return std::max(R.Right - R.Left, 0); }

// A tab touches the strip's edge when one of its vertical edges lies on one
// of the strip's (the theme's rule; left edges or right edges equal).
bool TouchesStripEdge(int32_t Left, int32_t Right, const core::TRect& Strip) {
  return Left == Strip.Left || Right == Strip.Right;
}

// Nearest integer, halves to the even neighbour (the default rounding mode).
int32_t RoundEven(float V) { return int32_t(std::nearbyint(V)); }

}  // namespace

TStripState LayOutScrollingRow(std::vector<TTabSlot>& Tabs, const TStripGeometry& Geometry, int32_t TabAlign,
                               int32_t& ScrollOffset) {
  TStripState state;
  state.ScrollMode = true;
  core::TRect strip = Geometry.Strip;
  int32_t avail = RectWidth(strip);
  int32_t total = 0;
  for (const TTabSlot& tab : Tabs)
    if (tab.TabVisible) total += tab.Width;
  int32_t align = TabAlign;
  if (avail < total) {
    // Centring only makes sense for a row that fits; a scrolled row starts
    // at the left, and the arrows take their room.
    align = taStart;
    strip = Geometry.StripArrows;
    avail = RectWidth(strip);
    state.ArrowsShown = true;
  } else if (align != taCentre) {
    ScrollOffset = 0;
  }
  int32_t x0 = strip.Left;
  if (align == taCentre) {
    x0 = strip.Left + (avail - total) / 2;
    ScrollOffset = 0;
  }
  int32_t limit = ScrollOffset + avail;
  if (ScrollOffset > 0 && total < limit) {
    // The row was scrolled further than its end needs (a tab got narrower,
    // the control wider): pull its end back to the strip's end.
    ScrollOffset = std::max(ScrollOffset - (limit - total), 0);
    limit = ScrollOffset + avail;
  }
  int32_t x = 0;
  for (TTabSlot& tab : Tabs) {
    if (!tab.TabVisible) continue;
    const int32_t w = tab.Width;
    tab.OutOfView = !(x < limit && ScrollOffset <= x + w + Geometry.MarginLeft);
    tab.ClipFlags = 0;
    if (!tab.OutOfView) {
      if (x < ScrollOffset) tab.ClipFlags |= tcfCutLeft;
      if (x + w > limit) tab.ClipFlags |= tcfCutRight;
    }
    tab.X = x - ScrollOffset + x0 + Geometry.MarginLeft;
    tab.LaidWidth = w;
    if (tab.OutOfView || tab.ClipFlags != 0) state.Cut = true;
    x += w;
  }
  AssignTabShapes(Tabs, Geometry, state.ArrowsShown);
  return state;
}

TStripState LayOutFittedRow(std::vector<TTabSlot>& Tabs, const TStripGeometry& Geometry, int32_t TabAlign,
                            int32_t& ScrollOffset) {
  TStripState state;
  if (Tabs.empty()) return state;
  int32_t n = 0, sum = 0;
  for (const TTabSlot& tab : Tabs)
    if (tab.TabVisible) {
      ++n;
      sum += tab.NaturalWidth;
    }
  const core::TRect strip{Geometry.Strip.Left + Geometry.MarginLeft, Geometry.Strip.Top,
                          Geometry.Strip.Right - Geometry.MarginRight, Geometry.Strip.Bottom};
  if (n == 0 || RectWidth(strip) >= sum) return LayOutScrollingRow(Tabs, Geometry, TabAlign, ScrollOffset);
  state.ScrollMode = false;
  const float d = float(RectWidth(strip)) / float(n);
  int32_t k = 0;
  TTabSlot* previous = nullptr;
  for (TTabSlot& tab : Tabs) {
    tab.ClipFlags = 0;
    if (!tab.TabVisible) continue;
    tab.OutOfView = false;
    int32_t width = RoundEven(float(k + 1) * d - float(k) * d);
    int32_t x = RoundEven(float(strip.Left) + float(k) * d);
    if (previous) {
      // Neighbours touch: the tab starts where the previous one ends and
      // keeps its right edge where the even share put it.
      const int32_t joined = previous->X + previous->LaidWidth;
      width += x - joined;
      x = joined;
    }
    tab.X = x;
    tab.LaidWidth = width;
    previous = &tab;
    ++k;
  }
  previous->LaidWidth = strip.Right - previous->X;
  AssignTabShapes(Tabs, Geometry, false);
  return state;
}

void AssignTabShapes(std::vector<TTabSlot>& Tabs, const TStripGeometry& Geometry, bool ArrowsShown) {
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < int32_t(Tabs.size()); ++i)
    if (Tabs[size_t(i)].TabVisible) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) return;
  if (first == last) {
    Tabs[size_t(first)].Shape = Geometry.SingleShape;
    return;
  }
  const core::TRect& strip = ArrowsShown ? Geometry.StripArrows : Geometry.Strip;
  for (int32_t i = first + 1; i < last; ++i) Tabs[size_t(i)].Shape = tsMiddle;
  TTabSlot& head = Tabs[size_t(first)];
  head.Shape = TouchesStripEdge(head.X, head.X, strip) ? tsFirstOnEdge : tsFirst;
  TTabSlot& tail = Tabs[size_t(last)];
  tail.Shape = TouchesStripEdge(tail.X, tail.X + tail.LaidWidth, strip) ? tsLastOnEdge : tsLast;
}

int32_t ScrollOffsetToShow(const std::vector<TTabSlot>& Tabs, int32_t Index, int32_t StripWidth,
                           int32_t ScrollOffset) {
  if (Index < 0 || Index >= int32_t(Tabs.size())) return ScrollOffset;
  // The neighbour's part left in view, so that the user sees there is more.
  constexpr int32_t kPeek = 12;
  const int32_t right = StripWidth + ScrollOffset;
  int32_t x = 0;
  for (int32_t i = 0; i < Index; ++i)
    if (Tabs[size_t(i)].TabVisible) x += Tabs[size_t(i)].Width;
  const int32_t w = Tabs[size_t(Index)].Width;
  if (x < ScrollOffset) return Index == 0 ? x : std::max(x - kPeek, 0);
  if (x + w <= right || right < 1) return ScrollOffset;
  return ScrollOffset + x + w - right + (Index == int32_t(Tabs.size()) - 1 ? 0 : kPeek);
}

int32_t ScrollTargetTowardStart(const std::vector<TTabSlot>& Tabs) {
  int32_t hidden = -1;
  for (int32_t i = 0; i < int32_t(Tabs.size()); ++i) {
    const TTabSlot& tab = Tabs[size_t(i)];
    if (!tab.TabVisible) continue;
    if (tab.OutOfView) {
      hidden = i;
      continue;
    }
    return (tab.ClipFlags & tcfCutLeft) ? i : hidden;
  }
  return hidden;
}

int32_t ScrollTargetTowardEnd(const std::vector<TTabSlot>& Tabs) {
  int32_t hidden = -1;
  for (int32_t i = int32_t(Tabs.size()) - 1; i >= 0; --i) {
    const TTabSlot& tab = Tabs[size_t(i)];
    if (!tab.TabVisible) continue;
    if (tab.OutOfView) {
      hidden = i;
      continue;
    }
    return (tab.ClipFlags & tcfCutRight) ? i : hidden;
  }
  return hidden;
}

int32_t NextTabPage(const std::vector<bool>& TabVisible, int32_t From, bool Forward) {
  const int32_t count = int32_t(TabVisible.size());
  if (count == 0) return -1;
  if (From < 0 || From >= count) {
    for (int32_t i = 0; i < count; ++i)
      if (TabVisible[size_t(i)]) return i;
    return -1;
  }
  const int32_t step = Forward ? 1 : -1;
  int32_t i = From;
  do {
    i = (i + step + count) % count;
  } while (i != From && !TabVisible[size_t(i)]);
  return TabVisible[size_t(i)] ? i : -1;
}

bool IsPageSwitchKey(const gui::TKeyboardData& Data, bool& Forward) {
  constexpr uint16_t kTab = 9;
  constexpr int32_t kShift = 2, kCtrl = 8, kModifiers = 0x0F;
  if (Data.Key != kTab) return false;
  const int32_t modifiers = Data.Shift & kModifiers;
  if (modifiers != kCtrl && modifiers != (kCtrl | kShift)) return false;
  Forward = modifiers == kCtrl;
  return true;
}

core::TPoint SizeFittingContent(core::TPoint Size, const core::TRect& PageRect, const core::TRect& Content,
                                int32_t Flags) {
  // The smallest control that still shows its strip and a usable page frame.
  constexpr int32_t kMinSide = 50;
  if (Flags == 0) return Size;
  const int32_t dx = (Flags & asWidth) ? RectWidth(PageRect) - Content.Right : 0;
  const int32_t dy = (Flags & asHeight) ? std::max(PageRect.Bottom - PageRect.Top, 0) - Content.Bottom : 0;
  if (dx == 0 && dy == 0) return Size;
  return {std::max(Size.X - dx, kMinSide), std::max(Size.Y - dy, kMinSide)};
}

}  // namespace controls
