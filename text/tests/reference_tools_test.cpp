// The reference tools of the text tests get UTF-8 text whatever locale the
// test run was started in: an empty environment (no LANG) gives the C locale,
// under which hb-shape refuses UTF-8 arguments and the comparisons with it
// fail for the tool's sake alone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/tests/test_support.h"
#include "text/tests/run_command.h"

namespace text {
namespace {

// The caller's locale is the C locale for the case's span.
class ReferenceTools : public testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    unsetenv("LC_CTYPE");
    unsetenv("LANG");
  }
  void TearDown() override { Saved_.Restore(); }

 private:
  core::test_support::TSavedEnvironment Saved_{"LC_ALL", "LC_CTYPE", "LANG"};
};

TEST_F(ReferenceTools, RunInUtf8UnderTheCLocale) {
  struct TCase {
    const char* Command;
    const char* Expected;  // what the output must hold
  };
  const TCase cases[] = {
      {"locale charmap", "UTF-8"},
      // A non-ASCII argument, shaped: glyph numbers, not "Invalid byte sequence".
      {"hb-shape --no-glyph-names --no-positions \"$(fc-match -f '%{file}' 'DejaVu Sans')\" 'caf\u00e9 \u2026' 2>&1",
       "["},
      {"printf '\u00e9' | wc -m", "1"},
  };
  for (const TCase& c : cases) {
    const std::string out = test_support::RunCommand(c.Command);
    EXPECT_NE(out.find(c.Expected), std::string::npos) << c.Command << " printed: " << out;
    EXPECT_EQ(out.find("Invalid byte sequence"), std::string::npos) << c.Command << " printed: " << out;
  }
}

}  // namespace
}  // namespace text
