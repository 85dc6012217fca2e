// A wake-up that any thread can raise and a poll that it cuts short; the
// watchers of this folder wait on a descriptor and this together.
#pragma once

#include <cstdint>

namespace platform {

enum class TFdWake { Ready, Stopped, TimedOut, Failed };

class TStopSignal {
 public:
  TStopSignal();  // Valid() tells whether the signal could be made
  ~TStopSignal();
  TStopSignal(const TStopSignal&) = delete;
  TStopSignal& operator=(const TStopSignal&) = delete;

  bool Valid() const { return Fd_ >= 0; }
  // Any thread; stays raised.
  void Raise();
  bool Raised() const;
  // Waits up to TimeoutMs (kInfinite of platform/kernel/wait.h: no limit) for
  // Fd to have Events (poll bits) or for the signal. Fd < 0 waits for the
  // signal alone. Stopped wins over Ready.
  TFdWake Wait(int Fd, short Events, uint32_t TimeoutMs) const;

 private:
  int Fd_ = -1;  // an eventfd
};

}  // namespace platform
