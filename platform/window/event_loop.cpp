#include "platform/window/event_loop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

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
    if (wake) Ready_.notify_one();
    return true;
  }

  bool WaitMessage(TLoopMessage& Message, int32_t TimeoutMs) override {
    std::unique_lock<std::mutex> guard(Lock_);
    if (Queue_.empty()) {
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

  bool PeekMessage(TLoopMessage& Message) override {
    std::lock_guard<std::mutex> guard(Lock_);
    return TakeLocked(Message);
  }

  void Close() override {
    std::lock_guard<std::mutex> guard(Lock_);
    Closed_ = true;
  }

 private:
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

std::unique_ptr<TEventLoop> NewHeadlessEventLoop() { return std::make_unique<THeadlessEventLoop>(); }

void SetEventLoopFactory(TEventLoopFactory Factory) { g_Factory.store(Factory); }

std::unique_ptr<TEventLoop> NewEventLoop() {
  const TEventLoopFactory factory = g_Factory.load();
  return factory ? factory() : NewHeadlessEventLoop();
}

}  // namespace platform
