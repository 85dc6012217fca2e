/*
 * Checks how language texts are looked up and filled in, and how numbers, byte sizes and dates
 * become text. The first tests share a fixture that puts two in-memory language files and a
 * translation hook into process-wide state and clears them afterwards, because the lookup
 * functions take their texts from there and not from arguments. The number tests repeat calls with
 * a German decimal comma in force and compare rounding with results from Python. The start-up test
 * builds a German locale if the system has none, changes environment variables for one case at a
 * time, and puts the separator setting back at its end.
 */
#include "ini/localisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/tests/german_locale.h"
#include "ini/tests/decimal_reference.h"
#include "os/file_api.h"


namespace ini {
namespace {

std::string U8(const UString& S) { return os::ToUtf8(S); }

// Parses the text straight from memory, so no test needs a language file on disk; the returned
// reference owns the result.
core::TRef<TIniFile> Ini(const char* Text) {
  auto f = core::New<TIniFile>();
  f->LoadFromBytes(core::TByteString::FromString(Text));
  return f;
}

class Localisation : public ::testing::Test {
 protected:
  // Section and key names differ in case between the two files ([Common] and [common], Size_KB and
  // SIZE_KB), so a hit in both proves case folding. "top" and "OnlyEnglish" exist only in the
  // English file, "Marked" and "Menu" only in the German one.
  void SetUp() override {
    auto& s = LanguageState();
    s.FallbackLanguageIni =
        Ini("top=English top\r\n[Common]\r\nSize_KB=KB\r\nOnlyEnglish=English text\r\nBoth=English both\r\n");
    s.CurrentLanguageIni =
        Ini("[common]\r\nSIZE_KB=Ko\r\nBoth=Deutsch beide\r\nMarked=-errornostring-\r\nMenu=&Open\r\n");
    s.CurrentLanguageName = u"Deutsch";
    TranslationHook = TTranslationHook(&LngStringTranslationHook);
  }
  // The state and the hook outlive the fixture object, so without this reset the tests that follow
  // in the same process would still see these language files.
  void TearDown() override {
    LanguageState() = TLanguageState();
    TranslationHook = TTranslationHook();
  }
};

// The order is current language, English, then the caller's default. "Marked" passes through all
// three: the German text is the marker, English has no such key, so "d" comes back. With section
// and key both empty the answer is CurrentLanguageName.
TEST_F(Localisation, LookupFallsBackToEnglishThenTheDefault) {
  struct {
    const char16_t *Section, *Key, *Default;
    const char* Result;
  } cases[] = {
      {u"Common", u"Both", u"d", "Deutsch beide"},
      {u"COMMON", u"size_kb", u"d", "Ko"},  // names compare under case folding
      {u"Common", u"OnlyEnglish", u"d", "English text"},
      {u"Common", u"Marked", u"d", "d"},  // the marker text itself falls back too
      {u"Common", u"Nowhere", u"the default", "the default"},
      {u"", u"top", u"d", "English top"},  // an empty section: keys before the first section
      {u"", u"", u"d", "Deutsch"},
  };
  for (auto& c : cases) EXPECT_EQ(U8(GetLngString(c.Section, c.Key, c.Default)), c.Result) << U8(c.Key);
  EXPECT_EQ(U8(GetLngStringNoAmp(u"Common", u"Menu", u"")), "Open");
  EXPECT_NE(FindLngSection(u"Common"), nullptr);
  EXPECT_EQ(FindLngSection(u"None"), nullptr);
  // Without the English file even a text that the German file holds is not found: "Both" now gives
  // the default, not "Deutsch beide".
  LanguageState().FallbackLanguageIni.Reset();
  EXPECT_EQ(U8(GetLngString(u"Common", u"Both", u"d")), "d");
}

// A text that cannot be found becomes "?Key@Section", which makes it visible on screen. A
// reference has the form Section:Key or Section:Key:default; with no colon or with four parts it
// is returned unchanged.
TEST_F(Localisation, TranslateMarksMissingTextsAndResolvesReferences) {
  EXPECT_EQ(U8(Translate(u"Common", u"Both")), "Deutsch beide");
  EXPECT_EQ(U8(Translate(u"Common", u"Nowhere")), "?Nowhere@Common");
  EXPECT_EQ(U8(ResolveTranslationRef(u"Common:Size_KB")), "Ko");
  EXPECT_EQ(U8(ResolveTranslationRef(u"Common:Nope:fallback")), "fallback");
  EXPECT_EQ(U8(ResolveTranslationRef(u"no colon")), "no colon");
  EXPECT_EQ(U8(ResolveTranslationRef(u"a:b:c:d")), "a:b:c:d");
  // With no hook set, Translate marks even a key that the German file holds, and GetTranslation
  // falls back to its default.
  TranslationHook = TTranslationHook();
  EXPECT_EQ(U8(Translate(u"Common", u"Both")), "?Both@Common");
  EXPECT_EQ(U8(GetTranslation(u"Common", u"Both", u"dflt")), "dflt");
}

TEST_F(Localisation, TheStartListsInstallerAnswersFromTheLanguageFilesAndIsRecorded) {
  // Clears the hook set by SetUp, so the answers below can come only from the one the install call
  // puts in place.
  TranslationHook = TTranslationHook();
  InstallLngStringTranslationHook();
  EXPECT_EQ(U8(GetTranslation(u"Common", u"Both", u"dflt")), "Deutsch beide");
  EXPECT_EQ(U8(GetTranslation(u"Common", u"OnlyEnglish", u"dflt")), "English text");
  EXPECT_EQ(U8(GetTranslation(u"Common", u"Nowhere", u"dflt")), "dflt");
  EXPECT_TRUE(TranslationHookEntry.Installed());
}

// Each value in turn replaces one occurrence of its own placeholder. In "%1 then %2" the first
// step gives "<%2> then %2"; the second fills the leftmost "%2" and leaves the other one, hence
// "<b> then %2".
TEST(FormatLngString, FillsPlaceholdersInOrder) {
  std::vector<UString> ten;
  // The tenth value is "v0", because 10 % 10 is 0; it can thus be told apart from "v1" when "%10"
  // is filled.
  for (int i = 1; i <= 10; ++i) ten.push_back(u"v" + UString(1, char16_t('0' + i % 10)));
  struct {
    const char16_t* Text;
    std::vector<UString> Values;
    const char* Result;
  } cases[] = {
      {u"Copy %1 of %2", {u"a", u"b"}, "Copy a of b"},
      {u"%2 %1", {u"a", u"b"}, "b a"},
      {u"no placeholders", {u"a"}, "no placeholders"},
      {u"%1 %3", {u"a", u"b"}, "a %3"},
      {u"%1 then %2", {u"<%2>", u"b"}, "<b> then %2"},  // a value's placeholder is filled by the later step
      {u"%10|%1", ten, "v0|v1"},                        // "%1" does not match the start of "%10"
  };
  for (auto& c : cases) EXPECT_EQ(U8(FormatLngString(c.Text, c.Values)), c.Result) << U8(c.Text);
}

// Two decimals are an upper limit, not a fixed width: 3.10 loses its trailing zero, and 2.0 loses
// the separator as well.
TEST(FormatNumbers, TheSeparatorIsTheOneAskedForWhateverTheCLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_TRUE(german) << why;
  core::testing_tools::TGermanNumbers comma(german);
  EXPECT_EQ(U8(FormatFloatSep(1.25, 2, u'.')), "1.25");
  EXPECT_EQ(U8(FormatFloatSep(3.10, 2, u',')), "3,1");
  EXPECT_EQ(U8(FormatFloatSep(2.0, 3, u'.')), "2");
}

// Our texts against Python's Decimal(x).quantize(..., ROUND_HALF_UP), in the C
// locale and with a German decimal comma on the thread: the digits are the
// same, only the separator asked for differs.
TEST(FormatNumbers, FixedPointRoundsHalvesAwayFromZeroAsPythonsDecimal) {
  const std::vector<testing_support::TFixedCase> cases = testing_support::FixedCases();
  std::vector<std::string> expected;
  // All reference texts are computed in one go, before the locale changes; expected[i] belongs to
  // cases[i].
  ASSERT_TRUE(testing_support::DecimalReference(cases, expected)) << "python3 did not run";
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_TRUE(german) << why;
  for (int32_t pass = 0; pass < 2; ++pass) {
    std::unique_ptr<core::testing_tools::TGermanNumbers> comma;
    if (pass == 1) comma = std::make_unique<core::testing_tools::TGermanNumbers>(german);
    for (size_t i = 0; i < cases.size(); ++i) {
      const auto& c = cases[i];
      EXPECT_EQ(U8(FormatFloatSep(c.Value, c.Decimals, u'.')), expected[i])
          << std::hexfloat << c.Value << " / " << c.Decimals << (pass ? " (de_DE)" : " (C)");
      std::string withComma = expected[i];
      // A result without decimals has no point to replace, and must then be the same text for both
      // separators.
      if (size_t dot = withComma.find('.'); dot != std::string::npos) withComma[dot] = ',';
      EXPECT_EQ(U8(FormatFloatSep(c.Value, c.Decimals, u',')), withComma);
    }
  }
  // No NaN or infinity is ever written.
  EXPECT_EQ(U8(FormatFloatSep(std::nan(""), 2, u'.')), "0");
  // The sign of an infinity is dropped too: the result is "0", not "-0".
  EXPECT_EQ(U8(FormatFloatSep(-INFINITY, 0, u'.')), "0");
}

using core::testing_tools::TLocPathLeaksIgnored;

// A folder holding de_DE.UTF-8 for LOCPATH, made with localedef when the
// system lacks the locale ("" when it has it); removed with the object.
class TGermanLocaleFolder {
 public:
  // The probe locale is freed at once, since only its existence matters. Folder then stays empty,
  // which tells the destructor to delete nothing and the test to leave LOCPATH alone.
  TGermanLocaleFolder() {
    if (locale_t l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t(0))) {
      freelocale(l);
      Ok = true;
      return;
    }
    std::string dir = "/tmp/xyl_sep_locale_XXXXXX";
    if (!mkdtemp(dir.data())) return;
    std::string ignored;
    // Set before localedef runs, so that the destructor removes the folder even when the tool
    // fails.
    Folder = dir;
    Ok = core::testing_tools::RunTool("localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8'", "", ignored);
  }
  ~TGermanLocaleFolder() {
    std::string ignored;
    if (!Folder.empty()) core::testing_tools::RunTool("rm -rf '" + Folder + "'", "", ignored);
  }
  bool Ok = false;
  std::string Folder;
};

// Sets an environment variable for the scope (unset again when it was).
class TScopedEnv {
 public:
  TScopedEnv(const char* Name, const std::string& Value) : Name_(Name) {
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv(Name)) Old_ = old, Had_ = true;
    setenv(Name, Value.c_str(), 1);
  }
  ~TScopedEnv() { Had_ ? setenv(Name_, Old_.c_str(), 1) : unsetenv(Name_); }

 private:
  // Kept as a pointer, not copied: the name must outlive the object, as a string literal does.
  const char* Name_;
  std::string Old_;
  // Tells a variable that was unset from one that was set to an empty text, as Old_ is empty in
  // both cases.
  bool Had_ = false;
};

TEST(FormatNumbers, TheStartUpTakesTheSeparatorFromTheUsersNumericLocaleAndLeavesTheProcessLocale) {
  TGermanLocaleFolder german;
  ASSERT_TRUE(german.Ok) << "de_DE.UTF-8 is not installed and localedef could not make it";
  std::unique_ptr<TScopedEnv> path;
  if (!german.Folder.empty()) path = std::make_unique<TScopedEnv>("LOCPATH", german.Folder);
  TLocPathLeaksIgnored glibcPaths;
  // Copied into a string because a later setlocale call may overwrite the buffer it returns.
  const std::string processLocale = setlocale(LC_NUMERIC, nullptr);
  const char16_t saved = FormatConstants().DecimalSeparator;
  EXPECT_EQ(DecimalSeparatorOfLocale("C"), u'.');
  EXPECT_EQ(DecimalSeparatorOfLocale("de_DE.UTF-8"), u',');
  EXPECT_EQ(DecimalSeparatorOfLocale("xx_NOWHERE.UTF-8"), u'.');
  const struct {
    const char* All;      // LC_ALL, nullptr: unset
    const char* Numeric;  // LC_NUMERIC
    char16_t Expected;
  } cases[] = {{"de_DE.UTF-8", "C", u','},  // LC_ALL wins
               {nullptr, "de_DE.UTF-8", u','},
               {"C.UTF-8", "de_DE.UTF-8", u'.'},
               {nullptr, "C.UTF-8", u'.'},
               {"xx_NOWHERE.UTF-8", nullptr, u'.'}};
  for (const auto& c : cases) {
    TScopedEnv all("LC_ALL", c.All ? c.All : "");
    TScopedEnv numeric("LC_NUMERIC", c.Numeric ? c.Numeric : "");
    // The TScopedEnv objects have already noted the old values, so unsetting here is still undone
    // at the end of the round.
    if (!c.All) unsetenv("LC_ALL");
    if (!c.Numeric) unsetenv("LC_NUMERIC");
    // A character no case expects, so a separator left over from the round before cannot pass for
    // a fresh result.
    FormatConstants().DecimalSeparator = u'?';
    SetDecimalSeparatorFromLocale();
    EXPECT_EQ(FormatConstants().DecimalSeparator, c.Expected) << (c.All ? c.All : "-") << " "
                                                              << (c.Numeric ? c.Numeric : "-");
    // Field texts take the separator; stored texts and the C library keep ".".
    EXPECT_EQ(FormatFloatSep(12.25, 1, 0), c.Expected == u',' ? u"12,3" : u"12.3");
    EXPECT_EQ(setlocale(LC_NUMERIC, nullptr), processLocale);
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    EXPECT_STREQ(printed, "1.5");
  }
  // The separator is process-wide, and later tests that pass 0 as separator expect a point. The
  // loop uses EXPECT and not ASSERT, so a failed check still reaches this line.
  FormatConstants().DecimalSeparator = saved;
}

TEST(FormatNumbers, FloatsAndByteSizes) {
  EXPECT_EQ(U8(FormatFloatSep(3.10, 2, u',')), "3,1");
  EXPECT_EQ(U8(FormatFloatSep(2.0, 3, u'.')), "2");
  EXPECT_EQ(U8(FormatFloatSep(-0.125, 2, 0)), "-0.13");  // halves away from zero
  EXPECT_EQ(U8(FormatFloatSep(1234.5, 0, 0)), "1235");
  struct {
    int64_t Bytes;
    const char* Text;
  } sizes[] = {{0, "0 byte"},
               {1023, "1023 byte"},
               {1024, "1 KB"},
               {1536, "1.5 KB"},
               {1048576, "1 MB"},
               {10 * 1048576 + 524288, "10.5 MB"},
               {1073741824LL * 300, "300 GB"}};
  // The unit is the largest that gives at least 1, in steps of 1024: 1536 / 1024 gives "1.5 KB",
  // while 1023 stays in bytes.
  for (auto& s : sizes) EXPECT_EQ(U8(FormatByteSize(s.Bytes)), s.Text) << s.Bytes;
}

TEST(FormatNumbers, FloatParsingAcceptsAComma) {
  // One comma or point is accepted, and the whole text must be a plain decimal number. Blanks,
  // "inf" and hexadecimal, which strtod would take, are refused, as is an exponent without digits.
  struct {
    const char16_t* Text;
    bool Ok;
    double Value;
  } cases[] = {{u"2,5", true, 2.5}, {u"2.5", true, 2.5}, {u"2,5,1", false, 0}, {u"-1e3", true, -1000},
               {u"+.5", true, 0.5}, {u"1.", true, 1},    {u"", false, 0},      {u"abc", false, 0},
               {u"1e", false, 0},   {u"inf", false, 0},  {u"0x10", false, 0},  {u" 1", false, 0}};
  for (auto& c : cases) {
    double v = -7;
    EXPECT_EQ(TryStrToFloatAnySep(c.Text, v), c.Ok) << U8(c.Text);
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(v, c.Value) << U8(c.Text);
    }
  }
}

TEST(FormatNumbers, DateTextUsesThePatterns) {
  core::TSystemTime d;
  d.Year = 2024;
  d.Month = 3;
  d.Day = 7;
  EXPECT_EQ(U8(FormatDateText(d, false)), "07.03.2024");
}

}  // namespace
}  // namespace ini
