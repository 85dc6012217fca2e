// Loading a 2 MB log (20,000 lines, every 100th a 5,000-character word
// without a space) into a word-wrapped memo in one update (the paste, the
// paragraphs, their runs, elements and lines, the memo's layout) against
// the least any loader must do with the same text: one text element per
// paragraph, measured, in the same run (ratio load / elements; goal <= 1.5).
// A third entry makes and lays out the same paragraph controls without the
// memo, to tell the memo's own share from its paragraphs'.
//
// Headless: both sides measure through the control tests' text device; no
// window is timed. Medians of 5 interleaved repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/controls/memo.h"
#include "gui/controls/scroll_bar.h"
#include "gui/core/tests/control_fixture.h"
#include "text/text_element.h"

namespace {

// The smoke run of CI (XYL_BENCH_SMOKE set by ./bench.sh --smoke) loads a
// tenth of the log.
const int kLines = std::getenv("XYL_BENCH_SMOKE") ? 2000 : 20000;
constexpr int kLongEvery = 100, kLong = 5000;
constexpr int kWidth = 600, kHeight = 400;

// The log: short lines of words, every kLongEvery-th one word of kLong letters.
const core::UString& Log() {
  static const core::UString text = [] {
    core::UString s;
    for (int i = 0; i < kLines; ++i) {
      if (i > 0) s += u"\r\n";
      if (i % kLongEvery == kLongEvery - 1) {
        for (int k = 0; k < kLong; ++k) s += char16_t(u'a' + (i + k) % 26);
      } else {
        for (int k = 0; k < 50 + i % 3; ++k) s += char16_t(k % 6 == 5 ? u' ' : u'a' + (i + k) % 26);
      }
    }
    return s;
  }();
  return text;
}

struct TRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

void BM_Load(benchmark::State& State) {
  TRig& rig = Rig();
  const core::UString& text = Log();
  for (auto _ : State) {
    State.PauseTiming();
    gui::TFrameControl* root = core::Create<gui::TFrameControl>(rig.Device->CreateRootFrame().Detach());
    root->SetSize(kWidth, kHeight);
    controls::TFrameMemo* memo = controls::CreateMemo(root->CreateChildFrame(), u"memo");
    memo->SetBoundsRect({0, 0, kWidth, kHeight});
    memo->SetWordWrap(true);
    memo->SetUndoLocked(true);
    const int32_t elementsBefore = rig.Device->ElementsMade;
    const int64_t measuredBefore = rig.Device->UnitsMeasured;
    State.ResumeTiming();
    memo->BeginUpdate();
    memo->ReplaceSelection(text);
    memo->EndUpdate();
    State.PauseTiming();
    if (memo->GetLineCount() != kLines) State.SkipWithError("the memo did not take every line");
    // What the load cost the device: elements made and UTF-16 units measured.
    State.counters["elements"] = double(rig.Device->ElementsMade - elementsBefore);
    State.counters["measured"] = double(rig.Device->UnitsMeasured - measuredBefore);
    {
      gui::THandlerScope scope;
      root->Free();
    }
    State.ResumeTiming();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(text.size()));
}

void BM_Elements(benchmark::State& State) {
  TRig& rig = Rig();
  const core::UString& text = Log();
  text::TFontParams font;
  {
    gui::TFrameControl* root = core::Create<gui::TFrameControl>(rig.Device->CreateRootFrame().Detach());
    controls::TFrameMemo* memo = controls::CreateMemo(root->CreateChildFrame(), u"memo");
    font = memo->Font;
    gui::THandlerScope scope;
    root->Free();
  }
  std::vector<core::UString> paragraphs = controls::SplitAtLineBreaks(text);
  int64_t widths = 0;
  for (auto _ : State) {
    std::vector<core::TRef<text::TTextElement>> elements;
    elements.reserve(paragraphs.size());
    for (const core::UString& p : paragraphs) {
      core::TRef<text::TTextElement> e = rig.Device->CreateTextElement(p, 1, int32_t(p.size()), font, 0);
      if (e) widths += e->GetTextWidth();
      elements.push_back(std::move(e));
    }
    benchmark::DoNotOptimize(widths);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(text.size()));
}

// The memo's own share: the same paragraph controls made, filled and laid
// out at the memo's wrap width on a plain parent, without the memo.
void BM_Paragraphs(benchmark::State& State) {
  TRig& rig = Rig();
  const std::vector<core::UString> paragraphs = controls::SplitAtLineBreaks(Log());
  for (auto _ : State) {
    State.PauseTiming();
    gui::TFrameControl* root = core::Create<gui::TFrameControl>(rig.Device->CreateRootFrame().Detach());
    root->SetSize(kWidth, kHeight);
    State.ResumeTiming();
    int32_t y = 0;
    for (const core::UString& text : paragraphs) {
      auto* p = core::Create<controls::TFrameMultiline>(root->CreateChildFrame());
      p->SetWordWrap(true);
      p->SetText(text);
      p->SetSize(kWidth - 10, p->Height);
      const int32_t h = p->GetHeightFor(kWidth - 10);
      p->SetBoundsRect({0, y, kWidth - 10, y + h});
      y += h;
    }
    State.PauseTiming();
    {
      gui::THandlerScope scope;
      root->Free();
    }
    State.ResumeTiming();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Log().size()));
}

BENCHMARK(BM_Load)->Name("MemoLoad2MB/xyl")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Elements)->Name("MemoLoad2MB/elements")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Paragraphs)->Name("MemoLoad2MB/paragraphs")->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  controls::StartScrollBarUnit();
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  bench::TRatioReporter reporter({"elements"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "(%d lines, every %dth a %d-letter word, into a wrapped %dx%d memo in one update; the reference "
      "builds and measures one text element per paragraph)\n",
      kLines, kLongEvery, kLong, kWidth, kHeight);
  reporter.PrintRatio("MemoLoad2MB/xyl/repeats:5", "MemoLoad2MB/elements/repeats:5", "MemoLoad2MB (median)");
  reporter.PrintRatio("MemoLoad2MB/xyl/repeats:5", "MemoLoad2MB/paragraphs/repeats:5",
                      "memo / its paragraphs alone");
  benchmark::Shutdown();
  return 0;
}
