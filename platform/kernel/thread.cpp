#include "platform/kernel/thread.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "platform/kernel/system_info.h"

namespace platform {
namespace {

struct TPriorityNice {
  int Priority, Nice;
};
// Ordered by priority. Idle and time-critical take the ends of the nice range.
constexpr TPriorityNice kPriorityNice[] = {
    {kThreadPriorityIdle, 19},          {kThreadPriorityLowest, 10},      {kThreadPriorityBelowNormal, 5},
    {kThreadPriorityNormal, 0},         {kThreadPriorityAboveNormal, -5}, {kThreadPriorityHighest, -10},
    {kThreadPriorityTimeCritical, -20},
};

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

}  // namespace

int NiceForThreadPriority(int Priority) {
  int nice = kPriorityNice[0].Nice;
  for (const TPriorityNice& entry : kPriorityNice)
    if (entry.Priority <= Priority) nice = entry.Nice;
  return nice;
}

int ThreadPriorityForNice(int Nice) {
  // The named priority whose nice value is nearest, the higher priority on a tie.
  int best = kPriorityNice[0].Priority;
  int bestDistance = 1 << 30;
  for (const TPriorityNice& entry : kPriorityNice) {
    const int distance = std::abs(entry.Nice - Nice);
    if (distance <= bestDistance) {
      best = entry.Priority;
      bestDistance = distance;
    }
  }
  return best;
}

struct TOsThread::TRunState {
  std::atomic<uint32_t> Tid{0};
  std::atomic<bool> Running{true};
};

struct TOsThread::TStart {
  std::shared_ptr<TRunState> State;
  TBody Body;
  void* Argument;
};

void* TOsThread::Trampoline(void* Start) {
  const TStart start = std::move(*static_cast<TStart*>(Start));
  delete static_cast<TStart*>(Start);
  start.State->Tid.store(CurrentThreadId(), std::memory_order_release);
  start.State->Tid.notify_all();
  start.Body(start.Argument);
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
  auto* start = new TStart{state, Body, Argument};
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
  int nice;
  if (Running() && ReadNice(Tid(), nice)) return ThreadPriorityForNice(nice);
  return Priority_.load();
}

bool TOsThread::SetPriority(int Priority) {
  if (!Running() || !WriteNice(Tid(), NiceForThreadPriority(Priority))) return false;
  Priority_.store(Priority);
  return true;
}

void SetThreadCreator(TThreadCreator Creator) { g_Creator.store(Creator ? Creator : pthread_create); }

// --- Process priority --------------------------------------------------------

namespace {

struct TBoostState {
  std::mutex Lock;
  std::map<uint32_t, int> Saved;  // thread id -> nice value before the boost
};

TBoostState& Boost() {
  static TBoostState state;
  return state;
}

}  // namespace

int CurrentThreadNice() {
  int nice = 0;
  ReadNice(CurrentThreadId(), nice);
  return nice;
}

bool RaiseProcessPriority(int Steps) {
  TBoostState& state = Boost();
  std::lock_guard<std::mutex> guard(state.Lock);
  // Linux keeps nice values per thread, so "the process" is every thread in it.
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return false;
  bool allDone = true;
  while (const dirent* entry = readdir(tasks)) {
    char* end;
    const unsigned long tid = std::strtoul(entry->d_name, &end, 10);
    if (*end != '\0' || tid == 0 || state.Saved.count(uint32_t(tid))) continue;
    int nice;
    if (!ReadNice(uint32_t(tid), nice)) continue;  // ended meanwhile
    const int raised = nice - Steps < -20 ? -20 : nice - Steps;
    if (WriteNice(uint32_t(tid), raised))
      state.Saved[uint32_t(tid)] = nice;
    else
      allDone = false;
  }
  closedir(tasks);
  return allDone;
}

void RestoreProcessPriority() {
  TBoostState& state = Boost();
  std::lock_guard<std::mutex> guard(state.Lock);
  // Raising a nice value back is always permitted; a thread that has ended
  // meanwhile simply fails.
  for (const auto& [tid, nice] : state.Saved) WriteNice(tid, nice);
  state.Saved.clear();
}

}  // namespace platform
