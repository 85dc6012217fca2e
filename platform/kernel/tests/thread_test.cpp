#include "platform/kernel/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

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
    EXPECT_EQ(NiceForThreadPriority(c.Priority), c.Nice);
    EXPECT_EQ(ThreadPriorityForNice(c.Nice), c.Priority);
  }
  EXPECT_EQ(NiceForThreadPriority(-100), 19);
  EXPECT_EQ(NiceForThreadPriority(7), -10);  // between highest and time-critical
  EXPECT_EQ(ThreadPriorityForNice(3), kThreadPriorityBelowNormal);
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
  const bool raised = RaiseProcessPriority(10);
  const int during = CurrentThreadNice();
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
