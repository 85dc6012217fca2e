// Runs a built program in its start-up check mode (core/startup_check.h):
// XYL_STARTUP_CHECK=1, on Display (an X display name) or on none, every wait
// bounded. The tests of each program compare what it printed with nothing.
// Threads: the test's thread.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/startup_check.h"

namespace test_support {

struct TStartupCheckRun {
  int ExitCode = -1;  // -1: did not start, or killed (its time ran out)
  std::string Out;    // stdout: kStartupCheckDone once the check ran
  std::string Err;    // stderr: the hooks nothing installed, one a line
  // The check ran and found every hook installed (or left to default).
  bool Whole() const { return ExitCode == 0 && Ran(); }
  bool Ran() const { return Out.find(core::kStartupCheckDone) != std::string::npos; }
};

inline std::string ReadWholeFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Argv[0]: the program's path. Display empty: no display (nor Wayland).
inline TStartupCheckRun RunStartupCheck(const std::vector<std::string>& Argv, const std::string& Display = "",
                                        std::chrono::seconds Limit = std::chrono::seconds(120)) {
  TStartupCheckRun run;
  const char* tmp = std::getenv("TMPDIR");
  std::string outName = std::string(tmp && *tmp ? tmp : "/tmp") + "/xyl_startup_out_XXXXXX";
  std::string errName = outName.substr(0, outName.size() - 10) + "err_XXXXXX";
  const int outFd = ::mkstemp(outName.data());
  const int errFd = ::mkstemp(errName.data());
  if (outFd < 0 || errFd < 0) return run;
  std::vector<char*> args;
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    ::setenv("XYL_STARTUP_CHECK", "1", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    if (Display.empty())
      ::unsetenv("DISPLAY");
    else
      ::setenv("DISPLAY", Display.c_str(), 1);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(outFd);
  ::close(errFd);
  if (pid > 0) {
    const auto end = std::chrono::steady_clock::now() + Limit;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    } else if (done == pid && WIFEXITED(status)) {
      run.ExitCode = WEXITSTATUS(status);
    }
  }
  run.Out = ReadWholeFile(outName);
  run.Err = ReadWholeFile(errName);
  ::unlink(outName.c_str());
  ::unlink(errName.c_str());
  return run;
}

}  // namespace test_support
