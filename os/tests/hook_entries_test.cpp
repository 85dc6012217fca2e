// The os layer's hook slots join the start-up check's table: each is listed
// until a setter fills it, and a setter called with nil (a reset to the
// default) fills nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/hook_registry.h"
#include "os/drag_drop.h"
#include "os/style_template.h"

namespace os {
namespace {

bool Uninstalled(const std::string& Name) {
  const std::vector<std::string> names = core::UninstalledHooks();
  return std::find(names.begin(), names.end(), Name) != names.end();
}

bool AnyName(const core::UString&) { return true; }

struct THookCase {
  const char* Name;
  std::function<void()> Reset;  // the setter called with nil
  std::function<void()> Fill;   // the setter called with a hook
};

TEST(HookEntries, ListedUntilFilledAndAResetFillsNothing) {
  const THookCase cases[] = {
      {"os::SetIsImageFileHook", [] { SetIsImageFileHook(nullptr); }, [] { SetIsImageFileHook(&AnyName); }},
      {"os::SetIsVideoFileHook", [] { SetIsVideoFileHook(nullptr); }, [] { SetIsVideoFileHook(&AnyName); }},
      {"os::SetDropTargetFactory", [] { SetDropTargetFactory(nullptr); },
       [] { SetDropTargetFactory(&CreateWinDropTarget); }},
  };
  for (const THookCase& c : cases) {
    EXPECT_TRUE(Uninstalled(c.Name)) << c.Name << " before any setter";
    c.Reset();
    EXPECT_TRUE(Uninstalled(c.Name)) << c.Name << " after a reset";
    c.Fill();
    EXPECT_FALSE(Uninstalled(c.Name)) << c.Name << " once filled";
    c.Reset();  // the default back for the suites after this one
  }
}

}  // namespace
}  // namespace os
