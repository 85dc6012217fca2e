// The system's lock, event and thread objects, and the main-thread test.
//
// Every class here is a TRefObject (create with New/Create) that releases its
// kernel object in Dispose. Time-outs are in milliseconds; kInfinite waits
// without one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/exceptions.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "platform/kernel/event.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/thread.h"

namespace core {

constexpr uint32_t kInfinite = platform::kInfinite;

XYL_DECLARE_EXCEPTION(EThreadError, TCommonException);
// A thread body could not take its own run lock.
XYL_DECLARE_EXCEPTION(EMutexTakeOwnershipError, EThreadError);

// The cheap in-process lock; re-entrant for the owning thread.
class TCriticalSection : public TRefObject {
 public:
  TCriticalSection();
  void Enter();
  void Leave();

 protected:
  void Dispose() override;

 private:
  std::unique_ptr<std::recursive_mutex> Section_;
};

// The kernel mutex behind TSafeCriticalSection and TMutex, and whether it has
// been seen abandoned.
class TKernelMutexObject : public TRefObject {
 public:
  bool Abandoned() const { return Abandoned_.load(); }
  // Borrowed, for waits on several objects; valid until Dispose.
  platform::TKernelMutex* Handle() const { return Handle_.get(); }

 protected:
  TKernelMutexObject();  // an unowned mutex
  void Dispose() override;

  std::unique_ptr<platform::TKernelMutex> Handle_;
  std::atomic<bool> Abandoned_{false};
};

// A kernel mutex used as a lock: re-entrant, and it can be waited on together
// with other objects through Handle(). A lock whose owner thread ended while
// holding it is taken over: Enter returns owning it and Abandoned() turns true.
class TSafeCriticalSection : public TKernelMutexObject {
 public:
  // Waits without time-out. Any failure but abandonment raises
  // "Error: TSafeCriticalSection.Enter".
  void Enter();
  void Leave();
};

// A kernel mutex with abandonment reporting. Once it has been seen abandoned
// it stays so: every later wait answers false with WasAbandoned true.
class TMutex : public TKernelMutexObject {
 public:
  // True when the caller now owns the mutex within Timeout. An abandoned mutex
  // is released again at once and answers false. WasAbandoned always receives
  // Abandoned(). Never raises.
  bool WaitFor(uint32_t Timeout, bool& WasAbandoned);
  // WaitFor without time-out; true when owned.
  bool Acquire();
  // True when the caller owned it.
  bool Release();
};

// A manual-reset event, not set at creation.
class TEvent : public TRefObject {
 public:
  TEvent();
  bool SetEvent();
  bool ResetEvent();
  // True when the event is set within Timeout; does not reset it.
  bool WaitFor(uint32_t Timeout);
  platform::TManualEvent* Handle() const { return Handle_.get(); }

 protected:
  void Dispose() override;

 private:
  std::unique_ptr<platform::TManualEvent> Handle_;
};

class TInterlockedCounter : public TRefObject {
 public:
  explicit TInterlockedCounter(int32_t Initial = 0) : Value_(Initial) {}
  // Atomic; answers the new value.
  int32_t Increment() { return Value_.fetch_add(1) + 1; }
  int32_t Value() const { return Value_.load(); }

 private:
  std::atomic<int32_t> Value_;
};

// Atomically: when *Target equals Comparand it becomes NewValue. Answers the
// value *Target held before. Target must be suitably aligned.
void* CompareExchangePointer(void** Target, void* NewValue, void* Comparand);
template <class T>
T* CompareExchangePointer(T** Target, T* NewValue, T* Comparand) {
  return static_cast<T*>(CompareExchangePointer(reinterpret_cast<void**>(Target), NewValue, Comparand));
}

// The id of the thread that loaded the program (the main thread).
uint32_t MainThreadId();
bool IsMainThread();

// The base of every worker thread. A descendant overrides Execute, which
// polls Terminated() and returns when it is set, and extends Terminate to wake
// work that blocks.
//
// Lifecycle: created stopped; Start runs Execute on a new thread (again after
// it has ended); freeing the object stops the thread: Terminate, up to 3000 ms
// of waiting, then Kill. A descendant whose Dispose frees what Execute uses
// stops the thread first (Terminate, then WaitFor). Execute may free its own
// object when it touches nothing of it afterwards: the thread then ends alone.
//
// Start, WaitFor, Kill and freeing are for the owner's thread. Terminated()
// may be asked from any thread, IsRunning() from any thread while no Start or
// free of the object is under way.
class TThread : public TRefObject {
 public:
  explicit TThread(UString Name = {});

  // False when the thread is running, or when no thread could be made (the
  // object then stays stopped: IsRunning false, WaitFor true at once).
  bool Start();
  // Asks Execute to return. Descendants call the inherited one.
  virtual void Terminate();
  bool Terminated() const { return Terminated_.load(std::memory_order_acquire); }
  // True when the thread has ended within Timeout (or never ran).
  bool WaitFor(uint32_t Timeout = kInfinite);
  // True from Start until the thread's body has ended.
  bool IsRunning();
  // Stops a running thread without ever cancelling it: Terminate, then a
  // short wait; a thread that still runs is detached, logged and left to end
  // on its own. True when the thread no longer runs.
  bool Kill();
  // The Windows scale of platform/kernel/thread.h.
  int GetPriority() const;
  bool SetPriority(int Priority);

  const UString& Name() const { return Name_; }
  // True on the thread this object runs.
  bool IsOwnThread() const;
  // How long Kill waits after asking the thread to stop.
  static constexpr uint32_t kKillWaitMs = 500;
  static constexpr uint32_t kDisposeWaitMs = 3000;

 protected:
  virtual void Execute() = 0;
  void Dispose() override;

 private:
  static void Body(void* Self);
  void RunBody();
  void ReapEndedThread();
  void FreeRunState();

  TMutex* RunLock_ = nullptr;
  platform::TOsThread Handle_;
  std::atomic<bool> Terminated_{false};
  TEvent* StartedEvent_ = nullptr;
  UString Name_;
  std::atomic<bool> Detached_{false};
};

}  // namespace core
