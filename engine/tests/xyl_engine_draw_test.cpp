// The show engine drawing on a GL screen off screen: notice 1 after the
// first frame and again after a device loss; a snapshot; steady main-loop
// passes that take nothing from the heap; and 100 opens of a show of photos
// in one engine that leave no objects and no memory behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "engine/tests/engine_rig.h"
#include "engine/tests/engine_test_support.h"
#include "engine/xyl_engine.h"
#include "platform/d3d9/d3d9.h"
#include "scene/tests/scene_render_support.h"

extern "C" size_t __sanitizer_get_current_allocated_bytes();
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*Malloc)(const volatile void*, size_t),
                                                         void (*Free)(const volatile void*));
#endif

namespace engine {
namespace {

using test_support::FakeClock;
using test_support::ShowDocument;
using test_support::TEngineRig;

const std::string kNoPause = "opt_pausewheninactive=0";

class EngineDraw : public scene::test_support::TRenderFixture {};

TEST_F(EngineDraw, NoticeOneAfterTheFirstFrameAndAgainAfterADeviceLoss) {
  MakeScreen(160, 120);
  TEngineRig Rig(Screen.Get());
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=repeat", kNoPause}).Get());
  EXPECT_EQ(Rig.Count(enOpened), 0);  // not before the GUI thread's turn
  ASSERT_TRUE(core::testing_support::Eventually([&] {
    Rig.Pass(true);
    return Rig.Count(enStarted) == 1;
  }));
  EXPECT_EQ(Rig.Count(enOpened), 1);
  EXPECT_TRUE(Rig.Engine->FirstFrameDrawn());
  for (int32_t I = 0; I < 5; ++I) Rig.Pass(true);
  EXPECT_EQ(Rig.Count(enStarted), 1);
  // The device goes at a present and the screen makes it again.
  platform::d3d9::InjectResult(platform::d3d9::TCallKind::Present, platform::d3d9::D3DERR_DEVICELOST, 1);
  ASSERT_TRUE(core::testing_support::Eventually([&] {
    Rig.Pass(true);
    return Rig.Count(enStarted) == 2;
  }));
  for (int32_t I = 0; I < 5; ++I) Rig.Pass(true);
  EXPECT_EQ(Rig.Count(enStarted), 2);
}

TEST_F(EngineDraw, ASnapshotComesAsNoticeFourteen) {
  MakeScreen(160, 120);
  TEngineRig Rig(Screen.Get());
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=repeat", kNoPause}).Get());
  ASSERT_TRUE(core::testing_support::Eventually([&] {
    Rig.Pass(true);
    return Rig.Count(enStarted) == 1;
  }));
  Rig.Engine->Events()->Post(erSnapshot, nullptr);
  ASSERT_TRUE(core::testing_support::Eventually([&] {
    Rig.Pass(true);
    return Rig.Count(enSnapshot) == 1;
  }));
}

#if defined(__SANITIZE_ADDRESS__)
thread_local bool tArmed = false;
thread_local int64_t tAllocations = 0;
void CountAllocation(const volatile void*, size_t) {
  if (tArmed) ++tAllocations;
}
void IgnoreFree(const volatile void*) {}

// 600 passes of a playing show at 60 Hz: apart from the passes that post a
// position notice (a posted object of its own), the main loop takes nothing
// from the heap. The root's drawing is left out: below it the device layer
// and the GL driver allocate per frame.
TEST_F(EngineDraw, SteadyPassesAllocateNothing) {
  static const bool Installed = __sanitizer_install_malloc_and_free_hooks(&CountAllocation, &IgnoreFree) != 0;
  ASSERT_TRUE(Installed);
  MakeScreen(160, 120);
  TEngineRig Rig(Screen.Get());
  Rig.Open(ShowDocument({600000}, {"opt_repeat=repeat", kNoPause}).Get());
  ASSERT_TRUE(Rig.Play());
  for (int32_t I = 0; I < 120; ++I) {  // warm: the smoother, the drawer's pools
    FakeClock = FakeClock.load() + 1000.0 / 60;
    Rig.Pass();
  }
  int64_t Passes = 0, Allocations = 0, Notices = 0;
  double Reported = Rig.Engine->Loader()->Clock()->GetTime();
  for (int32_t I = 0; I < 600; ++I) {
    FakeClock = FakeClock.load() + 1000.0 / 60;
    Rig.App->ProcessMessages();
    tAllocations = 0;
    tArmed = true;
    Rig.Engine->Update();
    tArmed = false;
    const double T = Rig.Engine->Loader()->Clock()->GetTime();
    // Passes that posted a position notice (every 20 ms of show time).
    if (std::abs(std::trunc(T) - Reported) <= 20 || tAllocations == 0) {
      ++Passes;
      Allocations += tAllocations;
    } else {
      Reported = std::trunc(T);
      ++Notices;
    }
  }
  EXPECT_TRUE(Rig.Engine->Active());
  EXPECT_GT(Passes, 200);
  EXPECT_EQ(Allocations, 0) << "in " << Passes << " passes without a notice";
}
#endif

int64_t ProcessMemoryBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return int64_t(__sanitizer_get_current_allocated_bytes());
#else
  std::ifstream Statm("/proc/self/statm");
  int64_t Pages = 0, Resident = 0;
  Statm >> Pages >> Resident;
  return Resident * sysconf(_SC_PAGESIZE);
#endif
}

// 100 opens of a 20-photo show in one engine: once the kill thread has
// disposed of every retired loader and player, the live objects are those
// after the first open and the memory stays within 64 MiB of it.
TEST(EngineMemory, AHundredOpensLeaveNothingBehind) {
  core::test_support::TTempFolder Dir;
  const std::string First = Dir.Path() + "/p0.jpg";
  test_support::CommandOutput("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=800x600 "
                              "-frames:v 1 -q:v 6 '" + First + "' 2>&1");
  ASSERT_TRUE(std::ifstream(First).good()) << "ffmpeg could not make the photo";
  std::vector<int32_t> Lengths(20, 2000);
  std::vector<std::string> Slides;
  for (int32_t I = 0; I < 20; ++I) {
    const std::string Name = Dir.Path() + "/p" + std::to_string(I) + ".jpg";
    if (I) test_support::CommandOutput("cp '" + First + "' '" + Name + "'");
    Slides.push_back("bstyle=2\nbfn=" + Name + "\n");
  }
  TEngineRig Rig;
  auto OpenAndSettle = [&] {
    Rig.Open(ShowDocument(Lengths, {"opt_repeat=repeat", kNoPause}, Slides).Get(), 3000);
    ASSERT_TRUE(Rig.PassUntil([&] { return Rig.Engine->Slides()->Count() == 3; }));
  };
  auto Drained = [&] {
    return core::testing_support::Eventually([&] {
      Rig.Pass();
      return Rig.Engine->KillThread()->PendingCount() == 0;
    });
  };
  OpenAndSettle();
  ASSERT_TRUE(Drained());
  core::SleepMs(50);
  Rig.Pass();
  const size_t Live = core::LiveInstanceCount();
  const int64_t Memory = ProcessMemoryBytes();
  int64_t Peak = Memory;
  for (int32_t I = 0; I < 100; ++I) {
    OpenAndSettle();
    Peak = std::max(Peak, ProcessMemoryBytes());
  }
  ASSERT_TRUE(Drained());
  EXPECT_TRUE(core::testing_support::Eventually([&] {
    Rig.Pass();
    return core::LiveInstanceCount() == Live;
  })) << core::LiveInstanceCount() << " live, " << Live << " after the first open";
  EXPECT_LT(Peak - Memory, int64_t(64) << 20) << (Peak - Memory) / (1 << 20) << " MiB";
  EXPECT_LT(ProcessMemoryBytes() - Memory, int64_t(64) << 20);
}

}  // namespace
}  // namespace engine
