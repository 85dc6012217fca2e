#include "os/folder_monitor.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/exceptions.h"
#include "core/hook_registry.h"
#include "os/file_api.h"
#include "platform/kernel/wait.h"
#include "platform/shell/folder_watch.h"

namespace os {

namespace {

// Watchers stopped while still running, newest first; freed once ended.
struct TZombies {
  std::mutex Lock;
  TFolderWatcher* Head = nullptr;
  bool ExitHandlerSet = false;
};

TZombies& Zombies() {
  static TZombies* zombies = new TZombies;  // used from an exit handler
  return *zombies;
}

void AddZombie(TFolderWatcher* Watcher) {
  std::lock_guard<std::mutex> guard(Zombies().Lock);
  Watcher->NextZombie = Zombies().Head;
  Zombies().Head = Watcher;
  if (!Zombies().ExitHandlerSet) {
    // Registered after the thread machinery it frees with is up, so it runs
    // before that machinery is torn down.
    Zombies().ExitHandlerSet = true;
    std::atexit(&FreeFinishedZombieWatchers);
  }
}

TFolderMonitorCreator& InstalledCreator() {
  static TFolderMonitorCreator creator = nullptr;
  return creator;
}

TFolderChangeMonitor* NewInotifyMonitor(core::TPostEventListEx* Events) {
  return core::Create<TFolderMonitor>(Events);
}

}  // namespace

TFolderChangeMonitor::TFolderChangeMonitor(core::TPostEventListEx* Events) : Events_(Events) {
  XYL_ASSERT(Events != nullptr, "TFolderChangeMonitor needs an event list");
}

void TFolderChangeMonitor::Dispose() {
  Events_ = core::TRef<core::TPostEventListEx>();
  core::TRefObject::Dispose();
}

TFolderMonitor::TFolderMonitor(core::TPostEventListEx* Events) : TFolderChangeMonitor(Events) {
  HandlerId_ = Events->Add(core::TEventHandler::Of<&TFolderMonitor::HandleReport>(this));
}

void TFolderMonitor::Dispose() {
  Stop();
  if (Events())
    Events()->RemoveItem(HandlerId_, core::TEventHandler::Of<&TFolderMonitor::HandleReport>(this));
  TFolderChangeMonitor::Dispose();
}

bool TFolderMonitor::Start(const UString& Path, uint32_t Flags) {
  Stop();
  if (Path.empty() || HoldsNul(Path)) return false;
  auto handle = std::make_unique<platform::TFolderChangeHandle>();
  uint32_t watchFlags = 0;
  if (Flags & fmSubtree) watchFlags |= platform::fwSubtree;
  if (Flags & fmAttributes) watchFlags |= platform::fwAttributes;
  if (!handle->Open(ToNativePath(Path), watchFlags)) return false;
  TFolderWatcher* watcher =
      core::Create<TFolderWatcher>(std::move(handle), Path, Events(), HandlerId_, Delay);
  if (!watcher->Start()) {
    watcher->Free();
    return false;
  }
  this->Path = Path;
  Watcher_ = watcher;
  Active = true;
  return true;
}

void TFolderMonitor::Stop() {
  FreeFinishedZombieWatchers();
  if (!Active) return;
  TFolderWatcher* watcher = Watcher_;
  Watcher_ = nullptr;
  Active = false;
  Path.clear();
  watcher->Detach();
  watcher->Terminate();
  // A watcher inside a report waits for this very thread: never wait for it.
  if (!watcher->InCallback.load() && watcher->WaitFor(100))
    watcher->Free();
  else
    AddZombie(watcher);
}

void TFolderMonitor::HandleReport(core::TRefObject*, uint32_t, core::TRefObject* Data) {
  auto* watcher = dynamic_cast<TFolderWatcher*>(Data);
  if (!watcher || watcher->Terminated()) return;
  if (OnChange) OnChange(this);
  watcher->Handled.store(true);
}

TFolderWatcher::TFolderWatcher(std::unique_ptr<platform::TFolderChangeHandle> Handle, const UString& Path,
                               core::TPostEventListEx* Events, uint32_t HandlerId, int32_t Delay)
    : core::TThread(u"FolderWatcher"),
      Path(Path),
      HandlerId(HandlerId),
      Delay(Delay),
      Handle_(std::move(Handle)),
      Events_(Events) {
  core::AddRef(Events);
}

void TFolderWatcher::Terminate() {
  core::TThread::Terminate();
  if (Handle_) Handle_->Stop();
}

void TFolderWatcher::Execute() {
  while (!Terminated()) {
    if (Handle_->WaitForChange(platform::kInfinite) != platform::TFolderWake::Changed) break;
    // The changes of the next Delay ms go into this report.
    if (Delay > 0 && Handle_->Pause(uint32_t(Delay))) break;
    if (Terminated()) break;
    if (Handle_->WaitForChange(0) == platform::TFolderWake::Stopped) break;
    core::TPostEventListEx* events = Events_.load();
    if (!events || Detached_.load(std::memory_order_acquire)) break;
    Handled.store(false);
    InCallback.store(true);
    const bool delivered = events->PostAndWait(HandlerId, this);
    InCallback.store(false);
    if (!delivered || !Handled.load()) break;
  }
  core::Free(Events_.exchange(nullptr));
}

void TFolderWatcher::Dispose() {
  // The thread ends first: it uses the handle until then.
  Terminate();
  WaitFor();
  core::Free(Events_.exchange(nullptr));
  Handle_.reset();
  core::TThread::Dispose();
}

int32_t ZombieWatcherCount() {
  std::lock_guard<std::mutex> guard(Zombies().Lock);
  int32_t count = 0;
  for (TFolderWatcher* w = Zombies().Head; w; w = w->NextZombie) ++count;
  return count;
}

void FreeFinishedZombieWatchers() {
  std::vector<TFolderWatcher*> finished;
  {
    std::lock_guard<std::mutex> guard(Zombies().Lock);
    TFolderWatcher** link = &Zombies().Head;
    while (*link) {
      TFolderWatcher* w = *link;
      if (!w->IsRunning()) {
        *link = w->NextZombie;
        finished.push_back(w);
      } else {
        link = &w->NextZombie;
      }
    }
  }
  for (TFolderWatcher* w : finished) w->Free();
}

TFolderChangeMonitor* NewFolderMonitor(core::TPostEventListEx* Events) {
  const TFolderMonitorCreator creator = InstalledCreator();
  return creator ? creator(Events) : NewInotifyMonitor(Events);
}

XYL_DECLARE_HOOK(g_FolderMonitorCreatorHook, "os::SetFolderMonitorCreator");
void SetFolderMonitorCreator(TFolderMonitorCreator Creator) {
  if (Creator) g_FolderMonitorCreatorHook.MarkInstalled();
  InstalledCreator() = Creator;
}

TFolderChangeMonitor* NewFolderMonitorStub(core::TPostEventListEx* Events) {
  return core::Create<TFolderMonitorStub>(Events);
}

}  // namespace os
