#include "platform/kernel/thread.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/hook_registry.h"
#include "platform/kernel/system_info.h"

namespace platform {
namespace {

struct TPriorityNice {
  int Priority, Nice;
};
// Ordered by priority; the nice values count from the process's own. Idle and
// time-critical take the ends of the nice range whatever the process's is.
constexpr TPriorityNice kPriorityNice[] = {
    {kThreadPriorityIdle, 19},          {kThreadPriorityLowest, 10},      {kThreadPriorityBelowNormal, 5},
    {kThreadPriorityNormal, 0},         {kThreadPriorityAboveNormal, -5}, {kThreadPriorityHighest, -10},
    {kThreadPriorityTimeCritical, -20},
};

int ClampNice(int Nice) { return Nice < -20 ? -20 : Nice > 19 ? 19 : Nice; }

int EntryNice(const TPriorityNice& Entry, int BaseNice) {
  if (Entry.Priority == kThreadPriorityIdle) return 19;
  if (Entry.Priority == kThreadPriorityTimeCritical) return -20;
  return ClampNice(BaseNice + Entry.Nice);
}

// getpriority answers -1 both as a value and as an error; errno tells them apart.
bool ReadNice(uint32_t Tid, int& Nice) {
  errno = 0;
  const int value = getpriority(PRIO_PROCESS, id_t(Tid));
  if (value == -1 && errno != 0) return false;
  Nice = value;
  return true;
}

bool WriteNice(uint32_t Tid, int Nice) { return setpriority(PRIO_PROCESS, id_t(Tid), Nice) == 0; }

std::atomic<TThreadCreator> g_Creator{pthread_create};

// Read while the program loads, before it starts threads or raises itself:
// the main thread's nice value then is the one the process was started with.
[[maybe_unused]] const int g_BaseNiceAtLoad = ProcessBaseNice();

}  // namespace

int ProcessBaseNice() {
  static const int base = [] {
    int nice = 0;
    ReadNice(uint32_t(getpid()), nice);
    return nice;
  }();
  return base;
}

int NiceForThreadPriority(int Priority, int BaseNice) {
  int nice = EntryNice(kPriorityNice[0], BaseNice);
  for (const TPriorityNice& entry : kPriorityNice)
    if (entry.Priority <= Priority) nice = EntryNice(entry, BaseNice);
  return nice;
}

int ThreadPriorityForNice(int Nice, int BaseNice) {
  // The named priority whose nice value is nearest, the higher priority on a
  // tie. Where an end of the range folds several onto that one value, the one
  // nearest normal answers, so the base itself always reads as normal (at
  // -20 too) and a step from the answer moves the nice value where it can.
  int best = kPriorityNice[0].Priority;
  int bestDistance = 1 << 30;
  int bestNice = 0;
  for (const TPriorityNice& entry : kPriorityNice) {  // ascending priorities
    const int entryNice = EntryNice(entry, BaseNice);
    const int distance = std::abs(entryNice - Nice);
    const bool folded = entryNice == bestNice;  // onto the best one's value
    const bool tie = distance == bestDistance && (!folded || entry.Priority <= kThreadPriorityNormal);
    if (distance < bestDistance || tie) {
      best = entry.Priority;
      bestDistance = distance;
      bestNice = entryNice;
    }
  }
  return best;
}

int NiceForThreadPriority(int Priority) { return NiceForThreadPriority(Priority, ProcessBaseNice()); }

int ThreadPriorityForNice(int Nice) { return ThreadPriorityForNice(Nice, ProcessBaseNice()); }

struct TOsThread::TRunState {
  std::atomic<uint32_t> Tid{0};
  std::atomic<bool> Running{true};
};

// The process priority raise (RaiseProcessPriority) as threads see it.
namespace {

struct TBoostedThread {
  int Saved;           // the nice value before the raise
  uint64_t StartTime;  // tells the thread from a later one with its id
};

struct TBoostState {
  std::mutex Lock;
  int Steps = 0;  // 0 while not raised
  std::map<uint32_t, TBoostedThread> Threads;
};

TBoostState& Boost() {
  // Never destroyed: detached threads may end after static destruction.
  static TBoostState* state = new TBoostState;
  return *state;
}

int RaisedNice(int Nice, int Steps) { return ClampNice(Nice - Steps); }

// The start time of a thread of this process in clock ticks since boot, 0
// when it is gone.
uint64_t ThreadStartTime(uint32_t Tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%u/stat", Tid);
  FILE* file = std::fopen(path, "re");
  if (!file) return 0;
  char text[1024];
  const size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[length] = '\0';
  // The name in parentheses may hold blanks; the fields after it do not.
  const char* field = std::strrchr(text, ')');
  if (!field) return 0;
  // After ")" come the state (field 3) ... and the start time (field 22).
  for (int i = 3; i <= 22 && field; ++i) field = std::strchr(field + 1, ' ');
  return field ? std::strtoull(field + 1, nullptr, 10) : 0;
}

// The creator's nice value apart from the raise, as the new thread's raise
// counts from it. Taken by the creator and never read back from the new
// thread: a raise or restore between this and the thread's creation changes
// what the thread inherits.
struct TBaseNice {
  int Nice;
  bool CreatorRaised;
};

TBaseNice CreatorBaseNice() {
  TBoostState& state = Boost();
  std::lock_guard<std::mutex> guard(state.Lock);
  const auto found = state.Threads.find(CurrentThreadId());
  if (found != state.Threads.end()) return {found->second.Saved, true};
  return {CurrentThreadNice(), false};
}

// New thread side: take the raise while it lasts, or drop one inherited from
// a creator that was raised when it made this thread.
void JoinBoost(TBaseNice Base) {
  TBoostState& state = Boost();
  std::lock_guard<std::mutex> guard(state.Lock);
  const uint32_t tid = CurrentThreadId();
  if (state.Steps == 0) {
    if (Base.CreatorRaised) WriteNice(tid, Base.Nice);
    return;
  }
  // Also when a RaiseProcessPriority found the thread running: the value it
  // saved may be one inherited from a raised creator.
  if (WriteNice(tid, RaisedNice(Base.Nice, state.Steps)))
    state.Threads[tid] = {Base.Nice, ThreadStartTime(tid)};
}

// The thread ends: its id is free for reuse from now on.
void LeaveBoost() {
  TBoostState& state = Boost();
  std::lock_guard<std::mutex> guard(state.Lock);
  state.Threads.erase(CurrentThreadId());
}

}  // namespace

struct TOsThread::TStart {
  std::shared_ptr<TRunState> State;
  TBody Body;
  void* Argument;
  TBaseNice Base;
};

void* TOsThread::Trampoline(void* Start) {
  const TStart start = std::move(*static_cast<TStart*>(Start));
  delete static_cast<TStart*>(Start);
  // Before the id is known: a SetPriority waits for it and so comes after.
  JoinBoost(start.Base);
  start.State->Tid.store(CurrentThreadId(), std::memory_order_release);
  start.State->Tid.notify_all();
  start.Body(start.Argument);
  LeaveBoost();
  start.State->Running.store(false, std::memory_order_release);
  return nullptr;
}

TOsThread::~TOsThread() { Join(); }

std::shared_ptr<TOsThread::TRunState> TOsThread::State() const {
  std::lock_guard<std::mutex> guard(Lock_);
  return State_;
}

bool TOsThread::Start(TBody Body, void* Argument) {
  std::lock_guard<std::mutex> guard(Lock_);
  if (Joinable_) return false;
  auto state = std::make_shared<TRunState>();
  auto* start = new TStart{state, Body, Argument, CreatorBaseNice()};
  Joined_ = false;
  if (g_Creator.load()(&Handle_, nullptr, Trampoline, start) != 0) {
    delete start;
    State_.reset();
    return false;
  }
  State_ = std::move(state);
  Joinable_ = true;
  return true;
}

bool TOsThread::Join() {
  std::lock_guard<std::mutex> guard(Lock_);
  if (!Joinable_) return Joined_;
  if (pthread_join(Handle_, nullptr) != 0) return false;
  Joinable_ = false;
  Joined_ = true;
  return true;
}

void TOsThread::Detach() {
  std::lock_guard<std::mutex> guard(Lock_);
  if (!Joinable_) return;
  pthread_detach(Handle_);
  Joinable_ = false;
}

bool TOsThread::Joinable() const {
  std::lock_guard<std::mutex> guard(Lock_);
  return Joinable_;
}

bool TOsThread::Running() const {
  const std::shared_ptr<TRunState> state = State();
  return state && state->Running.load(std::memory_order_acquire);
}

uint32_t TOsThread::Tid() const {
  const std::shared_ptr<TRunState> state = State();
  if (!state) return 0;
  // A started thread publishes its id as its first step.
  state->Tid.wait(0, std::memory_order_acquire);
  return state->Tid.load(std::memory_order_acquire);
}

int TOsThread::GetPriority() const {
  if (!Running()) return Priority_.load();
  const uint32_t tid = Tid();
  TBoostState& state = Boost();
  std::lock_guard<std::mutex> guard(state.Lock);
  // A raised thread answers the priority it has apart from the raise.
  const auto boosted = state.Threads.find(tid);
  int nice;
  if (boosted != state.Threads.end())
    nice = boosted->second.Saved;
  else if (!ReadNice(tid, nice))
    return Priority_.load();
  // While the nice value is the one the last set gave, that priority answers:
  // at the ends of the range several priorities share one value.
  const int set = Priority_.load();
  return NiceForThreadPriority(set) == nice ? set : ThreadPriorityForNice(nice);
}

bool TOsThread::SetPriority(int Priority) {
  if (!Running()) return false;
  const uint32_t tid = Tid();
  const int nice = NiceForThreadPriority(Priority);
  TBoostState& state = Boost();
  std::lock_guard<std::mutex> guard(state.Lock);
  // A raised thread keeps the raise on top of its new value, and is restored to it.
  const auto boosted = state.Threads.find(tid);
  if (boosted == state.Threads.end()) {
    if (!WriteNice(tid, nice)) return false;
  } else {
    if (!WriteNice(tid, RaisedNice(nice, state.Steps))) return false;
    boosted->second.Saved = nice;
  }
  Priority_.store(Priority);
  return true;
}

XYL_DECLARE_HOOK(g_ThreadCreatorHook, "platform::SetThreadCreator");
void SetThreadCreator(TThreadCreator Creator) {
  if (Creator) g_ThreadCreatorHook.MarkInstalled();
  g_Creator.store(Creator ? Creator : pthread_create);
}

// --- Process priority --------------------------------------------------------

int CurrentThreadNice() {
  int nice = 0;
  ReadNice(CurrentThreadId(), nice);
  return nice;
}

int CurrentThreadPriority() { return ThreadPriorityForNice(CreatorBaseNice().Nice); }

bool RaiseProcessPriority(int Steps) {
  TBoostState& state = Boost();
  std::lock_guard<std::mutex> guard(state.Lock);
  // Threads started from now on read the raise (JoinBoost); those already
  // running are raised here. Linux keeps nice values per thread, so "the
  // process" is every thread in it.
  state.Steps = Steps;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return false;
  bool allDone = true;
  while (const dirent* entry = readdir(tasks)) {
    char* end;
    const unsigned long tid = std::strtoul(entry->d_name, &end, 10);
    if (*end != '\0' || tid == 0 || state.Threads.count(uint32_t(tid))) continue;
    int nice;
    const uint64_t started = ThreadStartTime(uint32_t(tid));
    if (!started || !ReadNice(uint32_t(tid), nice)) continue;  // ended meanwhile
    if (WriteNice(uint32_t(tid), RaisedNice(nice, Steps)))
      state.Threads[uint32_t(tid)] = {nice, started};
    else
      allDone = false;
  }
  closedir(tasks);
  return allDone;
}

void RestoreProcessPriority() {
  TBoostState& state = Boost();
  std::lock_guard<std::mutex> guard(state.Lock);
  state.Steps = 0;
  // Raising a nice value back is always permitted. A thread that ended
  // meanwhile may have passed its id on: only the thread that was raised,
  // known by its start time, is written to.
  for (const auto& [tid, thread] : state.Threads)
    if (ThreadStartTime(tid) == thread.StartTime) WriteNice(tid, thread.Saved);
  state.Threads.clear();
}

size_t BoostedThreadCount() {
  TBoostState& state = Boost();
  std::lock_guard<std::mutex> guard(state.Lock);
  return state.Threads.size();
}

}  // namespace platform
