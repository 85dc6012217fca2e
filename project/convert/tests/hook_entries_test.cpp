// The converter's hook slots join the start-up check's table: each is listed
// until its setter fills it, and a setter called with nil (a reset to the
// default) fills nothing. "Before any setter" holds only in a process where
// no other case ran, so the cases run in a fresh one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/hook_registry.h"
#include "project/convert/conversion_steps.h"
#include "project/convert/tests/fresh_process_support.h"

namespace project {
namespace {

bool Uninstalled(const std::string& Name) {
  const std::vector<std::string> names = core::UninstalledHooks();
  return std::find(names.begin(), names.end(), Name) != names.end();
}

TShowSize SmallScreen() { return {800, 600}; }
void NoMusicConversion(ini::TIniFile*, const core::UString&, void*) {}

struct THookCase {
  const char* Name;
  std::function<void()> Reset;  // the setter called with nil
  std::function<void()> Fill;   // the setter called with a hook
};

TEST(HookEntries, ListedUntilFilledAndAResetFillsNothing) {
  if (!fresh_process::InFreshCase()) {
    const fresh_process::TRun run =
        fresh_process::RunFreshCase("HookEntries.ListedUntilFilledAndAResetFillsNothing", {});
    EXPECT_TRUE(run.Exited && run.Status == 0) << "the cases failed in their own process";
    return;
  }
  const TOldMusicConverter musicConverter = GetOldMusicConverter();
  const THookCase cases[] = {
      {"project::SetScreenSizeQuery", [] { SetScreenSizeQuery(nullptr); },
       [] { SetScreenSizeQuery(&SmallScreen); }},
      {"project::SetOldMusicConverter", [] { SetOldMusicConverter(nullptr); },
       [] { SetOldMusicConverter(&NoMusicConversion); }},
  };
  for (const THookCase& c : cases) {
    EXPECT_TRUE(Uninstalled(c.Name)) << c.Name << " before any setter";
    c.Reset();
    EXPECT_TRUE(Uninstalled(c.Name)) << c.Name << " after a reset";
    c.Fill();
    EXPECT_FALSE(Uninstalled(c.Name)) << c.Name << " once filled";
    c.Reset();  // the default back for the suites after this one
  }
  SetOldMusicConverter(musicConverter);
}

}  // namespace
}  // namespace project
