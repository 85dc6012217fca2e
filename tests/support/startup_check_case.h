// One program's start-up check as a test case: the built program run in the
// check mode (tests/support/startup_check_run.h), on a virtual X server of its
// own when it starts its window system first; it must reach the check and
// name no empty hook. The tests of each program list their cases.
// Threads: the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/window/tests/xvfb.h"
#include "tests/support/startup_check_run.h"
#include "tests/support/test_paths.h"

namespace test_support {

struct TStartupCase {
  const char* Name;
  const char* Path;               // below the build root
  std::vector<std::string> Args;  // what the program needs to reach its start's end
  bool OnDisplay;                 // the program starts its window system (a display) first
};

inline void PrintTo(const TStartupCase& C, std::ostream* Out) { *Out << C.Name; }

inline std::string StartupCaseName(const testing::TestParamInfo<TStartupCase>& I) { return I.param.Name; }

inline void ExpectStartsWhole(const TStartupCase& C) {
  std::vector<std::string> argv = {BuiltFile(C.Path)};
  argv.insert(argv.end(), C.Args.begin(), C.Args.end());
  std::string display;
  std::unique_ptr<platform::testing_support::TXvfb> server;
  if (C.OnDisplay) {
    server = std::make_unique<platform::testing_support::TXvfb>();
    display = server->Display();
    ASSERT_FALSE(display.empty()) << "no virtual X server";
  }
  const TStartupCheckRun run = RunStartupCheck(argv, display);
  ASSERT_TRUE(run.Ran()) << C.Name << " ended before its start-up check (exit " << run.ExitCode << "):\n"
                         << run.Out << run.Err;
  EXPECT_TRUE(run.Whole()) << C.Name << ": the hooks its start left empty:\n" << run.Err;
}

}  // namespace test_support
