// The show engine on hostile shows and calls: no slides, slides of 0 ms,
// positions at the ends of the double range and past 2^31 ms, loops of no
// length, positioning storms from two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <future>
#include <thread>
#include <vector>

#include "engine/tests/engine_rig.h"
#include "engine/xyl_engine.h"

namespace engine {
namespace {

using test_support::FakeClock;
using test_support::ShowDocument;
using test_support::TEngineRig;

const std::string kXylEngineEdgesNoPause = "opt_pausewheninactive=0";

// Every position notice is a time of the show: never negative, and for a
// show that ends never past its length; the length is the show's.
void ExpectPositionsInside(const TEngineRig& Rig, int32_t Length, bool Ends) {
  for (const auto& P : Rig.Positions) {
    EXPECT_GE(P[0], 0);
    if (Ends) {
      EXPECT_LE(P[0], Length);
    }
    EXPECT_EQ(P[1], Length);
  }
}

TEST(EngineTable, ShowsWithoutSlidesOrLength) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Lengths;
    std::vector<std::string> Main;
    std::vector<std::string> Slides;
  } Cases[] = {
      {"no slides, close", {}, {"opt_repeat=close", kXylEngineEdgesNoPause}, {}},
      {"no slides, repeat", {}, {"opt_repeat=repeat", kXylEngineEdgesNoPause}, {}},
      {"0 ms slides, close", {0, 0, 0}, {"opt_repeat=close", kXylEngineEdgesNoPause}, {}},
      {"0 ms slides, repeat", {0, 0, 0}, {"opt_repeat=repeat", kXylEngineEdgesNoPause}, {}},
      {"0 ms loop", {1000, 0, 1000}, {"opt_repeat=repeat", kXylEngineEdgesNoPause}, {"", "Pers_EndAction=loop\n", ""}},
      {"0 ms pause", {0, 0}, {"opt_repeat=repeat", kXylEngineEdgesNoPause}, {"Pers_EndAction=pause\n", ""}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineRig Rig;
    Rig.Open(ShowDocument(C.Lengths, C.Main, C.Slides).Get());
    Rig.Engine->SetPause(false);
    for (int32_t I = 0; I < 200; ++I) {
      FakeClock = FakeClock.load() + 10;
      Rig.Pass();
    }
    Rig.Engine->SetPosition(500);
    Rig.Run(FakeClock.load() + 500, 10);
    Rig.App->ProcessMessages();
    int32_t Length = 0;
    for (int32_t L : C.Lengths) Length += L;
    ExpectPositionsInside(Rig, Length, C.Main[0] == "opt_repeat=close");
  }
}

// Positions far out: the clock and its notices stay in the show, the
// engine neither hangs nor converts out of range.
TEST(EngineTable, PositionsAtTheEndsOfTheRange) {
  const double Times[] = {std::numeric_limits<double>::infinity(), DBL_MAX, 1e300, 4294967296.0 * 1000,
                          2147483647.0, 2147483648.0, 2147483647.5, -0.0, std::nan("")};
  for (const char* Mode : {"opt_repeat=repeat", "opt_repeat=close"}) {
    for (double T : Times) {
      SCOPED_TRACE(std::string(Mode) + " " + std::to_string(T));
      TEngineRig Rig;
      // Its soundtrack restarts with every repetition.
      const std::string Track =
          "object Music:Music\nobject T:TMusicTrack\nobject I:TMusicItem\nFileName=m.wav\nDuration=60000\nend\nend\nend";
      Rig.Open(ShowDocument({1000, 1000, 1000}, {Mode, kXylEngineEdgesNoPause, "opt_syncmode=1", Track}).Get());
      Rig.Engine->SetPosition(T);
      Rig.Engine->SetPause(false);
      for (int32_t I = 0; I < 100; ++I) {
        FakeClock = FakeClock.load() + 10;
        Rig.Pass();
      }
      Rig.App->ProcessMessages();
      ExpectPositionsInside(Rig, 3000, std::string(Mode) == "opt_repeat=close");
    }
  }
}

// A repeating show played across 2^31 ms reports the same place in the
// show all the way, and its clock goes on.
TEST(EngineTable, PlayingAcross32Bits) {
  TEngineRig Rig;
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=repeat", kXylEngineEdgesNoPause}).Get());
  const double From = 2147483648.0 - 300;
  Rig.Engine->SetPosition(From);
  ASSERT_TRUE(Rig.Play());
  Rig.Run(FakeClock.load() + 600, 10);
  Rig.App->ProcessMessages();
  EXPECT_GT(Rig.Engine->Loader()->Clock()->GetTime(), From + 500);
  ExpectPositionsInside(Rig, 3000, false);
  // Past 2^31 ms the notices carry the place in the show.
  for (const auto& P : Rig.Positions) EXPECT_TRUE(P[0] >= 2147483648.0 - 300 || P[0] < 3000) << P[0];
  ASSERT_FALSE(Rig.Positions.empty());
  EXPECT_EQ(Rig.Positions.back()[0], ShowTimeToMs(std::trunc(Rig.Engine->Loader()->Clock()->GetTime()), 3000));
}

// Paused and resumed exactly at the end, and positioned to it: a show that
// closes stays at its end with the one finished notice.
TEST(EngineTable, PauseAndResumeAtTheExactEnd) {
  TEngineRig Rig;
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=close", kXylEngineEdgesNoPause}).Get());
  ASSERT_TRUE(Rig.Play());
  Rig.Run(3000, 10, [&] { return Rig.Engine->Loader()->Clock()->GetTime() >= 3000; });
  for (int32_t I = 0; I < 3; ++I) {
    Rig.Engine->SetPause(true);
    Rig.Pass();
    Rig.Engine->SetPause(false);
    Rig.Run(FakeClock.load() + 100, 10);
  }
  Rig.Engine->SetPosition(3000);
  Rig.Run(FakeClock.load() + 100, 10);
  Rig.App->ProcessMessages();
  int32_t Finished = 0;
  for (const auto& P : Rig.Positions) {
    EXPECT_LE(P[0], 3000);
    Finished += P[2];
  }
  EXPECT_EQ(Finished, 1);
  EXPECT_EQ(Rig.Engine->Loader()->Clock()->GetTime(), 3000);
  EXPECT_FALSE(Rig.Engine->Active());
}

// Two threads position the show while the host's thread runs passes.
TEST(EngineThreads, PositioningFromTwoThreads) {
  TEngineRig Rig;
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=repeat", kXylEngineEdgesNoPause}).Get());
  Rig.Engine->SetPause(false);
  std::atomic<bool> Done{false};
  auto Storm = [&](double Base) {
    for (int32_t I = 0; I < 300 && !Done; ++I) {
      Rig.Engine->SetPosition(Base + I);
      if (I % 7 == 0) Rig.Engine->SetPause(I % 2 == 0);
    }
  };
  std::thread A(Storm, 100.0), B(Storm, 2000.0);
  for (int32_t I = 0; I < 300; ++I) {
    FakeClock = FakeClock.load() + 10;
    Rig.Pass();
  }
  Done = true;
  A.join();
  B.join();
  Rig.Pass();
  EXPECT_EQ(Rig.Engine->AppliedStamp(), Rig.Engine->RequestCounter());
}

// The host's frame request comes outside the engine's lock: it may wait
// for a pass on another thread (a host that draws on its render thread).
TEST(EngineThreads, AFrameRequestMayWaitForAnotherThreadsPass) {
  TEngineRig Rig;
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=close", kXylEngineEdgesNoPause}).Get());
  std::future<void> Pass;
  bool Passed = false;
  Rig.Engine->OnFrameRequest = [&](TXylEngine* Engine) {
    Pass = std::async(std::launch::async, [Engine] { Engine->Update(); });
    Passed = Pass.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  };
  Rig.Engine->SetPosition(1500);
  if (Pass.valid()) Pass.get();
  EXPECT_TRUE(Passed);
}

}  // namespace
}  // namespace engine
