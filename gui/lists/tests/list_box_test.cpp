// The list box, its frame and its mouse helper on a control tree without a
// window: the layout rules, Page Down, the rubber band's marks under each
// modifier against marks worked out by hand, Escape restoring them, a row
// press that neither drags nor marks, the row drag's callbacks, and the edge
// auto-scroll's speeds and durations on injected ticks.
#include "gui/lists/list_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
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
#include "gui/lists/control_move.h"
#include "gui/lists/drag_drop.h"

namespace lists {
namespace list_box_test {

constexpr int32_t kRowH = 20;

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[scroll]\n"
    "object def\n  fone=#C0C0C0\n  frame=0\n  round=0\nend\n"
    "object hot\n  fone=#A0A0A0\n  frame=0\n  round=0\nend\n"
    "object press\n  fone=#808080\n  frame=0\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

uint32_t g_Now = 0;
uint32_t FakeNow() { return g_Now; }

class TStyledRoot : public gui::TFrameControl {
 public:
  TStyledRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

class TSizedRow : public TFrameListItem {
 public:
  TSizedRow(TFrameList* AList, int32_t AIndex) : TFrameListItem(AList, AIndex) {
    SetSelectable(true);
    InvalidateSizeCache();
    Changed(nullptr);
  }

 protected:
  int32_t MeasureWidth() override { return 50; }
  int32_t MeasureHeight(int32_t) override { return kRowH; }
};

struct TDragLog {
  int32_t Started = 0, Finished = 0, Made = 0;
  bool LastCancelled = false;
  bool DraggingAtFinish = true;
};

class ListBox : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Now = 1000;
    core::SetTickSource32(&FakeNow);
    controls::StartScrollBarUnit();
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(800, 600);
    Box = CreateFrameListBox(Root, u"box");
    Box->SetSize(200, 300);
  }
  void TearDown() override {
    ReleaseDragDropManager();
    if (Root) core::Free(Root);
    delete Scope;
    Styles.Reset();
    Store.Reset();
    core::SetTickSource32(nullptr);
  }
  void AddRows(int32_t N) {
    Box->List->BeginUpdate();
    for (int32_t i = 0; i < N; ++i) core::Create<TSizedRow>(Box->List, Box->List->GetCount());
    Box->List->EndUpdate();
  }
  void SetMarks(const std::vector<int>& Marks) {
    for (size_t i = 0; i < Marks.size(); ++i) Box->List->GetItem(int32_t(i))->SetSelected(Marks[i] != 0);
  }
  std::vector<int> GetMarks() {
    std::vector<int> marks;
    for (int32_t i = 0; i < Box->List->GetCount(); ++i) marks.push_back(Box->List->GetItem(i)->Selected);
    return marks;
  }
  // A mouse event at a device point.
  void Mouse(gui::TFrameControl* Control, int32_t Kind, core::TPoint At, uint32_t Shift) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Shift = int32_t(Shift);
    m->Button = Kind == gui::maMove ? gui::mbNone : gui::mbLeft;
    m->ScreenPos = At;
    m->Pos = gui::DeviceToControlPt(Control, At);
    Helper->HandleMouse(Control, m.Get());
  }
  void Key(uint16_t Code) {
    core::TRef<gui::TKeyboardData> k = core::New<gui::TKeyboardData>();
    k->Key = Code;
    k->Kind = gui::kkKeyDown;
    Box->List->DoEvent(gui::ceKeyboardEvent, k.Get());
    LastKeyHandled = k->Handled;
  }
  void TickAt(uint32_t Now) {
    g_Now = Now;
    Device->ProcessUpdates();
  }
  core::TPoint RowMiddle(int32_t I) {
    TFrameListItem* row = Box->List->GetItem(I);
    return row->ClientToDevice(row->Width / 2, row->Height / 2);
  }

  core::TRef<gui::fixture::TRecordingDevice> Device = core::New<gui::fixture::TRecordingDevice>();
  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::TControlStyles> Styles;
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TStyledRoot* Root = nullptr;
  TFrameListBox* Box = nullptr;
  TMouseListBoxHelper* Helper = nullptr;
  bool LastKeyHandled = false;
};

TEST_F(ListBox, MadeWithItsListAndAShortListSitsAtTheTopAsWideAsTheView) {
  EXPECT_EQ(Box->GetName(), u"box");
  ASSERT_TRUE(Box->List);
  EXPECT_EQ(Box->List->GetName(), u"list");
  EXPECT_EQ(Box->List->Parent, Box->ContentPanel);
  EXPECT_EQ(CreateFrameListBox(nullptr, u"x"), nullptr);
  AddRows(5);
  Box->ContentPanel->SetPosition(0, -40);
  Box->LayoutList();
  EXPECT_EQ(Box->ContentPanel->GetPosition(), (core::TPoint{0, 0}));
  EXPECT_EQ(Box->ContentPanel->Width, Box->ViewPanel->Width);
  EXPECT_EQ(Box->ContentPanel->Height, 5 * kRowH);
  EXPECT_EQ(Box->List->Height, 5 * kRowH);
}

TEST_F(ListBox, UniformRowsSetTheStepsAndPageDownOnAnEmptyListMakesNothingCurrent) {
  Box->ListBoxFlags = TFrameListBox::lbUniformRows;
  core::TRef<gui::TKeyboardData> k = core::New<gui::TKeyboardData>();
  k->Key = 34;
  k->Kind = gui::kkKeyDown;
  Box->List->DoEvent(gui::ceUnhandledKeyboardEvent, k.Get());
  EXPECT_TRUE(k->Handled);
  EXPECT_EQ(Box->List->GetSelected(), nullptr);
  AddRows(40);
  EXPECT_EQ(Box->VertSteps.Line, kRowH);
  EXPECT_EQ(Box->VertSteps.Page, Box->ViewPanel->Height);
}

TEST_F(ListBox, PageDownOnTheLastVisibleRowMovesAboutOnePage) {
  AddRows(100);  // a view of 300 holds 15 rows
  const int32_t viewH = Box->ViewPanel->Height;
  ASSERT_EQ(viewH, 300);
  Box->List->SetActiveControl(Box->List->GetItem(0));
  core::TRef<gui::TKeyboardData> k = core::New<gui::TKeyboardData>();
  k->Key = 34;
  k->Kind = gui::kkKeyDown;
  Box->List->DoEvent(gui::ceUnhandledKeyboardEvent, k.Get());
  EXPECT_EQ(Box->List->GetItemIndex(), 14);  // the last row whose bottom is in the page
  k->Handled = 0;
  Box->List->DoEvent(gui::ceUnhandledKeyboardEvent, k.Get());
  // Row 14 already ends the page: the search runs again from its top (280)
  // over one view height, to the last bottom within 580: row 28.
  EXPECT_EQ(Box->List->GetItemIndex(), 28);
  EXPECT_EQ(Box->ContentPanel->GetPosition().Y, -(29 * kRowH - viewH));
}

// --- The mouse helper -------------------------------------------------------------------

struct TBandCase {
  const char* Name;
  uint32_t Keys;            // modifiers held at the press
  std::vector<int> Before;  // marks at band start
  int32_t FromRow, ToRow;   // band from the middle of one row to another's
  std::vector<int> Expected;
};

// Rows 1 and 2 lie under the band; worked out by hand per rule.
const TBandCase kBandCases[] = {
    {"plain: the rows under the band", 0, {1, 0, 1, 0, 0}, 1, 2, {0, 1, 1, 0, 0}},
    {"Shift adds", gui::ssShift, {1, 0, 1, 0, 0}, 1, 2, {1, 1, 1, 0, 0}},
    {"Ctrl toggles", gui::ssCtrl, {1, 0, 1, 0, 0}, 1, 2, {1, 1, 0, 0, 0}},
    {"Shift+Ctrl keeps the marked under the band",
     gui::ssShift | gui::ssCtrl,
     {1, 0, 1, 0, 0},
     1,
     2,
     {0, 0, 1, 0, 0}},
    {"Alt counts as no rule", gui::ssAlt, {1, 0, 1, 0, 0}, 2, 1, {0, 1, 1, 0, 0}},
};

TEST_F(ListBox, BandMarksFollowTheModifiersOfThePress) {
  AddRows(5);
  Helper = GetMouseListBoxHelper(Box);
  for (const TBandCase& c : kBandCases) {
    SCOPED_TRACE(c.Name);
    SetMarks(c.Before);
    const core::TPoint from = RowMiddle(c.FromRow), to = RowMiddle(c.ToRow);
    Mouse(Box->ViewPanel, gui::maDown, from, gui::ssLeft | c.Keys);
    ASSERT_EQ(Helper->State, TMouseListBoxHelper::stPressed);
    Mouse(Box->ViewPanel, gui::maMove, to, gui::ssLeft | c.Keys);
    ASSERT_EQ(Helper->State, TMouseListBoxHelper::stBand);
    ASSERT_TRUE(Helper->Band);
    EXPECT_EQ(GetMarks(), c.Expected);
    Mouse(Box->ViewPanel, gui::maUp, to, c.Keys);
    EXPECT_EQ(Helper->State, TMouseListBoxHelper::stIdle);
    EXPECT_EQ(Helper->Band, nullptr);
    EXPECT_EQ(GetMarks(), c.Expected);
  }
}

TEST_F(ListBox, ABandFromBelowTheLastRowUpwardsMarksEveryRowTouchedAndEscapeRestores) {
  AddRows(5);
  Helper = GetMouseListBoxHelper(Box);
  SetMarks({0, 1, 0, 0, 1});
  const core::TPoint below = Box->ViewPanel->ClientToDevice(30, 5 * kRowH + 40);
  Mouse(Box->ViewPanel, gui::maDown, below, gui::ssLeft);
  Mouse(Box->ViewPanel, gui::maMove, {below.X, below.Y - 2}, gui::ssLeft);  // under 3 pixels: no band
  EXPECT_EQ(Helper->State, TMouseListBoxHelper::stPressed);
  Mouse(Box->ViewPanel, gui::maMove, RowMiddle(1), gui::ssLeft);
  ASSERT_EQ(Helper->State, TMouseListBoxHelper::stBand);
  EXPECT_EQ(GetMarks(), (std::vector<int>{0, 1, 1, 1, 1}));
  // The band is the rubber band: it owns its outline, filled and not hit.
  EXPECT_TRUE(Helper->Band->QueryOwner());
  EXPECT_TRUE(Helper->Band->Active);
  EXPECT_FALSE(Helper->Band->ContainsPoint(1, 1));
  Key(27);
  EXPECT_TRUE(LastKeyHandled);
  EXPECT_EQ(Helper->State, TMouseListBoxHelper::stIdle);
  EXPECT_EQ(Helper->Band, nullptr);
  EXPECT_EQ(GetMarks(), (std::vector<int>{0, 1, 0, 0, 1}));
  Key(27);  // idle: still handled
  EXPECT_TRUE(LastKeyHandled);
}

TEST_F(ListBox, APressAndReleaseOnARowNeitherDragsNorMarksAndAMoveDrags) {
  AddRows(5);
  Helper = GetMouseListBoxHelper(Box);
  TDragLog log;
  Helper->OnDragStarted = {[](void* D, TFrameListBox*, bool*) { ++static_cast<TDragLog*>(D)->Started; },
                           &log};
  Helper->OnDragFinished = {[](void* D, TFrameListBox*, bool* Cancelled) {
                              auto* l = static_cast<TDragLog*>(D);
                              ++l->Finished;
                              l->LastCancelled = *Cancelled;
                              l->DraggingAtFinish = GetDragDropManager()->Dragging();
                            },
                            &log};
  Helper->OnMakeDragData = {[](void* D, TDragDropData* Data, gui::TMouseEx*) {
                              ++static_cast<TDragLog*>(D)->Made;
                              Data->AddFormat(u"rows", 0);
                            },
                            &log};
  SetMarks({0, 0, 1, 0, 0});
  TFrameListItem* row = Box->List->GetItem(3);
  const core::TPoint at = RowMiddle(3);
  Mouse(row, gui::maDown, at, gui::ssLeft);
  Mouse(row, gui::maUp, at, 0);
  EXPECT_EQ(Helper->State, TMouseListBoxHelper::stIdle);
  EXPECT_EQ(log.Started, 0);
  EXPECT_EQ(GetMarks(), (std::vector<int>{0, 0, 1, 0, 0}));
  // Exactly 3 pixels is no drag yet; 4 is.
  Mouse(row, gui::maDown, at, gui::ssLeft);
  Mouse(row, gui::maMove, {at.X + 3, at.Y}, gui::ssLeft);
  EXPECT_EQ(Helper->State, TMouseListBoxHelper::stPressed);
  Mouse(row, gui::maMove, {at.X + 4, at.Y}, gui::ssLeft);
  EXPECT_EQ(Helper->State, TMouseListBoxHelper::stDragging);
  EXPECT_EQ(log.Started, 1);
  EXPECT_EQ(log.Made, 1);
  // The manager runs the drag with the data the owner made.
  ASSERT_TRUE(GetDragDropManager()->Dragging());
  EXPECT_EQ(GetDragDropManager()->Data->IndexOfFormat(u"rows", 0), 0);
  EXPECT_EQ(GetDragDropManager()->Data->Source, nullptr);
  Mouse(row, gui::maMove, {at.X + 30, at.Y + 5}, gui::ssLeft);
  EXPECT_EQ(GetDragDropManager()->Mouse->ScreenPos, (core::TPoint{at.X + 30, at.Y + 5}));
  Mouse(row, gui::maUp, at, 0);
  EXPECT_EQ(log.Finished, 1);
  EXPECT_FALSE(log.LastCancelled);
  EXPECT_FALSE(log.DraggingAtFinish);
  // A right press or a held Shift on the button bits counts for nothing.
  Mouse(row, gui::maDown, at, gui::ssRight);
  EXPECT_EQ(Helper->State, TMouseListBoxHelper::stIdle);
  // Escape during a drag cancels it.
  Mouse(row, gui::maDown, at, gui::ssLeft);
  Mouse(row, gui::maMove, {at.X, at.Y + 9}, gui::ssLeft);
  Key(27);
  EXPECT_EQ(log.Finished, 2);
  EXPECT_TRUE(log.LastCancelled);
  EXPECT_EQ(GetMarks(), (std::vector<int>{0, 0, 1, 0, 0}));
  EXPECT_EQ(GetMouseListBoxHelper(Box), Helper);  // one helper a box
}

// The rows a band from device point From to To touches, as the rows'
// rectangles say (a plain intersection, row by row).
std::vector<int> RowsTouched(TFrameList* List, core::TPoint From, core::TPoint To) {
  const core::TRect band{std::min(From.X, To.X), std::min(From.Y, To.Y), std::max(From.X, To.X) + 1,
                         std::max(From.Y, To.Y) + 1};
  std::vector<int> touched;
  for (int32_t i = 0; i < List->GetCount(); ++i) {
    TFrameListItem* row = List->GetItem(i);
    const core::TPoint at = row->ClientToDevice(0, 0);
    const core::TRect r{at.X, at.Y, at.X + row->Width, at.Y + row->Height};
    touched.push_back(r.Left < band.Right && band.Left < r.Right && r.Top < band.Bottom && band.Top < r.Bottom);
  }
  return touched;
}

// What other code does to the list while a band runs over rows 1 to 3 of
// 6: when it ends, the marks are its rule's (the plain band: exactly the
// rows it touches) over the rows there are then.
TEST_F(ListBox, TheBandSurvivesTheListChangingUnderIt) {
  struct TCase {
    const char* Name;
    std::function<void(TFrameList* L)> Meddle;
    std::vector<int> Expected;
  };
  const TCase cases[] = {
      {"nothing", [](TFrameList*) {}, {0, 1, 1, 1, 0, 0}},
      {"marks changed by other code",
       [](TFrameList* L) {
         L->GetItem(2)->SetSelected(false);
         L->GetItem(4)->SetSelected(true);
         L->GetItem(5)->SetSelected(true);
       },
       {0, 1, 1, 1, 0, 0}},
      {"the last two rows removed",
       [](TFrameList* L) {
         core::Free(L->GetItem(5));
         core::Free(L->GetItem(4));
       },
       {0, 1, 1, 1}},
            {"two rows added",
       [](TFrameList* L) {
         L->BeginUpdate();
         for (int k = 0; k < 2; ++k) core::Create<TSizedRow>(L, L->GetCount());
         L->EndUpdate();
       },
       {0, 1, 1, 1, 0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Box->List->Clear();
    AddRows(6);
    Helper = GetMouseListBoxHelper(Box);
    SetMarks({0, 0, 0, 0, 0, 1});
    const core::TPoint from = RowMiddle(1), to = RowMiddle(3);
    Mouse(Box->ViewPanel, gui::maDown, {from.X + 60, from.Y}, gui::ssLeft);  // beside the rows' 50 pixels
    Mouse(Box->ViewPanel, gui::maMove, to, gui::ssLeft);
    ASSERT_EQ(Helper->State, TMouseListBoxHelper::stBand);
    EXPECT_EQ(GetMarks(), (std::vector<int>{0, 1, 1, 1, 0, 0}));
    c.Meddle(Box->List);
    Device->ProcessUpdates();
    Mouse(Box->ViewPanel, gui::maMove, {to.X + 1, to.Y}, gui::ssLeft);
    Mouse(Box->ViewPanel, gui::maUp, {to.X + 1, to.Y}, 0);
    EXPECT_EQ(GetMarks(), c.Expected);
  }
}

// A second button, a double click, Escape, the pointer leaving the view or
// the box losing the focus in the middle of a band: each cancels it and
// the marks are those from before it.
TEST_F(ListBox, ABandCancelledAnyWayRestoresTheMarks) {
  AddRows(5);
  Helper = GetMouseListBoxHelper(Box);
  const char* ways[] = {"right press", "double click", "Escape", "leave"};
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    SetMarks({1, 0, 0, 1, 0});
    const core::TPoint below = Box->ViewPanel->ClientToDevice(30, 5 * kRowH + 40);
    Mouse(Box->ViewPanel, gui::maDown, below, gui::ssLeft);
    Mouse(Box->ViewPanel, gui::maMove, RowMiddle(1), gui::ssLeft);
    ASSERT_EQ(Helper->State, TMouseListBoxHelper::stBand);
    EXPECT_EQ(GetMarks(), (std::vector<int>{0, 1, 1, 1, 1}));
    const std::string w = way;
    if (w == "right press") {
      Mouse(Box->ViewPanel, gui::maDown, RowMiddle(1), gui::ssLeft | gui::ssRight);
    } else if (w == "double click") {
      Mouse(Box->ViewPanel, gui::maDoubleClick, RowMiddle(1), gui::ssLeft);
    } else if (w == "Escape") {
      Key(27);
    } else {
      Box->ViewPanel->DoEvent(gui::ceMouseLeave, nullptr);
    }
    EXPECT_EQ(Helper->State, TMouseListBoxHelper::stIdle);
    EXPECT_EQ(Helper->Band, nullptr);
    EXPECT_EQ(GetMarks(), (std::vector<int>{1, 0, 0, 1, 0}));
    Mouse(Box->ViewPanel, gui::maUp, RowMiddle(1), 0);
    EXPECT_EQ(GetMarks(), (std::vector<int>{1, 0, 0, 1, 0}));
  }
}

// A row drag that other code ended (a dialog opening, another source):
// the box's later moves and release touch no drag that is not its own, and
// its owner hears of the end once, as cancelled.
TEST_F(ListBox, ARowDragEndedElsewhereLeavesTheNextDragAlone) {
  AddRows(5);
  Helper = GetMouseListBoxHelper(Box);
  TDragLog log;
  Helper->OnDragFinished = {[](void* D, TFrameListBox*, bool* Cancelled) {
                              auto* l = static_cast<TDragLog*>(D);
                              ++l->Finished;
                              l->LastCancelled = *Cancelled;
                            },
                            &log};
  TFrameListItem* row = Box->List->GetItem(2);
  const core::TPoint at = RowMiddle(2);
  Mouse(row, gui::maDown, at, gui::ssLeft);
  Mouse(row, gui::maMove, {at.X + 10, at.Y}, gui::ssLeft);
  ASSERT_EQ(Helper->State, TMouseListBoxHelper::stDragging);
  FinishDragDrop(nullptr);  // other code ends it
  int32_t otherEnds = 0;
  core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
  TDragDropData* other = GetDragDropManager()->StartDragDrop(
      nullptr, nullptr, m.Get(), nullptr,
      [&](gui::TFrameControl*, TDragDropData*, gui::TMouseEx*, bool) { ++otherEnds; });
  Mouse(row, gui::maMove, {at.X + 20, at.Y}, gui::ssLeft);
  Mouse(row, gui::maUp, {at.X + 20, at.Y}, 0);
  EXPECT_EQ(GetDragDropManager()->Data, other);
  EXPECT_EQ(otherEnds, 0);
  EXPECT_EQ(GetDragDropManager()->Mouse->ScreenPos, m->ScreenPos);  // not fed the box's moves
  EXPECT_EQ(Helper->State, TMouseListBoxHelper::stIdle);
  EXPECT_EQ(log.Finished, 1);
  EXPECT_TRUE(log.LastCancelled);
  FinishDragDrop(nullptr);
  EXPECT_EQ(otherEnds, 1);
}

// An empty list, one row, and 100,000 rows swept by a band that scrolls the
// box under it with the wheel: the marks are the rows the band touches.
TEST_F(ListBox, BandsOnNoRowsOneRowAndAHundredThousand) {
  for (int32_t n : {0, 1, 100000}) {
    SCOPED_TRACE(n);
    Box->List->Clear();
    AddRows(n);
    Device->ProcessUpdates();
    Helper = GetMouseListBoxHelper(Box);
    const core::TPoint top = Box->ViewPanel->ClientToDevice(60, 2);
    const core::TPoint low = Box->ViewPanel->ClientToDevice(20, Box->ViewPanel->Height / 2);
    Mouse(Box->ViewPanel, gui::maDown, top, gui::ssLeft);
    const auto start = std::chrono::steady_clock::now();
    for (int32_t y = top.Y + 4; y <= low.Y; y += 3) Mouse(Box->ViewPanel, gui::maMove, {low.X, y}, gui::ssLeft);
    ASSERT_EQ(Helper->State, TMouseListBoxHelper::stBand);
    // The wheel scrolls the content under the band: its anchor stays with
    // the rows it was pressed on, so the band grows by the scroll.
    const int32_t before = Box->ContentPanel->GetPosition().Y;
    core::TRef<gui::TMouseEx> wheel = core::New<gui::TMouseEx>();
    wheel->Kind = 4;  // the wheel, one notch down each
    wheel->WheelDelta = -1;
    wheel->ScreenPos = low;
    for (int32_t k = 0; k < 5; ++k) Box->List->DoEvent(gui::ceMouseEvent, wheel.Get());
    const int32_t scrolled = before - Box->ContentPanel->GetPosition().Y;
    EXPECT_EQ(scrolled > 0, n == 100000);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 5000.0);
    const core::TPoint anchor{top.X, top.Y - scrolled};
    if (n > 0) {
      EXPECT_EQ(GetMarks(), RowsTouched(Box->List, anchor, low));
      EXPECT_EQ(GetMarks()[0], 1);
    }
    Mouse(Box->ViewPanel, gui::maUp, low, 0);
    EXPECT_EQ(Helper->State, TMouseListBoxHelper::stIdle);
    EXPECT_EQ(Helper->Band, nullptr);
  }
}

// A drop target beside the box that does what its test asks when told.
class TDropTarget : public TDragDropHelper {
 public:
  TDropTarget(gui::TFrameControl* C, std::function<void(int32_t Phase)> Then)
      : TDragDropHelper(GetDragDropManager(), C), Then(std::move(Then)) {}
  std::function<void(int32_t Phase)> Then;  // phases 0..2, then 10 drop, 11 cancelled drop
  std::vector<int32_t> Phases;
  bool CanAccept(TDragDropData*, gui::TMouseEx*) override { return true; }
  int32_t DragNotify(TDragDropData*, gui::TMouseEx*, int32_t Phase) override {
    Phases.push_back(Phase);
    if (Then) Then(Phase);
    return 1;
  }
  void Drop(TDragDropData*, gui::TMouseEx*, bool Cancelled) override {
    Phases.push_back(Cancelled ? 11 : 10);
    if (Then) Then(Cancelled ? 11 : 10);
  }
};

// The box freed in the middle of a gesture: between events, or from a drop
// target's notice or drop, or from the box owner's end notice. The gesture
// ends once, the manager is left without a drag, and nothing freed is used
// (the sanitizer's part).
TEST_F(ListBox, TheBoxFreedMidGestureEndsItOnce) {
  struct TCase {
    const char* Name;
    bool Band;           // a band; else a row drag over the target
    int32_t FreeAt;      // target phase that frees the box; -1 between events; 20 the finish notice
    std::vector<int32_t> Phases;
    int32_t Finished;    // the owner's finish notices: one for every drag, while the box lives
  };
  const TCase cases[] = {
      {"band, between events", true, -1, {}, 0},
      {"drag, between events", false, -1, {0, 11}, 1},
      {"drag, the target's enter", false, 0, {0, 11}, 1},
      {"drag, the target's drop", false, 10, {0, 10}, 1},
      {"drag, the finish notice", false, 20, {0, 10}, 1},
  };
  gui::TFrameControl* place = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
  place->SetBoundsRect({300, 0, 500, 300});
  const core::TPoint over = place->ClientToDevice(50, 50);
  auto* target = core::Create<TDropTarget>(place, nullptr);
  target->Free();  // the place's tags keep it
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!Box) {
      Box = CreateFrameListBox(Root, u"box");
      Box->SetSize(200, 300);
    }
    AddRows(5);
    Helper = GetMouseListBoxHelper(Box);
    struct TState {
      TFrameListBox** Box;
      int32_t Finished = 0;
      int32_t FreeAt;
    } state{&Box, 0, c.FreeAt};
    auto freeBox = [this] {
      if (Box) core::Free(std::exchange(Box, nullptr));
    };
    Helper->OnDragFinished = {[](void* D, TFrameListBox*, bool*) {
                                auto* st = static_cast<TState*>(D);
                                ++st->Finished;
                                if (st->FreeAt == 20 && *st->Box) core::Free(std::exchange(*st->Box, nullptr));
                              },
                              &state};
    target->Phases.clear();
    target->Then = [&](int32_t Phase) {
      if (Phase == c.FreeAt) freeBox();
    };
    const core::TPoint from = c.Band ? Box->ViewPanel->ClientToDevice(30, 5 * kRowH + 40) : RowMiddle(2);
    gui::TFrameControl* pressed = c.Band ? static_cast<gui::TFrameControl*>(Box->ViewPanel)
                                         : Box->List->GetItem(2);
    Mouse(pressed, gui::maDown, from, gui::ssLeft);
    Mouse(pressed, gui::maMove, c.Band ? RowMiddle(1) : core::TPoint{from.X + 10, from.Y}, gui::ssLeft);
    ASSERT_EQ(Helper->State, c.Band ? TMouseListBoxHelper::stBand : TMouseListBoxHelper::stDragging);
    if (!c.Band) Mouse(pressed, gui::maMove, over, gui::ssLeft);
    if (c.FreeAt == -1) freeBox();
    if (Box) Mouse(pressed, gui::maUp, over, 0);
    EXPECT_EQ(Box, nullptr);
    EXPECT_EQ(target->Phases, c.Phases);
    EXPECT_EQ(state.Finished, c.Finished);
    EXPECT_FALSE(GetDragDropManager()->Dragging());
  }
}

// --- Edge auto-scrolling -----------------------------------------------------------------

struct TScrollCase {
  const char* Name;
  int32_t Y;        // in the view's coordinates (the view is at the box's top)
  int32_t StartY;   // the content's position before
  int32_t TargetY;  // -1: the bottom end
  int32_t Speed;    // 0: no scrolling
};

TEST_F(ListBox, EdgeAutoScrollSpeedsAndDurations) {
  AddRows(200);
  const int32_t viewH = Box->ViewPanel->Height;
  const int32_t bottomEnd = viewH - 200 * kRowH;
  const TScrollCase cases[] = {
      {"below the view", viewH + 5, -100, -1, 270},
      {"within 11 of the bottom", viewH - 5, -100, -1, 90},
      {"within 21 of the bottom", viewH - 15, -100, -1, 30},
      {"the middle", viewH / 2, -100, 0, 0},
      {"within 21 of the top", 15, -400, 0, 30},
      {"within 11 of the top", 5, -400, 0, 90},
      {"above the view", -3, -400, 0, 270},
  };
  for (const TScrollCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ScrollListBox_Stop(Box);
    Box->ContentPanel->SetPosition(0, c.StartY);
    ScrollListBox_Start(Box->ViewPanel->ClientToDevice(40, c.Y), Box);
    control_move::TMoveHelper* h = control_move::FindControlMoveHelper(Box);
    if (c.Speed == 0) {
      EXPECT_TRUE(!h || !h->Running);
      continue;
    }
    ASSERT_TRUE(h);
    ASSERT_TRUE(h->Running);
    const int32_t target = c.TargetY == -1 ? bottomEnd : c.TargetY;
    EXPECT_EQ(h->To, (core::TPoint{0, target}));
    const int32_t expected = int32_t(std::nearbyint(std::abs(target - c.StartY) / double(c.Speed) * 100));
    EXPECT_EQ(h->Duration, expected);
    // Half the time on the injected clock: half the way.
    TickAt(g_Now + uint32_t(expected / 2));
    const double half = c.StartY + (target - c.StartY) * (double(expected / 2) / expected);
    EXPECT_NEAR(Box->ContentPanel->GetPosition().Y, half, 1.0);
  }
  ScrollListBox_Stop(Box);
  EXPECT_FALSE(control_move::FindControlMoveHelper(Box)->Running);
}

TEST_F(ListBox, AutoScrollOfAShortListStopsAndANilBoxIsAnAssertion) {
  AddRows(3);
  ScrollListBox_Start(Box->ViewPanel->ClientToDevice(40, 500), Box);
  control_move::TMoveHelper* h = control_move::FindControlMoveHelper(Box);
  EXPECT_TRUE(!h || !h->Running);
  try {
    ScrollListBox_Start({0, 0}, nullptr);
    FAIL() << "no assertion";
  } catch (const core::EAssertionFailed& e) {
    EXPECT_NE(e.Text().find(" >> ScrollListBox_Start: FrameListBox has not Assigned << "), std::string::npos);
  }
}

// --- The list-box frame -----------------------------------------------------------------

// --- The list-box frame -----------------------------------------------------------------

TEST_F(ListBox, FrameLaysItsChildInsideThePaddingAndTakesItsOwnColour) {
  TListBoxFrame* frame = CreateListBoxFrame(Root, u"frame");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetName(), u"frame");
  EXPECT_EQ(frame->Padding, (core::TRect{2, 2, 2, 2}));
  frame->SetSize(100, 80);
  TFrameListBox* inner = CreateFrameListBox(frame, u"inner");
  EXPECT_EQ(inner->GetPosition(), (core::TPoint{2, 2}));
  EXPECT_EQ(inner->Width, 96);
  EXPECT_EQ(inner->Height, 76);
  frame->SetSize(50, 40);
  EXPECT_EQ(inner->Width, 46);
  EXPECT_EQ(inner->Height, 36);
  // Without an own colour the shadow line reaches one pixel beyond.
  core::TRect r{};
  frame->GetPaintRect(r);
  EXPECT_EQ(r.Right, 51);
  EXPECT_EQ(r.Bottom, 41);
  frame->SetColor(0xFF123456u);
  EXPECT_EQ(frame->GetColor(), 0xFF123456u);
  EXPECT_TRUE(frame->OwnColorSet);
}

}  // namespace list_box_test
}  // namespace lists
