// The system's millisecond clock and small timing services.
//
// GetCurrentTicks is a 64-bit millisecond count that extends a 32-bit
// millisecond counter (CLOCK_MONOTONIC truncated to 32 bits, the stand-in for
// the multimedia timer) across its wrap every 49.7 days. The counter can be
// replaced for tests with SetTickSource32.
#pragma once

#include <cstdint>

#include "core/date_time.h"

namespace core {

// The 64-bit clock in ms. Safe from any thread; monotonic as long as the 32-bit
// source does not step back by more than half its range between two calls.
uint64_t GetCurrentTicks();
// The same clock under its other name.
uint64_t TimeGetTime64();
// The 32-bit counter in ms (wraps).
uint32_t TimeGetTime();

// Replaces the 32-bit counter (null restores the monotonic clock) and clears
// the wrap state. For tests; not to be called while other threads read the clock.
using TTickSource32 = uint32_t (*)();
void SetTickSource32(TTickSource32 Source);

// Sleeps Ms milliseconds (0 yields the processor); answers 0.
uint32_t SleepMs(uint32_t Ms);

// Timer-resolution requests. Linux timers already have ms resolution, so these
// only check their argument: 0 (success) for 1..1000 ms, else 97 (no-can-do).
uint32_t TimeBeginPeriod(uint32_t PeriodMs);
uint32_t TimeEndPeriod(uint32_t PeriodMs);

// The local wall-clock time (DayOfWeek 0 is Sunday).
void GetSystemLocalTime(TSystemTime& Time);

}  // namespace core
