// Folder change monitors: one folder (optionally its subtree) watched, each
// change reported on the GUI thread.
//
// NewFolderMonitor makes the installed kind; this system's is TFolderMonitor
// (inotify, one watcher thread per active monitor). TFolderMonitorStub, the
// placeholder for systems without notifications, refuses every Start.
//
// Reports: a change wakes the watcher, which lets Delay ms pass (changes
// meanwhile belong to the same report, so a burst of writes gives one
// report), then posts the report to the GUI thread and waits until it has
// been handled. A report that arrives after the monitor let its watcher go
// is dropped and ends that watcher. Changes made while a report is handled
// give the next report.
//
// Threads: create, Start, Stop and free on the GUI thread; OnChange runs
// there. A watcher stopped while it waits for the GUI thread cannot be
// waited for; it is kept in a list and freed by a later Stop once it ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/event_list.h"
#include "core/ref_object.h"
#include "core/threads.h"
#include "core/types.h"

namespace platform {
class TFolderChangeHandle;
}

namespace os {

using core::UString;

// Start flags.
enum TFolderMonitorFlags : uint32_t {
  fmSubtree = 1,     // the whole subtree
  fmAttributes = 2,  // attribute changes too
};

class TFolderChangeMonitor : public core::TRefObject {
 public:
  using TChangeEvent = std::function<void(TFolderChangeMonitor* Monitor)>;

  // Events: where reports go (the application); referenced. Nil fails an assertion.
  explicit TFolderChangeMonitor(core::TPostEventListEx* Events);

  core::TPostEventListEx* Events() const { return Events_.Get(); }
  UString Path;         // the folder watched; empty when stopped
  bool Active = false;  // a watch is running
  TChangeEvent OnChange;
  int32_t Delay = 100;  // ms a report waits for more changes

  // Stops a running watch first; false when the folder cannot be watched.
  virtual bool Start(const UString& Path, uint32_t Flags) = 0;
  virtual void Stop() = 0;

 protected:
  void Dispose() override;

 private:
  core::TRef<core::TPostEventListEx> Events_;
};

class TFolderMonitorStub : public TFolderChangeMonitor {
 public:
  using TFolderChangeMonitor::TFolderChangeMonitor;
  bool Start(const UString&, uint32_t) override { return false; }
  void Stop() override {}
};

class TFolderWatcher;

class TFolderMonitor : public TFolderChangeMonitor {
 public:
  explicit TFolderMonitor(core::TPostEventListEx* Events);
  bool Start(const UString& Path, uint32_t Flags) override;
  void Stop() override;

  uint32_t HandlerId() const { return HandlerId_; }
  TFolderWatcher* Watcher() const { return Watcher_; }

 protected:
  void Dispose() override;

 private:
  void HandleReport(core::TRefObject* Sender, uint32_t Id, core::TRefObject* Data);
  uint32_t HandlerId_ = 0;
  TFolderWatcher* Watcher_ = nullptr;  // owned while active
};

// The thread of one active TFolderMonitor.
class TFolderWatcher : public core::TThread {
 public:
  TFolderWatcher(std::unique_ptr<platform::TFolderChangeHandle> Handle, const UString& Path,
                 core::TPostEventListEx* Events, uint32_t HandlerId, int32_t Delay);

  // Any thread: sets Terminated and wakes every wait.
  void Terminate() override;
  // The owner lets go: nothing more is sent.
  void Detach() { Detached_.store(true, std::memory_order_release); }

  const UString Path;
  const uint32_t HandlerId;
  const int32_t Delay;
  std::atomic<bool> Handled{false};     // set by the monitor's handler
  std::atomic<bool> InCallback{false};  // a report is on its way to the GUI thread
  TFolderWatcher* NextZombie = nullptr;

 protected:
  void Execute() override;
  void Dispose() override;

 private:
  std::unique_ptr<platform::TFolderChangeHandle> Handle_;
  // Referenced until the thread ends (or the watcher goes, when it never ran).
  std::atomic<core::TPostEventListEx*> Events_;
  std::atomic<bool> Detached_{false};
};

// Stopped watchers whose thread has not ended yet.
int32_t ZombieWatcherCount();
// Frees the zombie watchers whose thread has ended.
void FreeFinishedZombieWatchers();

using TFolderMonitorCreator = TFolderChangeMonitor* (*)(core::TPostEventListEx* Events);
// A new monitor of the installed kind (the caller owns it).
TFolderChangeMonitor* NewFolderMonitor(core::TPostEventListEx* Events);
// Installs Creator; nil installs this system's (inotify) monitor again.
void SetFolderMonitorCreator(TFolderMonitorCreator Creator);
// The placeholder creator (monitors that refuse to start).
TFolderChangeMonitor* NewFolderMonitorStub(core::TPostEventListEx* Events);

}  // namespace os
