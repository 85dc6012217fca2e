// The process-wide policy by which long loading loops yield the processor or
// stop.
//
// Loaders call LoadCallBack between steps; false asks them to stop. The mode
// (0..3) picks the policy:
//   0  go on, no yield                         (the mode at start)
//   1  go on; more than 5 ms after the last yield: yield (sleep 0)
//   2  go on; more than 5 ms after the last yield: sleep 1 ms; the process
//      runs at raised priority while this mode is set (where the system
//      permits; a refusal leaves the priority as it was and is no error)
//   3  stop
// Any thread may call LoadCallBack; SetLoadCallbackMode is for one thread.
#pragma once

#include <cstdint>

namespace core {

// Sender is the loader asking; the policies ignore it.
bool LoadCallBack(const void* Sender);

// Installs the policy of Mode; the same mode again does nothing. Changing the
// mode restarts the yield interval. A mode outside 0..3 fails an assertion.
void SetLoadCallbackMode(uint32_t Mode);
uint32_t GetLoadCallbackMode();

// The nice steps the process is raised by in mode 2.
constexpr int kLoadPriorityBoost = 10;

// How the policies give up the processor (SleepMs by default); for tests.
// Null restores the default.
using TLoadSleep = uint32_t (*)(uint32_t Ms);
void SetLoadSleep(TLoadSleep Sleep);

// The policy methods, one per mode; LoadCallBack calls the installed one.
class TDefCallBack {
 public:
  static bool GoOn(const void* Sender);
  static bool Yield(const void* Sender);
  static bool SleepYield(const void* Sender);
  static bool Stop(const void* Sender);
};

}  // namespace core
