// Measuring a piece of work in a process of its own, so that what the test
// program held before (other cases' documents, the allocator's caches) is
// not counted as the work's.
//
// The kernel's ru_maxrss does not serve: a forked child starts with the
// parent's pages resident and their peak, and an exec keeps the peak of the
// image it replaces. Two ways are used instead:
//   RunFreshCase   runs one case of this program in a newly executed process,
//                  which reports its own peak (its new image starts at zero);
//   InForkedChild  forks and measures the child's growth: its peak is reset to
//                  what it inherited before the work runs.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace project::fresh_process {

inline constexpr const char* kPeakFileVariable = "XYL_FRESH_PEAK_FILE";

// A "VmHWM"-like field of /proc/self/status in KiB; -1 when missing.
inline int64_t OwnStatusKiB(const std::string& Field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, Field.size() + 1, Field + ":") == 0) return std::strtoll(line.c_str() + Field.size() + 1, nullptr, 10);
  }
  return -1;
}

// True in the process RunFreshCase started (the case then does its work).
inline bool InFreshCase() { return std::getenv(kPeakFileVariable) != nullptr; }

// The fresh case's report: its own peak resident size, for the parent.
inline void ReportFreshPeak() {
  const char* file = std::getenv(kPeakFileVariable);
  if (file) std::ofstream(file) << OwnStatusKiB("VmHWM");
}

struct TRun {
  bool Exited = false;  // ended by exit, not by a signal
  int Status = -1;      // its exit status
  int64_t PeakKiB = -1;  // its own peak resident size; -1 when not reported
  double Seconds = 0;   // wall time from the start to its end
};

// Runs the case Test ("Suite.Name") of this program in a newly executed
// process with Env set, under a processor time limit of CpuSeconds (none for
// 0). AddressSanitizer's quarantine (freed memory it keeps resident on
// purpose) is held small there, so the peak is the work's own. The case calls
// ReportFreshPeak when its work is done.
inline TRun RunFreshCase(const std::string& Test, const std::vector<std::pair<std::string, std::string>>& Env,
                         rlim_t CpuSeconds = 0) {
  char peakFile[] = "/tmp/xyl_fresh_peak_XXXXXX";
  const int fd = ::mkstemp(peakFile);
  if (fd < 0) return {};
  ::close(fd);
  const std::string filter = "--gtest_filter=" + Test;
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (CpuSeconds > 0) {
      const rlimit cpu{CpuSeconds, CpuSeconds};
      ::setrlimit(RLIMIT_CPU, &cpu);
    }
    for (const auto& [name, value] : Env) ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv(kPeakFileVariable, peakFile, 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "quarantine_size_mb=4";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    ::execl("/proc/self/exe", "fresh_case", filter.c_str(), nullptr);
    ::_exit(127);
  }
  TRun run;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.Exited = WIFEXITED(status);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream(peakFile) >> run.PeakKiB;
  }
  ::unlink(peakFile);
  return run;
}

struct TForkedRun {
  bool Exited = false;    // the child finished its work and exited 0
  int64_t GrowthKiB = 0;  // its peak resident size above what it inherited
};

// Runs Work in a forked child: how far its resident size grew above what it
// held when Work began. Work ends the child with a nonzero _exit to fail.
template <class F>
TForkedRun InForkedChild(F Work) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // "5" resets the peak to the present size (the pages the parent had
    // resident, now the child's too).
    const int refs = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (refs < 0 || ::write(refs, "5", 1) != 1) ::_exit(4);
    ::close(refs);
    const int64_t before = OwnStatusKiB("VmRSS");
    Work();
    const int64_t growth = OwnStatusKiB("VmHWM") - before;
    (void)!::write(fds[1], &growth, sizeof growth);
    ::_exit(0);
  }
  ::close(fds[1]);
  TForkedRun r;
  r.Exited = ::read(fds[0], &r.GrowthKiB, sizeof r.GrowthKiB) == ssize_t(sizeof r.GrowthKiB);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  r.Exited = r.Exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

}  // namespace project::fresh_process
