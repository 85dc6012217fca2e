/*
 * Answers a loader's question whether to go on by calling one of four policy functions through an
 * atomic pointer. SetLoadCallbackMode picks the function from a table and adjusts the process
 * priority on entering or leaving mode 2. The two yielding policies share one last-yield time, so
 * their interval is counted for the whole process and not per loader.
 */
#include "core/load_callback.h"

#include <atomic>

#include "core/exceptions.h"
#include "core/ticks.h"
#include "platform/kernel/thread.h"

namespace core {
namespace {

using TPolicy = bool (*)(const void* Sender);

// Indexed by mode: the order is the mode numbering, and kHighPriorityMode must stay the index of
// SleepYield.
constexpr TPolicy kPolicies[] = {TDefCallBack::GoOn, TDefCallBack::Yield, TDefCallBack::SleepYield,
                                 TDefCallBack::Stop};
constexpr uint32_t kYieldIntervalMs = 5;
constexpr uint32_t kHighPriorityMode = 2;

std::atomic<TPolicy> g_Policy{TDefCallBack::GoOn};
std::atomic<uint32_t> g_Mode{0};
std::atomic<uint32_t> g_LastYield{0};
std::atomic<TLoadSleep> g_Sleep{SleepMs};

uint32_t Now32() { return uint32_t(GetCurrentTicks()); }

// Sleeps SleepForMs when more than the interval has passed since the last
// yield. Concurrent callers may both yield once; that costs a sleep, no more.
void YieldEvery(uint32_t SleepForMs) {
  const uint32_t now = Now32();
  // The unsigned difference stays right when the clock wraps: from 0xFFFFFFFE to 4 is 6 ms, which
  // yields, while 5 ms would not.
  if (now - g_LastYield.load(std::memory_order_relaxed) <= kYieldIntervalMs) return;
  g_Sleep.load(std::memory_order_relaxed)(SleepForMs);
  g_LastYield.store(now, std::memory_order_relaxed);
}

}  // namespace

bool TDefCallBack::GoOn(const void*) { return true; }

bool TDefCallBack::Yield(const void*) {
  YieldEvery(0);
  return true;
}

bool TDefCallBack::SleepYield(const void*) {
  YieldEvery(1);
  return true;
}

bool TDefCallBack::Stop(const void*) { return false; }

bool LoadCallBack(const void* Sender) { return g_Policy.load(std::memory_order_acquire)(Sender); }

void SetLoadCallbackMode(uint32_t Mode) {
  XYL_ASSERT(Mode < std::size(kPolicies), "");
  const uint32_t old = g_Mode.load();
  // Keeps raise and restore paired: setting mode 2 twice raises the priority once.
  if (Mode == old) return;
  g_LastYield.store(Now32());
  if (Mode == kHighPriorityMode)
    platform::RaiseProcessPriority(kLoadPriorityBoost);
  else if (old == kHighPriorityMode)
    platform::RestoreProcessPriority();
  g_Mode.store(Mode);
  g_Policy.store(kPolicies[Mode], std::memory_order_release);
}

uint32_t GetLoadCallbackMode() { return g_Mode.load(); }

void SetLoadSleep(TLoadSleep Sleep) { g_Sleep.store(Sleep ? Sleep : SleepMs); }

}  // namespace core
