// Hostile old projects: counts of 2^31 - 1, zero sizes, quotes in action
// texts, numbers that are no numbers. Each converts in a child process whose
// peak resident size stays bounded, writes only finite numbers and no action
// a quote could change. The child's growth is measured, not its peak: a
// fork starts with what the test program held.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "project/convert/tests/fresh_process_support.h"
#include "project/convert/tests/old_projects_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
// A count that escaped its cap would ask for gigabytes: the allocator refuses
// (the child aborts and the test fails) before the shared machine runs out.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=1024:allocator_may_return_null=0"; }
#endif

namespace project {
namespace {

using namespace convert_tests;

constexpr const char* kHostile =
    "[main]\r\nMinorVersion=3\r\nopt_slidescount=2147483647\r\nopt_cpbuttons_count=2147483647\r\n"
    "opt_synch=1\r\nopt_advsynch=1\r\nopt_synch_count=2147483647\r\nopt_synchpos1=2147483647\r\n"
    "opt_synchpos2=2147483647\r\nopt_timerint=2147483647\r\nopt_TimerMs=2147483647\r\n"
    "opt_fx_effectscount=2147483647\r\nopt_fx_eff2=x\r\nopt_fx_time=2147483647\r\nopt_MainShadowLength=2147483647\r\n"
    "opt_MainShadowOpacity=-2147483648\r\nopt_scrpercent=-2147483648\r\n"
    "[Slide1]\r\nUsePersonal=1\r\nPers_Timing=1\r\nTime=2147483647\r\nTimeMs=2147483647\r\n"
    "CommentsCount=2147483647\r\nComment1=x\r\nGroupsCount=2147483647\r\nGroup1_Left=nan\r\nGroup1_Top=1e999\r\n"
    "Group1_Width=2147483647\r\nGroup1_Height=-2147483648\r\nObjectsCount=2147483647\r\n"
    "Object1_Style=Picture\r\nobject1_Group=0\r\nobject1_Width=0\r\nobject1_Height=0\r\n"
    "object1_PictureShadowLength=2147483647\r\nobject1_PictureShadowOpacity=2147483647\r\nobject1_action=10\r\n"
    "object1_action_dop=a'),Exit('\r\n"
    "Object2_Style=Text\r\nobject2_TextCount=2147483647\r\nobject2_Font_Size=0\r\nobject2_Comm_Height=2147483647\r\n"
    "object2_Left=2147483647\r\nobject2_Top=-2147483648\r\nobject2_action=12\r\nobject2_action_dop=x\"y\r\n"
    "Object3_Style=Button\r\nobject3_Width=2147483647\r\nobject3_Height=0\r\nobject3_Caption=''\r\n"
    "object3_action=6\r\nobject3_action_dop=1)'\r\n"
    "Object4_Style=Hyperlink\r\nobject4_Font_Size=-5\r\nobject4_action=8\r\nobject4_action_dop=');RunApp('x\r\n"
    "[Slide2]\r\nUsePersonal=1\r\nEffect=2147483647\r\nEffectTime=2147483647\r\nPers_Effect=1\r\n";

TEST(OldProjectsHostile, HugeCountsStayBounded) {
  text::InstallWinVectorizer();
  for (TShowSize show : {TShowSize{800, 600}, TShowSize{0, 0}, TShowSize{800, 0}, TShowSize{0, 600}}) {
    const fresh_process::TForkedRun r = fresh_process::InForkedChild([&] {
      auto doc = core::New<ini::TIniFile>();
      if (!doc->LoadFromBytes(core::TByteString::FromString(kHostile))) ::_exit(3);
      ConvertOldShow(doc.Get(), u"/nowhere/show.xyl", show);
    });
    EXPECT_TRUE(r.Exited) << show.Width << "x" << show.Height;
    EXPECT_LT(r.GrowthKiB, 256 * 1024) << show.Width << "x" << show.Height;
  }
}

TEST(OldProjectsHostile, OutputIsFiniteAndActionsAreInert) {
  text::InstallWinVectorizer();
  for (TShowSize show : {TShowSize{800, 600}, TShowSize{0, 0}, TShowSize{800, 0}}) {
    auto doc = core::New<ini::TIniFile>();
    ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(kHostile)));
    ConvertOldShow(doc.Get(), u"/nowhere/show.xyl", show);
    const std::string out = SavedText(doc.Get());
    ExpectFiniteNumbers(kHostile, out);
    EXPECT_EQ(Key(doc.Get(), "Slide1:Image0:Action"), "");
    EXPECT_EQ(Key(doc.Get(), "Slide1:Text0:Action"), "");
    EXPECT_EQ(Key(doc.Get(), "Slide1:Button0:Action"), "");
    EXPECT_EQ(Key(doc.Get(), "Slide1:Text1:Action"), "OpenWebsite('%27);RunApp(%27x')");
    // Counts ran only as far as the section holds keys.
    EXPECT_EQ(Key(doc.Get(), "Slide1:Image0:ShadowSize"), "954437176");  // (2^31 - 1) x 4 / 9 in 64 bits
    EXPECT_EQ(Key(doc.Get(), "Slide1:Image0:ShadowDistance"), "477218588");
    EXPECT_NE(Key(doc.Get(), "main:opt_synchpos1"), "<none>");
    EXPECT_LE(doc->ReadInteger(u"main", u"opt_synch_pointscount", 0), doc->SectionCount());
    EXPECT_EQ(Key(doc.Get(), "Slide1:Text0:KeyPoint1:ScaleX").find_first_not_of("0123456789.-"), std::string::npos);
  }
}

// Every key of a converted object, under a decimal-comma locale, is the same
// text as under the C locale.
TEST(OldProjectsHostile, SameTextUnderADecimalCommaLocale) {
  text::InstallWinVectorizer();
  auto convert = [] {
    core::TRef<ini::TIniFile> doc = LoadFixture("old_rev9.ini");
    ConvertOldShow(doc.Get(), u"/nowhere/show.xyl", {1000, 750});
    return std::regex_replace(SavedText(doc.Get()), std::regex("\\{[0-9A-F-]{36}\\}"), "{GUID}");
  };
  const std::string plain = convert();
  const locale_t german = GermanNumbers();
  ASSERT_TRUE(german != locale_t(0));
  core::testing_tools::TGermanNumbers numbers(german);
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  EXPECT_EQ(plain, convert());
}

}  // namespace
}  // namespace project

namespace project {
namespace {

using namespace convert_tests;

// The lines of every text of a slide come from the keys of that one section:
// many texts, each claiming 2^31 - 1 lines, share what the section holds
// instead of each reading as many lines as the section has items (which grew
// with texts x keys: a 444 KB file took half a minute and wrote 10 MB). Texts
// whose lines are all there keep them, wherever they stand.
TEST(OldProjectsHostile, TextLinesOfASlideAreBoundedByItsKeys) {
  text::InstallWinVectorizer();
  std::string s = "[main]\r\nMinorVersion=5\r\nopt_slidescount=1\r\n[Slide1]\r\nObjectsCount=42\r\n";
  // An honest text with a missing middle line keeps it as an empty line.
  s += "Object1_Style=Text\r\nobject1_TextCount=3\r\nobject1_Text1=A\r\nobject1_Text3=C\r\n";
  for (int i = 2; i <= 41; ++i)
    s += "Object" + std::to_string(i) + "_Style=Text\r\nobject" + std::to_string(i) + "_TextCount=2147483647\r\n";
  for (int i = 0; i < 2000; ++i) s += "f" + std::to_string(i) + "=\r\n";
  s += "Object42_Style=Text\r\nobject42_TextCount=2\r\nobject42_Text1=D\r\nobject42_Text2=E\r\n";
  auto doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(s)));
  const int32_t keys = doc->FindSection(u"Slide1")->Count();
  ConvertOldShow(doc.Get(), u"/nowhere/show.xyl", {800, 600});
  int64_t lines = 0;
  for (int i = 0; i < 42; ++i) {
    const std::string text = Key(doc.Get(), "Slide1:Text" + std::to_string(i) + ":Text");
    ASSERT_NE(text, "<none>") << i;
    if (text == "\"\"") continue;
    lines += 1;
    for (size_t at = text.find("^&"); at != std::string::npos; at = text.find("^&", at + 2)) ++lines;
  }
  EXPECT_LE(lines, 2 * int64_t(keys));
  EXPECT_EQ(Key(doc.Get(), "Slide1:Text0:Text"), "\"A^&^&C\"");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Text41:Text"), "\"D^&E\"");
}

}  // namespace
}  // namespace project

namespace project {
namespace {

using namespace convert_tests;

// Each old object line becomes some fifty keys, so the objects one show may
// make are counted across its slides: past the budget a slide stops, the
// objects before it are all there and unknown styles cost nothing.
TEST(OldProjectsHostile, ObjectsOfAShowShareOneBudget) {
  text::InstallWinVectorizer();
  constexpr const char* kShow =
      "[main]\r\nMinorVersion=5\r\nopt_slidescount=3\r\n"
      "[Slide1]\r\nObjectsCount=4\r\nObject1_Style=Picture\r\nObject2_Style=Other\r\nObject3_Style=Text\r\n"
      "Object4_Style=Button\r\n"
      "[Slide2]\r\nObjectsCount=3\r\nObject1_Style=Picture\r\nObject2_Style=Picture\r\nObject3_Style=Picture\r\n"
      "[Slide3]\r\nObjectsCount=2\r\nObject1_Style=Button\r\nObject2_Style=Text\r\n"
      "[Slide4]\r\nObjectsCount=1\r\nObject1_Style=Picture\r\n";
  auto doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(kShow)));
  std::vector<std::string> logged;
  core::TLog* log = core::Create<core::TLog>();  // the installed log owns it
  log->OnOutput = [&](const core::UString& Line) { logged.push_back(Narrow(Line)); };
  core::SetLog(log);
  ConvertOldShow(doc.Get(), u"/nowhere/show.xyl", {800, 600}, 7);
  core::SetLog(nullptr);
  ASSERT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& L) { return L.find("too many objects") != std::string::npos; }),
            1);
  EXPECT_EQ(Key(doc.Get(), "Slide4:Image0:GUID"), "<none>");
  for (const char* made : {"Slide1:Image0", "Slide1:Text0", "Slide1:Button0", "Slide2:Image2", "Slide3:Button0"})
    EXPECT_NE(Key(doc.Get(), std::string(made) + ":GUID"), "<none>") << made;
  EXPECT_EQ(Key(doc.Get(), "Slide3:Text0:GUID"), "<none>");
  // The budget a show starts with holds any hand-made old show.
  EXPECT_GE(kMaxOldShowObjects, 10000);
}

}  // namespace
}  // namespace project
