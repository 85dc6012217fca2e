// Typing 1,000 characters at the end of a 10,000-character line of an edit
// text (each keystroke: the replace, the caret update with its scrolling,
// and a paint) against what each keystroke must at least do: building that
// line's text element anew and drawing it, 1,000 times, in the same run
// (ratio typing / element; goal <= 1.3).
//
// Headless: both sides draw into the same memory drawer (the control tests'
// canvas), no window is timed; whatever text the edit draws, the reference
// draws as well. Medians of 5 interleaved repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/controls/edit_text.h"
#include "gui/core/input_types.h"
#include "gui/core/tests/control_fixture.h"
#include "text/text_element.h"

namespace {

constexpr int kLine = 10000, kTyped = 1000;
constexpr int kWidth = 400, kHeight = 24;

core::UString LineOf(int Length) {
  core::UString s;
  s.reserve(size_t(Length));
  for (int i = 0; i < Length; ++i) s += char16_t(i % 7 == 6 ? u' ' : u'a' + i % 26);
  return s;
}

struct TRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::fixture::TPaintingCanvas Canvas{kWidth, kHeight};
  TRig() { Canvas.RecordTexts = false; }
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

void BM_Typing(benchmark::State& State) {
  TRig& rig = Rig();
  const core::UString typed = LineOf(kTyped);
  for (auto _ : State) {
    State.PauseTiming();
    gui::TFrameControl* root = core::Create<gui::TFrameControl>(rig.Device->CreateRootFrame().Detach());
    root->SetSize(kWidth, kHeight);
    controls::TFrameEditText* edit = controls::CreateFrameEditText(root->CreateChildFrame(), u"edit");
    edit->SetBoundsRect({0, 0, kWidth, kHeight});
    edit->NoUndo = 1;
    edit->SetText(LineOf(kLine));
    edit->SetFocus();
    edit->MoveCaret(0, kLine);
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Kind = gui::kkChar;
    State.ResumeTiming();
    for (char16_t c : typed) {
      key->Key = c;
      key->Handled = 0;
      edit->KeyboardEvent(key.Get());
      gui::fixture::ExposeAndPaint(root->Frame, rig.Device.Get(), &rig.Canvas, kWidth, kHeight);
    }
    State.PauseTiming();
    if (edit->GetText().size() != size_t(kLine + kTyped)) State.SkipWithError("the typing did not reach the text");
    {
      gui::THandlerScope scope;
      root->Free();
    }
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kTyped);
}

// The font an edit text draws with on the rig's device.
text::TFontParams EditFont(TRig& Rig) {
  gui::TFrameControl* root = core::Create<gui::TFrameControl>(Rig.Device->CreateRootFrame().Detach());
  controls::TFrameEditText* edit = controls::CreateFrameEditText(root->CreateChildFrame(), u"edit");
  const text::TFontParams font = edit->Store->Font;
  gui::THandlerScope scope;
  root->Free();
  return font;
}

void BM_Element(benchmark::State& State) {
  TRig& rig = Rig();
  const text::TFontParams font = EditFont(rig);
  const core::UString typed = LineOf(kTyped);
  for (auto _ : State) {
    State.PauseTiming();
    core::UString line = LineOf(kLine);
    State.ResumeTiming();
    for (char16_t c : typed) {
      line += c;
      core::TRef<text::TTextElement> e = rig.Device->CreateTextElement(line, 1, int32_t(line.size()), font, 0);
      const int32_t x = kWidth - 1 - e->GetTextWidth();  // the end in view, as the edit scrolls it
      rig.Canvas.BeginArea({0, 0, kWidth, kHeight});
      rig.Canvas.Origin = {0, 0};
      rig.Canvas.ClipRect = {0, 0, kWidth, kHeight};
      rig.Canvas.DrawText(e.Get(), {x, 0}, 0);
      rig.Canvas.EndArea();
    }
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kTyped);
}

BENCHMARK(BM_Typing)->Name("EditTyping1000/xyl")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Element)->Name("EditTyping1000/element")->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  bench::TRatioReporter reporter({"element"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%d characters typed at the end of a %d-character line; the reference builds and draws that line's "
              "text element per keystroke)\n",
              kTyped, kLine);
  reporter.PrintRatio("EditTyping1000/xyl/repeats:5", "EditTyping1000/element/repeats:5", "EditTyping1000 (median)");
  benchmark::Shutdown();
  return 0;
}
