#include "tests/support/hang_report.h"

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace testing_support {
namespace {

// No thread of its own: tests fork and expect a child with one thread, check
// which thread a signal reaches, or count threads. A one-shot timer signal
// instead, whose handler starts the tools and returns at once; timers are not
// inherited by forked children, and exec drops the handler.
struct TReport {
  std::string Script;  // sh -c text: gdb on this process, then the closing line
  const char* Argv[4] = {"sh", "-c", nullptr, nullptr};
  posix_spawnattr_t Attributes;
  int Delay = 0;
};
TReport* Report = nullptr;

void OnReportTime(int) {
  static const char kHeader[] =
      "\n==== still running, near the time limit: the stacks of all threads follow ====\n";
  (void)!write(STDERR_FILENO, kHeader, sizeof kHeader - 1);
  pid_t child;
  posix_spawnp(&child, "sh", nullptr, &Report->Attributes, const_cast<char* const*>(Report->Argv), environ);
  // The child is not waited for: the entry is hung, and ctest ends it.
}

// gdb attaching to us, as a child of ours, on a system that lets a process
// be traced only by its own ancestors.
void AllowTracingByChildren() {
#ifdef PR_SET_PTRACER
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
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
  if (delay == 0 || Report) return;

  Report = new TReport;
  Report->Delay = delay;
  // gdb's own limit keeps a stuck attach from outliving the entry.
  Report->Script = "echo \"==== after " + std::to_string(delay) + " s ====\" >&2; timeout -k 2 20 gdb -p " +
                   std::to_string(getpid()) +
                   " -batch -nx -q -ex 'set pagination off' -ex 'thread apply all bt' 1>&2 </dev/null;"
                   " echo '==== end of the stacks ====' >&2";
  Report->Argv[2] = Report->Script.c_str();
  // The handler runs with signals blocked; the tools must not inherit that.
  posix_spawnattr_init(&Report->Attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&Report->Attributes, &none);
  posix_spawnattr_setflags(&Report->Attributes, POSIX_SPAWN_SETSIGMASK);
  AllowTracingByChildren();

  const int signal = SIGRTMAX - 3;
  struct sigaction action = {};
  action.sa_handler = &OnReportTime;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
  sigevent event = {};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = signal;
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return;
  itimerspec when = {};
  when.it_value.tv_sec = delay;
  timer_settime(timer, 0, &when, nullptr);
}

}  // namespace testing_support
