// The slide producer's visible range: FindVisibleRange for 10^6 frame times
// in playback order across a 1000-slide show (two passes of the repeated
// show), against std::upper_bound over the same sync positions, in the same
// run. After the table the ratio (our time / theirs; below 1 is faster)
// follows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/timed_show.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "scene/slide_producer.h"

namespace {

constexpr int32_t kSlides = 1000;
constexpr int32_t kFrames = 1000000;

struct TBenchShow : bench::TTimedShow {
  TBenchShow() : TTimedShow(59, kSlides, kFrames) {
    Producer = core::New<scene::TSlideProducer>(Source.Get(), false);
  }
  core::TRef<scene::TSlideProducer> Producer;
};

TBenchShow& Show() {
  static TBenchShow show;
  return show;
}

void BM_VisibleRange_xyl(benchmark::State& State) {
  TBenchShow& s = Show();
  for (auto _ : State) {
    int64_t sum = 0;
    for (double t : s.Times) {
      int32_t first, last;
      s.Producer->FindVisibleRange(t, first, last);
      sum += first + last;
    }
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kFrames);
}
BENCHMARK(BM_VisibleRange_xyl)->Unit(benchmark::kMillisecond);

void BM_VisibleRange_upper_bound(benchmark::State& State) {
  TBenchShow& s = Show();
  const double length = s.Sync.back();
  for (auto _ : State) {
    int64_t sum = 0;
    for (double t : s.Times) {
      const double pass = std::floor(t / length);
      const double within = t - pass * length;
      const int64_t i = std::upper_bound(s.Sync.begin(), s.Sync.end(), within) - s.Sync.begin();
      sum += 2 * (int64_t(pass) * kSlides + i);
    }
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kFrames);
}
BENCHMARK(BM_VisibleRange_upper_bound)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster; goal 1.0 or below)\n");
  reporter.PrintRatio("BM_VisibleRange_xyl", "BM_VisibleRange_upper_bound");
  benchmark::Shutdown();
  return 0;
}
