/*
 * Exercises the recursive monitor lock, monitors that own a worker thread, the process-wide lock
 * and counters, and the post box. Helper workers are steered through atomic flags, so a test can
 * hold a worker inside its method and look at the state from outside. The usual path is start,
 * Terminate or Release, then WaitFor. What happens when a program ends with a monitor still held
 * is checked in a child process, which reports through its exit code.
 */
#include "core/monitors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/tests/worker_test_support.h"
#include "platform/kernel/thread.h"

namespace core {
namespace {

using testing_support::Eventually;
using testing_support::TCounted;

TEST(Monitor, LockIsRecursiveAndFreedByTheLastUnlock) {
  TRef<TMonitor> monitor = New<TMonitor>();
  monitor->Lock();
  monitor->Lock();
  EXPECT_TRUE(monitor->HeldByCurrentThread());
  std::atomic<bool> taken{false};
  std::thread other([&] {
    monitor->Lock();
    taken = true;
    monitor->Unlock();
  });
  monitor->Unlock();
  // One level is still held: the other thread cannot have it yet.
  SleepMs(20);
  // The sleep gives the other thread time to reach Lock. If it is slower than that, the check
  // still passes, so a busy machine causes no false failure.
  EXPECT_FALSE(taken.load());
  monitor->Unlock();
  other.join();
  EXPECT_TRUE(taken.load());
  EXPECT_FALSE(monitor->HeldByCurrentThread());
}

TEST(Monitor, LockOfAThreadThatEndedHoldingItIsTakenOver) {
  TRef<TMonitor> monitor = New<TMonitor>();
  std::thread dying([&] {
    monitor->Lock();
    monitor->Lock();  // two levels that nobody will release
  });
  // The join ensures that the owner has really ended before Lock is called here; a living owner
  // would simply be waited for.
  dying.join();
  monitor->Lock();
  EXPECT_TRUE(monitor->HeldByCurrentThread());
  // One Unlock is enough: the two levels of the ended thread are not inherited. If they were, the
  // monitor would stay held and the thread below would never get in.
  monitor->Unlock();
  EXPECT_FALSE(monitor->HeldByCurrentThread());
  std::thread other([&] {
    monitor->Lock();
    monitor->Unlock();
  });
  other.join();
}

TEST(Monitor, YieldLockHandsTheMonitorToAWaitingThread) {
  TRef<TMonitor> monitor = New<TMonitor>();
  int shared = 0;
  monitor->Lock();
  monitor->Lock();  // yielding gives up every level and restores them
  std::atomic<bool> waiting{false};
  std::thread other([&] {
    waiting = true;
    monitor->Lock();
    shared = 1;
    monitor->Unlock();
  });
  ASSERT_TRUE(Eventually([&] { return waiting.load(); }));
  monitor->YieldLock();
  // shared needs no atomic: the other thread writes it under the monitor, and this thread reads it
  // after getting the monitor back.
  EXPECT_EQ(shared, 1);
  EXPECT_TRUE(monitor->HeldByCurrentThread());
  monitor->Unlock();
  monitor->Unlock();
  other.join();
}

TEST(Monitor, UnlockedSleepLetsOthersInAndRestoresTheDepth) {
  TRef<TMonitor> monitor = New<TMonitor>();
  std::atomic<int> entered{0};
  monitor->Lock();
  monitor->Lock();
  std::thread other([&] {
    monitor->Lock();
    entered = 1;
    monitor->Unlock();
  });
  while (entered.load() == 0) monitor->UnlockedSleep(1);
  // Both levels must be back after the sleeps: the first Unlock leaves the monitor held and the
  // second frees it.
  monitor->Unlock();
  EXPECT_TRUE(monitor->HeldByCurrentThread());
  monitor->Unlock();
  EXPECT_FALSE(monitor->HeldByCurrentThread());
  other.join();
}

// A worker that runs until asked to stop, sleeping outside the lock.
class TLoopMonitor : public TActiveMonitor {
 public:
  explicit TLoopMonitor(std::atomic<int>* Disposed = nullptr) : Disposed_(Disposed) {}
  bool StartLoop(bool StartLocked) {
    return StartThread(TWorkMethod::Of<&TLoopMonitor::Loop>(this), StartLocked);
  }
  bool StartOnce() { return StartThread(TWorkMethod::Of<&TLoopMonitor::Once>(this), false); }

  std::atomic<bool> HadLockAtStart{false};
  std::atomic<int> Rounds{0};
  std::atomic<bool> Release{false};

 protected:
  // The counter belongs to the test and must outlive the monitor, since disposal may run on the
  // worker's side after the test has given up its reference.
  void Dispose() override {
    if (Disposed_) Disposed_->fetch_add(1);
    TActiveMonitor::Dispose();
  }

 private:
  // Whether the worker starts with the lock or takes it here, it holds exactly one level, which
  // the final Unlock returns. Callers of Lock get in during UnlockedSleep, because the stop flag
  // and the counter are handled with the lock held.
  void Loop() {
    HadLockAtStart = HeldByCurrentThread();
    if (!HadLockAtStart) Lock();
    while (!StopRequested()) {
      ++Rounds;
      UnlockedSleep(1);
    }
    Unlock();
  }
  // Ignores stop requests and ends only through Release, so Terminate does not end this worker.
  // Setting Release before the start makes it finish at once.
  void Once() {
    while (!Release.load()) SleepMs(1);
  }
  std::atomic<int>* Disposed_;
};

TEST(ActiveMonitor, StartLockedKeepsCallersOutUntilTheWorkerHasTheLock) {
  TRef<TLoopMonitor> monitor = New<TLoopMonitor>();
  ASSERT_TRUE(monitor->StartLoop(true));
  // This Lock succeeds only after the worker has had the monitor and let go of it in
  // UnlockedSleep. By then HadLockAtStart is set, so it can be checked without waiting.
  monitor->Lock();
  EXPECT_EQ(monitor->State(), TActiveMonitor::stRunning);
  EXPECT_TRUE(monitor->HadLockAtStart.load());
  monitor->Unlock();
  monitor->Terminate();
  monitor->WaitFor();
  EXPECT_EQ(monitor->State(), TActiveMonitor::stDone);
}

TEST(ActiveMonitor, SecondStartIsRefusedAndMakesNoThread) {
  TRef<TLoopMonitor> monitor = New<TLoopMonitor>();
  ASSERT_TRUE(monitor->StartLoop(false));
  TActiveThread* first = monitor->Thread();
  const int32_t running = ActiveThreadCount();
  EXPECT_FALSE(monitor->StartLoop(false));
  EXPECT_EQ(monitor->Thread(), first);
  EXPECT_EQ(ActiveThreadCount(), running);
  monitor->Terminate();
  monitor->WaitFor();
}

TEST(ActiveMonitor, WaitForReturnsAtOnceWhenTheWorkerFinishedOrNeverStarted) {
  TRef<TLoopMonitor> idle = New<TLoopMonitor>();
  idle->WaitFor();
  EXPECT_EQ(idle->State(), TActiveMonitor::stNeverStarted);

  TRef<TLoopMonitor> monitor = New<TLoopMonitor>();
  monitor->Release = true;
  ASSERT_TRUE(monitor->StartOnce());
  monitor->WaitFor();
  EXPECT_EQ(monitor->State(), TActiveMonitor::stDone);
  monitor->WaitFor();  // again: at once
}

TEST(ActiveMonitor, ReleasedWhileRunningItIsDisposedWhenTheWorkerEnds) {
  std::atomic<int> disposed{0};
  TLoopMonitor* monitor = Create<TLoopMonitor>(&disposed);
  ASSERT_TRUE(monitor->StartOnce());
  // Gives up the test's only reference. The pointer stays usable just because the worker, still
  // waiting for Release, keeps the monitor alive.
  monitor->Free();
  EXPECT_EQ(disposed.load(), 0);
  // Still alive: the worker holds it until it has seen this.
  monitor->Release = true;
  EXPECT_TRUE(Eventually([&] { return disposed.load() == 1; }));
  EXPECT_EQ(WaitForActiveThreads(10000), 0);
}

// Takes the place of pthread_create and, like it, returns the error code instead of setting errno.
// The thread handle is never written.
int RefuseToCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST(ActiveMonitor, FailedStartLeavesTheMonitorStopped) {
  // Both modes matter: after a failed locked start the monitor must not stay reserved for a worker
  // that does not exist, or the Lock below would hang.
  for (const bool startLocked : {false, true}) {
    TRef<TLoopMonitor> monitor = New<TLoopMonitor>();
    const int32_t before = ActiveThreadCount();
    platform::SetThreadCreator(RefuseToCreate);
    const bool started = monitor->StartLoop(startLocked);
    // The real creator is put back before any check, so that a failing check cannot leave it
    // replaced and the later start gets a real thread.
    platform::SetThreadCreator(nullptr);
    EXPECT_FALSE(started);
    EXPECT_EQ(monitor->State(), TActiveMonitor::stNeverStarted);
    EXPECT_EQ(monitor->Thread(), nullptr);
    EXPECT_EQ(ActiveThreadCount(), before);
    // Neither waits for a worker that never comes.
    monitor->Lock();
    monitor->Unlock();
    monitor->WaitFor();
    // A later start works.
    ASSERT_TRUE(monitor->StartLoop(startLocked));
    monitor->Terminate();
    monitor->WaitFor();
  }
}

TEST(ActiveMonitor, StartWithoutMethodFailsAnAssertion) {
  TRef<TLoopMonitor> monitor = New<TLoopMonitor>();
  EXPECT_THROW(monitor->StartThread({}, false), EAssertionFailed);
}

TEST(MonitorUnit, GlobalLockIsReentrantAndExcludesOtherThreads) {
  ASSERT_TRUE(GlobalMonitorLock());
  ASSERT_TRUE(GlobalMonitorLock());
  std::atomic<bool> taken{false};
  std::thread other([&] {
    if (GlobalMonitorLock()) {
      taken = true;
      GlobalMonitorUnlock();
    }
  });
  GlobalMonitorUnlock();
  SleepMs(10);
  EXPECT_FALSE(taken.load());
  GlobalMonitorUnlock();
  other.join();
  EXPECT_TRUE(taken.load());
}

TEST(MonitorUnit, RunningWorkersAreThoseStillInTheirMethod) {
  // The counters cover the whole process, so the test compares with their values at the start
  // instead of with fixed numbers.
  const int32_t running = RunningWorkerCount(), active = ActiveThreadCount();
  TRef<TLoopMonitor> monitor = New<TLoopMonitor>();
  ASSERT_TRUE(monitor->StartOnce());
  EXPECT_EQ(RunningWorkerCount(), running + 1);
  monitor->Release = true;
  monitor->WaitFor();
  // Finished but held: still active, no longer running.
  EXPECT_TRUE(Eventually([&] { return RunningWorkerCount() == running; }));
  EXPECT_EQ(ActiveThreadCount(), active + 1);
  // Dropping the last reference also takes the finished thread off the active count, and does so
  // before Reset returns, since the next line checks without waiting.
  monitor.Reset();
  EXPECT_EQ(ActiveThreadCount(), active);
}

// The program of the next case, in a process of its own: it ends holding a
// monitor whose worker has finished (reachable from a static, as a program's
// singleton would be).
constexpr char kHeldMonitorChild[] = "XYL_HELD_MONITOR_CHILD";
TLoopMonitor* HeldAtTheEnd = nullptr;

TEST(MonitorUnit, DISABLED_EndHoldingAFinishedMonitor) {
  // Without the variable this case skips itself, so running the disabled tests by hand does not
  // end the whole test program with code 7.
  if (!std::getenv(kHeldMonitorChild)) GTEST_SKIP();
  // The monitor is left alive on purpose and must not be reported as a leak.
  LeakReportOff = true;
  HeldAtTheEnd = Create<TLoopMonitor>();
  HeldAtTheEnd->Release = true;
  if (!HeldAtTheEnd->StartOnce()) _exit(3);
  HeldAtTheEnd->WaitFor();
  if (!Eventually([] { return RunningWorkerCount() == 0; }) || ActiveThreadCount() != 1) _exit(4);
  // std::exit runs the program's normal end, which is what is being measured. The failure paths
  // use _exit to bypass it, with codes 3 for a failed start and 4 for unexpected counts.
  std::exit(7);
}

TEST(MonitorUnit, AProgramEndingWithAHeldFinishedMonitorEndsAtOnce) {
  // Everything the child needs is made before the fork: a forked child of a
  // program with threads may not allocate before its exec.
  // The finished worker is never joined there, by design: the thread checker
  // is told not to report it.
  const char* checker = std::getenv("TSAN_OPTIONS");
  // Options already set are kept and the new one is appended after a colon: "a=1" becomes
  // "TSAN_OPTIONS=a=1:report_thread_leaks=0". The copy loop then leaves out the inherited entry,
  // so the variable occurs once.
  std::vector<std::string> environment = {
      std::string(kHeldMonitorChild) + "=1",
      "TSAN_OPTIONS=" + std::string(checker ? checker : "") + (checker && *checker ? ":" : "") +
          "report_thread_leaks=0"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TSAN_OPTIONS=", 13) != 0) environment.emplace_back(*e);
  std::vector<char*> envp;
  // The pointers refer to the strings inside environment, so they are collected only after that
  // vector has stopped growing.
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  char program[] = "held_monitor_child", all[] = "--gtest_also_run_disabled_tests",
       filter[] = "--gtest_filter=MonitorUnit.DISABLED_EndHoldingAFinishedMonitor";
  char* argv[] = {program, all, filter, nullptr};
  const uint64_t start = GetCurrentTicks();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Runs this same test binary again. execve returns only on failure, and code 5 then tells that
    // apart from the child's own codes.
    execve("/proc/self/exe", argv, envp.data());
    _exit(5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const uint64_t elapsed = GetCurrentTicks() - start;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
  // The end waited for no worker: well below the 10 s it allows a running
  // one (this program starts and ends in about a second, slow builds too).
  EXPECT_LT(elapsed, 8000u);
}

// A box that accepts while Accept is set and keeps what it took.
class TListBox : public TPostBox {
 public:
  bool Send(int32_t, TRefObject* Item) override {
    core::Free(Item);
    return false;
  }
  bool Accept = true;
  int Cleared = 0;
  TRef<TRefObject> Kept;

 protected:
  // A refused item is left untouched, because Post releases it; freeing it here as well would
  // release it twice. An accepted item is adopted, so the caller's reference passes to Kept
  // without another being added.
  bool DoPost(int32_t, TRefObject* Item) override {
    if (!Accept) return false;
    Kept = TRef<TRefObject>::Adopt(Item);
    return true;
  }
  void Clear() override {
    ++Cleared;
    Kept.Reset();
  }
};

TEST(PostBox, RefusedOrClosedPostsReleaseTheItemOnce) {
  std::atomic<int> disposed{0};
  TRef<TListBox> box = New<TListBox>();
  EXPECT_TRUE(box->Post(1, Create<TCounted>(&disposed)));
  EXPECT_EQ(disposed.load(), 0);
  box->Accept = false;
  EXPECT_FALSE(box->Post(2, Create<TCounted>(&disposed)));
  EXPECT_EQ(disposed.load(), 1);
  box->Accept = true;
  box->Close();
  EXPECT_EQ(disposed.load(), 2);  // Clear dropped the kept item
  // Accept is true again here, so the refusal comes from the closed box and not from DoPost.
  EXPECT_FALSE(box->Post(3, Create<TCounted>(&disposed)));
  EXPECT_EQ(disposed.load(), 3);
  box->Close();
  EXPECT_EQ(box->Cleared, 1);
  EXPECT_TRUE(box->Closed());
}

// The report arrives on the worker's thread while the test reads the text on its own, so both
// sides take this lock.
std::mutex g_ReportedLock;
std::string g_Reported;
void CollectReport(const std::string& Message) {
  std::lock_guard<std::mutex> guard(g_ReportedLock);
  g_Reported += Message;
}

TEST(ActiveMonitor, WorkerRaisingSomethingNotAnExceptionStillEndsProperly) {
  SetExceptionPresenter(CollectReport);
  g_Reported.clear();
  struct TWork {
    void Run() { throw 7; }
  } work;
  TRef<TActiveMonitor> monitor = New<TActiveMonitor>();
  ASSERT_TRUE(monitor->StartThread(TActiveMonitor::TWorkMethod::Of<&TWork::Run>(&work), false));
  // Waiting with Eventually first turns a worker that never reaches stDone into a failed check
  // instead of a hang in WaitFor.
  ASSERT_TRUE(testing_support::Eventually([&] { return monitor->State() == TActiveMonitor::stDone; }));
  monitor->WaitFor();
  SetExceptionPresenter(nullptr);
  std::lock_guard<std::mutex> guard(g_ReportedLock);
  EXPECT_EQ(g_Reported, "unknown exception");
}
}  // namespace
}  // namespace core
