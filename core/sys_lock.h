// The table of plain process-wide locks, the count of running workers, and the
// wait for them at process end.
//
// A lock is named by a handle that SysLockCreate fills in; the table owns the
// mutex behind it. Handles stay valid until WaitForWorkers has closed the
// table at process end; entering a handle that was never created (or is
// closed) fails an assertion rather than touching freed memory.
#pragma once

#include <cstdint>

namespace core {

// 0 names no lock.
using TSysLock = uint32_t;

// Makes a new unowned lock, stores its handle in Lock and appends it to the
// table (16 entries at first, doubling when full).
void SysLockCreate(TSysLock& Lock);
// Waits without time-out; a lock whose owner thread ended holding it is taken
// over. Re-entrant. Any other failure fails an assertion with an empty text.
void SysLockEnter(TSysLock& Lock);
void SysLockLeave(TSysLock& Lock);
// Entries used and entries allocated in the lock table.
uint32_t SysLockCount();
uint32_t SysLockTableCapacity();

// A worker thread announces itself: false (and nothing counted) once the
// process is closing down.
bool ThreadEnter();
// The worker leaves; pairs with a ThreadEnter that answered true.
void ThreadExit();
// Threads between ThreadEnter and ThreadExit.
int32_t WorkerCount();
bool ClosingDown();

// Online processors, read once; never 0.
uint32_t GetProcessorCount();
// Milliseconds since the program loaded, as a signed 32-bit number (wraps).
int32_t GetElapsedMs();
void SleepMs2(uint32_t Ms);

// Sets ClosingDown, then waits up to TimeoutMs for every worker to leave.
// True when they did: the table's locks are then closed, last first. False when
// workers remain: the table is left as it is. Runs with 5000 ms at process end.
bool WaitForWorkers(uint32_t TimeoutMs = 5000);

}  // namespace core
