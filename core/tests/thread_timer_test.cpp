#include "core/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "core/multi_timer.h"
#include "core/tests/worker_test_support.h"

namespace core {
namespace {

using testing_support::Eventually;
using testing_support::ProcessUntil;
using testing_support::TTestApplication;

class TCountingTimer : public TCustomTimer {
 public:
  int Changes = 0;

 protected:
  void Changed() override { ++Changes; }
};

struct TTickSink {
  int Ticks = 0;
  bool OffMainThread = false;
  void OnTick(TCustomTimer*) {
    OffMainThread |= !IsMainThread();
    ++Ticks;
  }
  TCustomTimer::TTimerEvent Handler() { return TCustomTimer::TTimerEvent::Of<&TTickSink::OnTick>(this); }
};

// A running thread timer on App with Sink as handler.
TRef<TThreadTimer> StartTimer(TTestApplication& App, TTickSink& Sink, int32_t Interval,
                              uint32_t DetachId = kNoEventId) {
  TRef<TThreadTimer> timer = New<TThreadTimer>(App.Get(), DetachId, kNoEventId);
  timer->SetOnTimer(Sink.Handler());
  timer->SetInterval(Interval);
  timer->SetEnabled(true);
  return timer;
}

TEST(CustomTimer, SettersReportOnlyRealChanges) {
  TRef<TCountingTimer> timer = New<TCountingTimer>();
  TTickSink a, b;
  timer->SetEnabled(false);
  timer->SetInterval(1000);
  timer->SetOnTimer({});
  EXPECT_EQ(timer->Changes, 0);
  timer->SetEnabled(true);
  timer->SetInterval(250);
  timer->SetOnTimer(a.Handler());
  timer->SetOnTimer(a.Handler());  // the same handler still counts
  timer->SetOnTimer(b.Handler());
  EXPECT_EQ(timer->Changes, 5);
  timer.Reset();  // disposing an enabled timer switches it off first
}

TEST(ThreadTimer, NeedsAList) {
  EXPECT_THROW(New<TThreadTimer>(nullptr, kNoEventId, kNoEventId), EAssertionFailed);
}

TEST(ThreadTimer, TicksArriveOnTheGuiThreadNoFasterThanThePeriod) {
  TTestApplication app;
  TRef<TThreadTimer> timer = New<TThreadTimer>(app.Get(), kNoEventId, kNoEventId);
  TTickSink sink;
  constexpr int kPeriod = 20, kTicks = 10;
  timer->SetOnTimer(sink.Handler());
  timer->SetInterval(kPeriod);
  const uint64_t start = GetCurrentTicks();
  timer->SetEnabled(true);
  ASSERT_TRUE(ProcessUntil(app, [&] { return sink.Ticks >= kTicks; }));
  const uint64_t elapsed = GetCurrentTicks() - start;
  timer->SetEnabled(false);
  EXPECT_FALSE(sink.OffMainThread);
  // Each tick waits a full period after the one before: never faster. The
  // upper bound only says it runs at all like a clock on a loaded machine.
  EXPECT_GE(elapsed, uint64_t(kTicks * kPeriod - kTicks));
  EXPECT_LT(elapsed, uint64_t(kTicks * kPeriod * 25));
}

TEST(ThreadTimer, TicksDoNotPileUpWhileTheGuiThreadIsBusy) {
  TTestApplication app;
  TTickSink sink;
  TRef<TThreadTimer> timer = StartTimer(app, sink, 2);
  // The GUI thread does not process: one tick is posted and no more.
  ASSERT_TRUE(Eventually([&] { return app->QueuedCount() == 1; }));
  SleepMs(60);
  EXPECT_EQ(app->QueuedCount(), 1);
  app->ProcessMessages();
  // The queued tick is handled; the clock may post the next one 2 ms after it and a
  // slow drain can take that too, but never the thirty a piled-up clock would leave.
  EXPECT_GE(sink.Ticks, 1);
  EXPECT_LE(sink.Ticks, 2);
  // Handled, the clock ticks again.
  ASSERT_TRUE(ProcessUntil(app, [&] { return sink.Ticks >= 3; }));
  timer->SetEnabled(false);
}

TEST(ThreadTimer, DisabledTimerStopsTicking) {
  TTestApplication app;
  TTickSink sink;
  TRef<TThreadTimer> timer = StartTimer(app, sink, 2);
  ASSERT_TRUE(ProcessUntil(app, [&] { return sink.Ticks >= 1; }));
  timer->SetEnabled(false);
  app->ProcessMessages();  // a tick on its way is not handed on
  const int ticks = sink.Ticks;
  SleepMs(30);
  app->ProcessMessages();
  EXPECT_EQ(sink.Ticks, ticks);
}

TEST(ThreadTimer, DetachesWhenTheMessageLoopEnds) {
  TTestApplication app;
  TTickSink sink;
  TRef<TThreadTimer> timer = StartTimer(app, sink, 1, 0);
  EXPECT_TRUE(timer->Attached());
  app->Terminate();
  app->Run();
  EXPECT_FALSE(timer->Attached());
  timer->SetInterval(3);  // detached: no clock comes back
  EXPECT_EQ(app->QueuedCount(), 0);
}

TEST(ThreadTimer, FactoryMakesATimerOnTheApplication) {
  TTestApplication app;
  ASSERT_NE(TimerFactory, nullptr);
  TRef<TCustomTimer> made = TRef<TCustomTimer>::Adopt(TimerFactory());
  auto* timer = dynamic_cast<TThreadTimer*>(made.Get());
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->DetachId(), 0u);
  EXPECT_NE(timer->EventId(), 0u);
  EXPECT_FALSE(timer->Enabled());
}

// Counts its disposals (and the thread they ran on).
class TCountedTimer : public TThreadTimer {
 public:
  TCountedTimer(TPostEventListEx* List, uint32_t DetachId, std::atomic<int>* Disposed)
      : TThreadTimer(List, DetachId, kNoEventId), Disposed_(Disposed) {}

 protected:
  void Dispose() override {
    TThreadTimer::Dispose();
    Disposed_->fetch_add(1);
  }

 private:
  std::atomic<int>* Disposed_;
};

// A post list whose wake-up waits until the test lets it go, then refuses.
class TRefusingList : public TPostEventListEx {
 public:
  TRefusingList() : TPostEventListEx(16, 1) {}
  bool WakeUp(int32_t) override {
    InWakeUp = true;
    while (!Go) SleepMs(1);
    return false;
  }
  std::atomic<bool> InWakeUp{false}, Go{false};
};

TEST(ThreadTimer, LastReferenceDroppedOnItsOwnClockThreadDoesNotWaitForItself) {
  TRef<TRefusingList> list = New<TRefusingList>();
  std::atomic<int> disposed{0};
  TCountedTimer* timer = Create<TCountedTimer>(list.Get(), kNoEventId, &disposed);
  timer->SetInterval(2);
  timer->SetEnabled(true);
  // The clock thread is posting a tick, which holds a reference.
  ASSERT_TRUE(Eventually([&] { return list->InWakeUp.load(); }));
  const int32_t workers = ActiveThreadCount();
  timer->Free();
  EXPECT_EQ(disposed.load(), 0);
  // Refused, the tick drops the last reference on the clock thread.
  list->Go = true;
  ASSERT_TRUE(Eventually([&] { return disposed.load() == 1; }));
  EXPECT_TRUE(Eventually([&] { return ActiveThreadCount() < workers; })) << "the clock thread ended";
}

// An owner that releases a running timer leaves it to its queued tick. While
// that tick is handled and not yet released it must not let the clock post
// the next one, which would hold the timer again: tick after tick the timer
// would keep itself (and its clock thread) alive with nobody owning it. The
// notifier stops the GUI thread just after the handlers, where the queue still
// holds the tick.
TEST(ThreadTimer, ReleasedTimerIsNotKeptAliveByItsOwnTicks) {
  TTestApplication app;
  std::atomic<int> disposed{0};
  TCountedTimer* timer = Create<TCountedTimer>(app.Get(), kNoEventId, &disposed);
  timer->SetInterval(1);
  timer->SetEnabled(true);
  ASSERT_TRUE(Eventually([&] { return app->QueuedCount() == 1; }));
  timer->Free();  // the queued tick holds the last reference now
  bool stalled = false, postedBehind = false;
  auto notify = [&](int32_t code, void*) {
    if (code != 2 || std::exchange(stalled, true)) return;
    // Many periods of the clock: a tick it may post comes well within them.
    postedBehind = Eventually([&] { return app->QueuedCount() > 0; }, 300);
  };
  TRef<TEventNotifier> notifier = New<TEventNotifier>(app.Get(), TCallbackNotifyItem::TCallback(notify));
  // The tick is queued before its wake-up message: process until it went.
  EXPECT_TRUE(ProcessUntil(app, [&] { return disposed.load() == 1; }));
  EXPECT_TRUE(stalled);
  EXPECT_FALSE(postedBehind) << "a tick was posted while the handled one still held the timer";
  notifier.Reset();
}

// Workers make, run and release timers on the application while its GUI
// thread handles their ticks, ends its loop (detaching them) and finalises.
TEST(ThreadTimer, ManyTimersFromSeveralThreadsWhileTheGuiThreadExits) {
  constexpr int kWorkers = 4, kRoundsAfterExit = 10, kMaxLive = 8;
  std::atomic<int> created{0}, disposed{0}, ticks{0};
  struct TSink {
    std::atomic<int>* Ticks;
    void OnTick(TCustomTimer*) {
      EXPECT_TRUE(IsMainThread());
      Ticks->fetch_add(1);
    }
  } sink{&ticks};
  const auto handler = TCustomTimer::TTimerEvent::Of<&TSink::OnTick>(&sink);
  const int32_t workersBefore = ActiveThreadCount();
  {
    TTestApplication app;
    std::atomic<bool> exited{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        int afterExit = 0;
        for (int round = 0; afterExit < kRoundsAfterExit; ++round) {
          if (exited) ++afterExit;
          // A released timer lives until the GUI thread has handled its tick.
          // Unthrottled, workers on a loaded machine make timers faster than
          // it lets them go, and the queue it drains never runs empty. After
          // the exit the queued ones go only with the application.
          while (!exited && created.load() - disposed.load() >= kMaxLive) SleepMs(1);
          // Half of them detach at the loop's end, like the application's own timer.
          TCountedTimer* timer =
              Create<TCountedTimer>(app.Get(), (w + round) % 2 ? 0u : kNoEventId, &disposed);
          created.fetch_add(1);
          timer->SetOnTimer(handler);
          timer->SetInterval(1 + round % 3);
          timer->SetEnabled(true);
          SleepMs(uint32_t(round % 4));
          if (round % 3 == 0) timer->SetEnabled(false);
          // Released wherever its ticks are: queued, being handled, or refused.
          timer->Free();
        }
      });
    }
    ASSERT_TRUE(ProcessUntil(app, [&] { return ticks.load() >= 20; }));
    app->Terminate();
    app->Run();
    exited = true;
    for (std::thread& worker : workers) worker.join();
    // The finalised application holds no tick any more, but a clock thread
    // may still be posting a refused one and then drop its timer's last
    // reference, which unregisters from the application: it must not go first.
    EXPECT_TRUE(Eventually([&] { return disposed.load() == created.load(); }));
  }
  EXPECT_EQ(disposed.load(), created.load());
  EXPECT_TRUE(Eventually([&] { return ActiveThreadCount() <= workersBefore; })) << "every clock thread ended";
}

// One made while the application finalises (a component starting a timer as
// it closes, or the first AddTimer) would never hear the loop-end detach and
// would remove its registration from an application freed before it.
TEST(ThreadTimer, MadeAfterTheLoopEndedStartsDetachedAndOutlivesTheApplication) {
  TThreadTimer* timer = nullptr;
  {
    TTestApplication app;
    app->Terminate();
    app->Run();
    timer = Create<TThreadTimer>(app.Get(), 0, kNoEventId);
    timer->SetInterval(5);
    timer->SetEnabled(true);
    EXPECT_FALSE(timer->Attached());
  }
  timer->Free();
}

// The owner lets the timer go from the timer's own handler on the GUI thread:
// the running tick holds it, so it goes once the handler returned.
TEST(ThreadTimer, ReleasedFromItsOwnHandlerGoesAfterTheHandlerReturned) {
  TTestApplication app;
  std::atomic<int> disposed{0};
  struct TOwner {
    TCountedTimer* Timer;
    int Ticks = 0;
    void OnTick(TCustomTimer* Sender) {
      EXPECT_EQ(Sender, Timer);
      if (++Ticks == 1) std::exchange(Timer, nullptr)->Free();
    }
  } owner{Create<TCountedTimer>(app.Get(), 0u, &disposed)};
  const int32_t workers = ActiveThreadCount();
  owner.Timer->SetOnTimer(TCustomTimer::TTimerEvent::Of<&TOwner::OnTick>(&owner));
  owner.Timer->SetInterval(1);
  owner.Timer->SetEnabled(true);
  ASSERT_TRUE(ProcessUntil(app, [&] { return disposed.load() == 1; }));
  EXPECT_EQ(owner.Ticks, 1);
  EXPECT_TRUE(Eventually([&] { return ActiveThreadCount() <= workers; })) << "the clock thread ended";
}

}  // namespace
}  // namespace core
