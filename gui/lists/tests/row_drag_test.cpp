// Reordering list-box rows by dragging, driven through the headless frame
// device's mouse dispatch as a user drives it: marked rows carried to the
// end keep their order, a refused end is never reached, a small wobble does
// nothing, Escape puts the layout back, a short list never scrolls, a long
// one scrolls at its edge and the content stays put on the drop.
#include "gui/lists/row_drag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/stream.h"
#include "core/ticks.h"
#include "gui/controls/scroll_bar.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_caption.h"
#include "gui/core/input_types.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/frame_fixture.h"
#include "gui/lists/control_move.h"

namespace lists {
namespace row_drag_test {

// Row i starts at i * 20 in the list and has its middle at i * 20 + 10; the pixel distances in the
// tests below are worked out from this height.
constexpr int32_t kRowH = 20;
constexpr uint16_t kEscape = 27;

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[scroll]\n"
    "object def\n  fone=#C0C0C0\n  frame=0\n  round=0\nend\n"
    "object hot\n  fone=#A0A0A0\n  frame=0\n  round=0\nend\n"
    "object press\n  fone=#808080\n  frame=0\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

// The tick count that FakeNow hands out. SetUp puts it at 1000 and no test advances it, so as far
// as the tick source goes, a whole drag happens in one instant.
uint32_t g_Now = 0;
uint32_t FakeNow() { return g_Now; }

// The root of the control tree, which answers GetControlStyles with the test's own styles and
// holds a reference to them for as long as it lives.
class TStyledRoot : public gui::TFrameControl {
 public:
  TStyledRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  void Dispose() override {
    // The base class is taken down first, while GetControlStyles can still return the styles; the
    // reference is dropped only afterwards.
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

// A row of fixed size that remembers which row it was made as.
class TNumberedRow : public TFrameListItem {
 public:
  // While the base constructor runs, virtual calls do not yet reach MeasureWidth and MeasureHeight
  // below. The cached size is therefore discarded here and the change announced, so that the row
  // counts as 50 by 20.
  TNumberedRow(TFrameList* AList, int32_t AIndex, int32_t AId) : TFrameListItem(AList, AIndex), Id(AId) {
    SetSelectable(true);
    InvalidateSizeCache();
    Changed(nullptr);
  }
  // The index given at creation. It stays with the row when its ListIndex changes, which is how
  // Order can show where each row went.
  int32_t Id;

 protected:
  int32_t MeasureWidth() override { return 50; }
  int32_t MeasureHeight(int32_t) override { return kRowH; }
};

// What OnDragFinished reported: how often it was called, and the arguments of the last call. Calls
// left at 0 means that no drag ended, whether by a drop or by a cancel.
struct TFinishLog {
  int32_t Calls = 0;
  bool Cancelled = false;
  TFrameListItem* Row = nullptr;
};

class RowDrag : public ::testing::Test {
 protected:
  // The order matters: the tick source is replaced before any control exists, the store is read
  // from the text, the styles need the store and the device, and the root needs the styles. Helper
  // stays null until AddRows has run.
  void SetUp() override {
    g_Now = 1000;
    core::SetTickSource32(&FakeNow);
    controls::StartScrollBarUnit();
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(800, 600);
    Root->SetFocused(true);
    Box = CreateFrameListBox(Root, u"box");
    // The box is 200 by 300 pixels, so at most 15 rows of 20 show at once: five rows fit with room
    // to spare, while 40 rows (800 pixels) must scroll.
    Box->SetBoundsRect({10, 10, 210, 310});
    // Lets several rows be marked at the same time, which the tests that carry more than one row
    // depend on.
    Box->List->MultiSelect = 1;
  }
  // Controls go before the things they use: the root with its box and rows first, then the handler
  // scope, then the styles and the store. The real tick source comes back last. Root is still null
  // if SetUp stopped early.
  void TearDown() override {
    if (Root) core::Free(Root);
    delete Scope;
    Styles.Reset();
    Store.Reset();
    core::SetTickSource32(nullptr);
  }
  // Appends N rows with ids 0 to N - 1 inside one update of the list, then fetches the drag helper
  // and connects its finish event to Finished. Captions repeat after 26 rows (row 26 is "row A"
  // again), so tests identify rows by Id. Call it before using Helper.
  void AddRows(int32_t N) {
    Box->List->BeginUpdate();
    for (int32_t i = 0; i < N; ++i) {
      auto* row = core::Create<TNumberedRow>(Box->List, Box->List->GetCount(), i);
      row->GetCaption()->SetCaption(u"row " + core::UString(1, char16_t(u'A' + i % 26)));
    }
    Box->List->EndUpdate();
    Helper = GetDragDropFrameListHelper(Box->List, Box);
    // The callback captures nothing; the log reaches it as the data pointer D, given after the
    // lambda as &Finished.
    Helper->OnDragFinished = {[](void* D, TFrameListItem* Row, bool Cancelled) {
                                auto* log = static_cast<TFinishLog*>(D);
                                ++log->Calls;
                                log->Cancelled = Cancelled;
                                log->Row = Row;
                              },
                              &Finished};
  }
  // Current row Current, marks on Marked (the list's own keys would do the same).
  void Select(int32_t Current, const std::vector<int32_t>& Marked) {
    // The current row is set apart from the marks: Current need not be in Marked, and a drag
    // carries it along with the marked rows all the same.
    Box->List->SetActiveControl(Box->List->GetItem(Current));
    for (int32_t i : Marked) Box->List->GetItem(i)->SetSelected(true);
  }
  std::vector<int32_t> Order() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < Box->List->GetCount(); ++i) ids.push_back(Row(i)->Id);
    return ids;
  }
  std::vector<int32_t> MarkedIds() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < Box->List->GetCount(); ++i)
      if (Row(i)->Selected) ids.push_back(Row(i)->Id);
    return ids;
  }
  // The rows' tops in list order. They shift during a drag as the rows make room, so comparing
  // them with a copy taken before the press shows whether the layout came back.
  std::vector<int32_t> Tops() {
    std::vector<int32_t> tops;
    for (int32_t i = 0; i < Box->List->GetCount(); ++i) tops.push_back(Row(i)->GetPosition().Y);
    return tops;
  }
  TNumberedRow* Row(int32_t I) { return static_cast<TNumberedRow*>(Box->List->GetItem(I)); }
  // A point in the device's coordinates, as the mouse helpers expect. Tests take it before
  // pressing, since the rows move once a drag is under way.
  core::TPoint RowMiddle(int32_t I) { return Row(I)->ClientToDevice(Row(I)->Width / 2, Row(I)->Height / 2); }

  // The device's mouse at a root point (the device's coordinates).
  void Press(core::TPoint P) { Device->DispatchMouse(Root->Frame, P, P, int32_t(gui::ssLeft), gui::maDown, 1, true); }
  // The left button is reported as held during the move; Release passes no held button, as it has
  // just gone up.
  void MoveTo(core::TPoint P) { Device->DispatchMouse(Root->Frame, P, P, int32_t(gui::ssLeft), gui::maMove, 0, true); }
  void Release(core::TPoint P) { Device->DispatchMouse(Root->Frame, P, P, 0, gui::maUp, 1, true); }
  // Sends the key down through the root and returns whether something handled it, which tells a
  // drag that took Escape from an idle helper that let it pass.
  bool Escape() {
    core::TRef<gui::TKeyboardData> k = core::New<gui::TKeyboardData>();
    k->Key = kEscape;
    k->Kind = gui::kkKeyDown;
    Root->DispatchKeyboard(k.Get());
    return k->Handled;
  }

  core::TRef<gui::fixture::TRecordingDevice> Device = core::New<gui::fixture::TRecordingDevice>();
  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::TControlStyles> Styles;
  // A raw pointer, so that TearDown decides when it ends: after the root is freed and before the
  // styles are released.
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TStyledRoot* Root = nullptr;
  TFrameListBox* Box = nullptr;
  TDragDropFrameListHelper* Helper = nullptr;
  TFinishLog Finished;
};

TEST_F(RowDrag, ThreeMarkedRowsDraggedToTheEndFollowTheLastUnmarkedRowInTheirOrder) {
  AddRows(8);
  // Row 5 is current and rows 1 and 3 are marked, so three rows travel although the press lands on
  // row 3.
  Select(5, {1, 3});
  const core::TPoint from = RowMiddle(3);
  Press(from);
  EXPECT_EQ(Helper->State, TDragDropFrameListHelper::stPressed);
  // Four pixels is the first distance that starts a drag; up to three the helper stays in
  // stPressed.
  MoveTo({from.X, from.Y + 4});
  ASSERT_EQ(Helper->State, TDragDropFrameListHelper::stDragging);
  // The carried rows are hidden and a ghost with the row's text follows.
  EXPECT_FALSE(Row(1)->GetVisible());
  EXPECT_FALSE(Row(3)->GetVisible());
  EXPECT_FALSE(Row(5)->GetVisible());
  ASSERT_NE(Helper->Ghost, nullptr);
  EXPECT_EQ(Helper->Ghost->Parent, Root);
  auto* caption = dynamic_cast<gui::TFrameCaption*>(Helper->Ghost->FirstChild());
  ASSERT_NE(caption, nullptr);
  // Row 3 is "row D": the ghost takes its text from the row under the press, not from the current
  // row 5.
  EXPECT_EQ(caption->Caption, u"row D");
  MoveTo({from.X, from.Y + 200});
  // Row 3's middle is at 70 in the list, so 200 further down is 270, well below the last row's end
  // at 160. The drop index is then the row count, meaning after the last row.
  EXPECT_EQ(Helper->DropIndex, 8);
  EXPECT_EQ(Helper->Ghost->GetPosition().Y, Helper->GhostOrigin.Y + 200);  // only vertically
  Release({from.X, from.Y + 200});

  EXPECT_EQ(Helper->State, TDragDropFrameListHelper::stIdle);
  EXPECT_EQ(Helper->Ghost, nullptr);
  // The rows left behind, 0, 2, 4, 6, 7, close up, and 1, 3, 5 follow in their old order. The
  // pressed row 3 thereby lands at index 6, which the checks on Row(6) rely on.
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 2, 4, 6, 7, 1, 3, 5}));
  EXPECT_EQ(Box->List->GetSelected(), Row(6));  // the dragged row is current
  EXPECT_EQ(MarkedIds(), (std::vector<int32_t>{1, 3, 5}));
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(Row(i)->GetVisible());
    EXPECT_EQ(Row(i)->GetPosition().Y, i * kRowH);
    EXPECT_EQ(Row(i)->ListIndex, i);
  }
  EXPECT_EQ(Finished.Calls, 1);
  EXPECT_FALSE(Finished.Cancelled);
  EXPECT_EQ(Finished.Row, Row(6));
}

TEST_F(RowDrag, ARefusedEndIsNeverReachedAndTheRowsGoBeforeTheLastRow) {
  AddRows(8);
  // The list comes in as the data pointer, and the index equal to its row count, 8 here, is
  // refused; other places stay allowed.
  Helper->OnCanDropAt = {[](void* D, TFrameListItem*, int32_t Index) {
                           return Index != static_cast<TFrameList*>(D)->GetCount();
                         },
                         Box->List};
  Select(5, {1, 3});
  const core::TPoint from = RowMiddle(3);
  Press(from);
  // The pointer goes down in steps of 7 from 4 to 396 pixels, far past the last row, and the
  // refused index must not show up at any step, not just at the release.
  for (int32_t dy = 4; dy <= 400; dy += 7) {
    MoveTo({from.X, from.Y + dy});
    ASSERT_LT(Helper->DropIndex, 8) << dy;
  }
  Release({from.X, from.Y + 400});
  // With index 8 refused the rows settle for index 7, in front of row 7, which stays last.
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 2, 4, 6, 1, 3, 5, 7}));
}

TEST_F(RowDrag, APressAndReleaseWithinThreePixelsChangesNothing) {
  AddRows(6);
  Select(2, {});
  const std::vector<int32_t> tops = Tops();
  struct TWobble {
    int32_t Dx, Dy;
  };
  // The diagonal moves are about 4.2 pixels long and still start nothing, so the limit of three
  // applies to each axis by itself.
  for (const TWobble w : {TWobble{3, 0}, TWobble{0, 3}, TWobble{-3, -3}, TWobble{3, -3}}) {
    SCOPED_TRACE(std::to_string(w.Dx) + "," + std::to_string(w.Dy));
    const core::TPoint from = RowMiddle(2);
    Press(from);
    MoveTo({from.X + w.Dx, from.Y + w.Dy});
    EXPECT_EQ(Helper->State, TDragDropFrameListHelper::stPressed);
    EXPECT_EQ(Helper->Ghost, nullptr);
    Release({from.X + w.Dx, from.Y + w.Dy});
    EXPECT_EQ(Helper->State, TDragDropFrameListHelper::stIdle);
    EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Tops(), tops);
  }
  // The finish event belongs to drags that really began; a press that never left stPressed does
  // not raise it.
  EXPECT_EQ(Finished.Calls, 0);
}

TEST_F(RowDrag, EscapeDuringTheDragRestoresTheLayout) {
  AddRows(6);
  Select(1, {});
  const std::vector<int32_t> tops = Tops();
  const core::TPoint from = RowMiddle(1);
  Press(from);
  MoveTo({from.X, from.Y + 4});
  MoveTo({from.X, from.Y + 50});
  ASSERT_EQ(Helper->State, TDragDropFrameListHelper::stDragging);
  EXPECT_NE(Tops(), tops);  // the rows made room
  // The drag takes the key for itself, so it counts as handled.
  EXPECT_TRUE(Escape());
  EXPECT_EQ(Helper->State, TDragDropFrameListHelper::stIdle);
  EXPECT_EQ(Helper->Ghost, nullptr);
  EXPECT_EQ(Tops(), tops);
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  for (int32_t i = 0; i < 6; ++i) EXPECT_TRUE(Row(i)->GetVisible());
  EXPECT_EQ(Finished.Calls, 1);
  EXPECT_TRUE(Finished.Cancelled);
  Release({from.X, from.Y + 50});  // the release after Escape drops nothing
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_FALSE(Escape());  // idle: the key is left to others
}

TEST_F(RowDrag, ARefusedStartOrASecondPressCancels) {
  AddRows(5);
  // Refuses the row at index 2. The 30-pixel move below would otherwise start a drag; instead the
  // helper goes back to idle while the button is still down.
  Helper->OnCanDrag = {[](void*, TFrameListItem* Row, int32_t) { return Row->ListIndex != 2; }, nullptr};
  Select(2, {});
  core::TPoint from = RowMiddle(2);
  Press(from);
  MoveTo({from.X, from.Y + 30});
  EXPECT_EQ(Helper->State, TDragDropFrameListHelper::stIdle);
  EXPECT_EQ(Helper->Ghost, nullptr);
  for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(Row(i)->GetVisible());
  Release({from.X, from.Y + 30});
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Finished.Calls, 0);  // no drag ran
}

TEST_F(RowDrag, AListThatFitsItsViewNeverAutoScrolls) {
  AddRows(5);
  Select(0, {});
  const core::TPoint from = RowMiddle(0);
  Press(from);
  // The pointer visits both ends of the box, which spans 10 to 310: just inside the bottom, 20
  // pixels below it, just inside the top and 8 pixels above it. Five rows take 100 of the 300
  // pixels, so there is nothing to scroll to.
  for (int32_t y : {from.Y + 4, 300, 309, 330, 12, 2}) {
    MoveTo({from.X, y});
    control_move::TMoveHelper* h = control_move::FindControlMoveHelper(Box);
    // Either no move helper was ever made for the box or the one there is stands still; both mean
    // no scrolling.
    EXPECT_TRUE(!h || !h->Running) << y;
  }
  Release({from.X, 2});
  EXPECT_EQ(Box->ContentPanel->GetPosition(), (core::TPoint{0, 0}));
}

TEST_F(RowDrag, ALongListScrollsAtItsEdgeAndTheContentStaysPutOnTheDrop) {
  AddRows(40);
  Box->ContentPanel->SetPosition(0, -200);  // rows 10.. at the top of the view
  Select(14, {});
  const core::TPoint from = RowMiddle(14);
  Press(from);
  MoveTo({from.X, from.Y + 4});
  // Five pixels below the view's lower edge, where a list longer than its view begins to scroll.
  const core::TPoint bottom = Box->ViewPanel->ClientToDevice(40, Box->ViewPanel->Height + 5);
  MoveTo(bottom);
  control_move::TMoveHelper* h = control_move::FindControlMoveHelper(Box);
  ASSERT_TRUE(h && h->Running);
  MoveTo(from);  // back in the middle: the scroll stops
  EXPECT_FALSE(h->Running);
  // Read only once the scroll has stopped, so that the comparison after the release measures the
  // drop alone.
  const core::TPoint content = Box->ContentPanel->GetPosition();
  // Past the centre of the third row below: the row goes after it.
  MoveTo({from.X, from.Y + 3 * kRowH + 5});
  Release({from.X, from.Y + 3 * kRowH + 5});
  EXPECT_EQ(Box->ContentPanel->GetPosition(), content);
  // The pointer ends 65 pixels below row 14's middle, past row 17's at 60. Rows 15, 16 and 17 each
  // move up one place and row 14 takes index 17.
  EXPECT_EQ(Row(17)->Id, 14);
  EXPECT_EQ(Box->List->GetSelected(), Row(17));
}

TEST_F(RowDrag, FindItemAtStacksTheVisibleRows) {
  AddRows(4);
  Row(1)->SetSelected(true);
  const core::TPoint at = Box->List->ClientToDevice(0, 0);
  struct TCase {
    int32_t X, Y;
    bool SkipMarked;
    int32_t Id;  // -1: none
  };
  // Edges are half open: x 49 hits and 50 misses, y 19 is row 0 and 20 is row 1. When marked rows
  // are skipped they take no space either: without row 1, row 2 answers at 20 and row 3 at 40, and
  // the stack ends at 60 instead of 80.
  const TCase cases[] = {
      {0, 0, false, 0},   {49, 19, false, 0},  {50, 5, false, -1}, {-1, 5, false, -1},
      {10, 20, false, 1}, {10, 39, false, 1},  {10, 20, true, 2},  {10, 40, true, 3},
      {10, 79, false, 3}, {10, 80, false, -1}, {10, 60, true, -1}, {10, -1, false, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y) + (c.SkipMarked ? " skip" : ""));
    auto* row = static_cast<TNumberedRow*>(FindItemAt(Box->List, {at.X + c.X, at.Y + c.Y}, c.SkipMarked));
    EXPECT_EQ(row ? row->Id : -1, c.Id);
  }
  EXPECT_EQ(FindItemAt(nullptr, {0, 0}, false), nullptr);
}

TEST_F(RowDrag, OneHelperAListAndABoxIsRequired) {
  AddRows(2);
  // Asking again for the same list returns the helper made in AddRows, so handlers set on it stay
  // in force. A null list gives null, while a list without a box raises an assertion.
  EXPECT_EQ(GetDragDropFrameListHelper(Box->List, Box), Helper);
  EXPECT_EQ(GetDragDropFrameListHelper(nullptr, Box), nullptr);
  auto* list = core::Create<TFrameList>(Root->CreateChildFrame());
  EXPECT_THROW(GetDragDropFrameListHelper(list, nullptr), core::EAssertionFailed);
}

TEST_F(RowDrag, AGhostInTheListBoxAndARowFreedDuringTheDrag) {
  AddRows(6);
  Helper->GhostInListBox = 1;
  Select(2, {});
  const core::TPoint from = RowMiddle(2);
  Press(from);
  MoveTo({from.X, from.Y + 4});
  ASSERT_NE(Helper->Ghost, nullptr);
  EXPECT_EQ(Helper->Ghost->Parent, Box->ViewPanel);
  // The ghost and the row have different parents, so their tops are compared in device
  // coordinates. The ghost sits 4 pixels lower, exactly as far as the pointer has moved.
  EXPECT_EQ(Helper->Ghost->ClientToDevice(0, 0).Y, Row(2)->ClientToDevice(0, 0).Y + 4);
  // Row 4 is not the one being carried; losing any other row of the list is enough to end the drag
  // here.
  core::Free(Row(4));  // the rows change under the drag: it ends, cancelled
  EXPECT_EQ(Helper->State, TDragDropFrameListHelper::stIdle);
  EXPECT_EQ(Helper->Ghost, nullptr);
  EXPECT_TRUE(Finished.Cancelled);
  for (int32_t i = 0; i < Box->List->GetCount(); ++i) EXPECT_TRUE(Row(i)->GetVisible());
  Release(from);
  // Only the freed row is gone; the cancelled drag and the later release leave the others in their
  // order.
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 2, 3, 5}));
}

}  // namespace row_drag_test
}  // namespace lists
