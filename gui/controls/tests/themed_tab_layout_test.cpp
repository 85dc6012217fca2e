// The tab strip's arithmetic without a control tree: places, cuts and shapes
// of the scrolling and fitted rows, scrolling a tab into view and by the
// arrows, Ctrl+Tab's walk over the pages, and fitting the control to its
// pages' content.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "gui/controls/themed_tab_control.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace themed_tab_layout_test {

// A strip 22 pixels high (20-pixel tabs) across a control Width wide; the
// two 20-pixel arrows take 40 pixels at its right end.
TStripGeometry StripOf(int32_t Width) {
  // Only the two rectangles are set; the rest of the geometry keeps its defaults. For a width of
  // 300, Strip ends at 300 and StripArrows at 260, which is where the 260 passed to
  // ScrollOffsetToShow in the tests below comes from.
  TStripGeometry g;
  g.Strip = {0, 0, Width, 22};
  g.StripArrows = {0, 0, Width - 40, 22};
  return g;
}

// Builds one slot per width, giving Width and NaturalWidth the same value, so a LaidWidth that
// differs from its input can only come from the layout. Position, shape and clip fields stay at
// their defaults until a layout call fills them.
std::vector<TTabSlot> Tabs(std::vector<int32_t> Widths) {
  std::vector<TTabSlot> tabs;
  for (int32_t w : Widths) {
    TTabSlot t;
    t.Width = w;
    t.NaturalWidth = w;
    tabs.push_back(t);
  }
  return tabs;
}

std::vector<int32_t> Xs(const std::vector<TTabSlot>& Tabs) {
  std::vector<int32_t> xs;
  for (const TTabSlot& t : Tabs) xs.push_back(t.X);
  return xs;
}

// Reads LaidWidth, the width the layout gave, not the Width that was put in. A fitted row can make
// the two differ.
std::vector<int32_t> Widths(const std::vector<TTabSlot>& Tabs) {
  std::vector<int32_t> ws;
  for (const TTabSlot& t : Tabs) ws.push_back(t.LaidWidth);
  return ws;
}

// One row to lay out and what must come of it. Xs and LaidWidths hold one entry per tab, in the
// order of Widths, because whole vectors are compared.
struct TRowCase {
  // Also becomes the test's name through the generator at the end of the suite's instantiation, so
  // it must be unique among the rows and hold only letters, digits and underscores.
  const char* Name;
  std::vector<int32_t> Widths;
  int32_t ControlWidth;
  int32_t Align;
  bool Fitted;
  std::vector<int32_t> Xs;
  std::vector<int32_t> LaidWidths;
  bool Arrows;
  bool ScrollMode;
  // googletest prints a failing parameter through this operator; without it the message would show
  // the struct's raw bytes.
  friend std::ostream& operator<<(std::ostream& Out, const TRowCase& C) { return Out << C.Name; }
};

// The parameterised cases run as Rows/TabRowLayout, while the plain TESTs below are registered as
// TabRowLayout. A test filter has to allow for both names.
class TabRowLayout : public ::testing::TestWithParam<TRowCase> {};

TEST_P(TabRowLayout, PlacesTheTabs) {
  const TRowCase& c = GetParam();
  std::vector<TTabSlot> tabs = Tabs(c.Widths);
  int32_t offset = 0;
  // Both layouts write into the slots and take the offset by reference, so tabs and offset are
  // read only after this call.
  const TStripState state = c.Fitted ? LayOutFittedRow(tabs, StripOf(c.ControlWidth), c.Align, offset)
                                     : LayOutScrollingRow(tabs, StripOf(c.ControlWidth), c.Align, offset);
  EXPECT_EQ(Xs(tabs), c.Xs);
  EXPECT_EQ(Widths(tabs), c.LaidWidths);
  EXPECT_EQ(state.ArrowsShown, c.Arrows);
  EXPECT_EQ(state.ScrollMode, c.ScrollMode);
  // A row that starts unscrolled stays so, even when it is too long and gets arrows.
  EXPECT_EQ(offset, 0);
}

// Centring leaves (300 - 180) / 2 = 60 pixels before the first tab. Five 80-pixel tabs need 400,
// more than 300, so they start at 0 and the arrows appear. Three fitted 40-pixel tabs need 120 of
// 100: each gets 100 / 3 = 33 and the last takes the spare pixel, 34, so the row ends exactly at
// 100. Three of 30 need only 90, so they keep their widths and the state reports ScrollMode,
// unlike the shared-out row.
INSTANTIATE_TEST_SUITE_P(Rows, TabRowLayout,
                         ::testing::Values(TRowCase{"CentredThreeStartAt60",
                                                    {60, 60, 60},
                                                    300,
                                                    taCentre,
                                                    false,
                                                    {60, 120, 180},
                                                    {60, 60, 60},
                                                    false,
                                                    true},
                                           TRowCase{"StartAlignedThreeFromZero",
                                                    {60, 60, 60},
                                                    300,
                                                    taStart,
                                                    false,
                                                    {0, 60, 120},
                                                    {60, 60, 60},
                                                    false,
                                                    true},
                                           TRowCase{"CentringDroppedWhenTheyDoNotFit",
                                                    {80, 80, 80, 80, 80},
                                                    300,
                                                    taCentre,
                                                    false,
                                                    {0, 80, 160, 240, 320},
                                                    {80, 80, 80, 80, 80},
                                                    true,
                                                    true},
                                           TRowCase{"FittedThreeShareTheStrip",
                                                    {40, 40, 40},
                                                    100,
                                                    taStart,
                                                    true,
                                                    {0, 33, 66},
                                                    {33, 33, 34},
                                                    false,
                                                    false},
                                           TRowCase{"FittedNaturalWidthsThatFitStay",
                                                    {30, 30, 30},
                                                    100,
                                                    taStart,
                                                    true,
                                                    {0, 30, 60},
                                                    {30, 30, 30},
                                                    false,
                                                    true}),
                         [](const ::testing::TestParamInfo<TRowCase>& Info) { return Info.param.Name; });

// With arrows the row has 260 pixels. The tabs start at 0, 80, 160, 240 and 320: the fourth spans
// 240 to 320 and is cut at 260, and the fifth starts beyond it. A cut tab still counts as in view;
// OutOfView is for tabs with nothing showing.
TEST(TabRowLayout, FiveWideTabsCutTheFourthAndHideTheFifth) {
  std::vector<TTabSlot> tabs = Tabs({80, 80, 80, 80, 80});
  int32_t offset = 0;
  const TStripState state = LayOutScrollingRow(tabs, StripOf(300), taStart, offset);
  EXPECT_TRUE(state.ArrowsShown);
  EXPECT_TRUE(state.Cut);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(tabs[size_t(i)].OutOfView) << i;
    EXPECT_EQ(tabs[size_t(i)].ClipFlags, 0u) << i;
  }
  EXPECT_FALSE(tabs[3].OutOfView);
  EXPECT_EQ(tabs[3].ClipFlags, tcRight);
  EXPECT_TRUE(tabs[4].OutOfView);
  EXPECT_EQ(tabs[0].Shape, tshFirstAtEdge);
  EXPECT_EQ(tabs[1].Shape, tshMiddle);
  // The last tab has its shape even while out of view; it becomes tshLastAtEdge once its end meets
  // the edge of the row.
  EXPECT_EQ(tabs[4].Shape, tshLast);

  // Bringing the fifth into view: the whole row end shows, no peek past the last.
  offset = ScrollOffsetToShow(tabs, 4, 260, offset);
  // The row ends at 5 * 80 = 400, and 400 - 260 = 140.
  EXPECT_EQ(offset, 140);
  // ScrollOffsetToShow only returns an offset; the slots keep their old places until the row is
  // laid out again. Now the first tab spans -140 to -60 and is gone, the second spans -60 to 20
  // and is cut on the left, and the fifth spans 180 to 260.
  LayOutScrollingRow(tabs, StripOf(300), taStart, offset);
  EXPECT_EQ(offset, 140);
  EXPECT_FALSE(tabs[4].OutOfView);
  EXPECT_EQ(tabs[4].ClipFlags, 0u);
  EXPECT_EQ(tabs[4].X, 180);
  EXPECT_EQ(tabs[4].Shape, tshLastAtEdge);
  EXPECT_TRUE(tabs[0].OutOfView);
  EXPECT_EQ(tabs[1].ClipFlags, tcLeft);
}

// The target functions read the view flags and places left by the latest layout and give the tab
// an arrow should reveal, or -1 when nothing is hidden on that side. ScrollOffsetToShow then turns
// that index into an offset.
TEST(TabRowLayout, ArrowsStepOneTabEachWay) {
  std::vector<TTabSlot> tabs = Tabs({80, 80, 80, 80, 80});
  int32_t offset = 0;
  LayOutScrollingRow(tabs, StripOf(300), taStart, offset);
  EXPECT_EQ(ScrollTargetTowardStart(tabs), -1);
  EXPECT_EQ(ScrollTargetTowardEnd(tabs), 3);  // the cut one first
  offset = ScrollOffsetToShow(tabs, 3, 260, offset);
  // The fourth tab ends at 320, so 60 pixels of scrolling would just show it; 12 more let the
  // fifth peek in.
  EXPECT_EQ(offset, 60 + 12);
  // At offset 72 the first tab spans -72 to 8, so it is cut on the left and becomes the next
  // target toward the start.
  LayOutScrollingRow(tabs, StripOf(300), taStart, offset);
  EXPECT_EQ(tabs[0].ClipFlags, tcLeft);
  EXPECT_EQ(ScrollTargetTowardStart(tabs), 0);
  // Toward the start a middle tab keeps 12 pixels of its neighbour.
  EXPECT_EQ(ScrollOffsetToShow(tabs, 1, 260, 100), 80 - 12);
  // The first tab has no neighbour before it, so the 12 pixels are not kept and the offset goes
  // right to 0.
  EXPECT_EQ(ScrollOffsetToShow(tabs, 0, 260, 72), 0);
}

TEST(TabRowLayout, AScrolledRowIsPulledBackWhenItWouldEndEarly) {
  std::vector<TTabSlot> tabs = Tabs({80, 80, 80, 80, 80});
  int32_t offset = 300;  // far past what 400 pixels of tabs need in 260
  LayOutScrollingRow(tabs, StripOf(300), taStart, offset);
  // The layout corrects the caller's offset in place: 400 - 260 = 140 is the furthest this row can
  // scroll without leaving a gap before the arrows.
  EXPECT_EQ(offset, 140);
  EXPECT_EQ(tabs[4].X + tabs[4].LaidWidth, 260);
}

// A hidden tab keeps its slot and index but adds nothing to the row, so the third tab starts at
// 60, where the second would have been. First, last and only are judged among the visible tabs.
TEST(TabRowLayout, HiddenTabsTakeNoRoomAndNoShape) {
  std::vector<TTabSlot> tabs = Tabs({60, 60, 60});
  tabs[1].TabVisible = false;
  int32_t offset = 0;
  LayOutScrollingRow(tabs, StripOf(300), taStart, offset);
  EXPECT_EQ(tabs[0].X, 0);
  EXPECT_EQ(tabs[2].X, 60);
  EXPECT_EQ(tabs[0].Shape, tshFirstAtEdge);
  // It ends at 120, short of the strip's 300, so it is the last tab but not at the edge.
  EXPECT_EQ(tabs[2].Shape, tshLast);
  tabs[2].TabVisible = false;
  LayOutScrollingRow(tabs, StripOf(300), taStart, offset);
  EXPECT_EQ(tabs[0].Shape, tshOnly);
}

// With no slots there is no width to share out and no tab to aim for. Index 0 is already past the
// end here, and ScrollOffsetToShow hands back the current offset, 5, unchanged.
TEST(TabRowLayout, AnEmptyRowIsLeftAlone) {
  std::vector<TTabSlot> none;
  int32_t offset = 5;
  EXPECT_FALSE(LayOutFittedRow(none, StripOf(100), taStart, offset).ArrowsShown);
  EXPECT_EQ(ScrollTargetTowardEnd(none), -1);
  EXPECT_EQ(ScrollOffsetToShow(none, 0, 100, 5), 5);
}

// Visible has one entry per page. From is the active page's index, or -1 for none; Expected is -1
// when no page has a visible tab.
struct TWalkCase {
  std::vector<bool> Visible;
  int32_t From;
  bool Forward;
  int32_t Expected;
};

class PageSwitchWalk : public ::testing::TestWithParam<TWalkCase> {};

TEST_P(PageSwitchWalk, FindsTheNextPageWithATab) {
  const TWalkCase& c = GetParam();
  EXPECT_EQ(NextTabPage(c.Visible, c.From, c.Forward), c.Expected);
}

// The walk goes round the pages at most once and may end where it began: from 0 in {true, false,
// false} it passes 1 and 2, wraps, and gives 0 again.
INSTANTIATE_TEST_SUITE_P(Walks, PageSwitchWalk,
                         ::testing::Values(TWalkCase{{true, true, true}, 2, true, 0},  // wraps to the first
                                           TWalkCase{
                                               {true, true, true}, 0, false, 2},  // and back to the last
                                           TWalkCase{{true, false, true}, 0, true, 2},  // hidden tabs skipped
                                           TWalkCase{{false, true, true}, 2, true, 1},  // ... wrapping too
                                           TWalkCase{{true, false, false}, 0, true, 0},  // the only one stays
                                           TWalkCase{{false, true}, -1, true, 1},        // no active page yet
                                           TWalkCase{{false, false}, 0, true, -1},       // no tab anywhere
                                           TWalkCase{{}, 0, true, -1}));

// Forward matters only where Switches is true; for the other keys the direction is not checked.
struct TKeyCase {
  uint16_t Key;
  int32_t Shift;
  bool Switches;
  bool Forward;
};

class PageSwitchKey : public ::testing::TestWithParam<TKeyCase> {};

TEST_P(PageSwitchKey, IsTabWithCtrlAloneOrCtrlShift) {
  const TKeyCase& c = GetParam();
  gui::TKeyboardData data;
  data.Key = c.Key;
  data.Shift = c.Shift;
  data.Kind = 2;
  // Starts as the opposite of the expected direction, so the check below passes only if the call
  // really writes its result.
  bool forward = !c.Forward;
  EXPECT_EQ(IsPageSwitchKey(data, forward), c.Switches);
  if (c.Switches) {
    EXPECT_EQ(forward, c.Forward);
  }
}

// In Shift, 8 is Ctrl, 2 is Shift, 4 is Alt and 1 is the Windows key, so 10 is Ctrl with Shift.
// Alt or the Windows key beside Ctrl rules the switch out, while the button bit 0x10 is ignored.
INSTANTIATE_TEST_SUITE_P(Keys, PageSwitchKey,
                         ::testing::Values(TKeyCase{9, 8, true, true},         // Ctrl+Tab
                                           TKeyCase{9, 10, true, false},       // Ctrl+Shift+Tab
                                           TKeyCase{9, 8 | 0x10, true, true},  // a held button is no modifier
                                           TKeyCase{9, 0, false, false},       // plain Tab moves the focus
                                           TKeyCase{9, 2, false, false},       // Shift+Tab too
                                           TKeyCase{9, 8 | 4, false, false},   // Ctrl+Alt+Tab
                                           TKeyCase{9, 8 | 1, false, false},   // with the Windows key
                                           TKeyCase{13, 8, false, false}));    // Ctrl+Enter

TEST(ContentFit, FitsThePageAreaToTheContent) {
  // One 200 x 100 child at (10, 10) in a 300 x 200 control with tabs on top:
  // page area (6, 26, 294, 194).
  const core::TRect page{6, 26, 294, 194};
  // The content is measured from the page's own corner, so the child's offset counts: 10 + 200 =
  // 210 and 10 + 100 = 110.
  const core::TRect content{0, 0, 210, 110};
  // What surrounds the page is kept: 300 - 288 = 12 pixels across and 200 - 168 = 32 down. Added
  // to the content, that gives 210 + 12 = 222 and 110 + 32 = 142. An axis without its flag keeps
  // the control's present size.
  EXPECT_EQ(SizeFittingContent({300, 200}, page, content, tsAutoWidth | tsAutoHeight),
            (core::TPoint{222, 142}));
  EXPECT_EQ(SizeFittingContent({300, 200}, page, content, tsAutoWidth), (core::TPoint{222, 200}));
  EXPECT_EQ(SizeFittingContent({300, 200}, page, content, 0), (core::TPoint{300, 200}));
  // A 1 x 1 content would give 13 x 33; both sides are raised to the minimum of 50.
  EXPECT_EQ(SizeFittingContent({300, 200}, page, {0, 0, 1, 1}, tsAutoWidth | tsAutoHeight),
            (core::TPoint{50, 50}));
}

}  // namespace themed_tab_layout_test
}  // namespace controls
