// An X server of the benchmark's own (Xvfb, one 1920 x 1080 x 24 screen, no
// TCP), started on a free display it picks itself and stopped when the object
// goes. Display is ":N", empty when the server did not start.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace bench {

class TOwnXvfb {
 public:
  TOwnXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                          nullptr};
    if (posix_spawnp(&Pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) Pid_ = 0;
    close(fds[1]);
    // The server writes its display number to the pipe once it takes connections.
    std::string number;
    char c;
    while (Pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) Display = ":" + number;
  }
  ~TOwnXvfb() {
    if (Pid_ > 0) {
      kill(Pid_, SIGTERM);
      waitpid(Pid_, nullptr, 0);
    }
  }
  TOwnXvfb(const TOwnXvfb&) = delete;
  TOwnXvfb& operator=(const TOwnXvfb&) = delete;

  std::string Display;
  // The server's process (0 when it did not start), for its CPU.
  pid_t Pid() const { return Pid_; }

 private:
  pid_t Pid_ = 0;
};

}  // namespace bench
