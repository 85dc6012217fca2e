// The thumbnail list view and its animation helpers on a control tree without
// a window, at scale 1 (bars 10 pixels, gaps 4, items 120 x 80): the grid
// and strip layouts against positions worked out by hand, insertion and drop
// indexes, the preferred sizes (a zero item width included), the selection
// under each modifier in single and multiple selection, the keys in grid and
// strip mode, an empty view, the band, and the animations on a fake clock
// driven by injected update ticks (the device's ProcessUpdates).
#include "gui/lists/list_view.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/stream.h"
#include "core/ticks.h"
#include "gui/controls/scroll_bar.h"
#include "gui/core/control_styles.h"
#include "gui/core/input_types.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/frame_fixture.h"
#include "gui/lists/drag_drop.h"
#include "gui/lists/list_view_animation.h"

namespace lists {
namespace list_view_test {

using core::TPoint;
using core::TRect;

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[scroll]\n"
    "object def\n  fone=#C0C0C0\n  frame=0\n  round=0\nend\n"
    "object hot\n  fone=#A0A0A0\n  frame=0\n  round=0\nend\n"
    "object press\n  fone=#808080\n  frame=0\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

// These are bits of the event's Shift field, so they combine with |. Shift and Ctrl together are
// 10, and Mouse adds 16 while the left button is held.
constexpr int32_t kShift = 2, kCtrl = 8, kLeftButton = 16;
// The values are the Windows virtual-key codes. The tests also pass two codes that have no name
// here: 16, the Shift key itself, and the letter 'A'.
constexpr uint16_t kEscape = 27, kSpace = 32, kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36, kLeft = 37,
                   kUp = 38, kRight = 39, kDown = 40;

// The fake clock, in milliseconds. It stands still until a test writes it, so an animation's
// position at a given tick can be worked out exactly.
uint32_t g_Now = 0;
uint32_t FakeNow() { return g_Now; }

// The root of the control tree, which answers with the test's styles. It holds its own reference
// to them, so they last as long as the control does.
class TStyledRoot : public gui::TFrameControl {
 public:
  TStyledRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  // The base goes first so that GetControlStyles still has an answer while it tears down. The
  // reference is dropped after that.
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

// Nothing here waits for real input or real time: mouse and key events go straight to the view's
// handlers, and time passes when a test calls TickAt or writes g_Now.
class ListView : public ::testing::Test {
 protected:
  // The clock, the scroll bar unit and the bar thickness are set before any control is made. The
  // view's size relies on that thickness: 510 less a bar of 10 leaves 500, which gives the four
  // columns most tests count on.
  void SetUp() override {
    g_Now = 1000;
    core::SetTickSource32(&FakeNow);
    controls::StartScrollBarUnit();
    // The list view's thin bars; the styled bars keep the thickness their style was made with.
    SavedThickness = std::exchange(controls::ScrollBarThickness(), 10);
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(1200, 900);
    View = core::Create<TFrameListView>(Root->CreateChildFrame());
    // A view 500 wide beside the 10-pixel bar, 300 high.
    View->SetSize(510, 300);
  }
  // The order matters: the drag manager is released while the controls still exist, then the tree
  // goes, and last the scope, the styles and the store that the tree was built on.
  void TearDown() override {
    ReleaseDragDropManager();
    if (Root) core::Free(Root);
    delete Scope;
    Styles.Reset();
    Store.Reset();
    // The tick source is set outside the fixture and would outlast it, so FakeNow is taken away
    // here. Otherwise code run later would read a frozen clock.
    core::SetTickSource32(nullptr);
    // ScrollBarThickness() hands out a reference to a value shared beyond this test. SetUp
    // exchanged it for 10, and the old value must go back.
    controls::ScrollBarThickness() = SavedThickness;
  }
  // N items, each with a 100 x 60 content control (centred: 10, 10).
  void AddItems(int32_t N) {
    // The tests read positions right after this helper returns, so the update pair has to be
    // closed here for the layout to be current.
    View->BeginUpdate();
    for (int32_t i = 0; i < N; ++i) {
      // Passing the count as the index appends, so repeated calls add to what is there. The result
      // is the new item's frame, not the item, which is why the item is fetched below by the last
      // index.
      gui::TDrawFrame* frame = View->AddItem(View->GetCount());
      auto* content = core::Create<gui::TFrameControl>(frame);
      content->SetSize(100, 60);
      View->GetItem(View->GetCount() - 1)->SetContent(content);
    }
    View->EndUpdate();
  }
  // One character for each item, item 0 leftmost: with items 1 and 2 of seven marked the text is
  // 0110000.
  std::string Marks() {
    std::string s;
    for (int32_t i = 0; i < View->GetCount(); ++i) s += View->IsSelected(i) ? '1' : '0';
    return s;
  }
  // The rectangle is in device coordinates and follows the view's position and scrolling, so the
  // point suits Mouse as it is. Item 0 at 2..122 by 0..80 gives (62, 40), which lies inside its
  // content. An index out of range has an empty rectangle and gives (0, 0).
  TPoint Centre(int32_t Index) {
    const TRect r = View->GetItemRect(Index);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  // Builds one mouse event and hands it to the view. At is in device coordinates. A press arrives
  // uncaptured, while moves and releases arrive captured by the left button, so a test must send
  // the press first for the sequence to make sense.
  void Mouse(int32_t Kind, TPoint At, int32_t Modifiers, int32_t Button = gui::mbLeft) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    // A move names no button. That the left one is down can be read only from the Shift bits and
    // the capture fields.
    m->Button = Kind == gui::maMove ? gui::mbNone : Button;
    // A release reports the state after it, so the left button's bit is absent there.
    m->Shift = Modifiers | (Kind == gui::maUp ? 0 : kLeftButton);
    m->Captured = Kind != gui::maDown;
    m->CaptureButton = Kind != gui::maDown ? gui::mbLeft : 0;
    m->ScreenPos = At;
    m->Pos = gui::DeviceToControlPt(View, At);
    View->ListMouseEvent(m.Get());
  }
  // A click on item Index (-1: the empty area below the items).
  void Click(int32_t Index, int32_t Modifiers) {
    // The point (5, 295) is empty only while the content ends above it. Seven items in four
    // columns end at 164, but with 100 items the same point would lie on a row.
    const TPoint at = Index >= 0 ? Centre(Index) : TPoint{5, 295};
    Mouse(gui::maDown, at, Modifiers);
    Mouse(gui::maUp, at, Modifiers);
  }
  // Returns whether the view claimed the key. The data object is new on each call, so Handled
  // can't carry over from an earlier key.
  bool Key(uint16_t Code, int32_t Modifiers = 0) {
    core::TRef<gui::TKeyboardData> k = core::New<gui::TKeyboardData>();
    k->Key = Code;
    k->Kind = 1;
    k->Shift = Modifiers;
    View->UnhandledKeyboardEvent(k.Get());
    return k->Handled;
  }
  // The clock is written before the updates run, because the animations take their progress from
  // it during ProcessUpdates. The argument is absolute: SetUp starts at 1000, so TickAt(1050) is
  // 50 ms into an animation begun at the start.
  void TickAt(uint32_t Now) {
    g_Now = Now;
    Device->ProcessUpdates();
  }

  core::TRef<gui::fixture::TRecordingDevice> Device = core::New<gui::fixture::TRecordingDevice>();
  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::TControlStyles> Styles;
  // Held by pointer so that TearDown can end it at a chosen moment, after the tree is freed and
  // before the styles go. As a plain member it would last until the fixture's destructor.
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TStyledRoot* Root = nullptr;
  TFrameListView* View = nullptr;
  int32_t SavedThickness = 16;
};

// --- Layout ----------------------------------------------------------------------------

// Worked by hand: columns = view width div 121, at least 1; gap = (width -
// 120 x columns) / columns (one column: width - 120, not below 0); x = j x
// 120 + j x gap + trunc(gap / 2); rows 84 apart; content height = rows x 80 +
// (rows - 1) x 4 (a column each item a row).
struct TGridCase {
  // ViewWidth is the width left for the items. The test adds the bar's 10 pixels when it sizes the
  // control.
  int32_t ViewWidth, Count, Columns, ContentHeight;
  std::vector<int32_t> RowX;  // the first row's x positions
  TPoint Last;                // the last item's position
};

// Traced for width 250 and 7 items: 250 div 121 = 2 columns, gap (250 - 240) / 2 = 5, so x is
// trunc(2.5) = 2 and 120 + 5 + 2 = 127. Seven items fill 4 rows, 4 x 80 + 3 x 4 = 332 high, and
// item 6 stands in row 3, column 0, at (2, 252).
TEST_F(ListView, GridLayoutMatchesTheHandTable) {
  const TGridCase cases[] = {
      // 100: narrower than one item, one column at x 0.
      {100, 0, 1, 0, {}, {}},
      {100, 1, 1, 80, {0}, {0, 0}},
      {100, 7, 1, 584, {0}, {0, 504}},
      {100, 100, 1, 8396, {0}, {0, 8316}},
      // 200: one column, centred: gap 80, x 40.
      {200, 1, 1, 80, {40}, {40, 0}},
      {200, 7, 1, 584, {40}, {40, 504}},
      {200, 100, 1, 8396, {40}, {40, 8316}},
      // 250: two columns, gap 5: x 2, 127.
      {250, 0, 2, 0, {}, {}},
      {250, 1, 2, 80, {2}, {2, 0}},
      {250, 7, 2, 332, {2, 127}, {2, 252}},
      {250, 100, 2, 4196, {2, 127}, {127, 4116}},
      // 500: four columns, gap 5: x 2, 127, 252, 377.
      {500, 0, 4, 0, {}, {}},
      {500, 1, 4, 80, {2}, {2, 0}},
      {500, 7, 4, 164, {2, 127, 252, 377}, {252, 84}},
      {500, 100, 4, 2096, {2, 127, 252, 377}, {377, 2016}},
  };
  for (const TGridCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.ViewWidth << " count " << c.Count);
    // AddItems appends, so the items of the case before must go first or the counts would add up.
    View->Clear();
    View->SetSize(c.ViewWidth + 10, 300);
    AddItems(c.Count);
    ASSERT_EQ(View->View->Width, c.ViewWidth);
    EXPECT_EQ(View->GetColumnCount(), c.Columns);
    EXPECT_EQ(View->Container->Height, c.ContentHeight);
    EXPECT_EQ(View->Container->Width, c.ViewWidth);
    for (size_t j = 0; j < c.RowX.size(); ++j)
      EXPECT_EQ(View->GetItem(int32_t(j))->GetPosition(), (TPoint{c.RowX[j], 0})) << "item " << j;
    // Without items there is no last one: GetItem(-1) gives null and must not be dereferenced.
    if (c.Count > 0) {
      EXPECT_EQ(View->GetItem(c.Count - 1)->GetPosition(), c.Last);
      EXPECT_EQ(View->GetItem(c.Count - 1)->Width, 120);
      EXPECT_EQ(View->GetItem(c.Count - 1)->Height, 80);
    }
  }
}

TEST_F(ListView, StripLayoutOneRowCentredWithTheBarBelow) {
  View->SetGridMode(false);
  View->SetSize(500, 110);  // the view: 500 x 100
  AddItems(7);
  EXPECT_EQ(View->VertScrollBar, nullptr);
  ASSERT_TRUE(View->HorzScrollBar);
  EXPECT_EQ(View->HorzScrollBar->GetBoundsRect(), (TRect{0, 100, 500, 110}));
  EXPECT_EQ(View->View->GetBoundsRect(), (TRect{0, 0, 500, 100}));
  // Width 6 x 4 + 7 x 120; items at j x 120, y (100 - 80) div 2.
  EXPECT_EQ(View->Container->Width, 864);
  EXPECT_EQ(View->Container->Height, 100);
  for (int32_t j = 0; j < 7; ++j) EXPECT_EQ(View->GetItem(j)->GetPosition(), (TPoint{j * 120, 10})) << j;
  // A strip lower than an item starts at the top.
  View->SetSize(500, 60);
  // The bar leaves 60 - 10 = 50 pixels for the view. (50 - 80) div 2 would be -15, and y is held
  // at 0 instead.
  EXPECT_EQ(View->GetItem(3)->GetPosition(), (TPoint{360, 0}));
}

TEST_F(ListView, PaddingPlacesTheViewAndTheGridBarAtTheRight) {
  View->SetPadding({5, 6, 7, 8});
  AddItems(3);
  // Padding shrinks the view on all four sides: 5 + 7 = 12 comes off the width beside the bar's
  // 10, and 6 + 8 = 14 off the height, which leaves 488 x 286.
  EXPECT_EQ(View->View->GetBoundsRect(), (TRect{5, 6, 5 + 510 - 10 - 12, 6 + 300 - 14}));
  ASSERT_TRUE(View->VertScrollBar);
  // The bar ignores the padding. It keeps the control's right edge and its full height.
  EXPECT_EQ(View->VertScrollBar->GetBoundsRect(), (TRect{500, 0, 510, 300}));
  EXPECT_EQ(View->HorzScrollBar, nullptr);
}

TEST_F(ListView, IndexAndDropIndexAtPoints) {
  AddItems(7);  // 4 columns at x 2, 127, 252, 377; rows at 0 and 84
  // Starts at a value that none of the sides below has, so a call that left it unwritten would
  // fail the first comparison.
  int32_t side = -1;
  // Item 0 spans x 2..121: 4 pixels at each edge are side 0, then the halves.
  struct TSide {
    int32_t LocalX, Side;
  };
  const TSide sides[] = {{0, 0}, {3, 0}, {4, 1}, {59, 1}, {60, 2}, {115, 2}, {116, 0}, {119, 0}};
  for (const TSide& s : sides) {
    EXPECT_EQ(View->DropIndexAtPoint({2 + s.LocalX, 40}, side), 0) << s.LocalX;
    EXPECT_EQ(side, s.Side) << s.LocalX;
  }
  // The point is 70 pixels into item 5, which stands at (127, 84). 70 is past the middle at 60,
  // hence side 2, and the index stays that of the item itself.
  EXPECT_EQ(View->DropIndexAtPoint({127 + 70, 84 + 10}, side), 5);
  EXPECT_EQ(side, 2);
  // Between rows (y 82): the last item of row 0 left of the point.
  EXPECT_EQ(View->IndexAtPoint({200, 82}), 1);
  EXPECT_EQ(View->DropIndexAtPoint({200, 82}, side), 1);
  EXPECT_EQ(side, 0);
  // Right of the last item: the last index, which drops after it.
  EXPECT_EQ(View->IndexAtPoint({495, 100}), 6);
  // Only the last item turns into index + 1 here. The point between the rows above gives item 1
  // for both the hit index and the drop index.
  EXPECT_EQ(View->DropIndexAtPoint({495, 100}, side), 7);
  // Past the last row: count.
  EXPECT_EQ(View->IndexAtPoint({10, 250}), 7);
  EXPECT_EQ(View->DropIndexAtPoint({10, 250}, side), 7);
  // Above the grid: none.
  EXPECT_EQ(View->IndexAtPoint({10, -3}), -1);
  // Strip: every item counts; past the end is the last index, dropped after it.
  View->SetGridMode(false);
  // At this size the strip's items stand at y (290 - 80) div 2 = 105, so y 50 is above them and
  // still finds one. The strip goes by x alone: 130 div 120 = 1, and 490 div 120 = 4.
  EXPECT_EQ(View->IndexAtPoint({130, 50}), 1);
  EXPECT_EQ(View->IndexAtPoint({490, 50}), 4);
  View->SetSize(1000, 110);
  EXPECT_EQ(View->IndexAtPoint({900, 50}), 6);
  EXPECT_EQ(View->DropIndexAtPoint({900, 50}, side), 7);
}

TEST_F(ListView, PreferredSizes) {
  AddItems(7);
  // Grid: width item + bar; height at 510: (510 - 10) div 120 = 4 columns, 2 rows.
  EXPECT_EQ(View->GetWidth(), 130);
  // Seven items in four columns take two rows, so the height is 160 + 4 and the bar's 10 comes on
  // top, 174 in all.
  EXPECT_EQ(View->GetHeightAt(510), 2 * 80 + 4 + 10);
  EXPECT_EQ(View->GetHeightAt(100), 7 * 80 + 6 * 4 + 10);  // at least one column
  View->SetPadding({1, 2, 3, 4});
  EXPECT_EQ(View->GetWidth(), 134);
  // The padding's width is taken off before the columns are counted: 514 - (1 + 3) is the 510 used
  // above, so there are four columns again. The padding's height, 2 + 4, is then added.
  EXPECT_EQ(View->GetHeightAt(514), 2 * 80 + 4 + 10 + 6);
  View->SetGridMode(false);
  // In strip mode the preferred width is the items plus the horizontal padding, with no gaps and
  // no bar. The height below has the bar in it and doesn't depend on the width asked for.
  EXPECT_EQ(View->GetWidth(), 7 * 120 + 4);
  EXPECT_EQ(View->GetHeightAt(999), 80 + 10 + 6);
}

TEST_F(ListView, AnItemNarrowerThanAPixelCountsAsOneInThePreferredHeight) {
  AddItems(7);
  // (300 - 10) div 1 = 290 columns: one row.
  View->SetItemSize(0, 80);
  EXPECT_EQ(View->GetItemPixelSize(), (TPoint{0, 80}));
  EXPECT_EQ(View->GetHeightAt(300), 80 + 10);
  // A tiny zoom: 4 x 0.2 truncates to 0.
  View->SetItemSize(4, 80);
  // The zoom takes effect as 0.2, not 0.01, as the height shows: 80 x 0.2 = 16.
  View->SetZoom(0.01);
  EXPECT_EQ(View->GetItemPixelSize(), (TPoint{0, 16}));
  EXPECT_EQ(View->GetHeightAt(300), 16 + 10);
}

TEST_F(ListView, HugeSizesAndZoomsClampInsteadOfWrapping) {
  AddItems(7);
  View->SetItemSize(INT32_MAX, INT32_MAX);
  EXPECT_EQ(View->GetItemPixelSize(), (TPoint{INT32_MAX, INT32_MAX}));
  EXPECT_EQ(View->GetColumnCount(), 1);
  // Six rows of this height don't fit in 32 bits, so the position stops at INT32_MAX instead of
  // turning negative. The one column is wider than the view, and its x is held at 0.
  EXPECT_EQ(View->GetItem(6)->GetPosition(), (TPoint{0, INT32_MAX}));
  EXPECT_EQ(View->GetHeightAt(510), INT32_MAX);
  EXPECT_EQ(View->Container->Height, INT32_MAX);
  int32_t side = 0;
  EXPECT_EQ(View->IndexAtPoint({10, 10}), 0);
  EXPECT_EQ(View->DropIndexAtPoint({10, 10}, side), 0);
  View->SetItemSize(120, 80);
  View->SetZoom(1e300);
  EXPECT_EQ(View->GetItemPixelSize(), (TPoint{INT32_MAX, INT32_MAX}));
  View->SetZoom(std::nan(""));  // ignored
  // The stored zoom keeps the huge number as it was given. The clamping is done on the pixel size,
  // so the exact comparison holds.
  EXPECT_EQ(View->Zoom, 1e300);
  // Negative sizes count as 0. The zoom is still 1e300 here, and 0 times that stays 0.
  View->SetItemSize(-5, -7);
  EXPECT_EQ(View->GetItemPixelSize(), (TPoint{0, 0}));
  // Back at normal values the layout must recover completely: item 6 is in row 1, column 2, as in
  // the hand table.
  View->SetZoom(1);
  View->SetItemSize(120, 80);
  EXPECT_EQ(View->GetItem(6)->GetPosition(), (TPoint{252, 84}));
}

TEST_F(ListView, ItemRectsAndAddingAtAClampedIndex) {
  View->SetPosition(30, 40);
  AddItems(2);
  // The rectangle includes the view's own offset of (30, 40). Item 1 stands at x 127 within the
  // view and is 120 wide.
  EXPECT_EQ(View->GetItemRect(1), (TRect{30 + 127, 40, 30 + 247, 120}));
  // An index past the end gives an empty rectangle, not an error.
  EXPECT_EQ(View->GetItemRect(2), TRect{});
  TListViewItem* first = View->GetItem(0);
  // A negative index is raised to 0, which pushes the items already there one place up. An index
  // past the end appends.
  View->AddItem(-5);  // lands first
  EXPECT_EQ(View->GetCount(), 3);
  EXPECT_EQ(View->IndexOf(first), 1);
  View->AddItem(99);  // lands last
  EXPECT_EQ(View->GetCount(), 4);
  EXPECT_EQ(View->GetItem(-1), nullptr);
  EXPECT_EQ(View->IndexOf(nullptr), -1);
  // An item freed elsewhere leaves the list.
  core::Free(View->GetItem(0));
  EXPECT_EQ(View->GetCount(), 3);
  // Freeing the item in front moves this one down to index 0, and it is laid out again without a
  // call from the test.
  EXPECT_EQ(View->IndexOf(first), 0);
  EXPECT_EQ(first->GetPosition(), (TPoint{2, 0}));
}

TEST_F(ListView, ContentIsCentredAndFollowsItsResize) {
  AddItems(1);
  TListViewItem* item = View->GetItem(0);
  ASSERT_TRUE(item->Content);
  EXPECT_EQ(item->Content->GetPosition(), (TPoint{10, 10}));
  item->Content->SetSize(40, 20);
  // Resizing the content is enough to centre it again: (120 - 40) / 2 = 40 and (80 - 20) / 2 = 30.
  EXPECT_EQ(item->Content->GetPosition(), (TPoint{40, 30}));
  item->Content->SetSize(200, 20);  // wider than the item: x 0
  EXPECT_EQ(item->Content->GetPosition(), (TPoint{0, 30}));
  core::Free(item->Content);
  // The item must drop its pointer when the content is freed from outside, or it would go on using
  // a dead control.
  EXPECT_EQ(item->Content, nullptr);
  ASSERT_TRUE(item->SelectionFrame);
  EXPECT_EQ(item->SelectionFrame->GetBoundsRect(), (TRect{0, 0, 120, 80}));
}

TEST_F(ListView, SetIndexMovesTheItemAndLaysOut) {
  AddItems(3);
  TListViewItem* item = View->GetItem(0);
  // The item is taken out and put back at the new index, so the other two move down and it lands
  // in the third column, x 252.
  item->SetIndex(2);
  EXPECT_EQ(View->IndexOf(item), 2);
  EXPECT_EQ(item->GetPosition(), (TPoint{252, 0}));
}

// --- Selection -------------------------------------------------------------------------

struct TClick {
  // Index -1 stands for a click on the empty area, as in Click.
  int32_t Index, Modifiers;
};
struct TSelectionCase {
  bool Multi;
  std::vector<TClick> Clicks;
  std::string Marks;
  int32_t Focused;
};

// A row of the table is a series of clicks and the state after the last one. In the row with
// clicks 1, Ctrl 5, Shift+Ctrl 3 the anchor stays at 1, the focused item 5 is marked, and so 1 to
// 3 become marked beside 5. When Ctrl has just unmarked item 1, the same range 1 to 3 is unmarked
// instead.
TEST_F(ListView, SelectionByClicksMatchesTheHandTable) {
  const TSelectionCase cases[] = {
      {true, {{2, 0}}, "0010000", 2},
      {true, {{2, 0}, {4, kCtrl}}, "0010100", 4},
      {true, {{2, 0}, {4, kCtrl}, {2, kCtrl}}, "0000100", 2},
      {true, {{1, 0}, {4, kShift}}, "0111100", 4},
      {true, {{4, 0}, {1, kShift}}, "0111100", 1},
      {true, {{1, 0}, {4, kShift}, {2, kShift}}, "0110000", 2},
      // Shift+Ctrl: the range from the anchor takes the focused item's mark.
      {true, {{1, 0}, {5, kCtrl}, {3, kShift | kCtrl}}, "0111010", 3},
      {true, {{1, 0}, {1, kCtrl}, {3, kShift | kCtrl}}, "0000000", 3},
      // The empty area clears; Shift on it keeps the marks.
      {true, {{1, 0}, {3, kShift}, {-1, 0}}, "0000000", 3},
      {true, {{1, 0}, {3, kShift}, {-1, kShift}}, "0111000", 3},
      {false, {{2, 0}}, "0010000", 2},
      {false, {{2, 0}, {4, 0}}, "0000100", 4},
      {false, {{2, 0}, {2, kCtrl}}, "0000000", 2},
      {false, {{2, 0}, {5, kCtrl}}, "0000010", 5},
      {false, {{2, 0}, {4, kShift}}, "0000100", 4},
      {false, {{2, 0}, {4, kShift | kCtrl}}, "0000100", 4},
  };
  AddItems(7);
  for (const TSelectionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "multi " << c.Multi << " marks " << c.Marks);
    // The mode is set before the marks are cleared, since switching multiple selection off changes
    // marks itself.
    View->SetMultiSelect(c.Multi);
    for (int32_t i = 0; i < 7; ++i) View->SetSelected(i, false);
    View->SelectIndex(-1);
    // An anchor left from the case before would start the next Shift range at the wrong item.
    View->ShiftAnchor = -1;
    for (const TClick& k : c.Clicks) Click(k.Index, k.Modifiers);
    EXPECT_EQ(Marks(), c.Marks);
    EXPECT_EQ(View->GetFocusedIndex(), c.Focused);
    EXPECT_EQ(View->State, TFrameListView::lsIdle);
  }
}

TEST_F(ListView, PressOnAMarkedItemKeepsTheSelectionUntilRelease) {
  View->SetMultiSelect(true);
  AddItems(7);
  Click(1, 0);
  Click(3, kShift);
  ASSERT_EQ(Marks(), "0111000");
  // Item 2 is one of three marked items, so the press changes neither the marks nor the focus. It
  // only notes in PressMouse that the selection is still to be made, and the release then marks
  // item 2 alone.
  Mouse(gui::maDown, Centre(2), 0);
  EXPECT_EQ(Marks(), "0111000");
  EXPECT_EQ(View->GetFocusedIndex(), 3);
  EXPECT_TRUE(View->PressMouse.ToggleOnRelease);
  Mouse(gui::maUp, Centre(2), 0);
  EXPECT_EQ(Marks(), "0010000");
  EXPECT_EQ(View->GetFocusedIndex(), 2);
}

TEST_F(ListView, AStrictHitNeedsTheContentOfAnUnmarkedItem) {
  AddItems(2);
  // Item 0's corner (outside its content at 10..110 x 10..70) is no item.
  EXPECT_EQ(View->ItemAtPoint({4, 4}, true), nullptr);
  EXPECT_EQ(View->ItemAtPoint({4, 4}, false), View->GetItem(0));
  EXPECT_EQ(View->ItemAtPoint({40, 40}, true), View->GetItem(0));
  // Once an item is marked, a strict hit accepts its whole area, so the corner refused above now
  // counts.
  View->SetSelected(0, true);
  EXPECT_EQ(View->ItemAtPoint({4, 4}, true), View->GetItem(0));
}

TEST_F(ListView, SwitchingMultipleSelectionOffKeepsOnlyTheCurrentMark) {
  View->SetMultiSelect(true);
  AddItems(7);
  Click(1, 0);
  Click(4, kShift);
  ASSERT_EQ(Marks(), "0111100");
  View->SetMultiSelect(false);
  // The mark that stays is the focused item's, here item 4, where the Shift click ended.
  EXPECT_EQ(Marks(), "0000100");
  // SelectAll marks all items although multiple selection is off.
  View->SelectAll();
  EXPECT_EQ(Marks(), "1111111");
}

TEST_F(ListView, RightPressSelectsAnUnmarkedItemAlone) {
  View->SetMultiSelect(true);
  AddItems(7);
  Click(1, 0);
  Click(2, kCtrl);
  Mouse(gui::maDown, Centre(2), 0, gui::mbRight);  // marked: the selection stays
  EXPECT_EQ(Marks(), "0110000");
  // The press alone changes the selection here; no release is sent.
  Mouse(gui::maDown, Centre(5), 0, gui::mbRight);
  EXPECT_EQ(Marks(), "0000010");
  EXPECT_EQ(View->GetFocusedIndex(), 5);
}

// Counts the calls of the drag hooks and keeps the last outcome, so a test can tell that each ran
// once and how the drag ended.
class TDragView : public TFrameListView {
 public:
  using TFrameListView::TFrameListView;
  int32_t Filled = 0, Started = 0, Ended = 0;
  bool LastCancelled = false;
  // Puts one named format in the data and accepts the drag. The test finds that format again
  // through the drag manager.
  bool FillDragData(TDragDropData* Data) override {
    ++Filled;
    Data->AddFormat(u"items", 0);
    return true;
  }
  void DragStarted(TDragDropData*, gui::TMouseEx*) override { ++Started; }
  bool DragEnded(gui::TFrameControl*, TDragDropData*, gui::TMouseEx*, bool Cancelled) override {
    ++Ended;
    LastCancelled = Cancelled;
    return Cancelled;
  }
};

TEST_F(ListView, AMoveOfFivePixelsFromAnItemDragsWithThePendingToggleMarked) {
  core::Free(View);
  // The fixture's pointer is replaced as well, because AddItems, Click, Mouse and Marks all work
  // on View.
  auto* view = core::Create<TDragView>(Root->CreateChildFrame());
  View = view;
  View->SetSize(510, 300);
  View->SetMultiSelect(true);
  AddItems(7);
  Click(1, 0);
  const TPoint at = Centre(3);
  Mouse(gui::maDown, at, kCtrl);
  // The threshold applies to each axis by itself: (4, -4) is about 5.7 pixels away in a straight
  // line and still doesn't start a drag, while 5 pixels down alone does.
  Mouse(gui::maMove, {at.X + 4, at.Y - 4}, kCtrl);
  EXPECT_EQ(View->State, TFrameListView::lsPressed);
  EXPECT_EQ(Marks(), "0100000");
  Mouse(gui::maMove, {at.X, at.Y + 5}, kCtrl);
  EXPECT_EQ(View->State, TFrameListView::lsDragging);
  // The Ctrl press left item 3 unmarked until now. The start of the drag carries out the pending
  // toggle, so the pressed item belongs to the dragged selection.
  EXPECT_EQ(Marks(), "0101000");
  EXPECT_EQ(view->Filled, 1);
  EXPECT_EQ(view->Started, 1);
  ASSERT_TRUE(GetDragDropManager()->Dragging());
  EXPECT_EQ(GetDragDropManager()->Data->IndexOfFormat(u"items", 0), 0);
  // Leaving the view cancels the drag.
  View->MouseLeave();
  EXPECT_EQ(view->Ended, 1);
  EXPECT_TRUE(view->LastCancelled);
  EXPECT_FALSE(GetDragDropManager()->Dragging());
  EXPECT_EQ(View->State, TFrameListView::lsIdle);
  // A double click ends a press.
  Mouse(gui::maDown, at, 0);
  Mouse(gui::maDoubleClick, at, 0);
  // The state returns to idle without a release, so the double click leaves no pending press
  // behind.
  EXPECT_EQ(View->State, TFrameListView::lsIdle);
}

// --- Keys ------------------------------------------------------------------------------

struct TKeyCase {
  int32_t From;
  uint16_t Key;
  int32_t Modifiers, To;
};

TEST_F(ListView, KeysInGridMode) {
  AddItems(7);  // 4 columns: 0 1 2 3 / 4 5 6
  // A step that would leave the grid is held at its edge. Down from 3 would be 3 + 4 = 7 and stops
  // at the last item, 6, while 5 in the last row stays where it is.
  const TKeyCase cases[] = {
      {1, kRight, 0, 2}, {1, kLeft, 0, 0}, {0, kLeft, 0, 0},     {6, kRight, 0, 6},  {1, kDown, 0, 5},
      {5, kUp, 0, 1},    {5, kDown, 0, 5}, {1, kUp, 0, 1},       {3, kDown, 0, 6},   {2, kDown, 0, 6},
      {2, kEnd, 0, 6},   {5, kHome, 0, 0}, {0, kPageDown, 0, 6}, {6, kPageUp, 0, 0},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.From << " key " << c.Key);
    View->SelectIndex(c.From, 0);
    // The key counts as handled even when the focus can't move, as with Left on item 0.
    EXPECT_TRUE(Key(c.Key, c.Modifiers));
    EXPECT_EQ(View->GetFocusedIndex(), c.To);
    EXPECT_EQ(Marks(), std::string(7, '0').replace(size_t(c.To), 1, "1"));
  }
}

TEST_F(ListView, KeysInStripModeTurnUpAndDownIntoPages) {
  View->SetGridMode(false);
  View->SetSize(250, 110);  // the view 250 wide: a page moves the centre 250 pixels
  AddItems(7);
  // The target is the item under the centre after it has moved by a page. From item 0, 60 + 250 =
  // 310 and 310 div 120 = 2; from item 3 back, 420 - 250 = 170 gives 1.
  const TKeyCase cases[] = {
      {0, kDown, 0, 2},   {2, kUp, 0, 0},    {0, kPageDown, 0, 2},
      {3, kPageUp, 0, 1}, {3, kRight, 0, 4}, {3, kLeft, 0, 2},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.From << " key " << c.Key);
    View->SelectIndex(c.From, 0);
    EXPECT_TRUE(Key(c.Key, c.Modifiers));
    EXPECT_EQ(View->GetFocusedIndex(), c.To);
  }
}

TEST_F(ListView, ShiftCtrlAndSpaceKeys) {
  View->SetMultiSelect(true);
  AddItems(7);
  Click(1, 0);
  // The key is reported as not handled and yet has an effect: the focused item becomes the anchor
  // for the Shift moves that follow.
  EXPECT_FALSE(Key(16, kShift));  // Shift alone sets the anchor
  EXPECT_EQ(View->ShiftAnchor, 1);
  EXPECT_TRUE(Key(kRight, kShift));
  EXPECT_TRUE(Key(kRight, kShift));
  EXPECT_EQ(Marks(), "0111000");
  // Ctrl moves without marking; Ctrl+Space toggles the focused item.
  EXPECT_TRUE(Key(kRight, kCtrl));
  // Two Ctrl moves take the focus from 3 to 5, outside the marked range, and so the focus and the
  // marks now differ.
  EXPECT_TRUE(Key(kRight, kCtrl));
  EXPECT_EQ(View->GetFocusedIndex(), 5);
  EXPECT_EQ(Marks(), "0111000");
  EXPECT_TRUE(Key(kSpace, kCtrl));
  EXPECT_EQ(Marks(), "0111010");
  EXPECT_TRUE(Key(kSpace, kCtrl));
  EXPECT_EQ(Marks(), "0111000");
  // Without Ctrl the view leaves Space to others.
  EXPECT_FALSE(Key(kSpace, 0));
  // A plain key clears the anchor and marks only the target.
  EXPECT_TRUE(Key(kHome, 0));
  EXPECT_EQ(View->ShiftAnchor, -1);
  EXPECT_EQ(Marks(), "1000000");
  EXPECT_FALSE(Key('A', 0));
}

TEST_F(ListView, AnEmptyViewIgnoresEveryKeyButEscape) {
  View->SetMultiSelect(true);
  // A band on the empty view.
  Mouse(gui::maDown, {50, 50}, 0);
  // The move of 30 by 40 pixels is well past the threshold, so the band starts even though there
  // is nothing to mark.
  Mouse(gui::maMove, {80, 90}, 0);
  ASSERT_EQ(View->State, TFrameListView::lsBand);
  for (uint16_t key : {kHome, kEnd, kLeft, kRight, kUp, kDown, kPageUp, kPageDown, kSpace, uint16_t(16)})
    for (int32_t mods : {0, kShift, kCtrl}) {
      // Neither the result nor the state may change for these keys. Escape has to come after the
      // loop because it ends the band that the loop checks for.
      EXPECT_FALSE(Key(key, mods)) << key << " " << mods;
      EXPECT_EQ(View->State, TFrameListView::lsBand);
    }
  EXPECT_TRUE(Key(kEscape));
  EXPECT_EQ(View->State, TFrameListView::lsIdle);
  EXPECT_EQ(View->Band, nullptr);
  EXPECT_FALSE(Key(kEscape));  // no band: nothing to end
}

// --- Band ------------------------------------------------------------------------------

TEST_F(ListView, BandMarksUnderEachModifierAndEscapeRestores) {
  View->SetMultiSelect(true);
  AddItems(7);
  // The three cases differ in how the band's items 0, 1, 4 and 5 meet the earlier marks. With no
  // modifier they replace them, Shift adds them, and Ctrl flips them: 1010001 with those four
  // flipped is 0110111.
  struct TBandCase {
    int32_t Modifiers;
    std::string Before, After;
  };
  // The band from (1, 1) to (200, 100) meets items 0, 1, 4 and 5.
  const TBandCase cases[] = {
      {0, "0010001", "1100110"},
      {kShift, "0010001", "1110111"},
      {kCtrl, "1010001", "0110111"},
  };
  for (const TBandCase& c : cases) {
    SCOPED_TRACE(c.Modifiers);
    // Sets the marks directly, so each case starts from its own pattern without clicks that would
    // also move the anchor.
    for (int32_t i = 0; i < 7; ++i) View->SetSelected(i, c.Before[size_t(i)] == '1');
    Mouse(gui::maDown, {1, 1}, c.Modifiers);  // the corner: no content, no item
    Mouse(gui::maMove, {3, 3}, c.Modifiers);  // below the threshold
    EXPECT_EQ(View->State, TFrameListView::lsPressed);
    Mouse(gui::maMove, {200, 100}, c.Modifiers);
    ASSERT_EQ(View->State, TFrameListView::lsBand);
    ASSERT_TRUE(View->Band);
    EXPECT_EQ(View->Band->GetName(), u"MouseSelection");
    EXPECT_EQ(View->Band->GetBoundsRect(), (TRect{1, 1, 200, 100}));
    EXPECT_EQ(Marks(), c.After);
    // Escape brings back the marks from before the press, including those that a band without
    // modifiers had cleared.
    EXPECT_TRUE(Key(kEscape));
    EXPECT_EQ(Marks(), c.Before);
  }
  // Released, the band's marks stay.
  Mouse(gui::maDown, {1, 1}, 0);
  // One large move is enough to start the band. The marks left by the last case are replaced, as
  // no modifier is held.
  Mouse(gui::maMove, {200, 100}, 0);
  Mouse(gui::maUp, {200, 100}, 0);
  EXPECT_EQ(Marks(), "1100110");
  EXPECT_EQ(View->Band, nullptr);
  EXPECT_EQ(View->State, TFrameListView::lsIdle);
}

TEST_F(ListView, EndingABandWithoutOneIsAnAssertion) {
  try {
    // Called with no band open. If it returned normally, FAIL would report it; the assertion's
    // text is then matched word for word, though its names differ from those used here.
    View->EndBand(false);
    FAIL();
  } catch (const core::EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find(" >> TVirtualListView.DoEndSelection: fAction <> lvaSelection << "),
              std::string::npos);
  }
}

TEST_F(ListView, BandNearTheBottomEdgeAutoScrollsAndStopsInside) {
  View->SetMultiSelect(true);
  AddItems(100);  // 25 rows, 2096 high in a 300-high view
  ASSERT_TRUE(View->VertScrollBar);
  // The page size is the visible share of the content, 300 / 2096, or about 0.143.
  const float page = View->VertScrollBar->PageSize;
  EXPECT_FLOAT_EQ(page, 300.0f / 2096.0f);
  Mouse(gui::maDown, {1, 1}, 0);
  Mouse(gui::maMove, {100, 295}, 0);  // 5 pixels from the bottom: a page per 300 ms
  ASSERT_TRUE(View->ScrollAnimation);
  // The duration is for the whole way: a page takes 300 ms and the content is 2096 / 300 pages, so
  // it comes to 2096 ms. The expected value is computed from the bar's own float to round in the
  // same way.
  EXPECT_EQ(View->ScrollAnimation->Duration, int32_t(std::nearbyint(300 / double(page))));
  TickAt(1000 + 150);
  EXPECT_NEAR(View->VertScrollBar->Position, 150.0 / View->ScrollAnimation->Duration, 1e-4);
  // The position runs from 0 to 1 over the part that doesn't fit, 2096 - 300 = 1796 pixels. After
  // 150 of 2096 ms that is about 0.0716, so the container stands at -129.
  EXPECT_EQ(View->Container->GetPosition().Y,
            -int32_t(std::nearbyint((2096 - 300) * double(View->VertScrollBar->Position))));
  Mouse(gui::maMove, {100, 150}, 0);  // inside: the auto-scroll stops
  EXPECT_EQ(View->ScrollAnimation, nullptr);
  Mouse(gui::maUp, {100, 150}, 0);
}

// --- Animations ------------------------------------------------------------------------

TEST_F(ListView, MoveHelperWithoutDurationPlacesTheControlAtOnce) {
  AddItems(1);
  TListViewItem* item = View->GetItem(0);
  view_animation::TMoveHelper* helper = view_animation::GetMoveHelper(item);
  ASSERT_TRUE(helper);
  // The first call made the helper and later ones return the same one. FindMoveHelper only looks,
  // and gives null when there is none.
  EXPECT_EQ(view_animation::GetMoveHelper(item), helper);
  EXPECT_EQ(view_animation::FindMoveHelper(item), helper);
  // A new helper's target is where the control already stands, so making one moves nothing.
  EXPECT_EQ(helper->TargetPoint, (TPoint{2, 0}));
  EXPECT_FALSE(helper->ContainsPoint(0, 0));
  // 38 characters are 32 hexadecimal digits, 4 hyphens and the 2 braces.
  EXPECT_EQ(helper->GetName().size(), 38u);  // a GUID text
  helper->MoveTo({50, 60}, 0);
  // The clock doesn't advance here, it is 1000 already. The update itself finishes a move of
  // duration 0.
  TickAt(1000);
  EXPECT_EQ(item->GetPosition(), (TPoint{50, 60}));
  EXPECT_FALSE(helper->Running());
  // To where it stands: done at once, shown.
  item->SetVisible(false);
  helper->MoveTo({50, 60}, 100);
  // No tick is needed for a move to the present position, in spite of the 100 ms. The hidden
  // control is made visible all the same.
  EXPECT_FALSE(helper->Running());
  EXPECT_TRUE(item->GetVisible());
}

TEST_F(ListView, MoveHelperIsLinearOnTheTicks) {
  AddItems(1);
  TListViewItem* item = View->GetItem(0);
  view_animation::TMoveHelper* helper = view_animation::GetMoveHelper(item);
  // The way is 100 pixels across and 40 down in 100 ms, so 25 ms give (2 + 25, 0 + 10).
  helper->MoveTo({102, 40}, 100);  // from (2, 0)
  ASSERT_TRUE(helper->Running());
  TickAt(1025);
  EXPECT_EQ(item->GetPosition(), (TPoint{27, 10}));
  TickAt(1050);
  EXPECT_EQ(item->GetPosition(), (TPoint{52, 20}));
  // Disabling the control doesn't stop the clock of the move. The tick at 1070 is passed over, and
  // the one at 1101 is past the end, so the control goes straight to its target.
  item->SetEnabled(false);  // a disabled control stays put
  TickAt(1070);
  EXPECT_EQ(item->GetPosition(), (TPoint{52, 20}));
  item->SetEnabled(true);
  TickAt(1101);
  EXPECT_EQ(item->GetPosition(), (TPoint{102, 40}));
  EXPECT_FALSE(helper->Running());
}

TEST_F(ListView, AMoveHelperForAnotherControlIsAnAssertion) {
  AddItems(2);
  TListViewItem* a = View->GetItem(0);
  // The frame belongs to item 0 while the helper is given item 1 to move. That mismatch is what
  // the constructor must refuse.
  gui::TDrawFrame* frame = a->CreateChildFrame();
  try {
    core::Create<view_animation::TMoveHelper>(frame, 0, View->GetItem(1));
    FAIL();
  } catch (const core::EAssertionFailed& e) {
    EXPECT_NE(
        std::string(e.what()).find(" >> TMoveHelper.Create: AControl Should be Owner of TMoveHelper << "),
        std::string::npos);
  }
}

class TPlainBars {
 public:
  // Both bars start at position 0 with a page of 0.5, so there is something left to scroll. They
  // are children of Parent, and the pointers here don't own them.
  explicit TPlainBars(gui::TFrameControl* Parent) {
    Horz = core::Create<controls::TFrameScrollBar>(Parent->CreateChildFrame(), uint8_t(3));
    Vert = core::Create<controls::TFrameScrollBar>(Parent->CreateChildFrame(), uint8_t(2));
    Horz->SetValues(0, 0.5f, false);
    Vert->SetValues(0, 0.5f, false);
  }
  controls::TFrameScrollBar* Horz;
  controls::TFrameScrollBar* Vert;
};

TEST_F(ListView, ScrollHelperOfDurationZeroLandsInOneStep) {
  TPlainBars bars(Root);
  auto* helper = core::Create<view_animation::TScrollHelper>(Root->CreateChildFrame(), 0);
  helper->Setup(bars.Horz, bars.Vert, 0.25f, 0.75f, 0);
  EXPECT_FLOAT_EQ(bars.Horz->Position, 0.25f);
  EXPECT_FLOAT_EQ(bars.Vert->Position, 0.75f);
  EXPECT_FALSE(helper->Running());
  // With duration 0 the helper sets the bars within Setup and leaves no update registered with the
  // device, so no tick is needed.
  EXPECT_EQ(Device->UpdateCount, 0);
  core::Free(helper);
}

TEST_F(ListView, FreeingOneBarMidScrollLeavesTheOtherMoving) {
  TPlainBars bars(Root);
  auto* helper = core::Create<view_animation::TScrollHelper>(Root->CreateChildFrame(), 0);
  helper->Setup(bars.Horz, bars.Vert, 1.0f, 0.5f, 100);
  ASSERT_TRUE(helper->Running());
  // Half the time gives half of each bar's own way: 1.0 for the horizontal bar and 0.5 for the
  // vertical one.
  TickAt(1050);
  EXPECT_FLOAT_EQ(bars.Horz->Position, 0.5f);
  EXPECT_FLOAT_EQ(bars.Vert->Position, 0.25f);
  core::Free(bars.Horz);
  // The helper must forget a bar that is freed, or the next tick would write to a dead control.
  EXPECT_EQ(helper->HorzBar, nullptr);
  // The remaining bar keeps its timing: 75 of 100 ms of the way to 0.5 is 0.375.
  TickAt(1075);
  EXPECT_FLOAT_EQ(bars.Vert->Position, 0.375f);
  TickAt(1100);
  EXPECT_FLOAT_EQ(bars.Vert->Position, 0.5f);
  EXPECT_FALSE(helper->Running());
  // A bar showing everything is left alone.
  bars.Vert->SetValues(0, 1, false);
  // A page of 1 leaves nothing to scroll, so the target of 0.9 is ignored and the bar stays at 0.
  // A null bar is allowed.
  helper->Setup(nullptr, bars.Vert, 0.0f, 0.9f, 0);
  EXPECT_FLOAT_EQ(bars.Vert->Position, 0.0f);
  core::Free(helper);
}

TEST_F(ListView, ScrollHelperFreedWhileRunningTakesALastStep) {
  TPlainBars bars(Root);
  auto* helper = core::Create<view_animation::TScrollHelper>(Root->CreateChildFrame(), 0);
  helper->Setup(nullptr, bars.Vert, 0, 1.0f, 200);
  // Only the clock is moved, with no updates run. The step to 0.5, which is 100 of 200 ms, can
  // therefore come only from freeing the helper, and it stops there instead of jumping to the
  // target.
  g_Now = 1100;
  core::Free(helper);
  EXPECT_FLOAT_EQ(bars.Vert->Position, 0.5f);
}

TEST_F(ListView, ReLayoutWithAnAnimationReachesTheGridPositions) {
  AddItems(7);
  ASSERT_EQ(View->GetItem(5)->GetPosition(), (TPoint{127, 84}));
  // The resize is held inside the update pair so that EndUpdate can give the layout its 200 ms. A
  // plain SetSize, as at the end of this test, places the items at once.
  View->BeginUpdate();
  View->SetSize(260, 300);  // two columns: x 2, 127
  View->EndUpdate(200);
  // Item 5 goes to row 2, column 1: (127, 168); item 3 from (377, 0) to (127, 84).
  EXPECT_EQ(View->GetItem(5)->GetPosition(), (TPoint{127, 84}));
  TickAt(1100);
  // Halfway in time is halfway on both axes: 377 to 127 gives 252, and 0 to 84 gives 42.
  EXPECT_EQ(View->GetItem(3)->GetPosition(), (TPoint{252, 42}));
  TickAt(1201);
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(View->GetItem(i)->GetPosition(), View->GetItemPosition(i)) << i;
    // Each item has a helper, even item 0, whose place is the same in both layouts. Finished
    // helpers stay attached until a layout without animation.
    EXPECT_FALSE(view_animation::FindMoveHelper(View->GetItem(i))->Running()) << i;
  }
  EXPECT_EQ(View->GetItem(5)->GetPosition(), (TPoint{127, 168}));
  // A layout without animation frees the helpers.
  View->SetSize(510, 300);
  EXPECT_EQ(view_animation::FindMoveHelper(View->GetItem(3)), nullptr);
  EXPECT_EQ(View->GetItem(3)->GetPosition(), (TPoint{377, 0}));
}

TEST_F(ListView, ScrollIntoViewJumpsInAGridAndTheBarMovesTheContainer) {
  AddItems(100);
  View->SelectIndex(60, 200);  // row 15: y 1260..1340
  ASSERT_TRUE(View->VertScrollBar);
  EXPECT_EQ(View->ScrollAnimation, nullptr);  // no horizontal offset: no animation
  // The view scrolls just far enough for the item's bottom edge to meet the view's.
  EXPECT_EQ(View->Container->GetPosition().Y, -(1340 - 300));
  const TRect r = View->GetItemRect(60);
  EXPECT_EQ(r.Bottom, 300);
  // The wheel moves by the small change: (4 + 80) / (2096 - 300).
  const float before = View->VertScrollBar->Position;
  core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
  m->Kind = 4;
  // A negative delta moves the bar forward, toward the end. The bar starts at 1040 / 1796, about
  // 0.58, so the step isn't cut off at 1.
  m->WheelDelta = -120;
  View->ListMouseEvent(m.Get());
  EXPECT_NEAR(View->VertScrollBar->Position, before + 84.0 / 1796.0, 1e-5);
}

TEST_F(ListView, ScrollIntoViewInAStripAnimatesWithTheOffset) {
  View->SetGridMode(false);
  View->SetSize(500, 110);
  AddItems(100);             // 100 x 120 + 99 x 4 = 12396 wide
  View->SelectIndex(40, 0);  // jumps: x 4800..4920 at the right edge
  // Item 40 lies past the right edge, so its right side is brought to the view's right side. This
  // leaves the offset of 4420 that the next call starts from.
  EXPECT_EQ(View->Container->GetPosition().X, -(4920 - 500));
  View->SelectIndex(90, 200);  // offset 4420: 200 x min(1.5, 4420 / 3000)
  ASSERT_TRUE(View->ScrollAnimation);
  // The factor comes from the offset before the move, not from the 6000 pixels the move covers:
  // 200 x 4420 / 3000 = 294.67, rounded to 295. The tick at 300 ms is therefore past the end.
  EXPECT_EQ(View->ScrollAnimation->Duration, 295);
  TickAt(1000 + 300);
  EXPECT_EQ(View->Container->GetPosition().X, -(10920 - 500));
}

TEST_F(ListView, ARelayoutKeepsAShownCurrentItemInView) {
  AddItems(100);
  View->SelectIndex(60, 0);  // row 15 of 4 columns, at the bottom of the view
  ASSERT_EQ(View->GetItemRect(60).Bottom, 300);
  View->SetSize(260, 300);  // two columns: row 30, y 2520..2600
  const TRect r = View->GetItemRect(60);
  // The container's offset isn't fixed in advance here. The two checks below only ask that the
  // whole item lies within the view.
  EXPECT_EQ(r.Top, 2520 + View->Container->GetPosition().Y);
  EXPECT_GE(r.Top, 0);
  EXPECT_LE(r.Bottom, 300);
  // Scrolled away, the current item is left where it is.
  View->VertScrollBar->SetValues(0, View->VertScrollBar->PageSize, true);
  EXPECT_EQ(View->Container->GetPosition().Y, 0);
  // In four columns item 60 is back at y 1260, far below the 300 visible pixels, so an offset that
  // stays 0 shows that the layout didn't fetch it.
  View->SetSize(510, 300);
  EXPECT_EQ(View->Container->GetPosition().Y, 0);
  // A wheel with a modifier held scrolls nothing.
  core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
  m->Kind = 4;
  m->WheelDelta = -120;
  m->Shift = kCtrl;
  View->ListMouseEvent(m.Get());
  EXPECT_EQ(View->VertScrollBar->Position, 0);
}

TEST_F(ListView, ClearFreesTheItems) {
  AddItems(5);
  View->SelectIndex(2);
  View->Clear();
  EXPECT_EQ(View->GetCount(), 0);
  // The focus must not go on naming index 2 once the items are gone.
  EXPECT_EQ(View->GetFocusedIndex(), -1);
  EXPECT_EQ(View->Container->ChildCount, 0);
  // No rows means height 0. The gap term (rows - 1) x 4 must not turn it into -4.
  EXPECT_EQ(View->Container->Height, 0);
}

}  // namespace list_view_test
}  // namespace lists
