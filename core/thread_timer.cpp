#include "core/thread_timer.h"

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
  bool stop = false;
  while (!stop) {
    WakeEvent_->WaitFor(wait);
    TMonitorLock lock(*this);
    WakeEvent_->ResetEvent();
    // A wake-up by a change comes with a new state or period, so only a
    // time-out of an unchanged running clock is a tick.
    if (wasActive && Active_ && wait == Period_ && Fire_) Fire_();
    wasActive = Active_;
    wait = Active_ ? Period_ : kInfinite;
    stop = StopRequested();
  }
}

// --- TThreadTimer ------------------------------------------------------------

TThreadTimer::TThreadTimer(TPostEventListEx* List, uint32_t DetachId, uint32_t EventId)
    : TCustomTimer(1000), List_(List), EventId_(EventId), DetachId_(DetachId) {
  XYL_ASSERT(List, "TThreadTimer without a list");
  if (EventId_ == kNoEventId) EventId_ = List->NewId();
  const auto handler = TEventHandler::Of<&TThreadTimer::HandleTick>(this);
  List->AddItem(EventId_, handler);
  if (DetachId_ != kNoEventId) List->AddItem(DetachId_, handler);
}

void TThreadTimer::Dispose() {
  Detach();
  TCustomTimer::Dispose();
}

void TThreadTimer::Changed() {
  if (!List_) return;
  const bool active = Enabled() && Interval() != 0;
  if (!active && !Monitor_) return;
  const bool fresh = !Monitor_;
  if (fresh) {
    Monitor_ = core::Create<TTimeMonitor>();
    Monitor_->Fire_ = TMethod<void()>::Of<&TThreadTimer::Fire>(this);
  }
  {
    TMonitorLock lock(*Monitor_);
    const uint32_t period = uint32_t(Interval());
    if (active != Monitor_->Active_ || (active && period != Monitor_->Period_))
      Monitor_->WakeEvent_->SetEvent();
    Monitor_->Active_ = active;
    Monitor_->Period_ = period;
  }
  if (fresh) Monitor_->StartThread(TMethod<void()>::Of<&TTimeMonitor::ClockLoop>(Monitor_), false);
}

void TThreadTimer::Fire() {
  if (Pending_ || !List_) return;
  // The queued tick holds the timer; the list drops that reference with it.
  _AddRef();
  // Marked pending only when queued: a refused tick must not stop the clock
  // for good.
  if (List_->Post(EventId_, this)) Pending_ = true;
}

void TThreadTimer::HandleTick(TRefObject* Sender, uint32_t Id, TRefObject* Data) {
  if (Sender != List_) return;
  if (DetachId_ != kNoEventId && Id == DetachId_) Detach();
  if (Id == EventId_ && Data == this) {
    if (Enabled() && OnTimer()) OnTimer()(this);
    if (Monitor_) {
      TMonitorLock lock(*Monitor_);
      Pending_ = false;
    }
  }
}

void TThreadTimer::Detach() {
  if (TTimeMonitor* monitor = std::exchange(Monitor_, nullptr)) {
    {
      TMonitorLock lock(*monitor);
      monitor->Terminate();
      monitor->Fire_ = {};
      monitor->Active_ = false;
      monitor->WakeEvent_->SetEvent();
    }
    monitor->WaitFor();
    monitor->Free();
  }
  if (TPostEventListEx* list = std::exchange(List_, nullptr)) {
    const auto handler = TEventHandler::Of<&TThreadTimer::HandleTick>(this);
    if (DetachId_ != kNoEventId) list->RemoveItem(DetachId_, handler);
    list->RemoveItem(EventId_, handler);
    list->RecycleId(EventId_);
  }
}

}  // namespace core
