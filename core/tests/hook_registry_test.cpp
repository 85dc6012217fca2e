#include "core/hook_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

XYL_DECLARE_HOOK(g_TestDeclaredHook, "test::DeclaredOnly");
XYL_DECLARE_HOOK(g_TestInstalledHook, "test::Installed");
XYL_DECLARE_HOOK(g_TestDefaultHook, "test::LeftToDefault");

// An entry no registrar joined: the table learns of it by its first mark.
constinit core::THookEntry g_TestLateHook{"test::MarkedBeforeRegistered"};

bool Contains(const std::vector<std::string>& Names, const char* Name) {
  return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

TEST(HookRegistry, ListsDeclaredHooksAndWhatNothingInstalled) {
  g_TestInstalledHook.MarkInstalled();
  const std::vector<std::string> declared = core::DeclaredHooks();
  EXPECT_TRUE(Contains(declared, "test::DeclaredOnly"));
  EXPECT_TRUE(Contains(declared, "test::Installed"));
  EXPECT_TRUE(std::is_sorted(declared.begin(), declared.end()));
  const std::vector<std::string> missing = core::UninstalledHooks({"test::LeftToDefault"});
  EXPECT_TRUE(Contains(missing, "test::DeclaredOnly"));
  EXPECT_FALSE(Contains(missing, "test::Installed"));
  EXPECT_FALSE(Contains(missing, "test::LeftToDefault"));
  EXPECT_TRUE(Contains(core::UninstalledHooks(), "test::LeftToDefault"));
}

TEST(HookRegistry, AMarkJoinsAnEntryOnceWhateverTheOrder) {
  EXPECT_FALSE(Contains(core::DeclaredHooks(), "test::MarkedBeforeRegistered"));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] {
      g_TestLateHook.MarkInstalled();
      g_TestLateHook.Register();
    });
  for (std::thread& t : threads) t.join();
  const std::vector<std::string> declared = core::DeclaredHooks();
  EXPECT_EQ(std::count(declared.begin(), declared.end(), "test::MarkedBeforeRegistered"), 1);
  EXPECT_FALSE(Contains(core::UninstalledHooks(), "test::MarkedBeforeRegistered"));
}

// Two units may declare one name (a slot and its installer's unit): one name.
XYL_DECLARE_HOOK(g_TestTwinHookA, "test::Twin");
XYL_DECLARE_HOOK(g_TestTwinHookB, "test::Twin");

TEST(HookRegistry, OneNameDeclaredTwiceIsInstalledByEitherMark) {
  const std::vector<std::string> declared = core::DeclaredHooks();
  EXPECT_EQ(std::count(declared.begin(), declared.end(), "test::Twin"), 1);
  g_TestTwinHookB.MarkInstalled();
  EXPECT_FALSE(Contains(core::UninstalledHooks(), "test::Twin"));
  EXPECT_FALSE(g_TestTwinHookA.Installed());
}

}  // namespace
