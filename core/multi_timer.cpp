#include "core/multi_timer.h"

#include "core/debug_output.h"
#include "core/exceptions.h"
#include "core/ticks.h"

namespace core {

TTimerFactory TimerFactory = nullptr;
XYL_DEFINE_SHARED_HOOK(TimerFactoryEntry, "core::TimerFactory");

namespace {

TMultiTimer* g_MultiTimer = nullptr;

// The unit's end: the multi-timer goes with the unit, so a program that used
// AddTimer does not leave it (and its list and platform timer) to the leak
// report. Made at the first AddTimer, so it ends before the report is written.
struct TMultiTimerUnit {
  ~TMultiTimerUnit() {
    try {
      FreeMultiTimer();
    } catch (const std::exception& e) {
      // Timers left registered: nothing can be raised this late; a developer sees it.
      DebugOutputUtf8(e.what());
    }
  }
};

uint32_t TimerNow32() { return uint32_t(GetCurrentTicks()); }
int32_t Diff(uint32_t A, uint32_t B) { return int32_t(A - B); }

}  // namespace

TMultiTimer::TMultiTimer() {
  XYL_ASSERT(TimerFactory, "TMultiTimer: no timer factory");
  Timers_ = core::Create<TList>();
  Platform_ = TimerFactory();
  Platform_->SetOnTimer(TCustomTimer::TTimerEvent::Of<&TMultiTimer::Tick>(this));
}

void TMultiTimer::Dispose() {
  const bool empty = Timers_->Count() == 0;
  FreeAndNilObj(Timers_);
  FreeAndNilObj(Platform_);
  XYL_ASSERT(empty, "TMultiTimer disposed with timers");
  TRefObject::Dispose();
}

TMultiTimerEvent* TMultiTimer::Add(TMultiTimerEvent::TCallback Callback, int32_t Interval, uint32_t Param) {
  auto* event = core::Create<TMultiTimerEvent>(Callback, Interval, Param);
  event->StartTicks = TimerNow32();
  event->Due = event->StartTicks + uint32_t(Interval);
  event->PinCount = 1;
  Timers_->Add(event);
  // The platform already ticks early enough for this one.
  if (Platform_->Enabled() && Diff(NextDue_, event->Due) <= 0) return event;
  Platform_->SetInterval(Interval);
  NextDue_ = event->Due;
  Platform_->SetEnabled(true);
  return event;
}

void TMultiTimer::Unpin(TMultiTimerEvent* Event) {
  XYL_ASSERT(Event, "TMultiTimer: nil event");
  if (--Event->PinCount > 0) return;
  Timers_->Remove(Event);
  Event->Free();
  if (Timers_->Count() == 0) Platform_->SetEnabled(false);
}

void TMultiTimer::Tick(TCustomTimer* Sender) {
  (void)Sender;
  int32_t nextDelay = INT32_MAX;
  const uint32_t now = TimerNow32();
  for (int32_t i = 0; i < Timers_->Count();) {
    auto* event = static_cast<TMultiTimerEvent*>(Timers_->GetItem(i));
    XYL_ASSERT(event, "TMultiTimer: nil event");
    ++event->PinCount;
    int32_t delay = Diff(event->Due, now);
    if (delay <= 0) {
      int32_t periods = 0;
      // Interval is above 0 (AddTimer), so this ends.
      while (delay <= 0) {
        event->Due += uint32_t(event->Interval);
        delay = Diff(event->Due, now);
        ++periods;
      }
      event->Skipped = periods - 1;
      event->FireCount += periods;
      event->Callback(event);
    }
    nextDelay = std::min(nextDelay, delay);
    const bool gone = event->PinCount == 1;
    Unpin(event);
    // A removed event shifted the list: the same index holds the next one.
    if (!gone) ++i;
  }
  // The platform follows the nearest due time both ways: an interval that
  // could only shrink would end up ticking every millisecond.
  if (Platform_ && nextDelay != INT32_MAX) {
    Platform_->SetInterval(nextDelay);
    NextDue_ = now + uint32_t(nextDelay);
  }
}

TMultiTimer* MultiTimer() { return g_MultiTimer; }

void FreeMultiTimer() { FreeAndNilObj(g_MultiTimer); }

TMultiTimerEvent* AddTimer(TMultiTimerEvent::TCallback Callback, int32_t Interval, uint32_t Param) {
  if (Interval <= 0 || !Callback) return nullptr;
  static TMultiTimerUnit unit;
  (void)unit;
  if (!g_MultiTimer) g_MultiTimer = core::Create<TMultiTimer>();
  return g_MultiTimer->Add(Callback, Interval, Param);
}

void RemoveTimer(TMultiTimerEvent*& Event) {
  if (!Event) return;
  XYL_ASSERT(g_MultiTimer, "RemoveTimer before AddTimer");
  g_MultiTimer->Unpin(std::exchange(Event, nullptr));
}

// --- TTimerRec ---------------------------------------------------------------

void TTimerRec::SetEnabled(bool Value) {
  if (GetEnabled() == Value) return;
  if (!Value)
    RemoveTimer(Event);
  else if (OnTimer && Interval != 0)
    Event = AddTimer(OnTimer, Interval, Param);
}

void TTimerRec::Restart() {
  if (!GetEnabled()) return;
  SetEnabled(false);
  SetEnabled(true);
}

void TTimerRec::SetEvent(TMultiTimerEvent::TCallback Handler) {
  OnTimer = Handler;
  Restart();
}

void TTimerRec::SetInterval(int32_t Ms) {
  if (Interval == Ms) return;
  Interval = Ms;
  Restart();
}

}  // namespace core
