// The engine's thread base and the kill thread: the body's steps, the event
// list closed on terminate, disposal in insertion order on the kill thread's
// own thread, and on the caller's once the kill thread is terminated; many
// threads posting and retiring objects at once.
#include "engine/xyl_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "core/tests/worker_test_support.h"
#include "core/ticks.h"

namespace engine {
namespace {

using core::testing_support::Eventually;
using core::testing_support::TCounted;

// Steps until terminated; its Step delivers the list and then blocks on an
// event (no busy wait), woken by posts and by Terminate.
class TStepper : public TXylThread {
 public:
  TStepper() : TXylThread(u"Stepper"), Wake(core::New<core::TEvent>()) {}
  void HandleEvent(core::TRefObject*, uint32_t Id, core::TRefObject*) override {
    std::lock_guard<std::mutex> g(Lock);
    Seen.push_back(Id);
  }
  void Terminate() override {
    TXylThread::Terminate();
    Wake->SetEvent();
  }
  void Post(uint32_t Id, core::TRefObject* Data) {
    Events()->Post(Id, Data);
    Wake->SetEvent();
  }
  std::atomic<int> Steps{0}, Before{0}, After{0};
  std::mutex Lock;
  std::vector<uint32_t> Seen;
  core::TRef<core::TEvent> Wake;

 protected:
  void BeforeExecute() override { Before.fetch_add(1); }
  void AfterExecute() override {
    After.fetch_add(1);
    TXylThread::AfterExecute();
  }
  void Step() override {
    Steps.fetch_add(1);
    Events()->DeliverPending();
    Wake->WaitFor(core::kInfinite);
    Wake->ResetEvent();
  }
};

TEST(XylThread, StepsUntilStoppedThenEnds) {
  auto t = core::New<TStepper>();
  EXPECT_FALSE(t->Started());
  ASSERT_TRUE(t->Start());
  EXPECT_TRUE(t->Started());
  t->Post(7, nullptr);
  t->Post(9, nullptr);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> g(t->Lock);
    return t->Seen.size() == 2;
  }));
  t->Stop();
  EXPECT_EQ(t->Before.load(), 1);
  EXPECT_EQ(t->After.load(), 1);
  EXPECT_FALSE(t->Started());  // cleared when the body ended
  EXPECT_EQ(t->Seen, (std::vector<uint32_t>{7, 9}));
}

// Rests after each step as long as it is told: no wake of its own, woken by
// every message the list queues and by Terminate.
class TResting : public TXylThread {
 public:
  explicit TResting(uint32_t RestMs) : TXylThread(u"Resting"), RestMs_(RestMs) {}
  void HandleEvent(core::TRefObject*, uint32_t Id, core::TRefObject*) override {
    std::lock_guard<std::mutex> g(Lock);
    Seen.push_back(Id);
  }
  std::atomic<int> Steps{0};
  std::mutex Lock;
  std::vector<uint32_t> Seen;

 protected:
  void Step() override {
    Steps.fetch_add(1);
    Events()->DeliverPending();
  }
  uint32_t RestAfterStep() override { return RestMs_; }

 private:
  const uint32_t RestMs_;
};

TEST(XylThread, AThreadWithNothingToDoRestsUntilAMessageOrTheEnd) {
  auto t = core::New<TResting>(core::kInfinite);
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(Eventually([&] { return t->Steps.load() == 1; }));
  core::SleepMs(150);
  EXPECT_EQ(t->Steps.load(), 1) << "woke with nothing posted";
  // A plain post to the list, nothing else, ends the rest.
  for (uint32_t id : {4u, 5u}) {
    t->Events()->Post(id, nullptr);
    ASSERT_TRUE(Eventually([&] {
      std::lock_guard<std::mutex> g(t->Lock);
      return !t->Seen.empty() && t->Seen.back() == id;
    }));
  }
  const auto before = std::chrono::steady_clock::now();
  t->Stop();  // ends the endless rest
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

TEST(XylThread, ATimedRestStepsAtItsPeriod) {
  auto t = core::New<TResting>(50);
  ASSERT_TRUE(t->Start());
  core::SleepMs(500);
  t->Stop();
  // About ten; a loaded machine stretches the sleeps, never shortens them.
  EXPECT_GE(t->Steps.load(), 2);
  EXPECT_LE(t->Steps.load(), 12);
}

TEST(XylThread, TerminateReleasesPendingAndLaterPosts) {
  auto t = core::New<TStepper>();  // never started: nothing is delivered
  std::atomic<int> disposed{0};
  t->Events()->Post(1, core::Create<TCounted>(&disposed));
  EXPECT_EQ(disposed.load(), 0);
  t->Terminate();
  EXPECT_EQ(disposed.load(), 1);  // released undelivered
  EXPECT_TRUE(t->Events()->IsClosed());
  t->Events()->Post(2, core::Create<TCounted>(&disposed));
  EXPECT_EQ(disposed.load(), 2);  // at once
  EXPECT_TRUE(t->Seen.empty());
}

TEST(XylThread, DisposeOfARunningThreadStopsIt) {
  auto* t = core::Create<TStepper>();
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(Eventually([&] { return t->Steps.load() > 0; }));
  t->Free();  // terminate, wait, free
  SUCCEED();
}

// A step that does not heed Terminate in time: the disposal gives up on it
// and leaves it running, and the step still delivers its list afterwards.
std::atomic<bool> g_LetStuckGo{false}, g_StuckEntered{false}, g_StuckEnded{false};

class TStuckStepper : public TXylThread {
 public:
  TStuckStepper() : TXylThread(u"stuck") {}

 protected:
  void Step() override {
    g_StuckEntered.store(true);
    while (!g_LetStuckGo.load()) core::SleepMs(5);
    Events()->DeliverPending();
  }
  void AfterExecute() override {
    TXylThread::AfterExecute();
    g_StuckEnded.store(true);
  }
};

TEST(XylThread, ABodyLeftRunningKeepsItsEventList) {
  g_LetStuckGo = false, g_StuckEntered = false, g_StuckEnded = false;  // for repeated runs
  auto* t = core::Create<TStuckStepper>();
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(Eventually([] { return g_StuckEntered.load(); }));
  t->Free();  // 3000 ms, then left running on its own
  g_LetStuckGo.store(true);
  ASSERT_TRUE(Eventually([] { return g_StuckEnded.load(); }));
}

// Records the thread it was disposed on and the order.
class TRecorded : public core::TRefObject {
 public:
  TRecorded(int N, std::mutex* Lock, std::vector<int>* Order, std::vector<std::thread::id>* Threads)
      : N_(N), Lock_(Lock), Order_(Order), Threads_(Threads) {}

 protected:
  void Dispose() override {
    {
      std::lock_guard<std::mutex> g(*Lock_);
      Order_->push_back(N_);
      Threads_->push_back(std::this_thread::get_id());
    }
    core::TRefObject::Dispose();
  }

 private:
  int N_;
  std::mutex* Lock_;
  std::vector<int>* Order_;
  std::vector<std::thread::id>* Threads_;
};

TEST(KillThread, DisposesInInsertionOrderOnItsOwnThread) {
  std::mutex lock;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  auto* k = core::Create<TKillThread>();
  k->Add(nullptr);  // ignored
  for (int i = 0; i < 20; ++i) k->Add(core::Create<TRecorded>(i, &lock, &order, &threads));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> g(lock);
    return order.size() == 20;
  }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[size_t(i)], i);
  for (std::thread::id id : threads) EXPECT_NE(id, std::this_thread::get_id());
  k->Terminate();
  k->WaitFor();
  k->Free();
}

TEST(KillThread, AfterTerminateDisposesOnTheCaller) {
  std::mutex lock;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  auto* k = core::Create<TKillThread>();
  k->Terminate();
  k->Add(core::Create<TRecorded>(5, &lock, &order, &threads));
  ASSERT_EQ(order.size(), 1u);  // at once, not queued
  EXPECT_EQ(threads[0], std::this_thread::get_id());
  EXPECT_EQ(k->PendingCount(), 0);
  k->WaitFor();
  k->Free();
}

// A worker monitor retired through the kill thread is waited for first.
class TSlowMonitor : public core::TActiveMonitor {
 public:
  explicit TSlowMonitor(std::atomic<bool>* Ended) : Ended_(Ended) {
    StartThread(TWorkMethod::Of<&TSlowMonitor::Work>(this), false);
  }

 private:
  void Work() {
    {
      core::TMonitorLock lock(*this);
      while (!StopRequested()) YieldLock();
    }
    core::SleepMs(30);
    Ended_->store(true);
  }
  std::atomic<bool>* Ended_;
};

TEST(KillThread, WaitsForAMonitorBeforeReleasingIt) {
  std::atomic<bool> ended{false};
  auto* m = core::Create<TSlowMonitor>(&ended);
  m->Terminate();
  auto* k = core::Create<TKillThread>();
  k->Add(m);  // the kill thread's reference now
  ASSERT_TRUE(Eventually([&] { return k->PendingCount() == 0; }));
  k->Terminate();
  k->WaitFor();
  EXPECT_TRUE(ended.load());
  k->Free();
}

// Eight threads post to a stepper and retire objects through one kill thread
// at random; every object is disposed exactly once.
TEST(KillThread, ManyThreadsPostAndRetireAtRandom) {
  std::atomic<int> disposed{0};
  auto* k = core::Create<TKillThread>();
  auto stepper = core::New<TStepper>();
  ASSERT_TRUE(stepper->Start());
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::mt19937 rng(uint32_t(t) + 1);
      for (int i = 0; i < kEach; ++i) {
        if (rng() % 2)
          k->Add(core::Create<TCounted>(&disposed, i));
        else
          stepper->Post(uint32_t(i), core::Create<TCounted>(&disposed, i));
      }
    });
  for (std::thread& t : threads) t.join();
  stepper->Stop();
  k->Terminate();
  k->WaitFor();
  k->Free();
  stepper = nullptr;
  EXPECT_EQ(disposed.load(), kThreads * kEach);
}

}  // namespace
}  // namespace engine
