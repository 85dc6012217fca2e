// The first paint of a form of 300 equal styled push buttons with captions
// against what it must at least do: blitting one 85 x 23 box image 300 times
// and drawing the 300 captions with the fonts layer alone (text elements
// made and drawn directly), in the same run (ratio buttons / blit; goal
// <= 1.5).
//
// Headless: both sides draw into the same memory drawer (the control tests'
// canvas), no window is timed. Each side's objects are made fresh before
// every timed pass (the buttons with their captions, the reference's text
// elements), so each pass renders its texts as a first paint does. Medians
// of 5 interleaved repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/styled_button.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/control_fixture.h"
#include "text/text_element.h"

namespace {

constexpr int kButtons = 300, kColumns = 15;
constexpr int kCanvasWidth = 15 * 90, kCanvasHeight = 20 * 34;
constexpr int kBoxWidth = 85, kBoxHeight = 23;

core::UString CaptionOf(int I) {
  const std::string text = "Btn " + std::to_string(I);  // fits the content width: no ellipsis
  return core::UString(text.begin(), text.end());
}

core::TPoint CellOf(int I) { return {(I % kColumns) * 90, (I / kColumns) * 34}; }

struct TRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::fixture::TPaintingCanvas Canvas{kCanvasWidth, kCanvasHeight};
  TRig() { Canvas.RecordTexts = false; }
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

void BM_Buttons(benchmark::State& State) {
  TRig& rig = Rig();
  for (auto _ : State) {
    State.PauseTiming();
    gui::TFrameControl* root = core::Create<gui::TFrameControl>(rig.Device->CreateRootFrame().Detach());
    root->SetSize(kCanvasWidth, kCanvasHeight);
    for (int i = 0; i < kButtons; ++i) {
      auto* button = static_cast<controls::TStyledButton*>(controls::CreatePushButton(root, u"b"));
      button->SetCaptionText(CaptionOf(i));
      button->SetPositionPt(CellOf(i));
    }
    const int64_t draws = rig.Canvas.BitmapDraws;
    State.ResumeTiming();
    gui::fixture::ExposeAndPaint(root->Frame, rig.Device.Get(), &rig.Canvas, kCanvasWidth, kCanvasHeight);
    State.PauseTiming();
    // Every button drew its box: the pass is not one that skipped work.
    if (rig.Canvas.BitmapDraws - draws < kButtons) State.SkipWithError("the buttons drew fewer boxes than buttons");
    {
      gui::THandlerScope scope;
      root->Free();
    }
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kButtons);
}

void BM_Blit(benchmark::State& State) {
  TRig& rig = Rig();
  // The box the buttons show, made once as a shared view is.
  gui::TControlStyles* styles = gui::SharedControlStyles(0, rig.Device.Get());
  gui::TStyleState* state = styles->Store->GetStyleState(u"btn", u"def", 1);
  core::TRef<gui::TStageView> view = state->GetView(kBoxWidth, kBoxHeight);
  raster::TImage* box = view ? view->GetImage() : nullptr;
  text::TFontParams font = styles->DefaultFont;
  for (auto _ : State) {
    State.PauseTiming();
    std::vector<core::TRef<text::TTextElement>> texts;
    for (int i = 0; i < kButtons; ++i) {
      const core::UString caption = CaptionOf(i);
      texts.push_back(core::New<text::TImageTextElement>(caption, 0, int32_t(caption.size()), font, 0));
    }
    State.ResumeTiming();
    rig.Canvas.BeginArea({0, 0, kCanvasWidth, kCanvasHeight});
    rig.Canvas.Origin = {0, 0};
    rig.Canvas.ClipRect = {0, 0, kCanvasWidth, kCanvasHeight};
    for (int i = 0; i < kButtons; ++i) {
      const core::TPoint at = CellOf(i);
      if (box) rig.Canvas.DrawBitmap(box, {0, 0, kBoxWidth, kBoxHeight}, at.X, at.Y);
      rig.Canvas.DrawText(texts[size_t(i)].Get(), {at.X + 10, at.Y + 6}, 0);
    }
    rig.Canvas.EndArea();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kButtons);
}

BENCHMARK(BM_Buttons)->Name("StyledButtons300/xyl")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Blit)->Name("StyledButtons300/blit")->Unit(benchmark::kMillisecond)->Repetitions(5);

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
  bench::TRatioReporter reporter({"blit"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%d buttons with captions; the reference blits one %d x %d box and draws the same texts)\n", kButtons,
              kBoxWidth, kBoxHeight);
  reporter.PrintRatio("StyledButtons300/xyl/repeats:5", "StyledButtons300/blit/repeats:5", "StyledButtons300 (median)");
  benchmark::Shutdown();
  return 0;
}
