/*
 * Checks that queued tasks run one after another on a worker thread while their completions are
 * reported on the main thread. A test adds tasks under an id and then pumps the application's
 * messages in HandleUntil; that pumping is what lets the completions reach a TListener or another
 * handler registered for the id. The fixture frees the global manager around each test, so ids and
 * workers do not carry over. The last two tests drop the manager, or end a whole process, while
 * work is still queued.
 */
#include "os/task_manager.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/tests/worker_test_support.h"
#include "core/threads.h"
#include "core/ticks.h"

namespace os {
namespace {

using core::testing_support::TTestApplication;

// Records where it ran and in which order.
class TRecordingTask : public TTask {
 public:
  // The task keeps a bare pointer, so the vector must outlive the tasks that write to it. The
  // tests read it after the completions have been handled.
  TRecordingTask(std::vector<int>* Order, int Value) : Value(Value), Order_(Order) {}
  void Execute() override {
    OnMainThread = core::IsMainThread();
    Order_->push_back(Value);  // only the one worker writes, one task at a time
  }
  const int Value;
  // Starts as true so that a task reported without having run fails the listener's check, which
  // expects false.
  bool OnMainThread = true;

 private:
  std::vector<int>* Order_;
};

class TFailingTask : public TTask {
 public:
  void Execute() override { throw std::runtime_error("task error"); }
};

// Collects the completions of one task id on the GUI thread.
class TListener {
 public:
  // The handler is bound to this object, so the destructor must remove it under the same id. A
  // listener is a local of its test and so goes before TearDown frees the manager it points to.
  TListener(TTaskManager* Manager, int32_t Id) : Manager_(Manager), Id_(Id) {
    Manager->Events()->AddCodes({Id}, core::TEventHandler::Of<&TListener::Done>(this));
  }
  ~TListener() { Manager_->Events()->Remove(Id_, core::TEventHandler::Of<&TListener::Done>(this)); }
  std::vector<int> Values;
  std::vector<bool> ExecuterLeft;  // the executer's queue was empty at the report
  // Run at the end of each completion, while the manager is still delivering it; a test can add a
  // further task from here.
  std::function<void()> Then;

 private:
  void Done(core::TRefObject*, uint32_t, core::TRefObject* Data) {
    EXPECT_TRUE(core::IsMainThread());
    // The cast is unchecked: tasks added under a listener's id have to be TRecordingTask.
    Values.push_back(static_cast<TRecordingTask*>(Data)->Value);
    EXPECT_FALSE(static_cast<TRecordingTask*>(Data)->OnMainThread);
    if (Then) Then();
  }
  TTaskManager* Manager_;
  int32_t Id_;
};

// Handles the application's messages, blocking in the loop, until Condition
// holds or 20 s passed.
template <class F>
bool HandleUntil(TTestApplication& App, F Condition) {
  const uint64_t start = core::GetCurrentTicks();
  while (!Condition()) {
    const uint64_t spent = core::GetCurrentTicks() - start;
    if (spent >= 20000) return false;
    // The wait gets just the time that is left, so many messages cannot stretch the limit: after
    // 5000 ms spent, it may block for 15000 ms at most.
    App->WaitAndProcessMessage(int32_t(20000 - spent));
  }
  return true;
}

class TaskManager : public ::testing::Test {
 protected:
  // Freeing first makes the next use create a new manager, which IdsCountFromOne needs to get 1
  // whichever tests ran before it.
  void SetUp() override { FreeTaskManager(); }
  void TearDown() override { FreeTaskManager(); }
  void WaitForWorkers() {
    const uint64_t start = core::GetCurrentTicks();
    // The short wait makes the loop look at the thread count again even if the ending worker sends
    // no message.
    while (core::ActiveThreadCount() > 0 && core::GetCurrentTicks() - start < 20000)
      app->WaitAndProcessMessage(10);
    EXPECT_EQ(core::ActiveThreadCount(), 0);
  }
  TTestApplication app;
};

TEST_F(TaskManager, IdsCountFromOne) {
  EXPECT_EQ(NewTaskId(), 1);
  EXPECT_EQ(NewTaskId(), 2);
  // The free function and the method draw from one counter, so the third id follows the first two.
  EXPECT_EQ(GetTaskManager()->NewTaskId(), 3);
}

TEST_F(TaskManager, TasksRunInOrderOnOneWorkerThatLeavesWhenIdle) {
  TTaskManager* manager = GetTaskManager();
  const int32_t id = NewTaskId();
  TListener listener(manager, id);
  std::vector<int> order;
  for (int i = 1; i <= 3; ++i) manager->AddTask(id, core::Create<TRecordingTask>(&order, i));
  ASSERT_NE(manager->Executer(), nullptr);
  ASSERT_TRUE(HandleUntil(app, [&] { return listener.Values.size() == 3; }));
  EXPECT_EQ(listener.Values, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  // The worker must already be let go when the last completion has been handled; the next AddTask
  // then has to start a new one.
  EXPECT_EQ(manager->Executer(), nullptr);
  manager->AddTask(id, core::Create<TRecordingTask>(&order, 4));
  EXPECT_NE(manager->Executer(), nullptr);
  ASSERT_TRUE(HandleUntil(app, [&] { return listener.Values.size() == 4; }));
  EXPECT_EQ(manager->Executer(), nullptr);
}

TEST_F(TaskManager, AListenerAddingATaskKeepsTheWorker) {
  TTaskManager* manager = GetTaskManager();
  const int32_t id = NewTaskId();
  TListener listener(manager, id);
  std::vector<int> order;
  TExecuter* first = nullptr;
  listener.Then = [&] {
    if (listener.Values.size() == 1) {
      // The first completion is still being handled here, so the executer is present and the new
      // task must join its queue. Comparing the pointers at the second completion shows that no
      // other worker took over.
      first = manager->Executer();
      manager->AddTask(id, core::Create<TRecordingTask>(&order, 2));
    } else {
      // The second completion came from the same worker.
      EXPECT_EQ(manager->Executer(), first);
    }
  };
  manager->AddTask(id, core::Create<TRecordingTask>(&order, 1));
  ASSERT_TRUE(HandleUntil(app, [&] { return listener.Values.size() == 2; }));
  EXPECT_EQ(manager->Executer(), nullptr);
}

TEST_F(TaskManager, ListenersHearOnlyTheirOwnIds) {
  TTaskManager* manager = GetTaskManager();
  const int32_t a = NewTaskId(), b = NewTaskId();
  TListener first(manager, a), second(manager, b);
  std::vector<int> order;
  manager->AddTask(a, core::Create<TRecordingTask>(&order, 10));
  manager->AddTask(b, core::Create<TRecordingTask>(&order, 20));
  manager->AddTask(a, core::Create<TRecordingTask>(&order, 11));
  ASSERT_TRUE(HandleUntil(app, [&] { return first.Values.size() + second.Values.size() == 3; }));
  EXPECT_EQ(first.Values, (std::vector<int>{10, 11}));
  EXPECT_EQ(second.Values, std::vector<int>{20});
}

TEST_F(TaskManager, AFailingTaskIsReportedAndTheWorkerGoesOn) {
  TTaskManager* manager = GetTaskManager();
  const int32_t id = NewTaskId();
  int reports = 0;
  // A plain counter stands in for TListener, which would cast the failed task to TRecordingTask.
  // The handler is kept in a variable so that Remove gets the same one that was added.
  auto count = [&](core::TRefObject*, uint32_t, core::TRefObject*) { ++reports; };
  core::TEventHandler handler(count);
  manager->Events()->AddCodes({id}, handler);
  manager->AddTask(id, core::Create<TFailingTask>());
  manager->AddTask(id, core::Create<TFailingTask>());
  ASSERT_TRUE(HandleUntil(app, [&] { return reports == 2; }));
  manager->Events()->Remove(id, handler);
}

TEST_F(TaskManager, FreeingTheManagerWithWorkQueuedEndsCleanly) {
  // Atomic, because tasks may be released on the worker or on the main thread. Counting in Dispose
  // measures the freeing of tasks, whether or not they ran.
  std::atomic<int> disposed{0};
  class TSlowTask : public TTask {
   public:
    explicit TSlowTask(std::atomic<int>* D) : D_(D) {}
    void Execute() override { core::SleepMs(20); }

   protected:
    void Dispose() override {
      D_->fetch_add(1);
      TTask::Dispose();
    }

   private:
    std::atomic<int>* D_;
  };
  TTaskManager* manager = GetTaskManager();
  // Five tasks of 20 ms need about 100 ms, so freeing the manager right after finds work still
  // waiting.
  for (int i = 0; i < 5; ++i) manager->AddTask(1, core::Create<TSlowTask>(&disposed));
  FreeTaskManager();
  // The worker ends on its own (its delivery is dropped by the closed box);
  // every task is freed, queued or not, once it has gone.
  WaitForWorkers();
  EXPECT_EQ(disposed.load(), 5);
}

// The process ends (exit handlers, then static teardown) while tasks are
// queued and one is running: the exit ends cleanly all the same.
TEST(TaskManagerAtExit, ExitWithTasksQueuedEndsCleanly) {
  // The exit is tried in a child process, since std::exit would end the test program itself. The
  // parent judges by the status: a crash by signal makes WIFEXITED false.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    class TLoggingTask : public TTask {
     public:
      void Execute() override {
        core::SleepMs(30);
        core::GetLog()->Add(u"task ran");
      }
    };
    {
      // The inner scope destroys the application before std::exit, which does not run the
      // destructors of locals.
      TTestApplication app;
      // Twenty tasks of 30 ms take about 600 ms, so after the 40 ms sleep most of them are still
      // queued.
      for (int i = 0; i < 20; ++i) GetTaskManager()->AddTask(NewTaskId(), core::Create<TLoggingTask>());
      core::SleepMs(40);  // the first task is running
    }
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace os
