// The split helper on a control tree without a window: the panes laid out
// around the splitter, a drag within the minimum sizes (mouse events as the
// form would deliver them), a parent shrunk and grown again, and the ends of
// panes and splitter.
#include "gui/lists/split_helper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/log.h"
#include "gui/core/input_types.h"
#include "gui/core/tests/frame_fixture.h"

namespace lists {
namespace {

using gui::fixture::TColorControl;
using gui::fixture::TRecordingDevice;

std::string PaneText(const core::TRect& R) {
  return std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
         std::to_string(R.Bottom);
}

class SplitHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();
    Root->SetSize(400, 300);
    Area = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
    Area->SetSize(400, 300);
    First = core::Create<TColorControl>(Area->CreateChildFrame(), 0xFFFF0000u);
    Second = core::Create<TColorControl>(Area->CreateChildFrame(), 0xFF0000FFu);
    Splitter = core::Create<TColorControl>(Area->CreateChildFrame(), 0xFF808080u);
  }
  void TearDown() override {
    core::Free(Root);
    delete Scope;
    gui::ReleaseSharedControlStyles();
  }
  // A mouse event on the splitter at (X, Y) of the splitter.
  int32_t Mouse(int32_t Kind, int32_t X, int32_t Y, int32_t Button = gui::mbLeft, int32_t Shift = gui::ssLeft) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = Button;
    m->Shift = Shift;
    m->Pos = {X, Y};
    Splitter->MouseEvent(m.Get());
    return m->Cursor;
  }
  core::TRef<TRecordingDevice> Device = core::New<TRecordingDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl *Root = nullptr, *Area = nullptr, *First = nullptr, *Second = nullptr, *Splitter = nullptr;
};

TEST_F(SplitHelper, PanesLieOnEitherSideOfTheSplitter) {
  Splitter->SetBoundsRect({150, 0, 155, 300});
  TSplitHelper_* h = GetHorzSplitHelper(Splitter, First, Second);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetHorzSplitHelper(Splitter, nullptr, nullptr), h);  // found among the tags
  EXPECT_EQ(h->SplitterPos, (core::TPoint{150, 0}));
  h->SetMinSizes(-5, 20);
  EXPECT_EQ(h->MinFirst, 0);
  EXPECT_EQ(PaneText(First->GetBoundsRect()), "0,0,150,300");
  EXPECT_EQ(PaneText(Second->GetBoundsRect()), "155,0,400,300");
  Splitter->SetPosition(200, 0);
  EXPECT_EQ(PaneText(First->GetBoundsRect()), "0,0,200,300");
  EXPECT_EQ(PaneText(Second->GetBoundsRect()), "205,0,400,300");
  EXPECT_EQ(h->SplitterPos, (core::TPoint{200, 0}));
  h->SetSplitterPos({120, 0});
  EXPECT_EQ(PaneText(First->GetBoundsRect()), "0,0,120,300");

  // The other orientation on another splitter of the same area.
  TColorControl* bar = core::Create<TColorControl>(Area->CreateChildFrame(), 0xFF000000u);
  bar->SetBoundsRect({0, 100, 400, 104});
  TSplitHelper_* v = GetVertSplitHelper(bar, First, Second);
  EXPECT_EQ(v->Vertical, 1);
  EXPECT_NE(GetHorzSplitHelper(bar, nullptr, nullptr), v);  // one of each class of orientation
  v->SetMinSizes(0, 0);
  EXPECT_EQ(PaneText(First->GetBoundsRect()), "0,0,400,100");
  EXPECT_EQ(PaneText(Second->GetBoundsRect()), "0,104,400,300");
}

TEST_F(SplitHelper, ADragStopsAtTheMinimumSizes) {
  Splitter->SetBoundsRect({150, 0, 156, 300});
  TSplitHelper_* h = GetHorzSplitHelper(Splitter, First, Second);
  h->SetMinSizes(30, 50);
  EXPECT_EQ(Mouse(gui::maMove, 2, 10, gui::mbNone, 0), 1);  // the left-right pointer, not dragging
  EXPECT_EQ(Splitter->GetPosition().X, 150);
  Mouse(gui::maDown, 2, 10);
  EXPECT_TRUE(h->Dragging);
  EXPECT_EQ(h->GrabOffset, (core::TPoint{2, 10}));
  Mouse(gui::maMove, 42, 99);  // 40 to the right; y stays
  EXPECT_EQ(Splitter->GetPosition(), (core::TPoint{190, 0}));
  EXPECT_EQ(PaneText(First->GetBoundsRect()), "0,0,190,300");
  EXPECT_EQ(PaneText(Second->GetBoundsRect()), "196,0,400,300");
  Mouse(gui::maMove, 1000, 10);  // past the parent's edge: the second pane keeps 50
  EXPECT_EQ(Splitter->GetPosition().X, 400 - 50 - 6);
  Mouse(gui::maMove, -1000, 10);
  EXPECT_EQ(Splitter->GetPosition().X, 30);
  Mouse(gui::maMove, 2147483647, 10);  // sums clamped, no overflow
  EXPECT_EQ(Splitter->GetPosition().X, 400 - 50 - 6);
  Mouse(gui::maMove, -2147483647, 10);
  EXPECT_EQ(Splitter->GetPosition().X, 30);
  Mouse(gui::maUp, 2, 10);
  EXPECT_FALSE(h->Dragging);
  EXPECT_EQ(h->SplitterPos, (core::TPoint{30, 0}));
  Mouse(gui::maMove, 100, 10, gui::mbNone, 0);
  EXPECT_EQ(Splitter->GetPosition().X, 30);
  // Another button, or the left with another held, does not drag.
  Mouse(gui::maDown, 2, 10, gui::mbRight, gui::ssRight);
  EXPECT_FALSE(h->Dragging);
  Mouse(gui::maDown, 2, 10, gui::mbLeft, gui::ssLeft | gui::ssRight);
  EXPECT_FALSE(h->Dragging);
  // The second press of a quick pair (a double click) grabs it as well.
  Mouse(gui::maDoubleClick, 2, 10);
  EXPECT_TRUE(h->Dragging);
  Mouse(gui::maUp, 2, 10);
  // More minimum than room: the first pane's minimum wins.
  h->SetMinSizes(300, 300);
  Mouse(gui::maDown, 0, 0);
  Mouse(gui::maMove, 100, 0);
  EXPECT_EQ(Splitter->GetPosition().X, 300);

  // The up-down pointer for a vertical splitter.
  TColorControl* bar = core::Create<TColorControl>(Area->CreateChildFrame(), 0xFF000000u);
  bar->SetBoundsRect({0, 100, 400, 104});
  GetVertSplitHelper(bar, nullptr, nullptr);
  core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
  bar->MouseEvent(m.Get());
  EXPECT_EQ(m->Cursor, 2);
}

// Shrunk, the parent pushes the splitter in; grown again, the splitter goes
// back to where the user put it.
TEST_F(SplitHelper, GrowingTheParentRestoresTheUsersPosition) {
  core::TLog* log = core::Create<core::TLog>();
  std::vector<core::UString> lines;
  log->OnOutput = [&](const core::UString& Line) { lines.push_back(Line); };
  core::SetLog(log);
  struct TRestoreLog {
    ~TRestoreLog() { core::SetLog(nullptr); }  // before the lines go
  } restoreLog;
  Splitter->SetBoundsRect({300, 0, 305, 300});
  TSplitHelper_* h = GetHorzSplitHelper(Splitter, First, Second);
  h->SetMinSizes(20, 50);
  Area->SetSize(200, 300);
  EXPECT_EQ(Splitter->GetPosition().X, 200 - 50 - 5);
  EXPECT_EQ(h->SplitterPos, (core::TPoint{300, 0}));  // still the user's
  EXPECT_TRUE(lines.empty());  // pushed in: not logged
  EXPECT_EQ(PaneText(Second->GetBoundsRect()), "150,0,200,300");
  Area->SetSize(330, 300);  // room for part of the way
  EXPECT_EQ(Splitter->GetPosition().X, 330 - 50 - 5);
  Area->SetSize(500, 300);
  EXPECT_EQ(Splitter->GetPosition().X, 300);
  // The move back is logged with the position (the others are not).
  ASSERT_EQ(lines.size(), 2u);  // part of the way, then all of it
  EXPECT_NE(lines[1].find(u"300"), core::UString::npos);
  EXPECT_EQ(PaneText(First->GetBoundsRect()), "0,0,300,300");
  EXPECT_EQ(PaneText(Second->GetBoundsRect()), "305,0,500,300");
  EXPECT_EQ(h->Resizing, 0);
  // A resize that leaves the splitter where the user put it only lays out.
  Area->SetSize(500, 200);
  EXPECT_EQ(PaneText(Second->GetBoundsRect()), "305,0,500,200");
  // Once the user drags it elsewhere, that is the position kept.
  Mouse(gui::maDown, 0, 0);
  Mouse(gui::maMove, -100, 0);
  Mouse(gui::maUp, -100, 0);
  Area->SetSize(100, 200);
  Area->SetSize(500, 200);
  EXPECT_EQ(Splitter->GetPosition().X, 200);
}

TEST_F(SplitHelper, APaneThatGoesIsForgottenAndTheHelperEndsWithItsSplitter) {
  Splitter->SetBoundsRect({150, 0, 155, 300});
  TSplitHelper_* h = GetHorzSplitHelper(Splitter, First, Second);
  core::Free(First);
  EXPECT_EQ(h->FirstPane, nullptr);
  Splitter->SetPosition(100, 0);
  EXPECT_EQ(PaneText(Second->GetBoundsRect()), "105,0,400,300");
  core::Free(Splitter);  // the helper goes with the splitter's tags
  Area->SetSize(200, 100);
  EXPECT_EQ(PaneText(Second->GetBoundsRect()), "105,0,400,300");
}

TEST_F(SplitHelper, ASplitterWithoutParentIsAnAssertion) {
  EXPECT_THROW(GetHorzSplitHelper(nullptr, First, Second), core::EAssertionFailed);
  EXPECT_THROW(GetVertSplitHelper(Root, First, Second), core::EAssertionFailed);
}

}  // namespace
}  // namespace lists
