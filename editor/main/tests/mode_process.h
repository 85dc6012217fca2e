// Helpers of the process-mode tests: Xylomar started as a child with its
// stderr in a file of the test, every wait bounded; the output of a tool's
// command line; the projects come from export_projects.h.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "publish/video_export/tests/export_projects.h"
#include "tests/support/test_paths.h"

namespace editor::test_modes {

// The program under test, Xylomar of this build tree (absolute; empty when the
// build tree is not found).
inline std::string XylomarProgram() { return test_support::BuiltFile(XYL_XYLOMAR_PROGRAM); }

class TModeRun {
 public:
  // Starts Argv; its stderr goes to ErrFile. With FileSizeLimit (bytes)
  // the child can write no file larger (a full disk as it meets it). The
  // child runs on Display (an X display name), or on none when it is empty,
  // whatever display the test itself has. Environment: further "NAME=VALUE"
  // settings of the child (set after the display's).
  TModeRun(const std::vector<std::string>& Argv, const std::string& ErrFile, rlim_t FileSizeLimit = 0,
           const std::string& Display = "", const std::vector<std::string>& Environment = {})
      : ErrFile_(ErrFile) {
    std::vector<char*> args;
    for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Pid_ = ::fork();
    if (Pid_ == 0) {
      if (std::FILE* f = std::freopen(ErrFile.c_str(), "w", stderr)) (void)f;
      ::unsetenv("WAYLAND_DISPLAY");
      if (Display.empty())
        ::unsetenv("DISPLAY");
      else
        ::setenv("DISPLAY", Display.c_str(), 1);
      for (const std::string& e : Environment)
        if (const size_t eq = e.find('='); eq != std::string::npos)
          ::setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
      if (FileSizeLimit > 0) {
        const rlimit limit{FileSizeLimit, FileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
      }
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~TModeRun() {
    if (Pid_ > 0 && !Reaped_) {
      ::kill(Pid_, SIGKILL);
      ::waitpid(Pid_, nullptr, 0);
    }
  }
  TModeRun(const TModeRun&) = delete;
  TModeRun& operator=(const TModeRun&) = delete;

  pid_t Pid() const { return Pid_; }
  void Signal(int Sig) const { ::kill(Pid_, Sig); }
  // The exit code within TimeoutMs; -1 when it died of a signal, -2 when it
  // did not end.
  int WaitExit(int TimeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(Pid_, &status, WNOHANG) == Pid_) {
        Reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -2;
  }
  std::string Err() const {
    std::ifstream in(ErrFile_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits until stderr holds Text; false after TimeoutMs.
  bool WaitForErr(const std::string& Text, int TimeoutMs) const {
    return WaitUntilErr([&](const std::string& E) { return E.find(Text) != std::string::npos; }, TimeoutMs);
  }
  // Waits until Holds(what the child wrote so far) is true; false after TimeoutMs.
  template <typename TPredicate>
  bool WaitUntilErr(TPredicate Holds, int TimeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (Holds(Err())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  pid_t Pid_ = -1;
  bool Reaped_ = false;
  std::string ErrFile_;
};

// The standard output of a shell command line made by the test itself.
inline std::string Output(const std::string& Command) {
  std::string out;
  if (std::FILE* pipe = ::popen(Command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

using publish::test_support::ProjectText;
using publish::test_support::TSlide;

}  // namespace editor::test_modes
