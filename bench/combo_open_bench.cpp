// Opening a combo box's list of 1,000 items (the menu's rows built, the menu
// fitted to the combo's width and its first paint) against what the opening
// must at least do with the fonts layer alone: measuring all 1,000 captions
// and drawing them, in the same run (ratio open / captions; goal <= 1.5).
//
// Headless: both sides draw into the same memory drawer (the control tests'
// canvas), no window is timed; whatever text the menu draws, the reference
// draws as well, in the rows' font. Medians of 5 interleaved repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/controls/popup_form.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_caption.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/lists/frame_list.h"
#include "gui/lists/list_box.h"
#include "text/text_element.h"

namespace {

constexpr int kItems = 1000;
constexpr int kComboWidth = 220;
constexpr int kWidth = 600, kHeight = 800;
constexpr int kMaxHeight = 718;  // two thirds of a 1080-pixel work area less 2, as a combo sets it

core::UString ItemText(int I) {
  const std::string digits = std::to_string(I);
  return u"Item number " + core::UString(digits.begin(), digits.end());
}

struct TRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::fixture::TPaintingCanvas Canvas{kWidth, kHeight};
  std::vector<core::UString> Texts;
  TRig() {
    Canvas.RecordTexts = false;
    for (int i = 0; i < kItems; ++i) Texts.push_back(ItemText(i));
  }
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

// A menu on a root of the rig's device (no window of its own), built like a combo's list.
controls::TPopupMenu* OpenMenu(gui::TFrameControl* Root, const std::vector<core::UString>& Texts) {
  auto* menu = gui::CreateComponent<controls::TPopupMenu>(Root, false, true, false);
  menu->MaxHeight = kMaxHeight;
  lists::TFrameList* list = menu->GetList();
  list->BeginUpdate();
  for (const core::UString& t : Texts) menu->AddItem(t);
  list->EndUpdate();
  menu->FitToWidth(kComboWidth);
  return menu;
}

void BM_Open(benchmark::State& State) {
  TRig& rig = Rig();
  int64_t drawn = 0;
  for (auto _ : State) {
    State.PauseTiming();
    gui::TFrameControl* root = core::Create<gui::TFrameControl>(rig.Device->CreateRootFrame().Detach());
    root->SetSize(kWidth, kHeight);
    State.ResumeTiming();
    controls::TPopupMenu* menu = OpenMenu(root, rig.Texts);
    gui::fixture::ExposeAndPaint(root->Frame, rig.Device.Get(), &rig.Canvas, kWidth, kHeight);
    State.PauseTiming();
    if (menu->GetList()->GetCount() != kItems || !menu->ListBox->VertScrollBar)
      State.SkipWithError("the menu is not the list of 1,000 items with its bar");
    drawn = menu->ListBox->Height;
    {
      gui::THandlerScope scope;
      root->Free();
    }
    State.ResumeTiming();
  }
  State.counters["list_height"] = double(drawn);
  State.SetItemsProcessed(int64_t(State.iterations()) * kItems);
}

// The font the menu's rows draw their captions with on the rig's device.
text::TFontParams RowFont(TRig& Rig) {
  gui::TFrameControl* root = core::Create<gui::TFrameControl>(Rig.Device->CreateRootFrame().Detach());
  controls::TPopupMenu* menu = OpenMenu(root, {u"x"});
  const text::TFontParams font = menu->GetList()->GetItem(0)->GetCaption()->Font;
  gui::THandlerScope scope;
  root->Free();
  return font;
}

void BM_Captions(benchmark::State& State) {
  TRig& rig = Rig();
  const text::TFontParams font = RowFont(rig);
  for (auto _ : State) {
    int32_t y = 0, widest = 0;
    rig.Canvas.BeginArea({0, 0, kWidth, kHeight});
    rig.Canvas.Origin = {0, 0};
    rig.Canvas.ClipRect = {0, 0, kWidth, kHeight};
    for (const core::UString& t : rig.Texts) {
      core::TRef<text::TTextElement> e = rig.Device->CreateTextElement(t, 1, int32_t(t.size()), font, 0);
      widest = std::max(widest, e->GetTextWidth());
      rig.Canvas.DrawText(e.Get(), {4, y}, 0);
      y = (y + 20) % kHeight;
    }
    rig.Canvas.EndArea();
    benchmark::DoNotOptimize(widest);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kItems);
}

BENCHMARK(BM_Open)->Name("ComboOpen1000/xyl")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Captions)->Name("ComboOpen1000/captions")->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  bench::TRatioReporter reporter({"captions"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // What the first paint drew: the rows in view, each caption once.
  TRig& rig = Rig();
  rig.Canvas.RecordTexts = true;
  rig.Canvas.Texts.clear();
  gui::TFrameControl* root = core::Create<gui::TFrameControl>(rig.Device->CreateRootFrame().Detach());
  root->SetSize(kWidth, kHeight);
  OpenMenu(root, rig.Texts);
  gui::fixture::ExposeAndPaint(root->Frame, rig.Device.Get(), &rig.Canvas, kWidth, kHeight);
  const size_t drawn = rig.Canvas.Texts.size();
  {
    gui::THandlerScope scope;
    root->Free();
  }
  std::printf("(a combo list of %d items built, fitted to %d pixels and painted once, %zu captions in view drawn; "
              "the reference measures and draws all %d captions with the fonts layer alone)\n",
              kItems, kComboWidth, drawn, kItems);
  reporter.PrintRatio("ComboOpen1000/xyl/repeats:5", "ComboOpen1000/captions/repeats:5", "ComboOpen1000 (median)");
  benchmark::Shutdown();
  return 0;
}
