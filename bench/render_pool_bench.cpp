// 1080p frames through a shared render pool from a producer process to the
// consumer, against the two copies that the hand-over amounts to (source into
// a slot, slot into the consumer's frame) done with memcpy in one process.
// Both processes copy at once, so the pool may come close to the two copies.
// Goal: ratio <= 1.3.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/utf8.h"
#include "graphics/raster/pixel_format.h"
#include "publish/encoder/render_pool.h"

namespace {

constexpr raster::TSize kFrame{1920, 1080};

// The producer process: delivers frames until the consumer stops the pool.
[[noreturn]] void Produce(const core::UString& Name) {
  core::TRef<publish::TSharedRenderPool> pool = core::New<publish::TSharedRenderPool>(Name, kFrame, 3);
  core::TRef<raster::TSysBitmap> frame = raster::CreateSysBitmap(kFrame, raster::pfR8G8B8);
  for (int32_t y = 0; y < kFrame.Height; ++y)
    std::memset(frame->ScanLines8(y), y & 0xFF, size_t(kFrame.Width) * 3);
  int32_t index = 0;
  while (pool->Monitor() && !pool->IsStopped()) {
    pool->SyncFrameIndex(index);
    if (!pool->PutFrame(frame.Get(), core::TRect{0, 0, kFrame.Width, kFrame.Height})) break;
    ++index;
  }
  ::_exit(0);
}

void BM_Frames1080p_xyl(benchmark::State& State) {
  core::TRef<publish::TSharedRenderPool> pool =
      core::New<publish::TSharedRenderPool>(core::UString(), kFrame, 3);
  if (!pool->Monitor()) {
    State.SkipWithError(pool->LastError().c_str());
    return;
  }
  const core::UString name = pool->Monitor()->Name();
  const pid_t child = ::fork();
  if (child == 0) Produce(name);
  core::TRef<raster::TSysBitmap> got = raster::CreateSysBitmap(kFrame, raster::pfR8G8B8);
  int32_t index = 0;
  for (auto _ : State) {
    if (!pool->GetFrame(index++, got.Get())) {
      State.SkipWithError("the pool stopped");
      break;
    }
  }
  if (got->ScanLines8(7)[5] != 7) State.SkipWithError("a frame arrived wrong");
  pool->Stop();
  ::waitpid(child, nullptr, 0);
  State.SetBytesProcessed(int64_t(State.iterations()) * pool->FrameBytes());
}

void BM_Frames1080p_memcpy2(benchmark::State& State) {
  const size_t bytes = size_t(publish::TRenderPool::StrideOf(kFrame.Width)) * size_t(kFrame.Height);
  std::vector<uint8_t> source(bytes, 1), slot(bytes), dest(bytes);
  for (auto _ : State) {
    std::memcpy(slot.data(), source.data(), bytes);
    benchmark::ClobberMemory();
    std::memcpy(dest.data(), slot.data(), bytes);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(bytes));
}

}  // namespace

BENCHMARK(BM_Frames1080p_xyl)->Name("Frames1080p/xyl")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frames1080p_memcpy2)->Name("Frames1080p/memcpy2")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"memcpy2"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("Frames1080p/xyl/real_time", "Frames1080p/memcpy2/real_time",
                      "Frames1080p (goal <= 1.3)");
  benchmark::Shutdown();
  return 0;
}
