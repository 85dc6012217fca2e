// The re-layout of a frame list of 10,000 captioned rows after the first
// row's caption changes its font size (so that every row below moves)
// against moving the same 10,000 row controls to those new tops by hand in
// one update of the list, in the same run (ratio re-layout / hand moves;
// goal <= 1.5).
//
// Headless: the rows measure real fonts through the control tests' text
// device; no window is drawn. Both sides alternate between the same two
// layouts, so every pass moves every row but the first. Medians of 5
// interleaved repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/core/frame_caption.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/lists/frame_list.h"

namespace {

constexpr int kRows = 10000;

struct TRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::TFrameControl* Root = nullptr;
  lists::TFrameList* List = nullptr;
  text::TFontParams Fonts[2];
  std::vector<int32_t> Tops[2];  // each row's top in the two layouts

  TRig() {
    gui::THandlerScope scope;
    Root = core::Create<gui::TFrameControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(300, 600);
    List = core::Create<lists::TFrameList>(Root->CreateChildFrame());
    List->SetSize(300, 600);
    List->BeginUpdate();
    for (int i = 0; i < kRows; ++i) {
      const std::string text = "Row " + std::to_string(i);
      List->AddItem(core::UString(text.begin(), text.end()));
    }
    List->EndUpdate();
    gui::TFrameCaption* first = List->GetItem(0)->GetCaption();
    Fonts[0] = first->Font;
    Fonts[1] = first->Font;
    Fonts[1].Size = Fonts[0].Size * 2;
    for (int phase : {1, 0}) {
      SetFirstFont(phase);
      Tops[phase].resize(kRows);
      for (int i = 0; i < kRows; ++i) Tops[phase][size_t(i)] = List->GetItem(i)->GetPosition().Y;
    }
  }
  void SetFirstFont(int Phase) { List->GetItem(0)->GetCaption()->SetFontOwn(Fonts[Phase], gui::fgSize); }
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

void BM_Relayout(benchmark::State& State) {
  TRig& rig = Rig();
  int phase = 0;
  for (auto _ : State) {
    phase ^= 1;
    rig.SetFirstFont(phase);
  }
  rig.SetFirstFont(0);
  if (rig.List->GetItem(kRows - 1)->GetPosition().Y != rig.Tops[0][kRows - 1])
    State.SkipWithError("the list did not lay out to the expected tops");
  if (rig.Tops[0][kRows - 1] == rig.Tops[1][kRows - 1]) State.SkipWithError("the font change moved no row");
  State.SetItemsProcessed(int64_t(State.iterations()) * kRows);
}

void BM_HandMoves(benchmark::State& State) {
  TRig& rig = Rig();
  int phase = 0;
  for (auto _ : State) {
    phase ^= 1;
    const std::vector<int32_t>& tops = rig.Tops[phase];
    rig.List->BeginUpdate();
    for (int i = 0; i < kRows; ++i) rig.List->GetItem(i)->SetPosition(0, tops[size_t(i)]);
    rig.List->EndUpdate();
  }
  for (int i = 0; i < kRows; ++i) rig.List->GetItem(i)->SetPosition(0, rig.Tops[0][size_t(i)]);
  State.SetItemsProcessed(int64_t(State.iterations()) * kRows);
}

BENCHMARK(BM_Relayout)->Name("FrameList10k/xyl")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_HandMoves)->Name("FrameList10k/moves")->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  // Interleaved repetitions unless the caller says otherwise.
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  bench::TRatioReporter reporter({"moves"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%d captioned rows; the first row's caption font alternates between two sizes; the reference moves "
              "the same rows to the same tops by hand)\n",
              kRows);
  reporter.PrintRatio("FrameList10k/xyl/repeats:5", "FrameList10k/moves/repeats:5", "FrameList10k (median)");
  benchmark::Shutdown();
  return 0;
}
