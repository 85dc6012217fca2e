/*
 * Passes messages from posting threads to one reading thread through two queues: the backend's
 * own, behind a mutex, and Held_, which the loop thread uses without a lock. Every take looks in
 * Held_ first, since what sits there was pulled from the backend earlier or put in front on
 * purpose. Matching takes move the messages they pass over to the end of Held_, so order survives
 * a selective read.
 */
#include "platform/window/event_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/hook_registry.h"

namespace platform {
namespace {

// A condition variable rather than an eventfd: nothing else is polled beside
// the queue, and a windowing backend replaces the whole class anyway.
class THeadlessEventLoop final : public TEventLoop {
 public:
  bool PostMessage(const TLoopMessage& Message) override {
    bool wake;
    {
      std::lock_guard<std::mutex> guard(Lock_);
      if (Closed_) return false;
      Queue_.push_back(Message);
      // Only a waiting reader needs the signal; skipping it otherwise keeps
      // a burst of posts from paying for a futex call each.
      wake = Waiting_;
    }
    // Signalled after the lock is dropped, so the woken reader need not block on Lock_ at once.
    if (wake) Ready_.notify_one();
    return true;
  }

  bool WaitNext(TLoopMessage& Message, int32_t TimeoutMs) override {
    std::unique_lock<std::mutex> guard(Lock_);
    if (Queue_.empty()) {
      // Set under the lock that the wait releases: a post either lands before the empty test or
      // sees the flag, so no wake-up is lost.
      Waiting_ = true;
      const auto ready = [this] { return !Queue_.empty(); };
      if (TimeoutMs < 0)
        Ready_.wait(guard, ready);
      else
        Ready_.wait_for(guard, std::chrono::milliseconds(TimeoutMs), ready);
      Waiting_ = false;
    }
    return TakeLocked(Message);
  }

  bool PeekNext(TLoopMessage& Message) override {
    std::lock_guard<std::mutex> guard(Lock_);
    return TakeLocked(Message);
  }

  void Close() override {
    std::lock_guard<std::mutex> guard(Lock_);
    Closed_ = true;
  }

 private:
  // The caller holds Lock_.
  bool TakeLocked(TLoopMessage& Message) {
    if (Queue_.empty()) return false;
    Message = Queue_.front();
    Queue_.pop_front();
    return true;
  }

  std::mutex Lock_;
  std::condition_variable Ready_;
  std::deque<TLoopMessage> Queue_;
  bool Waiting_ = false;
  bool Closed_ = false;
};

std::atomic<TEventLoopFactory> g_Factory{nullptr};

}  // namespace

bool TEventLoop::WaitMessage(TLoopMessage& Message, int32_t TimeoutMs) {
  if (!Held_.empty()) {
    Message = Held_.front();
    Held_.pop_front();
    return true;
  }
  return WaitNext(Message, TimeoutMs);
}

bool TEventLoop::PeekMessage(TLoopMessage& Message) {
  if (!Held_.empty()) {
    Message = Held_.front();
    Held_.pop_front();
    return true;
  }
  return PeekNext(Message);
}

bool TEventLoop::TakeHeld(TLoopMessage& Message, const TMatch& Match, bool Remove) {
  for (auto it = Held_.begin(); it != Held_.end(); ++it)
    if (Match(*it)) {
      Message = *it;
      if (Remove) Held_.erase(it);
      return true;
    }
  return false;
}

bool TEventLoop::PeekMatching(TLoopMessage& Message, const TMatch& Match, bool Remove) {
  if (TakeHeld(Message, Match, Remove)) return true;
  TLoopMessage next;
  // Empties the backend up to the first match; after a false return, all that was read sits in
  // Held_ in arrival order.
  while (PeekNext(next)) {
    if (Match(next)) {
      Message = next;
      if (!Remove) Held_.push_back(next);
      return true;
    }
    Held_.push_back(next);
  }
  return false;
}

bool TEventLoop::WaitMatching(TLoopMessage& Message, const TMatch& Match, int32_t TimeoutMs) {
  if (PeekMatching(Message, Match, true)) return true;
  // PeekMatching has just tested all of Held_, so from here only new arrivals need the test.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int32_t left = -1;
    if (TimeoutMs >= 0) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      // Clamped in 64 bits before the cast, so left stays within 0..TimeoutMs: of 100 ms, 30 spent
      // leaves 70, while 250 spent leaves 0 and ends the wait.
      left = TimeoutMs - int32_t(std::min<int64_t>(spent.count(), TimeoutMs));
      if (left <= 0) return false;
    }
    TLoopMessage next;
    if (!WaitNext(next, left)) continue;  // the time check above ends a limited wait
    if (Match(next)) {
      Message = next;
      return true;
    }
    Held_.push_back(next);
  }
}

std::unique_ptr<TEventLoop> NewHeadlessEventLoop() { return std::make_unique<THeadlessEventLoop>(); }

XYL_DECLARE_HOOK(g_EventLoopFactoryHook, "platform::SetEventLoopFactory");
void SetEventLoopFactory(TEventLoopFactory Factory) {
  if (Factory) g_EventLoopFactoryHook.MarkInstalled();
  g_Factory.store(Factory);
}

std::unique_ptr<TEventLoop> NewEventLoop() {
  // Loaded once, so the null test and the call use the same pointer even if another thread swaps
  // the factory.
  const TEventLoopFactory factory = g_Factory.load();
  return factory ? factory() : NewHeadlessEventLoop();
}

}  // namespace platform
