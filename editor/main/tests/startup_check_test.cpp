// The process modes' start and xylvideoparams' (which writes the encoder's
// parameter string) leave no declared hook empty: each runs its real start in
// the start-up check mode and must end whole, naming nothing.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/window/tests/xvfb.h"
#include "tests/support/startup_check_run.h"
#include "tests/support/test_paths.h"

namespace editor {
namespace {

struct TModeCase {
  const char* Name;
  const char* Path;               // below the build root
  std::vector<std::string> Args;  // the check runs before a parameter string is read
  bool OnDisplay;                 // the encoder shows its window on a display
};

void PrintTo(const TModeCase& C, std::ostream* Out) { *Out << C.Name; }

class StartupHooks : public testing::TestWithParam<TModeCase> {};

TEST_P(StartupHooks, EveryDeclaredHookIsInstalled) {
  const TModeCase& c = GetParam();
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
    testing::Values(TModeCase{"Encoder", XYL_XYLOMAR_PROGRAM, {"-encoder", "unread"}, false},
                    TModeCase{"EncoderOnDisplay", XYL_XYLOMAR_PROGRAM, {"-encoder", "unread"}, true},
                    TModeCase{"FrameServer", XYL_XYLOMAR_PROGRAM, {"-frameserver", "unread"}, false},
                    TModeCase{"AudioServer", XYL_XYLOMAR_PROGRAM, {"-audserver", "unread"}, false},
                    TModeCase{"VideoParams", XYL_VIDEOPARAMS_PROGRAM, {"no-project.xyl", "out.mp4"}, false}),
    [](const testing::TestParamInfo<TModeCase>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace editor
