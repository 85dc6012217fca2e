// 100 resizes of a tab control with 30 captioned tabs (the strip laid out
// again, the page frame and tab images made again, the control painted)
// against what each resize must at least do: making the same background and
// tab images with the theme, blitting them and drawing the 30 captions with
// the fonts layer alone, in the same run (ratio tabs / reference; goal
// <= 1.5).
//
// Headless: both sides draw into the same memory drawer (the control tests'
// canvas), no window is timed. The control is wide enough for every tab, so
// both sides draw all 30 tabs and captions. Medians of 5 interleaved
// repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "graphics/raster/image.h"
#include "gui/controls/tab_control.h"
#include "gui/controls/tab_theme.h"
#include "gui/controls/themed_tab_control.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_caption.h"
#include "gui/core/tests/control_fixture.h"
#include "text/text_element.h"

namespace {

constexpr int kTabs = 30, kResizes = 100;
constexpr int kWidth = 2400, kHeight = 300;

core::UString CaptionOf(int I) {
  const std::string text = "Tab " + std::to_string(I);
  return core::UString(text.begin(), text.end());
}

struct TRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::fixture::TPaintingCanvas Canvas{kWidth, kHeight};
  gui::TFrameControl* Root = nullptr;
  controls::TThemedTabControl* Tabs = nullptr;
  TRig() {
    Canvas.RecordTexts = false;
    Root = core::Create<gui::TFrameControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(kWidth, kHeight);
    Tabs = static_cast<controls::TThemedTabControl*>(controls::CreateTabControl(Root));
    Tabs->SetSize(kWidth, kHeight);
    for (int i = 0; i < kTabs; ++i) Tabs->AddPage()->GetCaption()->SetCaption(CaptionOf(i));
    Tabs->SetActivePage(Tabs->GetPage(0));
  }
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

void BM_Tabs(benchmark::State& State) {
  TRig& rig = Rig();
  for (auto _ : State) {
    const int64_t draws = rig.Canvas.BitmapDraws;
    for (int i = 0; i < kResizes; ++i) {
      rig.Tabs->SetSize(kWidth - 1 - i % 2, kHeight);
      gui::fixture::ExposeAndPaint(rig.Root->Frame, rig.Device.Get(), &rig.Canvas, kWidth, kHeight);
    }
    // Every pass drew the page frame and every tab: none skipped its work.
    if (rig.Canvas.BitmapDraws - draws < int64_t(kResizes) * (kTabs + 1))
      State.SkipWithError("the control drew fewer images than tabs");
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kResizes);
}

void BM_Reference(benchmark::State& State) {
  TRig& rig = Rig();
  controls::TFrameTabControlTheme* theme = rig.Tabs->Theme;
  // The tabs as the control placed them: where, how wide, which shape.
  struct TTab {
    core::TPoint At;
    core::TPoint Size;
    int32_t Shape;
    bool Selected;
    core::TRef<text::TTextElement> Text;
    core::TPoint TextAt;
  };
  std::vector<TTab> tabs;
  text::TFontParams font = gui::SharedControlStyles(0, rig.Device.Get())->DefaultFont;
  for (controls::TThemedPage* page : rig.Tabs->Pages) {
    controls::TThemedTabButton* b = page->TabButton;
    const core::UString caption = b->Caption->Caption;
    const core::TPoint captionAt = b->Caption->GetPosition();
    tabs.push_back({b->GetPosition(),
                    {b->Width, b->Height},
                    b->Shape,
                    page->Selected,
                    core::New<text::TImageTextElement>(caption, 0, int32_t(caption.size()), font, 0),
                    {b->GetPosition().X + captionAt.X, b->GetPosition().Y + captionAt.Y}});
  }
  const core::TRect strip = rig.Tabs->GetStripRect(false);
  for (auto _ : State) {
    for (int i = 0; i < kResizes; ++i) {
      rig.Canvas.BeginArea({0, 0, kWidth, kHeight});
      rig.Canvas.Origin = {0, 0};
      rig.Canvas.ClipRect = {0, 0, kWidth, kHeight};
      core::TPoint offset;
      core::TRef<raster::TImage> back = theme->CreateBackground(
          theme->GetStateName(0, 0), strip.Bottom - strip.Top, {kWidth - 1 - i % 2, kHeight}, offset);
      rig.Canvas.DrawBitmap(back.Get(), {0, 0, kWidth, kHeight}, offset.X, offset.Y);
      for (const TTab& tab : tabs) {
        core::TPoint at;
        core::TRef<raster::TImage> image =
            theme->CreateTabImage(theme->GetStateName(tab.Selected ? uint32_t(controls::tsfSelected) : 0u, 0),
                                  tab.Shape, 0, tab.Size, at);
        rig.Canvas.DrawBitmap(image.Get(), strip, tab.At.X + at.X, tab.At.Y + at.Y);
        rig.Canvas.DrawText(tab.Text.Get(), tab.TextAt, 0);
      }
      rig.Canvas.EndArea();
    }
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kResizes);
}

BENCHMARK(BM_Tabs)->Name("TabResizes/xyl")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Reference)->Name("TabResizes/images")->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  bench::TRatioReporter reporter({"images"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "(%d resizes of a %d-tab control; the reference makes and blits the same images and draws the "
      "captions)\n",
      kResizes, kTabs);
  reporter.PrintRatio("TabResizes/xyl/repeats:5", "TabResizes/images/repeats:5", "TabResizes (median)");
  benchmark::Shutdown();
  return 0;
}
