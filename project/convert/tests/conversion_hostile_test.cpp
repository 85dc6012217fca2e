// Hostile old projects through the whole opener: the fixtures of every
// revision with their numbers made huge, negative, no numbers or empty,
// counts of 2^31 - 1 and runs with gaps. They convert in a child process in
// bounded time and resident size and write no non-finite number of their
// own; a converted text above the converter's limit opens as no project.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/stream.h"
#include "platform/window/monitors.h"
#include "project/convert/conversion_steps.h"
#include "project/convert/tests/convert_test_support.h"
#include "project/convert/tests/fresh_process_support.h"

namespace project {
namespace {

using namespace convert_tests;

core::UString HostileParams(uint8_t Kind) { return Kind == 0 ? u"/nowhere/Buttons/" : u"0"; }

// The converted text, or "" when the chain gives no project.
std::string Open(const std::string& Text, int64_t MaxBytes = kMaxConvertedProjectBytes) {
  auto source = core::New<core::TMemoryStream>();
  source->WriteData(Text.data(), int32_t(Text.size()));
  source->SetPosition(0);
  core::TRef<TXylConverter> converter = TConvertServices::FindConverter(
      source.Get(), kCurrentProjectVersion, u"/nowhere/show.xyl", TConverterParams(&HostileParams));
  if (!converter) return {};
  if (auto* main = dynamic_cast<TXylConverter1*>(converter.Get())) main->MaxConvertedBytes = MaxBytes;
  auto out = core::New<core::TMemoryStream>();
  if (!converter->Convert(out.Get())) return {};
  return std::string(reinterpret_cast<const char*>(out->Memory()), size_t(out->GetSize()));
}

// Every value that is a number (the revision aside) replaced by Value.
std::string WithNumbers(const std::string& Text, const std::string& Value) {
  static const std::regex number("^(\\s*(?!MinorVersion)[A-Za-z_0-9]+=)-?[0-9][0-9.,]*\\r?$",
                                 std::regex::multiline);
  return std::regex_replace(Text, number, "$1" + Value);
}

// Every non-finite number written is a text copied from the input: each
// line of Output holding "nan" or "inf" has a value that some key of Input
// holds as it stands (the steps copy some texts, "time" from "EffectTime").
void ExpectOnlyCopiedNonFinite(const std::string& Input, const std::string& Output) {
  const std::regex nonFinite("[=,-](nan|inf)", std::regex::icase);
  const std::regex valueLine("^\\s*[^=\\s]+=(.*?)\\r?$", std::regex::multiline);
  std::vector<std::string> values;
  for (std::sregex_iterator it(Input.begin(), Input.end(), valueLine), end; it != end; ++it)
    values.push_back((*it)[1]);
  for (std::sregex_iterator it(Output.begin(), Output.end(), valueLine), end; it != end; ++it) {
    const std::string line = (*it)[0];
    if (!std::regex_search(line, nonFinite)) continue;
    EXPECT_NE(std::find(values.begin(), values.end(), std::string((*it)[1])), values.end()) << "written: " << line;
  }
}

constexpr const char* kHostileTail =
    "opt_scr_full=1\r\nopt_scr_ratio=1e-30\r\nopt_defcomment_count=2147483647\r\nopt_defcomment5=x\r\n"
    "opt_timerint=2147483647\r\nopt_TimerMs=-2147483648\r\nopt_synchpos1=-2147483648\r\n"
    "opt_synchpos2=2147483647\r\nopt_synchpos9=1\r\nopt_fx_custom_count=2147483647\r\nopt_fx_eff19=1,1,1\r\n"
    "object Music:Music\r\nobject T:TMusicTrack\r\nend\r\nend\r\n"
    "[Slide1]\r\nobject Music:Music\r\nobject C:TSoundComment\r\nDuration=2147483647\r\nVolume=nan\r\nend\r\nend\r\n"
    "object TheEffect:AnEffect\r\nEffectClass=custom\r\nEffectParams=nothere.xyl\r\nend\r\n"
    "[Slide2]\r\nobject Music:Music\r\nobject C:TSoundComment\r\nend\r\nend\r\n"
    "[dialog_1_]\r\n[dialog_help]\r\nobject Music:Music\r\nend\r\n[dialog_2_]\r\n";

std::vector<std::string> HostileProjects() {
  std::vector<std::string> projects;
  for (const char* name : {"old_rev5", "old_rev9", "old_rev10", "old_rev13", "old_rev16", "old_rev20", "old_rev22",
                           "old_rev26", "old_rev30", "old_rev32"}) {
    const std::string text = FixtureText(std::string(name) + ".ini");
    for (const char* value : {"nan", "inf", "-inf", "1e308", "2147483647", "-2147483648", "", "1,", "0"})
      projects.push_back(WithNumbers(text, value));
  }
  for (int revision : {3, 12, 15, 19, 21, 24, 27, 29, 31})
    projects.push_back("[main]\r\nMinorVersion=" + std::to_string(revision) + "\r\n" + kHostileTail);
  return projects;
}

TEST(ConversionHostile, EveryRevisionStaysBoundedInTimeAndMemory) {
  text::InstallWinVectorizer();
  platform::SetVirtualMonitors({});
  const std::vector<std::string> projects = HostileProjects();
  int64_t opened = 0;
  const fresh_process::TForkedRun r = fresh_process::InForkedChild([&] {
    ::alarm(120);  // a hang ends the child, and the test fails
    for (const std::string& p : projects) opened += !Open(p).empty();
    if (opened != int64_t(projects.size())) ::_exit(3);  // every one opens
  });
  ASSERT_TRUE(r.Exited) << "the child did not finish, or a project did not open";
  EXPECT_LT(r.GrowthKiB, 256 * 1024) << "peak resident KiB above what the child inherited";
}

TEST(ConversionHostile, ConvertedTextsAreFiniteAndMarkedCurrent) {
  text::InstallWinVectorizer();
  platform::SetVirtualMonitors({});
  for (const std::string& p : HostileProjects()) {
    const std::string out = Open(p);
    ASSERT_FALSE(out.empty()) << p.substr(0, 200);
    ExpectOnlyCopiedNonFinite(p, out);
    auto doc = core::New<ini::TIniFile>();
    ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(out)));
    EXPECT_EQ(doc->ReadInteger(u"main", u"MinorVersion", 0), 33);
  }
}

TEST(ConversionHostile, TheGapsInRunsEndThem) {
  const std::string out = Open("[main]\r\nMinorVersion=25\r\nopt_synchpos1=1\r\nopt_synchpos3=3\r\n");
  auto doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(out)));
  EXPECT_EQ(Key(doc.Get(), "times:opt_synchpos1"), "1");
  EXPECT_EQ(Key(doc.Get(), "main:opt_synchpos3"), "3");
  // A huge line count with few lines: the missing ones stop at the section's size.
  const std::string comment =
      Open("[main]\r\nMinorVersion=21\r\nopt_defcomment_count=2147483647\r\nopt_defcomment2=b\r\n");
  ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(comment)));
  EXPECT_EQ(Key(doc.Get(), "main:Comment_DefText"), "\\nb");
}

// Runs of numbered keys leave "main" in one pass: a file of a few MB with
// hundreds of thousands of them (each removal shifting the rest of the
// section) would otherwise take minutes.
TEST(ConversionHostile, LongRunsOfNumberedKeysMoveInLinearTime) {
  constexpr int32_t kKeys = 200000;
  std::string text = "[main]\r\nMinorVersion=21\r\nopt_defcomment_count=" + std::to_string(kKeys) + "\r\n";
  for (int32_t i = 1; i <= kKeys; ++i) {
    text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    text += "opt_defcomment" + std::to_string(i) + "=c\r\n";
  }
  for (int32_t i = 0; i < kKeys; ++i) text += "other" + std::to_string(i) + "=1\r\n";
  const auto start = std::chrono::steady_clock::now();
  const std::string out = Open(text);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(out.empty());
  auto doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(out)));
  EXPECT_EQ(Key(doc.Get(), "times:opt_synchpos200000"), "200000");
  EXPECT_EQ(Key(doc.Get(), "main:opt_synchpos1"), "<none>");
  EXPECT_EQ(Key(doc.Get(), "main:opt_defcomment7"), "<none>");
  EXPECT_EQ(Key(doc.Get(), "main:other7"), "1");
  EXPECT_LT(seconds, 60.0);  // linear: seconds under the sanitizers; one key at a time: many minutes
}

// A damaged file (bytes that are no UTF-8 where the revision is read) is
// no project or a converted one, never an error that ends the program.
TEST(ConversionHostile, MalformedTextAroundTheRevision) {
  EXPECT_EQ(Open("[main]\r\nMinorVersion=3\xFF\r\n"), "");
  EXPECT_NE(Open("[ma\xC3in]\r\nMinorVersion=1\r\n[main]\r\nMinorVersion=12\r\nx=\xFE\r\n"), "");
  EXPECT_NE(Open("[main]\r\nMinor\x80Version=7\r\nMinorVersion=20\r\n"), "");
}

TEST(ConversionHostile, AConvertedTextAboveTheLimitOpensAsNoProject) {
  text::InstallWinVectorizer();
  const std::string text = FixtureText("old_rev5.ini");
  const std::string full = Open(text);
  ASSERT_FALSE(full.empty());
  // Every conversion writes new GUIDs of the same length.
  EXPECT_EQ(Open(text, int64_t(full.size())).size(), full.size());
  EXPECT_EQ(Open(text, int64_t(full.size()) - 1), "");
}

// A step that fails part-way (here the old music options, whose files may
// be unreadable) fails the whole conversion: asking the same converter
// again must not hand out the project as far as the steps got.
TEST(ConversionHostile, AStepThatFailsLeavesNoHalfConvertedProject) {
  text::InstallWinVectorizer();
  const TOldMusicConverter installed = GetOldMusicConverter();
  SetOldMusicConverter([](ini::TIniFile*, const core::UString&, void*) { throw std::runtime_error("unreadable"); });
  const std::string text = FixtureText("old_rev10.ini");
  auto source = core::New<core::TMemoryStream>();
  source->WriteData(text.data(), int32_t(text.size()));
  source->SetPosition(0);
  core::TRef<TXylConverter> converter = TConvertServices::FindConverter(
      source.Get(), kCurrentProjectVersion, u"/nowhere/show.xyl", TConverterParams(&HostileParams));
  ASSERT_TRUE(converter);
  auto first = core::New<core::TMemoryStream>();
  EXPECT_THROW(converter->Convert(first.Get()), std::runtime_error);
  auto second = core::New<core::TMemoryStream>();
  bool converted = false;
  try {
    converted = converter->Convert(second.Get());
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(converted);
  EXPECT_EQ(second->GetSize(), 0);
  SetOldMusicConverter(installed);
}

// The revision is the first "MinorVersion" of "main" (what chose the
// converter); a second one must neither pick other steps nor survive into
// the result, where the first would make each opening convert again.
TEST(ConversionHostile, ARevisionGivenTwiceIsReadAsTheFirst) {
  struct TCase {
    const char* Text;
    const char* DefDuration;  // made by the steps below revision 22
  };
  for (const TCase& c : {TCase{"[main]\r\nMinorVersion=5\r\nMinorVersion=33\r\nopt_timerint=7\r\n", "7000"},
                         TCase{"[Main]\r\nMinorVersion=21\r\n[main]\r\nMinorVersion=40\r\nopt_timerint=7\r\n",
                               "7000"},
                         TCase{"[main]\r\nMinorVersion=30\r\nMinorVersion=5\r\nopt_timerint=7\r\n", "<none>"}}) {
    const std::string out = Open(c.Text);
    ASSERT_FALSE(out.empty()) << c.Text;
    auto doc = core::New<ini::TIniFile>();
    ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(out)));
    EXPECT_EQ(Key(doc.Get(), "main:DefDuration"), c.DefDuration) << c.Text;
    size_t revisions = 0;
    for (size_t at = out.find("MinorVersion="); at != std::string::npos; at = out.find("MinorVersion=", at + 1))
      ++revisions;
    EXPECT_EQ(revisions, 1u) << out;
    EXPECT_NE(out.find("MinorVersion=33\r\n"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace project
