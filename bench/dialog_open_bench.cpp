// Opening a dialog to its first paint: a dialog form with OK and Cancel and
// 50 titled group panels on its client panel, against a plain panel holding
// the same group panels and titles and two plain push buttons with the same
// captions, made and painted the same way, in the same run (ratio
// dialog / plain; goal <= 1.2).
//
// Headless: both sides draw into the same memory drawer (the control tests'
// canvas) and no window is timed; every text the dialog draws (titles and
// button captions) the plain side draws too. Each timed pass makes its
// side's controls anew and paints them once; freeing is not timed. Medians
// of 5 interleaved repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/controls/dialog_form.h"
#include "gui/controls/group_panel.h"
#include "gui/controls/std_controls.h"
#include "gui/controls/styled_button.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_panel.h"
#include "gui/core/tests/control_fixture.h"

namespace {

constexpr int kGroups = 50, kColumns = 5;
constexpr int kGroupWidth = 150, kGroupHeight = 40;
constexpr int kContentWidth = kColumns * (kGroupWidth + 8) + 8;
constexpr int kContentHeight = (kGroups / kColumns) * (kGroupHeight + 4) + 4;
constexpr int kCanvasWidth = kContentWidth, kCanvasHeight = kContentHeight + 60;

core::UString TitleOf(int I) {
  const std::string text = "Group " + std::to_string(I);
  return core::UString(text.begin(), text.end());
}

void AddGroups(gui::TFrameControl* Parent) {
  for (int i = 0; i < kGroups; ++i) {
    controls::TFrameGroupPanel* group = controls::CreateFrameGroupPanel(Parent);
    group->SetCaption(TitleOf(i));
    group->SetBoundsRect({8 + (i % kColumns) * (kGroupWidth + 8), 4 + (i / kColumns) * (kGroupHeight + 4),
                          8 + (i % kColumns) * (kGroupWidth + 8) + kGroupWidth,
                          4 + (i / kColumns) * (kGroupHeight + 4) + kGroupHeight});
  }
}

struct TRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::fixture::TPaintingCanvas Canvas{kCanvasWidth, kCanvasHeight};
  TRig() { Canvas.RecordTexts = true; }
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

gui::TFrameControl* NewRoot(TRig& R) {
  gui::TFrameControl* root = core::Create<gui::TFrameControl>(R.Device->CreateRootFrame().Detach());
  root->SetSize(kCanvasWidth, kCanvasHeight);
  return root;
}

void Paint(TRig& R, gui::TFrameControl* Root) {
  R.Canvas.Texts.clear();
  gui::fixture::ExposeAndPaint(Root->Frame, R.Device.Get(), &R.Canvas, kCanvasWidth, kCanvasHeight);
}

void FreeRoot(gui::TFrameControl* Root) {
  gui::THandlerScope scope;
  Root->Free();
}

// Both sides must have drawn every title and both captions.
bool DrewAllTexts(const TRig& R) { return R.Canvas.Texts.size() >= size_t(kGroups + 2); }

void BM_Dialog(benchmark::State& State) {
  TRig& rig = Rig();
  for (auto _ : State) {
    gui::TFrameControl* root = NewRoot(rig);
    auto* dialog = gui::CreateComponent<controls::TFrameDialogForm>(root, true, true, true);
    dialog->AddOkButton(u"");
    dialog->AddCancelButton(u"");
    AddGroups(dialog->GetClientPanel());
    dialog->SetContentSize(kContentWidth, kContentHeight);
    Paint(rig, root);
    State.PauseTiming();
    if (!DrewAllTexts(rig)) State.SkipWithError("the dialog drew fewer texts than it holds");
    FreeRoot(root);
    State.ResumeTiming();
  }
}

void BM_Plain(benchmark::State& State) {
  TRig& rig = Rig();
  for (auto _ : State) {
    gui::TFrameControl* root = NewRoot(rig);
    gui::TFramePanel* client = gui::NewPanel(root->CreateChildFrame(), u"");
    client->SetBoundsRect({0, 0, kContentWidth, kContentHeight});
    if (gui::TControlStyles* styles = root->GetControlStyles()) client->SetColor(styles->DialogBack);
    AddGroups(client);
    int32_t x = kContentWidth - 10;
    for (const char16_t* caption : {u"Cancel", u"Ok"}) {
      auto* button = core::Create<controls::TFrameButton>(root->CreateChildFrame());
      button->SetSize(85, 23);
      x -= 85;
      button->SetPosition(x, kContentHeight + 13);
      button->SetCaptionText(caption);
      x -= 8;
    }
    Paint(rig, root);
    State.PauseTiming();
    if (!DrewAllTexts(rig)) State.SkipWithError("the plain form drew fewer texts than it holds");
    FreeRoot(root);
    State.ResumeTiming();
  }
}

BENCHMARK(BM_Dialog)->Name("DialogOpen/xyl")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Plain)->Name("DialogOpen/plain")->Unit(benchmark::kMillisecond)->Repetitions(5);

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
  bench::TRatioReporter reporter({"plain"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%d titled group panels; OK and Cancel against two plain buttons with the same captions)\n",
              kGroups);
  reporter.PrintRatio("DialogOpen/xyl/repeats:5", "DialogOpen/plain/repeats:5", "DialogOpen (median)");
  benchmark::Shutdown();
  return 0;
}
