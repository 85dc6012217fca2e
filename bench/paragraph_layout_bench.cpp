// Laying out a 2 MB log as wrapped paragraphs (20,000 lines, one in ten a
// 5,000-character word without a space) against what each paragraph must
// at least cost: one text element of the same text, measured, in the same
// run (ratio paragraphs / elements). Each paragraph control gets its text
// once at a fixed width, as a memo loading the log makes them.
//
// Headless: both sides measure through the control tests' text device.
// Medians of 5 interleaved repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/controls/multiline_text.h"
#include "gui/core/tests/control_fixture.h"
#include "text/text_element.h"

namespace {

constexpr int kLongEvery = 10, kLongLength = 5000;
// The smoke run of CI (XYL_BENCH_SMOKE set by ./bench.sh --smoke) lays out
// a tenth of the log: it shows the benchmark runs, its figures mean nothing.
const int kLines = std::getenv("XYL_BENCH_SMOKE") ? 2000 : 20000;
constexpr int kWidth = 600;

// The log: timestamped lines of words, every tenth one long word.
const std::vector<core::UString>& Log() {
  static const std::vector<core::UString> lines = [] {
    std::vector<core::UString> out;
    for (int i = 0; i < kLines; ++i) {
      if (i % kLongEvery == kLongEvery - 1) {
        core::UString word;
        for (int k = 0; k < kLongLength; ++k) word += char16_t(u'a' + (k * 7 + i) % 26);
        out.push_back(word);
        continue;
      }
      const std::string line = "2026-12-30 12:" + std::to_string(10 + i % 50) + ":" + std::to_string(10 + i % 47) +
                               " INFO worker " + std::to_string(i) +
                               " finished the task it was given and wrote this line";
      out.emplace_back(line.begin(), line.end());
    }
    return out;
  }();
  return lines;
}

struct TRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::TFrameControl* Root = nullptr;
  text::TFontParams Font;
  TRig() {
    Root = core::Create<gui::TFrameControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(kWidth, 400);
    auto* probe = core::Create<controls::TFrameMultiline>(Root->CreateChildFrame());
    probe->GetFont(Font);
  }
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

void BM_Paragraphs(benchmark::State& State) {
  TRig& rig = Rig();
  const std::vector<core::UString>& log = Log();
  int64_t lines = 0;
  for (auto _ : State) {
    State.PauseTiming();
    gui::TFrameControl* holder = core::Create<gui::TFrameControl>(rig.Root->CreateChildFrame());
    State.ResumeTiming();
    for (const core::UString& text : log) {
      auto* p = core::Create<controls::TFrameMultiline>(holder->CreateChildFrame());
      p->SetWordWrap(true);
      p->SetSize(kWidth, 20);
      p->SetText(text);
      lines += p->LineCount();
    }
    State.PauseTiming();
    {
      // From the last paragraph: each leaves the end of its parent's lists.
      gui::THandlerScope scope;
      for (int32_t i = holder->ChildCount - 1; i >= 0; --i)
        core::TRef<gui::TFrameControl>::Adopt(holder->ExtractChildAt(i));
      holder->Free();
    }
    State.ResumeTiming();
  }
  benchmark::DoNotOptimize(lines);
  State.SetItemsProcessed(int64_t(State.iterations()) * kLines);
}

void BM_Elements(benchmark::State& State) {
  TRig& rig = Rig();
  const std::vector<core::UString>& log = Log();
  int64_t width = 0;
  for (auto _ : State) {
    for (const core::UString& text : log) {
      core::TRef<text::TTextElement> e = rig.Device->CreateTextElement(text, 1, int32_t(text.size()), rig.Font, 0);
      width += e->GetTextWidth();
    }
  }
  benchmark::DoNotOptimize(width);
  State.SetItemsProcessed(int64_t(State.iterations()) * kLines);
}

BENCHMARK(BM_Paragraphs)->Name("ParagraphLog/xyl")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Elements)->Name("ParagraphLog/element")->Unit(benchmark::kMillisecond)->Repetitions(5);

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
  std::printf("(%d log lines, every %dth a %d-character word, wrapped at %d pixels; the reference makes and measures "
              "one text element per line)\n",
              kLines, kLongEvery, kLongLength, kWidth);
  reporter.PrintRatio("ParagraphLog/xyl/repeats:5", "ParagraphLog/element/repeats:5", "ParagraphLog (median)");
  benchmark::Shutdown();
  return 0;
}
