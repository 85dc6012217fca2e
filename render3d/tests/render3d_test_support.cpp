#include "render3d/tests/render3d_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>

namespace render3d::testing_support {

TXvfb::TXvfb() {
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string fd = std::to_string(fds[1]);
  // -displayfd: the server picks a free display and writes its number.
  const char* argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                        "1280x720x24", "-nolisten",  "tcp",      nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    // The server ends with the test, also when a time limit kills the test.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp("Xvfb", const_cast<char**>(argv));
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
  if (!number.empty()) Display_ = ":" + number;
}

TXvfb::~TXvfb() {
  if (Pid_ <= 0) return;
  kill(Pid_, SIGTERM);
  int status = 0;
  waitpid(Pid_, &status, 0);
}

std::string CommandOutput(const std::string& Command) {
  std::string out;
  FILE* pipe = popen(Command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

TRun RunThisProgram(const std::string& Name, const std::string& Prefix) {
  TRun run;
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return run;
  const std::string command =
      Prefix + " '" + self + "' --gtest_also_run_disabled_tests --gtest_filter=" + Name + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.Output.append(buffer.data(), n);
  const int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) run.Status = WEXITSTATUS(status);
  return run;
}

}  // namespace render3d::testing_support
