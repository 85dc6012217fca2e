// The process modes' start and xylvideoparams' (which writes the encoder's
// parameter string) leave no declared hook empty: each runs its real start in
// the start-up check mode and must end whole, naming nothing.
#include "tests/support/startup_check_case.h"

namespace editor {
namespace {

using test_support::TStartupCase;

class StartupHooks : public testing::TestWithParam<TStartupCase> {};

TEST_P(StartupHooks, EveryDeclaredHookIsInstalled) { test_support::ExpectStartsWhole(GetParam()); }

// The check runs before a parameter string is read; on a display the
// encoder shows its window.
INSTANTIATE_TEST_SUITE_P(
    Programs, StartupHooks,
    testing::Values(TStartupCase{"Encoder", XYL_XYLOMAR_PROGRAM, {"-encoder", "unread"}, false},
                    TStartupCase{"EncoderOnDisplay", XYL_XYLOMAR_PROGRAM, {"-encoder", "unread"}, true},
                    TStartupCase{"FrameServer", XYL_XYLOMAR_PROGRAM, {"-frameserver", "unread"}, false},
                    TStartupCase{"AudioServer", XYL_XYLOMAR_PROGRAM, {"-audserver", "unread"}, false},
                    TStartupCase{"VideoParams", XYL_VIDEOPARAMS_PROGRAM, {"no-project.xyl", "out.mp4"}, false}),
    test_support::StartupCaseName);

}  // namespace
}  // namespace editor
