// The engine's thread base and the kill thread.
//
//   TXylThread   a thread that runs Step until it is terminated and owns the
//                event list other threads post requests to.
//   TKillThread  a worker that disposes of retired threads and loaders one at
//                a time, in the order they were handed to it, so that the
//                GUI thread never waits for a thread to stop.
//
// Threads are never cancelled: Dispose asks the body to stop, waits up to
// 3000 ms, then leaves a body that still runs to end on its own (logged).
#pragma once

#include <atomic>
#include <cstdint>

#include "core/list.h"
#include "core/monitors.h"
#include "core/threads.h"
#include "media/thread_event_list.h"

namespace engine {

class TXylThread : public core::TThread {
 public:
  explicit TXylThread(core::UString Name = {});

  // The list other threads post to (owned; any thread). Its messages reach
  // HandleEvent on whichever thread delivers the list (DeliverPending).
  media::TThreadEventList* Events() const { return Events_; }
  // The result of the last Start; cleared when the body ends.
  bool Started() const { return Started_.load(std::memory_order_acquire); }

  // Closes the event list (what is pending is released undelivered, later
  // posts at once), then sets Terminated.
  void Terminate() override;
  // Does nothing here. Called by the thread delivering the event list.
  virtual void HandleEvent(core::TRefObject* Sender, uint32_t Id, core::TRefObject* Data);
  // Starts the thread; the answer is also kept in Started.
  virtual bool Start();
  // Terminate, then waits without time-out until the body has ended (a Step
  // that never returns blocks the caller). Not on the thread itself.
  virtual void Stop();

 protected:
  // BeforeExecute; Step and rest until Terminated; AfterExecute.
  void Execute() override;
  virtual void BeforeExecute() {}
  // Clears Started.
  virtual void AfterExecute();
  // One pass of the thread's work; returns soon, blocking only on events.
  virtual void Step() = 0;
  // How long the body rests after the Step just done, ms (kInfinite: no
  // limit; 0: none, the default). The rest ends early, or at once, when a
  // message was posted or sent to the event list since the last rest, and on
  // Terminate: a thread with nothing to do until told sleeps instead of
  // waking on a short period. Asked on the thread, after each Step.
  virtual uint32_t RestAfterStep() { return 0; }
  // The thread's disposal (stop, 3000 ms, then left alone), then the list;
  // a body left running keeps the list (both stay allocated, reported).
  void Dispose() override;

 private:
  class TWakingEventList;
  media::TThreadEventList* Events_ = nullptr;  // a TWakingEventList
  std::atomic<bool> Started_{false};
  std::atomic<bool> BodyRunning_{false};  // Execute has begun and not returned
};

class TKillThread : public core::TActiveMonitor {
 public:
  // Starts its worker at once.
  TKillThread();
  // Any thread; nil is ignored. Queued for the worker; once the monitor is
  // terminated the object is disposed at once on the calling thread. A
  // TActiveMonitor is waited for (WaitFor) before its release.
  void Add(core::TRefObject* Object);
  // Objects waiting (for tests and diagnostics).
  int32_t PendingCount();

 protected:
  // The queue must be empty (an assertion otherwise): the owner terminates
  // the monitor and waits for it first.
  void Dispose() override;

 private:
  void Work();
  static void Kill(core::TRefObject* Object);

  core::TList* Objects_ = nullptr;  // newest first; under the lock
};

}  // namespace engine
