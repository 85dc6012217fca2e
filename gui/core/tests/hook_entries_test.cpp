// The form layer's hook slots join the start-up check's table: each is
// listed until a setter fills it, and a setter called with nil (a reset to
// the default) fills nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/hook_registry.h"
#include "gui/core/form_services.h"

namespace gui {
namespace {

bool Uninstalled(const std::string& Name) {
  const std::vector<std::string> names = core::UninstalledHooks();
  return std::find(names.begin(), names.end(), Name) != names.end();
}

// A mark is never taken back, and the other suites of this program fill the
// slot: the case runs in a process of its own (the threadsafe style starts
// this program again for it), where nothing has filled it yet.
TEST(HookEntries, TheFormAllocatorIsListedUntilFilledAndAResetFillsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto check = [](bool Ok, const char* Stage) {
          if (Ok) return;
          std::fprintf(stderr, "gui::SetAllocFormFunc wrongly listed or not: %s\n", Stage);
          std::_Exit(1);
        };
        check(Uninstalled("gui::SetAllocFormFunc"), "before any setter");
        const TAllocFormFunc standard = SetAllocFormFunc(nullptr);
        check(Uninstalled("gui::SetAllocFormFunc"), "after a reset");
        SetAllocFormFunc(standard);
        check(!Uninstalled("gui::SetAllocFormFunc"), "once filled");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace gui
