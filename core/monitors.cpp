#include "core/monitors.h"

#include "core/exceptions.h"
#include "core/log.h"
#include "core/ticks.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/system_info.h"

namespace core {
namespace {

std::atomic<int32_t> g_ActiveThreadCount{0};
std::atomic<int32_t> g_RunningWorkerCount{0};

// Waits in 10 ms sleeps up to TimeoutMs for Count to reach 0; answers what remains.
int32_t WaitForCount(const std::atomic<int32_t>& Count, uint32_t TimeoutMs) {
  // The 32-bit counter and an unsigned difference: a wrap of the clock during
  // the wait changes nothing.
  const uint32_t start = TimeGetTime();
  while (Count.load() > 0) {
    SleepMs(10);
    if (TimeGetTime() - start >= TimeoutMs) break;
  }
  return Count.load();
}

// The unit's end, and its process-wide lock. The unit starts with the first
// monitor (or the first use of the lock), so it ends before the kernel
// objects it uses. The lock is the kernel mutex itself rather than a
// TSafeCriticalSection: a process-wide object must not show in leak reports.
class TMonitorsUnit {
 public:
  ~TMonitorsUnit() {
    // Only workers still in their method: a finished worker whose monitor is
    // still held (by a static, or one never released) has nothing left to
    // do, and waiting for its monitor's disposal would hold the exit 10 s.
    WaitForCount(g_RunningWorkerCount, 10000);
    Ended_.store(true);
  }
  // False once the unit has ended.
  bool Enter() {
    if (Ended_.load()) return false;
    Lock_.Wait(platform::kInfinite);  // an abandoned lock is ours as well
    return true;
  }
  // After the end there is no lock to leave.
  void Leave() {
    if (!Ended_.load()) Lock_.Release();
  }

 private:
  platform::TKernelMutex Lock_;
  std::atomic<bool> Ended_{false};
};

TMonitorsUnit& Unit() {
  static TMonitorsUnit unit;
  return unit;
}

}  // namespace

// --- TMonitor ----------------------------------------------------------------

TMonitor::TMonitor() {
  Unit();  // the unit starts with the first monitor
  MutexLock_ = core::Create<TSafeCriticalSection>();
  YieldGuard_ = core::Create<TCriticalSection>();
  LockedEvent_ = core::Create<TEvent>();
}

void TMonitor::Dispose() {
  FreeAndNilObj(LockedEvent_);
  FreeAndNilObj(YieldGuard_);
  FreeAndNilObj(MutexLock_);
  TRefObject::Dispose();
}

void TMonitor::Lock() { DoLock(); }

void TMonitor::DoLock() {
  MutexLock_->Enter();
  // A count left by another thread means that thread ended holding the lock
  // (the mutex was abandoned to us): its levels died with it.
  if (LockCount_ > 0 && Owner_.load(std::memory_order_relaxed) != platform::CurrentThreadId()) LockCount_ = 0;
  // The kernel mutex is held once by its owner; deeper levels are counted here.
  if (++LockCount_ > 1)
    MutexLock_->Leave();
  else
    Owner_.store(platform::CurrentThreadId(), std::memory_order_relaxed);
  SignalTaken();
}

void TMonitor::SignalTaken() {
  // Only a thread in YieldLock waits for the event. It counts itself in while
  // it still holds the lock, so whoever takes the lock after it sees the count.
  if (Yielders_.load(std::memory_order_acquire) > 0) LockedEvent_->SetEvent();
}

void TMonitor::Unlock() {
  XYL_ASSERT(HeldByCurrentThread() && LockCount_ > 0, "TMonitor.Unlock without Lock");
  if (--LockCount_ == 0) {
    Owner_.store(0, std::memory_order_relaxed);
    MutexLock_->Leave();
  }
}

bool TMonitor::HeldByCurrentThread() const {
  return Owner_.load(std::memory_order_relaxed) == platform::CurrentThreadId();
}

int32_t TMonitor::Suspend() {
  const int32_t depth = LockCount_;
  LockCount_ = 0;
  Owner_.store(0, std::memory_order_relaxed);
  MutexLock_->Leave();
  return depth;
}

void TMonitor::Resume(int32_t Depth) {
  MutexLock_->Enter();
  LockCount_ = Depth;
  Owner_.store(platform::CurrentThreadId(), std::memory_order_relaxed);
  SignalTaken();
}

void TMonitor::YieldLock() {
  YieldGuard_->Enter();
  // Reset while still holding the lock, so that only a later taker can set it.
  Yielders_.fetch_add(1, std::memory_order_acq_rel);
  LockedEvent_->ResetEvent();
  const int32_t depth = Suspend();
  SleepMs(0);
  LockedEvent_->WaitFor(kInfinite);
  Yielders_.fetch_sub(1, std::memory_order_acq_rel);
  YieldGuard_->Leave();
  Resume(depth);
}

void TMonitor::UnlockedSleep(uint32_t Ms) {
  const int32_t depth = Suspend();
  SleepMs(Ms);
  Resume(depth);
}

// --- TActiveThread -----------------------------------------------------------

TActiveThread::TActiveThread(const UString& Name, TWorkMethod Method) : TThread(Name), Method_(Method) {}

void TActiveThread::Execute() {
  TActiveMonitor* monitor = Monitor();
  if (!monitor) return;
  if (monitor->State_.load() == TActiveMonitor::stStarting) {
    monitor->DoLock();
    monitor->State_.store(TActiveMonitor::stRunning);
  }
  try {
    Method_();
  } catch (...) {
    // Whatever was raised, the worker must still end properly, or every
    // later WaitFor would hang.
    ShowCurrentExceptionMessage();
  }
  if (!monitor->HeldByCurrentThread()) monitor->DoLock();
  monitor->State_.store(TActiveMonitor::stDone);
  Monitor_.store(nullptr, std::memory_order_release);
  monitor->Unlock();
  // The last reference disposes the monitor here, on its worker.
  monitor->Free();
  // Counted off last, so the process end also waits for a disposal on the
  // worker; this touches no object (the thread may be gone already).
  g_RunningWorkerCount.fetch_sub(1);
}

// --- TActiveMonitor ----------------------------------------------------------

bool TActiveMonitor::StartThread(TWorkMethod Method, bool StartLocked) {
  XYL_ASSERT(bool(Method), "TActiveMonitor.StartThread without a method");
  if (Thread_) return false;
  State_.store(StartLocked ? stStarting : stRunning);
  TActiveThread* thread = core::Create<TActiveThread>(u"ActiveThread:" + AsciiToUString(ClassName()), Method);
  // Counted before the start: the worker may end before Attach returns.
  g_RunningWorkerCount.fetch_add(1);
  if (!Attach(thread)) {
    g_RunningWorkerCount.fetch_sub(1);
    thread->Free();
    // No worker will ever come: a State left at starting or running would
    // make every later Lock or WaitFor wait for it.
    State_.store(stNeverStarted);
    return false;
  }
  g_ActiveThreadCount.fetch_add(1);
  return true;
}

bool TActiveMonitor::Attach(TActiveThread* Thread) {
  XYL_ASSERT(Thread && RefCount() >= 1, "TActiveMonitor.Attach");
  if (!Thread->Method_) return false;
  _AddRef();
  Thread->Monitor_.store(this, std::memory_order_release);
  Thread_ = Thread;
  if (StartWorker(*Thread)) return true;
  Thread->Monitor_.store(nullptr, std::memory_order_release);
  Thread_ = nullptr;
  _Release();
  return false;
}

bool TActiveMonitor::StartWorker(TActiveThread& Thread) { return Thread.Start(); }

void TActiveMonitor::Terminate() {
  TMonitorLock lock(*this);
  StopRequested_.store(true, std::memory_order_release);
}

void TActiveMonitor::WaitFor() {
  if (Thread_ && Thread_->IsOwnThread()) return;
  TMonitorLock lock(*this);
  while (State_.load() == stRunning) YieldLock();
}

void TActiveMonitor::Lock() {
  DoLock();
  while (State_.load() == stStarting) YieldLock();
}

void TActiveMonitor::Dispose() {
  TMonitor::Dispose();
  if (TActiveThread* thread = std::exchange(Thread_, nullptr)) {
    XYL_ASSERT(thread->Monitor() == nullptr, "TActiveMonitor disposed with its thread attached");
    // On the worker itself (the last reference was the worker's) this is the
    // end of its Execute, which touches nothing afterwards.
    thread->Free();
    g_ActiveThreadCount.fetch_sub(1);
  }
}

// --- TPostBox ----------------------------------------------------------------

bool TPostBox::Post(int32_t Id, TRefObject* Item) {
  bool accepted = false;
  {
    TMonitorLock lock(*this);
    accepted = !Closed() && DoPost(Id, Item);
  }
  if (!accepted) core::Free(Item);
  return accepted;
}

void TPostBox::Close() {
  TMonitorLock lock(*this);
  if (Closed()) return;
  Closed_.store(true, std::memory_order_release);
  Clear();
}

// --- Unit services -----------------------------------------------------------

int32_t ActiveThreadCount() { return g_ActiveThreadCount.load(); }

int32_t RunningWorkerCount() { return g_RunningWorkerCount.load(); }

int32_t WaitForActiveThreads(uint32_t TimeoutMs) { return WaitForCount(g_ActiveThreadCount, TimeoutMs); }

bool GlobalMonitorLock() { return Unit().Enter(); }

void GlobalMonitorUnlock() { Unit().Leave(); }

}  // namespace core
