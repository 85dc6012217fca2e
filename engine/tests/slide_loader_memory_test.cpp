// The slide loader's memory on a show of 24 photos of 6000 x 4000 made at
// test time, stepped and sought faster than the GUI thread takes the sets:
// the slides held by the cache and by the undelivered set stay within the
// cache's budget plus three slides, the process's memory (the live heap under
// a sanitizer) within the budget plus 128 MiB, and nothing is left after the
// loader is gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/tests/worker_test_support.h"
#include "core/ticks.h"
#include "effects/show_source.h"
#include "engine/slide_loader.h"
#include "engine/tests/engine_test_support.h"
#include "ini/ini_document.h"
#include "scene/file_accessor.h"

// The sanitizers' count of live heap bytes.
extern "C" size_t __sanitizer_get_current_allocated_bytes();

namespace engine {
namespace {

using core::testing_support::Eventually;
using core::testing_support::TTestApplication;

int64_t ProcessMemoryBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return int64_t(__sanitizer_get_current_allocated_bytes());
#else
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
#endif
}

constexpr int32_t kSlides = 24;
constexpr int64_t kBudget = int64_t(256) << 20;
constexpr int64_t kSlideBytes = int64_t(6000) * 4000 * 4;

// Steps and seeks a loader over the photos with the budget given; checks
// what the cache and the undelivered sets held against it.
void SteppedAndSought(int64_t Budget) {
  core::test_support::TTempFolder dir;
  const std::string first = dir.Path() + "/p0.jpg";
  test_support::CommandOutput("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=6000x4000 "
                              "-frames:v 1 -q:v 6 '" + first + "' 2>&1");
  ASSERT_TRUE(std::ifstream(first).good()) << "ffmpeg could not make the photo";
  std::string text = "[Main]\nobject TheEffect:AnEffect\n  time=500\nend\n[Times]\nopt_slidescount=" +
                     std::to_string(kSlides) + "\n";
  for (int32_t i = 0; i < kSlides; ++i) {
    const std::string name = dir.Path() + "/p" + std::to_string(i) + ".jpg";
    if (i) test_support::CommandOutput("cp '" + first + "' '" + name + "'");
    text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(2000 * (i + 1)) + "\n";
  }
  for (int32_t i = 0; i < kSlides; ++i)
    text += "[Slide" + std::to_string(i + 1) + "]\nbstyle=2\nbfn=" + dir.Path() + "/p" + std::to_string(i) +
            ".jpg\nobject Slide:Root\nend\n";

  const int64_t before = ProcessMemoryBytes();
  int64_t peak = before, heldPeak = 0;
  {
    TTestApplication app;
    auto doc = core::New<ini::TIniFile>();
    doc->LoadFromBytes(core::TByteString::FromString(text));
    auto accessor = scene::CreateRealFileAccessor();
    auto source = core::New<effects::TXylSource>(accessor.Get(), doc.Get(), false);
    auto controller = core::New<TXylDrawController>(nullptr);
    controller->SetViewport({0, 0, 640, 360});
    // The engine's list of slides on screen: the newest set only.
    auto onScreen = core::New<TSlidesCache>(nullptr);
    int32_t delivered = 0;
    auto* loader = core::Create<TXylSlideLoader>(
        source.Get(), false, controller.Get(), nullptr, nullptr,
        [&](TSlidesCache* S) {
          onScreen->Clear();
          onScreen->CopyFrom(S, true);
          ++delivered;
        },
        0, 3, Budget);
    std::mt19937 rng(7);
    double t = 0;
    for (int32_t pass = 0; pass < 120; ++pass) {
      // Forwards a slide at a time, then now and then a jump anywhere.
      t = pass % 9 == 8 ? double(rng() % uint32_t(kSlides)) * 2000 + 100 : t + 2000;
      loader->Clock()->SetTime(t);
      core::SleepMs(20);
      if (pass % 6 == 5) app->ProcessMessages();  // the GUI thread lags behind
      peak = std::max(peak, ProcessMemoryBytes());
    }
    app->ProcessMessages();
    heldPeak = loader->HeldBytesPeak();
    EXPECT_GT(delivered, 0);
    core::TerminateAndFree(loader);
    app->ProcessMessages();
    onScreen->Clear();
  }
  EXPECT_GT(heldPeak, 0);
  EXPECT_LE(heldPeak, Budget + 3 * kSlideBytes);
  // Below one photo the slides on screen are held whatever the budget.
  const int64_t floor = Budget < kSlideBytes ? 3 * kSlideBytes : 0;
  EXPECT_LT(peak - before, Budget + floor + (int64_t(128) << 20)) << "peak " << (peak - before) / (1 << 20) << " MiB";
  // Everything went with the loader: the heap is back where it was (give or
  // take what process-wide caches keep).
  ASSERT_TRUE(Eventually([&] { return core::ActiveThreadCount() == 0; }));
  EXPECT_LT(ProcessMemoryBytes() - before, int64_t(16) << 20);
}

TEST(SlideLoaderMemory, PhotosSteppedAndSoughtStayWithinTheBudget) { SteppedAndSought(kBudget); }

// A budget smaller than one photo: only the slides on screen are kept.
TEST(SlideLoaderMemory, ATinyBudgetKeepsOnlyWhatIsShown) { SteppedAndSought(1); }

}  // namespace
}  // namespace engine
