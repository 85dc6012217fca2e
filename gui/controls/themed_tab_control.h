// The arithmetic of the themed tab control's strip, kept apart from the
// controls so that it can be checked without a frame tree: where each tab of
// the row goes in the scrolling and the fitted layout, which tabs are cut at
// the strip's ends or lie wholly out of view, the tab shapes, how far the
// row scrolls to bring a tab into view or one step toward either end, which
// page Ctrl+Tab reaches, and the size that fits the control to its pages'
// content.
//
// Units: pixels of the control (x grows rightwards); rectangles are left,
// top, right, bottom with right and bottom exclusive.
// Failure: none; empty rows and out-of-range indices give "nothing to do"
// answers (-1, false, the unchanged size).
// Threads: any (pure functions over the caller's values).
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"
#include "gui/core/draw_frames.h"

namespace controls {

// Clip-flag bits of a tab: cut at the left end of the strip, at the right end.
enum : uint8_t { tcfCutLeft = 1, tcfCutRight = 2 };

// Tab shapes: first, middle, last, the only tab, a first tab on the strip's
// left edge, a last tab on its right edge.
enum : uint8_t {
  tsFirst = 0,
  tsMiddle = 1,
  tsLast = 2,
  tsSingle = 3,
  tsFirstOnEdge = 4,
  tsLastOnEdge = 5,
};

// Tab alignment: tabs start at the strip's left end, or are centred while
// they all fit.
enum : int32_t { taStart = 0, taCentre = 1 };

// One page's tab as the strip layout sees it. The caller fills the inputs;
// a layout fills the outputs.
struct TTabSlot {
  // Inputs.
  bool TabVisible = true;    // the page has a tab in the strip
  int32_t Width = 0;         // the width the tab takes in the scrolling layout (natural or fixed)
  int32_t NaturalWidth = 0;  // the width its caption asks for (the fitted layout compares these)
  // Outputs.
  bool OutOfView = false;  // wholly outside the visible part of the strip
  uint8_t ClipFlags = 0;   // tcfCutLeft | tcfCutRight
  int32_t X = 0;           // the tab's left edge in the control
  int32_t LaidWidth = 0;   // its width after the layout
  uint8_t Shape = tsFirst;
};

// The strip as the theme measures it for the control's current size.
struct TStripGeometry {
  core::TRect Strip;        // without arrows
  core::TRect StripArrows;  // with the two arrows at its right end
  int32_t MarginLeft = 0;   // kept free at the ends of the strip
  int32_t MarginRight = 0;
  uint8_t SingleShape = tsSingle;  // the shape of an only tab
};

// What a layout decided for the whole row.
struct TStripState {
  bool ArrowsShown = false;  // the tabs do not fit: the arrows scroll the row
  bool ScrollMode = true;    // the scrolling layout ran (false: the fitted one)
  bool Cut = false;          // some tab is out of view or cut at an end
};

// The scrolling layout: tabs keep Width; when they do not fit the strip
// loses the arrows' room, a centred row starts at the left, and
// ScrollOffset (pixels of the row left of the strip's start) decides what is
// seen; a row scrolled past its end is pulled back. Shapes are assigned.
TStripState LayOutScrollingRow(std::vector<TTabSlot>& Tabs, const TStripGeometry& Geometry, int32_t TabAlign,
                               int32_t& ScrollOffset);

// The fitted layout: when the natural widths do not fit the strip (less its
// margins), the visible tabs share it equally, touching, the last ending at
// the strip's right; otherwise the scrolling layout runs. Shapes are assigned.
TStripState LayOutFittedRow(std::vector<TTabSlot>& Tabs, const TStripGeometry& Geometry, int32_t TabAlign,
                            int32_t& ScrollOffset);

// Shapes of the visible tabs from their laid-out places (ArrowsShown picks
// the strip with arrows for the edge test).
void AssignTabShapes(std::vector<TTabSlot>& Tabs, const TStripGeometry& Geometry, bool ArrowsShown);

// The scroll offset that brings tab Index wholly into a strip StripWidth
// wide; a tab already in view (or a strip narrower than 1 pixel) keeps
// ScrollOffset. A tab other than the first or the last leaves 12 pixels of
// its neighbour on the side it was scrolled from.
int32_t ScrollOffsetToShow(const std::vector<TTabSlot>& Tabs, int32_t Index, int32_t StripWidth,
                           int32_t ScrollOffset);

// The tab an arrow scrolls to: toward the start, the first tab in view when
// it is cut at the left, else the last hidden-from-view tab before it;
// toward the end symmetrically. -1 when there is none.
int32_t ScrollTargetTowardStart(const std::vector<TTabSlot>& Tabs);
int32_t ScrollTargetTowardEnd(const std::vector<TTabSlot>& Tabs);

// The page after (Forward) or before From with a visible tab, wrapping
// round; From outside 0..Count-1 answers the first page with a visible tab.
// -1 when no page has one.
int32_t NextTabPage(const std::vector<bool>& TabVisible, int32_t From, bool Forward);

// Whether Data is the page-switch key: Tab with exactly Ctrl held goes
// forward, with exactly Ctrl and Shift backward (the kind is not looked at:
// the control acts on the character only).
bool IsPageSwitchKey(const gui::TKeyboardData& Data, bool& Forward);

// Auto-size bits: fit the width, the height.
enum : int32_t { asWidth = 1, asHeight = 2 };

// The control size whose page area PageRect (measured at Size) fits Content
// (the union of the pages' content, its left and top taken as 0) along the
// dimensions of Flags, never below 50 x 50; Size itself when nothing changes.
core::TPoint SizeFittingContent(core::TPoint Size, const core::TRect& PageRect, const core::TRect& Content,
                                int32_t Flags);

}  // namespace controls
