/*
 * Starts real shells and looks up real files to pin down what SpawnProcess and FindProgram
 * promise. The shell scripts do the checking inside the child and report through its exit code, so
 * the parent only compares numbers. Temporary folders supply the working folder, the missing paths
 * and the script to be found.
 */
#include "platform/kernel/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace platform {
namespace {

std::string TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "xyl_proc_XXXXXX").string();
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

TEST(SpawnProcess, ExitCodesFolderAndFailures) {
  EXPECT_EQ(SpawnProcess({"/bin/sh", "-c", "exit 7"}, {}, true).ExitCode, 7);
  EXPECT_EQ(SpawnProcess({"sh", "-c", "exit 0"}, {}, true).ExitCode, 0);
  // The shell kills itself, so there is no exit code to pass on; a death by signal reads as -1.
  EXPECT_EQ(SpawnProcess({"/bin/sh", "-c", "kill -9 $$"}, {}, true).ExitCode, -1);
  const std::string dir = TempFolder();
  ASSERT_FALSE(dir.empty());
  // The word after the script becomes $0 and the canonical path $1. pwd -P prints the path with
  // links resolved, so the expected one must be canonical too, or a linked temporary folder would
  // fail the test.
  const TSpawnResult inFolder = SpawnProcess(
      {"/bin/sh", "-c", "test \"$(pwd -P)\" = \"$1\"", "sh", std::filesystem::canonical(dir).string()}, dir,
      true);
  EXPECT_TRUE(inFolder.Started);
  EXPECT_EQ(inFolder.ExitCode, 0);
  EXPECT_FALSE(SpawnProcess({}, {}, true).Started);
  EXPECT_FALSE(SpawnProcess({"/no/such/program"}, {}, true).Started);
  EXPECT_FALSE(SpawnProcess({"no-such-program-anywhere"}, {}, true).Started);
  EXPECT_FALSE(SpawnProcess({"/bin/true"}, dir + "/missing", true).Started);
  // The length of 10 keeps the zero byte inside the string; cut at it, the program would be
  // "/bin/tr".
  EXPECT_FALSE(SpawnProcess({std::string("/bin/tr\0ue", 10)}, {}, true).Started);
  std::filesystem::remove_all(dir);
}

TEST(SpawnProcess, ChildInheritsNoDescriptors) {
  const int fd = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  // 0 to 2 are the standard streams, which the child may rightly have.
  ASSERT_GE(fd, 3);
  const std::string check = "test ! -e /proc/self/fd/" + std::to_string(fd);
  EXPECT_EQ(SpawnProcess({"/bin/sh", "-c", check}, {}, true).ExitCode, 0);
  ::close(fd);
}

TEST(FindProgram, ResolvesRealExecutableFilesOnly) {
  const std::string dir = TempFolder();
  ASSERT_FALSE(dir.empty());
  const std::string script = dir + "/tool";
  std::ofstream(script) << "#!/bin/sh\n";
  EXPECT_EQ(FindProgram(script), "");  // not executable yet
  ::chmod(script.c_str(), 0755);
  EXPECT_EQ(FindProgram(script), std::filesystem::canonical(script).string());
  ::symlink(script.c_str(), (dir + "/link").c_str());
  EXPECT_EQ(FindProgram(dir + "/link"), std::filesystem::canonical(script).string());
  EXPECT_EQ(FindProgram(dir), "");  // a folder
  EXPECT_FALSE(FindProgram("sh").empty());
  EXPECT_EQ(FindProgram(""), "");
  // A bare name is never taken from the current folder.
  const std::string before = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);
  const char* path = ::getenv("PATH");
  // Copied, because setenv may invalidate the pointer getenv returned.
  const std::string saved = path ? path : "";
  std::filesystem::create_directory(dir + "/sub");
  // An empty PATH entry means the current folder, as "." does, and "sub/.." leads back to it. The
  // folder holds an executable "tool", so a lookup that used these entries would find it.
  for (const char* current : {"::", ".:", "./:", "sub/..:"}) {
    ::setenv("PATH", (current + saved).c_str(), 1);
    EXPECT_EQ(FindProgram("tool"), "") << current;
  }
  ::setenv("PATH", saved.c_str(), 1);
  std::filesystem::current_path(before);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
