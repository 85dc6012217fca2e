// The item move helper and the control move helper on a control tree without
// a window, driven by injected update ticks (the device's ProcessUpdates, as
// a form's animation tick runs it) on a fake millisecond clock: positions
// against the linear formula worked out here, placing at once, no restart
// toward the same target, the running move refusing another, and the moved
// control, its owner or the animated control freed in the middle.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "core/exceptions.h"
#include "core/ticks.h"
#include "gui/core/tests/frame_fixture.h"
#include "gui/lists/control_move.h"
#include "gui/lists/frame_list.h"
#include "gui/lists/item_animation.h"

namespace lists {
namespace move_helpers_test {

uint32_t g_Now = 0;
uint32_t FakeNow() { return g_Now; }

class MoveHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Now = 5000;
    core::SetTickSource32(&FakeNow);
    Root = core::Create<gui::TFrameControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(400, 300);
    Row = NewControl(Root, {10, 20});
  }
  void TearDown() override {
    if (Root) core::Free(Root);
    delete Scope;
    core::SetTickSource32(nullptr);
  }
  gui::TFrameControl* NewControl(gui::TFrameControl* Parent, core::TPoint At) {
    auto* c = core::Create<gui::TFrameControl>(Parent->CreateChildFrame());
    c->SetSize(30, 10);
    c->SetPositionPt(At);
    return c;
  }
  // One update tick at the clock's value Now.
  void TickAt(uint32_t Now) {
    g_Now = Now;
    Device->ProcessUpdates();
  }

  core::TRef<gui::fixture::TRecordingDevice> Device = core::New<gui::fixture::TRecordingDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
  gui::TFrameControl* Row = nullptr;
};

// --- The item move helper ------------------------------------------------------------

TEST_F(MoveHelpers, ItemHelperIsAnInvisibleChildAndATagOnce) {
  TItemMoveHelper* h = GetItemMoveAnimationHelper(Row);
  ASSERT_TRUE(h);
  EXPECT_EQ(GetItemMoveAnimationHelper(Row), h);
  EXPECT_EQ(FindItemMoveAnimationHelper(Row), h);
  EXPECT_EQ(h->Parent, Row);
  EXPECT_EQ(h->Target, Row);
  EXPECT_FALSE(h->GetVisible());
  EXPECT_EQ(Row->GetTags()->Count(), 1);
  EXPECT_EQ(h->Home, (core::TPoint{10, 20}));
  EXPECT_EQ(h->To, (core::TPoint{10, 20}));
  EXPECT_FALSE(h->ContainsPoint(0, 0));
}

TEST_F(MoveHelpers, NilControlsAreAssertionsWithTheirMessages) {
  try {
    GetItemMoveAnimationHelper(nullptr);
    FAIL();
  } catch (const core::EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find(" >> GetItemMoveAnimationHelper << "), std::string::npos)
        << e.what();
  }
  try {
    FindItemMoveAnimationHelper(nullptr);
    FAIL();
  } catch (const core::EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find(" >> FindItemMoveAnimationHelper << "), std::string::npos)
        << e.what();
  }
}

TEST_F(MoveHelpers, DurationZeroPlacesAtOnceAndFreesTheHelper) {
  TItemMoveHelper* h = GetItemMoveAnimationHelper(Row);
  h->MoveTo(0, true, {50, 70});
  EXPECT_EQ(Row->GetPosition(), (core::TPoint{50, 70}));
  EXPECT_EQ(FindItemMoveAnimationHelper(Row), nullptr);
  EXPECT_EQ(Row->ChildCount, 0);
  EXPECT_EQ(Row->GetTags()->Count(), 0);
  TickAt(5001);  // nothing left to step
  EXPECT_EQ(Row->GetPosition(), (core::TPoint{50, 70}));
  // A negative duration counts as 0; without free-when-done the helper stays.
  h = GetItemMoveAnimationHelper(Row);
  h->MoveTo(-5, false, {0, 0});
  EXPECT_EQ(Row->GetPosition(), (core::TPoint{0, 0}));
  EXPECT_EQ(FindItemMoveAnimationHelper(Row), h);
  EXPECT_EQ(h->Duration, 0);
}

// Positions per tick: From + (To - From) x (elapsed / 200), rounded to nearest.
TEST_F(MoveHelpers, ItemMoveIsLinearOnTheTicksAndTheSameTargetDoesNotRestart) {
  TItemMoveHelper* h = GetItemMoveAnimationHelper(Row);
  h->MoveTo(200, true, {110, -80});  // from (10, 20): dx 100, dy -100
  EXPECT_EQ(h->From, (core::TPoint{10, 20}));
  EXPECT_EQ(Row->GetPosition(), (core::TPoint{10, 20}));  // the first step comes with the tick
  struct TTick {
    uint32_t Now;
    core::TPoint Want;
  };
  const TTick ticks[] = {{5050, {35, -5}},   // t 0.25
                         {5102, {61, -31}},  // t 0.51
                         {5150, {85, -55}}};
  for (const TTick& t : ticks) {
    TickAt(t.Now);
    EXPECT_EQ(Row->GetPosition(), t.Want) << t.Now;
  }
  // Heading there already: neither StartTick nor From change.
  h->MoveTo(200, true, {110, -80});
  EXPECT_EQ(h->StartTick, 5000u);
  EXPECT_EQ(h->From, (core::TPoint{10, 20}));
  TickAt(5200);  // t 1: there, and the helper frees itself
  EXPECT_EQ(Row->GetPosition(), (core::TPoint{110, -80}));
  EXPECT_EQ(FindItemMoveAnimationHelper(Row), nullptr);
  TickAt(5300);
  EXPECT_EQ(Row->GetPosition(), (core::TPoint{110, -80}));
}

TEST_F(MoveHelpers, HiddenControlsAreNotMovedAndRevertReturnsHome) {
  TItemMoveHelper* h = GetItemMoveAnimationHelper(Row);
  h->MoveTo(100, false, {110, 20});
  TickAt(5040);
  EXPECT_EQ(Row->GetPosition(), (core::TPoint{50, 20}));
  Row->SetVisible(false);
  TickAt(5060);
  EXPECT_EQ(Row->GetPosition(), (core::TPoint{50, 20}));
  Row->SetVisible(true);
  TickAt(5060);
  EXPECT_EQ(Row->GetPosition(), (core::TPoint{70, 20}));
  // Back home over the 60 ms elapsed: from (70, 20) to (10, 20).
  h->Revert(true);
  EXPECT_EQ(h->Duration, 60);
  EXPECT_EQ(h->To, (core::TPoint{10, 20}));
  TickAt(5090);
  EXPECT_EQ(Row->GetPosition(), (core::TPoint{40, 20}));
  TickAt(5120);
  EXPECT_EQ(Row->GetPosition(), (core::TPoint{10, 20}));
  EXPECT_EQ(FindItemMoveAnimationHelper(Row), nullptr);
}

TEST_F(MoveHelpers, FinishPutsTheControlHome) {
  TItemMoveHelper* h = GetItemMoveAnimationHelper(Row);
  h->MoveTo(100, false, {200, 200});
  TickAt(5050);
  h->FinishNow();
  EXPECT_EQ(Row->GetPosition(), (core::TPoint{10, 20}));
}

// Far ends of the int32 range: the difference is taken wider than 32 bits.
TEST_F(MoveHelpers, ExtremePositionsInterpolateWithoutOverflow) {
  Row->SetPosition(-2000000000, 0);
  TItemMoveHelper* h = GetItemMoveAnimationHelper(Row);
  h->MoveTo(100, false, {2000000000, 0});
  TickAt(5050);
  EXPECT_EQ(Row->GetPosition(), (core::TPoint{0, 0}));
  TickAt(5075);
  EXPECT_EQ(Row->GetPosition(), (core::TPoint{1000000000, 0}));
}

TEST_F(MoveHelpers, FreeingTheAnimatedControlMidRunIsClean) {
  TItemMoveHelper* h = GetItemMoveAnimationHelper(Row);
  h->MoveTo(100, true, {300, 20});
  TickAt(5050);
  core::Free(Row);
  Row = nullptr;
  TickAt(5100);
  TickAt(5200);
  EXPECT_EQ(Root->ChildCount, 0);
}

// A row of a frame list makes room and comes back; the list keeps its rows
// (the helper is the row's child, not the list's), and freeing the list in
// the middle of a move is clean.
TEST_F(MoveHelpers, AFrameListRowMovesAndReturnsHome) {
  auto* list = core::Create<TFrameList>(Root->CreateChildFrame());
  list->SetSize(100, 200);
  TFrameListItem* rows[] = {list->InsertDivider(0, 10), list->InsertDivider(1, 20),
                            list->InsertDivider(2, 30)};
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_EQ(rows[1]->GetPosition(), (core::TPoint{0, 10}));
  EXPECT_EQ(rows[2]->GetPosition(), (core::TPoint{0, 30}));
  TItemMoveHelper* h = GetItemMoveAnimationHelper(rows[1]);
  EXPECT_EQ(list->GetCount(), 3);
  EXPECT_EQ(h->Home, (core::TPoint{0, 10}));
  h->MoveTo(100, false, {0, 40});
  TickAt(5050);
  EXPECT_EQ(rows[1]->GetPosition(), (core::TPoint{0, 25}));
  TickAt(5100);
  EXPECT_EQ(rows[1]->GetPosition(), (core::TPoint{0, 40}));
  h->Revert(true);  // over the 100 ms it took
  TickAt(5150);
  EXPECT_EQ(rows[1]->GetPosition(), (core::TPoint{0, 25}));
  TickAt(5200);
  EXPECT_EQ(rows[1]->GetPosition(), (core::TPoint{0, 10}));
  EXPECT_EQ(FindItemMoveAnimationHelper(rows[1]), nullptr);
  EXPECT_EQ(rows[2]->GetPosition(), (core::TPoint{0, 30}));

  GetItemMoveAnimationHelper(rows[2])->MoveTo(100, true, {50, 30});
  TickAt(5250);
  EXPECT_EQ(rows[2]->GetPosition(), (core::TPoint{25, 30}));
  core::Free(list);
  TickAt(5300);
  TickAt(5400);
  EXPECT_EQ(Root->ChildCount, 1);  // Row
}

// --- The control move helper ---------------------------------------------------------

using control_move::AnimateControlMove;
using control_move::FindControlMoveHelper;
using control_move::GetControlMoveHelper;
using control_move::TMoveHelper;

TEST_F(MoveHelpers, ControlMoveGettersAnswerNilForNilAndOneHelperPerOwner) {
  EXPECT_EQ(GetControlMoveHelper(nullptr), nullptr);
  EXPECT_EQ(FindControlMoveHelper(nullptr), nullptr);
  EXPECT_EQ(AnimateControlMove(nullptr, Row, {0, 0}, 10), nullptr);
  gui::TFrameControl* owner = NewControl(Root, {0, 0});
  EXPECT_EQ(FindControlMoveHelper(owner), nullptr);
  TMoveHelper* h = GetControlMoveHelper(owner);
  ASSERT_TRUE(h);
  EXPECT_EQ(GetControlMoveHelper(owner), h);
  EXPECT_EQ(h->Owner, owner);
  EXPECT_EQ(h->Root, Root);
  EXPECT_FALSE(h->Running);
}

TEST_F(MoveHelpers, ARunningMoveIgnoresMoveToAndStopsAtItsEnd) {
  gui::TFrameControl* owner = NewControl(Root, {0, 0});
  gui::TFrameControl* moved = NewControl(owner, {0, 0});
  TMoveHelper* h = AnimateControlMove(owner, moved, {100, -40}, 100);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->Running);
  EXPECT_EQ(h->Moved, moved);
  EXPECT_EQ(h->Home, (core::TPoint{0, 0}));
  h->MoveTo(300, 300, 10);  // refused while running
  EXPECT_EQ(h->To, (core::TPoint{100, -40}));
  EXPECT_EQ(h->Duration, 100);
  AnimateControlMove(owner, moved, {7, 7}, 5);  // the same: the run goes on
  EXPECT_EQ(h->To, (core::TPoint{100, -40}));
  TickAt(5030);
  EXPECT_EQ(moved->GetPosition(), (core::TPoint{30, -12}));
  TickAt(5075);
  EXPECT_EQ(moved->GetPosition(), (core::TPoint{75, -30}));
  TickAt(5100);
  EXPECT_EQ(moved->GetPosition(), (core::TPoint{100, -40}));
  EXPECT_FALSE(h->Running);
  TickAt(5200);  // no more ticks follow it
  EXPECT_EQ(moved->GetPosition(), (core::TPoint{100, -40}));
  // Stopped: a new move runs, and home goes back over the elapsed time.
  h->MoveTo(200, -40, 100);
  TickAt(5250);
  EXPECT_EQ(moved->GetPosition(), (core::TPoint{150, -40}));
  h->MoveHome(-1);  // stop at 150, then home over the 50 ms elapsed
  EXPECT_EQ(h->To, (core::TPoint{0, 0}));
  EXPECT_EQ(h->Duration, 50);
  TickAt(5275);
  EXPECT_EQ(moved->GetPosition(), (core::TPoint{75, -20}));
  TickAt(5300);
  EXPECT_EQ(moved->GetPosition(), (core::TPoint{0, 0}));
  EXPECT_FALSE(h->Running);
}

TEST_F(MoveHelpers, ControlMoveWithDurationZeroPlacesAtOnce) {
  gui::TFrameControl* owner = NewControl(Root, {0, 0});
  gui::TFrameControl* moved = NewControl(owner, {5, 5});
  TMoveHelper* h = AnimateControlMove(owner, moved, {60, 90}, 0);
  EXPECT_EQ(moved->GetPosition(), (core::TPoint{60, 90}));
  TickAt(5000);
  EXPECT_FALSE(h->Running);
}

TEST_F(MoveHelpers, FreeingTheMovedControlMidRunStopsIt) {
  gui::TFrameControl* owner = NewControl(Root, {0, 0});
  gui::TFrameControl* moved = NewControl(owner, {0, 0});
  TMoveHelper* h = AnimateControlMove(owner, moved, {100, 0}, 100);
  TickAt(5050);
  core::Free(moved);
  EXPECT_FALSE(h->Running);
  EXPECT_EQ(h->Moved, nullptr);
  TickAt(5080);
  TickAt(5200);
  EXPECT_EQ(FindControlMoveHelper(owner), h);
  h->MoveTo(10, 10, 50);  // without a moved control: runs on nothing
  TickAt(5300);
  EXPECT_FALSE(h->Running);
}

TEST_F(MoveHelpers, FreeingTheOwnerMidRunReleasesTheHelper) {
  gui::TFrameControl* owner = NewControl(Root, {0, 0});
  gui::TFrameControl* moved = NewControl(Root, {0, 0});  // not the owner's child
  AnimateControlMove(owner, moved, {100, 0}, 100);
  TickAt(5050);
  core::Free(owner);  // the helper goes with the owner's tags
  TickAt(5080);
  TickAt(5200);
  EXPECT_EQ(moved->GetPosition(), (core::TPoint{50, 0}));
}

TEST_F(MoveHelpers, FreeingTheRootMidRunIsClean) {
  gui::TFrameControl* moved = NewControl(Root, {0, 0});
  AnimateControlMove(Root, moved, {100, 0}, 100);
  TickAt(5050);
  core::Free(Root);
  Root = nullptr;
  TickAt(5100);
}

}  // namespace move_helpers_test
}  // namespace lists
