// Opening the font combo's list (the installed families read, the
// favourites put on top, the rows built, the menu fitted to the combo's width
// and its first paint, which draws each visible row's name and "Sample" in
// its own face) against what the opening must at least do with fontconfig
// and the fonts layer alone: listing the families and shaping and drawing
// the same names and samples of the rows in view, in the same run (ratio
// open / reference; goal <= 1.5).
//
// Headless: both sides draw into the same memory drawer (the control tests'
// canvas), no window is timed; whatever text the list draws, the reference
// draws as well. The enumeration thread is made (and its warm-up awaited)
// before timing, as a second opening finds it. Medians of 5 interleaved
// repetitions.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "gui/controls/popup_form.h"
#include "gui/core/form_services.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/lists/font_combo.h"
#include "gui/lists/frame_list.h"
#include "gui/lists/list_box.h"
#include "text/text_element.h"
#include "text/win_font_thread.h"

namespace {

constexpr int kComboWidth = 220;
constexpr int kWidth = 600, kHeight = 800;
constexpr int kMaxHeight = 718;  // two thirds of a 1080-pixel work area less 2, as a combo sets it

struct TRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::fixture::TPaintingCanvas Canvas{kWidth, kHeight};
  gui::TFrameControl* HelperRoot = nullptr;
  lists::TFontComboHelper* Helper = nullptr;
  core::TRef<lists::TFontFavourites> Favourites = core::New<lists::TFontFavourites>();
  // What the first paint drew, in order (the reference draws the same).
  std::vector<gui::fixture::TPaintingCanvas::TTextDraw> Drawn;
  TRig() {
    Canvas.RecordTexts = false;
    HelperRoot = core::Create<gui::TFrameControl>(Device->CreateRootFrame().Detach());
    Helper = core::Create<lists::TFontComboHelper>(HelperRoot);
    Helper->Favourites = Favourites.Get();
    Helper->FillItems();
    // Two favourites, as a user who has chosen before has them.
    for (int32_t i : {7, 3})
      if (i < Helper->Items->GetCount()) Favourites->Add(Helper->Items->GetString(i));
    // The warm-up goes through every family once; it is over before timing.
    for (int waited = 0; Helper->FontProvider && waited < 60000 &&
                         Helper->FontProvider->State() != core::TActiveMonitor::stDone;
         waited += 10)
      core::SleepMs(10);
  }
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

// The combo's list on a root of the rig's device (no window of its own),
// built as the helper's drop-down builds it.
controls::TPopupMenu* OpenMenu(TRig& Rig, gui::TFrameControl* Root) {
  Rig.Helper->FillItems();
  auto* menu = gui::CreateComponent<controls::TPopupMenu>(Root, false, true, false);
  menu->MaxHeight = kMaxHeight;
  lists::TFrameList* list = menu->GetList();
  list->BeginUpdate();
  for (int32_t i = 0; i < Rig.Helper->Items->GetCount(); ++i)
    menu->ListenToItem(Rig.Helper->OnCreateItem(list, i, Rig.Helper->Items->GetString(i)));
  list->EndUpdate();
  menu->FitToWidth(kComboWidth);
  return menu;
}

gui::TFrameControl* NewRoot(TRig& Rig) {
  gui::TFrameControl* root = core::Create<gui::TFrameControl>(Rig.Device->CreateRootFrame().Detach());
  root->SetSize(kWidth, kHeight);
  return root;
}

void FreeRoot(gui::TFrameControl* Root) {
  gui::THandlerScope scope;
  Root->Free();
}

void BM_Open(benchmark::State& State) {
  TRig& rig = Rig();
  int64_t rows = 0;
  for (auto _ : State) {
    State.PauseTiming();
    gui::TFrameControl* root = NewRoot(rig);
    State.ResumeTiming();
    controls::TPopupMenu* menu = OpenMenu(rig, root);
    gui::fixture::ExposeAndPaint(root->Frame, rig.Device.Get(), &rig.Canvas, kWidth, kHeight);
    State.PauseTiming();
    rows = menu->GetList()->GetCount();
    if (rows < rig.Helper->Items->GetCount()) State.SkipWithError("the list lacks rows");
    FreeRoot(root);
    State.ResumeTiming();
  }
  State.counters["rows"] = double(rows);
}

// The families as fontconfig lists them: each family's first name, once.
int32_t ListFamilies(std::vector<std::string>& Names) {
  Names.clear();
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
      const std::string name(reinterpret_cast<const char*>(family));
      if (std::find(Names.begin(), Names.end(), name) == Names.end()) Names.push_back(name);
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return int32_t(Names.size());
}

// One drawn text of the first paint: its text and the font the row drew it in.
struct TReferenceText {
  core::UString Text;
  text::TFontParams Font;  // the name's row font, or the face at its unfitted size
  bool Sample = false;
  core::TPoint At;
};

void BM_Reference(benchmark::State& State, const std::vector<TReferenceText>* Texts) {
  TRig& rig = Rig();
  std::vector<std::string> names;
  const core::UString sample(text::kFontSampleText);
  for (auto _ : State) {
    benchmark::DoNotOptimize(ListFamilies(names));
    rig.Canvas.BeginArea({0, 0, kWidth, kHeight});
    rig.Canvas.Origin = {0, 0};
    rig.Canvas.ClipRect = {0, 0, kWidth, kHeight};
    for (const TReferenceText& t : *Texts) {
      text::TFontParams font = t.Font;
      if (t.Sample) font.Size = float(text::SizeForHeight(font, lists::TFontComboHelper::kItemHeight));
      core::TRef<text::TTextElement> e =
          rig.Device->CreateTextElement(t.Text, 1, int32_t(t.Text.size()), font, 0);
      benchmark::DoNotOptimize(e->GetTextWidth());
      rig.Canvas.DrawText(e.Get(), t.At, 0);
    }
    rig.Canvas.EndArea();
  }
  State.counters["families"] = double(names.size());
}

// What the first paint draws: each text with the font its row used.
std::vector<TReferenceText> FirstPaintTexts(TRig& Rig) {
  std::vector<TReferenceText> out;
  gui::TFrameControl* root = NewRoot(Rig);
  controls::TPopupMenu* menu = OpenMenu(Rig, root);
  Rig.Canvas.RecordTexts = true;
  Rig.Canvas.Texts.clear();
  gui::fixture::ExposeAndPaint(root->Frame, Rig.Device.Get(), &Rig.Canvas, kWidth, kHeight);
  Rig.Canvas.RecordTexts = false;
  // Each row in view draws its name in the row font, then "Sample" in its face.
  text::TFontParams font;
  if (menu->GetList()->GetCount() > 0) menu->GetList()->GetItem(0)->GetFont(font);
  core::UString face;
  for (const auto& d : Rig.Canvas.Texts) {
    if (d.Text == u"Sample") {
      text::TFontParams f = font;
      f.Name = face;
      out.push_back({d.Text, f, true, d.Position});
    } else {
      face = d.Text;
      out.push_back({d.Text, font, false, d.Position});
    }
  }
  FreeRoot(root);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  TRig& rig = Rig();
  static const std::vector<TReferenceText> texts = FirstPaintTexts(rig);
  benchmark::RegisterBenchmark("FontComboOpen/xyl", BM_Open)->Unit(benchmark::kMillisecond)->Repetitions(5);
  benchmark::RegisterBenchmark("FontComboOpen/reference", BM_Reference, &texts)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5);
  bench::TRatioReporter reporter({"reference"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  size_t samples = 0;
  for (const TReferenceText& t : texts) samples += t.Sample ? 1 : 0;
  std::printf(
      "(the font list of %d rows with %d favourites built, fitted to %d pixels and painted once, %zu rows "
      "in view drawn with name and sample; the reference lists the families with fontconfig and shapes "
      "and draws the same %zu texts with the fonts layer alone)\n",
      rig.Helper->Items->GetCount(), rig.Helper->ShownFavourites > 0 ? rig.Helper->ShownFavourites - 1 : 0,
      kComboWidth, samples, texts.size());
  reporter.PrintRatio("FontComboOpen/xyl/repeats:5", "FontComboOpen/reference/repeats:5",
                      "FontComboOpen (median)");
  benchmark::Shutdown();
  return 0;
}
