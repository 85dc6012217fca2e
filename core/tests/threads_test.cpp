/*
 * These tests drive the locks, the event, the atomic helpers and TThread with real threads,
 * checking results and elapsed time. The thread part builds small TThread subclasses whose Execute
 * counts, blocks, throws, ignores the stop request or frees its own object. Each test then takes
 * one through Start, WaitFor, Terminate, Kill or Free. LiveInstanceCount and WorkerCount are
 * process-wide, so a test that leaves a worker behind can upset a later one. Tests that free a
 * worker's object while it runs therefore signal through globals and wait until the workers are
 * gone.
 */
#include "core/threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/sys_lock.h"

namespace core {
namespace {

using std::chrono::milliseconds;
using TClock = std::chrono::steady_clock;

// Generous upper limit for waits that should end promptly, so a busy machine does not fail them.
// It is compared only after the call has returned.
constexpr auto kHangBound = std::chrono::seconds(5);

// The cast truncates: 79.9 ms reads as 79, so a check for at least 80 fails on a wait that ended
// even slightly early.
milliseconds Since(TClock::time_point Start) {
  return std::chrono::duration_cast<milliseconds>(TClock::now() - Start);
}

TEST(ThreadExceptions, CarryTheDefaultMessageAndDeriveFromEachOther) {
  EXPECT_STREQ(EThreadError().what(), "Korvane Exception: \"EThreadError\"");
  EXPECT_STREQ(EMutexTakeOwnershipError().what(), "Korvane Exception: \"EMutexTakeOwnershipError\"");
  EXPECT_THROW(throw EMutexTakeOwnershipError(), EThreadError);
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  TRef<TCriticalSection> section = New<TCriticalSection>();
  int counter = 0;
  // The counter is a plain int, so only the section keeps the two threads' increments apart. Each
  // Enter needs its own Leave; both threads together give 2 * 2000 = 4000.
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      section->Enter();
      section->Enter();
      ++counter;
      section->Leave();
      section->Leave();
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 4000);
}

TEST(SafeCriticalSection, TakesOverALockWhoseOwnerEnded) {
  TRef<TSafeCriticalSection> section = New<TSafeCriticalSection>();
  section->Enter();
  section->Enter();  // re-entrant
  section->Leave();
  section->Leave();
  EXPECT_FALSE(section->Abandoned());
  // The thread ends while it still owns the lock. The join makes sure its owner is gone before the
  // next Enter, which must then succeed and mark the section as abandoned.
  std::thread([&] { section->Enter(); }).join();
  section->Enter();
  EXPECT_TRUE(section->Abandoned());
  section->Leave();
}

TEST(Mutex, OnceSeenAbandonedEveryWaitAnswersFalse) {
  TRef<TMutex> mutex = New<TMutex>();
  // Starts as true so that the false seen below proves WaitFor wrote the flag.
  bool abandoned = true;
  ASSERT_TRUE(mutex->WaitFor(0, abandoned));
  EXPECT_FALSE(abandoned);
  EXPECT_TRUE(mutex->Release());

  std::thread([&] { EXPECT_TRUE(mutex->Acquire()); }).join();
  EXPECT_FALSE(mutex->WaitFor(kInfinite, abandoned));
  EXPECT_TRUE(abandoned);
  // Released again at once: the caller was told "not owned".
  EXPECT_FALSE(mutex->Release());
  // The mutex was abandoned one wait earlier, and the answer must stay the same: false at once,
  // even with an infinite timeout.
  const auto start = TClock::now();
  EXPECT_FALSE(mutex->WaitFor(kInfinite, abandoned));
  EXPECT_TRUE(abandoned);
  EXPECT_LT(Since(start), kHangBound);
  EXPECT_FALSE(mutex->Acquire());
}

TEST(Mutex, TimedWaitOnAHeldMutexNeverEndsEarly) {
  TRef<TMutex> mutex = New<TMutex>();
  ASSERT_TRUE(mutex->Acquire());
  // The wait runs on a second thread because this one holds the mutex. A plain timeout answers
  // false with the abandoned flag cleared, which tells it from an abandoned mutex.
  std::thread([&] {
    bool abandoned = true;
    const auto start = TClock::now();
    EXPECT_FALSE(mutex->WaitFor(80, abandoned));
    EXPECT_FALSE(abandoned);
    EXPECT_GE(Since(start), milliseconds(80));
    EXPECT_LT(Since(start), kHangBound);
  }).join();
  EXPECT_TRUE(mutex->Release());
}

TEST(Event, IsManualResetAndTimedWaitNeverEndsEarly) {
  TRef<TEvent> event = New<TEvent>();
  const auto start = TClock::now();
  EXPECT_FALSE(event->WaitFor(80));
  EXPECT_GE(Since(start), milliseconds(80));
  EXPECT_LT(Since(start), kHangBound);
  // The setter may run before or after the wait below begins. Both orders work because the event
  // stays set until ResetEvent.
  std::thread setter([&] { EXPECT_TRUE(event->SetEvent()); });
  EXPECT_TRUE(event->WaitFor(4000));
  setter.join();
  // A zero timeout only polls. It still answers true because the earlier successful wait did not
  // consume the signal.
  EXPECT_TRUE(event->WaitFor(0));
  EXPECT_TRUE(event->ResetEvent());
  EXPECT_FALSE(event->WaitFor(0));
}

TEST(InterlockedCounter, CountsEveryIncrementOfEveryThread) {
  TRef<TInterlockedCounter> counter = New<TInterlockedCounter>(10);
  EXPECT_EQ(counter->Increment(), 11);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) counter->Increment();
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter->Value(), 4011);
}

TEST(CompareExchangePointer, ExchangesOnlyOnAMatchAndAnswersThePreviousValue) {
  int a = 0, b = 0, c = 0;
  int* target = &a;
  // The arguments are the target, the new value and the expected value. The target holds &a, not
  // &c, so nothing is stored.
  EXPECT_EQ(CompareExchangePointer(&target, &b, &c), &a);  // no match
  EXPECT_EQ(target, &a);
  EXPECT_EQ(CompareExchangePointer(&target, &b, &a), &a);  // match
  EXPECT_EQ(target, &b);
}

TEST(MainThread, IsTheThreadThatLoadedTheProgram) {
  EXPECT_TRUE(IsMainThread());
  EXPECT_NE(MainThreadId(), 0u);
  bool other = true;
  std::thread([&] { other = IsMainThread(); }).join();
  EXPECT_FALSE(other);
}

// --- TThread -----------------------------------------------------------------

class TCountingThread : public TThread {
 public:
  TCountingThread() : TThread(u"counting") {}
  std::atomic<int> Runs{0};

 protected:
  void Execute() override { ++Runs; }
};

// Blocks on an event until asked to stop; Terminate wakes it.
class TWaitingThread : public TThread {
 public:
  TWaitingThread() : TThread(u"waiting") { Wake = New<TEvent>(); }
  TRef<TEvent> Wake;
  std::atomic<bool> Entered{false};
  // The flag is set before the wake-up, so the woken worker finds Terminated true and leaves its
  // loop. Nothing resets the event, so a Terminate that comes before the worker's wait is not
  // lost.
  void Terminate() override {
    TThread::Terminate();
    Wake->SetEvent();
  }

 protected:
  void Execute() override {
    // Tells a test that the worker is inside Execute, which IsRunning alone does not show.
    Entered = true;
    while (!Terminated()) Wake->WaitFor(kInfinite);
  }
};

// Ignores Terminated until the test lets it go.
std::atomic<bool> g_LetStubbornGo{false};
// Both flags live outside the object because the test may not touch the thread after calling Free
// on it.
std::atomic<bool> g_StubbornEnded{false};
class TStubbornThread : public TThread {
 public:
  TStubbornThread() : TThread(u"stubborn") {}

 protected:
  void Execute() override {
    while (!g_LetStubbornGo) std::this_thread::sleep_for(milliseconds(5));
    g_StubbornEnded = true;
  }
};

class TThrowingThread : public TThread {
 protected:
  void Execute() override { throw EThreadError("from the worker"); }
};

// Collects the lines of the installed log for the test's lifetime.
class TLogCapture {
 public:
  TLogCapture() : Saved_(GetLog()) {
    Saved_->_AddRef();  // SetLog frees the log it replaces; this one comes back
    TLog* log = Create<TLog>();
    // The callback uses this object's lock and lines, so the log must not stay installed longer
    // than the capture lives; the destructor puts the saved log back before those members go. The
    // lock is needed because worker threads log too.
    log->OnOutput = [this](const UString& Line) {
      std::lock_guard<std::mutex> guard(Lock_);
      Lines_.push_back(Line);
    };
    SetLog(log);
  }
  ~TLogCapture() { SetLog(Saved_); }
  bool Contains(const UString& Text) {
    std::lock_guard<std::mutex> guard(Lock_);
    for (const UString& line : Lines_)
      if (line.find(Text) != UString::npos) return true;
    return false;
  }

 private:
  TLog* Saved_;
  std::mutex Lock_;
  std::vector<UString> Lines_;
};

TEST(Thread, ANeverStartedThreadIsStoppedAndWaitsNotAtAll) {
  TRef<TCountingThread> thread = New<TCountingThread>();
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_TRUE(thread->WaitFor(kInfinite));
  EXPECT_TRUE(thread->Kill());
}

TEST(Thread, AThreadWhoseExecuteReturnsAtOnceCanBeStartedAgain) {
  TRef<TCountingThread> thread = New<TCountingThread>();
  // The count equals the run number after each wait, so every Start ran Execute exactly once and
  // WaitFor did not return before it had.
  for (int run = 1; run <= 3; ++run) {
    ASSERT_TRUE(thread->Start());
    EXPECT_TRUE(thread->WaitFor(kInfinite));
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_EQ(thread->Runs, run);
  }
}

TEST(Thread, IsRunningRightAfterStartAndASecondStartIsRefused) {
  TRef<TWaitingThread> thread = New<TWaitingThread>();
  ASSERT_TRUE(thread->Start());
  // Must hold as soon as Start returns, even if the worker has not yet reached Execute.
  EXPECT_TRUE(thread->IsRunning());
  EXPECT_FALSE(thread->Start());
  EXPECT_FALSE(thread->WaitFor(30));  // it waits for Terminate
  EXPECT_TRUE(thread->IsRunning());
  thread->Terminate();
  EXPECT_TRUE(thread->WaitFor(kInfinite));
  EXPECT_FALSE(thread->IsRunning());
}

TEST(Thread, FreeingARunningThreadStopsItThroughTerminate) {
  // A raw pointer, because the test gives up its reference itself through Free.
  TWaitingThread* thread = Create<TWaitingThread>();
  ASSERT_TRUE(thread->Start());
  while (!thread->Entered) std::this_thread::sleep_for(milliseconds(1));
  const auto start = TClock::now();
  thread->Free();
  // Staying under the dispose limit shows that Free ended the worker by waking it and did not sit
  // out its whole wait.
  EXPECT_LT(Since(start), milliseconds(TThread::kDisposeWaitMs));
}

TEST(Thread, KillStopsACooperativeThreadWithoutCancellingIt) {
  TRef<TWaitingThread> thread = New<TWaitingThread>();
  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(thread->Kill());
  EXPECT_TRUE(thread->Terminated());
  EXPECT_FALSE(thread->IsRunning());
}

TEST(Thread, FreeingAThreadThatIgnoresTerminatedCompletesAndLeavesItDetached) {
  TLogCapture log;
  // Taken after the log capture is set up, so that the capture's own objects do not count in the
  // difference below.
  const size_t liveBefore = LiveInstanceCount();
  TStubbornThread* thread = Create<TStubbornThread>();
  ASSERT_TRUE(thread->Start());
  const auto start = TClock::now();
  thread->Free();
  // Free gives the worker the full dispose wait before it gives up and logs.
  EXPECT_GE(Since(start), milliseconds(TThread::kDisposeWaitMs));
  EXPECT_TRUE(log.Contains(u"Thread \"stubborn\" does not stop"));
  // The thread still runs on the object, so the object stays (and is reported).
  EXPECT_EQ(LiveInstanceCount(), liveBefore + 3);  // the thread, its run lock, its event
  // Lets the worker finish, then the loops below wait until it is no longer counted. Otherwise it
  // could run on into the next test, which expects a worker count of exactly zero.
  g_LetStubbornGo = true;
  while (!g_StubbornEnded) std::this_thread::sleep_for(milliseconds(1));
  while (WorkerCount() > 0) std::this_thread::sleep_for(milliseconds(1));
}

TEST(Thread, AnExceptionLeavingExecuteIsLoggedAndEndsTheThread) {
  TLogCapture log;
  TRef<TThrowingThread> thread = New<TThrowingThread>();
  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(thread->WaitFor(kInfinite));
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_TRUE(log.Contains(u"from the worker"));
  EXPECT_EQ(WorkerCount(), 0);
}

// Has the signature of pthread_create and, like it, returns the error code directly instead of
// setting errno.
int RefuseThreadCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST(Thread, AFailedStartLeavesTheThreadStopped) {
  TRef<TCountingThread> thread = New<TCountingThread>();
  platform::SetThreadCreator(RefuseThreadCreate);
  const bool started = thread->Start();
  // Passing null brings the normal creator back, which the second Start below relies on.
  platform::SetThreadCreator(nullptr);
  EXPECT_FALSE(started);
  EXPECT_FALSE(thread->IsRunning());
  const auto start = TClock::now();
  EXPECT_TRUE(thread->WaitFor(kInfinite));
  EXPECT_LT(Since(start), kHangBound);
  // And it can be started properly afterwards.
  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(thread->WaitFor(kInfinite));
  // One run, not two: the refused start never reached Execute.
  EXPECT_EQ(thread->Runs, 1);
}

TEST(Thread, PriorityBelowNormalIsAppliedToTheRunningThread) {
  // No Terminate is needed at the end: letting go of the reference disposes the thread, which
  // stops the worker.
  TRef<TWaitingThread> thread = New<TWaitingThread>();
  ASSERT_TRUE(thread->Start());
  EXPECT_EQ(thread->GetPriority(), platform::kThreadPriorityNormal);
  EXPECT_TRUE(thread->SetPriority(platform::kThreadPriorityBelowNormal));
  EXPECT_EQ(thread->GetPriority(), platform::kThreadPriorityBelowNormal);
}

std::atomic<bool> g_SelfFreed{false};
class TSelfFreeingThread : public TThread {
 protected:
  void Execute() override {
    Free();  // the last reference: disposed on this very thread
    // After Free the object is gone, so Execute may only touch globals from here on.
    g_SelfFreed = true;
  }
};

TEST(Thread, ExecuteMayFreeItsOwnObject) {
  const size_t liveBefore = LiveInstanceCount();
  const int32_t workersBefore = WorkerCount();
  TSelfFreeingThread* thread = Create<TSelfFreeingThread>();
  // This is the last use of the pointer, since the worker may already have freed the object. The
  // first loop below sees Free return, the second waits for the worker itself to wind down.
  ASSERT_TRUE(thread->Start());
  while (!g_SelfFreed) std::this_thread::sleep_for(milliseconds(1));
  while (WorkerCount() > workersBefore) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_EQ(LiveInstanceCount(), liveBefore);
}

TEST(Thread, WorkersAreCountedWhileTheyRun) {
  TRef<TWaitingThread> thread = New<TWaitingThread>();
  const int32_t before = WorkerCount();
  ASSERT_TRUE(thread->Start());
  while (!thread->Entered) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_EQ(WorkerCount(), before + 1);
  thread->Terminate();
  thread->WaitFor(kInfinite);
  EXPECT_EQ(WorkerCount(), before);
}

}  // namespace
}  // namespace core
