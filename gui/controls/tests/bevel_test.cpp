// The bevel on a control tree without a window: the default bevel's
// transparency to the mouse, the replaceable creator, and how a bevel fits
// and follows its content as the content is resized, moved and destroyed.
#include "gui/controls/bevel.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gui/core/tests/frame_fixture.h"

namespace controls {
namespace {

using gui::fixture::TColorControl;
using gui::fixture::TRecordingDevice;

// A bevel with a frame of Border pixels on every side.
class TBorderBevel : public TDefFrameBevel {
 public:
  using TDefFrameBevel::TDefFrameBevel;
  void ContentRectFromSize(core::TRect& R, core::TPoint Size) override {
    R = {BorderWidth, BorderWidth, Size.X - BorderWidth, Size.Y - BorderWidth};
  }
  void SizeFromContent(core::TPoint ContentSize, core::TPoint& Offset, core::TPoint& Size) override {
    Offset = {BorderWidth, BorderWidth};
    Size = {ContentSize.X + 2 * BorderWidth, ContentSize.Y + 2 * BorderWidth};
  }
};

TFrameBevel* CreateBorderBevel(gui::TDrawFrame* Frame) { return core::Create<TBorderBevel>(Frame); }

class Bevel : public ::testing::Test {
 protected:
  void SetUp() override {
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();  // the root control owns its frame now
    Root->SetSize(400, 300);
  }
  void TearDown() override {
    BevelCreator() = &CreateDefFrameBevel;
    core::Free(Root);
    delete Scope;
    gui::ReleaseSharedControlStyles();
  }
  TColorControl* Content(TFrameBevel* Bevel, const core::TRect& R) {
    auto* content = core::Create<TColorControl>(Bevel->CreateChildFrame(), 0xFF0000FFu);
    content->SetBoundsRect(R);
    return content;
  }
  core::TRef<TRecordingDevice> Device = core::New<TRecordingDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
};

TEST_F(Bevel, ADefaultBevelNeverContainsThePointer) {
  TFrameBevel* bevel = CreateBevel(Root->CreateChildFrame(), 15);
  ASSERT_NE(dynamic_cast<TDefFrameBevel*>(bevel), nullptr);
  EXPECT_EQ(bevel->GetBorderWidth(), 15);
  bevel->SetBoundsRect({10, 10, 110, 60});
  TColorControl* content = Content(bevel, {0, 0, 50, 50});
  EXPECT_EQ(bevel->Content, content);
  struct TCase {
    int32_t X, Y;  // in the bevel
    bool InContent;
  };
  const TCase cases[] = {{0, 0, true},    {49, 49, true}, {50, 0, false}, {99, 49, false},
                         {60, 20, false}, {0, 50, false}, {99, 0, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
    EXPECT_FALSE(bevel->ContainsPoint(c.X, c.Y));
    core::TRef<gui::TMouseEx> mouse = core::New<gui::TMouseEx>();
    mouse->Pos = {c.X, c.Y};
    EXPECT_EQ(bevel->HitTest(mouse.Get()), 0);
    core::TPoint local;
    gui::TFrameControl* hit = nullptr;
    ASSERT_TRUE(gui::ControlAtPoint(Root, c.X + 10, c.Y + 10, local, hit));
    EXPECT_EQ(hit, c.InContent ? static_cast<gui::TFrameControl*>(content) : Root);
  }
  // The transparency is the flag's: cleared, the bevel is hit as any control.
  bevel->MouseTransparent = 0;
  EXPECT_TRUE(bevel->ContainsPoint(60, 20));
}

TEST_F(Bevel, TheDefaultGeometryHasNoBorder) {
  TFrameBevel* bevel = CreateDefFrameBevel(Root->CreateChildFrame());
  bevel->SetSize(70, 40);
  core::TRect r;
  bevel->ContentRectFromSize(r, {30, 20});
  EXPECT_EQ(r, (core::TRect{0, 0, 30, 20}));
  core::TPoint offset{9, 9}, size;
  bevel->SizeFromContent({30, 20}, offset, size);
  EXPECT_EQ(offset, (core::TPoint{0, 0}));
  EXPECT_EQ(size, (core::TPoint{30, 20}));
  bevel->GetClientRect(r);
  EXPECT_EQ(r, (core::TRect{0, 0, 70, 40}));
  bevel->SetBorderWidth(4);
  EXPECT_EQ(bevel->GetBorderWidth(), 4);
  bevel->SetOptionA(1);
  bevel->SetOptionB(2);
  EXPECT_EQ(bevel->OptionA, 1);
  EXPECT_EQ(bevel->OptionB, 2);
}

TEST_F(Bevel, CreateBevelGoesThroughTheReplaceableCreator) {
  BevelCreator() = &CreateBorderBevel;
  TFrameBevel* bevel = CreateBevel(Root->CreateChildFrame(), 6);
  ASSERT_NE(dynamic_cast<TBorderBevel*>(bevel), nullptr);
  EXPECT_EQ(bevel->GetBorderWidth(), 6);
  // A cleared creator makes default bevels; no frame, no bevel.
  BevelCreator() = nullptr;
  TFrameBevel* plain = CreateBevel(Root->CreateChildFrame(), 0);
  EXPECT_NE(dynamic_cast<TDefFrameBevel*>(plain), nullptr);
  EXPECT_EQ(dynamic_cast<TBorderBevel*>(plain), nullptr);
  EXPECT_EQ(CreateBevel(nullptr, 0), nullptr);
  EXPECT_EQ(CreateDefFrameBevel(nullptr), nullptr);
}

// Each case: a bevel at (20, 30, 120, 80) (border 0 or 5) holding a content
// at (Border, Border, 60, 40), with the flags, then one step; where both end.
struct TFollowCase {
  const char* Name;
  int32_t Border;
  bool Fit, Follow;
  std::function<void(TFrameBevel*, gui::TFrameControl*)> Step;
  core::TRect BevelBounds, ContentBounds;
};

void PrintTo(const TFollowCase& Case, std::ostream* Out) { *Out << Case.Name; }

class BevelFollowing : public Bevel, public ::testing::WithParamInterface<TFollowCase> {};

TEST_P(BevelFollowing, BevelAndContentEndWhereTheRulesSay) {
  const TFollowCase& c = GetParam();
  BevelCreator() = c.Border ? &CreateBorderBevel : &CreateDefFrameBevel;
  TFrameBevel* bevel = CreateBevel(Root->CreateChildFrame(), c.Border);
  bevel->SetBoundsRect({20, 30, 120, 80});
  TColorControl* content = Content(bevel, {c.Border, c.Border, 60, 40});
  bevel->FitContent = c.Fit;
  bevel->FollowContentMove = c.Follow;
  c.Step(bevel, content);
  EXPECT_EQ(bevel->GetBoundsRect(), c.BevelBounds);
  EXPECT_EQ(content->GetBoundsRect(), c.ContentBounds);
  EXPECT_EQ(bevel->Syncing, 0);
  EXPECT_EQ(bevel->PositionLock, 0);
  EXPECT_EQ(bevel->ResizingContent, 0);
}

const auto ResizeContent = [](TFrameBevel*, gui::TFrameControl* C) { C->SetSize(70, 25); };
const auto ResizeBevel = [](TFrameBevel* B, gui::TFrameControl*) { B->SetSize(90, 60); };
const auto MoveContent = [](TFrameBevel*, gui::TFrameControl* C) { C->SetPosition(50, 70); };

INSTANTIATE_TEST_SUITE_P(
    Table, BevelFollowing,
    ::testing::Values(
        TFollowCase{
            "ContentResizedBevelFollows", 0, true, false, ResizeContent, {20, 30, 90, 55}, {0, 0, 70, 25}},
        TFollowCase{
            "ContentResizedBorderAdded", 5, true, false, ResizeContent, {20, 30, 100, 65}, {5, 5, 75, 30}},
        TFollowCase{
            "ContentResizedWithoutFit", 0, false, false, ResizeContent, {20, 30, 120, 80}, {0, 0, 70, 25}},
        TFollowCase{
            "BevelResizedContentFills", 0, true, false, ResizeBevel, {20, 30, 110, 90}, {0, 0, 90, 60}},
        TFollowCase{
            "BevelResizedInsideBorder", 5, true, false, ResizeBevel, {20, 30, 110, 90}, {5, 5, 85, 55}},
        TFollowCase{
            "BevelResizedWithoutFit", 0, false, false, ResizeBevel, {20, 30, 110, 90}, {0, 0, 60, 40}},
        TFollowCase{
            "ContentMovedBevelFollows", 0, false, true, MoveContent, {50, 70, 150, 120}, {0, 0, 60, 40}},
        TFollowCase{
            "ContentMovedPastBorder", 5, false, true, MoveContent, {45, 65, 145, 115}, {5, 5, 60, 40}},
        TFollowCase{"ContentMovedWithFitToo", 0, true, true, MoveContent, {50, 70, 150, 120}, {0, 0, 60, 40}},
        TFollowCase{
            "ContentMovedWithoutFollow", 0, false, false, MoveContent, {20, 30, 120, 80}, {50, 70, 110, 110}},
        // The content takes the bevel's own size, so the bevel does not
        // change: a later resize of the bevel still fits the content.
        TFollowCase{"ContentTakesTheBevelsSizeThenBevelResized",
                    0,
                    true,
                    false,
                    [](TFrameBevel* B, gui::TFrameControl* C) {
                      C->SetSize(100, 50);
                      B->SetSize(90, 60);
                    },
                    {20, 30, 110, 90},
                    {0, 0, 90, 60}}),
    [](const ::testing::TestParamInfo<TFollowCase>& Info) { return std::string(Info.param.Name); });

TEST_F(Bevel, ADestroyedContentIsForgotten) {
  TFrameBevel* bevel = CreateBevel(Root->CreateChildFrame(), 0);
  bevel->SetBoundsRect({0, 0, 100, 50});
  bevel->FitContent = 1;
  bevel->FollowContentMove = 1;
  TColorControl* content = Content(bevel, {0, 0, 100, 50});
  TColorControl* second = Content(bevel, {0, 0, 10, 10});
  EXPECT_EQ(bevel->Content, content);  // the first child stays the content
  content->Free();
  EXPECT_EQ(bevel->Content, nullptr);
  // Nothing of the bevel's steps runs on the second child, which never was the content.
  bevel->SetSize(80, 40);
  second->SetPosition(5, 5);
  EXPECT_EQ(second->GetBoundsRect(), (core::TRect{5, 5, 15, 15}));
  EXPECT_EQ(bevel->GetBoundsRect(), (core::TRect{0, 0, 80, 40}));
  // Once the bevel is empty, the next child inserted becomes the content.
  second->Free();
  TColorControl* third = Content(bevel, {0, 0, 30, 30});
  EXPECT_EQ(bevel->Content, third);
  EXPECT_EQ(bevel->GetBoundsRect(), (core::TRect{0, 0, 30, 30}));
}

// The bevel goes first: freeing it frees its content with it, cleanly.
TEST_F(Bevel, FreeingTheBevelFreesItsContent) {
  TFrameBevel* bevel = CreateBevel(Root->CreateChildFrame(), 0);
  bevel->FitContent = 1;
  Content(bevel, {0, 0, 10, 10});
  bevel->Free();
  EXPECT_EQ(Root->ChildCount, 0);
}

}  // namespace
}  // namespace controls
