// The leak report a program writes when it ends, seen from outside: a program
// body (tests/probe/leak_report_probe.cpp) run in a folder of its own, its
// viewer a stand-in script.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/ref_object.h"
#include "tests/support/test_paths.h"

namespace core {
namespace {

std::string ReadAll(const std::filesystem::path& Path) {
  std::ifstream file(Path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

class LeakReportAtExit : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = std::filesystem::temp_directory_path() / ("xyl-leak-exit-" + std::to_string(getpid()));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir / "run");
    // The viewer writes what it was given beside the run folder, not in it.
    std::ofstream(Dir / "viewer") << "#!/bin/sh\necho \"$@\" >'" << (Dir / "viewer.args").string() << "'\n";
    std::filesystem::permissions(Dir / "viewer", std::filesystem::perms::owner_all);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  // The probe's exit status; Viewer is the value of XYL_LEAK_VIEWER.
  int RunProbe(const std::string& Mode, const std::string& Viewer) {
    const std::string command = "cd '" + (Dir / "run").string() + "' && XYL_LEAK_VIEWER='" + Viewer + "' '" +
                                test_support::BuiltFile(XYL_LEAK_REPORT_PROBE) + "' " + Mode;
    return std::system(command.c_str());
  }
  // The viewer runs beside the ending program: waited for a while.
  std::string ViewerArguments() {
    for (int i = 0; i < 100 && !std::filesystem::exists(Dir / "viewer.args"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadAll(Dir / "viewer.args");
  }
  std::filesystem::path Dir;
};

// Only a real leak is reported, and only by a debug build; objects that the
// statics of a program release at its end, and those handed to the end of
// the process, are not leaks.
TEST_F(LeakReportAtExit, ADebugProgramReportsItsLeakAndNothingElse) {
  struct TCase {
    const char* Mode;
    std::string Report;  // "" for no file
  };
  const std::string line = "TDeliberateLeak: 1 (";
  const TCase cases[] = {{"leak", line}, {"kept", ""}, {"nothing", ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    std::filesystem::remove(Dir / "run" / "memleaks.txt");
    ASSERT_EQ(RunProbe(c.Mode, ""), 0);
    const bool expected = !c.Report.empty() && LeakReportInThisBuild();
    ASSERT_EQ(std::filesystem::exists(Dir / "run" / "memleaks.txt"), expected)
        << ReadAll(Dir / "run" / "memleaks.txt");
    if (!expected) continue;
    const std::string text = ReadAll(Dir / "run" / "memleaks.txt");
    EXPECT_EQ(text.rfind("Memory Leaks\r\n\r\n" + c.Report, 0), 0u) << text;
    EXPECT_EQ(text.find("\r\n", text.find(line)), text.size() - 2) << "one class only: " << text;
  }
}

TEST_F(LeakReportAtExit, TheViewerIsTheOneTheEnvironmentNames) {
  ASSERT_EQ(RunProbe("leak", (Dir / "viewer").string()), 0);
  if (!LeakReportInThisBuild()) {
    EXPECT_FALSE(std::filesystem::exists(Dir / "run" / "memleaks.txt"));
    GTEST_SKIP() << "a release build writes no report";
  }
  EXPECT_EQ(ViewerArguments(), "memleaks.txt\n");
  // Set and empty: the report is written, no viewer started.
  std::filesystem::remove(Dir / "viewer.args");
  std::filesystem::remove(Dir / "run" / "memleaks.txt");
  ASSERT_EQ(RunProbe("leak", ""), 0);
  EXPECT_TRUE(std::filesystem::exists(Dir / "run" / "memleaks.txt"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(Dir / "viewer.args"));
}

}  // namespace
}  // namespace core
