// The desktop's own tools for tests of real windows under Xvfb: shell
// commands with a time limit, xwininfo's fields, the active window, tools
// started in the background, and openbox as the window manager.
// Threads: the test's thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tool_locale.h"

namespace gui::x11_desktop {

using Clock = std::chrono::steady_clock;

// The output of a shell command (every tool gets a time limit). The tools run in the tools'
// locale, so xprop shows a window's UTF-8 title as it is, not as octal escapes.
inline std::string Shell(const std::string& Command) {
  std::string out;
  if (FILE* p = popen(::test_support::InToolLocale("timeout 10 " + Command + " 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// The context switches an idle process may show in two seconds. The thread
// sanitizer's runtime wakes a thread of its own some ten times a second.
#if defined(__SANITIZE_THREAD__)
constexpr long kIdleSwitches = 60;
#else
constexpr long kIdleSwitches = 10;
#endif

// The context switches of every thread of this process but Except.
inline long ContextSwitches(pid_t Except) {
  long sum = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == std::to_string(Except)) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
        sum += std::stol(line.substr(line.find(':') + 1));
  }
  return sum;
}

// The integers of a text, in order.
inline std::vector<long> Numbers(const std::string& Text) {
  std::vector<long> v;
  const std::regex number("-?[0-9]+");
  for (auto it = std::sregex_iterator(Text.begin(), Text.end(), number); it != std::sregex_iterator(); ++it)
    v.push_back(std::stol(it->str()));
  return v;
}

// One value of xwininfo's report ("Width", "Absolute upper-left X"); -1 when missing.
inline long WinInfo(unsigned long Window, const std::string& Field) {
  const std::string info = Shell("xwininfo -id " + std::to_string(Window));
  const size_t at = info.find(Field + ":");
  const std::vector<long> v = at == std::string::npos ? std::vector<long>{} : Numbers(info.substr(at + Field.size() + 1, 16));
  return v.empty() ? -1 : v[0];
}

inline unsigned long ActiveWindow() {
  const std::vector<long> v = Numbers(Shell("xdotool getactivewindow"));
  return v.empty() ? 0 : (unsigned long)v[0];
}

// Starts a tool of the desktop with its output dropped; its process id.
inline pid_t Spawn(const std::vector<const char*>& Args) {
  std::vector<char*> argv;  // made before the fork: the child only execs
  for (const char* a : Args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The window manager manages a window of some program.
inline bool HasClients() { return Shell("xprop -root _NET_CLIENT_LIST").find("0x") != std::string::npos; }

class TWindowManager {
 public:
  explicit TWindowManager(const std::string& Display) {
    // openbox's messages (on standard output: "Failed to open the display ...")
    // are kept in memory for the report of a manager that did not get ready: no
    // name in a shared folder that another user could take first, nothing left
    // behind by a test that is killed, whatever TMPDIR says.
    Log_ = memfd_create("xyl_openbox_log", MFD_CLOEXEC);
    Pid_ = fork();
    if (Pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      setenv("DISPLAY", Display.c_str(), 1);
      const int out = Log_ >= 0 ? Log_ : open("/dev/null", O_WRONLY);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TWindowManager() {
    if (Pid_ > 0 && ExitStatus_ < 0) {
      kill(Pid_, SIGTERM);
      waitpid(Pid_, nullptr, 0);
    }
    if (Log_ >= 0) close(Log_);
  }
  TWindowManager(const TWindowManager&) = delete;
  TWindowManager& operator=(const TWindowManager&) = delete;
  // The manager announces itself on the root window before it listens for
  // new windows: one mapped in between is never managed, and its program
  // waits for the map for good. Ready means that a probe window of the
  // desktop's own tools was taken over (a probe lost the same way is made
  // again). A ready desktop answers within a few seconds; the limit is for a
  // machine loaded by sanitized suites running side by side. Not ready says
  // why on stderr (the suites' message names three programs at once).
  bool WaitReady() {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") == std::string::npos) {
      if (Exited() || Clock::now() >= end) return NotReady("never announced itself on the root window");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Each probe waits twice as long as the one before: where starting the
    // probe takes longer than a fixed wait, every probe would be killed before
    // it mapped its window and the desktop would never count as ready.
    int probes = 0;
    for (auto wait = std::chrono::seconds(2); Clock::now() < end && !Exited(); wait *= 2) {
      const pid_t probe = Spawn({"xmessage", "-timeout", "60", "probe"});
      ++probes;
      bool managed = false;
      for (auto probeEnd = std::min(Clock::now() + wait, end); !managed && Clock::now() < probeEnd;) {
        managed = HasClients();
        if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (probe > 0) {
        kill(probe, SIGTERM);
        waitpid(probe, nullptr, 0);
      }
      if (!managed) continue;
      for (auto goneEnd = Clock::now() + std::chrono::seconds(5); HasClients() && Clock::now() < goneEnd;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return true;
    }
    return NotReady("managed none of " + std::to_string(probes) + " probe windows");
  }

 private:
  // The manager has ended (it gave up on the display, or crashed); its status
  // is noted for the report.
  bool Exited() {
    if (Pid_ <= 0) return true;
    if (ExitStatus_ < 0) {
      int status = 0;
      if (waitpid(Pid_, &status, WNOHANG) == Pid_) ExitStatus_ = status;
    }
    return ExitStatus_ >= 0;
  }
  bool NotReady(const std::string& Why) {
    std::string line = "openbox " + Why;
    if (ExitStatus_ >= 0)
      line += WIFSIGNALED(ExitStatus_) ? ", ended by signal " + std::to_string(WTERMSIG(ExitStatus_))
                                       : ", exited with status " + std::to_string(WEXITSTATUS(ExitStatus_));
    // Its last words, when it said anything.
    std::string said;
    char buffer[4096];
    for (ssize_t n; Log_ >= 0 && (n = pread(Log_, buffer, sizeof buffer, off_t(said.size()))) > 0;)
      said.append(buffer, size_t(n));
    std::string last;
    for (size_t at = 0, end; at < said.size(); at = end + 1) {
      end = std::min(said.find('\n', at), said.size());
      if (end > at) last = said.substr(at, end - at);
    }
    if (!last.empty()) line += "; its last message: " + last;
    std::fprintf(stderr, "%s\n", line.c_str());
    return false;
  }

  pid_t Pid_ = -1;
  int Log_ = -1;  // openbox's output (a file in memory)
  int ExitStatus_ = -1;  // the manager's wait status once it has ended
};

}  // namespace gui::x11_desktop
