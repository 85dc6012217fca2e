// Which build folder a test program takes its built programs and fixtures from
// (test_support::BuildDir), as a program started with a given XYL_BUILD_DIR sees it: it
// is found once per process, so each case starts this program again with the variable
// set and reads what that run found.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/tests/test_support.h"
#include "tests/support/test_paths.h"

namespace {

// Run by the cases below in a child only (XYL_PRINT_BUILD_DIR set): prints the build
// folder that run found. In a run of its own it checks nothing.
TEST(BuildFolder, PrintedForTheCasesBelow) {
  if (std::getenv("XYL_PRINT_BUILD_DIR")) std::printf("build=[%s]\n", test_support::BuildDir().c_str());
}

struct TBuildFolderRun {
  std::string Dir;     // what the child took as its build folder
  std::string Output;  // all it wrote (stderr included)
};

// This program started in WorkingDir with XYL_BUILD_DIR=Value (unset when Value is empty).
TBuildFolderRun RunWithBuildFolder(const std::string& WorkingDir, const std::string& Value) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string command = "cd '" + WorkingDir + "' && env -u XYL_BUILD_DIR XYL_PRINT_BUILD_DIR=1 ";
  if (!Value.empty()) command += "XYL_BUILD_DIR='" + Value + "' ";
  command += "'" + self + "' --gtest_filter=BuildFolder.PrintedForTheCasesBelow 2>&1";
  TBuildFolderRun found;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return found;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) found.Output.append(buffer, n);
  ::pclose(pipe);
  const size_t at = found.Output.find("build=[");
  if (at != std::string::npos) {
    const size_t from = at + 7;
    found.Dir = found.Output.substr(from, found.Output.find(']', from) - from);
  }
  return found;
}

bool IsSameFolder(const std::string& A, const std::string& B) {
  std::error_code error;
  return !A.empty() && !B.empty() && std::filesystem::equivalent(A, B, error);
}

class BuildFolderVariable : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(test_support::BuildDir().empty()); }
  core::test_support::TTempFolder Temp;
};

TEST_F(BuildFolderVariable, UnsetFindsTheProgramsOwnTree) {
  const TBuildFolderRun found = RunWithBuildFolder(Temp.Path(), "");
  EXPECT_TRUE(IsSameFolder(found.Dir, test_support::BuildDir())) << found.Output;
}

// A folder of another tree (it has the marker): its programs are not this tree's.
TEST_F(BuildFolderVariable, AnotherTreeIsRefusedAndSaysSo) {
  core::test_support::WriteAll(Temp / "xyl_source_dir", test_support::SourceDir() + "\n");
  const TBuildFolderRun found = RunWithBuildFolder(Temp.Path(), Temp.Path());
  EXPECT_EQ(found.Dir, "") << found.Output;
  EXPECT_NE(found.Output.find("another build folder"), std::string::npos) << found.Output;
}

TEST_F(BuildFolderVariable, AFolderThatIsNoBuildFolderIsRefusedAndSaysSo) {
  for (const std::string& value : {Temp.Path(), Temp.Native("missing")}) {
    const TBuildFolderRun found = RunWithBuildFolder(Temp.Path(), value);
    EXPECT_EQ(found.Dir, "") << value << "\n" << found.Output;
    EXPECT_NE(found.Output.find("no build folder"), std::string::npos) << found.Output;
  }
}

// Relative to where the program was started, and with trailing slashes: the same tree,
// named absolute and without a trailing slash.
TEST_F(BuildFolderVariable, RelativeAndTrailingSlashesNameTheSameTree) {
  const std::filesystem::path build = test_support::BuildDir();
  const std::string start = build.parent_path().string();
  for (const std::string& value : {build.filename().string(), build.filename().string() + "//",
                                   test_support::BuildDir() + "//"}) {
    const TBuildFolderRun found = RunWithBuildFolder(start, value);
    EXPECT_TRUE(IsSameFolder(found.Dir, test_support::BuildDir())) << value << "\n" << found.Output;
    if (found.Dir.empty()) continue;
    EXPECT_EQ(found.Dir.front(), '/') << found.Dir;
    EXPECT_NE(found.Dir.back(), '/') << found.Dir;
  }
}

}  // namespace
