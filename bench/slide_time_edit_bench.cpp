// Creating and laying out 500 slide time edits (each a control with an
// inner edit text, measured and sized to its time text) against creating
// and sizing 500 captions with the same texts, in the same run (ratio
// edits / captions; goal <= 1.5).
//
// Headless: both sides build on the same recording device with the font
// service's text elements; freeing the trees is not timed. Medians of 5
// interleaved repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/controls/slide_time_edit.h"
#include "gui/controls/time_text.h"
#include "gui/core/frame_caption.h"
#include "gui/core/tests/control_fixture.h"

namespace {

constexpr int kCount = 500, kColumns = 10;

struct TRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  std::vector<core::UString> Texts;
  TRig() {
    for (int i = 0; i < kCount; ++i) Texts.push_back(controls::MsToTimeText(1000 + i * 1250 + i % 7));
  }
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

int32_t TimeOf(int i) { return 1000 + i * 1250 + i % 7; }

template <class TMake>
void RunSide(benchmark::State& State, TMake Make) {
  TRig& rig = Rig();
  for (auto _ : State) {
    State.PauseTiming();
    gui::TFrameControl* root = core::Create<gui::TFrameControl>(rig.Device->CreateRootFrame().Detach());
    root->SetSize(1000, 1000);
    State.ResumeTiming();
    int32_t widths = 0;
    for (int i = 0; i < kCount; ++i) widths += Make(root, i);
    State.PauseTiming();
    if (widths <= kCount * 6) State.SkipWithError("the controls were not sized to their texts");
    {
      gui::THandlerScope scope;
      root->Free();
    }
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kCount);
}

void BM_TimeEdits(benchmark::State& State) {
  RunSide(State, [](gui::TFrameControl* Root, int I) {
    controls::TSlideTimeEdit* e = controls::CreateSlideTimeEdit(Root->CreateChildFrame());
    e->SetValue(TimeOf(I));
    e->SetPosition((I % kColumns) * 100, (I / kColumns) * 20);
    return e->Width;
  });
}

void BM_Captions(benchmark::State& State) {
  TRig& rig = Rig();
  RunSide(State, [&rig](gui::TFrameControl* Root, int I) {
    auto* c = core::Create<gui::TFrameCaption>(Root->CreateChildFrame());
    c->SetCaption(rig.Texts[size_t(I)]);
    c->SetBoundsRect({(I % kColumns) * 100, (I / kColumns) * 20, (I % kColumns) * 100 + c->GetWidth() + 6,
                      (I / kColumns) * 20 + c->GetHeight() + 4});
    return c->Width;
  });
}

BENCHMARK(BM_TimeEdits)->Name("SlideTimeEdit500/xyl")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Captions)->Name("SlideTimeEdit500/caption")->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  bench::TRatioReporter reporter({"caption"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%d slide time edits made and laid out; the reference makes and sizes %d captions of the same "
              "texts)\n",
              kCount, kCount);
  reporter.PrintRatio("SlideTimeEdit500/xyl/repeats:5", "SlideTimeEdit500/caption/repeats:5",
                      "SlideTimeEdit500 (median)");
  benchmark::Shutdown();
  return 0;
}
