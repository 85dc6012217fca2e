// The left-right button on a control tree without a window, on an injected
// clock: its two arrows' sizes and places at a scale of 1.5, the arrow
// pictures, and the click debouncing (two clicks within 50 ms are one
// control click, a click 60 ms after the first is a second one with its own
// arrow; ticks are asked for only while a click waits).
#include "gui/lists/left_right_button.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/ticks.h"
#include "graphics/raster/vector_icon.h"
#include "gui/controls/std_controls.h"
#include "gui/controls/styled_speed_button.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_image.h"
#include "gui/core/tests/control_fixture.h"

namespace lists {
namespace left_right_button_test {

uint32_t g_Now = 0;
uint32_t FakeNow() { return g_Now; }

// Records which arrow each control click had, read during the click.
class TClickLog : public os::TEventHandler {
 public:
  std::vector<controls::TFrameSpeedButton*> Pressed;
  std::vector<uint32_t> At;
  void HandleEvent(core::TRefObject* Sender, int32_t, void*) override {
    Pressed.push_back(static_cast<TFrameLeftRightButton*>(Sender)->PressedButton);
    At.push_back(g_Now);
  }
};

class LeftRightButton : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Now = 1000;
    core::SetTickSource32(&FakeNow);
    controls::StartStyledSpeedButtonUnit();
    Root = core::Create<gui::TRootControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(300, 200);
    Button = CreateLeftRightButton(Root);
    Button->GetEvents()->Add(gui::ceClick, Log.Get());
  }
  void TearDown() override {
    core::FreeAndNilObj(Root);
    gui::ReleaseSharedControlStyles();
    core::SetTickSource32(nullptr);
  }
  void TickAt(uint32_t Now) {
    g_Now = Now;
    Device->ProcessUpdates();
  }
  // Ticks every 10 ms up to Now.
  void RunTo(uint32_t Now) {
    while (g_Now + 10 <= Now) TickAt(g_Now + 10);
    TickAt(Now);
  }

  // 144 pixels per inch: scale 1.5.
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>(144.0f);
  gui::TRootControl* Root = nullptr;
  TFrameLeftRightButton* Button = nullptr;
  core::TRef<TClickLog> Log = core::New<TClickLog>();
};

TEST_F(LeftRightButton, TwoSquareArrowsOverlappingByAPixel) {
  EXPECT_EQ(CreateLeftRightButton(nullptr), nullptr);
  ASSERT_NE(Button->LeftButton, nullptr);
  ASSERT_NE(Button->RightButton, nullptr);
  // 23 x 1.5 = 34.5, to the even neighbour.
  const int32_t side = 34;
  EXPECT_EQ(Button->LeftButton->GetBoundsRect(), (core::TRect{0, 0, side, side}));
  EXPECT_EQ(Button->RightButton->GetBoundsRect(), (core::TRect{side - 1, 0, 2 * side - 1, side}));
  EXPECT_EQ(Button->Width, 2 * side - 1);
  EXPECT_EQ(Button->Height, side);
  EXPECT_FALSE(Button->LeftButton->GetTabStop());
  EXPECT_FALSE(Button->RightButton->GetTabStop());
  EXPECT_TRUE(dynamic_cast<controls::TStyledSpeedButton*>(Button->LeftButton)) << "made by the creator table";
  // Each shows the side arrow of its direction at the form's scale (the
  // colour map is off, so the kept picture itself).
  for (bool right : {false, true}) {
    controls::TFrameSpeedButton* b = right ? Button->RightButton : Button->LeftButton;
    gui::TFrameCaption* caption = b->GetCaptionControl();
    ASSERT_EQ(caption->ChildCount, 1);
    auto* image = dynamic_cast<gui::TFrameImage*>(caption->Children[0]);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Bitmap, raster::GetSideArrowIcon(1.5f, right).Get());
  }
}

TEST_F(LeftRightButton, ClicksWithin50MsAreOneControlClick) {
  Button->RightButton->Click();
  EXPECT_EQ(Button->PendingClicks, 1);
  EXPECT_TRUE(Device->UpdatesPending);
  RunTo(1030);
  Button->LeftButton->Click();  // during the wait: dropped
  Button->RightButton->Click();
  RunTo(1050);
  EXPECT_TRUE(Log->Pressed.empty()) << "50 ms are not more than 50 ms";
  RunTo(1051);
  ASSERT_EQ(Log->Pressed.size(), 1u);
  EXPECT_EQ(Log->Pressed[0], Button->RightButton);
  EXPECT_EQ(Button->PressedButton, nullptr) << "cleared right after the click";
  EXPECT_EQ(Button->PendingClicks, 0);
  RunTo(1200);
  EXPECT_EQ(Log->Pressed.size(), 1u);
  EXPECT_FALSE(Device->UpdatesPending) << "no ticks once nothing waits";
}

TEST_F(LeftRightButton, AClick60MsLaterIsASecondClickWithItsOwnArrow) {
  Button->RightButton->Click();
  RunTo(1060);
  Button->LeftButton->Click();
  RunTo(1200);
  ASSERT_EQ(Log->Pressed.size(), 2u);
  EXPECT_EQ(Log->Pressed[0], Button->RightButton);
  EXPECT_EQ(Log->Pressed[1], Button->LeftButton);
  EXPECT_EQ(Log->At[0], 1060u);  // the first tick past 50 ms
  EXPECT_EQ(Log->At[1], 1120u);
}

// A pressed-and-released arrow (its own mouse handling) counts as a click.
TEST_F(LeftRightButton, AMouseClickOnAnArrowReachesTheControl) {
  controls::TFrameSpeedButton* right = Button->RightButton;
  for (int32_t kind : {gui::maMove, gui::maDown, gui::maUp}) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = kind;
    m->Button = kind == gui::maMove ? gui::mbNone : gui::mbLeft;
    m->Shift = kind == gui::maDown ? int32_t(gui::ssLeft) : 0;
    m->Pos = {right->Width / 2, right->Height / 2};
    m->Hit = 1;
    right->MouseEvent(m.Get());
  }
  RunTo(1100);
  ASSERT_EQ(Log->Pressed.size(), 1u);
  EXPECT_EQ(Log->Pressed[0], right);
}

}  // namespace left_right_button_test
}  // namespace lists
