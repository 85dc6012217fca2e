// The other process of a cross-process test: the shared_peer program beside
// the test program, started with a pipe on its stdout, and ended (SIGKILL)
// when the handle goes. Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/file_io.h"
#include "platform/kernel/shared_objects.h"

namespace test_helpers {

inline std::string PeerProgram() {
  return (std::filesystem::path(platform::ExecutableFile()).parent_path() / "xyl_shared_peer").string();
}

// Removes the named objects of block Name, as its creator would have when a
// test killed it.
inline void RemoveSharedBlock(const std::string& Name) {
  for (const char* suffix : {"", ".mutex", ".mutex2", ".event", ".producer"})
    ::unlink((platform::SharedMemoryFolder() + "/" + Name + suffix).c_str());
}

class TPeerProcess {
 public:
  // Argv[0] is the program; with a Shell prefix (such as {"unshare", "-m",
  // "sh", "-c", "..."}) that runs it in turn.
  explicit TPeerProcess(const std::vector<std::string>& Argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<char*> args;
    for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Pid_ = ::fork();
    if (Pid_ == 0) {
      ::dup2(fds[1], 1);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    Out_ = fds[0];
  }
  ~TPeerProcess() {
    if (Pid_ > 0 && !Reaped_) {
      ::kill(Pid_, SIGKILL);
      ::waitpid(Pid_, nullptr, 0);
    }
    if (Out_ >= 0) ::close(Out_);
  }
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;

  pid_t Pid() const { return Pid_; }

  // The next line the peer printed, without its end; empty after TimeoutMs.
  std::string ReadLine(int TimeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
      const size_t eol = Buffer_.find('\n');
      if (eol != std::string::npos) {
        std::string line = Buffer_.substr(0, eol);
        Buffer_.erase(0, eol + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{Out_, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) continue;
      char chunk[256];
      const ssize_t n = ::read(Out_, chunk, sizeof chunk);
      if (n <= 0) return {};
      Buffer_.append(chunk, size_t(n));
    }
  }

  void Kill() {
    if (Pid_ > 0) ::kill(Pid_, SIGKILL);
  }

  // Waits up to TimeoutMs for the end: true with its wait status in Status.
  bool WaitEnd(int& Status, int TimeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      const pid_t r = ::waitpid(Pid_, &Status, WNOHANG);
      if (r == Pid_) {
        Reaped_ = true;
        return true;
      }
      if (r < 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  pid_t Pid_ = -1;
  int Out_ = -1;
  bool Reaped_ = false;
  std::string Buffer_;
};

}  // namespace test_helpers
