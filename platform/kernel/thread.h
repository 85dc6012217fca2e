// Operating-system threads and scheduling priorities.
//
// Priorities use the Windows scale the rest of the system speaks (idle -15,
// lowest -2 ... highest 2, time-critical 15) and map onto the thread's nice
// value under the normal time-sharing policy; real-time policies are never
// used, so a wrong priority cannot starve the machine. Raising a priority above
// normal needs the privilege to lower nice values; without it the change is
// refused (false) and nothing else happens.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

constexpr int kThreadPriorityIdle = -15;
constexpr int kThreadPriorityLowest = -2;
constexpr int kThreadPriorityBelowNormal = -1;
constexpr int kThreadPriorityNormal = 0;
constexpr int kThreadPriorityAboveNormal = 1;
constexpr int kThreadPriorityHighest = 2;
constexpr int kThreadPriorityTimeCritical = 15;

// The nice value for a priority of the Windows scale (values between the named
// ones go to the nearest lower one), and back. Priorities count from the nice
// value the process was started with (`nice -n 10 prog`: normal is 10, below
// normal 15), as Windows priorities count from the process's class; idle and
// time-critical are the ends of the range (19, -20). Back from nice, a value
// several priorities share at an end of the range reads as the one of them
// nearest normal. The two-argument forms take that base (-20..19) as given.
int NiceForThreadPriority(int Priority);
int ThreadPriorityForNice(int Nice);
int NiceForThreadPriority(int Priority, int BaseNice);
int ThreadPriorityForNice(int Nice, int BaseNice);
// The main thread's nice value when the program was loaded.
int ProcessBaseNice();

// One operating-system thread. Not copyable. A detached thread may outlive
// the object; a joinable one is joined when the object goes.
class TOsThread {
 public:
  using TBody = void (*)(void* Argument);

  TOsThread() = default;
  ~TOsThread();  // joins a thread that was neither joined nor detached
  TOsThread(const TOsThread&) = delete;
  TOsThread& operator=(const TOsThread&) = delete;

  // Starts Body(Argument) on a new thread with the default stack size. False
  // when the system refuses (nothing was started) or a thread of this object
  // was started and not yet joined or detached.
  bool Start(TBody Body, void* Argument);
  // Waits for the thread to end and frees its resources; true once it has
  // ended (also when joined before). False for a detached thread or none.
  // Safe from several threads at once.
  bool Join();
  // Lets the thread run on alone; its resources go when it ends.
  void Detach();

  // Started and not yet joined or detached.
  bool Joinable() const;
  // True from Start until the body has returned (detached threads included).
  bool Running() const;
  // The kernel id of the last thread started (waits the moment it takes a new
  // thread to publish it); 0 when none was.
  uint32_t Tid() const;

  // The thread's priority on the Windows scale; the last one set when the
  // thread no longer runs.
  int GetPriority() const;
  // False when the thread does not run or the system refuses the value.
  bool SetPriority(int Priority);

 private:
  struct TRunState;
  struct TStart;
  static void* Trampoline(void* Start);
  std::shared_ptr<TRunState> State() const;

  mutable std::mutex Lock_;  // guards all but Priority_, also across a join
  pthread_t Handle_{};
  bool Joinable_ = false;
  bool Joined_ = false;
  // Shared with the thread, which may outlive this object once detached.
  std::shared_ptr<TRunState> State_;
  std::atomic<int> Priority_{kThreadPriorityNormal};
};

// How TOsThread::Start makes a thread: pthread_create by default. Tests
// install one that refuses; null restores the default. Not for use while
// threads start.
using TThreadCreator = int (*)(pthread_t* Thread, const pthread_attr_t* Attributes, void* (*Body)(void*),
                               void* Argument);
void SetThreadCreator(TThreadCreator Creator);

// Raises every thread of the process by Boost nice steps (the stand-in for
// the Windows high priority class) and restores what it changed. The raise is
// a process-wide state: a thread started by TOsThread while it lasts takes it
// too (from its creator's unraised value) and is restored with the others; one
// started after it ends drops a raise inherited from its creator. Restoring
// writes only to threads that are still the ones raised (a thread id of an
// ended thread may name a new thread by then). Answers false when the system
// refused some change; the process then runs on as it was.
bool RaiseProcessPriority(int Boost);
void RestoreProcessPriority();
// Threads that took the raise and have not been restored or ended.
size_t BoostedThreadCount();
// The nice value of the calling thread.
int CurrentThreadNice();
// The calling thread's priority apart from a raise, as GetPriority answers
// for a thread of its own: what a thread meant to run relative to its creator
// counts from.
int CurrentThreadPriority();

}  // namespace platform
