/*
 * Runs shell commands through popen and collects their output, reading each pipe to its end before
 * pclose so that a long output cannot stall the child.
 */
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
  // readlink adds no terminator; the zeroed buffer with one byte held back supplies it.
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return run;
  const std::string command =
      Prefix + " '" + self + "' --gtest_also_run_disabled_tests --gtest_filter=" + Name + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.Output.append(buffer.data(), n);
  const int status = pclose(pipe);
  // This is the status of the shell popen starts; Status stays -1 if that did not exit normally.
  if (status != -1 && WIFEXITED(status)) run.Status = WEXITSTATUS(status);
  return run;
}

}  // namespace render3d::testing_support
