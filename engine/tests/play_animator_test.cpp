// The play animator on a test application: the frame period of the display's
// rate, the rest of each early frame slept (not yielded), the clock re-anchored
// after a stall, and a run posted under a modal form that resumes by itself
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
void RecordSleep(uint32_t Ms) { g_Sleeps.push_back(Ms); }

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
  }
  ~TAnimatorRig() {
    Animator->SetPaused(true);
    App->ProcessMessages();
    Animator->Free();
  }
};

TEST(PlayAnimator, AnEarlyPassSleepsTheRestOfTheFrame) {
  TSleepScope Sleep;
  TAnimatorRig Rig;
  Rig.Animator->OnTick = [&](double T, bool) {
    Rig.Ticks.push_back(T);
    Rig.Clock += 4;  // the pass takes 4 ms
    if (Rig.Ticks.size() == 4) Rig.Animator->SetPaused(true);
  };
  Rig.Animator->SetPaused(false);
  EXPECT_TRUE(Rig.Animator->Posted());
  Rig.App->ProcessMessages();
  ASSERT_EQ(Rig.Ticks.size(), 4u);
  EXPECT_EQ(g_Sleeps, (std::vector<uint32_t>{11, 11, 11}));
  EXPECT_FALSE(Rig.Animator->Posted());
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
  // 0, 15, then the stall is not shown: the clock continues from 15.
  EXPECT_EQ(Rig.Ticks, (std::vector<double>{0, 15, 15, 30}));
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
  // Only the pass after the picture changed again sleeps the frame's rest.
  EXPECT_EQ(g_Sleeps, (std::vector<uint32_t>{14}));
  Rig.App->RemoveItem(IdleId, core::TEventHandler::Of<&TIdleMessage::Run>(Idle.Get()));
}

}  // namespace
}  // namespace engine
