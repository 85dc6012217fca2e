/*
 * Tests the multi-timer, which serves many timer events from one platform timer. Most cases run on
 * a fake clock and a platform timer that never fires by itself: a test moves the clock, calls
 * Tick, then reads the recorded callbacks and the interval requested next. One case uses the real
 * application and clock, and another checks in a child process that nothing is left at the
 * program's end.
 */
#include "core/multi_timer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/tests/worker_test_support.h"

namespace core {
namespace {

using testing_support::ProcessUntil;
using testing_support::TTestApplication;

std::atomic<uint32_t> g_TimerNow{1000};
uint32_t FakeClock() { return g_TimerNow.load(); }

// A platform timer that only records its state.
class TFakePlatform : public TCustomTimer {};
TCustomTimer* MakeFakePlatform() { return Create<TFakePlatform>(); }

// Fake clock and fake platform for one test; the multi-timer goes with it.
class MultiTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTickSource32(FakeClock);
    g_TimerNow = 1000;
    Saved_ = TimerFactory;
    TimerFactory = MakeFakePlatform;
  }
  // The multi-timer goes first, while the factory and clock it was made with are still in place.
  // FreeMultiTimer must also cope with there being none, as some cases never create one or free it
  // themselves.
  void TearDown() override {
    FreeMultiTimer();
    TimerFactory = Saved_;
    SetTickSource32(nullptr);
  }
  // Stands in for the platform timer firing. The multi-timer must already exist, so at least one
  // AddTimer has to come before it.
  static void Tick() { MultiTimer()->Tick(MultiTimer()->Platform()); }
  static TCustomTimer* Platform() { return MultiTimer()->Platform(); }

 private:
  TTimerFactory Saved_ = nullptr;
};

struct TCalls {
  std::vector<uint32_t> Params;
  TMultiTimerEvent* RemoveSelf = nullptr;
  void OnTimer(TTimerEvent* Sender) {
    Params.push_back(Sender->Param);
    if (RemoveSelf == Sender) {
      // RemoveTimer sets the pointer it is given to null, here RemoveSelf. The test's own copy in
      // first is not changed and must not be used afterwards.
      RemoveTimer(RemoveSelf);
      EXPECT_EQ(Sender->Param, 1u);  // still alive inside its callback
    }
  }
  TTimerEvent::TCallback Callback() { return TTimerEvent::TCallback::Of<&TCalls::OnTimer>(this); }
};

TEST_F(MultiTimerTest, LateTickFiresOnceAndKeepsTheGrid) {
  TCalls calls;
  TMultiTimerEvent* event = AddTimer(calls.Callback(), 100, 7);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(Platform()->Enabled());
  EXPECT_EQ(Platform()->Interval(), 100);
  // The event was due at 1100 and the clock now says 1350, so 1100, 1200 and 1300 have passed.
  // That gives one callback, two skipped and a count of three, with the next due time at 1400, 50
  // away.
  g_TimerNow = 1000 + 100 + 250;
  Tick();
  EXPECT_EQ(calls.Params, std::vector<uint32_t>{7});
  EXPECT_EQ(event->Skipped, 2);
  EXPECT_EQ(event->FireCount, 3);
  EXPECT_EQ(int32_t(event->Due - g_TimerNow.load()), 50);
  EXPECT_EQ(Platform()->Interval(), 50);  // lowered to the nearest due time
  RemoveTimer(event);
  EXPECT_EQ(event, nullptr);
}

TEST_F(MultiTimerTest, LastRemovalDisablesThePlatformAndAnAddEnablesItAgain) {
  TCalls calls;
  TMultiTimerEvent* a = AddTimer(calls.Callback(), 40, 1);
  TMultiTimerEvent* b = AddTimer(calls.Callback(), 80, 2);  // due later: no change
  EXPECT_EQ(Platform()->Interval(), 40);
  RemoveTimer(a);
  EXPECT_TRUE(Platform()->Enabled());
  RemoveTimer(b);
  EXPECT_FALSE(Platform()->Enabled());
  TMultiTimerEvent* c = AddTimer(calls.Callback(), 250, 3);
  EXPECT_TRUE(Platform()->Enabled());
  EXPECT_EQ(Platform()->Interval(), 250);
  RemoveTimer(c);
}

TEST_F(MultiTimerTest, AddTimerWithoutIntervalOrCallbackRegistersNothing) {
  TCalls calls;
  EXPECT_EQ(AddTimer(calls.Callback(), 0, 1), nullptr);
  EXPECT_EQ(AddTimer(calls.Callback(), -5, 1), nullptr);
  EXPECT_EQ(AddTimer({}, 10, 1), nullptr);
  // Refused calls must not even create the multi-timer.
  EXPECT_EQ(MultiTimer(), nullptr);
  TMultiTimerEvent* none = nullptr;
  RemoveTimer(none);  // nothing to remove
}

TEST_F(MultiTimerTest, CallbackRemovingItsOwnTimerDoesNotSkipTheNext) {
  TCalls calls;
  TMultiTimerEvent* first = AddTimer(calls.Callback(), 10, 1);
  TMultiTimerEvent* second = AddTimer(calls.Callback(), 10, 2);
  calls.RemoveSelf = first;
  g_TimerNow = 1000 + 10;
  Tick();
  // Both events are due in the same tick. Removing the first while the events are being walked
  // must not make the walk pass over the second.
  EXPECT_EQ(calls.Params, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(calls.RemoveSelf, nullptr);
  EXPECT_EQ(MultiTimer()->Count(), 1);
  RemoveTimer(second);
}

TEST_F(MultiTimerTest, EventNotDueIsNotCalled) {
  TCalls calls;
  TMultiTimerEvent* slow = AddTimer(calls.Callback(), 500, 1);
  TMultiTimerEvent* fast = AddTimer(calls.Callback(), 20, 2);
  EXPECT_EQ(Platform()->Interval(), 20);
  // At 1025 the fast event, due at 1020, fires 5 late. Its next due time stays on the grid at
  // 1040, hence the interval of 15; the slow one waits until 1500.
  g_TimerNow = 1000 + 25;
  Tick();
  EXPECT_EQ(calls.Params, std::vector<uint32_t>{2});
  EXPECT_EQ(Platform()->Interval(), 15);
  RemoveTimer(slow);
  RemoveTimer(fast);
}

// Drives the fake platform as a clock would: each platform tick comes one
// platform interval after the one before.
TEST_F(MultiTimerTest, PlatformFollowsTheNearestDueTimeSoEveryTickDeliversACallback) {
  TCalls calls;
  TMultiTimerEvent* slow = AddTimer(calls.Callback(), 100, 1);
  TMultiTimerEvent* fast = AddTimer(calls.Callback(), 70, 2);
  int platformTicks = 0;
  while (g_TimerNow.load() < 1000 + 1000) {
    ASSERT_GT(Platform()->Interval(), 0);
    // The first ticks come at 1070, 1100 and 1140, with intervals of 70, 30 and 40. At 1700 both
    // events are due together, so one tick delivers two callbacks.
    g_TimerNow += uint32_t(Platform()->Interval());
    const size_t before = calls.Params.size();
    Tick();
    ++platformTicks;
    EXPECT_GT(calls.Params.size(), before) << "a platform tick at " << g_TimerNow.load() << " delivered nothing";
  }
  // 10 of the slow one and 14 of the fast one in a second; never a tick more.
  EXPECT_EQ(std::count(calls.Params.begin(), calls.Params.end(), 1u), 10);
  EXPECT_EQ(std::count(calls.Params.begin(), calls.Params.end(), 2u), 14);
  EXPECT_LE(platformTicks, 24);
  // Only the slow one left: the interval goes back up to it.
  RemoveTimer(fast);
  // Two ticks suffice even if the interval still aims at the removed event: the clock goes from
  // 2000 to 2050, where nothing is due, then to 2100, where the slow one fires and is next due 100
  // later.
  g_TimerNow += uint32_t(Platform()->Interval());
  Tick();
  g_TimerNow += uint32_t(Platform()->Interval());
  Tick();
  EXPECT_EQ(Platform()->Interval(), 100);
  RemoveTimer(slow);
}

TEST_F(MultiTimerTest, TimerRecSwitchesOnAndOff) {
  TCalls calls;
  TTimerRec rec;
  rec.Init();
  rec.OnTimer = calls.Callback();
  rec.SetEnabled(true);  // interval 0: stays stopped
  EXPECT_FALSE(rec.GetEnabled());
  rec.Interval = 30;
  rec.SetEnabled(true);
  ASSERT_TRUE(rec.GetEnabled());
  TMultiTimerEvent* running = rec.Event;
  rec.SetInterval(30);  // unchanged: no restart
  EXPECT_EQ(rec.Event, running);
  EXPECT_EQ(rec.Event->StartTicks, 1000u);
  g_TimerNow = 1010;
  // Restart counts the interval afresh from the current time: 1010 + 30 gives 1040, not the former
  // 1030.
  rec.Restart();
  EXPECT_EQ(rec.Event->StartTicks, 1010u);
  EXPECT_EQ(rec.Event->Due, 1040u);
  rec.SetInterval(60);
  EXPECT_EQ(rec.Event->Interval, 60);
  rec.Done();
  EXPECT_FALSE(rec.GetEnabled());
  EXPECT_EQ(MultiTimer()->Count(), 0);
}

TEST_F(MultiTimerTest, NeedsATimerFactory) {
  // An existing multi-timer already has its platform timer, so it is freed to make AddTimer need
  // the factory.
  FreeMultiTimer();
  TimerFactory = nullptr;
  TCalls calls;
  EXPECT_THROW(AddTimer(calls.Callback(), 10, 1), EAssertionFailed);
}

// With the application's thread timer as the platform and the real clock.
TEST(MultiTimer, TicksOnTheGuiThreadThroughTheApplication) {
  TTestApplication app;
  struct TSink {
    int Calls = 0;
    bool OffMain = false;
    void OnTimer(TTimerEvent*) {
      OffMain |= !IsMainThread();
      ++Calls;
    }
  } sink;
  TMultiTimerEvent* event = AddTimer(TTimerEvent::TCallback::Of<&TSink::OnTimer>(&sink), 5, 0);
  ASSERT_TRUE(ProcessUntil(app, [&] { return sink.Calls >= 3; }));
  EXPECT_FALSE(sink.OffMain);
  RemoveTimer(event);
  // There is no fixture here to clean up, and the multi-timer has to go while app, declared first,
  // still exists.
  FreeMultiTimer();
}

// A program's end, in a child process: the units end and the leak report is
// written for what is still alive.
TEST(LeakReport, AProgramThatUsedAddTimerLeavesNoMultiTimerBehind) {
  // The process id in the name keeps test runs at the same time out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("xyl-timer-leak-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The report is looked for in dir, so the child makes it its working directory. If that fails,
    // _Exit leaves without running the normal end.
    if (chdir(dir.c_str()) != 0) std::_Exit(2);
    LeakReportOff = false;
    SetLeakReportViewer({});
    TimerFactory = MakeFakePlatform;
    TCalls calls;
    TMultiTimerEvent* event = AddTimer(calls.Callback(), 10, 1);
    RemoveTimer(event);
    // The child deliberately does not call FreeMultiTimer: the normal end started by std::exit has
    // to free it before the leak report is made.
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::filesystem::path report = dir / "memleaks.txt";
  std::string text;
  // The text is read only to be shown if the check fails, and the directory is removed after that.
  if (std::ifstream file{report}) text.assign(std::istreambuf_iterator<char>(file), {});
  EXPECT_FALSE(std::filesystem::exists(report)) << text;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace core
