// The player's start and xylpublish's (which copies the player into every
// built show) leave no declared hook empty: each program runs its real start
// in the start-up check mode and must end whole, naming nothing.
#include "tests/support/startup_check_case.h"

namespace player {
namespace {

using test_support::TStartupCase;

class StartupHooks : public testing::TestWithParam<TStartupCase> {};

TEST_P(StartupHooks, EveryDeclaredHookIsInstalled) { test_support::ExpectStartsWhole(GetParam()); }

// The player starts its window system first: it runs on a display.
INSTANTIATE_TEST_SUITE_P(Programs, StartupHooks,
                         testing::Values(TStartupCase{"XylplayX", XYL_PLAYER_PROGRAM, {}, true},
                                         TStartupCase{"xylpublish", XYL_PUBLISH_PROGRAM,
                                                      {"no-project.xyl", "no-show"}, false}),
                         test_support::StartupCaseName);

}  // namespace
}  // namespace player
