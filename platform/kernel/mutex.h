// A kernel-style mutex: re-entrant for its owner, waitable with a time-out and
// together with other objects, and abandoned when its owner thread ends while
// holding it.
//
// Backed by a robust, recursive POSIX mutex. When the owner thread ends holding
// it, the next thread that waits gets TWaitResult::Abandoned and owns the mutex
// (one level deep), exactly as if it had been released to it; the data the
// mutex guards may then be half-changed, which is for the caller to judge.
//
// Ownership: the object must not be destroyed while a thread that is still
// alive owns it or waits on it. A mutex abandoned by an ended thread may be
// destroyed.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "platform/kernel/wait.h"

namespace platform {

class TKernelMutex : public TWaitObject {
 public:
  // Unowned at creation.
  TKernelMutex();
  ~TKernelMutex() override;
  TKernelMutex(const TKernelMutex&) = delete;
  TKernelMutex& operator=(const TKernelMutex&) = delete;

  // Waits up to TimeoutMs (0: only tries; kInfinite: no time-out) for
  // ownership. The owner may wait again; each Signaled or Abandoned result
  // needs one Release.
  TWaitResult Wait(uint32_t TimeoutMs);
  // Drops one level of ownership. False when the caller does not own it.
  bool Release();

  TWaitResult TryClaim() override;
  bool ChangesSilently() const override { return true; }

 private:
  TWaitResult FromLockResult(int Code);

  pthread_mutex_t Mutex_;
  // Kept beside the mutex so that a release by a thread that does not own it
  // is refused without calling unlock (which the thread sanitizer reports even
  // when unlock refuses). Depth_ is changed by the owner only; atomic because
  // an owner that died leaves it to the next one without a release between.
  std::atomic<uint32_t> Owner_{0};
  std::atomic<uint32_t> Depth_{0};
};

}  // namespace platform
