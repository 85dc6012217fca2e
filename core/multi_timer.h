// Lightweight timers multiplexed onto one platform timer.
//
// AddTimer registers a callback with an interval; one platform timer (made by
// TimerFactory, a thread timer on the application) ticks at the shortest
// interval due and each tick calls the callbacks that are due. A callback
// that comes late fires once for all the periods it missed (Skipped counts
// the merged ones) and its next due time stays on its original grid.
// TTimerRec switches such a timer on and off for an object.
//
// Everything here belongs to the GUI thread. Times are the low 32 bits of
// GetCurrentTicks; differences are taken as signed 32-bit values, so the
// wrap of the 32-bit clock does no harm.
#pragma once

#include <cstdint>

#include "core/hook_registry.h"
#include "core/list.h"
#include "core/method.h"
#include "core/thread_timer.h"

namespace core {

class TTimerEvent : public TRefObject {
 public:
  using TCallback = TKeptMethod<void(TTimerEvent* Sender)>;
  TTimerEvent(TCallback Callback, int32_t Interval, uint32_t Param)
      : Interval(Interval), Param(Param), Callback(Callback) {}

  const int32_t Interval;  // ms
  const uint32_t Param;    // the caller's value
  const TCallback Callback;
  int32_t FireCount = 0;  // periods delivered
  int32_t Skipped = 0;    // periods merged into the last delivery
};

class TMultiTimerEvent : public TTimerEvent {
 public:
  using TTimerEvent::TTimerEvent;
  int32_t PinCount = 0;
  uint32_t StartTicks = 0;
  uint32_t Due = 0;  // clock value of the next tick
};

// Makes the platform timer: a new timer, disabled, which the caller frees.
using TTimerFactory = TCustomTimer* (*)();
// Installed by the application module (a thread timer on the application that
// detaches when its message loop ends).
extern TTimerFactory TimerFactory;
extern ::core::THookEntry TimerFactoryEntry;  // marked by whoever fills the slot

class TMultiTimer : public TRefObject {
 public:
  // TimerFactory must be set (an assertion otherwise).
  TMultiTimer();

  TMultiTimerEvent* Add(TMultiTimerEvent::TCallback Callback, int32_t Interval, uint32_t Param);
  // One unpinning: the event goes when its last pin does.
  void Unpin(TMultiTimerEvent* Event);
  // The platform's tick: calls what is due and sets the platform interval to
  // the nearest due time (up or down).
  void Tick(TCustomTimer* Sender);

  TCustomTimer* Platform() const { return Platform_; }
  int32_t Count() const { return Timers_->Count(); }

 protected:
  // Every timer must have been removed (an assertion otherwise).
  void Dispose() override;

 private:
  TCustomTimer* Platform_ = nullptr;
  TList* Timers_ = nullptr;
  uint32_t NextDue_ = 0xFFFFFFFFu;
};

// The global multi-timer; nil before the first AddTimer.
TMultiTimer* MultiTimer();
// Ends the unit: frees the multi-timer (its timers must all be removed). Runs
// by itself at process end; tests call it to start again.
void FreeMultiTimer();

// A new running timer, or nil when Interval is not above 0 or Callback has no code.
TMultiTimerEvent* AddTimer(TMultiTimerEvent::TCallback Callback, int32_t Interval, uint32_t Param);
// Stops the timer and clears Event; nothing when it is nil. A timer removed in
// its own callback is freed when the callback returns.
void RemoveTimer(TMultiTimerEvent*& Event);

// Switches a multiplexed timer on and off for its owner. Zero-initialised.
struct TTimerRec {
  TMultiTimerEvent* Event = nullptr;  // the running timer, nil when stopped
  TMultiTimerEvent::TCallback OnTimer;
  int32_t Interval = 0;
  uint32_t Param = 0;

  void Init() { *this = TTimerRec(); }
  bool GetEnabled() const { return Event != nullptr; }
  // True starts it when OnTimer has code and Interval is not 0.
  void SetEnabled(bool Value);
  // Stops and starts again (a new due time) when running.
  void Restart();
  void SetEvent(TMultiTimerEvent::TCallback Handler);
  // Restarts only when the value differs.
  void SetInterval(int32_t Ms);
  void Done() { SetEnabled(false); }
};

}  // namespace core
