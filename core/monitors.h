// Monitors: the one pattern for shared state and worker threads.
//
//   TMonitor        an object with a recursive lock that other threads can wait
//                   on and hand over (YieldLock).
//   TActiveMonitor  a monitor that owns one worker thread (TActiveThread)
//                   running one of its methods.
//   TPostBox        a monitor that holds posted items; descendants deliver them.
//
// Lifetime: a started worker holds one reference to its monitor until its
// method has returned, so a monitor whose owner released it is disposed on the
// worker thread when the work ends. Stopping is cooperative: Terminate sets
// StopRequested and the worker's method returns when it sees it.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/method.h"
#include "core/ref_object.h"
#include "core/threads.h"

namespace core {

class TMonitor : public TRefObject {
 public:
  TMonitor();

  // Takes the monitor (waits while another thread holds it). In TMonitor it is DoLock.
  virtual void Lock();
  // Takes the lock and signals every waiter of YieldLock that it was taken. The
  // kernel mutex is held once whatever the recursion depth.
  void DoLock();
  // Drops one level; the last one frees the monitor for other threads.
  void Unlock();
  // The caller holds the lock: lets a thread that waits for it take the
  // monitor, and returns holding it again (after that thread unlocked). With no
  // other thread taking the lock, it does not return.
  void YieldLock();
  // The caller holds the lock: gives it up entirely for Ms milliseconds and
  // takes it back at the same depth.
  void UnlockedSleep(uint32_t Ms);
  // True when the calling thread holds the lock.
  bool HeldByCurrentThread() const;

 protected:
  void Dispose() override;

 private:
  // Gives the lock up entirely; answers the depth to restore with Resume.
  int32_t Suspend();
  void Resume(int32_t Depth);
  void SignalTaken();

  TSafeCriticalSection* MutexLock_ = nullptr;
  TCriticalSection* YieldGuard_ = nullptr;
  int32_t LockCount_ = 0;  // only touched by the holder
  TEvent* LockedEvent_ = nullptr;
  std::atomic<uint32_t> Owner_{0};    // thread id of the holder, 0 when free
  std::atomic<int32_t> Yielders_{0};  // threads waiting in YieldLock
};

// Holds a monitor's lock for a scope.
class TMonitorLock {
 public:
  explicit TMonitorLock(TMonitor& Monitor) : Monitor_(Monitor) { Monitor_.Lock(); }
  ~TMonitorLock() { Monitor_.Unlock(); }
  TMonitorLock(const TMonitorLock&) = delete;
  TMonitorLock& operator=(const TMonitorLock&) = delete;

 private:
  TMonitor& Monitor_;
};

class TActiveMonitor;

// The worker of one TActiveMonitor. Created and freed by the monitor.
class TActiveThread : public TThread {
 public:
  using TWorkMethod = TKeptMethod<void()>;
  TActiveThread(const UString& Name, TWorkMethod Method);

  TActiveMonitor* Monitor() const { return Monitor_.load(std::memory_order_acquire); }

 protected:
  void Execute() override;

 private:
  friend class TActiveMonitor;
  std::atomic<TActiveMonitor*> Monitor_{nullptr};  // holds one reference while set
  TWorkMethod Method_;
};

class TActiveMonitor : public TMonitor {
 public:
  using TWorkMethod = TActiveThread::TWorkMethod;

  enum TState : int32_t { stNeverStarted = 0, stStarting = 1, stRunning = 2, stDone = 3 };

  // Starts the worker on Method (which must have code; an assertion otherwise).
  // With StartLocked the worker takes the lock before Method runs and Method
  // runs holding it; no caller of Lock gets the monitor before that.
  // False when a worker exists already or the thread cannot be started; the
  // monitor is then left as it was before the call (stNeverStarted, no thread).
  bool StartThread(TWorkMethod Method, bool StartLocked);
  // Asks the worker to stop (under the lock).
  virtual void Terminate();
  // Returns once the worker has finished its method, or at once when it never
  // started. On the worker itself it returns at once too (a worker cannot
  // wait for its own end: its owner may drop the last reference there). Must
  // not be called by a thread the worker is waiting for.
  void WaitFor();
  // DoLock, then waits while the worker is still starting.
  void Lock() override;

  TState State() const { return TState(State_.load(std::memory_order_acquire)); }
  bool StopRequested() const { return StopRequested_.load(std::memory_order_acquire); }
  TActiveThread* Thread() const { return Thread_; }

 protected:
  void Dispose() override;
  // Starts the OS thread of Thread; the seam where starting can fail.
  virtual bool StartWorker(TActiveThread& Thread);

 private:
  friend class TActiveThread;
  bool Attach(TActiveThread* Thread);

  TActiveThread* Thread_ = nullptr;
  std::atomic<int32_t> State_{stNeverStarted};
  std::atomic<bool> StopRequested_{false};
};

// A monitor that takes posted items. Every item handed to Post or Send is
// owned by the box from then on: queued, delivered, or disposed of (one
// reference released) when refused.
class TPostBox : public TMonitor {
 public:
  // Under the lock: true when the box is open and DoPost accepted Item;
  // otherwise false, and Item has been released. Never raises for a refusal.
  bool Post(int32_t Id, TRefObject* Item);
  // Under the lock: refuses every later post and drops what is pending
  // (Clear). A second Close does nothing.
  void Close();
  bool Closed() const { return Closed_.load(std::memory_order_acquire); }
  // Delivers one item and waits until it has been handled; true when it was.
  // The item is disposed of when the call ends either way.
  virtual bool Send(int32_t Id, TRefObject* Item) = 0;

 protected:
  // Called under the lock. True: the box has taken Item over. False: Item is
  // still the caller's (Post releases it).
  virtual bool DoPost(int32_t Id, TRefObject* Item) = 0;
  // Called under the lock by Close.
  virtual void Clear() {}

 private:
  std::atomic<bool> Closed_{false};
};

// Workers started through StartThread whose monitor has not been disposed.
int32_t ActiveThreadCount();
// Workers started through StartThread that have not finished their method
// (and the disposal of their monitor when it falls to them). The process end
// waits up to 10 s for this count to reach 0, not for ActiveThreadCount: a
// finished worker's monitor that is still held does not hold the exit.
int32_t RunningWorkerCount();
// Waits in 10 ms sleeps up to TimeoutMs for ActiveThreadCount to reach 0;
// answers the count that remains. The count is tested before the first
// sleep (none active: 0 at once); while one is active it sleeps at least
// once, a timeout of 0 included. The clock is the wrapping 32-bit counter.
int32_t WaitForActiveThreads(uint32_t TimeoutMs);

// The process-wide section of the monitors. GlobalMonitorLock answers false
// (and takes nothing) once the process has begun to end.
bool GlobalMonitorLock();
void GlobalMonitorUnlock();

}  // namespace core
