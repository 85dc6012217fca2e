// A rubber band swept over a list box of 5,000 rows, the marks applied on
// every placement of the band, against what it must at least do: intersect
// the same 5,000 row rectangles with the same band rectangles in a plain
// loop and store each answer (ratio band / loop; goal <= 3).
//
// Headless: the list box lives on a control tree without a window, tall
// enough that every row is in view, and the band is driven by the mouse
// helper's own entry with move events, upward from below the last row in
// 100 steps, as a user sweeping the band does. Medians of 5 interleaved
// repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/core/input_types.h"
#include "gui/core/tests/frame_fixture.h"
#include "gui/lists/list_box.h"

namespace {

constexpr int32_t kRows = 5000, kRowH = 20, kSteps = 100;
constexpr int32_t kBoxW = 220, kBoxH = kRows * kRowH + 40;

class TRow : public lists::TFrameListItem {
 public:
  TRow(lists::TFrameList* AList, int32_t AIndex) : TFrameListItem(AList, AIndex) {
    SetSelectable(true);
    InvalidateSizeCache();
  }

 protected:
  int32_t MeasureWidth() override { return 100; }
  int32_t MeasureHeight(int32_t) override { return kRowH; }
};

// The band's corner at step I: from the empty space right of the rows below
// the last one, up to the top and left into the rows.
core::TPoint SweepPoint(int32_t I) {
  return {150 - 100 * I / kSteps, kBoxH - 10 - int32_t(int64_t(kBoxH - 20) * I / kSteps)};
}

struct TRig {
  core::TRef<gui::fixture::TRecordingDevice> Device = core::New<gui::fixture::TRecordingDevice>();
  gui::TFrameControl* Root = nullptr;
  lists::TFrameListBox* Box = nullptr;
  lists::TMouseListBoxHelper* Helper = nullptr;

  TRig() {
    gui::THandlerScope scope;
    Root = core::Create<gui::TFrameControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(kBoxW, kBoxH);
    Box = lists::CreateFrameListBox(Root, u"box");
    Box->SetSize(kBoxW, kBoxH);
    Box->List->BeginUpdate();
    for (int32_t i = 0; i < kRows; ++i) core::Create<TRow>(Box->List, i);
    Box->List->EndUpdate();
    Helper = lists::GetMouseListBoxHelper(Box);
  }
  void Send(int32_t Kind, core::TPoint At, uint32_t Shift) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Shift = int32_t(Shift);
    m->Button = Kind == gui::maMove ? gui::mbNone : gui::mbLeft;
    m->ScreenPos = At;
    m->Pos = At;
    Helper->HandleMouse(Box->ViewPanel, m.Get());
  }
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the last run may still read it
  return *rig;
}

void BM_Band(benchmark::State& State) {
  TRig& rig = Rig();
  for (auto _ : State) {
    gui::THandlerScope scope;
    rig.Send(gui::maDown, SweepPoint(0), gui::ssLeft);
    for (int32_t i = 1; i <= kSteps; ++i) rig.Send(gui::maMove, SweepPoint(i), gui::ssLeft);
    rig.Send(gui::maUp, SweepPoint(kSteps), 0);
  }
  if (!rig.Box->List->GetItem(0)->Selected || !rig.Box->List->GetItem(kRows - 1)->Selected)
    State.SkipWithError("the sweep did not mark every row");
  State.SetItemsProcessed(int64_t(State.iterations()) * kRows * kSteps);
}

void BM_Loop(benchmark::State& State) {
  std::vector<core::TRect> rows(kRows);
  for (int32_t i = 0; i < kRows; ++i) rows[size_t(i)] = {0, i * kRowH, kBoxW, (i + 1) * kRowH};
  std::vector<uint8_t> marks(kRows);
  const core::TPoint anchor = SweepPoint(0);
  for (auto _ : State) {
    for (int32_t s = 1; s <= kSteps; ++s) {
      const core::TPoint p = SweepPoint(s);
      const core::TRect band{std::min(anchor.X, p.X), std::min(anchor.Y, p.Y), std::max(anchor.X, p.X),
                             std::max(anchor.Y, p.Y)};
      for (size_t i = 0; i < rows.size(); ++i) {
        const core::TRect& r = rows[i];
        marks[i] = r.Left < band.Right && band.Left < r.Right && r.Top < band.Bottom && band.Top < r.Bottom;
      }
      benchmark::DoNotOptimize(marks.data());
    }
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kRows * kSteps);
}

BENCHMARK(BM_Band)->Name("ListBoxBand5000/xyl")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Loop)->Name("ListBoxBand5000/loop")->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  bench::TRatioReporter reporter({"loop"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "(%d rows, %d band placements a sweep; the reference intersects the same rectangles in a loop)\n",
      kRows, kSteps);
  reporter.PrintRatio("ListBoxBand5000/xyl/repeats:5", "ListBoxBand5000/loop/repeats:5",
                      "ListBoxBand5000 (median)");
  benchmark::Shutdown();
  return 0;
}
