// The form layer's hook slots join the start-up check's table: each is
// listed until a setter fills it, and a setter called with nil (a reset to
// the default) fills nothing.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(HookEntries, TheFormAllocatorIsListedUntilFilledAndAResetFillsNothing) {
  EXPECT_TRUE(Uninstalled("gui::SetAllocFormFunc")) << "before any setter";
  const TAllocFormFunc standard = SetAllocFormFunc(nullptr);
  EXPECT_TRUE(Uninstalled("gui::SetAllocFormFunc")) << "after a reset";
  SetAllocFormFunc(standard);  // the standard one back, for the suites after this one
  EXPECT_FALSE(Uninstalled("gui::SetAllocFormFunc")) << "once filled";
}

}  // namespace
}  // namespace gui
