#include "os/task_manager.h"

#include <cstdlib>
#include <exception>
#include <mutex>

#include "core/log.h"
#include "os/file_api.h"

namespace os {

TExecuter::TExecuter(core::TAppPostBox* PostBox, int32_t PostId)
    : PostBox(PostBox), PostId(PostId), Queue_(core::Create<core::TList>()) {
  core::AddRef(PostBox);
}

bool TExecuter::Start() { return StartThread(TWorkMethod::Of<&TExecuter::Run>(this), false); }

void TExecuter::Enqueue(int32_t TaskId, TTask* Task) {
  core::TMonitorLock lock(*this);
  Task->TaskId = TaskId;
  Queue_->Add(Task);
}

bool TExecuter::QueueEmpty() {
  core::TMonitorLock lock(*this);
  return Queue_->Count() == 0;
}

TTask* TExecuter::Next() {
  core::TMonitorLock lock(*this);
  while (Queue_->Count() == 0 && !StopRequested()) YieldLock();
  if (StopRequested()) return nullptr;
  auto* task = static_cast<TTask*>(Queue_->GetItem(0));
  Queue_->Delete(0);
  return task;
}

void TExecuter::Run() {
  while (TTask* task = Next()) {
    try {
      task->Execute();
    } catch (const std::exception& error) {
      core::GetLog()->Add(u"Task failed: " + FromNativePath(error.what()));
    } catch (...) {
      core::GetLog()->Add(u"Task failed");
    }
    // Waits for the GUI thread; the task is released when it returns.
    PostBox->Send(PostId, task);
  }
}

void TExecuter::Dispose() {
  Queue_->FreeItems();
  core::FreeAndNilObj(Queue_);
  core::Free(PostBox);
  core::TActiveMonitor::Dispose();
}

TTaskManager::TTaskManager() {
  PostBox_ =
      core::NewPostBox(core::Postman(), core::TAppPostBox::THandler::Of<&TTaskManager::TaskDone>(this));
  Events_ = core::Create<TEvents>(this, 16);
}

void TTaskManager::AddTask(int32_t TaskId, TTask* Task) {
  if (!Task) return;
  if (!Executer_) {
    Executer_ = core::Create<TExecuter>(PostBox_, 0);
    if (!Executer_->Start()) {
      core::FreeAndNilObj(Executer_);
      core::GetLog()->Add(u"Task manager: no worker thread");
      Task->Free();
      return;
    }
  }
  Executer_->Enqueue(TaskId, Task);
}

void TTaskManager::TaskDone(int32_t, core::TRefObject* Data) {
  auto* task = dynamic_cast<TTask*>(Data);
  if (task && Events_) Events_->Notify(task->TaskId, task);
  if (Executer_ && Executer_->QueueEmpty()) {
    // The worker, still inside this delivery, sees the stop when it returns.
    Executer_->Terminate();
    core::FreeAndNilObj(Executer_);
  }
}

void TTaskManager::Dispose() {
  core::FreeAndNilObj(Events_);
  if (Executer_) {
    Executer_->Terminate();
    core::FreeAndNilObj(Executer_);
  }
  if (PostBox_) {
    PostBox_->Close();
    core::FreeAndNilObj(PostBox_);
  }
  core::TRefObject::Dispose();
}

namespace {

std::mutex& ManagerLock() {
  static std::mutex* lock = new std::mutex;  // used from the exit handler
  return *lock;
}
TTaskManager* Manager = nullptr;
bool ExitHandlerSet = false;

}  // namespace

TTaskManager* GetTaskManager() {
  std::lock_guard<std::mutex> guard(ManagerLock());
  if (!Manager) {
    Manager = core::Create<TTaskManager>();
    if (!ExitHandlerSet) {
      ExitHandlerSet = true;
      std::atexit(&FreeTaskManager);
    }
  }
  return Manager;
}

int32_t NewTaskId() { return GetTaskManager()->NewTaskId(); }

void FreeTaskManager() {
  TTaskManager* manager;
  {
    std::lock_guard<std::mutex> guard(ManagerLock());
    manager = Manager;
    Manager = nullptr;
  }
  core::Free(manager);
}

}  // namespace os
