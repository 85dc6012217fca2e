// The frame tree's passes over 2,000 drawn controls on a 1920 x 1080 client
// (40 row panels of 50 coloured controls each): a full exposure and paint
// pass against filling the same 2,000 rectangles with the GDI drawer alone in
// the same run (ratio: ours / drawer; goal <= 1.3), and the pass after one
// control moved against the full pass (goal <= 0.05).
#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/core/tests/frame_fixture.h"

namespace {

using gui::fixture::TColorControl;
using gui::fixture::TDrawerCanvas;
using gui::fixture::TRecordingDevice;

// Times the exposure and paint passes of a real frame tree, and a plain loop that hands the same
// cell rectangles and colours straight to the drawer. TTree owns the device, the root and the
// canvas, and its constructor runs one full pass so that timing starts from a painted tree. Pass
// reads the rectangles the exposure step left in the device, so exposure has to come before
// painting. The moved-control case reuses Pass without invalidating the leaves first.
constexpr int kWidth = 1920, kHeight = 1080, kRows = 40, kColumns = 50;
// Integer division gives cells of 38 x 27, so 50 columns cover 1900 pixels and the last 20 on the
// right hold no control.
constexpr int kCellW = kWidth / kColumns, kCellH = kHeight / kRows;

uint32_t ColorOf(int Row, int Column) {
  // The largest values are 39 * 6 = 234 and 49 * 5 = 245, so no channel spills into its neighbour.
  return 0xFF000000u | uint32_t(Row * 6) << 16 | uint32_t(Column * 5) << 8 | 0x40;
}
core::TRect CellRect(int Row, int Column) {
  // One pixel is left free on each side: cell (0, 0) is {1, 1, 37, 26} and the next column starts
  // at 39.
  return {Column * kCellW + 1, Row * kCellH + 1, (Column + 1) * kCellW - 1, (Row + 1) * kCellH - 1};
}

struct TTree {
  core::TRef<TRecordingDevice> Device = core::New<TRecordingDevice>();
  gui::TFrameControl* Root = nullptr;
  std::vector<TColorControl*> Leaves;
  TDrawerCanvas Canvas{kWidth, kHeight};

  TTree() {
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Detach());
    Root->SetSize(kWidth, kHeight);
    for (int row = 0; row < kRows; ++row) {
      auto* panel = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
      panel->SetBoundsRect({0, row * kCellH, kWidth, (row + 1) * kCellH});
      for (int column = 0; column < kColumns; ++column) {
        auto* leaf = core::Create<TColorControl>(panel->CreateChildFrame(), ColorOf(row, column));
        // Row 0 for each panel, because a leaf's bounds are relative to its panel, which already
        // sits at row * kCellH. Passing row would add the offset twice.
        const core::TRect r = CellRect(0, column);
        leaf->SetBoundsRect(r);
        Leaves.push_back(leaf);
      }
    }
    FullPass();
  }
  ~TTree() {
    gui::THandlerScope scope;
    Root->Free();
  }
  // The exposure pass, then the paint of what it damaged.
  void Pass() {
    Device->Clear();
    gui::UpdateExposure(Root->Frame, {0, 0}, {0, 0, kWidth, kHeight});
    core::TRect damaged;
    // Separate damage merges into one bounding rectangle, so a moved control's old and new places
    // are painted together.
    for (const core::TRect& r : Device->Rects) gui::RectUnion(damaged, r);
    if (gui::IsEmptyRect(damaged)) return;
    Canvas.BeginArea(damaged);
    gui::PaintFrames(&Canvas, Root->Frame, {0, 0}, damaged);
    Canvas.EndArea();
  }
  void FullPass() {
    // Without this a repeated pass would find no damage and return before painting.
    for (TColorControl* leaf : Leaves) leaf->Invalidate();
    Pass();
  }
};

void BM_FullPass(benchmark::State& State) {
  TTree tree;
  for (auto _ : State) tree.FullPass();
  State.SetItemsProcessed(int64_t(State.iterations()) * kRows * kColumns);
}

void BM_DrawerAlone(benchmark::State& State) {
  TDrawerCanvas canvas(kWidth, kHeight);
  std::vector<core::TRect> rects;
  std::vector<uint32_t> colors;
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      rects.push_back(CellRect(row, column));
      colors.push_back(ColorOf(row, column));
    }
  for (auto _ : State) {
    canvas.Drawer->BeginPaint();
    canvas.Drawer->InvalidateRect({0, 0, kWidth, kHeight});
    for (size_t i = 0; i < rects.size(); ++i) canvas.Drawer->FillRect(rects[i], colors[i]);
    core::TRect r;
    canvas.Drawer->EndPaint(r);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kRows * kColumns);
}

void BM_OneMoved(benchmark::State& State) {
  TTree tree;
  // Leaves are stored row by row, so index 1000 is row 20, column 0.
  TColorControl* moving = tree.Leaves[tree.Leaves.size() / 2];
  const core::TPoint home = moving->GetPosition();
  bool away = false;
  for (auto _ : State) {
    // Flipping between home and home + (7, 3) makes each round a real move.
    away = !away;
    moving->SetPosition(home.X + (away ? 7 : 0), home.Y + (away ? 3 : 0));
    tree.Pass();
  }
}

BENCHMARK(BM_FullPass)->Name("FramePass2000/xyl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawerAlone)->Name("FramePass2000/drawer")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneMoved)->Name("FramePassOneMoved/xyl")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"drawer"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%d controls in %d rows on %dx%d)\n", kRows * kColumns, kRows, kWidth, kHeight);
  reporter.PrintRatios();
  reporter.PrintRatio("FramePassOneMoved/xyl", "FramePass2000/xyl", "one control moved / full pass");
  benchmark::Shutdown();
  return 0;
}
