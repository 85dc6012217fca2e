// Thread timers: a timer whose clock is a worker thread and whose ticks are
// handled on the GUI thread.
//
// The clock thread (TTimeMonitor) waits on an event with the period as
// time-out and at each tick posts an event on the timer's post list (the
// application), so OnTimer runs on the thread that processes that list. A tick
// comes Period ms after the previous one was seen by the clock (no drift
// compensation), and while one tick waits to be handled no further tick is
// posted: ticks never pile up behind a busy GUI thread.
//
// OnTimer runs on the GUI thread. The timer may be owned by any one thread at
// a time (its setters called and its last reference dropped there) while the
// GUI thread handles its ticks and the loop-end detach: its state is kept
// under a lock of its own, and a running tick or detach holds a reference, so
// the owner may release it at any moment. Queued ticks hold a reference to
// the timer too, so an owner that goes away switches the timer off (or clears
// OnTimer) before releasing it. A timer released while it runs goes with its
// last queued tick: the clock posts no tick before the one before it has let
// the timer go.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/event_list.h"
#include "core/method.h"
#include "core/monitors.h"

namespace core {

constexpr uint32_t kNoEventId = 0xFFFFFFFFu;  // "-1": a new id, or none

class TCustomTimer : public TRefObject {
 public:
  using TTimerEvent = TKeptMethod<void(TCustomTimer* Sender)>;

  // Each stores the value and calls Changed, unless nothing changes.
  virtual void SetEnabled(bool Value);
  virtual void SetInterval(int32_t Ms);
  // Stores the handler and calls Changed also when it is the same one; only
  // when neither the stored nor the new handler has code nothing happens.
  virtual void SetOnTimer(TTimerEvent Handler);

  bool Enabled() const { return Enabled_; }
  int32_t Interval() const { return Interval_; }
  const TTimerEvent& OnTimer() const { return OnTimer_; }

 protected:
  explicit TCustomTimer(int32_t Interval = 1000) : Interval_(Interval) {}
  virtual void Changed() {}
  // Switches an enabled timer off first.
  void Dispose() override;

 private:
  int32_t Interval_;
  bool Enabled_ = false;
  TTimerEvent OnTimer_;
};

class TThreadTimer;
class TThreadTimerTick;

// The clock thread of one thread timer. Its fields are touched under its lock.
class TTimeMonitor : public TActiveMonitor {
 public:
  TTimeMonitor();

 protected:
  void Dispose() override;

 private:
  friend class TThreadTimer;
  friend class TThreadTimerTick;
  void ClockLoop();

  TEvent* WakeEvent_ = nullptr;
  // Posts a tick of this clock; answers a reference the loop drops after
  // unlocking (or nil).
  TKeptMethod<TRefObject*(TTimeMonitor* Clock)> Fire_;
  bool Active_ = false;
  uint32_t Period_ = 0;
  // A posted tick has not been released yet. Kept here rather than on the
  // timer: the tick clears it after dropping its hold on the timer, which may
  // have been the last.
  bool Pending_ = false;
};

class TThreadTimer : public TCustomTimer {
 public:
  // List must be set (an assertion otherwise). EventId kNoEventId takes a new
  // id from List; DetachId (kNoEventId for none) is a second id on which the
  // timer detaches when List dispatches it (the application's id 0 at the end
  // of its message loop; a timer made on an application whose loop has ended
  // starts detached and never ticks). The interval starts at 1000 ms.
  TThreadTimer(TPostEventListEx* List, uint32_t DetachId, uint32_t EventId);

  uint32_t EventId() const { return EventId_; }
  uint32_t DetachId() const { return DetachId_; }
  // True while attached to its list.
  bool Attached();

  // Under the timer's lock.
  void SetEnabled(bool Value) override;
  void SetInterval(int32_t Ms) override;
  void SetOnTimer(TTimerEvent Handler) override;

 protected:
  void Changed() override;  // the timer's lock held
  void Dispose() override;

 private:
  TRefObject* Fire(TTimeMonitor* Clock);  // clock thread, Clock's lock held
  void HandleTick(TRefObject* Sender, uint32_t Id, TRefObject* Data);
  void Detach();

  // Guards the settings as other threads see them, Monitor_ and List_. Taken
  // before the monitor's lock, never while waiting for the clock thread.
  std::mutex Lock_;
  TTimeMonitor* Monitor_ = nullptr;
  TPostEventListEx* List_;
  uint32_t EventId_;
  uint32_t DetachId_;
};

}  // namespace core
