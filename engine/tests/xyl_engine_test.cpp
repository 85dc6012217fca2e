// The show engine on a device clock the test sets: the end of a show that
// closes or repeats, pause and loop barriers, run-app marks, positioning,
// the loader's sets while paused or from a retired loader, times in 32-bit
// notices, and the engine thread's idle body.
#include "engine/xyl_engine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/tests/engine_rig.h"

namespace engine {
namespace {

using test_support::FakeClock;
using test_support::ShowDocument;
using test_support::TEngineRig;

const std::string kXylEngineNoPause = "opt_pausewheninactive=0";

TEST(ShowTimeToMs, ChecksEveryConversion) {
  struct TCase {
    double T, Length;
    int32_t Expected;
  } Cases[] = {
      {0, 3000, 0},
      {2999.9, 3000, 2999},
      {-5, 3000, -5},
      {2147483647.0, 3000, 2147483647},
      {2147483648.0 + 500, 3000, 148},  // 2^31 + 500 = 715827 x 3000 + 3148
      {1e15, 3000, int32_t(std::fmod(1e15, 3000))},
      {1e300, 0, 2147483647},
      {-1e300, 0, INT32_MIN},
      {NAN, 3000, 0},
      {INFINITY, 3000, 2147483647},
  };
  for (const TCase& C : Cases) EXPECT_EQ(ShowTimeToMs(C.T, C.Length), C.Expected) << C.T;
}

TEST(EngineThreads, TheEngineThreadWaitsForItsEnd) {
  TEngineRig Rig;
  core::SleepMs(60);
  // One pass that waits: a body waking every millisecond would have made ~60.
  EXPECT_LE(Rig.Engine->ThreadSteps(), 1);
  Rig.Engine->Stop();
  EXPECT_FALSE(Rig.Engine->IsRunning());
}

// The end of a show of 3 x 1000 ms, by its "opt_repeat".
TEST(EngineTable, EndActions) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Main;
    int32_t FinishedNotices;
    bool HeldAtEnd;
  } Cases[] = {
      {"close", {"opt_repeat=close", kXylEngineNoPause}, 1, true},
      {"stop", {"opt_repeat=stop", kXylEngineNoPause}, 1, true},
      {"repeat", {"opt_repeat=repeat", kXylEngineNoPause}, 0, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineRig Rig;
    Rig.Open(ShowDocument({1000, 1000, 1000}, C.Main).Get());
    ASSERT_TRUE(Rig.Play());
    Rig.Run(4500, 10);
    Rig.App->ProcessMessages();
    int32_t Finished = 0;
    for (const auto& P : Rig.Positions)
      if (P[2] == 1) {
        ++Finished;
        EXPECT_EQ(P[0], 3000);
        EXPECT_EQ(P[1], 3000);
      }
    EXPECT_EQ(Finished, C.FinishedNotices);
    if (C.HeldAtEnd) {
      EXPECT_EQ(Rig.Engine->Loader()->Clock()->GetTime(), 3000);
      EXPECT_FALSE(Rig.Engine->Active());
    } else {
      EXPECT_GT(Rig.Engine->Loader()->Clock()->GetTime(), 4000);
      EXPECT_FALSE(Rig.Engine->Barrier().Set);
    }
  }
}

TEST(EngineTable, APauseHoldsAtTheOutgoingBeginUntilPositioned) {
  TEngineRig Rig;
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=repeat", kXylEngineNoPause},
                        {"", "Pers_EndAction=pause\n", ""})
               .Get());
  ASSERT_TRUE(Rig.Play());
  ASSERT_TRUE(Rig.Engine->Barrier().Set);
  EXPECT_EQ(Rig.Engine->Barrier().Time, 2000);
  Rig.Run(3500, 10);
  EXPECT_TRUE(Rig.Engine->EndReached());
  EXPECT_FALSE(Rig.Engine->Active());
  EXPECT_EQ(Rig.Engine->Loader()->Clock()->GetTime(), 2000);
  // The player waits there too, its barrier the next one (the same slide's, a pass on).
  EXPECT_TRUE(core::testing_support::Eventually([&] { return Rig.Engine->MusicPlayer()->GetTime() == 2000; }));
  EXPECT_EQ(Rig.Engine->Barrier().Time, 5000);
  // Only a positioning lets it go on.
  Rig.Engine->SetPosition(2000);
  EXPECT_FALSE(Rig.Engine->EndReached());
  ASSERT_TRUE(Rig.PassUntil([&] { return Rig.Engine->Active(); }));
  ASSERT_TRUE(core::testing_support::Eventually([&] { return Rig.Engine->MusicPlayer()->ClockRunning(); }));
  const double From = FakeClock.load();
  Rig.Run(From + 300, 10);
  EXPECT_GT(Rig.Engine->Loader()->Clock()->GetTime(), 2100);
}

TEST(EngineTable, ALoopReplaysItsStretch) {
  TEngineRig Rig;
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=repeat", kXylEngineNoPause},
                        {"", "Pers_EndAction=loop\n", ""})
               .Get());
  ASSERT_TRUE(Rig.Play());
  ASSERT_TRUE(Rig.Engine->Barrier().Set);
  EXPECT_EQ(Rig.Engine->Barrier().LoopLength, 1000);
  double Highest = 0;
  bool Looped = false;
  while (FakeClock.load() < 6000) {
    FakeClock = FakeClock.load() + 10;
    Rig.Pass();
    const double T = Rig.Engine->Loader()->Clock()->GetTime();
    if (T < Highest - 500) Looped = true;
    Highest = std::max(Highest, T);
    if (!Rig.Engine->Active()) {
      // The barrier stopped it and re-based the player: start again.
      ASSERT_TRUE(Rig.PassUntil([&] { return Rig.Engine->Active(); }));
      ASSERT_TRUE(core::testing_support::Eventually([&] { return Rig.Engine->MusicPlayer()->ClockRunning(); }));
    }
  }
  EXPECT_TRUE(Looped);
  EXPECT_LE(Highest, 2000);  // never past the outgoing begin
  EXPECT_GE(Highest, 1900);
}

TEST(EngineTable, RunAppFiresOnceAtBeginPlusOneAndPositioningReArmsIt) {
  TEngineRig Rig;
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=close", kXylEngineNoPause},
                        {"", "Pers_RunApp=1\nRunAppFN=/bin/touch /tmp/xyl-must-not-exist\n", ""})
               .Get());
  EXPECT_EQ(Rig.Engine->RunAppMark().Time, 1001);
  ASSERT_TRUE(Rig.Play());
  double FiredAt = -1;
  Rig.Run(2500, 10, [&] {
    if (FiredAt < 0 && Rig.Count(enAction) > 0) FiredAt = Rig.Engine->Loader()->Clock()->GetTime();
    return false;
  });
  Rig.App->ProcessMessages();
  ASSERT_EQ(Rig.Count(enAction), 1);
  for (const auto& N : Rig.Notices)
    if (N.Id == enAction) {
      EXPECT_EQ(N.Args[0], project::akRunApp);
      EXPECT_EQ(N.Text, u"/bin/touch /tmp/xyl-must-not-exist");
    }
  EXPECT_GE(FiredAt, 1001);
  EXPECT_LT(FiredAt, 1011 + 10);
  EXPECT_EQ(access("/tmp/xyl-must-not-exist", F_OK), -1);  // nothing was started
  // Positioning before the mark arms it again.
  Rig.Engine->SetPosition(500);
  EXPECT_EQ(Rig.Engine->RunAppMark().Time, 1001);
  ASSERT_TRUE(Rig.PassUntil([&] { return Rig.Engine->Active(); }));
  ASSERT_TRUE(core::testing_support::Eventually([&] { return Rig.Engine->MusicPlayer()->ClockRunning(); }));
  Rig.Run(FakeClock.load() + 800, 10);
  Rig.App->ProcessMessages();
  EXPECT_EQ(Rig.Count(enAction), 2);
}

TEST(EngineTable, TwoPositionsBeforeAPassKeepTheLaterTimeAndStamp) {
  TEngineRig Rig;
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=close", kXylEngineNoPause}).Get());
  Rig.Engine->SetPosition(1000);
  Rig.Engine->SetPosition(2000);
  Rig.Pass();
  Rig.App->ProcessMessages();
  ASSERT_FALSE(Rig.Positions.empty());
  EXPECT_EQ(Rig.Positions.back()[0], 2000);
  EXPECT_EQ(Rig.Engine->AppliedStamp(), Rig.Engine->RequestCounter());
  for (const auto& N : Rig.Notices) {
    if (N.Id != enPosition) continue;
    EXPECT_NE(N.Args[1], 1000);  // the earlier time is never reported
  }
}

// A show that repeats past 2^31 ms reports the same place in the show.
TEST(EngineTable, PositionNoticesPast32Bits) {
  TEngineRig Rig;
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=repeat", kXylEngineNoPause}).Get());
  Rig.Engine->SetPosition(2147483648.0 + 500);
  Rig.Pass();
  Rig.App->ProcessMessages();
  ASSERT_FALSE(Rig.Positions.empty());
  EXPECT_EQ(Rig.Positions.back()[0], 148);
  EXPECT_EQ(Rig.Positions.back()[1], 3000);
}

// A paused view keeps its frame: a set that does not cover the clock is
// ignored; one that does is taken.
TEST(EngineTable, APausedViewIgnoresASetThatMissesTheClock) {
  TEngineRig Rig;
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=close", kXylEngineNoPause}).Get());
  ASSERT_TRUE(Rig.PassUntil([&] { return Rig.Engine->Slides()->Count() == 3; }));
  auto Far = core::New<scene::TDrawContainer>();
  Far->SlideTiming = {5000, 6000, 0, 0};
  Far->Index = 42;
  auto Set = core::New<TSlidesCache>(Rig.Engine->Loader());
  scene::TDrawContainer* Entries[] = {Far.Get()};
  Set->Assign(Entries, 1, true);
  Rig.Engine->SlidesLoaded(Set.Get());
  EXPECT_EQ(Rig.Engine->Slides()->Count(), 3);
  EXPECT_NE(Rig.Engine->Slides()->Item(0)->Index, 42);
  Far->SlideTiming = {0, 6000, 0, 0};  // now it covers the clock
  int32_t Requests = 0;
  Rig.Engine->OnFrameRequest = [&](TXylEngine*) { ++Requests; };
  Rig.Engine->SlidesLoaded(Set.Get());
  EXPECT_EQ(Rig.Engine->Slides()->Count(), 1);
  EXPECT_EQ(Requests, 1);
}

// A set already on its way from a loader retired by a new open is dropped.
TEST(EngineTable, ASetOfARetiredLoaderIsDropped) {
  TEngineRig Rig;
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=close", kXylEngineNoPause}).Get());
  ASSERT_TRUE(Rig.PassUntil([&] { return Rig.Engine->Slides()->Count() == 3; }));
  auto Old = core::New<scene::TDrawContainer>();
  Old->SlideTiming = {0, 6000, 0, 0};
  auto Set = core::New<TSlidesCache>(nullptr);  // not the current loader's
  scene::TDrawContainer* Entries[] = {Old.Get()};
  Set->Assign(Entries, 1, true);
  EXPECT_NO_THROW(Rig.Engine->SlidesLoaded(Set.Get()));
  EXPECT_EQ(Rig.Engine->Slides()->Count(), 3);
  Set.Reset();
  Old.Reset();  // released: nothing kept it
}

// Reopening while sets of the old loader are pending: they are dropped on
// delivery, and every retired loader and player is disposed.
TEST(EngineTable, OpensInARowRetireTheirLoaders) {
  TEngineRig Rig;
  for (int32_t I = 0; I < 5; ++I) {
    Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=close", kXylEngineNoPause}).Get());
    Rig.Pass();
  }
  ASSERT_TRUE(Rig.PassUntil([&] { return Rig.Engine->Slides()->Count() == 3; }));
  EXPECT_EQ(Rig.Engine->Slides()->Item(0)->Timing.Get(), Rig.Engine->Loader()->Clock());
  EXPECT_TRUE(core::testing_support::Eventually([&] { return Rig.Engine->KillThread()->PendingCount() == 0; }));
}


// An engine made playing (the player's) opens its first show playing: it
// makes the show's music player and runs.
TEST(EngineTable, AShowOpenedPlayingRuns) {
  TEngineRig Rig(nullptr, false);
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=close", kXylEngineNoPause}).Get());
  ASSERT_NE(Rig.Engine->MusicPlayer(), nullptr);
  EXPECT_TRUE(Rig.PassUntil([&] { return Rig.Engine->Active(); }));
  // A second open while playing keeps the first player until the next stop,
  // which replaces it by one of the new show.
  TXylMusicPlayer* First = Rig.Engine->MusicPlayer();
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=close", kXylEngineNoPause}).Get());
  Rig.Pass();
  EXPECT_EQ(Rig.Engine->MusicPlayer(), First);
  Rig.Engine->SetPause(true);
  Rig.Pass();
  EXPECT_NE(Rig.Engine->MusicPlayer(), First);
  Rig.Engine->SetPause(false);
  EXPECT_EQ(Rig.Engine->MusicPlayer()->Source(), Rig.Engine->Source());
  EXPECT_TRUE(Rig.PassUntil([&] { return Rig.Engine->Active(); }));
}

// Every action but the overlay's own goes to the host as notice 12; without
// an overlay the dialog actions do nothing.
TEST(EngineTable, ActionsReachTheHostAsNoticeTwelve) {
  TEngineRig Rig;
  Rig.Open(ShowDocument({1000}, {"opt_repeat=close", kXylEngineNoPause}).Get());
  struct TCase {
    int32_t Kind, Param;
    const char16_t* Text;
    bool ToHost;
  } Cases[] = {
      {project::akNone, 0, u"", false},
      {project::akNextSlide, 0, u"", true},
      {project::akGotoSlide, 3, u"", true},
      {project::akRunApp, 0, u"calc", true},
      {akSeek, 1234, u"", true},
      {project::akHelp, 0, u"", false},
      {project::akOpenDialog, 0, u"about", false},
      {project::akCloseDialog, 0, u"", true},  // no dialog open: the host's
  };
  for (const TCase& C : Cases) {
    Rig.Notices.clear();
    project::TXylActionInfo A;
    A.Kind = C.Kind;
    A.Param = C.Param;
    A.Text = C.Text;
    EXPECT_EQ(Rig.Engine->PerformAction(A), C.Kind != project::akNone) << C.Kind;
    Rig.App->ProcessMessages();
    ASSERT_EQ(Rig.Count(enAction), C.ToHost ? 1 : 0) << C.Kind;
    if (!C.ToHost) continue;
    EXPECT_EQ(Rig.Notices.back().Args, (std::vector<int32_t>{C.Kind, C.Param}));
    EXPECT_EQ(Rig.Notices.back().Text, C.Text);
  }
}

TEST(EngineTable, NoticeSeventeenCarriesTheScreenMode) {
  struct TCase {
    std::vector<std::string> Main;
    std::vector<int32_t> Args;
  } Cases[] = {
      {{}, {160, 120, 0}},  // full screen: the primary screen (here the viewport)
      {{"opt_scr_full=0", "opt_scr_width=800", "opt_scr_height=600"}, {800, 600, 2}},
      {{"opt_scr_full=0", "opt_withoutborder=0"}, {160, 120, 1}},
  };
  for (const TCase& C : Cases) {
    TEngineRig Rig;
    Rig.Open(ShowDocument({1000}, C.Main).Get());
    Rig.App->ProcessMessages();
    ASSERT_EQ(Rig.Count(enOpened), 1);
    for (const auto& N : Rig.Notices) {
      if (N.Id != enOpened) continue;
      EXPECT_EQ(N.Args, C.Args);
    }
  }
}

// A pan and zoom of a line at x = 1500 in 1920 pixels, 1.0 to 1/0.9 in 3 s
// (20.2 px/s), drawn at exact 60 Hz instants while the device clock moves
// in passes of 1024 samples at 44.1 kHz: the line's steps from frame to
// frame are even through the clock smoother; on the raw clock they jump.
TEST(EngineTable, PanAndZoomStepsAreEvenOnAStepwiseDeviceClock) {
  TEngineRig Rig;
  Rig.Open(ShowDocument({600000}, {"opt_repeat=repeat", kXylEngineNoPause}).Get());
  ASSERT_TRUE(Rig.Play());
  const double Pass = 1024 * 1000.0 / 44100;
  auto DeviceAt = [&](int32_t Frame) { return std::floor(Frame * (1000.0 / 60) / Pass) * Pass; };
  auto LineX = [](double T) { return 960 + 540 * (1 + (1 / 0.9 - 1) * std::clamp(T, 0.0, 3000.0) / 3000); };
  std::vector<double> Smoothed, Raw;
  for (int32_t Frame = 0; Frame < 48 + 180; ++Frame) {
    FakeClock = DeviceAt(Frame);
    Rig.Pass();
    if (Frame < 48) continue;  // the smoother's warm-up and first ring
    Smoothed.push_back(LineX(Rig.Engine->Loader()->Clock()->GetTime() - 800));
    Raw.push_back(LineX(Rig.Engine->MusicPlayer()->GetTime() - 800));
  }
  auto StepDeviation = [](const std::vector<double>& X) {
    std::vector<double> D;
    for (size_t I = 1; I < X.size(); ++I) D.push_back(X[I] - X[I - 1]);
    double M = 0, V = 0;
    for (double S : D) M += S;
    M /= double(D.size());
    for (double S : D) V += (S - M) * (S - M);
    return std::sqrt(V / double(D.size()));
  };
  RecordProperty("smoothed_sd", std::to_string(StepDeviation(Smoothed)));
  RecordProperty("raw_sd", std::to_string(StepDeviation(Raw)));
  EXPECT_LE(StepDeviation(Smoothed), 0.06);
  EXPECT_GT(StepDeviation(Raw), 0.15);
  EXPECT_LT(StepDeviation(Raw), 0.3);
}

}  // namespace
}  // namespace engine
