#include "core/startup_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "core/hook_registry.h"

namespace {

XYL_DECLARE_HOOK(g_CheckMissingHook, "startup_test::Missing");
XYL_DECLARE_HOOK(g_CheckDefaultHook, "startup_test::LeftToDefault");

// What the report wrote to a temporary file.
std::string ReportText(const std::vector<std::string>& LeftToDefault, bool* Whole = nullptr) {
  std::FILE* out = std::tmpfile();
  if (!out) return "no temporary file";
  const bool whole = core::ReportUninstalledHooks(out, LeftToDefault);
  if (Whole) *Whole = whole;
  std::string text;
  std::rewind(out);
  for (int c; (c = std::fgetc(out)) != EOF;) text += char(c);
  std::fclose(out);
  return text;
}

TEST(StartupCheck, ReportsEachUninstalledHookOnALineLessTheDefaults) {
  bool whole = true;
  const std::string text = ReportText({"startup_test::LeftToDefault"}, &whole);
  EXPECT_FALSE(whole);
  EXPECT_NE(text.find("startup_test::Missing\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("startup_test::LeftToDefault"), std::string::npos) << text;
}

// The switch's values: only "1" asks for the check.
TEST(StartupCheck, AskedByTheVariableSetToOneOnly) {
  const struct {
    const char* Value;  // nullptr: unset
    bool Asked;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"yes", false}, {"11", false}, {"1", true}};
  for (const auto& c : cases) {
    if (c.Value)
      ::setenv("XYL_STARTUP_CHECK", c.Value, 1);
    else
      ::unsetenv("XYL_STARTUP_CHECK");
    EXPECT_EQ(core::StartupCheckAsked(), c.Asked) << (c.Value ? c.Value : "(unset)");
  }
  ::unsetenv("XYL_STARTUP_CHECK");
  core::RunStartupCheckIfAsked({});  // not asked: returns, the program goes on
}

TEST(StartupCheckDeathTest, EndsTheProcessWithTheListWhenAsked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("XYL_STARTUP_CHECK", "1", 1);
  EXPECT_EXIT(core::RunStartupCheckIfAsked({}), testing::ExitedWithCode(1), "startup_test::Missing\n");
  // Every hook named as left to default: a whole start.
  std::vector<std::string> all = core::UninstalledHooks();
  EXPECT_EXIT(core::RunStartupCheckIfAsked(all), testing::ExitedWithCode(0), "");
  ::unsetenv("XYL_STARTUP_CHECK");
}

// The entry of a slot that installers fill directly, defined here as a
// slot's unit does.
namespace shared_slot {
XYL_DEFINE_SHARED_HOOK(SharedEntry, "startup_test::SharedSlot");
}

TEST(StartupCheck, ASharedSlotEntryIsListedUntilAnInstallerMarksIt) {
  EXPECT_NE(ReportText({}).find("startup_test::SharedSlot\n"), std::string::npos);
  shared_slot::SharedEntry.MarkInstalled();
  EXPECT_EQ(ReportText({}).find("startup_test::SharedSlot"), std::string::npos);
}

}  // namespace
