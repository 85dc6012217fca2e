// The player's start and xylpublish's (which copies the player into every
// built show) leave no declared hook empty: each program runs its real start
// in the start-up check mode and must end whole, naming nothing.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/window/tests/xvfb.h"
#include "tests/support/startup_check_run.h"
#include "tests/support/test_paths.h"

namespace player {
namespace {

struct TProgramCase {
  const char* Name;
  const char* Path;               // below the build root
  std::vector<std::string> Args;  // what the program needs to reach its start's end
  bool OnDisplay;                 // the player starts its window system first
};

void PrintTo(const TProgramCase& C, std::ostream* Out) { *Out << C.Name; }

class StartupHooks : public testing::TestWithParam<TProgramCase> {};

TEST_P(StartupHooks, EveryDeclaredHookIsInstalled) {
  const TProgramCase& c = GetParam();
  std::vector<std::string> argv = {test_support::BuiltFile(c.Path)};
  argv.insert(argv.end(), c.Args.begin(), c.Args.end());
  std::string display;
  std::unique_ptr<platform::testing_support::TXvfb> server;
  if (c.OnDisplay) {
    server = std::make_unique<platform::testing_support::TXvfb>();
    display = server->Display();
    ASSERT_FALSE(display.empty()) << "no virtual X server";
  }
  const test_support::TStartupCheckRun run = test_support::RunStartupCheck(argv, display);
  ASSERT_TRUE(run.Ran()) << c.Name << " ended before its start-up check (exit " << run.ExitCode << "):\n"
                         << run.Out << run.Err;
  EXPECT_TRUE(run.Whole()) << c.Name << ": the hooks its start left empty:\n" << run.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StartupHooks,
    testing::Values(TProgramCase{"XylplayX", XYL_PLAYER_PROGRAM, {}, true},
                    TProgramCase{"xylpublish", XYL_PUBLISH_PROGRAM, {"no-project.xyl", "no-show"}, false}),
    [](const testing::TestParamInfo<TProgramCase>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace player
