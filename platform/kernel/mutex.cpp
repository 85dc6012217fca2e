#include "platform/kernel/mutex.h"

#include <cerrno>
#include <cstdlib>

#include "platform/kernel/system_info.h"

namespace platform {

TKernelMutex::TKernelMutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  // Only fails for want of memory or on bad attributes, neither of which a
  // caller could recover from.
  if (pthread_mutex_init(&Mutex_, &attributes) != 0) std::abort();
  pthread_mutexattr_destroy(&attributes);
}

TKernelMutex::~TKernelMutex() { pthread_mutex_destroy(&Mutex_); }

TWaitResult TKernelMutex::FromLockResult(int Code) {
  switch (Code) {
    case 0:
      Owner_.store(CurrentThreadId(), std::memory_order_relaxed);
      Depth_.fetch_add(1, std::memory_order_relaxed);
      return TWaitResult::Signaled;
    case EOWNERDEAD:
      // We own it now; marking it consistent keeps it usable for later owners
      // instead of leaving it unrecoverable once we release it. The dead
      // owner's depth does not carry over: one level, as for a fresh lock.
      pthread_mutex_consistent(&Mutex_);
      Owner_.store(CurrentThreadId(), std::memory_order_relaxed);
      Depth_.store(1, std::memory_order_relaxed);
      return TWaitResult::Abandoned;
    case EBUSY:
      return TWaitResult::TimedOut;
    default:
      return TWaitResult::Failed;
  }
}

TWaitResult TKernelMutex::TryClaim() { return FromLockResult(pthread_mutex_trylock(&Mutex_)); }

TWaitResult TKernelMutex::Wait(uint32_t TimeoutMs) {
  if (TimeoutMs == 0) return TryClaim();
  if (TimeoutMs == kInfinite) return FromLockResult(pthread_mutex_lock(&Mutex_));
  // Not pthread_mutex_timedlock: the thread sanitizer does not treat its
  // EOWNERDEAD as an acquisition and then reports every later unlock, so timed
  // waits go through the multi-object wait, which only ever try-locks.
  TWaitObject* self = this;
  return WaitForAny({&self, 1}, TimeoutMs).Result;
}

bool TKernelMutex::Release() {
  if (Owner_.load(std::memory_order_relaxed) != CurrentThreadId()) return false;
  if (Depth_.fetch_sub(1, std::memory_order_relaxed) == 1) Owner_.store(0, std::memory_order_relaxed);
  if (pthread_mutex_unlock(&Mutex_) != 0) return false;
  NotifyWaiters();
  return true;
}

}  // namespace platform
