/*
 * Carries lock changes from the platform's watch to a flag that callers can poll. The watch's
 * callback only posts a message, and the hook which that message reaches stores the new value. The
 * manager is built under a mutex by the first query; the end of the loop and disposal share one
 * teardown.
 */
#include "gui/core/session.h"

#include <atomic>
#include <mutex>

#include "core/exceptions.h"
#include "core/ref_object.h"
#include "gui/core/hooks.h"
#include "gui/core/win_application.h"
#include "platform/window/monitors.h"
#include "platform/window/session_lock.h"
#include "platform/window/window_system.h"

namespace gui {
namespace {

// Zero means there is nowhere to post. Atomic, so the callback can read it without a lock while
// the manager sets or clears it.
std::atomic<HWND> g_Target{0};

void PostChange(bool Locked) {
  if (const HWND target = g_Target.load())
    platform::PostMessage(target, WM_WTSSESSION_CHANGE, Locked ? WTS_SESSION_LOCK : WTS_SESSION_UNLOCK, 0);
}

class TSessionManager : public core::TRefObject {
 public:
  TSessionManager() {
    TWinApplication* app = CurrentWinApp();
    XYL_ASSERT(app, "WinApllication not Initializaed");
    App_ = app;
    // Set before the watch starts, so a change reported at once already has a window to go to.
    g_Target.store(app->GetHandle());
    bool locked = false;
    if (!app->GetHandle() || !platform::StartSessionLockWatch(&PostChange, locked)) {
      // Registered_ stays false here, so a later Unregister has nothing to undo.
      g_Target.store(0);
      return;
    }
    SetLocked(locked);
    HookManager()->AddHooks(app, {WM_WTSSESSION_CHANGE}, Hook());
    app->AddItem(0, LoopEnd());
    Registered_ = true;
  }
  std::atomic<bool> Locked{false};

 protected:
  void Dispose() override {
    Unregister();
    core::TRefObject::Dispose();
  }

 private:
  THookMethod Hook() { return THookMethod::Of<&TSessionManager::HandleChange>(this); }
  core::TEventHandler LoopEnd() { return core::TEventHandler::Of<&TSessionManager::HandleLoopEnd>(this); }

  void SetLocked(bool Value) {
    Locked.store(Value);
    platform::SetWorkstationLocked(Value);
  }
  // Leaves the message unhandled: other hooks see it too.
  void HandleChange(core::TRefObject*, THookMessage& Message, bool&) {
    if (Message.WParam == WTS_SESSION_LOCK) SetLocked(true);
    if (Message.WParam == WTS_SESSION_UNLOCK) SetLocked(false);
  }
  void HandleLoopEnd(core::TRefObject*, uint32_t, core::TRefObject* Data) {
    XYL_ASSERT(Data == nullptr, "winSessionInformation: loop end with a parameter");
    Unregister();
  }
  void Unregister() {
    // Loop end and Dispose both come here; the flag makes the second call do nothing.
    if (!Registered_) return;
    Registered_ = false;
    platform::StopSessionLockWatch();
    g_Target.store(0);
    HookManager()->RemoveHooks(App_, {WM_WTSSESSION_CHANGE}, Hook());
    App_->RemoveItem(0, LoopEnd());
  }

  TWinApplication* App_ = nullptr;
  bool Registered_ = false;
};

std::mutex& ManagerLock() {
  // Kept on the heap and not deleted, so it outlasts the destructors of statics.
  static auto* lock = new std::mutex;
  return *lock;
}
TSessionManager* g_Manager = nullptr;

}  // namespace

bool IsSessionLocked() {
  {
    std::lock_guard guard(ManagerLock());
    if (!g_Manager) g_Manager = core::Create<TSessionManager>();
  }
  return g_Manager->Locked.load();
}

void FreeSessionManager() {
  std::lock_guard guard(ManagerLock());
  core::FreeAndNilObj(g_Manager);
}

}  // namespace gui
