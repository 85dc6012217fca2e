// Waiting on the kernel objects of this layer: results, deadlines, and waits
// on several objects at once.
//
// Every wait takes its time-out in milliseconds (kInfinite: no time-out) and
// measures it on CLOCK_MONOTONIC, so a change of the wall clock neither
// shortens nor stretches it. A wait that times out never returns before the
// asked time has passed; it may return later on a loaded machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class TWaitResult {
  Signaled,   // an event was set, or a mutex is now owned by the caller
  Abandoned,  // a mutex is now owned by the caller after its owner ended holding it
  TimedOut,   // the time-out passed first
  Failed,     // the object cannot be waited on (bad state, no objects)
};

// The point Timeout ms after its construction, on the monotonic clock.
class TDeadline {
 public:
  using TClock = std::chrono::steady_clock;  // CLOCK_MONOTONIC
  explicit TDeadline(uint32_t TimeoutMs);
  bool Infinite() const { return Infinite_; }
  bool Passed() const { return !Infinite_ && TClock::now() >= At_; }
  // The deadline, or Limit when that comes first (or the deadline is infinite).
  TClock::time_point NoLaterThan(TClock::time_point Limit) const;

 private:
  TClock::time_point At_;
  bool Infinite_;
};

// An object that WaitForAny can wait on.
class TWaitObject {
 public:
  virtual ~TWaitObject() = default;
  // Claims the object without blocking: Signaled or Abandoned when the caller
  // now has it (an event stays set; a mutex is owned), TimedOut when it is not
  // available now, Failed when it cannot be claimed at all.
  virtual TWaitResult TryClaim() = 0;
  // True when the object can become available without NotifyWaiters being
  // called (a mutex whose owner thread ends); such sets are polled as well.
  virtual bool ChangesSilently() const { return false; }

 protected:
  // Wakes the callers of WaitForAny so that they try their objects again.
  // Called after every change that may make an object available; costs one
  // atomic read while nobody waits.
  static void NotifyWaiters();
};

struct TWaitAnyResult {
  TWaitResult Result;
  int Index;  // the claimed object; -1 on TimedOut or Failed
};

// Waits until one of Objects can be claimed and claims it; when several can,
// the one with the lowest index. An empty set answers Failed at once; a
// Failed claim ends the wait with that object's index.
TWaitAnyResult WaitForAny(std::span<TWaitObject* const> Objects, uint32_t TimeoutMs);

}  // namespace platform
