// The fade record on an injected clock: linear progress toward the target,
// a reversal part way returning at the same rate, and the jumps.
#include "gui/lists/fade_progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/ticks.h"
#include "gui/core/tests/frame_fixture.h"

namespace lists {
namespace {

uint32_t g_FadeNow = 0;
uint32_t FadeClock() { return g_FadeNow; }

class FadeProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    g_FadeNow = 5000;
    core::SetTickSource32(&FadeClock);
  }
  void TearDown() override { core::SetTickSource32(nullptr); }
  // Advances the clock; the fade's value then.
  double At(uint32_t Ms) {
    g_FadeNow += Ms;
    return Fade.GetValue();
  }
  TFadeProgress Fade;
};

TEST_F(FadeProgress, RunsLinearlyToTheTargetAndStops) {
  EXPECT_EQ(Fade.GetValue(), 0);
  EXPECT_TRUE(Fade.SetTarget(true, 200));
  EXPECT_TRUE(Fade.Running);
  EXPECT_DOUBLE_EQ(Fade.GetValue(), 0);
  EXPECT_DOUBLE_EQ(At(50), 0.25);
  EXPECT_DOUBLE_EQ(At(100), 0.75);
  EXPECT_EQ(At(50), 1);
  EXPECT_FALSE(Fade.Running);
  EXPECT_EQ(At(1000), 1);
  // The same target again changes nothing.
  EXPECT_FALSE(Fade.SetTarget(true, 200));
  EXPECT_FALSE(Fade.Running);
  EXPECT_TRUE(Fade.SetTarget(false, 100));
  EXPECT_DOUBLE_EQ(At(25), 0.75);
  EXPECT_EQ(At(75), 0);
  EXPECT_FALSE(Fade.Running);
}

// Reversed at 0.5, the fade is back at 0 after half the duration.
TEST_F(FadeProgress, AFadeReversedHalfWayTakesHalfTheTimeBack) {
  struct TCase {
    bool First;
    uint32_t Duration;
  };
  for (const TCase c : {TCase{true, 400}, TCase{false, 400}, TCase{true, 100}}) {
    SCOPED_TRACE(c.First ? "on then off" : "off then on");
    Fade = {};
    Fade.Target = !c.First;
    Fade.SetTarget(c.First, int32_t(c.Duration));
    EXPECT_DOUBLE_EQ(At(c.Duration / 2), 0.5);
    EXPECT_TRUE(Fade.SetTarget(!c.First, int32_t(c.Duration)));
    EXPECT_TRUE(Fade.Running);
    EXPECT_DOUBLE_EQ(At(c.Duration / 4), 0.25 + (c.First ? 0 : 0.5));
    EXPECT_TRUE(Fade.Running);
    EXPECT_EQ(At(c.Duration / 4), c.First ? 0 : 1);  // half the duration in all
    EXPECT_FALSE(Fade.Running);
  }
}

TEST_F(FadeProgress, DurationZeroOrNothingLeftJumpsToTheTarget) {
  EXPECT_TRUE(Fade.SetTarget(true, 0));
  EXPECT_FALSE(Fade.Running);
  EXPECT_EQ(Fade.GetValue(), 1);
  EXPECT_TRUE(Fade.SetTarget(false, -5));
  EXPECT_EQ(Fade.GetValue(), 0);
  // Less than half a millisecond left to run: done at once.
  Fade.SetTarget(true, 1000);
  EXPECT_DOUBLE_EQ(At(999), 0.999);
  EXPECT_TRUE(Fade.SetTarget(true, 400));  // running counts as a change
  EXPECT_FALSE(Fade.Running);
  EXPECT_EQ(Fade.GetValue(), 1);
  // A running fade stopped by a duration of 0 ends on its target.
  Fade.SetTarget(false, 100);
  At(10);
  EXPECT_TRUE(Fade.SetTarget(false, 0));
  EXPECT_EQ(Fade.GetValue(), 0);
}

// Far into the clock's range the progress is still exact to the millisecond
// (a single-precision clock value would not be after some four hours).
TEST_F(FadeProgress, ExactLateInTheClocksRange) {
  g_FadeNow = 4000000000u;
  Fade.SetTarget(true, 1000);
  EXPECT_DOUBLE_EQ(At(1), 0.001);
  EXPECT_DOUBLE_EQ(At(499), 0.5);
}

// A control that fades its highlight the way the edit box does: it asks its
// device for an update while the fade runs and reads the value on each.
class THoverControl : public gui::TFrameControl {
 public:
  using TFrameControl::TFrameControl;
  TFadeProgress Fade;
  std::vector<double> Seen;
  void Hover(bool On) {
    if (Fade.SetTarget(On, 160)) RequestUpdate();
  }
  void Update() override {
    Seen.push_back(Fade.GetValue());
    if (Fade.Running) RequestUpdate();
  }
};

// On the device's update ticks (16 ms apart on the injected clock): a fade
// reversed half way is back after half the ticks of a whole one.
TEST_F(FadeProgress, OnTheDevicesUpdateTicks) {
  core::TRef<gui::fixture::TRecordingDevice> device = core::New<gui::fixture::TRecordingDevice>();
  core::TRef<gui::TDrawFrame> frame = device->CreateRootFrame();
  THoverControl* control = core::Create<THoverControl>(frame.Get());
  frame.Detach();
  auto tick = [&] {
    g_FadeNow += 16;
    device->ProcessUpdates();
  };
  auto runOut = [&] {
    int32_t ticks = 0;
    while (device->UpdatesPending && ticks < 100) tick(), ++ticks;
    return ticks;
  };
  control->Hover(true);
  EXPECT_EQ(runOut(), 10);  // 160 ms: the tenth tick sees 1 and stops asking
  EXPECT_EQ(control->Seen.back(), 1);
  control->Seen.clear();
  control->Hover(false);
  for (int i = 0; i < 5; ++i) tick();  // 80 ms: half way
  EXPECT_DOUBLE_EQ(control->Seen.back(), 0.5);
  control->Hover(true);
  EXPECT_EQ(runOut(), 5);
  EXPECT_EQ(control->Seen.back(), 1);
  EXPECT_FALSE(device->UpdatesPending);
  {
    gui::THandlerScope scope;
    control->Free();
  }
}

}  // namespace
}  // namespace lists
