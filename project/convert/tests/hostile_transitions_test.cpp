// Hostile old projects through the transition and speed steps (show and
// slide transitions, the slide container, custom transitions, the transition
// list, keyframe speeds), each run in a child process: announced counts of
// 2147483647, speed keys of 10^6 fields whose indices are -1 and 10^9, a
// missing "mods.ini" and damaged custom transition files. The child must end
// normally (nothing raised) with a peak resident size under 256 MiB.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>

#include "project/convert/convert_sections.h"
#include "project/convert/keyframe_speeds.h"
#include "project/convert/tests/convert_test_support.h"
#include "project/convert/tests/fresh_process_support.h"
#include "project/convert/transition_effects.h"
#include "project/convert/transition_list.h"

namespace project {
namespace {

using namespace convert_tests;

// The transition and speed steps in the order the conversion runs them:
// the slides' transitions, then the show's; the slide containers; custom
// transitions; the list; speeds.
void RunSteps(TXylConverter1* Converter, ini::TIniFile* Doc) {
  ini::TIniSection* main = Doc->GetOrAddSection(u"main");
  ForEachSlideSection(Doc, [&](int32_t, ini::TIniSection* Slide) { ConvertSlideTransition(Slide, main); });
  ConvertShowTransitions(main);
  ForEachSlideSection(Doc, [&](int32_t, ini::TIniSection* Slide) { WrapObjectsInRoot(Slide); });
  ConvertCustomTransitions(Converter, Doc);
  ConvertTransitionList(Converter, Doc);
  ConvertSpeeds(Converter, Doc);
}

// Runs this program's case HostileTransitions.ChildSide (or Test) in a new
// process on Project with the presets of Mods: its exit status and its own
// peak resident size.
fresh_process::TRun RunChild(const std::string& Project, const std::string& Mods,
                             const std::string& Test = "HostileTransitions.ChildSide", rlim_t CpuSeconds = 0) {
  return fresh_process::RunFreshCase(Test, {{"XYL_HOSTILE_PROJECT", Project}, {"XYL_HOSTILE_MODS", Mods}},
                                     CpuSeconds);
}

std::string HugeSpeedKey(const std::string& Name) {
  // 2 + 4 x 249999 fields = 999998: "0;2147483647;" then ranges (-1, 10^9).
  std::string key = Name + "=0;2147483647";
  key.reserve(size_t(24) << 20);
  for (int i = 0; i < 249999; ++i) key += ";-1;1000000000;0;0.5";
  return key + "\r\n";
}

std::string HostileProject(const std::string& Dir) {
  std::string t =
      "[main]\r\nopt_fx_custom_count=2147483647\r\nopt_fx_eff19=1,1,1\r\nopt_fx_custom1=" + Dir +
      "/damaged.xyl\r\nopt_fx_custom2=" + Dir + "/deep.xyl\r\nopt_fx_custom2000000000=x.xyl\r\n"
      "[times]\r\nopt_synchpos1=2147483647\r\nopt_synchpos2=-2147483648\r\n"
      "[Slide1]\r\nPers_Effect=1\r\nEffect_Class=18\r\nEffect_Type=2147483647\r\n"
      "object O:Image\r\n" + HugeSpeedKey("PanSpeed") + HugeSpeedKey("RotateSpeed") +
      "ZoomSpeed=2147483647;1;0;1;0;0.5\r\n"
      "object K0:KeyPoint\r\nOrigin=SlideEnd\r\nTime=2147483647\r\nend\r\n"
      "object K1:KeyPoint\r\nOrigin=PrevEffectEnd\r\nTime=-2147483648\r\nend\r\nend\r\n"
      "[Slide2]\r\nPers_Effect=1\r\nEffect_Class=18\r\nEffect_Type=1\r\n"
      "object O:Image\r\nPanSpeed=0;2147483647;0;1;1e308;-1e308;0;1;nan;inf\r\n"
      "object K0:KeyPoint\r\nend\r\nobject K1:KeyPoint\r\nend\r\nend\r\n"
      "[Slide3]\r\nPers_Effect=1\r\nEffect_Class=18\r\nEffect_Type=2\r\n";
  return t;
}

// Damaged custom transition files: random bytes with NULs, and blocks nested
// far deeper than the loader accepts.
void WriteDamagedFiles(const std::string& Dir) {
  std::mt19937 random(95);
  std::string noise(4 << 20, '\0');
  for (char& c : noise) c = char(random());
  std::ofstream(Dir + "/damaged.xyl", std::ios::binary) << "[slide1]\r\nobject A:Image\r\n" << noise;
  std::string deep = "[main]\r\nCustomEffectName=deep\r\n[slide1]\r\n";
  for (int i = 0; i < 100000; ++i) deep += "object A:Box\r\n";
  std::ofstream(Dir + "/deep.xyl", std::ios::binary) << deep;
}

TEST(HostileTransitions, BoundedTimeAndMemory) {
  TScratchProject scratch;
  WriteDamagedFiles(scratch.Dir);
  const std::string project = scratch.Dir + "/show.xyl";
  std::ofstream(project, std::ios::binary) << HostileProject(scratch.Dir);
  for (const std::string& mods : {test_support::TestDataDir() + "/convert/Mods/", std::string("/nowhere/")}) {
    SCOPED_TRACE(mods);
    const fresh_process::TRun r = RunChild(project, mods);
    EXPECT_TRUE(r.Exited);
    EXPECT_EQ(r.Status, 0);
    EXPECT_GT(r.PeakKiB, 0) << "the child reported no peak";
    EXPECT_LT(r.PeakKiB, 256L * 1024) << "peak resident KiB";
    std::printf("peak resident size of the child: %lld KiB\n", static_cast<long long>(r.PeakKiB));
  }
}

// The steps write the same text under a decimal-comma locale: old numbers
// ("0.405", "25", "350") are read and scaled ones written with a point.
TEST(HostileTransitions, SameTextUnderGermanNumbers) {
  TScratchProject scratch;
  std::ofstream(scratch.Dir + "/wipe.xyl") << "[main]\r\nCustomEffectName=Wipe\r\n[slide1]\r\n";
  const std::string project =
      "[main]\r\nopt_fx_time=1500\r\nopt_fx_smoothline=275\r\nopt_fx_broomoffset=25\r\n"
      "opt_fx_rolldiameter=450\r\nopt_fx_eff4=12\r\nopt_fx_eff19=1\r\nopt_fx_custom_count=1\r\n"
      "opt_fx_custom0=" + scratch.Dir + "/wipe.xyl\r\n"
      "[times]\r\nopt_synchpos1=4000\r\nopt_synchpos2=9000\r\n"
      "[Slide1]\r\nPers_Effect=1\r\nEffect_Class=11\r\nEffect_Type=c\r\nEffectUseSmoothline=1\r\n"
      "EffectSmoothline=123.5\r\nEffectBroomOffset=7.5\r\nEffectTime=800\r\n"
      "object O:Image\r\nGUID={00000000-0000-0000-0000-000000000001}\r\n"
      "PanSpeed=0;2;0;2;0.405;0.6;1;3;0.25;0.75\r\nZoomSpeed=0;1;0;3;0,5;0.5\r\n"
      "object K0:KeyPoint\r\nend\r\nobject K1:KeyPoint\r\nOrigin=PrevEffectEnd\r\nTime=10.5\r\nend\r\n"
      "object K2:KeyPoint\r\nTime=2500\r\nend\r\nobject K3:KeyPoint\r\nOrigin=SlideEnd\r\nTime=-500\r\nend\r\n"
      "end\r\n"
      "[Slide2]\r\nPers_Effect=1\r\nEffect_Class=14\r\nEffect_Type=1\r\nEffectRollDiameter=333.3\r\n"
      "[Slide3]\r\nPers_Effect=0\r\n";
  const auto converted = [&] {
    auto converter = core::New<TXylConverter1>();
    converter->FileName = Wide(scratch.Dir + "/show.xyl");
    converter->ModsPath = Wide(test_support::TestDataDir() + "/convert/Mods/");
    auto doc = core::New<ini::TIniFile>();
    EXPECT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(project)));
    RunSteps(converter.Get(), doc.Get());
    const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    return std::regex_replace(SavedText(doc.Get()), guid, "{GUID}");
  };
  const std::string plain = converted();
  EXPECT_NE(plain.find("Preset="), std::string::npos) << plain;  // the speeds converted
  EXPECT_NE(plain.find("smoothline=0.275"), std::string::npos) << plain;
  EXPECT_NE(plain.find("offset=0.25"), std::string::npos) << plain;  // the show's hourhand offset
  const locale_t german = GermanNumbers();
  ASSERT_TRUE(german != locale_t(0));
  std::string commas;
  {
    core::testing_tools::TGermanNumbers numbers(german);
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    commas = converted();
  }
  EXPECT_EQ(commas, plain);
}

// Work linear in the document: 40000 custom transition keys (all naming one
// file) and a slide of 40000 blocks take seconds; taking the old keys and
// the blocks out one by one took minutes (each costs the items after it).
// The child gets 30 s of processor time.
TEST(HostileTransitions, ManyKeysAndBlocksInLinearTime) {
  TScratchProject scratch;
  std::ofstream(scratch.Dir + "/wipe.xyl") << "[main]\r\nCustomEffectName=Wipe\r\n[slide1]\r\n";
  const int n = 40000;
  std::string t = "[main]\r\nopt_fx_custom_count=" + std::to_string(n) + "\r\nopt_fx_eff19=";
  for (int i = 0; i < n; ++i) t += "1,";
  t += "\r\n";
  for (int i = 0; i < n; ++i) t += "opt_fx_custom" + std::to_string(i) + "=" + scratch.Dir + "/wipe.xyl\r\n";
  t += "[Slide1]\r\n";
  for (int i = 0; i < n; ++i) t += "object O" + std::to_string(i) + ":Image\r\nGUID=" + std::to_string(i) + "\r\nend\r\n";
  const std::string project = scratch.Dir + "/many.xyl";
  std::ofstream(project, std::ios::binary) << t;
  const fresh_process::TRun r = RunChild(project, test_support::TestDataDir() + "/convert/Mods/",
                                  "HostileTransitions.ManyChildSide", 30);
  EXPECT_TRUE(r.Exited) << "ended by a signal (the processor time limit?)";
  EXPECT_EQ(r.Status, 0);
}

// The child's side of ManyKeysAndBlocksInLinearTime (nothing to do when run alone).
TEST(HostileTransitions, ManyChildSide) {
  const char* project = std::getenv("XYL_HOSTILE_PROJECT");
  const char* mods = std::getenv("XYL_HOSTILE_MODS");
  if (!project || !mods) return;
  auto converter = core::New<TXylConverter1>();
  converter->FileName = Wide(project);
  converter->ModsPath = Wide(mods);
  auto doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromFile(Wide(project)));
  RunSteps(converter.Get(), doc.Get());
  ini::TIniSection* main = doc->FindSection(u"main");
  EXPECT_FALSE(main->FindValue(u"opt_fx_custom0"));
  EXPECT_FALSE(main->FindValue(u"opt_fx_custom39999"));
  ini::TIniObject* list = main->FindObject(u"TheEffect");
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->FindValue(u"custom0"));
  const ini::TObjectList* entries = list->Objects();
  ASSERT_TRUE(entries && entries->GetCount() > 0);
  EXPECT_EQ(Narrow(entries->GetObject(entries->GetCount() - 1)->ReadValueString(u"caption", u"")), "Wipe");
  ini::TIniObject* container = doc->FindSection(u"Slide1")->FindObject(u"Container");
  ASSERT_TRUE(container);
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O0:GUID"), "0");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O39999:GUID"), "39999");
  int32_t blocks = 0;
  for (ini::TIniObject* o = container->GetFirstObject(); o; o = container->GetNextObject(o)) ++blocks;
  EXPECT_EQ(blocks, 40000);
}

// The child's side of BoundedTimeAndMemory (nothing to do when run alone).
TEST(HostileTransitions, ChildSide) {
  const char* project = std::getenv("XYL_HOSTILE_PROJECT");
  const char* mods = std::getenv("XYL_HOSTILE_MODS");
  if (!project || !mods) return;
  auto converter = core::New<TXylConverter1>();
  converter->FileName = Wide(project);
  converter->ModsPath = Wide(mods);
  auto doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromFile(Wide(project)));
  RunSteps(converter.Get(), doc.Get());
  // Without presets the speed keys stay; with them the ranges were all
  // skipped (no index fits) and the keys went.
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:PanSpeed") != "<none>", std::string(mods) == "/nowhere/");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:K0:Speed:dst"), "<none>");
  EXPECT_EQ(Key(doc.Get(), "main:TheEffect:custom_count"), "2147483647");
  for (const char* slide : {"Slide1", "Slide2", "Slide3"})
    EXPECT_NE(Key(doc.Get(), std::string(slide) + ":TheEffect:ref"), "") << slide;
  fresh_process::ReportFreshPeak();
}

}  // namespace
}  // namespace project

