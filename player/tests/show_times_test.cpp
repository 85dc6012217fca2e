// Slide times and start switches of the player on a hand-written project:
// four slides at sync positions 3000, 7000, 7300 and 12000 ms, the third a
// cut (no transition), the others coming in over 1000 ms.
#include "player/show_times.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "effects/show_source.h"
#include "scene/file_accessor.h"

namespace player {
namespace {

std::string ProjectText(const std::string& Repeat) {
  std::string s = "[Main]\n" + Repeat +
                  "object TheEffect:AnEffect\n  time=1000\n  object dissolve:dissolve\n    stdidx=2\n"
                  "    key=checked\n    checked=1\n  end\nend\n[Times]\nopt_slidescount=4\n";
  const int32_t sync[] = {3000, 7000, 7300, 12000};
  const char* time[] = {"1000", "1000", "0", "1000"};
  const char* name[] = {"intro", "abc", "3", "abc"};
  for (int i = 0; i < 4; ++i) s += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(sync[i]) + "\n";
  for (int i = 0; i < 4; ++i)
    s += "[Slide" + std::to_string(i + 1) + "]\nslideid=" + name[i] +
         "\nobject TheEffect:AnEffect\n  ref=dissolve\n  time=" + time[i] + "\nend\n";
  return s;
}

struct TShow {
  explicit TShow(const std::string& Repeat = "opt_repeat=stop\n") : Accessor(scene::CreateRealFileAccessor()) {
    Doc = core::New<ini::TIniFile>();
    Doc->LoadFromBytes(core::TByteString::FromString(ProjectText(Repeat)));
    Source = core::New<effects::TXylSource>(Accessor.Get(), Doc.Get(), false);
  }
  core::TRef<ini::TIniFile> Doc;
  core::TRef<scene::TFileAccessor> Accessor;
  core::TRef<effects::TXylSource> Source;
};

std::string Timing(const scene::TSlideTiming& T) {
  std::ostringstream s;
  s << T.Start << " " << T.NextStart << " " << T.EffectTime;
  return s.str();
}

// The table the expectations below were worked out from.
TEST(PlayerSlideTimes, TheProjectsTimingTable) {
  TShow show;
  ASSERT_EQ(show.Source->SlideCount, 4);
  EXPECT_EQ(Timing(show.Source->SlideTimes[0]), "0 3000 1000");
  EXPECT_EQ(Timing(show.Source->SlideTimes[1]), "3000 7000 1000");
  EXPECT_EQ(Timing(show.Source->SlideTimes[2]), "7000 7300 0");
  EXPECT_EQ(Timing(show.Source->SlideTimes[3]), "7300 12000 1000");
}

TEST(PlayerSlideTimes, SlideStartTime) {
  TShow show;
  struct {
    int32_t Slide, Expected;
  } cases[] = {{-5, 0}, {0, 0}, {1, 3000}, {2, 7001} /* a cut: 1 ms later */, {3, 7300}, {4, 12000}};
  for (const auto& c : cases) EXPECT_EQ(SlideStartTime(show.Source.Get(), c.Slide), c.Expected) << c.Slide;
}

TEST(PlayerSlideTimes, NextSlideTime) {
  TShow show;
  struct {
    int32_t Position, Playing, Paused;
  } cases[] = {
      {0, 3000, 4000},      // from before the first slide's end to the second
      {3500, 7001, 7001},   // to the cut: 1 ms after its start, paused or not
      {7000, 7300, 8300},   // at a start: at least one slide on
      {9500, 12000, 13000}, // the last slide: to the show's end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextSlideTime(show.Source.Get(), c.Position, false), c.Playing) << c.Position;
    EXPECT_EQ(NextSlideTime(show.Source.Get(), c.Position, true), c.Paused) << c.Position;
  }
}

TEST(PlayerSlideTimes, PrevSlideTimeAndTheHalfSecondRule) {
  TShow show;
  struct {
    int32_t Position, Expected;
  } cases[] = {
      {2000, 0},    // the first slide
      {5000, 0},    // inside the second
      {10000, 7000},  // inside the fourth: the third's visible start (a cut)
      {7400, 4000},   // the third was entered 400 ms ago: one slide further back
      {7200, 4000},   // inside the third: the second's visible start
      {12000, 8300},  // at the fourth's end: its own visible start
  };
  for (const auto& c : cases) EXPECT_EQ(PrevSlideTime(show.Source.Get(), c.Position), c.Expected) << c.Position;
}

TEST(PlayerSlideTimes, FindSlideByNameIsExact) {
  TShow show;
  EXPECT_EQ(FindSlideByName(show.Source.Get(), u"abc"), 1);
  EXPECT_EQ(FindSlideByName(show.Source.Get(), u"ABC"), -1);
  EXPECT_EQ(FindSlideByName(show.Source.Get(), u"intro"), 0);
  EXPECT_EQ(FindSlideByName(show.Source.Get(), u"none"), -1);
  EXPECT_EQ(FindSlideByName(nullptr, u"abc"), -1);
}

TEST(PlayerSlideTimes, NoSourceAnswersWithoutMoving) {
  EXPECT_EQ(SlideStartTime(nullptr, 3), 0);
  EXPECT_EQ(NextSlideTime(nullptr, 500, false), 500);
  EXPECT_EQ(PrevSlideTime(nullptr, 500), 0);
}

core::TRef<os::TCommandsStorage> ShowTimesSwitches(const std::vector<std::string>& Args) {
  auto storage = core::New<os::TCommandsStorage>();
  std::vector<core::UString> tokens{u"XylplayX"};
  for (const std::string& a : Args) tokens.push_back(core::UTF8ToUTF16(a));
  os::AddCommandTokens(tokens, storage.Get());
  return storage;
}

TEST(PlayerStartSwitches, GetStartSlide) {
  struct {
    std::vector<std::string> Args;
    int32_t Start;
    bool IsTime;
  } cases[] = {
      {{}, 0, false},
      {{"-slide", "0"}, 0, false},
      {{"-slide", "abc"}, 0, false},
      {{"-slide"}, 0, false},
      {{"-slide", "3"}, 2, false},
      {{"-slide", "3", "-time", "900"}, 2, false},  // "time" only without "slide"
      {{"-time", "900"}, 899, true},
      {{"-time", "1"}, 0, true},
      {{"-time", "0"}, 0, false},
      {{"-time", "-40"}, 0, false},
  };
  for (const auto& c : cases) {
    bool isTime = !c.IsTime;
    EXPECT_EQ(GetStartSlide(ShowTimesSwitches(c.Args).Get(), isTime), c.Start) << ::testing::PrintToString(c.Args);
    EXPECT_EQ(isTime, c.IsTime) << ::testing::PrintToString(c.Args);
  }
  TShow show;
  bool isTime = false;
  // "slide" 3 starts at the third slide's start, 1 ms later for its cut.
  EXPECT_EQ(SlideStartTime(show.Source.Get(), GetStartSlide(ShowTimesSwitches({"-slide", "3"}).Get(), isTime)), 7001);
}

TEST(PlayerStartSwitches, GetSwitchValueLowerCasesTheName) {
  auto s = ShowTimesSwitches({"-display", "2", "x"});
  core::UString v;
  EXPECT_TRUE(GetSwitchValue(s.Get(), u"DISPLAY", 1, v));
  EXPECT_EQ(v, u"x");
  EXPECT_FALSE(GetSwitchValue(s.Get(), u"display", 2, v));
  EXPECT_FALSE(GetSwitchValue(s.Get(), u"cover", 0, v));
}

TEST(PlayerShowData, ResolveShowDataFile) {
  core::test_support::TTempFolder dir;
  std::filesystem::create_directories(dir / "A.app/Contents/Resources");
  core::test_support::WriteAll(dir / "A.app/Contents/Resources/slideshow.dat", "x");
  std::filesystem::create_directories(dir / "B.app");
  EXPECT_EQ(ResolveShowDataFile(dir("A.app")), dir("A.app/Contents/Resources/slideshow.dat"));
  EXPECT_EQ(ResolveShowDataFile(dir("B.APP")), dir("B.xyshow"));
  EXPECT_EQ(ResolveShowDataFile(dir("Show.EXE")), dir("Show.EXE"));
  EXPECT_EQ(ResolveShowDataFile(dir("Show")), dir("Show"));
  EXPECT_EQ(ResolveShowDataFile(dir("Show.xyshow")), dir("Show.xyshow"));
}

}  // namespace
}  // namespace player
