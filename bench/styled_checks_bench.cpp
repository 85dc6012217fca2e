// The first paint of a form of 500 styled check boxes and radio buttons
// (250 of each, every one checked, each with a caption) against what it must
// at least do: drawing their 1,000 box and mark images (the empty box and the
// check mark of each check box, the round box and the dot of each radio
// button) and the 500 captions with the fonts layer alone, in the same run
// (ratio controls / images; goal <= 1.5).
//
// Headless: both sides draw into the same memory drawer (the control tests'
// canvas), no window is timed. Each side's objects are made fresh before
// every timed pass (the controls with their captions, the reference's text
// elements), so each pass renders its texts as a first paint does. The
// radio buttons stand in holders of their own so that all of them can be
// checked at once. Medians of 5 interleaved repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/styled_check_box.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_caption.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/control_fixture.h"
#include "text/text_element.h"

namespace {

constexpr int kControls = 500, kColumns = 10;
constexpr int kCellWidth = 100, kCellHeight = 20;
constexpr int kCanvasWidth = kColumns * kCellWidth, kCanvasHeight = kControls / kColumns * kCellHeight;

core::UString CaptionOf(int I) {
  const std::string text = "Item " + std::to_string(I);
  return core::UString(text.begin(), text.end());
}

core::TPoint CellOf(int I) { return {(I % kColumns) * kCellWidth, (I / kColumns) * kCellHeight}; }
bool IsRadio(int I) { return I % 2 == 1; }

struct TRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::fixture::TPaintingCanvas Canvas{kCanvasWidth, kCanvasHeight};
  TRig() { Canvas.RecordTexts = false; }
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

// Where the caption of control I lies (both sides draw it there).
struct TLayout {
  core::TPoint Box[kControls];
  core::TPoint Text[kControls];
};

TLayout& Layout() {
  static TLayout layout;
  return layout;
}

gui::TFrameControl* MakeForm() {
  TRig& rig = Rig();
  gui::TFrameControl* root = core::Create<gui::TFrameControl>(rig.Device->CreateRootFrame().Detach());
  root->SetSize(kCanvasWidth, kCanvasHeight);
  for (int i = 0; i < kControls; ++i) {
    const core::TPoint cell = CellOf(i);
    if (IsRadio(i)) {
      auto* holder = core::Create<gui::TFrameControl>(root->CreateChildFrame());
      holder->SetBoundsRect({cell.X, cell.Y, cell.X + kCellWidth, cell.Y + kCellHeight});
      auto* radio = static_cast<controls::TStyledRadioButton*>(controls::CreateRadioButton(holder, u"r"));
      radio->SetCaptionText(CaptionOf(i));
      radio->SetChecked(true);
    } else {
      auto* box = static_cast<controls::TStyledCheckBox*>(controls::CreateCheckBox(root, u"c"));
      box->SetCaptionText(CaptionOf(i));
      box->SetPositionPt(cell);
      box->SetChecked(true);
    }
  }
  return root;
}

void BM_Checks(benchmark::State& State) {
  TRig& rig = Rig();
  for (auto _ : State) {
    State.PauseTiming();
    gui::TFrameControl* root = MakeForm();
    const int64_t draws = rig.Canvas.BitmapDraws;
    State.ResumeTiming();
    gui::fixture::ExposeAndPaint(root->Frame, rig.Device.Get(), &rig.Canvas, kCanvasWidth, kCanvasHeight);
    State.PauseTiming();
    // Every control drew its two images: the pass is not one that skipped work.
    if (rig.Canvas.BitmapDraws - draws < 2 * kControls)
      State.SkipWithError("the controls drew fewer images than two each");
    {
      gui::THandlerScope scope;
      root->Free();
    }
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kControls);
}

// The images the controls show, made once as the styles share them.
struct TImages {
  raster::TImage* Box = nullptr;
  raster::TImage* Mark = nullptr;
  core::TRef<gui::TStageView> Circle;
  raster::TImage* Dot = nullptr;
};

void BM_Images(benchmark::State& State) {
  TRig& rig = Rig();
  // One form made to learn the images and where the controls put them.
  TImages images;
  {
    gui::TFrameControl* root = MakeForm();
    for (int i = 0; i < kControls; ++i) {
      gui::TFrameControl* child = root->Children[size_t(i)];
      if (IsRadio(i)) {
        auto* radio = static_cast<controls::TStyledRadioButton*>(child->FirstChild());
        images.Dot = radio->Style->GetBoxImage(2, true);
        images.Circle = radio->Style->GetStateView(u"def", radio->Circle->Width, radio->Circle->Height);
        Layout().Box[i] = {child->GetPosition().X + radio->Circle->GetPosition().X,
                           child->GetPosition().Y + radio->Circle->GetPosition().Y};
        Layout().Text[i] = {child->GetPosition().X + radio->Caption->GetPosition().X + radio->Caption->TextX,
                            child->GetPosition().Y + radio->Caption->GetPosition().Y + radio->Caption->TextY};
      } else {
        auto* box = static_cast<controls::TStyledCheckBox*>(child);
        images.Box = box->Style->GetBoxImage(0, true);
        images.Mark = box->Style->GetBoxImage(2, true);
        Layout().Box[i] = box->GetPosition();
        Layout().Text[i] = {box->GetPosition().X + box->Caption->GetPosition().X + box->Caption->TextX,
                            box->GetPosition().Y + box->Caption->GetPosition().Y + box->Caption->TextY};
      }
    }
    gui::THandlerScope scope;
    root->Free();
  }
  raster::TImage* circle = images.Circle ? images.Circle->GetImage() : nullptr;
  if (!images.Box || !images.Mark || !circle || !images.Dot) State.SkipWithError("the styles have no check images");
  gui::TControlStyles* styles = gui::SharedControlStyles(0, rig.Device.Get());
  text::TFontParams font = styles->DefaultFont;
  for (auto _ : State) {
    State.PauseTiming();
    std::vector<core::TRef<text::TTextElement>> texts;
    for (int i = 0; i < kControls; ++i) {
      const core::UString caption = CaptionOf(i);
      texts.push_back(core::New<text::TImageTextElement>(caption, 0, int32_t(caption.size()), font, 0));
    }
    State.ResumeTiming();
    rig.Canvas.BeginArea({0, 0, kCanvasWidth, kCanvasHeight});
    rig.Canvas.Origin = {0, 0};
    rig.Canvas.ClipRect = {0, 0, kCanvasWidth, kCanvasHeight};
    for (int i = 0; i < kControls; ++i) {
      const core::TPoint at = Layout().Box[i];
      const core::TRect clip{at.X, at.Y, at.X + 13, at.Y + 13};
      if (IsRadio(i)) {
        if (circle) rig.Canvas.DrawBitmap(circle, clip, at.X, at.Y);
        if (images.Dot) rig.Canvas.DrawBitmap(images.Dot, clip, at.X, at.Y);
      } else {
        if (images.Box) rig.Canvas.DrawBitmap(images.Box, clip, at.X, at.Y);
        if (images.Mark) rig.Canvas.DrawBitmap(images.Mark, clip, at.X, at.Y);
      }
      rig.Canvas.DrawText(texts[size_t(i)].Get(), Layout().Text[i], 0);
    }
    rig.Canvas.EndArea();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kControls);
}

BENCHMARK(BM_Checks)->Name("StyledChecks500/xyl")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Images)->Name("StyledChecks500/images")->Unit(benchmark::kMillisecond)->Repetitions(5);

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
  bench::TRatioReporter reporter({"images"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%d check boxes and radio buttons, all checked, with captions; the reference draws their %d images "
              "and the same texts)\n",
              kControls, 2 * kControls);
  reporter.PrintRatio("StyledChecks500/xyl/repeats:5", "StyledChecks500/images/repeats:5", "StyledChecks500 (median)");
  benchmark::Shutdown();
  return 0;
}
