#include "platform/kernel/wait.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

// One process-wide wake-up channel for multi-object waits rather than a
// waiter list per object: such waits are rare, and a notifier that finds no
// waiter pays a single atomic read.
struct TWaitBroker {
  std::atomic<int> Waiters{0};
  std::mutex Lock;
  std::condition_variable Changed;
  uint64_t Generation = 0;
};

TWaitBroker& Broker() {
  static TWaitBroker broker;
  return broker;
}

// A mutex's owner can end without anyone calling NotifyWaiters; sets holding
// a mutex are therefore tried again at least this often.
constexpr auto kSilentPollInterval = std::chrono::milliseconds(5);

}  // namespace

TDeadline::TDeadline(uint32_t TimeoutMs)
    : At_(TClock::now() + std::chrono::milliseconds(TimeoutMs)), Infinite_(TimeoutMs == kInfinite) {}

TDeadline::TClock::time_point TDeadline::NoLaterThan(TClock::time_point Limit) const {
  return Infinite_ ? Limit : std::min(At_, Limit);
}

void TWaitObject::NotifyWaiters() {
  TWaitBroker& broker = Broker();
  // Sequentially consistent on both sides: a waiter that registers after this
  // read sees the change when it tries its objects.
  if (broker.Waiters.load() == 0) return;
  {
    std::lock_guard<std::mutex> guard(broker.Lock);
    ++broker.Generation;
  }
  broker.Changed.notify_all();
}

TWaitAnyResult WaitForAny(std::span<TWaitObject* const> Objects, uint32_t TimeoutMs) {
  if (Objects.empty()) return {TWaitResult::Failed, -1};
  const TDeadline deadline(TimeoutMs);
  const bool poll = std::any_of(Objects.begin(), Objects.end(),
                                [](const TWaitObject* Object) { return Object->ChangesSilently(); });
  TWaitBroker& broker = Broker();
  broker.Waiters.fetch_add(1);
  struct TUnregister {
    TWaitBroker& Broker;
    ~TUnregister() { Broker.Waiters.fetch_sub(1); }
  } unregister{broker};

  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> guard(broker.Lock);
      seen = broker.Generation;
    }
    for (size_t i = 0; i < Objects.size(); ++i) {
      const TWaitResult result = Objects[i]->TryClaim();
      if (result != TWaitResult::TimedOut) return {result, int(i)};
    }
    if (deadline.Passed()) return {TWaitResult::TimedOut, -1};

    std::unique_lock<std::mutex> guard(broker.Lock);
    const auto changed = [&] { return broker.Generation != seen; };
    if (!poll && deadline.Infinite()) {
      broker.Changed.wait(guard, changed);
    } else {
      const auto farthest =
          poll ? TDeadline::TClock::now() + kSilentPollInterval : TDeadline::TClock::time_point::max();
      broker.Changed.wait_until(guard, deadline.NoLaterThan(farthest), changed);
    }
  }
}

}  // namespace platform
