// The interface language from the locale, against Python's table of Windows
// locale ids; version texts against dpkg's comparison.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "project/system_language.h"
#include "project/tests/project_files_support.h"
#include "project/version_text.h"

namespace project {
namespace {

using testing_support::RunTool;

// The language file of a locale id, as the table of languages gives it.
std::string ExpectedLanguage(uint32_t Id) {
  // A Windows language id keeps the primary language in its low ten bits and the sublanguage in
  // the six above. For example, 0x0804 gives primary 4 and sub 2, which is Simplified Chinese,
  // while 0x0404 gives sub 1 and falls to Traditional.
  const uint32_t primary = Id & 0x3FF, sub = (Id >> 10) & 0x3F;
  switch (primary) {
    case 9: return "English";
    case 25: return "Russian";
    case 19: return "Nederlands";
    case 16: return "Italian";
    case 14: return "Hungarian";
    case 7: return "German";
    case 12: return "French";
    case 10: return "Spanish";
    case 4: return sub == 2 || sub == 4 ? "Chinese Simplified" : "Chinese Traditional";
    case 21: return "Polish";
    case 18: return "Korean";
    default: return "English";
  }
}

// Sets the locale variables for the scope; the earlier values come back after.
class TLocaleVariables {
 public:
  // Had_ is recorded beside the text because a variable that is set but empty differs from one
  // that is not set, and the destructor has to bring back exactly the state it found.
  TLocaleVariables() {
    for (const char* name : kNames)
      if (const char* v = std::getenv(name)) Saved_[Index(name)] = v, Had_[Index(name)] = true;
  }
  ~TLocaleVariables() {
    for (const char* name : kNames)
      if (Had_[Index(name)])
        ::setenv(name, Saved_[Index(name)].c_str(), 1);
      else
        ::unsetenv(name);
  }
  // A null argument removes the variable and an empty string sets it to empty; the precedence test
  // needs both. The arguments follow the order of kNames, so the two arrays must be changed
  // together.
  void Set(const char* All, const char* Messages, const char* Lang) {
    const char* values[] = {All, Messages, Lang};
    for (int i = 0; i < 3; ++i)
      if (values[i])
        ::setenv(kNames[i], values[i], 1);
      else
        ::unsetenv(kNames[i]);
  }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  static int Index(const char* Name) {
    for (int i = 0; i < 3; ++i)
      if (std::string(kNames[i]) == Name) return i;
    return 0;
  }
  std::string Saved_[3];
  bool Had_[3] = {};
};

// Builds a new record from the current environment at each call, so a test can change the
// variables and see the effect at once. It does not go through the process-wide record of
// GetSystemLocale.
std::string LanguageFromEnvironment() {
  return core::UTF16ToUTF8(LanguageNameOf(MakeSystemLocale(UserLocaleName(), 1252)));
}

TEST(SystemLanguageTest, EveryWindowsLocaleOfPythonGivesItsLanguage) {
  bool ok = false;
  std::istringstream table(RunTool(
      "/usr/bin/python3 -c 'import locale\nfor i, n in sorted(locale.windows_locale.items()): print(i, n)'", ok));
  ASSERT_TRUE(ok);
  TLocaleVariables variables;
  uint32_t id = 0;
  std::string name;
  int32_t checked = 0;
  while (table >> id >> name) {
    SCOPED_TRACE(name + " " + std::to_string(id));
    // The bare name, one with an encoding and one with an encoding and a modifier must all lead to
    // the same language.
    for (const std::string& form : {name, name + ".UTF-8", name + ".utf8@euro"}) {
      variables.Set(nullptr, nullptr, form.c_str());
      const std::string language = LanguageFromEnvironment();
      // A name Windows gives two ids (sort orders, scripts) is either's.
      EXPECT_EQ(language, ExpectedLanguage(id));
      // Only the primary language is compared: when two ids share a name, the sublanguage found
      // may belong to the other one.
      EXPECT_EQ(LocaleIdOfName(form) & 0x3FF, id & 0x3FF);
    }
    ++checked;
  }
  // Without this floor, an empty or cut-off table would let the test pass after checking little or
  // nothing.
  EXPECT_GE(checked, 200);
}

// An unknown region keeps its language under the default sublanguage, so de_XX gives 0x0407. Names
// without a known language fall back to 1033, which is 0x0409, US English. A known language that
// has no language file keeps its own id but is shown in English, as pt_BR does with 0x0416.
TEST(SystemLanguageTest, TheRecordAndItsEdgeCases) {
  struct TCase {
    const char* Locale;
    uint32_t Id;
    const char* Language;
  } cases[] = {
      {"pt_BR.UTF-8", 0x0416, "English"},        {"ja_JP.UTF-8", 0x0411, "English"},
      {"zh_TW.UTF-8", 0x0404, "Chinese Traditional"}, {"zh_CN.UTF-8", 0x0804, "Chinese Simplified"},
      {"zh_HK.UTF-8", 0x0C04, "Chinese Traditional"}, {"zh_SG.UTF-8", 0x1004, "Chinese Simplified"},
      {"zh_MO.UTF-8", 0x1404, "Chinese Traditional"}, {"de_AT.UTF-8", 0x0C07, "German"},
      {"nl_BE", 0x0813, "Nederlands"},           {"sr_RS@latin", 0x041A, "English"},
      {"de_XX.UTF-8", 0x0407, "German"},         {"C", 1033, "English"},
      {"POSIX", 1033, "English"},                {"", 1033, "English"},
      {"C.UTF-8", 1033, "English"},              {"xx_YY", 1033, "English"},
      {"_DE", 1033, "English"},                  {"ru", 0x0419, "Russian"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Locale);
    const TSystemLocale locale = MakeSystemLocale(c.Locale, 1252);
    EXPECT_EQ(locale.LocaleId, c.Id);
    EXPECT_EQ(locale.PrimaryLanguage, c.Id & 0x3FF);
    EXPECT_EQ(locale.SubLanguage, (c.Id >> 10) & 0x3F);
    EXPECT_TRUE(locale.RightToLeftSystem);
    EXPECT_EQ(core::UTF16ToUTF8(LanguageNameOf(locale)), c.Language);
  }
  EXPECT_EQ(LanguageOrDefault(u""), u"English");
  EXPECT_EQ(LanguageOrDefault(u"German"), u"German");
}

TEST(SystemLanguageTest, LcAllThenLcMessagesThenLang) {
  TLocaleVariables variables;
  variables.Set("de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8");
  EXPECT_EQ(UserLocaleName(), "de_DE.UTF-8");
  // An empty LC_ALL counts as not set, so the search goes on to LC_MESSAGES.
  variables.Set("", "fr_FR.UTF-8", "it_IT.UTF-8");
  EXPECT_EQ(UserLocaleName(), "fr_FR.UTF-8");
  variables.Set(nullptr, nullptr, "it_IT.UTF-8");
  EXPECT_EQ(UserLocaleName(), "it_IT.UTF-8");
  variables.Set(nullptr, nullptr, nullptr);
  EXPECT_EQ(UserLocaleName(), "");
}

// The process's record is made from its environment: a new process under
// LANG=de_DE.UTF-8 starts in German.
TEST(SystemLanguageTest, TheProcessRecordFollowsTheEnvironment) {
  // The fork keeps the changed variables out of the test process. The child reports through its
  // exit code, and _exit skips the exit handlers and static destructors it inherited from the
  // parent.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "de_DE.UTF-8", 1);
    ::_exit(GetSystemLanguageName() == u"German" && GetSystemLocale().LocaleId == 0x0407 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code has a meaning only after a normal exit, so WIFEXITED is tested first; a child
  // killed by a signal fails here too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SystemLanguageTest, DoubleByteCodePagesAndTheirLeadBytes) {
  // LeadCount is the size of the lead byte ranges. Code page 932 has 0x81 to 0x9F, 31 bytes, and
  // 0xE0 to 0xFC, 29 bytes; the other double-byte pages have the single range 0x81 to 0xFE, 126
  // bytes. 65001 is multi-byte but has no lead bytes in this sense.
  struct TCase {
    uint32_t CodePage;
    int32_t LeadCount;
    uint32_t First, Last;
  } cases[] = {{932, 31 + 29, 0x81, 0xFC}, {936, 126, 0x81, 0xFE}, {949, 126, 0x81, 0xFE},
               {950, 126, 0x81, 0xFE},     {1252, 0, 0, 0},         {65001, 0, 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.CodePage);
    // The locale name stays Japanese in every case, so the lead bytes must come from the code page
    // alone.
    const TSystemLocale locale = MakeSystemLocale("ja_JP", c.CodePage);
    EXPECT_EQ(locale.DoubleByteSystem, c.LeadCount > 0);
    EXPECT_EQ(int32_t(locale.LeadBytes.count()), c.LeadCount);
    if (c.LeadCount) {
      EXPECT_TRUE(locale.LeadBytes[c.First] && locale.LeadBytes[c.Last]);
      EXPECT_FALSE(locale.LeadBytes[c.First - 1] || locale.LeadBytes[0x40]);
    }
  }
  // Shift JIS leaves a gap between its two ranges.
  EXPECT_FALSE(MakeSystemLocale("", 932).LeadBytes[0xA0]);
  EXPECT_FALSE(MakeSystemLocale("", 932).LeadBytes[0xDF]);
}

// --- Version texts ----------------------------------------------------------

TEST(VersionTextTest, TextsAndParts) {
  // A space or tab ends the version, so a leading space leaves all three parts zero. A part that
  // is empty, not wholly a number or too large for 32 bits becomes 0 without spoiling the others,
  // as 99999999999.1.2 shows with 0, 1, 2. A fourth part is ignored.
  struct TCase {
    const char16_t* Text;
    int32_t Major, Minor, Build;
  } cases[] = {
      {u"10.2.345", 10, 2, 345},  {u"10.2.345 Beta", 10, 2, 345}, {u"10.2", 10, 2, 0},
      {u"", 0, 0, 0},             {u" 10.2.3", 0, 0, 0},          {u"10.2.3.4", 10, 2, 3},
      {u"10.x.3", 10, 0, 3},      {u"10..3", 10, 0, 3},           {u"10.2.3\tnew", 10, 2, 3},
      {u"99999999999.1.2", 0, 1, 2}, {u"-1.2.3", -1, 2, 3},      {u"10.2.3beta", 10, 2, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(core::UTF16ToUTF8(c.Text));
    const TVersionNumber v = ParseVersionText(c.Text);
    EXPECT_EQ(v.Major, c.Major);
    EXPECT_EQ(v.Minor, c.Minor);
    EXPECT_EQ(v.Build, c.Build);
  }
  EXPECT_TRUE(IsVersionNewer(u"10.2.345 Beta", u"10.2.344"));
  // A missing part counts as zero, so these two are equal and neither direction is newer.
  EXPECT_FALSE(IsVersionNewer(u"10.2", u"10.2.0"));
  EXPECT_FALSE(IsVersionNewer(u"10.2.0", u"10.2"));
  // Parts compare as numbers: 10 is above 9, although "10.10" sorts before "10.9" as text.
  EXPECT_TRUE(IsVersionNewer(u"10.10.1", u"10.9.500"));
  EXPECT_FALSE(IsVersionNewer(u"10.2.3", u"10.2.3"));
  EXPECT_FALSE(IsVersionNewer(u"", u"0.0.0"));
  EXPECT_TRUE(IsVersionNewer(u"11", u"10.99.99"));
}

TEST(VersionTextTest, AgreesWithDpkgOnRandomNumericTriples) {
  // The fixed seed gives the same pairs on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  // Small ranges, with a quarter of the draws from 0 to 2, make equal leading parts common, so
  // that the minor and build numbers often decide.
  auto part = [&] { return rng() % 4 == 0 ? rng() % 3 : rng() % 40; };
  std::string input;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int32_t i = 0; i < 10000; ++i) {
    const std::string a = std::to_string(part()) + "." + std::to_string(part()) + "." + std::to_string(part());
    // About one pair in eight is made equal on purpose, to show that "newer" is strict.
    const std::string b = rng() % 8 == 0 ? a
                                         : std::to_string(part()) + "." + std::to_string(part()) + "." +
                                               std::to_string(part());
    pairs.emplace_back(a, b);
    input += a + " " + b + "\n";
  }
  bool ok = false;
  // One answer per line, "A B 1" when dpkg finds A newer than B; three
  // loops share the pairs.
  std::istringstream answers(RunTool(
      "split -n r/3 --filter='while read a b; do if dpkg --compare-versions $a gt $b; then echo $a $b 1; "
      "else echo $a $b 0; fi; done'",
      ok, input));
  ASSERT_TRUE(ok);
  // The three loops run side by side and their answers can arrive in any order, so verdicts are
  // looked up by pair and not by position. A repeated pair merely stores the same verdict again.
  std::map<std::pair<std::string, std::string>, int> verdicts;
  std::string a, b;
  int newer = 0;
  while (answers >> a >> b >> newer) verdicts[{a, b}] = newer;
  int32_t compared = 0;
  for (const auto& [x, y] : pairs) {
    const auto it = verdicts.find({x, y});
    // This has to stop the test, because the next line dereferences the iterator.
    ASSERT_NE(it, verdicts.end()) << x << " " << y;
    EXPECT_EQ(IsVersionNewer(testing_support::U16(x), testing_support::U16(y)), it->second == 1) << x << " " << y;
    ++compared;
  }
  EXPECT_EQ(compared, 10000);
}

}  // namespace
}  // namespace project
