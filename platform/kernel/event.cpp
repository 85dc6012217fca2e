#include "platform/kernel/event.h"

namespace platform {

void TManualEvent::Set() {
  {
    std::lock_guard<std::mutex> guard(Lock_);
    Signaled_ = true;
  }
  Changed_.notify_all();
  NotifyWaiters();
}

void TManualEvent::Reset() {
  std::lock_guard<std::mutex> guard(Lock_);
  Signaled_ = false;
}

bool TManualEvent::IsSet() const {
  std::lock_guard<std::mutex> guard(Lock_);
  return Signaled_;
}

bool TManualEvent::Wait(uint32_t TimeoutMs) {
  const TDeadline deadline(TimeoutMs);
  std::unique_lock<std::mutex> guard(Lock_);
  const auto set = [this] { return Signaled_; };
  if (deadline.Infinite()) {
    Changed_.wait(guard, set);
    return true;
  }
  // steady_clock waits run on CLOCK_MONOTONIC and re-check the predicate, so
  // a spurious or early wake-up never ends the wait before the deadline.
  return Changed_.wait_until(guard, deadline.NoLaterThan(TDeadline::TClock::time_point::max()), set);
}

TWaitResult TManualEvent::TryClaim() { return IsSet() ? TWaitResult::Signaled : TWaitResult::TimedOut; }

}  // namespace platform
