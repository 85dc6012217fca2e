#include "core/ticks.h"

#include <atomic>
#include <ctime>
#include <sched.h>
#include <sys/time.h>

namespace core {
namespace {

uint32_t MonotonicMs32() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

std::atomic<TTickSource32> g_Source{MonotonicMs32};

// The wrap count (high half) and the last 32-bit reading (low half) live in one
// atomic word, so that a reading and the wrap it implies are published together
// and two threads cannot both count the same wrap.
std::atomic<uint64_t> g_WrapState{0};

}  // namespace

uint32_t TimeGetTime() { return g_Source.load(std::memory_order_relaxed)(); }

uint64_t TimeGetTime64() {
  uint64_t state = g_WrapState.load(std::memory_order_acquire);
  for (;;) {
    const uint32_t now = TimeGetTime();
    uint64_t wraps = state >> 32;
    const uint32_t last = uint32_t(state);
    // A step back of more than half the range is the counter wrapping; a
    // smaller one is only a reading taken a little earlier on another thread.
    if (last > now && last - now > 2147483647u) ++wraps;
    const uint64_t next = wraps << 32 | now;
    if (g_WrapState.compare_exchange_weak(state, next, std::memory_order_acq_rel)) return next;
    // Another thread published first: read the counter again against its state.
  }
}

uint64_t GetCurrentTicks() { return TimeGetTime64(); }

void SetTickSource32(TTickSource32 Source) {
  g_Source.store(Source ? Source : MonotonicMs32);
  g_WrapState.store(0);
}

uint32_t SleepMs(uint32_t Ms) {
  if (Ms == 0) {
    sched_yield();
    return 0;
  }
  timespec ts{time_t(Ms / 1000), long(Ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
  return 0;
}

uint32_t TimeBeginPeriod(uint32_t PeriodMs) { return (PeriodMs >= 1 && PeriodMs <= 1000) ? 0 : 97; }
uint32_t TimeEndPeriod(uint32_t PeriodMs) { return TimeBeginPeriod(PeriodMs); }

void GetSystemLocalTime(TSystemTime& Time) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  Time = UnixTimeToLocalSystemTime(tv.tv_sec, uint16_t(tv.tv_usec / 1000));
}

}  // namespace core
