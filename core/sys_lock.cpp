#include "core/sys_lock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/exceptions.h"
#include "core/ticks.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/system_info.h"

namespace core {
namespace {

constexpr uint32_t kInitialTableSize = 16;

struct TLockTable {
  std::mutex Guard;                            // the table itself; never held while waiting on a lock
  std::vector<platform::TKernelMutex*> Locks;  // Locks.size() is the allocated size
  uint32_t Count = 0;
  // Handles already given out for a closed table, so that an old handle never
  // names a lock made after the table was closed.
  uint32_t Base = 0;
};

std::atomic<int32_t> g_WorkerCount{0};
std::atomic<bool> g_ClosingDown{false};
const uint32_t g_StartTime = TimeGetTime();

TLockTable& Table() {
  static TLockTable table;
  return table;
}

platform::TKernelMutex* Find(TSysLock Lock) {
  TLockTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Guard);
  return (Lock > table.Base && Lock - table.Base <= table.Count) ? table.Locks[Lock - table.Base - 1]
                                                                 : nullptr;
}

// Runs the end-of-process wait when the static objects are destroyed, before
// the table itself goes, so no worker is inside a lock when its mutex closes.
struct TProcessEnd {
  TProcessEnd() { Table(); }  // the table then outlives this object
  ~TProcessEnd() { WaitForWorkers(5000); }
} g_ProcessEnd;

}  // namespace

void SysLockCreate(TSysLock& Lock) {
  auto mutex = std::make_unique<platform::TKernelMutex>();
  TLockTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Guard);
  if (table.Count == table.Locks.size())
    table.Locks.resize(table.Locks.empty() ? kInitialTableSize : table.Locks.size() * 2, nullptr);
  table.Locks[table.Count++] = mutex.release();
  Lock = table.Base + table.Count;
}

void SysLockEnter(TSysLock& Lock) {
  platform::TKernelMutex* mutex = Find(Lock);
  const platform::TWaitResult result =
      mutex ? mutex->Wait(platform::kInfinite) : platform::TWaitResult::Failed;
  XYL_ASSERT(result == platform::TWaitResult::Signaled || result == platform::TWaitResult::Abandoned, "");
}

void SysLockLeave(TSysLock& Lock) {
  if (platform::TKernelMutex* mutex = Find(Lock)) mutex->Release();
}

uint32_t SysLockCount() {
  TLockTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Guard);
  return table.Count;
}

uint32_t SysLockTableCapacity() {
  TLockTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Guard);
  return uint32_t(table.Locks.size());
}

bool ThreadEnter() {
  // Counted before the check, so that WaitForWorkers, which sets ClosingDown
  // first and then reads the count, cannot miss a thread that got past it.
  g_WorkerCount.fetch_add(1);
  if (g_ClosingDown.load()) {
    g_WorkerCount.fetch_sub(1);
    return false;
  }
  return true;
}

void ThreadExit() { g_WorkerCount.fetch_sub(1); }
int32_t WorkerCount() { return g_WorkerCount.load(); }
bool ClosingDown() { return g_ClosingDown.load(); }

uint32_t GetProcessorCount() {
  static const uint32_t count = [] {
    const uint32_t online = platform::OnlineProcessorCount();
    return online == 0 ? 1u : online;
  }();
  return count;
}

int32_t GetElapsedMs() { return int32_t(TimeGetTime() - g_StartTime); }

void SleepMs2(uint32_t Ms) { SleepMs(Ms); }

bool WaitForWorkers(uint32_t TimeoutMs) {
  g_ClosingDown.store(true);
  const uint64_t start = GetCurrentTicks();
  while (g_WorkerCount.load() > 0) {
    if (GetCurrentTicks() - start > TimeoutMs) return false;
    // 1 ms rather than a bare yield: a yield loop would hold a core busy for
    // the whole wait.
    SleepMs(1);
  }
  TLockTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Guard);
  for (uint32_t i = table.Count; i-- > 0;) delete table.Locks[i];
  table.Locks.clear();
  table.Base += table.Count;
  table.Count = 0;
  return true;
}

}  // namespace core
