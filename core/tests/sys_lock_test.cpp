/*
 * Exercises the lock table, the elapsed-time counter and the count of running workers, then the
 * shutdown that empties the table. The table is shared by the whole process, so the growth test
 * starts from whatever count it finds, up to 16. The shutdown scenario reports through its exit
 * code, which the death test at the end compares with 0.
 */
#include "core/sys_lock.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/exceptions.h"
#include "core/threads.h"

namespace core {
namespace {

TEST(SysLock, TheTableStartsAtSixteenAndDoublesForTheSeventeenthLock) {
  // Beyond 16 locks the loop below would not run and the table would already have grown, so the
  // capacity checks would fail.
  ASSERT_LE(SysLockCount(), 16u);
  TSysLock lock = 0;
  while (SysLockCount() < 16) SysLockCreate(lock);
  EXPECT_EQ(SysLockTableCapacity(), 16u);
  SysLockCreate(lock);
  EXPECT_EQ(SysLockCount(), 17u);
  EXPECT_EQ(SysLockTableCapacity(), 32u);
  // Every handle still names its own lock after the growth.
  SysLockEnter(lock);
  SysLockLeave(lock);
}

TEST(SysLock, IsReentrantAndTakesOverALockWhoseOwnerEnded) {
  TSysLock lock = 0;
  SysLockCreate(lock);
  ASSERT_NE(lock, 0u);
  SysLockEnter(lock);
  SysLockEnter(lock);
  SysLockLeave(lock);
  SysLockLeave(lock);
  // The thread ends while it still holds the lock, and join makes sure it is gone before the next
  // enter.
  std::thread([&] { SysLockEnter(lock); }).join();
  SysLockEnter(lock);  // owned despite the dead owner
  SysLockLeave(lock);
}

TEST(SysLock, EnteringAHandleThatNamesNoLockFailsAnAssertion) {
  TSysLock none = 0, unknown = 100000;
  EXPECT_THROW(SysLockEnter(none), EAssertionFailed);
  EXPECT_THROW(SysLockEnter(unknown), EAssertionFailed);
  SysLockLeave(none);  // nothing to release: no effect
}

TEST(SysLock, ProcessorCountIsNeverZeroAndElapsedTimeRuns) {
  EXPECT_GE(GetProcessorCount(), 1u);
  EXPECT_GE(GetElapsedMs(), 0);
  const int32_t before = GetElapsedMs();
  SleepMs2(5);
  EXPECT_GE(GetElapsedMs() - before, 5);
}

TEST(SysLock, ThreadEnterCountsWorkers) {
  const int32_t before = WorkerCount();
  ASSERT_TRUE(ThreadEnter());
  EXPECT_EQ(WorkerCount(), before + 1);
  ThreadExit();
  EXPECT_EQ(WorkerCount(), before);
}

// Closing down is final for the process, so these run in a child process.
class TBlockedWorker : public TThread {
 public:
  TBlockedWorker() { Go = New<TEvent>(); }
  TRef<TEvent> Go;

 protected:
  void Execute() override { Go->WaitFor(kInfinite); }
};

// Each failing step exits with its own code, 10 to 16, so the child's status tells which one
// broke.
void WaitForWorkersGivesUpThenSucceedsAndClosesTheTable() {
  TSysLock lock = 0;
  SysLockCreate(lock);
  TRef<TBlockedWorker> worker = New<TBlockedWorker>();
  if (!worker->Start()) std::_Exit(10);
  while (WorkerCount() == 0) SleepMs2(1);
  if (WaitForWorkers(50)) std::_Exit(11);  // the worker is still inside
  if (!ClosingDown() || SysLockCount() == 0) std::_Exit(12);
  worker->Go->SetEvent();
  worker->WaitFor(kInfinite);
  if (!WaitForWorkers(5000)) std::_Exit(13);
  if (SysLockCount() != 0) std::_Exit(14);
  // Nothing new enters once the process is closing down.
  if (ThreadEnter()) std::_Exit(15);
  TRef<TBlockedWorker> late = New<TBlockedWorker>();
  // Go is never set for this worker, so ending within 5000 ms shows that Execute did not run,
  // although Start returned true.
  if (!late->Start() || !late->WaitFor(5000) || late->IsRunning()) std::_Exit(16);
  std::_Exit(0);
}

TEST(SysLockDeathTest, WaitForWorkersWaitsForTheLastWorkerAndClosesTheLocks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WaitForWorkersGivesUpThenSucceedsAndClosesTheTable(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace core
