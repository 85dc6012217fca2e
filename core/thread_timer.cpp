#include "core/thread_timer.h"

#include "core/application.h"
#include "core/exceptions.h"

namespace core {

// --- TCustomTimer ------------------------------------------------------------

void TCustomTimer::SetEnabled(bool Value) {
  if (Enabled_ == Value) return;
  Enabled_ = Value;
  Changed();
}

void TCustomTimer::SetInterval(int32_t Ms) {
  if (Interval_ == Ms) return;
  Interval_ = Ms;
  Changed();
}

void TCustomTimer::SetOnTimer(TTimerEvent Handler) {
  if (!OnTimer_ && !Handler) return;
  OnTimer_ = Handler;
  Changed();
}

void TCustomTimer::Dispose() {
  if (Enabled_) SetEnabled(false);
  TRefObject::Dispose();
}

// --- TTimeMonitor ------------------------------------------------------------

TTimeMonitor::TTimeMonitor() { WakeEvent_ = core::Create<TEvent>(); }

void TTimeMonitor::Dispose() {
  FreeAndNilObj(WakeEvent_);
  TActiveMonitor::Dispose();
}

void TTimeMonitor::ClockLoop() {
  uint32_t wait = kInfinite;
  bool wasActive = false;
  while (!StopRequested()) {
    WakeEvent_->WaitFor(wait);
    TRefObject* held = nullptr;
    {
      TMonitorLock lock(*this);
      WakeEvent_->ResetEvent();
      // A wake-up by a change comes with a new state or period, so only a
      // time-out of an unchanged running clock is a tick.
      if (wasActive && Active_ && wait == Period_ && Fire_) held = Fire_(this);
      wasActive = Active_;
      wait = Active_ ? Period_ : kInfinite;
    }
    // Outside the lock: this may be the timer's last reference, and its
    // disposal takes the timer's lock before this one. It stops this loop.
    core::Free(held);
  }
}

// --- TThreadTimerTick --------------------------------------------------------

// One posted tick: holds the timer and its clock until the queue releases it.
class TThreadTimerTick : public TRefObject {
 public:
  // Takes over one reference to each.
  TThreadTimerTick(TThreadTimer* Timer, TTimeMonitor* Monitor) : Timer(Timer), Monitor_(Monitor) {}
  TThreadTimer* const Timer;

 protected:
  void Dispose() override {
    // The timer goes before the clock hears of it: were the clock free to
    // post again while this tick still held the timer, a timer whose owner is
    // gone would be held by tick after tick and never go.
    core::Free(Timer);
    {
      TMonitorLock lock(*Monitor_);
      Monitor_->Pending_ = false;
    }
    core::Free(Monitor_);
    TRefObject::Dispose();
  }

 private:
  TTimeMonitor* Monitor_;
};

// --- TThreadTimer ------------------------------------------------------------

TThreadTimer::TThreadTimer(TPostEventListEx* List, uint32_t DetachId, uint32_t EventId)
    : TCustomTimer(1000), List_(List), EventId_(EventId), DetachId_(DetachId) {
  XYL_ASSERT(List, "TThreadTimer without a list");
  if (EventId_ == kNoEventId) EventId_ = List->NewId();
  // Pinned: a tick or the loop-end detach runs holding the timer, whichever
  // thread drops the owner's reference meanwhile.
  const auto handler = TEventHandler::Of<&TThreadTimer::HandleTick>(this);
  List->AddPinnedItem(EventId_, handler, this);
  if (DetachId_ != kNoEventId) List->AddPinnedItem(DetachId_, handler, this);
  // Made after the application's loop ended, the timer would never hear its
  // detach id and would leave its registration to an application that goes
  // before it: it starts detached, as the loop's end left every other timer.
  // Checked after registering, so a loop end racing this is seen one way or
  // the other.
  const auto* app = dynamic_cast<TApplication*>(List);
  if (DetachId_ == 0 && app && app->LoopEnded()) Detach();
}

void TThreadTimer::Dispose() {
  Detach();
  TCustomTimer::Dispose();
}

bool TThreadTimer::Attached() {
  std::lock_guard<std::mutex> guard(Lock_);
  return List_ != nullptr;
}

void TThreadTimer::SetEnabled(bool Value) {
  std::lock_guard<std::mutex> guard(Lock_);
  TCustomTimer::SetEnabled(Value);
}

void TThreadTimer::SetInterval(int32_t Ms) {
  std::lock_guard<std::mutex> guard(Lock_);
  TCustomTimer::SetInterval(Ms);
}

void TThreadTimer::SetOnTimer(TTimerEvent Handler) {
  std::lock_guard<std::mutex> guard(Lock_);
  TCustomTimer::SetOnTimer(Handler);
}

void TThreadTimer::Changed() {
  if (!List_) return;
  const bool active = Enabled() && Interval() != 0;
  if (!active && !Monitor_) return;
  const bool fresh = !Monitor_;
  if (fresh) {
    Monitor_ = core::Create<TTimeMonitor>();
    Monitor_->Fire_ = TKeptMethod<TRefObject*(TTimeMonitor*)>::Of<&TThreadTimer::Fire>(this);
  }
  {
    TMonitorLock lock(*Monitor_);
    const uint32_t period = uint32_t(Interval());
    if (active != Monitor_->Active_ || (active && period != Monitor_->Period_))
      Monitor_->WakeEvent_->SetEvent();
    Monitor_->Active_ = active;
    Monitor_->Period_ = period;
  }
  if (fresh) Monitor_->StartThread(TKeptMethod<void()>::Of<&TTimeMonitor::ClockLoop>(Monitor_), false);
}

TRefObject* TThreadTimer::Fire(TTimeMonitor* Clock) {
  // List_ is cleared only after Fire_ (under this lock), so it is valid here.
  if (Clock->Pending_ || !List_) return nullptr;
  // The queued tick holds the timer; the list drops that reference with it.
  // A timer whose last reference is gone is being disposed: no tick for it.
  if (!TryAddRef()) return nullptr;
  // One more, which the clock loop drops after it unlocked: a refused tick
  // then never drops the last reference under the monitor's lock.
  _AddRef();
  Clock->_AddRef();
  // Pending until the tick is released, handled or refused (a refused tick
  // goes inside Post, on this thread, so the clock goes on).
  Clock->Pending_ = true;
  List_->Post(EventId_, core::Create<TThreadTimerTick>(this, Clock));
  return this;
}

void TThreadTimer::HandleTick(TRefObject* Sender, uint32_t Id, TRefObject* Data) {
  TTimerEvent handler;
  {
    std::lock_guard<std::mutex> guard(Lock_);
    if (!List_ || Sender != List_) return;
    if (DetachId_ == kNoEventId || Id != DetachId_) {
      const auto* tick = dynamic_cast<TThreadTimerTick*>(Data);
      if (Id != EventId_ || !tick || tick->Timer != this) return;
      if (Enabled()) handler = OnTimer();
    }
  }
  if (DetachId_ != kNoEventId && Id == DetachId_) {
    Detach();
    return;
  }
  // Called without the timer's lock: the handler may change the timer. The
  // clock ticks again once the queue has released the tick.
  if (handler) handler(this);
}

void TThreadTimer::Detach() {
  TTimeMonitor* monitor;
  TPostEventListEx* list;
  {
    std::lock_guard<std::mutex> guard(Lock_);
    monitor = std::exchange(Monitor_, nullptr);
    if (monitor) {
      TMonitorLock lock(*monitor);
      monitor->Terminate();
      monitor->Fire_ = {};
      monitor->Active_ = false;
      monitor->WakeEvent_->SetEvent();
    }
    // After Fire_ is cleared: a Fire still running has read it already.
    list = std::exchange(List_, nullptr);
  }
  if (monitor) {
    // Released on its own clock thread (a refused tick dropped the last
    // reference) the timer does not wait: WaitFor returns at once there, the
    // clock loop sees the stop request when Fire returns, and the monitor goes
    // with its worker's reference.
    monitor->WaitFor();
    monitor->Free();
  }
  if (list) {
    const auto handler = TEventHandler::Of<&TThreadTimer::HandleTick>(this);
    if (DetachId_ != kNoEventId) list->RemoveItem(DetachId_, handler);
    list->RemoveItem(EventId_, handler);
    list->RecycleId(EventId_);
  }
}

}  // namespace core
