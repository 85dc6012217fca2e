// The frame anchor on a control tree without a window: covering a client
// panel, keeping the right edge, re-measuring after a move by hand, and a
// target or control destroyed while the anchor lives (run under ASan: the
// anchor must not touch either afterwards); and hostile anchors: to itself,
// in a cycle, a target or control freed by a handler of its own move.
#include "gui/controls/frame_anchor.h"

#include <gtest/gtest.h>

#include <utility>

#include "gui/core/tests/frame_fixture.h"

namespace controls {
namespace {

using core::TRect;

class FrameAnchor : public ::testing::Test {
 protected:
  void SetUp() override {
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();  // the root control owns its frame now
    Root->SetSize(400, 300);
    // The target sits inside a container, so absolute and own positions differ.
    Container = Child(Root, {10, 20, 310, 280});
    Target = Child(Container, {20, 30, 220, 130});  // absolute (30, 50, 230, 150)
    Control = Child(Root, {40, 160, 100, 190});
  }
  void TearDown() override {
    core::Free(Root);
    delete Scope;
    gui::ReleaseSharedControlStyles();
  }
  static gui::TFrameControl* Child(gui::TFrameControl* Parent, const TRect& R) {
    auto* c = core::Create<gui::TFrameControl>(Parent->CreateChildFrame());
    c->SetBoundsRect(R);
    return c;
  }
  core::TRef<gui::fixture::TRecordingDevice> Device = core::New<gui::fixture::TRecordingDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
  gui::TFrameControl* Container = nullptr;
  gui::TFrameControl* Target = nullptr;
  gui::TFrameControl* Control = nullptr;
};

TEST_F(FrameAnchor, AbsoluteBoundsAddTheFramesAbove) {
  EXPECT_EQ(GetAbsBounds(Target), (TRect{30, 50, 230, 150}));
  SetAbsBounds(Target, {15, 25, 45, 65});
  EXPECT_EQ(Target->GetBoundsRect(), (TRect{5, 5, 35, 45}));
  EXPECT_EQ(GetAbsBounds(nullptr), (TRect{}));
  SetAbsBounds(nullptr, {1, 2, 3, 4});  // nothing
}

TEST_F(FrameAnchor, AllSidesWithClearedMarginsCoverTheTargetAndFollowIt) {
  TFrameAnchor* anchor = AnchorControl(Target, Control, 15);
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(Control->FindTag<TFrameAnchor>(), anchor);
  // Measured at creation: 40 - 30, 160 - 50, 230 - 100, 150 - 190.
  EXPECT_EQ(anchor->Margins[0], 10);
  EXPECT_EQ(anchor->Margins[1], 110);
  EXPECT_EQ(anchor->Margins[2], 130);
  EXPECT_EQ(anchor->Margins[3], -40);
  EXPECT_EQ(anchor->ClearMargins(), anchor);
  EXPECT_EQ(GetAbsBounds(Control), GetAbsBounds(Target));
  for (const TRect& r : {TRect{20, 30, 260, 200}, TRect{0, 0, 50, 40}, TRect{5, 8, 290, 250}}) {
    Target->SetBoundsRect(r);
    EXPECT_EQ(GetAbsBounds(Control), GetAbsBounds(Target));
  }
  Container->SetPosition(0, 0);  // the target's own events did not fire: nothing follows
  EXPECT_NE(GetAbsBounds(Control), GetAbsBounds(Target));
  anchor->SetMargins(2, 3, 4, 5);
  const TRect t = GetAbsBounds(Target);
  EXPECT_EQ(GetAbsBounds(Control), (TRect{t.Left + 2, t.Top + 3, t.Right - 4, t.Bottom - 5}));
  EXPECT_EQ(anchor->Margins[2], 4);  // placing did not measure again
}

TEST_F(FrameAnchor, RightSideOnlyMovesTheControlAndKeepsItsWidth) {
  TFrameAnchor* anchor = AnchorControl(Target, Control, TFrameAnchor::asRight);
  const TRect before = GetAbsBounds(Control);
  Target->SetSize(Target->Width + 25, Target->Height + 40);
  const TRect after = GetAbsBounds(Control);
  EXPECT_EQ(after, (TRect{before.Left + 25, before.Top, before.Right + 25, before.Bottom}));
  EXPECT_EQ(anchor->Margins[2], 130);
  Target->SetPosition(Target->GetPosition().X - 5, Target->GetPosition().Y);
  EXPECT_EQ(GetAbsBounds(Control).Left, after.Left - 5);
  EXPECT_EQ(GetAbsBounds(Control).Right - GetAbsBounds(Control).Left, 60);
}

TEST_F(FrameAnchor, AMoveByHandIsRememberedForTheNextResize) {
  TFrameAnchor* anchor = AnchorControl(Target, Control, TFrameAnchor::asRight | TFrameAnchor::asBottom);
  Control->SetPosition(Control->GetPosition().X - 10, Control->GetPosition().Y - 7);
  EXPECT_EQ(anchor->Margins[2], 140);
  EXPECT_EQ(anchor->Margins[3], -33);
  Control->SetSize(70, 30);  // a resize by hand is measured too
  EXPECT_EQ(anchor->Margins[2], 130);
  Target->SetSize(Target->Width + 12, Target->Height + 3);
  const TRect c = GetAbsBounds(Control), t = GetAbsBounds(Target);
  EXPECT_EQ(t.Right - c.Right, 130);
  EXPECT_EQ(t.Bottom - c.Bottom, -33);
  EXPECT_EQ(c.Right - c.Left, 70);
}

TEST_F(FrameAnchor, ADestroyedTargetStopsMeasuringAndPlacing) {
  TFrameAnchor* anchor = AnchorControl(Target, Control, 15);
  core::Free(Target);  // its parent's reference: the target is destroyed
  EXPECT_EQ(anchor->Target, nullptr);
  gui::FlushDeferredFree();                // return the target's memory now, so ASan sees any later touch
  Control->SetBoundsRect({0, 0, 10, 10});  // no measuring
  anchor->SetMargins(1, 1, 1, 1);          // no placing
  EXPECT_EQ(Control->GetBoundsRect(), (TRect{0, 0, 10, 10}));
  EXPECT_EQ(anchor->Margins[0], 1);
  Container->SetSize(50, 50);
}

TEST_F(FrameAnchor, ADestroyedControlTakesItsAnchorAlong) {
  AnchorControl(Target, Control, 15);
  core::Free(Control);
  gui::FlushDeferredFree();
  Target->SetBoundsRect({0, 0, 90, 90});  // the anchor left the target's events with the control
  Target->SetPosition(4, 4);
  EXPECT_EQ(AnchorControl(Target, nullptr, 15), nullptr);
}

// Hostile anchors: a control anchored to itself, two controls anchored to
// each other, a target freed by a handler of its own resize, a control freed
// by a handler of the move the anchor makes.
TEST_F(FrameAnchor, AControlAnchoredToItselfStaysWhereItIsPut) {
  TFrameAnchor* anchor = AnchorControl(Control, Control, 15);
  ASSERT_NE(anchor, nullptr);
  for (int32_t m : anchor->Margins) EXPECT_EQ(m, 0);
  Control->SetBoundsRect({5, 6, 50, 60});
  EXPECT_EQ(Control->GetBoundsRect(), (TRect{5, 6, 50, 60}));
  anchor->SetMargins(3, 4, 5, 6);  // placed once: shrunk by the margins, no loop
  EXPECT_EQ(GetAbsBounds(Control), (TRect{8, 10, 45, 54}));
  Control->SetSize(20, 20);
  EXPECT_EQ(Control->GetBoundsRect(), (TRect{8, 10, 28, 30}));
}

TEST_F(FrameAnchor, ACycleOfAnchorsSettlesAtOnce) {
  gui::TFrameControl* other = Child(Root, {200, 160, 260, 190});
  AnchorControl(Control, other, TFrameAnchor::asLeft | TFrameAnchor::asTop);
  AnchorControl(other, Control, TFrameAnchor::asLeft | TFrameAnchor::asTop);
  int32_t moves = 0;
  struct TCounter : os::TEventHandler {
    int32_t* Count;
    explicit TCounter(int32_t* C) : Count(C) {}
    void HandleEvent(core::TRefObject* S, int32_t T, void* P) override {
      ++*Count;
      os::TEventHandler::HandleEvent(S, T, P);
    }
  };
  core::TRef<TCounter> counter = core::New<TCounter>(&moves);
  Control->GetEvents()->Add(gui::ceMoved, counter.Get());
  // Contradicting rules: each anchor places its control once per move and
  // never again while it is placing, so a move ends after two placings.
  Control->SetPosition(50, 170);
  EXPECT_EQ(other->GetPosition(), (core::TPoint{210, 170}));  // followed at its distance
  EXPECT_LE(moves, 2);
  moves = 0;
  other->SetSize(80, 40);
  EXPECT_LE(moves, 2);
  Control->GetEvents()->RemoveHandler(counter.Get());
  core::Free(other);
}

// Frees a control from inside the handler of one of its events.
struct TFreeOnEvent : os::TEventHandler {
  gui::TFrameControl* Victim = nullptr;
  int32_t Code = 0;
  void HandleEvent(core::TRefObject* S, int32_t T, void* P) override {
    os::TEventHandler::HandleEvent(S, T, P);
    if (T == Code && Victim && S == Victim) {
      gui::TFrameControl* v = std::exchange(Victim, nullptr);
      core::Free(v);
    }
  }
};

TEST_F(FrameAnchor, ATargetFreedFromItsOwnResizeHandler) {
  for (bool handlerFirst : {true, false}) {
    SCOPED_TRACE(handlerFirst);
    gui::TFrameControl* target = Child(Root, {100, 100, 200, 200});
    core::TRef<TFreeOnEvent> killer = core::New<TFreeOnEvent>();
    killer->Victim = target;
    killer->Code = gui::ceResized;
    if (handlerFirst) target->GetEvents()->Add(gui::ceResized, killer.Get());
    TFrameAnchor* anchor = AnchorControl(target, Control, 15);
    if (!handlerFirst) target->GetEvents()->Add(gui::ceResized, killer.Get());
    target->SetSize(150, 150);
    EXPECT_EQ(anchor->Target, nullptr);
    gui::FlushDeferredFree();
    Control->SetBoundsRect({1, 2, 3, 4});
    anchor->SetMargins(0, 0, 0, 0);
    EXPECT_EQ(Control->GetBoundsRect(), (TRect{1, 2, 3, 4}));
  }
}

TEST_F(FrameAnchor, AControlFreedByTheMoveTheAnchorMakes) {
  core::TRef<TFreeOnEvent> killer = core::New<TFreeOnEvent>();
  killer->Victim = Control;
  killer->Code = gui::ceMoved;
  Control->GetEvents()->Add(gui::ceMoved, killer.Get());
  AnchorControl(Target, Control, TFrameAnchor::asLeft);
  Target->SetPosition(0, 0);  // the anchor moves the control, whose handler frees it
  EXPECT_EQ(killer->Victim, nullptr);
  gui::FlushDeferredFree();
  Target->SetPosition(5, 5);  // the anchor went with the control
  Control = nullptr;
}

}  // namespace
}  // namespace controls
