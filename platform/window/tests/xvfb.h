// A virtual X server (Xvfb) on a free display for a test's lifetime.
// Threads: the test's thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace platform::testing_support {

class TXvfb {
 public:
  // Extra: further server arguments ("-dpi", "120").
  explicit TXvfb(const std::vector<std::string>& Extra = {}) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    // -displayfd: the server picks a free display and writes its number.
    // -noreset: a server that resets whenever its last set-up client leaves
    // drops every connection still being set up at that moment; one of the
    // desktop's tools querying the server (an xprop) as a program starts on
    // it (the window manager) would leave that program without a display.
    std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24",
                                     "-nolisten", "tcp", "-noreset"};
    for (const std::string& e : Extra) argv.push_back(e.c_str());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // The server ends with the test, also when a time limit kills the test.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execvp("Xvfb", const_cast<char**>(argv.data()));
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      return;
    }
    Pid_ = pid;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // A loaded machine may take a while to start a server.
    while (poll(&p, 1, 30000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty())
      Display_ = ":" + number;
    else
      std::fprintf(stderr, "Xvfb gave no display number within 30 s\n");
  }
  ~TXvfb() {
    if (Pid_ <= 0) return;
    kill(Pid_, SIGTERM);
    int status = 0;
    waitpid(Pid_, &status, 0);
  }
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;
  // ":N", empty when the server did not start.
  const std::string& Display() const { return Display_; }
  // The server's process (-1 when it did not start).
  int Pid() const { return Pid_; }

 private:
  int Pid_ = -1;
  std::string Display_;
};

}  // namespace platform::testing_support
