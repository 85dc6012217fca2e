#include "graphics/raster/raster_units.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"

namespace raster {
namespace {

// One reader per step of the start, each on a thread of its own: it asks for
// what a render thread asks for first (a system bitmap of a standard format,
// a converter between two of them).
struct TStepReader {
  std::thread Thread;
  std::atomic<bool> Answered{false};
  bool Made = false;
};
TStepReader g_Readers[RasterUnitCount + 1];
std::atomic<int32_t> g_Steps{0};

void ReadOnAnotherThread(int32_t Started) {
  ++g_Steps;
  TStepReader& reader = g_Readers[Started];
  reader.Thread = std::thread([&reader] {
    core::TRef<TSysBitmap> bitmap = CreateSysBitmap({3, 2}, pfA8R8G8B8.Get());
    reader.Made = bitmap && bitmap->Width() == 3 && GetPixelConverter(pfA8R8G8B8, pfR8G8B8);
    reader.Answered = true;
  });
  // A reader that does not wait for the start answers within microseconds;
  // one that waits cannot answer before the start ends, so the start goes on
  // after a while.
  for (int32_t i = 0; i < 200 && !reader.Answered; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Two render threads whose first frames start the units at once: whichever
// reads while the other is still starting them waits for the whole factory
// chain and the converters, at every step of the start. A fresh process (the
// death test runs it anew) so that the units start inside the test.
TEST(RasterUnits, ReadsOnOtherThreadsWaitUntilEveryUnitHasStarted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetRasterUnitStepHook(&ReadOnAnotherThread);
        EnsureRasterUnits();
        SetRasterUnitStepHook(nullptr);
        int failed = g_Steps == RasterUnitCount ? 0 : 1;
        if (failed) std::fprintf(stderr, "the units had started before the test\n");
        for (int32_t step = 1; step <= RasterUnitCount; ++step) {
          TStepReader& reader = g_Readers[step];
          if (!reader.Thread.joinable()) continue;
          reader.Thread.join();
          if (!reader.Made) {
            std::fprintf(stderr, "a reader after %d of the units got nothing\n", step);
            failed = 1;
          }
        }
        std::exit(failed);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace raster
