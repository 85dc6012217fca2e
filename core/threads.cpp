#include "core/threads.h"

#include "core/log.h"
#include "core/sys_lock.h"
#include "platform/kernel/system_info.h"

namespace core {

// --- Locks and events --------------------------------------------------------

TCriticalSection::TCriticalSection() : Section_(std::make_unique<std::recursive_mutex>()) {}
void TCriticalSection::Enter() { Section_->lock(); }
void TCriticalSection::Leave() { Section_->unlock(); }
void TCriticalSection::Dispose() {
  TRefObject::Dispose();
  Section_.reset();
}

TKernelMutexObject::TKernelMutexObject() : Handle_(std::make_unique<platform::TKernelMutex>()) {}

void TKernelMutexObject::Dispose() {
  Handle_.reset();
  TRefObject::Dispose();
}

void TSafeCriticalSection::Enter() {
  switch (Handle_->Wait(kInfinite)) {
    case platform::TWaitResult::Signaled:
      return;
    case platform::TWaitResult::Abandoned:
      Abandoned_.store(true);
      return;
    default:
      XYL_ASSERT(false, "Error: TSafeCriticalSection.Enter");
  }
}

void TSafeCriticalSection::Leave() { Handle_->Release(); }

bool TMutex::WaitFor(uint32_t Timeout, bool& WasAbandoned) {
  bool owned = false;
  if (!Abandoned_.load()) {
    switch (Handle_->Wait(Timeout)) {
      case platform::TWaitResult::Signaled:
        owned = true;
        break;
      case platform::TWaitResult::Abandoned:
        // Seen once, abandonment is final; the ownership that came with it is
        // handed back so the mutex is not held by a caller who was told "no".
        Abandoned_.store(true);
        Handle_->Release();
        break;
      default:
        break;
    }
  }
  WasAbandoned = Abandoned_.load();
  return owned;
}

bool TMutex::Acquire() {
  bool abandoned;
  return WaitFor(kInfinite, abandoned);
}

bool TMutex::Release() { return Handle_->Release(); }

TEvent::TEvent() : Handle_(std::make_unique<platform::TManualEvent>()) {}

bool TEvent::SetEvent() {
  Handle_->Set();
  return true;
}

bool TEvent::ResetEvent() {
  Handle_->Reset();
  return true;
}

bool TEvent::WaitFor(uint32_t Timeout) { return Handle_->Wait(Timeout); }

void TEvent::Dispose() {
  Handle_.reset();
  TRefObject::Dispose();
}

void* CompareExchangePointer(void** Target, void* NewValue, void* Comparand) {
  std::atomic_ref<void*> target(*Target);
  target.compare_exchange_strong(Comparand, NewValue);
  return Comparand;  // holds the previous value on both outcomes
}

namespace {
// Set while the program loads, which happens on the main thread.
const uint32_t g_MainThreadId = platform::CurrentThreadId();
}  // namespace

uint32_t MainThreadId() { return g_MainThreadId; }
bool IsMainThread() { return platform::CurrentThreadId() == g_MainThreadId; }

// --- TThread -----------------------------------------------------------------

TThread::TThread(UString Name) : Name_(std::move(Name)) {}

void TThread::FreeRunState() {
  FreeAndNilObj(RunLock_);
  FreeAndNilObj(StartedEvent_);
}

void TThread::ReapEndedThread() {
  // Only called once the run lock was found abandoned, i.e. the thread is
  // leaving the kernel, so the join is immediate; it frees the thread's
  // resources and orders its writes before whatever the caller reads next.
  if (!Detached_.load()) Handle_.Join();
}

bool TThread::Start() {
  if (IsRunning()) return false;
  ReapEndedThread();
  FreeRunState();
  RunLock_ = core::Create<TMutex>();
  Terminated_.store(false, std::memory_order_release);
  StartedEvent_ = core::Create<TEvent>();
  Detached_.store(false);
  if (Handle_.Start(Body, this)) return true;
  // No thread came: drop the fresh lock and event, so that the object reads
  // as stopped and a later WaitFor does not wait for a start that never comes.
  FreeRunState();
  return false;
}

void TThread::Body(void* Self) { static_cast<TThread*>(Self)->RunBody(); }

void TThread::RunBody() {
  // Both were made before this thread was, and stay until it has ended (or
  // until Execute frees this object, see Dispose).
  TMutex* runLock = RunLock_;
  TEvent* started = StartedEvent_;
  // Execute may free this object; nothing below it touches the object again.
  const UString name = Name_;
  const bool owned = runLock->Acquire();
  // Signalled in every case, so that WaitFor never waits for a start that
  // already failed; the run lock is taken before the closing-down check so
  // that a refused thread still ends the way observers expect.
  started->SetEvent();
  try {
    if (!owned) throw EMutexTakeOwnershipError();
    if (ThreadEnter()) {
      struct TLeave {
        ~TLeave() { ThreadExit(); }
      } leave;
      Execute();
    }
  } catch (...) {
    // An exception leaving a thread would end the process; it is reported
    // and the thread ends as if Execute had returned.
    GetLog()->Add(u"Thread \"" + name + u"\" ended by an exception: " +
                  AsciiToUString(CurrentExceptionMessage()));
  }
  // The run lock is kept: the thread's end abandons it, which is how WaitFor
  // and IsRunning see that the thread is over.
}

void TThread::Terminate() { Terminated_.store(true, std::memory_order_release); }

bool TThread::WaitFor(uint32_t Timeout) {
  if (StartedEvent_ && !StartedEvent_->WaitFor(Timeout)) return false;
  if (RunLock_) {
    bool abandoned;
    if (RunLock_->WaitFor(Timeout, abandoned))
      RunLock_->Release();
    else if (!abandoned)
      return false;
  }
  ReapEndedThread();
  return true;
}

bool TThread::IsRunning() {
  if (!RunLock_) return false;
  bool abandoned;
  if (RunLock_->WaitFor(0, abandoned)) {
    // Free: the body has not taken it yet.
    RunLock_->Release();
    return true;
  }
  if (!abandoned) return true;
  ReapEndedThread();
  return false;
}

bool TThread::Kill() {
  if (!IsRunning()) return true;
  // Cancelling a thread could leave a lock or the heap in mid-change, so a
  // thread is only ever asked to stop.
  Terminated_.store(true, std::memory_order_release);
  Terminate();
  if (WaitFor(kKillWaitMs)) return true;
  if (!Detached_.exchange(true)) {
    Handle_.Detach();
    GetLog()->Add(u"Thread \"" + Name_ + u"\" does not stop; left running detached");
  }
  return false;
}

int TThread::GetPriority() const { return Handle_.GetPriority(); }
bool TThread::SetPriority(int Priority) { return Handle_.SetPriority(Priority); }

bool TThread::IsOwnThread() const {
  return Handle_.Running() && Handle_.Tid() == platform::CurrentThreadId();
}

void TThread::Dispose() {
  Terminate();
  if (IsOwnThread()) {
    // Freed from its own Execute, the thread cannot wait for itself: it runs
    // on alone and must not touch the object after Execute returns. Its hold
    // on the run lock is dropped so the lock can go with the object.
    Detached_.store(true);
    Handle_.Detach();
    if (RunLock_) RunLock_->Release();
    FreeRunState();
  } else if (WaitFor(kDisposeWaitMs) || Kill()) {
    ReapEndedThread();
    FreeRunState();
  } else {
    // The detached thread still runs Execute on this object and still holds
    // the run lock, so the object, its lock and its event stay allocated: the
    // owner's reference is gone, and the leak report shows the object.
    _AddRef();
  }
  TRefObject::Dispose();
}

}  // namespace core
