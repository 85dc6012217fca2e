// Start times of a 10,000-slide project after the first slide's duration
// changed: every slide's start read through the slide list (its caches
// invalidated by the change) against a prefix sum over the same durations.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "project/xyl_project.h"

namespace {

// Three benchmarks do the same work on the same durations: nudge slide 0, then add up the start of
// every slide. Two of them go through a project's slide list, the third through plain vectors,
// which makes it the yardstick. Google Benchmark runs them from main and hands the timings to the
// reporter, which then prints the two ratios against the plain version.
constexpr int32_t kSlides = 10000;

std::vector<int32_t> Durations() {
  std::mt19937 random(7);
  std::vector<int32_t> d(kSlides);
  // The fixed seed gives each benchmark the same list, with values from 1000 to 9999.
  for (int32_t& ms : d) ms = 1000 + int32_t(random() % 9000);
  return d;
}

void BM_StartTimes_Xyl(benchmark::State& State) {
  auto project = core::New<project::TXylProject>();
  project::TSlides* slides = project->GetSlides();
  const std::vector<int32_t> durations = Durations();
  // Filling the project stays outside the timed loop, so only the change and the reads are
  // measured.
  for (int32_t ms : durations) slides->AddNew(false)->SetDuration(ms);
  int64_t sum = 0;
  int32_t flip = 0;
  for (auto _ : State) {
    // flip goes 1, 0, 1, 0, so each pass sets a duration different from the pass before, and the
    // total never drifts.
    slides->GetItem(0)->SetDuration(durations[0] + (flip ^= 1));
    for (int32_t i = 0; i < kSlides; ++i) sum += slides->GetStartTimeAt(i);
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kSlides);
}
BENCHMARK(BM_StartTimes_Xyl)->Name("StartTimes10000/xyl");

// The same through each slide object (one visit of each slide's memory).
void BM_StartTimes_EachSlide(benchmark::State& State) {
  auto project = core::New<project::TXylProject>();
  project::TSlides* slides = project->GetSlides();
  const std::vector<int32_t> durations = Durations();
  for (int32_t ms : durations) slides->AddNew(false)->SetDuration(ms);
  int64_t sum = 0;
  int32_t flip = 0;
  for (auto _ : State) {
    slides->GetItem(0)->SetDuration(durations[0] + (flip ^= 1));
    for (int32_t i = 0; i < kSlides; ++i) sum += slides->GetItem(i)->GetStartTime();
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kSlides);
}
BENCHMARK(BM_StartTimes_EachSlide)->Name("StartTimes10000/eachslide");

void BM_StartTimes_PrefixSum(benchmark::State& State) {
  std::vector<int32_t> durations = Durations();
  std::vector<int64_t> starts(kSlides);
  const int32_t first = durations[0];
  int64_t sum = 0;
  int32_t flip = 0;
  for (auto _ : State) {
    durations[0] = first + (flip ^= 1);
    // Makes the compiler treat the array as changed, so it can't reuse sums from an earlier pass.
    benchmark::DoNotOptimize(durations.data());
    int64_t start = 0;
    for (int32_t i = 0; i < kSlides; ++i) {
      // Stored before the addition: durations 3000, 4000, 2000 give starts 0, 3000, 7000.
      starts[size_t(i)] = start;
      start += durations[size_t(i)];
    }
    for (int32_t i = 0; i < kSlides; ++i) sum += starts[size_t(i)];
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kSlides);
}
BENCHMARK(BM_StartTimes_PrefixSum)->Name("StartTimes10000/prefixsum");

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"prefixsum"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Both names must match the registered ones exactly, and the run has to come first to supply the
  // times.
  reporter.PrintRatio("StartTimes10000/xyl", "StartTimes10000/prefixsum",
                      "every start of 10,000 slides after a change at slide 0, vs a prefix sum (goal <= 5)");
  reporter.PrintRatio("StartTimes10000/eachslide", "StartTimes10000/prefixsum",
                      "the same through each slide object, vs a prefix sum");
  benchmark::Shutdown();
  return 0;
}
