// The play animator on a test application: the frame period of the display's
// rate, early frames slept (not yielded) until the display's next due time on
// a grid without drift, late frames catching up, the clock re-anchored after
// a stall, and a run posted under a modal form that resumes by itself
// once the form is gone; a run still queued keeps its animator; while the
// owner's picture is still, no tick until it changes, whatever messages come.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/tests/worker_test_support.h"
#include "engine/play_animator.h"
#include "platform/window/monitors.h"
#include "render3d/draw_screen.h"

namespace engine {
namespace {

std::vector<uint32_t> g_Sleeps;
// The clock a recorded sleep moves on (nil: none), as a real sleep would.
double* g_SleptClock = nullptr;
void RecordSleep(uint32_t Ms) {
  g_Sleeps.push_back(Ms);
  if (g_SleptClock) *g_SleptClock += Ms;
}

struct TSleepScope {
  TSleepScope() {
    g_Sleeps.clear();
    SetAnimatorSleep(&RecordSleep);
  }
  ~TSleepScope() { SetAnimatorSleep(nullptr); }
};

struct TMonitorScope {
  explicit TMonitorScope(int32_t Rate) {
    platform::TMonitorInfo M;
    M.RefreshRate = Rate;
    platform::SetVirtualMonitors({M});
  }
  ~TMonitorScope() { platform::SetVirtualMonitors({}); }
};

TEST(PlayAnimator, FramePeriodOfTheDisplayRate) {
  struct TCase {
    int32_t Rate;
    uint32_t Period;
  } const Cases[] = {{0, 15}, {50, 15}, {60, 15}, {61, 15}, {75, 12}, {144, 5}, {1000, 1}, {5000, 1}};
  for (const TCase& C : Cases) {
    TMonitorScope Monitor(C.Rate);
    EXPECT_EQ(AnimatorFramePeriod(), C.Period) << C.Rate;
  }
}

struct TAnimatorRig {
  core::testing_support::TTestApplication App;
  double Clock = 0;
  TPlayAnimator* Animator = nullptr;
  std::vector<double> Ticks;
  TAnimatorRig() {
    Animator = core::Create<TPlayAnimator>(nullptr, [this] { return Clock; });
    Animator->FramePeriod = 15;
    Animator->DisplayPeriod = 1000.0 / 60;
    g_SleptClock = &Clock;
  }
  ~TAnimatorRig() {
    g_SleptClock = nullptr;
    Animator->SetPaused(true);
    App->ProcessMessages();
    Animator->Free();
  }
};

TEST(PlayAnimator, DisplayPeriodOfTheDisplayRate) {
  struct TCase {
    int32_t Rate;
    double Period;
  } const Cases[] = {{0, 1000.0 / 60},   {-5, 1000.0 / 60}, {1, 1000.0 / 60},      {19, 1000.0 / 60},
                     {20, 50},          {24, 1000.0 / 24}, {50, 20},              {60, 1000.0 / 60},
                     {144, 1000.0 / 144}, {1000, 1}};
  for (const TCase& C : Cases) {
    TMonitorScope Monitor(C.Rate);
    EXPECT_DOUBLE_EQ(AnimatorDisplayPeriod(), C.Period) << C.Rate;
  }
}

// Passes of the given lengths (ms) on the rig's clock, which the recorded
// sleeps move on: the ticks' times.
std::vector<double> TicksOfPasses(TAnimatorRig& Rig, const std::vector<double>& Passes) {
  Rig.Animator->OnTick = [&](double T, bool) {
    Rig.Clock += Passes[Rig.Ticks.size()];
    Rig.Ticks.push_back(T);
    if (Rig.Ticks.size() == Passes.size()) Rig.Animator->SetPaused(true);
  };
  Rig.Animator->SetPaused(false);
  EXPECT_TRUE(Rig.Animator->Posted());
  Rig.App->ProcessMessages();
  EXPECT_FALSE(Rig.Animator->Posted());
  return Rig.Ticks;
}

// A present that does not wait for the display (software rendering on a
// virtual display) must still come at the display's rate, on a grid from the
// first tick, and frames after a late one catch up with it. Sleeping the rest
// of FramePeriod after each pass came 66 times a second at 60 Hz, and a
// present that slept its own interval on top of it about 30.
TEST(PlayAnimator, TicksComeOnTheDisplaysGrid) {
  struct TCase {
    const char* Name;
    std::vector<double> Passes, Ticks;
    std::vector<uint32_t> Sleeps;
  } const Cases[] = {
      {"early passes sleep until the next due time, without drift", {4, 4, 4, 4, 4, 4, 4},
       {0, 17, 33, 50, 67, 83, 100}, {13, 12, 13, 13, 12, 13}},
      {"the passes after a late one catch up", {4, 25, 4, 4, 4}, {0, 17, 42, 50, 67}, {13, 4, 13}},
      {"slow passes two periods behind: the grid moves to now", {4, 30, 30, 30, 4, 4}, {0, 17, 47, 77, 107, 124},
       {13, 13}},
  };
  for (const TCase& C : Cases) {
    TSleepScope Sleep;
    TAnimatorRig Rig;
    EXPECT_EQ(TicksOfPasses(Rig, C.Passes), C.Ticks) << C.Name;
    EXPECT_EQ(g_Sleeps, C.Sleeps) << C.Name;
  }
}

TEST(PlayAnimator, AStallReanchorsTheClock) {
  TSleepScope Sleep;
  TAnimatorRig Rig;
  Rig.Animator->OnTick = [&](double T, bool) {
    Rig.Ticks.push_back(T);
    Rig.Clock += Rig.Ticks.size() == 2 ? 200 : 15;  // the second pass stalls
    if (Rig.Ticks.size() == 4) Rig.Animator->SetPaused(true);
  };
  Rig.Animator->SetPaused(false);
  Rig.App->ProcessMessages();
  ASSERT_EQ(Rig.Ticks.size(), 4u);
  // 0, 17 (the display's grid), then the stall is not shown: the clock
  // continues from 17, and the grid starts again after it.
  EXPECT_EQ(Rig.Ticks, (std::vector<double>{0, 17, 17, 34}));
}

// A viewer closed right after it started playing releases its animator while
// the run is still queued: the run keeps it until it has come and gone.
TEST(PlayAnimator, AnOwnerMayLetGoOfItWhileItsRunIsQueued) {
  core::testing_support::TTestApplication App;
  int32_t Ticks = 0;
  auto* Animator = core::Create<TPlayAnimator>(nullptr, [] { return 0.0; });
  Animator->OnTick = [&](double, bool) { ++Ticks; };
  Animator->SetPaused(false);
  Animator->SetPaused(true);
  ASSERT_TRUE(Animator->Posted());
  EXPECT_NO_THROW(Animator->Free());
  App->ProcessMessages();
  EXPECT_EQ(Ticks, 0);
}

TEST(PlayAnimator, ARunUnderAModalFormResumesOnceItCloses) {
  TSleepScope Sleep;
  TAnimatorRig Rig;
  // An owner is needed for the busy test; the rig's animator has none, so one
  // made with a stand-in owner check is used.
  bool Busy = true;
  Rig.Animator->Owner = reinterpret_cast<gui::TFormServices*>(&Busy);  // never dereferenced: OwnerBusy is replaced
  Rig.Animator->OwnerBusy = [&] { return Busy; };
  Rig.Animator->OnTick = [&](double T, bool) {
    Rig.Ticks.push_back(T);
    Rig.Clock += 15;
    if (Rig.Ticks.size() == 2) Rig.Animator->SetPaused(true);
  };
  Rig.Animator->SetPaused(false);
  Rig.App->ProcessMessages();
  EXPECT_TRUE(Rig.Ticks.empty());
  EXPECT_FALSE(Rig.Animator->Paused());  // not paused behind the viewer's back
  EXPECT_TRUE(Rig.Animator->WaitingForOwner());
  Busy = false;
  EXPECT_TRUE(core::testing_support::Eventually([&] {
    Rig.App->ProcessMessages();
    return Rig.Ticks.size() == 2;
  }));
  EXPECT_FALSE(Rig.Animator->WaitingForOwner());
  Rig.Animator->Owner = nullptr;
}

// A message for the application that changes nothing of the picture.
struct TIdleMessage : core::TRefObject {
  int32_t Count = 0;
  void Run(core::TRefObject*, uint32_t, core::TRefObject*) { ++Count; }
};

// The owner says its picture stays 60 ms, then that it changes at once: the
// loop waits (no frame sleep, no tick) through a message that comes in the
// wait, and ticks again once the 60 ms are over.
TEST(PlayAnimator, AStillPictureTicksWhenItChangesNotAtTheFrameRate) {
  TSleepScope Sleep;
  TAnimatorRig Rig;
  core::TRef<TIdleMessage> Idle = core::New<TIdleMessage>();
  const uint32_t IdleId = Rig.App->Add(core::TEventHandler::Of<&TIdleMessage::Run>(Idle.Get()));
  using TClock = std::chrono::steady_clock;
  std::vector<TClock::time_point> At;
  double Still = 0;
  Rig.Animator->StillFor = [&] { return Still; };
  Rig.Animator->OnTick = [&](double, bool) {
    At.push_back(TClock::now());
    Rig.Clock += 1;
    if (At.size() == 1) {
      Still = 60;
      Rig.App->Post(IdleId, nullptr);  // handled during the wait
    } else if (At.size() == 2) {
      Still = 0;
    } else if (At.size() == 3) {
      Rig.Animator->SetPaused(true);
    }
  };
  Rig.Animator->SetPaused(false);
  Rig.App->ProcessMessages();
  ASSERT_EQ(At.size(), 3u);
  EXPECT_EQ(Idle->Count, 1);
  EXPECT_GE(At[1] - At[0], std::chrono::milliseconds(59));
  // Only the pass after the picture changed again sleeps, until the next
  // due time of a grid that starts at that pass.
  EXPECT_EQ(g_Sleeps, (std::vector<uint32_t>{16}));
  Rig.App->RemoveItem(IdleId, core::TEventHandler::Of<&TIdleMessage::Run>(Idle.Get()));
}

}  // namespace
}  // namespace engine
