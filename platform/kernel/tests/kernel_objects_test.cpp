#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/kernel/event.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/wait.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
using TClock = std::chrono::steady_clock;

// Timed waits must never end early; the upper bound only catches a wait that
// hangs, loose enough for a loaded machine.
constexpr auto kHangBound = std::chrono::seconds(5);

milliseconds Since(TClock::time_point Start) {
  return std::chrono::duration_cast<milliseconds>(TClock::now() - Start);
}

// Locks Mutex twice on a thread of its own that then ends still holding it.
void AbandonFromThread(TKernelMutex& Mutex) {
  std::thread([&] {
    ASSERT_EQ(Mutex.Wait(kInfinite), TWaitResult::Signaled);
    ASSERT_EQ(Mutex.Wait(0), TWaitResult::Signaled);
  }).join();
}

TEST(KernelMutex, OwnerEndingWhileHoldingIsReportedAbandonedToTheNextWaiter) {
  for (const uint32_t timeout : {0u, 50u, kInfinite}) {
    SCOPED_TRACE(timeout);
    TKernelMutex mutex;
    AbandonFromThread(mutex);
    EXPECT_EQ(mutex.Wait(timeout), TWaitResult::Abandoned);
    // Owned now, one level deep whatever the dead owner held, and consistent
    // again for everyone after the release.
    EXPECT_TRUE(mutex.Release());
    EXPECT_FALSE(mutex.Release());
    std::thread([&] {
      EXPECT_EQ(mutex.Wait(0), TWaitResult::Signaled);
      EXPECT_TRUE(mutex.Release());
    }).join();
  }
}

TEST(KernelMutex, WaiterBlockedWhileTheOwnerEndsGetsAbandoned) {
  for (const uint32_t timeout : {4000u, kInfinite}) {
    SCOPED_TRACE(timeout);
    TKernelMutex mutex;
    std::atomic<bool> locked{false};
    std::atomic<bool> end{false};
    std::thread owner([&] {
      mutex.Wait(kInfinite);
      locked = true;
      while (!end) std::this_thread::sleep_for(milliseconds(1));
    });
    while (!locked) std::this_thread::sleep_for(milliseconds(1));
    std::thread waiter([&] {
      EXPECT_EQ(mutex.Wait(timeout), TWaitResult::Abandoned);
      EXPECT_TRUE(mutex.Release());
    });
    std::this_thread::sleep_for(milliseconds(20));
    end = true;
    owner.join();
    waiter.join();
  }
}

TEST(KernelMutex, IsReentrantForItsOwnerAndReleasableOnlyByIt) {
  TKernelMutex mutex;
  ASSERT_EQ(mutex.Wait(kInfinite), TWaitResult::Signaled);
  ASSERT_EQ(mutex.Wait(0), TWaitResult::Signaled);
  std::thread([&] {
    EXPECT_EQ(mutex.Wait(0), TWaitResult::TimedOut);
    EXPECT_FALSE(mutex.Release());
  }).join();
  EXPECT_TRUE(mutex.Release());
  EXPECT_TRUE(mutex.Release());
  EXPECT_FALSE(mutex.Release());
}

TEST(KernelMutex, TimedWaitOnAHeldMutexNeverEndsEarly) {
  TKernelMutex mutex;
  ASSERT_EQ(mutex.Wait(kInfinite), TWaitResult::Signaled);
  std::thread([&] {
    for (const uint32_t timeout : {1u, 30u, 120u}) {
      const auto start = TClock::now();
      EXPECT_EQ(mutex.Wait(timeout), TWaitResult::TimedOut);
      EXPECT_GE(Since(start), milliseconds(timeout));
      EXPECT_LT(Since(start), kHangBound);
    }
  }).join();
  mutex.Release();
}

TEST(KernelMutex, TimedWaitGetsTheMutexWhenItIsReleased) {
  TKernelMutex mutex;
  ASSERT_EQ(mutex.Wait(kInfinite), TWaitResult::Signaled);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    got = mutex.Wait(4000) == TWaitResult::Signaled;
    if (got) mutex.Release();
  });
  std::this_thread::sleep_for(milliseconds(20));
  mutex.Release();
  waiter.join();
  EXPECT_TRUE(got);
}

TEST(ManualEvent, StaysSetUntilResetAndReleasesEveryWaiter) {
  TManualEvent event;
  EXPECT_FALSE(event.Wait(0));
  std::atomic<int> released{0};
  std::thread a([&] { released += event.Wait(kInfinite); });
  std::thread b([&] { released += event.Wait(4000); });
  event.Set();
  a.join();
  b.join();
  EXPECT_EQ(released, 2);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.IsSet());
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST(ManualEvent, TimedWaitNeverEndsEarly) {
  TManualEvent event;
  for (const uint32_t timeout : {1u, 30u, 120u}) {
    const auto start = TClock::now();
    EXPECT_FALSE(event.Wait(timeout));
    EXPECT_GE(Since(start), milliseconds(timeout));
    EXPECT_LT(Since(start), kHangBound);
  }
}

TEST(WaitForAny, AnEmptySetFails) { EXPECT_EQ(WaitForAny({}, 0).Result, TWaitResult::Failed); }

TEST(WaitForAny, ClaimsTheLowestAvailableObject) {
  TManualEvent unset, set;
  TKernelMutex mutex;
  set.Set();
  TWaitObject* objects[] = {&unset, &set, &mutex};
  const TWaitAnyResult result = WaitForAny(objects, 0);
  EXPECT_EQ(result.Result, TWaitResult::Signaled);
  EXPECT_EQ(result.Index, 1);

  TWaitObject* withMutex[] = {&unset, &mutex};
  const TWaitAnyResult owned = WaitForAny(withMutex, 0);
  EXPECT_EQ(owned.Result, TWaitResult::Signaled);
  EXPECT_EQ(owned.Index, 1);
  EXPECT_TRUE(mutex.Release());
}

TEST(WaitForAny, TimesOutNoEarlierThanAsked) {
  TManualEvent a, b;
  TKernelMutex held;
  ASSERT_EQ(held.Wait(kInfinite), TWaitResult::Signaled);
  std::thread([&] {
    TWaitObject* objects[] = {&a, &b, &held};
    const auto start = TClock::now();
    const TWaitAnyResult result = WaitForAny(objects, 60);
    EXPECT_EQ(result.Result, TWaitResult::TimedOut);
    EXPECT_EQ(result.Index, -1);
    EXPECT_GE(Since(start), milliseconds(60));
    EXPECT_LT(Since(start), kHangBound);
  }).join();
  held.Release();
}

TEST(WaitForAny, WakesWhenAnObjectChangesOnAnotherThread) {
  TManualEvent event;
  TKernelMutex mutex;
  ASSERT_EQ(mutex.Wait(kInfinite), TWaitResult::Signaled);
  TWaitAnyResult byEvent{}, byMutex{};
  std::thread waitEvent([&] {
    TWaitObject* objects[] = {&event};
    byEvent = WaitForAny(objects, kInfinite);
  });
  std::thread waitMutex([&] {
    TWaitObject* objects[] = {&event, &mutex};
    // The event is set later than the mutex is freed, so the mutex wins.
    byMutex = WaitForAny(objects, 4000);
    if (byMutex.Index == 1) mutex.Release();
  });
  std::this_thread::sleep_for(milliseconds(20));
  mutex.Release();
  waitMutex.join();
  event.Set();
  waitEvent.join();
  EXPECT_EQ(byEvent.Result, TWaitResult::Signaled);
  EXPECT_EQ(byEvent.Index, 0);
  EXPECT_EQ(byMutex.Result, TWaitResult::Signaled);
  EXPECT_EQ(byMutex.Index, 1);
}

TEST(WaitForAny, ReportsAMutexAbandonedInTheSet) {
  TManualEvent event;
  TKernelMutex mutex;
  AbandonFromThread(mutex);
  TWaitObject* objects[] = {&event, &mutex};
  const TWaitAnyResult result = WaitForAny(objects, 1000);
  EXPECT_EQ(result.Result, TWaitResult::Abandoned);
  EXPECT_EQ(result.Index, 1);
  mutex.Release();
}

}  // namespace
}  // namespace platform
