// Hand-written projects of older format revisions, opened through the
// converter chain as a program opens them: each converts to its
// revision-33 golden (written by hand from the conversion rules), and the
// converted text opens again unchanged. Also under a decimal-comma locale.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "core/stream.h"
#include "platform/window/monitors.h"
#include "project/convert/conversion_steps.h"
#include "project/convert/tests/old_projects_test_support.h"
#include "tests/support/test_paths.h"

namespace project {
namespace {

using namespace convert_tests;

core::TRef<core::TMemoryStream> StreamOf(const std::string& Text) {
  auto s = core::New<core::TMemoryStream>();
  s->WriteData(Text.data(), int32_t(Text.size()));
  s->SetPosition(0);
  return s;
}

core::UString FixtureParams(uint8_t Kind) {
  if (Kind == 0) return Wide(test_support::TestDataDir() + "/convert/Buttons/");
  return Kind == 1 ? u"0" : u"";
}

// The project text as the converter chain gives it (UTF-8 with a mark).
std::string OpenThroughChain(const std::string& Text, bool& Converted) {
  auto source = StreamOf(Text);
  // Pictures named with an old folder are found beside the project file.
  core::TRef<TXylConverter> converter =
      TConvertServices::FindConverter(source.Get(), kCurrentProjectVersion,
                                      Wide(test_support::TestDataDir() + "/convert/show.xyl"),
                                      TConverterParams(&FixtureParams));
  EXPECT_NE(converter, nullptr);
  if (!converter) return {};
  Converted = converter->SourceVersion != converter->TargetVersion;
  auto out = core::New<core::TMemoryStream>();
  EXPECT_TRUE(converter->Convert(out.Get()));
  return std::string(reinterpret_cast<const char*>(out->Memory()), size_t(out->GetSize()));
}

std::string WithoutMark(const std::string& Text) { return Text.rfind("\xEF\xBB\xBF", 0) == 0 ? Text.substr(3) : Text; }

const char* const kFixtures[] = {"old_rev32", "old_rev30", "old_rev26", "old_rev22", "old_rev20",
                                 "old_rev16", "old_rev13", "old_rev10", "old_rev9",  "old_rev5"};

// The converting screen: 800 x 600, which the full-screen revision-5 show
// (ratio 1.333333) fills whole, as the older-version step's own golden has it.
void UseFixtureScreen() { platform::SetVirtualMonitors({{{0, 0, 800, 600}, 60}}); }

TEST(OldProjectFixtures, EachRevisionConvertsToItsGoldenAndReopensUnchanged) {
  text::InstallWinVectorizer();
  UseFixtureScreen();
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    bool converted = false;
    const std::string text = OpenThroughChain(FixtureText(std::string(name) + ".ini"), converted);
    EXPECT_TRUE(converted);
    const std::string written = testing::TempDir() + name + ".converted.ini";
    std::ofstream(written, std::ios::binary) << text;
    SCOPED_TRACE("converted text: " + written);
    ExpectGolden(WithoutMark(text), FixtureText(std::string(name) + ".rev33.ini"));
    // Opening the result again is a plain load: the same bytes come back.
    bool again = true;
    const std::string reopened = OpenThroughChain(text, again);
    EXPECT_FALSE(again);
    const std::string second = testing::TempDir() + name + ".reopened.ini";
    std::ofstream(second, std::ios::binary) << reopened;
    Shell("cmp '" + written + "' '" + second + "'");
    // Loaded, the converted text is a current project: nothing converts it again.
    auto doc = core::New<ini::TIniFile>();
    ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(text)));
    EXPECT_EQ(doc->ReadInteger(u"main", u"MinorVersion", 0), kCurrentMinorVersion);
  }
  platform::SetVirtualMonitors({});
}

// Converted under a decimal-comma locale, every fixture gives the same text.
TEST(OldProjectFixtures, TheSameTextUnderADecimalCommaLocale) {
  text::InstallWinVectorizer();
  UseFixtureScreen();
  auto all = [] {
    std::string joined;
    for (const char* name : kFixtures) {
      bool converted = false;
      joined += OpenThroughChain(FixtureText(std::string(name) + ".ini"), converted);
    }
    return std::regex_replace(joined, std::regex("\\{[0-9A-F-]{36}\\}"), "{GUID}");
  };
  const std::string plain = all();
  const locale_t locale = GermanNumbers();
  ASSERT_TRUE(locale != locale_t(0));
  core::testing_tools::TGermanNumbers numbers(locale);
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  EXPECT_EQ(all(), plain);
  platform::SetVirtualMonitors({});
}

}  // namespace
}  // namespace project
