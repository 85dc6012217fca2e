// The application object: the one object through which the system runs code
// on the GUI thread.
//
// TApplication is the post list of the GUI thread (events and calls posted
// from any thread are handled on it) plus the program's life cycle: message
// loop, termination, and the drain of posted work at exit. It is abstract: the
// class that owns the message loop (TCustomWinApplication, over the platform
// event loop) implements the wake-up and the loop. One application exists per
// process; `Application` points at it.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/event_list.h"
#include "core/types.h"

namespace core {

// A posted call. The caller and the queue hold one reference each.
class TCallHandle : public TRefObject {
 public:
  using TProc = TKeptMethod<void(void* Param1, int32_t Param2, TRefObject* Obj)>;
  TCallHandle(TProc Proc, void* Param1, int32_t Param2, TRefObject* Obj)
      : Proc(Proc), Param1(Param1), Param2(Param2), Obj(Obj) {}

  const TProc Proc;
  void* const Param1;
  const int32_t Param2;
  TRefObject* Obj;  // owned: released with the handle

 protected:
  void Dispose() override;
};

class TApplication : public TPostEventListEx {
 public:
  using TTerminateEvent = TKeptMethod<void(TApplication* Sender)>;

  // A second application fails an assertion. 1024 buckets, ids from 1 (id 0
  // is the "message loop has ended" event).
  TApplication();

  // Any thread. Queues a call of Proc(Param1, Param2, Obj) on the GUI thread;
  // the handle owns Obj. Answers the handle with the caller's reference, or
  // nil when the post was refused (Obj is then released). The caller cancels a
  // call that has not run by releasing the handle; a handle whose call ran has
  // lost the caller's reference and must be forgotten (the called method is
  // where callers clear their copy). Cancelling is for the GUI thread: from
  // another thread the call may be running at that moment.
  TCallHandle* PostCall(TCallHandle::TProc Proc, void* Param1, int32_t Param2, TRefObject* Obj);

  // Once only: sets Terminated and calls OnTerminate. Any thread.
  virtual void Terminate();
  bool Terminated() const { return Terminated_.load(std::memory_order_acquire); }
  uint32_t CallHandlerId() const { return CallHandlerId_; }
  // A number no other application of this process had; tells one application
  // from a later one at the same address.
  uint64_t Serial() const { return Serial_; }

  // The message loop and the life cycle.
  virtual void DestroyHandle() = 0;
  // True once the message loop has seen the quit request.
  virtual bool GetTerminated() = 0;
  // Any thread. True once the loop-end event 0 is going out: a handler
  // registered under id 0 from then on is never called by it.
  virtual bool LoopEnded() const = 0;
  virtual UString GetTitle() = 0;
  virtual void SetTitle(const UString& Title) = 0;
  virtual void Initialize() = 0;
  // Runs the message loop until the quit request, then finalises.
  virtual void Run() = 0;
  // Handles the messages that are waiting, without blocking.
  virtual void ProcessMessages() = 0;
  // GUI thread. Sleeps until a message is queued, at most TimeoutMs
  // (negative: without limit), and leaves it queued for the next
  // ProcessMessages; false when the time ran out first. Loops that handle
  // what is waiting and then wait for more (a modal form's) sleep here
  // instead of polling.
  virtual bool WaitForMessage(int32_t TimeoutMs) = 0;
  // Objects whose removal the drain at exit waits for.
  virtual void AddPendingObject(TRefObject* Object) = 0;
  virtual void RemovePendingObject(TRefObject* Object) = 0;

  // Marks a caller from another thread that holds the application across a
  // wait (a synchronous post); Dispose waits until every user has left.
  void AddUser() { Users_.fetch_add(1); }
  void ReleaseUser() { Users_.fetch_sub(1); }

  TTerminateEvent OnTerminate;

 protected:
  // Clears the process's application pointer and waits until no guard and no
  // user holds this application: after it no other thread is inside a post to
  // it. Dispose runs it; a derived class runs it first when its own Dispose
  // frees what a wake-up under way still uses. Repeating it is harmless.
  void WaitForUsers();
  void Dispose() override;

 private:
  void HandleCall(TRefObject* Sender, uint32_t Id, TRefObject* Data);

  std::atomic<bool> Terminated_{false};
  std::atomic<int32_t> Users_{0};
  uint32_t CallHandlerId_ = 0;
  uint64_t Serial_ = 0;
};

// The process's application; nil until created and after it is disposed.
extern std::atomic<TApplication*> Application;

// The code the process ends with: the program body returns it from main, and
// a halt on a failed exit drain uses it (0 until something sets it). Any thread.
extern std::atomic<int32_t> ExitCode;

// Holds the process's application for a scope, for threads that do not own
// it: while a guard exists the application is not disposed (its Dispose waits
// for the guard). Guards are short; one thread at a time holds one.
class TApplicationGuard {
 public:
  TApplicationGuard();
  ~TApplicationGuard();
  TApplicationGuard(const TApplicationGuard&) = delete;
  TApplicationGuard& operator=(const TApplicationGuard&) = delete;
  // The application, or nil.
  TApplication* Get() const { return App_; }

 private:
  TApplication* App_;
};

}  // namespace core
