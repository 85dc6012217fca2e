// A manual-reset event: stays set until reset, releasing every waiter.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/kernel/wait.h"

namespace platform {

class TManualEvent : public TWaitObject {
 public:
  // Not set at creation.
  TManualEvent() = default;

  void Set();
  void Reset();
  bool IsSet() const;
  // True when the event is set within TimeoutMs (0: only tests; kInfinite: no
  // time-out). Does not reset it.
  bool Wait(uint32_t TimeoutMs);

  // Signaled while set; claiming does not reset it.
  TWaitResult TryClaim() override;

 private:
  mutable std::mutex Lock_;
  std::condition_variable Changed_;
  bool Signaled_ = false;
};

}  // namespace platform
