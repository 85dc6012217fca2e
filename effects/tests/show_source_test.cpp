// The show source: options, the slide timing table (against a Python reading
// of the project's text), play-position search, end actions, and the
// built-in transitions with their pool: readers, variant narrowing,
// deterministic picks, and the uniformity of the pool's shuffle (a
// chi-square bound from SciPy).
#include "effects/show_source.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "effects/tests/effects_test_support.h"
#include "scene/file_accessor.h"
#include "scene/root_item.h"

namespace effects {
namespace {

using test_support::Document;
using test_support::Text;

// A store root in Main with the given effect blocks (each "name:type" and
// its keys), then Extra lines of Main.
std::string StoreText(const std::vector<std::string>& Effects, const std::string& Extra = "",
                      int32_t DefaultTime = 2000) {
  std::string s = "[Main]\n" + Extra + "object TheEffect:AnEffect\n  time=" + std::to_string(DefaultTime) + "\n";
  for (const std::string& e : Effects) s += e;
  return s + "end\n";
}

// An effect block of the store: checked through "checked".
std::string StoreEffect(const std::string& Name, int32_t StdIdx, const std::string& Keys = "",
                        bool Checked = true) {
  return "  object " + Name + ":" + Name + "\n    stdidx=" + std::to_string(StdIdx) +
         "\n    key=checked\n    checked=" + (Checked ? "1" : "0") + "\n" + Keys + "  end\n";
}

// Times with the sync positions of slides 1 .. n, and one section per
// slide whose entry refers to Refs[i] with Keys[i].
std::string SlidesText(const std::vector<int32_t>& Sync, const std::vector<std::string>& Refs,
                       const std::vector<std::string>& Keys = {}) {
  std::string s = "[Times]\nopt_slidescount=" + std::to_string(Sync.size()) + "\n";
  for (size_t i = 0; i < Sync.size(); ++i)
    s += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(Sync[i]) + "\n";
  for (size_t i = 0; i < Refs.size(); ++i) {
    s += "[Slide" + std::to_string(i + 1) + "]\nobject TheEffect:AnEffect\n  ref=" + Refs[i] + "\n";
    if (i < Keys.size()) s += Keys[i];
    s += "end\n";
  }
  return s;
}

struct TShowSourceShow {
  explicit TShowSourceShow(const std::string& Text, bool Deterministic = false, bool Owns = false)
      : Doc(Document(Text)), Accessor(scene::CreateRealFileAccessor()) {
    Source = core::New<TXylSource>(Accessor.Get(), Doc.Get(), Owns, Deterministic);
    if (Owns) Doc->_AddRef();  // the source frees its own reference
  }
  core::TRef<ini::TIniFile> Doc;
  core::TRef<scene::TFileAccessor> Accessor;
  core::TRef<TXylSource> Source;
};

// Collects the log's lines while alive.
struct TLogCapture {
  TLogCapture() {
    core::SetLog(core::Create<core::TLog>());
    core::GetLog()->OnOutput = [this](const core::UString& Line) { Lines.push_back(test_support::Utf8(Line)); };
  }
  ~TLogCapture() { core::SetLog(nullptr); }
  int32_t Count(const std::string& Part) const {
    return int32_t(std::count_if(Lines.begin(), Lines.end(),
                                 [&](const std::string& L) { return L.find(Part) != std::string::npos; }));
  }
  std::vector<std::string> Lines;
};

std::string TimingText(const scene::TSlideTiming& T) {
  std::ostringstream s;
  s << T.Start << " " << T.NextStart << " " << T.EffectTime << " " << T.NextEffectTime;
  return s.str();
}

const std::string kDissolveStore = StoreText({StoreEffect("dissolve", 2)});
const std::string kTime1000 = "  time=1000\n";

// ---- the slide timing table ----

TEST(ShowSourceTiming, ThreeSlidesRepeatAndStop) {
  for (const std::string repeat : {"", "opt_repeat=stop\n"}) {
    TShowSourceShow show(StoreText({StoreEffect("dissolve", 2)}, repeat) +
               SlidesText({3000, 7000, 9000}, {"dissolve", "dissolve", "dissolve"}, {kTime1000, kTime1000, kTime1000}));
    TXylSource* s = show.Source.Get();
    ASSERT_EQ(s->SlideCount, 3);
    EXPECT_EQ(TimingText(s->SlideTimes[0]), "0 3000 1000 1000");
    EXPECT_EQ(TimingText(s->SlideTimes[1]), "3000 7000 1000 1000");
    EXPECT_EQ(TimingText(s->SlideTimes[2]), repeat.empty() ? "7000 9000 1000 1000" : "7000 9000 1000 0");
    EXPECT_EQ(s->ShowLength, 9000);
    scene::TSlideTiming t;
    EXPECT_EQ(s->GetSlideTimes(4, t), 1);
    EXPECT_EQ(TimingText(t), repeat.empty() ? "12000 16000 1000 1000" : "12000 16000 1000 1000");
    EXPECT_EQ(s->GetSlideTimes(-1, t), -1);
    EXPECT_EQ(TimingText(t), "-1.07374e+09 0 0 1000");
    EXPECT_EQ(s->GetSlideTimes(-5, t), -1);
    EXPECT_EQ(t.Start, -2147483647);
    EXPECT_EQ(t.NextStart, -1073741823);
  }
}

TEST(ShowSourceTiming, TransitionLongerThanItsSpan) {
  TShowSourceShow show(kDissolveStore + SlidesText({3000, 5000}, {"dissolve", "dissolve"}, {kTime1000, "  time=2500\n"}));
  EXPECT_EQ(TimingText(show.Source->SlideTimes[1]), "3000 5000 2000 1000");
  EXPECT_EQ(show.Source->SlideTimes[0].NextEffectTime, 2500);
}

TEST(ShowSourceTiming, FindSlideAt) {
  TShowSourceShow show(kDissolveStore +
             SlidesText({3000, 7000, 9000}, {"dissolve", "dissolve", "dissolve"}, {kTime1000, kTime1000, kTime1000}));
  TXylSource* s = show.Source.Get();
  EXPECT_EQ(s->FindSlideAt(0), -1);
  EXPECT_EQ(s->FindSlideAt(3000), 0);  // the first record holding the time wins
  EXPECT_EQ(s->FindSlideAt(3001), 1);
  EXPECT_EQ(s->FindSlideAt(9000), 2);
  EXPECT_EQ(s->FindSlideAt(9000.5), 3);
  EXPECT_EQ(s->FindSlideAt(27001), 9);
  // Against the plain scan from -1 upwards, in and out of playback order.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> any(-100, 95000);
  for (int32_t k = 0; k < 3000; ++k) {
    const double time = k < 1500 ? k * 31.5 : std::floor(any(random));
    int32_t want = -1;
    for (int32_t p = -1;; ++p) {
      scene::TSlideTiming t;
      s->GetSlideTimes(p, t);
      if (t.Start <= time && time <= t.NextStart) {
        want = p;
        break;
      }
      if (p > 100) break;
    }
    if (time < -1073741823 || want < -1) continue;
    ASSERT_EQ(s->FindSlideAt(time), want) << time;
  }
}

// A show without slides reads as the blank slide; a show of length 0 and
// times no record holds end the search.
TEST(ShowSourceTiming, EmptyAndZeroLengthShows) {
  TShowSourceShow empty(kDissolveStore + "[Times]\nopt_slidescount=0\n");
  TXylSource* s = empty.Source.Get();
  scene::TSlideTiming t;
  EXPECT_EQ(s->GetSlideTimes(0, t), -1);
  EXPECT_EQ(TimingText(t), "-1.07374e+09 0 0 0");
  EXPECT_EQ(s->GetSlideTimes(7, t), -1);
  EXPECT_EQ(s->GetSlideTransitionTime(3), 0);
  double time = 5;
  float smooth = 5;
  EXPECT_FALSE(s->GetSlideTransition(0, time, smooth));
  EXPECT_EQ(time, 0);
  EXPECT_EQ(s->FindSlideAt(100), -1);

  TShowSourceShow zero(kDissolveStore + SlidesText({0, 0}, {"dissolve", "dissolve"}));
  EXPECT_EQ(zero.Source->ShowLength, 0);
  EXPECT_EQ(zero.Source->FindSlideAt(0), -1);
  EXPECT_EQ(zero.Source->FindSlideAt(5000), 1);
  EXPECT_EQ(zero.Source->FindSlideAt(std::nan("")), -1);
  EXPECT_EQ(zero.Source->FindSlideAt(-2e9), -1);
  // Far beyond what a play position counts: the last pass that fits.
  TShowSourceShow three(kDissolveStore + SlidesText({3000, 7000, 9000}, {"dissolve", "dissolve", "dissolve"}));
  const int32_t far = three.Source->FindSlideAt(1e300);
  EXPECT_GE(far, INT32_MAX - 5);
}

// A sync position before the one before it is held there, and said once.
TEST(ShowSourceTiming, DecreasingSyncPositionIsHeld) {
  TLogCapture log;
  TShowSourceShow show(kDissolveStore + SlidesText({3000, 2000, 1000, 5000}, {"quick", "quick", "quick", "quick"}));
  TXylSource* s = show.Source.Get();
  EXPECT_EQ(TimingText(s->SlideTimes[1]), "3000 3000 0 0");
  EXPECT_EQ(TimingText(s->SlideTimes[2]), "3000 3000 0 0");
  EXPECT_EQ(TimingText(s->SlideTimes[3]), "3000 5000 0 0");
  EXPECT_EQ(s->ClampedSyncPositions, 2);
  EXPECT_EQ(log.Count("Incorrect time"), 1);
}

TEST(ShowSourceTiming, SlideIds) {
  TShowSourceShow show(kDissolveStore +
             "[Times]\nopt_slidescount=4\n[Slide1]\nslideid=intro\nPicture=a.jpg\n"
             "[Slide2]\nPicture=C:\\photos\\beach.2024.jpg\n[Slide3]\nslideid=\nPicture=/home/u/x.png\n");
  ASSERT_EQ(show.Source->SlideTimes.size(), 4u);
  EXPECT_EQ(show.Source->SlideTimes[0].SlideId, u"intro");
  EXPECT_EQ(show.Source->SlideTimes[1].SlideId, u"beach.2024");
  EXPECT_EQ(show.Source->SlideTimes[2].SlideId, u"x");
  EXPECT_EQ(show.Source->SlideTimes[3].SlideId, u"");
}

// Frame lookups of several threads at once (each its own order) agree with
// the answers of one.
TEST(ShowSourceThreads, FindSlideAtFromSeveralThreads) {
  std::vector<int32_t> sync;
  std::vector<std::string> refs;
  for (int32_t i = 0; i < 50; ++i) {
    sync.push_back(700 * (i + 1) + (i % 3) * 100);
    refs.push_back("dissolve");
  }
  TShowSourceShow show(kDissolveStore + SlidesText(sync, refs));
  std::vector<double> times;
  for (int32_t k = 0; k < 4000; ++k) times.push_back(k * 23.25);
  std::vector<int32_t> want;
  for (double t : times) want.push_back(show.Source->FindSlideAt(t));
  std::vector<std::thread> threads;
  std::vector<int32_t> wrong(4, 0);
  for (int32_t n = 0; n < 4; ++n)
    threads.emplace_back([&, n] {
      for (size_t k = 0; k < times.size(); ++k) {
        const size_t i = n % 2 ? times.size() - 1 - k : k;
        if (show.Source->FindSlideAt(times[i]) != want[i]) ++wrong[size_t(n)];
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, (std::vector<int32_t>{0, 0, 0, 0}));
}

// The slide producer asks for transitions on its thread while others read
// the timing, the end actions and the programs to run.
TEST(ShowSourceThreads, TransitionsWhileOthersReadTheTiming) {
  std::vector<int32_t> sync;
  std::vector<std::string> refs, keys;
  const char* const names[] = {"default", "defowntime", "hourhand", "mosaic", "quick", "dissolve"};
  for (int32_t i = 0; i < 60; ++i) {
    sync.push_back(1000 * (i + 1));
    refs.push_back(names[i % 6]);
    keys.push_back("  time=500\n  action=11\n  direction=111\n");
  }
  std::string slides = SlidesText(sync, refs, keys);
  for (int32_t i = 0; i < 60; i += 7)
    slides += "[Slide" + std::to_string(i + 1) + "]\nPers_EndAction=loop\nPers_RunApp=1\nRunAppFN=/usr/bin/x\n";
  TShowSourceShow show(StoreText({StoreEffect("dissolve", 2), StoreEffect("push", 9, "    direction=1111\n")}) + slides);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int32_t round = 0; round < 5; ++round)
      for (int32_t i = 0; i < 60; ++i) {
        double time;
        float smooth;
        show.Source->GetSlideTransition(i, time, smooth);
      }
    done = true;
  });
  std::vector<std::thread> readers;
  std::vector<int64_t> seen(3, 0);
  for (int32_t n = 0; n < 3; ++n)
    readers.emplace_back([&, n] {
      int32_t k = 0;
      while (!done.load() || k < 200) {
        scene::TSlideTiming t;
        show.Source->GetSlideTimes(k % 200, t);
        double loop;
        core::UString app;
        seen[size_t(n)] += show.Source->FindSlideAt(k * 97.5) + show.Source->GetEndAction(k % 60, loop) +
                           show.Source->GetRunApp(k % 60, app);
        ++k;
      }
    });
  producer.join();
  for (auto& r : readers) r.join();
  EXPECT_GT(seen[0], 0);
}

// Sources of separate shows, made and played on threads of their own.
TEST(ShowSourceThreads, SeparateSourcesOnSeparateThreads) {
  std::vector<int32_t> sync;
  std::vector<std::string> refs;
  for (int32_t i = 0; i < 30; ++i) {
    sync.push_back(800 * (i + 1));
    refs.push_back(i % 2 ? "default" : "mosaic");
  }
  const std::string text = StoreText({StoreEffect("dissolve", 2), StoreEffect("push", 9, "    direction=1111\n")}) +
                           SlidesText(sync, refs, std::vector<std::string>(30, kTime1000));
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (int32_t n = 0; n < 4; ++n)
    threads.emplace_back([&, n] {
      TShowSourceShow show(text, true);
      for (int32_t i = 0; i < 30; ++i) {
        double time;
        float smooth;
        core::TRef<TXylEffect> e = show.Source->GetSlideTransition(i, time, smooth);
        got[size_t(n)] += e ? std::to_string(e->Kind) : "-";
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(got[1], got[0]);
  EXPECT_EQ(got[3], got[2]);
  EXPECT_EQ(got[2], got[0]);
}

// A random project of 200 slides against an independent reading of its text.
TEST(ShowSourceTiming, RandomProjectEqualsPython) {
  std::mt19937 random(20261218);
  for (const std::string repeat : {"", "opt_repeat=Stop\n"}) {
    std::vector<int32_t> sync;
    std::vector<std::string> refs, keys;
    int32_t at = 0;
    const char* const names[] = {"dissolve", "quick", "default", "defowntime", "hourhand"};
    for (int32_t i = 0; i < 200; ++i) {
      at += int32_t(random() % 6000) - (random() % 20 == 0 ? 9000 : 0);  // now and then backwards
      sync.push_back(at);
      refs.push_back(names[random() % 5]);
      keys.push_back(random() % 4 ? "  time=" + std::to_string(random() % 5000) + "\n" : "");
    }
    const std::string text =
        StoreText({StoreEffect("dissolve", 2), StoreEffect("hourhand", 4, "", false)}, repeat, 1500) +
        SlidesText(sync, refs, keys);
    char path[] = "/tmp/xyl_slide_times_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    const std::string want = test_support::RunReference("slide_times.py", path);
    unlink(path);
    ASSERT_FALSE(want.empty());
    TShowSourceShow show(text);
    std::ostringstream got;
    for (const auto& e : show.Source->SlideTimes) got << TimingText(e) << "\n";
    got << show.Source->ShowLength << "\n";
    EXPECT_EQ(got.str(), want) << repeat;
  }
}

// ---- options ----

TEST(ShowSourceOptions, ReadFromMain) {
  TShowSourceShow show(StoreText({}, "opt_repeat=ClOsE\nopt_pausewheninactive=yes\nopt_scr_hidercolor=" +
                               std::to_string(0x123456) +
                               "\nopt_scr_unsharpamount=12.5\nopt_motion_blur_frames=100000\nopt_motion_blur_fade=40\n"));
  TXylSource* s = show.Source.Get();
  EXPECT_EQ(s->EndMode, emClose);
  EXPECT_TRUE(s->PauseWhenInactive);  // not exactly "0": the default
  EXPECT_EQ(s->HiderColor[0], 0x12);
  EXPECT_EQ(s->HiderColor[1], 0x34);
  EXPECT_EQ(s->HiderColor[2], 0x56);
  EXPECT_FLOAT_EQ(s->UnsharpAmount, 12.5f);
  EXPECT_EQ(s->MotionBlurFrames, scene::kMaxBlurFrames);
  EXPECT_EQ(s->MotionBlurFade, 40);
  EXPECT_EQ(s->SlideCount, 0);
  TShowSourceShow other(StoreText({}, "opt_repeat=again\nopt_pausewheninactive=0\n"));
  EXPECT_EQ(other.Source->EndMode, emRepeat);
  EXPECT_FALSE(other.Source->PauseWhenInactive);
  TShowSourceShow bare("");
  EXPECT_EQ(bare.Source->SlideCount, 0);
  EXPECT_EQ(bare.Source->MainSection, nullptr);
}

struct TProgramName {
  explicit TProgramName(const char16_t* Name) { SetShowProgramFileName(Name); }
  ~TProgramName() { SetShowProgramFileName(u""); }
};

TEST(ShowSourceOptions, ScreenSaverByTheProgramsExtension) {
  const std::string text = StoreText({}, "opt_repeat=stop\n");
  {
    TProgramName name(u"/opt/shows/Holiday.SCR");
    TShowSourceShow owned(text, false, true);
    EXPECT_TRUE(owned.Source->IsScreenSaver);
    EXPECT_EQ(owned.Source->EndMode, emRepeat);
    const std::string after = Text(owned.Doc.Get());
    for (const char* key : {"opt_ssaver=1", "opt_fcp=0", "opt_hidecursor=1", "opt_scr_full=1", "opt_repeat=repeat"})
      EXPECT_NE(after.find(key), std::string::npos) << key;
    // A document the source does not own gets them too (its owner reads them).
    TShowSourceShow borrowed(text);
    EXPECT_TRUE(borrowed.Source->IsScreenSaver);
    EXPECT_EQ(borrowed.Source->EndMode, emRepeat);
    const std::string written = Text(borrowed.Doc.Get());
    for (const char* key : {"opt_ssaver=1", "opt_fcp=0", "opt_hidecursor=1", "opt_scr_full=1", "opt_repeat=repeat"})
      EXPECT_NE(written.find(key), std::string::npos) << key;
  }
  TProgramName name(u"/opt/shows/scr.d/Holiday");
  TShowSourceShow owned(text, false, true);
  EXPECT_FALSE(owned.Source->IsScreenSaver);
  EXPECT_EQ(owned.Source->EndMode, emStop);
  EXPECT_NE(Text(owned.Doc.Get()).find("opt_ssaver=0"), std::string::npos);
  // A borrowed document's saver flag is cleared; one without it stays as it was.
  TShowSourceShow flagged(StoreText({}, "opt_ssaver=1\n"));
  EXPECT_NE(Text(flagged.Doc.Get()).find("opt_ssaver=0"), std::string::npos);
  TShowSourceShow plain(text);
  EXPECT_EQ(Text(plain.Doc.Get()), Text(Document(text).Get()));
}

// Reading a show and every slide's transition adds nothing to the project:
// no get-or-add keys, no "TheEffect" blocks, no variant sections.
TEST(ShowSourceOptions, ReadingLeavesTheProjectAlone) {
  const std::string text =
      "[Main]\nobject TheEffect:AnEffect\n  time=1000\n"
      "  object {C1}:custom\n    key=checked\n    checked=1\n    sectionfield=checked\n    slide_1={V1}\n  end\n"
      "end\n"
      "[Times]\nopt_slidescount=4\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos3=3000\nopt_synchpos4=4000\n"
      "[Slide1]\n[Slide2]\nobject TheEffect:AnEffect\n  ref={C1}\nend\n"
      "[Slide4]\nobject TheEffect:AnEffect\n  ref=defowntime\nend\n";
  TShowSourceShow show(text);
  for (int32_t i = 0; i < 8; ++i) {
    double time;
    float smooth;
    show.Source->GetSlideTransition(i, time, smooth);
  }
  double loop;
  show.Source->GetEndAction(1, loop);
  core::UString app;
  show.Source->GetRunApp(1, app);
  EXPECT_EQ(Text(show.Doc.Get()), Text(Document(text).Get()));
}

TEST(ShowSourceOptions, EndActionsAndRunApp) {
  const std::string slides =
      "[Times]\nopt_slidescount=3\nopt_synchpos1=3000\nopt_synchpos2=7000\nopt_synchpos3=9000\n"
      "[Slide1]\nPers_EndAction=\nPers_RunApp=1\nRunAppFN=\nobject TheEffect:AnEffect\n  ref=dissolve\n  "
      "time=1000\nend\n"
      "[Slide2]\nPers_EndAction=LOOP\nPers_RunApp=1\nRunAppFN=/usr/bin/next-show\nobject TheEffect:AnEffect\n"
      "  ref=dissolve\n  time=1000\nend\n"
      "[Slide3]\nPers_EndAction=timer\nPers_RunApp=0\nRunAppFN=/usr/bin/other\n";
  TShowSourceShow manual(kDissolveStore.substr(0, 7) + "opt_manualshow=1\n" + kDissolveStore.substr(7) + slides);
  double loop = -1;
  EXPECT_TRUE(manual.Source->GetEndAction(0, loop));  // empty with a manual show: pause
  EXPECT_EQ(loop, 0);
  EXPECT_TRUE(manual.Source->GetEndAction(1, loop));
  EXPECT_EQ(loop, 4000 - 1000);
  EXPECT_FALSE(manual.Source->GetEndAction(2, loop));
  EXPECT_TRUE(manual.Source->GetEndAction(99, loop));  // no section: the manual show's pause
  EXPECT_EQ(loop, 0);
  TShowSourceShow timed(kDissolveStore + slides);
  EXPECT_FALSE(timed.Source->GetEndAction(0, loop));
  core::UString app = u"untouched";
  EXPECT_FALSE(timed.Source->GetRunApp(0, app));  // set, but no file named
  EXPECT_EQ(app, u"");
  EXPECT_TRUE(timed.Source->GetRunApp(1, app));
  EXPECT_EQ(app, u"/usr/bin/next-show");
  app = u"untouched";
  EXPECT_FALSE(timed.Source->GetRunApp(2, app));
  EXPECT_EQ(app, u"untouched");
}

// ---- the built-in transitions ----

// The transition of a one-slide show whose entry refers to Ref with Keys.
struct TOneSlide {
  TOneSlide(const std::string& Ref, const std::string& Keys, const std::vector<std::string>& Store = {},
            bool Deterministic = false)
      : Show(StoreText(Store) + SlidesText({5000}, {Ref}, {"  time=1000\n" + Keys}), Deterministic) {
    Effect = Show.Source->GetSlideTransition(0, Time, SmoothLine);
  }
  std::vector<int> Flags() const { return Effect ? std::vector<int>(Effect->BoolParams.begin(), Effect->BoolParams.end()) : std::vector<int>{}; }
  TShowSourceShow Show;
  core::TRef<TXylEffect> Effect;
  double Time = -1;
  float SmoothLine = -1;
};

TEST(BuiltinTransitions, ReaderCases) {
  {
    TOneSlide s("gates", "  direction=00000000\n");
    EXPECT_FALSE(s.Effect);
    EXPECT_EQ(s.Time, 0);
  }
  {
    TOneSlide s("quick", "");
    EXPECT_FALSE(s.Effect);
    EXPECT_EQ(s.Time, 0);
  }
  {
    TOneSlide s("push", "  direction=1\n");
    ASSERT_TRUE(s.Effect);
    EXPECT_EQ(s.Effect->Kind, scene::tkPush);
    EXPECT_EQ(s.Flags(), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(s.Effect->VariantCount, 1);
    EXPECT_EQ(s.Time, 1000);
  }
  {
    TOneSlide s("curling", "  direction=10000000\n  action=10\n");
    ASSERT_TRUE(s.Effect);
    EXPECT_EQ(s.Flags(), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
  }
  {
    TOneSlide s("curling", "  direction=00000001\n  action=01\n  usecolor=1\n  color=#102030\n");
    ASSERT_TRUE(s.Effect);
    EXPECT_EQ(s.Flags(), (std::vector<int>{0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(s.Effect->IntParams, (std::vector<int32_t>{1, 0x302010}));
    EXPECT_EQ(s.Effect->FloatParams, (std::vector<float>{0, 0.125f}));
  }
  {
    TOneSlide s("hourhand", "  action=11\n  direction=100000001\n  smoothline=0.05\n");
    ASSERT_TRUE(s.Effect);
    EXPECT_EQ(s.Effect->VariantCount, 4);
    EXPECT_DOUBLE_EQ(s.Effect->SmoothLine, 0.001);
    NarrowToVariant(s.Effect.Get(), 3);  // action 2, direction 9
    EXPECT_EQ(s.Flags(), (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  }
  {
    TOneSlide s("hourhand", "  action=10\n  direction=100000001\n");
    ASSERT_TRUE(s.Effect);
    EXPECT_EQ(s.Effect->VariantCount, 2);
    EXPECT_DOUBLE_EQ(s.Effect->SmoothLine, 0.35);
    for (uint32_t v : {0u, 1u}) {
      core::TRef<TXylEffect> c = CloneTransition(s.Effect.Get());
      NarrowToVariant(c.Get(), v);
      EXPECT_EQ(std::vector<int>(c->BoolParams.begin(), c->BoolParams.end()),
                (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}));
    }
  }
  {
    TOneSlide s("flip", "  direction=0110\n  spin_center=1\n");
    ASSERT_TRUE(s.Effect);
    EXPECT_EQ(s.Effect->VariantCount, 2);
    NarrowToVariant(s.Effect.Get(), 1);
    EXPECT_EQ(s.Flags(), (std::vector<int>{0, 0, 1, 0, 1, 0}));  // the switches stay
  }
  {
    TOneSlide s("swap", "  direction=0001\n");
    ASSERT_TRUE(s.Effect);
    EXPECT_EQ(s.Effect->FloatParams, (std::vector<float>{4, 1, 60}));
  }
  {
    TOneSlide s("dissolve", "  checked=0\n");
    EXPECT_FALSE(s.Effect);
  }
  // No effect of the store checked: "default" is a cut.
  {
    TOneSlide s("default", "", {StoreEffect("dissolve", 2, "", false)});
    EXPECT_FALSE(s.Effect);
    EXPECT_EQ(s.Time, 0);
  }
  // A custom effect whose variants are all unchecked: kind 12 without Data.
  {
    TOneSlide s("{C1}", "", {"  object {C1}:custom\n    key=checked\n    checked=0\n    sectionfield=checked\n"
                              "    slide_0={V1}\n  end\n"});
    ASSERT_TRUE(s.Effect);
    EXPECT_EQ(s.Effect->Kind, scene::tkCustom);
    EXPECT_FALSE(s.Effect->Data);
    EXPECT_EQ(s.Effect->VariantCount, 1);
  }
  EXPECT_TRUE(ReadMosaic(nullptr));
  EXPECT_FALSE(ReadSwap(nullptr));
}

TEST(BuiltinTransitions, SmoothLineSetter) {
  TXylEffect e(1);
  EXPECT_DOUBLE_EQ(e.SmoothLine, 0.001);
  e.SetSmoothLine(0.05);
  EXPECT_DOUBLE_EQ(e.SmoothLine, 0.001);
  e.SetSmoothLine(0.1);
  EXPECT_DOUBLE_EQ(e.SmoothLine, 0.1);
  e.SetSmoothLine(std::nan(""));
  EXPECT_DOUBLE_EQ(e.SmoothLine, 0.001);
}

TEST(BuiltinTransitions, DeterministicPicks) {
  // One template of four variants: variants of alternating parity, even first.
  const std::vector<std::string> store = {StoreEffect("push", 9, "    direction=1111\n")};
  TShowSourceShow show(StoreText(store) + SlidesText({1000, 2000, 3000}, {"default", "default", "default"}), true);
  for (int32_t i = 0; i < 3; ++i) {
    double time;
    float smooth;
    core::TRef<TXylEffect> e = show.Source->GetSlideTransition(i, time, smooth);
    ASSERT_TRUE(e);
    EXPECT_EQ(time, 2000);  // the store's default time
    // The chosen variant v keeps the v-th set flag alone.
    const auto f = e->BoolParams;
    const int32_t v = int32_t(std::find(f.begin(), f.end(), 1) - f.begin());
    EXPECT_EQ(std::count(f.begin(), f.end(), 1), 1);
    EXPECT_EQ(v % 2, i % 2) << i;
  }
  // A mosaic carries the slide's index as its pattern seed.
  TShowSourceShow mosaic(StoreText({}) + SlidesText({1000, 2000, 3000}, {"mosaic", "mosaic", "mosaic"},
                                          {kTime1000, kTime1000, kTime1000}),
               true);
  double time;
  float smooth;
  core::TRef<TXylEffect> e = mosaic.Source->GetSlideTransition(2, time, smooth);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->IntParams, (std::vector<int32_t>{1, 1, 0, 2}));
}

// An odd number of variants: Index mod 3 alone would repeat 0, 1, 2 with
// the parities of 3, 4, 5 off, so the pick steps to the next variant (and
// wraps past the last one).
TEST(BuiltinTransitions, DeterministicPicksOfAnOddVariantCount) {
  const std::vector<std::string> store = {StoreEffect("push", 9, "    direction=111\n")};
  TShowSourceShow show(StoreText(store) + SlidesText({1000, 2000, 3000, 4000, 5000, 6000, 7000},
                                                     std::vector<std::string>(7, "default")),
                       true);
  const int32_t want[] = {0, 1, 2, 1, 2, 0, 0};
  for (int32_t i = 0; i < 7; ++i) {
    double time;
    float smooth;
    core::TRef<TXylEffect> e = show.Source->GetSlideTransition(i, time, smooth);
    ASSERT_TRUE(e);
    const auto f = e->BoolParams;
    EXPECT_EQ(std::count(f.begin(), f.end(), 1), 1) << i;
    EXPECT_EQ(int32_t(std::find(f.begin(), f.end(), 1) - f.begin()), want[i]) << i;
  }
}

// Two deterministic sources made a second apart give every slide the same
// transition.
TEST(BuiltinTransitions, DeterministicSourcesAgree) {
  std::vector<std::string> store = {
      StoreEffect("dissolve", 2),
      StoreEffect("hourhand", 4, "    action=11\n    direction=111111111\n"),
      StoreEffect("gates", 6, "    direction=11111111\n"),
      StoreEffect("push", 9, "    direction=1111\n"),
      StoreEffect("slide", 10, "    direction=1111\n"),
      StoreEffect("curling", 11, "    action=11\n    direction=11111111\n"),
      StoreEffect("flip", 12, "    direction=1111\n"),
      StoreEffect("swap", 13, "    direction=1111\n"),
  };
  std::vector<int32_t> sync;
  std::vector<std::string> refs;
  for (int32_t i = 0; i < 40; ++i) {
    sync.push_back(1000 * (i + 1));
    refs.push_back("default");
  }
  const std::string text = StoreText(store) + SlidesText(sync, refs);
  auto describe = [](TXylSource* S) {
    std::string all;
    for (int32_t i = 0; i < 40; ++i) {
      double time;
      float smooth;
      core::TRef<TXylEffect> e = S->GetSlideTransition(i, time, smooth);
      all += e ? std::to_string(e->Kind) + ":" : "-:";
      if (e)
        for (uint8_t f : e->BoolParams) all += char('0' + f);
      all += " ";
    }
    return all;
  };
  TShowSourceShow first(text, true);
  const std::string a = describe(first.Source.Get());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  TShowSourceShow second(text, true);
  EXPECT_EQ(describe(second.Source.Get()), a);
  EXPECT_NE(a.find("2:"), std::string::npos);
}

TEST(BuiltinTransitions, PoolLeavesOutTemplatesWithoutAVariant) {
  TLogCapture log;
  TShowSourceShow show(StoreText({}));
  const size_t before = show.Source->Pool.size();
  show.Source->AddPoolTemplate(core::New<TXylEffect>(scene::tkDissolve));  // VariantCount 0
  EXPECT_EQ(show.Source->Pool.size(), before);
  EXPECT_EQ(log.Count("without an enabled variant"), 1);
}

// A store of many custom effects of thousands of variants each, none with
// an item: building the pool reads the items there are, it does not try
// every variant number (which took seconds per hundred effects).
TEST(BuiltinTransitions, PoolOfAStoreOfManyVariantsIsBuiltFromItsItems) {
  std::string effects;
  for (int32_t c = 0; c < 1000; ++c) {
    effects += "  object {H" + std::to_string(c) + "}:custom\n    key=checked\n    checked=1\n";
    effects += "    sectionfield=k0,k1,k2,k3,k4,k5,k6,k7,k8,k9,k10,k11\n";
    for (int32_t k = 0; k < 12; ++k) effects += "    k" + std::to_string(k) + "=11\n";
    effects += "  end\n";
  }
  effects +=
      "  object {P}:custom\n    key=checked\n    checked=1\n    sectionfield=a,b\n    a=11\n    b=01\n"
      "    slide_10_01={V1}\n    slide_01_10={V2}\n  end\n";
  TShowSourceShow show(StoreText({effects}));
  ASSERT_EQ(show.Source->Pool.size(), 1u);  // slide_01_10 is not checked (b's first choice is 0)
  EXPECT_EQ(show.Source->Pool[0]->Kind, scene::tkCustom);
  EXPECT_GE(show.Source->Manager->GetEffectCount(), 1001);
}

// "default" plays the store's default time, "defowntime" its own; both take
// the picked record's edge width.
TEST(BuiltinTransitions, PoolTimes) {
  const std::vector<std::string> store = {StoreEffect("hourhand", 4, "    action=10\n    direction=1\n    smoothline=0.5\n")};
  TShowSourceShow show(StoreText(store, "", 1700) + SlidesText({1000, 2000}, {"default", "defowntime"}, {"  time=300\n", "  time=400\n"}));
  double time;
  float smooth;
  core::TRef<TXylEffect> e = show.Source->GetSlideTransition(0, time, smooth);
  ASSERT_TRUE(e);
  EXPECT_EQ(time, 1700);
  EXPECT_FLOAT_EQ(smooth, 0.5f);
  e = show.Source->GetSlideTransition(1, time, smooth);
  ASSERT_TRUE(e);
  EXPECT_EQ(time, 400);
  EXPECT_EQ(e->Kind, scene::tkHourhand);
  EXPECT_EQ(show.Source->SlideTimes[0].EffectTime, 1000);  // the store's default time, limited by the span
  EXPECT_EQ(show.Source->SlideTimes[1].EffectTime, 400);
}

// Chance picks alternate odd and even variants and walk the whole pool.
TEST(BuiltinTransitions, ChancePicksAlternateParity) {
  TShowSourceShow show(StoreText({StoreEffect("push", 9, "    direction=1111\n")}) + SlidesText({1000}, {"default"}));
  for (int32_t i = 0; i < 20; ++i) {
    core::TRef<TXylEffect> e = show.Source->PickPoolTransition(0);
    ASSERT_TRUE(e);
    const auto f = e->BoolParams;
    const int32_t v = int32_t(std::find(f.begin(), f.end(), 1) - f.begin());
    EXPECT_EQ(v % 2, i % 2 == 0 ? 1 : 0) << i;
  }
}

// The largest chi-square statistic over the positions of Count items after
// Runs shuffles.
template <class Shuffle>
double WorstChiSquare(int32_t Count, int32_t Runs, Shuffle&& Do) {
  std::vector<std::vector<int64_t>> seen(size_t(Count), std::vector<int64_t>(size_t(Count), 0));
  std::vector<int32_t> order(static_cast<size_t>(Count), 0);
  for (int32_t run = 0; run < Runs; ++run) {
    for (int32_t i = 0; i < Count; ++i) order[size_t(i)] = i;
    Do(order);
    for (int32_t p = 0; p < Count; ++p) ++seen[size_t(p)][size_t(order[size_t(p)])];
  }
  const double expected = double(Runs) / Count;
  double worst = 0;
  for (const auto& row : seen) {
    double chi = 0;
    for (int64_t n : row) chi += (n - expected) * (n - expected) / expected;
    worst = std::max(worst, chi);
  }
  return worst;
}

TEST(BuiltinTransitions, ShuffleIsUniform) {
  constexpr int32_t kCount = 6, kRuns = 100000;
  // The bound a uniform shuffle stays under but for one run in 10^6 per
  // position (Bonferroni over the positions), from SciPy.
  const std::string bound = test_support::CommandOutput(
      "/usr/bin/python3 -c 'from scipy.stats import chi2; print(chi2.ppf(1 - 1e-6 / 6, 5))'");
  ASSERT_FALSE(bound.empty());
  const double limit = std::stod(bound);
  TShowSourceShow show(StoreText({}));
  EXPECT_LT(WorstChiSquare(kCount, kRuns, [&](std::vector<int32_t>& O) { show.Source->ShuffleOrder(O); }), limit);
  // The draw from 0 .. Count - i - 1 at every step is far from uniform.
  std::mt19937 random(1);
  const double biased = WorstChiSquare(kCount, kRuns, [&](std::vector<int32_t>& O) {
    for (int32_t i = 0; i + 1 < kCount; ++i) {
      const int32_t r = int32_t(random() % uint32_t(kCount - i));
      if (r != i) std::swap(O[size_t(i)], O[size_t(r)]);
    }
  });
  EXPECT_GT(biased, limit);
}

}  // namespace
}  // namespace effects
