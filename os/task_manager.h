// Small background jobs run one after another on one worker thread, each
// reported on the GUI thread when done.
//
// A caller takes an id (NewTaskId), subscribes to that code of the manager's
// Events, and adds tasks under it. The worker exists only while there is
// work: the first task starts it, and a completion that leaves its queue
// empty lets it go (a task added after that starts a new one).
//
// Threads: AddTask, the completion events and the manager's end on the GUI
// thread; Execute on the worker; NewTaskId on any thread. Because the worker
// waits for each delivery, listeners may move results out of the task.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/app_postman.h"
#include "core/list.h"
#include "core/monitors.h"
#include "core/ref_object.h"
#include "os/events.h"

namespace os {

class TTask : public core::TRefObject {
 public:
  int32_t TaskId = 0;  // set when the task is added
  // The job, on the worker thread. An exception is logged; the task is
  // reported all the same.
  virtual void Execute() = 0;
};

class TExecuter : public core::TActiveMonitor {
 public:
  // PostBox: where finished tasks go; referenced.
  TExecuter(core::TAppPostBox* PostBox, int32_t PostId);
  bool Start();
  // Under the lock: the task joins the queue (the executer owns it).
  void Enqueue(int32_t TaskId, TTask* Task);
  // Under the lock.
  bool QueueEmpty();

  core::TAppPostBox* const PostBox;
  const int32_t PostId;

 protected:
  void Dispose() override;

 private:
  void Run();
  TTask* Next();
  core::TList* Queue_;  // of TTask, oldest first; owned
};

class TTaskManager : public core::TRefObject {
 public:
  TTaskManager();

  // Completion events: code = task id, parameter = the finished task.
  TEvents* Events() const { return Events_; }
  TExecuter* Executer() const { return Executer_; }
  // The manager takes Task. GUI thread.
  void AddTask(int32_t TaskId, TTask* Task);
  int32_t NewTaskId() { return LastTaskId_.fetch_add(1) + 1; }

 protected:
  void Dispose() override;

 private:
  void TaskDone(int32_t Id, core::TRefObject* Data);
  core::TAppPostBox* PostBox_ = nullptr;
  TExecuter* Executer_ = nullptr;
  TEvents* Events_ = nullptr;
  std::atomic<int32_t> LastTaskId_{0};
};

// The process's manager, made on first use (any thread) and freed at exit.
TTaskManager* GetTaskManager();
// A new task id: 1, 2, 3 ... Any thread.
int32_t NewTaskId();
// Frees the manager now; the next GetTaskManager makes a new one. GUI thread.
void FreeTaskManager();

}  // namespace os
