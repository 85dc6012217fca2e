// The font list of the font enumeration: GetFontNames of a 5,000-family list
// (every family usable, none of fixed pitch, so every name is taken) into an
// empty list, against TStringList.Assign of the same list, in the same run.
// After the table the ratio (our time / Assign's; below 1 is faster; goal 1.5
// or below) follows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/string_list.h"
#include "text/font_thread.h"

namespace {

constexpr int32_t kFonts = 5000;

core::TRef<core::TStringList> MakeFontList() {
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  for (int32_t i = 0; i < kFonts; ++i) {
    const std::string ascii = "Family " + std::to_string(i) + " Sans";
    const core::UString name(ascii.begin(), ascii.end());
    list->AddObject(name, core::Create<text::TFontInfo>(name, true, false));
  }
  return list;
}

const core::TRef<core::TStringList>& FontList() {
  static const core::TRef<core::TStringList> list = MakeFontList();
  return list;
}

void BM_FontNames_xyl(benchmark::State& State) {
  // No worker: the list given is the published one.
  core::TRef<text::TFontThread> thread = core::New<text::TFontThread>();
  thread->SetFontNames(FontList().Get());
  core::TRef<core::TStringList> target = core::New<core::TStringList>();
  for (auto _ : State) {
    target->Clear();
    if (thread->GetFontNames(target.Get(), true, false) != kFonts) State.SkipWithError("names lost");
    benchmark::DoNotOptimize(target->GetCount());
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kFonts);
  thread->Stop();
}
BENCHMARK(BM_FontNames_xyl)->Unit(benchmark::kMicrosecond);

void BM_FontNames_assign(benchmark::State& State) {
  core::TRef<core::TStringList> target = core::New<core::TStringList>();
  for (auto _ : State) {
    target->Clear();  // into an empty list, as GetFontNames fills one
    target->Assign(FontList().Get());
    if (target->GetCount() != kFonts) State.SkipWithError("names lost");
    benchmark::DoNotOptimize(target->GetCount());
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kFonts);
  target->Clear();
}
BENCHMARK(BM_FontNames_assign)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster; goal 1.5 or below)\n");
  reporter.PrintRatio("BM_FontNames_xyl", "BM_FontNames_assign");
  benchmark::Shutdown();
  return 0;
}
