#include "platform/kernel/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/kernel/event.h"
#include "platform/kernel/system_info.h"

namespace platform {
namespace {

struct TProbe {
  std::atomic<uint32_t> Tid{0};
  std::atomic<int> Nice{99};
  TManualEvent Release;
};

void RecordAndWait(void* Argument) {
  auto* probe = static_cast<TProbe*>(Argument);
  probe->Tid = CurrentThreadId();
  probe->Release.Wait(kInfinite);
  probe->Nice = CurrentThreadNice();
}

TEST(OsThread, RunsTheBodyOnANewThreadAndJoins) {
  TProbe probe;
  TOsThread thread;
  EXPECT_FALSE(thread.Join());  // never started
  ASSERT_TRUE(thread.Start(RecordAndWait, &probe));
  EXPECT_TRUE(thread.Running());
  EXPECT_TRUE(thread.Joinable());
  EXPECT_FALSE(thread.Start(RecordAndWait, &probe));  // one thread at a time
  const uint32_t tid = thread.Tid();
  EXPECT_NE(tid, 0u);
  EXPECT_NE(tid, CurrentThreadId());
  probe.Release.Set();
  EXPECT_TRUE(thread.Join());
  EXPECT_TRUE(thread.Join());  // again: still ended
  EXPECT_FALSE(thread.Running());
  EXPECT_EQ(probe.Tid, tid);
  // Joined threads can be followed by a new one.
  ASSERT_TRUE(thread.Start(RecordAndWait, &probe));
  EXPECT_TRUE(thread.Join());
}

TEST(OsThread, ADetachedThreadMayOutliveItsObject) {
  TProbe probe;
  auto* thread = new TOsThread;
  ASSERT_TRUE(thread->Start(RecordAndWait, &probe));
  thread->Detach();
  EXPECT_FALSE(thread->Joinable());
  EXPECT_TRUE(thread->Running());
  EXPECT_FALSE(thread->Join());
  delete thread;
  probe.Release.Set();
  while (probe.Nice == 99) sched_yield();
}

TEST(OsThread, APriorityBelowNormalBecomesTheThreadsNiceValue) {
  TProbe probe;
  TOsThread thread;
  ASSERT_TRUE(thread.Start(RecordAndWait, &probe));
  EXPECT_EQ(thread.GetPriority(), kThreadPriorityNormal);
  // Lowering is always permitted.
  ASSERT_TRUE(thread.SetPriority(kThreadPriorityLowest));
  EXPECT_EQ(thread.GetPriority(), kThreadPriorityLowest);
  probe.Release.Set();
  thread.Join();
  EXPECT_EQ(probe.Nice, NiceForThreadPriority(kThreadPriorityLowest));
  EXPECT_EQ(thread.GetPriority(), kThreadPriorityLowest);   // kept after the end
  EXPECT_FALSE(thread.SetPriority(kThreadPriorityNormal));  // no thread to change
}

TEST(OsThread, PriorityScaleMapsOntoNiceAndBack) {
  struct TCase {
    int Priority, Nice;
  };
  const TCase cases[] = {{kThreadPriorityIdle, 19},         {kThreadPriorityLowest, 10},
                         {kThreadPriorityBelowNormal, 5},   {kThreadPriorityNormal, 0},
                         {kThreadPriorityAboveNormal, -5},  {kThreadPriorityHighest, -10},
                         {kThreadPriorityTimeCritical, -20}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Priority);
    EXPECT_EQ(NiceForThreadPriority(c.Priority, 0), c.Nice);
    EXPECT_EQ(ThreadPriorityForNice(c.Nice, 0), c.Priority);
  }
  EXPECT_EQ(NiceForThreadPriority(-100, 0), 19);
  EXPECT_EQ(NiceForThreadPriority(7, 0), -10);  // between highest and time-critical
  EXPECT_EQ(ThreadPriorityForNice(3, 0), kThreadPriorityBelowNormal);
}

TEST(OsThread, PrioritiesCountFromTheProcessesNiceValue) {
  struct TCase {
    int Base, Priority, Nice;
  };
  const TCase cases[] = {
      {10, kThreadPriorityNormal, 10},      {10, kThreadPriorityBelowNormal, 15}, {10, kThreadPriorityLowest, 19},
      {10, kThreadPriorityAboveNormal, 5},  {10, kThreadPriorityIdle, 19},        {10, kThreadPriorityTimeCritical, -20},
      {-15, kThreadPriorityHighest, -20},   {-15, kThreadPriorityIdle, 19},       {-15, kThreadPriorityLowest, -5},
      {19, kThreadPriorityBelowNormal, 19}, {19, kThreadPriorityNormal, 19},      {19, kThreadPriorityHighest, 9},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.Base << ", priority " << c.Priority);
    EXPECT_EQ(NiceForThreadPriority(c.Priority, c.Base), c.Nice);
  }
  // Back from nice: the base itself is normal; where the range's end folds
  // priorities onto one value, the one nearest normal answers, at either end.
  EXPECT_EQ(ThreadPriorityForNice(10, 10), kThreadPriorityNormal);
  EXPECT_EQ(ThreadPriorityForNice(15, 10), kThreadPriorityBelowNormal);
  EXPECT_EQ(ThreadPriorityForNice(19, 10), kThreadPriorityLowest);
  EXPECT_EQ(ThreadPriorityForNice(19, 19), kThreadPriorityNormal);
  EXPECT_EQ(ThreadPriorityForNice(0, 0), kThreadPriorityNormal);
  EXPECT_EQ(ThreadPriorityForNice(-20, -20), kThreadPriorityNormal);
  EXPECT_EQ(ThreadPriorityForNice(-20, -15), kThreadPriorityAboveNormal);
  EXPECT_EQ(ThreadPriorityForNice(-20, -12), kThreadPriorityHighest);
  EXPECT_EQ(ThreadPriorityForNice(-15, 0), kThreadPriorityTimeCritical);  // a tie between two values
}

// The thread cases again in a process started 10 nice steps down, as
// `nice -n 10` starts a program: a new thread is normal there, and lowering
// it counts from 10.
TEST(OsThread, ThreadCasesHoldInAProcessStartedWithANiceValue) {
  if (std::getenv("XYL_NICED_RUN")) {  // this is the run in question
    EXPECT_EQ(ProcessBaseNice(), CurrentThreadNice());
    return;
  }
  const int niced = CurrentThreadNice() + 10 > 19 ? 19 : CurrentThreadNice() + 10;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setpriority(PRIO_PROCESS, 0, niced) != 0) _exit(126);
    setenv("XYL_NICED_RUN", "1", 1);
    execl("/proc/self/exe", "niced", "--gtest_filter=OsThread.*", "--gtest_brief=1", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the thread cases failed at nice " << niced << " (output above)";
}

int RefuseToCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST(OsThread, ARefusedStartLeavesNothingRunning) {
  TProbe probe;
  probe.Release.Set();
  TOsThread thread;
  // A thread that ran before must not make the refused one look started.
  ASSERT_TRUE(thread.Start(RecordAndWait, &probe));
  ASSERT_TRUE(thread.Join());
  SetThreadCreator(RefuseToCreate);
  EXPECT_FALSE(thread.Start(RecordAndWait, &probe));
  SetThreadCreator(nullptr);
  EXPECT_FALSE(thread.Running());
  EXPECT_FALSE(thread.Joinable());
  EXPECT_EQ(thread.Tid(), 0u);
  EXPECT_FALSE(thread.Join());
}

TEST(ProcessPriority, RaiseIsRestoredOrRefusedWithoutHarm) {
  const int before = CurrentThreadNice();
  const int priority = CurrentThreadPriority();
  const bool raised = RaiseProcessPriority(10);
  const int during = CurrentThreadNice();
  EXPECT_EQ(CurrentThreadPriority(), priority) << "the raise is not the thread's own priority";
  if (raised)
    EXPECT_EQ(during, before - 10 < -20 ? -20 : before - 10);
  else
    EXPECT_LE(during, before);
  RestoreProcessPriority();
  EXPECT_EQ(CurrentThreadNice(), before);
}

// A thread that reports its own nice value when asked, until told to end.
struct TNiceProbe {
  std::atomic<int> Asked{0}, Answered{0}, Nice{99};
  std::atomic<bool> End{false};
  // Started from inside the probe's thread, for threads made by a raised thread.
  TNiceProbe* Child = nullptr;
  TOsThread ChildThread;
};

void AnswerNice(void* Argument) {
  auto* probe = static_cast<TNiceProbe*>(Argument);
  if (probe->Child) probe->ChildThread.Start(AnswerNice, probe->Child);
  while (!probe->End) {
    if (probe->Asked.load() != probe->Answered.load()) {
      probe->Nice = CurrentThreadNice();
      probe->Answered = probe->Asked.load();
    }
    sched_yield();
  }
  if (probe->Child) {
    probe->Child->End = true;
    probe->ChildThread.Join();
  }
}

int AskNice(TNiceProbe& Probe) {
  const int question = Probe.Asked.fetch_add(1) + 1;
  while (Probe.Answered.load() != question) sched_yield();
  return Probe.Nice;
}

TEST(ProcessPriority, ThreadsStartedDuringTheRaiseTakeItAndAreRestoredWithTheOthers) {
  const int before = CurrentThreadNice();
  const int raisedNice = before - 10 < -20 ? -20 : before - 10;
  ASSERT_TRUE(RaiseProcessPriority(10)) << "the tests run with the privilege to raise";
  TNiceProbe probe, child;
  probe.Child = &child;  // made by a raised thread
  TOsThread thread;
  ASSERT_TRUE(thread.Start(AnswerNice, &probe));
  EXPECT_EQ(AskNice(probe), raisedNice);
  EXPECT_EQ(AskNice(child), raisedNice);
  EXPECT_EQ(thread.GetPriority(), ThreadPriorityForNice(before))
      << "the raise is not the thread's own priority";
  RestoreProcessPriority();
  EXPECT_EQ(CurrentThreadNice(), before);
  EXPECT_EQ(AskNice(probe), before);
  EXPECT_EQ(AskNice(child), before);
  EXPECT_EQ(BoostedThreadCount(), 0u);
  probe.End = true;
  thread.Join();
}

// The raise comes between the start's look at its creator and the thread's
// creation, so the thread inherits the raised value: it must be raised once
// from its creator's own value, and restored to that.
TEST(ProcessPriority, ARaiseJustBeforeTheThreadIsMadeIsTakenOnceAndRestored) {
  const int before = CurrentThreadNice();
  const int raisedNice = before - 10 < -20 ? -20 : before - 10;
  ASSERT_GT(raisedNice, -20) << "room for a second raise to show";
  TNiceProbe probe;
  TOsThread thread;
  SetThreadCreator(
      [](pthread_t* Thread, const pthread_attr_t* Attributes, void* (*Body)(void*), void* Argument) {
        RaiseProcessPriority(10);
        return pthread_create(Thread, Attributes, Body, Argument);
      });
  ASSERT_TRUE(thread.Start(AnswerNice, &probe));
  SetThreadCreator(nullptr);
  EXPECT_EQ(CurrentThreadNice(), raisedNice);
  EXPECT_EQ(AskNice(probe), raisedNice);
  RestoreProcessPriority();
  EXPECT_EQ(AskNice(probe), before);
  EXPECT_EQ(CurrentThreadNice(), before);
  probe.End = true;
  thread.Join();
}

TEST(ProcessPriority, AThreadThatEndsDuringTheRaiseIsForgottenAndOneMadeByARaisedThreadAfterItDropsIt) {
  const int before = CurrentThreadNice();
  ASSERT_TRUE(RaiseProcessPriority(10));
  const size_t raised = BoostedThreadCount();
  TNiceProbe ended;
  TOsThread thread;
  ASSERT_TRUE(thread.Start(AnswerNice, &ended));
  AskNice(ended);
  EXPECT_EQ(BoostedThreadCount(), raised + 1);
  ended.End = true;
  thread.Join();
  // Its id may name another thread by the time of the restore.
  EXPECT_EQ(BoostedThreadCount(), raised);
  // A thread made while raised but running only after the restore drops the
  // value it inherited.
  TNiceProbe late;
  TOsThread lateThread;
  SetThreadCreator(
      [](pthread_t* Thread, const pthread_attr_t* Attributes, void* (*Body)(void*), void* Argument) {
        const int made = pthread_create(Thread, Attributes, Body, Argument);
        RestoreProcessPriority();  // after the creation, before the body
        return made;
      });
  ASSERT_TRUE(lateThread.Start(AnswerNice, &late));
  SetThreadCreator(nullptr);
  EXPECT_EQ(AskNice(late), before);
  late.End = true;
  lateThread.Join();
  EXPECT_EQ(CurrentThreadNice(), before);
}

}  // namespace
}  // namespace platform
