#include "tests/support/hang_report.h"

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

// gdb attaching to us, as a child of ours, on a system that lets a process
// be traced only by its own ancestors.
void AllowTracingByChildren() {
#ifdef PR_SET_PTRACER
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
}

void PrintStacks(int AfterSeconds) {
  const std::string pid = std::to_string(getpid());
  std::fprintf(stderr, "\n==== still running after %d s, near the time limit: the stacks of all threads ====\n",
               AfterSeconds);
  std::fflush(stderr);
  // gdb's own limit keeps a stuck attach from outliving the entry.
  const char* argv[] = {"timeout", "-k", "2", "20",    "gdb", "-p", pid.c_str(), "-batch", "-nx", "-q",
                        "-ex",     "set pagination off", "-ex", "thread apply all bt", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t child = -1;
  const int started =
      posix_spawnp(&child, "timeout", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    std::fprintf(stderr, "==== no stacks: gdb could not be started ====\n");
    return;
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::fprintf(stderr, "==== end of the stacks ====\n");
  std::fflush(stderr);
}

}  // namespace

int HangReportDelaySeconds(int LimitSeconds) {
  if (LimitSeconds < 1) return 0;
  return std::max(1, LimitSeconds - std::max(10, LimitSeconds / 10));
}

int HangReportLimitSeconds(const char* Text) {
  if (!Text || !std::isdigit(static_cast<unsigned char>(*Text))) return 0;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(Text, &end, 10);
  // A value cut to an int would be some other limit: "4294967297" is not 1.
  if (errno != 0 || *end != '\0' || value > kMaxHangReportLimitSeconds) return 0;
  return int(value);
}

void StartHangReport() {
  const int delay = HangReportDelaySeconds(HangReportLimitSeconds(std::getenv("XYL_ENTRY_TIMEOUT")));
  if (delay == 0) return;
  AllowTracingByChildren();
  // One sleep, no polling: the thread wakes once, at the report's time.
  std::thread([delay] {
    std::this_thread::sleep_for(std::chrono::seconds(delay));
    PrintStacks(delay);
  }).detach();
}

}  // namespace testing_support
