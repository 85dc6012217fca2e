#include "player/mouse_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/multi_timer.h"
#include "core/ticks.h"
#include "gui/core/forms.h"

namespace player {
namespace {

uint32_t g_Now = 0;
uint32_t FakeClock() { return g_Now; }
int32_t g_CursorX = 0, g_CursorY = 0;
bool FakeCursor(int32_t& X, int32_t& Y) {
  X = g_CursorX;
  Y = g_CursorY;
  return true;
}

class TFakePlatform : public core::TCustomTimer {};
core::TCustomTimer* MakeFakePlatform() { return core::Create<TFakePlatform>(); }

// A form at (100, 100) whose client area is 200 x 100 at its origin.
class TFakeController : public gui::TFormController {
 public:
  explicit TFakeController(gui::TKrForm* Form) : gui::TFormController(Form) {}
  void GetDefaultBounds(core::TRect& Rect) override { Rect = {100, 100, 300, 200}; }
  bool SetBounds(const core::TRect&) override { return false; }
  bool SetCursor(int32_t) override { return false; }
  bool SetVisible(bool) override { return false; }
  bool SetWindowState(int32_t) override { return false; }
  void GetClientRect(core::TRect& Rect) override { Rect = {0, 0, 200, 100}; }
  core::TPoint ScreenToClient(core::TPoint P) override { return {P.X - 100, P.Y - 100}; }
  uintptr_t GetHandle() override { return Handle; }
  uintptr_t Handle = 1;
};
void MakeFake(gui::TKrForm* Form) { new TFakeController(Form); }

class MouseMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    core::SetTickSource32(FakeClock);
    g_Now = 10000;
    Saved_ = core::TimerFactory;
    core::TimerFactory = MakeFakePlatform;
    TMouseMonitor::SetCursorSource(FakeCursor);
    Form_ = core::Create<gui::TKrForm>(&MakeFake);
    Form_->SetVisible(true);
    Monitor_ = core::Create<TMouseMonitor>(Form_, false);
    Monitor_->OnHiddenChanged = [this](bool Hidden) { Events.push_back(Hidden ? "hidden" : "shown"); };
    Monitor_->SetEnterHandler([this] { Events.push_back("enter"); });
    Move(150, 150);
    Monitor_->SetLeaveHandler([this] { Events.push_back("leave"); });
    Events.clear();
  }
  void TearDown() override {
    core::FreeAndNilObj(Monitor_);
    core::FreeAndNilObj(Form_);
    core::FreeMultiTimer();
    core::TimerFactory = Saved_;
    TMouseMonitor::SetCursorSource(nullptr);
    core::SetTickSource32(nullptr);
  }
  // The cursor moves and the form hears of it.
  void Move(int32_t X, int32_t Y) {
    g_CursorX = X;
    g_CursorY = Y;
    if (Monitor_ && Form_) Form_->MouseMessage(0, X - 100, Y - 100, 0, 0);
  }
  // Time passes; the poll runs when it is on.
  void Wait(uint32_t Ms) {
    for (uint32_t step = 0; step < Ms; step += 20) {
      g_Now += 20;
      if (core::MultiTimer() && core::MultiTimer()->Count() > 0)
        core::MultiTimer()->Tick(core::MultiTimer()->Platform());
    }
  }

  gui::TKrForm* Form_ = nullptr;
  TMouseMonitor* Monitor_ = nullptr;
  std::vector<std::string> Events;

 private:
  core::TTimerFactory Saved_ = nullptr;
};

TEST_F(MouseMonitor, HidesAfterTheIntervalAtRest) {
  EXPECT_TRUE(Monitor_->Inside());
  EXPECT_TRUE(Monitor_->Polling());
  Monitor_->SetInterval(1000);
  Wait(900);
  EXPECT_FALSE(Monitor_->Hidden());
  Wait(200);
  EXPECT_TRUE(Monitor_->Hidden());
  EXPECT_EQ(Events, (std::vector<std::string>{"hidden"}));
}

// A hidden cursor rests: the poll slows down and the process sleeps between
// its rare rounds, which still notice a minimised window; a real move brings
// the quick poll back at once.
TEST_F(MouseMonitor, AHiddenCursorSlowsThePollARealMoveSpeedsItUp) {
  int checks = 0;
  Monitor_->OnBeforeCheck = [&] { ++checks; };
  Monitor_->SetInterval(1000);
  EXPECT_EQ(Monitor_->PollPeriod(), TMouseMonitor::PollInterval);
  Wait(1100);
  ASSERT_TRUE(Monitor_->Hidden());
  EXPECT_EQ(Monitor_->PollPeriod(), TMouseMonitor::HiddenPollInterval);
  checks = 0;
  Wait(3000);
  EXPECT_LE(checks, 3) << "rounds of the poll in 3 s behind a hidden cursor";
  EXPECT_GE(checks, 2);
  Move(152, 151);  // a tremor: still hidden, still slow
  EXPECT_EQ(Monitor_->PollPeriod(), TMouseMonitor::HiddenPollInterval);
  Move(160, 150);
  EXPECT_FALSE(Monitor_->Hidden());
  EXPECT_EQ(Monitor_->PollPeriod(), TMouseMonitor::PollInterval);
  EXPECT_EQ(core::MultiTimer()->Count(), 1);
  // Minimised behind a hidden cursor: the slow round notices.
  Wait(1100);
  ASSERT_TRUE(Monitor_->Hidden());
  Form_->SetWindowState(gui::wsMinimized);
  Wait(1000);
  EXPECT_FALSE(Monitor_->Inside());
  EXPECT_FALSE(Monitor_->Polling());
  EXPECT_EQ(core::MultiTimer()->Count(), 0);
  EXPECT_EQ(Events, (std::vector<std::string>{"hidden", "shown", "hidden", "leave"}));
}

TEST_F(MouseMonitor, TremorKeepsItHiddenARealMoveShowsIt) {
  Monitor_->SetInterval(1000);
  Monitor_->SetHidden(true);
  // Each tremor is up to 4 pixels from where the cursor was hidden.
  const int32_t tremor[][2] = {{153, 150}, {150, 153}, {154, 146}, {146, 154}, {153, 153}};
  for (const auto& p : tremor) {
    Move(p[0], p[1]);
    EXPECT_TRUE(Monitor_->Hidden()) << p[0] << "," << p[1];
  }
  Move(155, 150);
  EXPECT_FALSE(Monitor_->Hidden());
  EXPECT_EQ(Events, (std::vector<std::string>{"hidden", "shown"}));
}

TEST_F(MouseMonitor, IntervalZeroNeverShowsOrHides) {
  Monitor_->SetInterval(-5);
  EXPECT_EQ(Monitor_->Interval(), 0);
  Monitor_->SetHidden(true);
  Move(190, 190 - 100);
  Move(110, 110);
  EXPECT_TRUE(Monitor_->Hidden());
  Monitor_->SetHidden(false);
  Wait(100000);
  EXPECT_FALSE(Monitor_->Hidden());
}

TEST_F(MouseMonitor, IgnoredMouseNeverShowsAHiddenCursor) {
  Monitor_->SetInterval(1000);
  Monitor_->IgnoreMouse = true;
  Monitor_->SetHidden(true);
  Move(250, 180);
  Move(120, 120);
  EXPECT_TRUE(Monitor_->Hidden());
  // Nor does movement reset the rest time: a shown cursor hides on time.
  Monitor_->SetHidden(false);
  for (int i = 0; i < 11; ++i) {
    Wait(100);
    Move(150 + 20 * (i % 2), 150);
  }
  EXPECT_TRUE(Monitor_->Hidden());
}

TEST_F(MouseMonitor, LeavingStopsThePollAndComingBackStartsIt) {
  ASSERT_TRUE(Monitor_->Polling());
  g_CursorX = 50;  // outside: the poll notices
  Wait(20);
  EXPECT_FALSE(Monitor_->Inside());
  EXPECT_FALSE(Monitor_->Polling());
  EXPECT_EQ(core::MultiTimer()->Count(), 0);
  Move(120, 120);
  EXPECT_TRUE(Monitor_->Inside());
  EXPECT_TRUE(Monitor_->Polling());
  EXPECT_EQ(core::MultiTimer()->Count(), 1);
  EXPECT_EQ(Events, (std::vector<std::string>{"leave", "enter"}));
  // The right and bottom edges lie outside.
  Move(300, 150);
  EXPECT_FALSE(Monitor_->Inside());
  Move(299, 199);
  EXPECT_TRUE(Monitor_->Inside());
}

TEST_F(MouseMonitor, NoWindowCountsAsOutside) {
  static_cast<TFakeController*>(Form_->Controller())->Handle = 0;
  EXPECT_FALSE(Monitor_->IsCursorInClient());
  Monitor_->Check();
  EXPECT_FALSE(Monitor_->Polling());
}

// A hidden or minimised form holds no cursor: the poll stops and stays off
// whatever the cursor's place on the screen.
TEST_F(MouseMonitor, AHiddenOrMinimisedFormStopsThePoll) {
  ASSERT_TRUE(Monitor_->Polling());
  Form_->SetVisible(false);
  EXPECT_FALSE(Monitor_->Inside());
  EXPECT_FALSE(Monitor_->Polling());
  Wait(1000);
  EXPECT_EQ(core::MultiTimer()->Count(), 0);
  Form_->SetVisible(true);
  Move(150, 150);
  EXPECT_TRUE(Monitor_->Polling());
  // Minimising tells the monitor nothing: the poll itself notices.
  Form_->SetWindowState(gui::wsMinimized);
  Wait(20);
  EXPECT_FALSE(Monitor_->Polling());
  Wait(1000);
  EXPECT_EQ(core::MultiTimer()->Count(), 0);
  Form_->SetWindowState(gui::wsNormal);
  Move(150, 150);
  EXPECT_TRUE(Monitor_->Polling());
  EXPECT_EQ(Events, (std::vector<std::string>{"leave", "enter", "leave", "enter"}));
}

TEST_F(MouseMonitor, ActivationAndTheFormGoingAway) {
  std::vector<bool> active;
  Monitor_->OnActivationChanged = [&](bool Active) { active.push_back(Active); };
  Form_->Events()->Notify(gui::fuActivated + 1, nullptr);
  Form_->Events()->Notify(gui::fuDeactivated + 1, nullptr);
  EXPECT_EQ(active, (std::vector<bool>{true, false}));
  // A monitor that belongs to its form goes with it; the poll goes too.
  auto* owned = core::Create<TMouseMonitor>(Form_, true);
  owned->SetLeaveHandler([] {});
  EXPECT_EQ(core::MultiTimer()->Count(), 2);
  core::FreeAndNilObj(Form_);
  EXPECT_EQ(core::MultiTimer()->Count(), 0);
  EXPECT_EQ(Monitor_->Form(), nullptr);
  EXPECT_FALSE(Monitor_->Polling());
}

}  // namespace
}  // namespace player
