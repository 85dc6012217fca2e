#include "core/custom_win_application.h"

#include <cstdio>
#include <cstdlib>

#include "core/exceptions.h"
#include "core/multi_timer.h"
#include "core/section_guard.h"
#include "core/ticks.h"
#include "platform/window/input_messages.h"
#include "platform/window/window_system.h"

namespace core {
namespace {

std::atomic<TCustomWinApplication*> g_Current{nullptr};

// The platform timer of the multiplexed timers: a thread timer on the
// application that detaches when the message loop ends (id 0).
TCustomTimer* NewApplicationTimer() {
  TApplication* app = Application.load();
  XYL_ASSERT(app, "TimerFactory: no application");
  return core::Create<TThreadTimer>(app, 0, kNoEventId);
}

}  // namespace

void InstallApplicationTimerFactory() {
  TimerFactory = NewApplicationTimer;
  TimerFactoryEntry.MarkInstalled();
}

TCustomWinApplication* CurrentWinApplication() { return g_Current.load(); }

std::atomic<TApplicationFactory> ApplicationFactory{nullptr};
XYL_DEFINE_SHARED_HOOK(ApplicationFactoryEntry, "core::ApplicationFactory");

TApplication* CreateApplication() {
  if (const TApplicationFactory factory = ApplicationFactory.load()) {
    factory();
  } else if (!Application.load()) {
    core::Create<TCustomWinApplication>()->Initialize();
  }
  return Application.load();
}

TCustomWinApplication::TCustomWinApplication() : Loop_(platform::NewEventLoop()) {
  XYL_ASSERT(!g_Current.load(), "TCustomWinApplication: an application exists already");
  g_Current.store(this);
  WakeEvent_ = core::Create<TEvent>();
  Lock_ = core::Create<TCriticalSection>();
}

void TCustomWinApplication::Dispose() {
  XYL_ASSERT(Finalised(), "Application MUST be finalesed before destroy!");
  // A worker's wake-up that passed the "finalised" check before the flag went
  // up still sets the wake event: it goes only when every guard and
  // synchronous sender has left.
  WaitForUsers();
  FreeAndNilObj(PendingList_);
  FreeAndNilObj(Lock_);
  FreeAndNilObj(WakeEvent_);
  if (g_Current.load() == this) g_Current.store(nullptr);
  TApplication::Dispose();
  Loop_.reset();
}

bool TCustomWinApplication::WakeUp(int32_t Seq) {
  if (Finalised()) return false;
  // The loop's answer, not "true whatever": an event whose wake message was
  // refused would otherwise sit in the queue with nobody to process it.
  const bool woken = Loop_->PostMessage(WakeMessage(Seq));
  if (Finalising_.load(std::memory_order_acquire)) WakeEvent_->SetEvent();
  return woken;
}

void TCustomWinApplication::HandleMessage(const platform::TLoopMessage& Message) {
  if (Message.Message == platform::LM_QUIT) {
    LoopTerminated_.store(true, std::memory_order_release);
  } else if (Message.Message == kWakeMessage) {
    XYL_ASSERT(ProcessItem(int32_t(uint32_t(Message.WParam))),
               "TCustomWinApplication: posted event not queued");
  } else {
    DispatchMessage(Message);
  }
}

void TCustomWinApplication::DispatchMessage(const platform::TLoopMessage& Message) {
  platform::TranslateMessage(Message);
  platform::DispatchMessage(Message);
}

void TCustomWinApplication::HandleReported(const platform::TLoopMessage& Message) {
  // A failing message is dropped and reported; the loop goes on.
  try {
    HandleMessage(Message);
  } catch (...) {
    ShowCurrentExceptionMessage();
  }
}

void TCustomWinApplication::Run() {
  while (!GetTerminated()) {
    platform::TLoopMessage message;
    if (Loop_->WaitMessage(message, -1)) HandleReported(message);
  }
  EndLoop();
  try {
    Finalize();
  } catch (...) {
    if (!DrainFailed_) throw;
    // The process ends here: the reason goes to the presenter and to stderr.
    ShowCurrentExceptionMessage();
    std::fprintf(stderr, "%s\n", CurrentExceptionMessage().c_str());
    const int32_t code = ExitCode.load();
    std::fflush(nullptr);
    std::_Exit(code != 0 ? code : 1);
  }
}

void TCustomWinApplication::ProcessMessages() {
  platform::TLoopMessage message;
  while (Loop_->PeekMessage(message)) {
    HandleReported(message);
    if (message.Message == platform::LM_QUIT) return;
  }
}

bool TCustomWinApplication::WaitForMessage(int32_t TimeoutMs) {
  platform::TLoopMessage message;
  if (!Loop_->WaitMessage(message, TimeoutMs)) return false;
  Loop_->PutFirst(message);  // it was the oldest: the order stays
  return true;
}

bool TCustomWinApplication::WaitAndProcessMessage(int32_t TimeoutMs) {
  platform::TLoopMessage message;
  if (!Loop_->WaitMessage(message, TimeoutMs)) return false;
  HandleReported(message);
  return true;
}

void TCustomWinApplication::Terminate() {
  TApplication::Terminate();
  if (QuitPosted_.exchange(true)) return;
  if (!Loop_->PostMessage({platform::LM_QUIT, 0, 0})) QuitPosted_.store(false);
}

void TCustomWinApplication::EndLoop() {
  // Once: everything registered under id 0 (thread timers) learns that the
  // loop is over.
  if (LoopEnded_.exchange(true)) return;
  Send(this, 0, nullptr);
}

void TCustomWinApplication::DrainReported() {
  for (;;) {
    try {
      ProcessAll();
      return;
    } catch (...) {
      ShowCurrentExceptionMessage();
    }
  }
}

void TCustomWinApplication::Finalize() {
  EndLoop();
  Finalising_.store(true, std::memory_order_release);
  const uint64_t start = GetCurrentTicks();
  bool pendingLeft = true;
  while (GetCurrentTicks() - start < FinalizeTimeoutMs) {
    DrainReported();
    if (PendingObjectCount() == 0) {
      pendingLeft = false;
      break;
    }
    if (WakeEvent_->WaitFor(100)) WakeEvent_->ResetEvent();
  }
  const std::string stalled = pendingLeft ? PendingObjectNames() : std::string();
  Finalised_.store(true, std::memory_order_release);
  DrainFailed_ = !stalled.empty();
  // What was queued before the flag went up; later posts are refused.
  DrainReported();
  // The names tell which owner did not stop its worker at the loop's end.
  XYL_ASSERT(stalled.empty(), "TCustomWinApplication: pending objects left after the drain: " + stalled);
}

std::string TCustomWinApplication::PendingObjectNames() {
  TSectionGuard lock(Lock_);
  std::string names;
  for (int32_t i = 0; PendingList_ && i < PendingList_->Count(); ++i) {
    if (!names.empty()) names += ", ";
    names += static_cast<TRefObject*>(PendingList_->GetItem(i))->ClassName();
  }
  return names;
}

void TCustomWinApplication::AddPendingObject(TRefObject* Object) {
  TSectionGuard lock(Lock_);
  if (!PendingList_) PendingList_ = core::Create<TList>();
  PendingList_->Add(Object);
}

void TCustomWinApplication::RemovePendingObject(TRefObject* Object) {
  {
    TSectionGuard lock(Lock_);
    XYL_ASSERT(PendingList_ && PendingList_->Remove(Object) >= 0,
               "TCustomWinApplication: object not pending");
    if (PendingList_->Count() == 0) FreeAndNilObj(PendingList_);
  }
  WakeEvent_->SetEvent();
}

int32_t TCustomWinApplication::PendingObjectCount() {
  TSectionGuard lock(Lock_);
  return PendingList_ ? PendingList_->Count() : 0;
}

}  // namespace core
