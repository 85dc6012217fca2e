// Input routing over 2,000 drawn controls (40 row panels of 50 controls on a
// 1920 x 1080 client): 10^5 scripted mouse events (moves, presses with drags
// and releases, wheel turns) dispatched through the tree against hit testing
// the same points alone (FindFrameAt) in the same run (ratio: dispatch / hit
// testing; goal <= 2).
#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/core/tests/frame_fixture.h"

namespace {

using gui::fixture::TRecordingDevice;

constexpr int kWidth = 1920, kHeight = 1080, kRows = 40, kColumns = 50, kEvents = 100000;
constexpr int kCellW = kWidth / kColumns, kCellH = kHeight / kRows;

struct TEvent {
  core::TPoint Pos;
  int32_t Shift, Kind, ButtonOrDelta;
};

// A pointer wandering over the client: mostly moves, a press, drag and
// release now and then, and wheel turns; a fixed sequence for every run.
std::vector<TEvent> Script() {
  std::vector<TEvent> events;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  int32_t x = kWidth / 2, y = kHeight / 2, held = 0;
  while (int(events.size()) < kEvents) {
    x = (x + int32_t(next() % 61) - 30 + kWidth) % kWidth;
    y = (y + int32_t(next() % 41) - 20 + kHeight) % kHeight;
    const uint32_t r = next() % 100;
    if (held) {
      events.push_back({{x, y}, 0x10, r < 10 ? 2 : 0, r < 10 ? 1 : 0});
      if (r < 10) held = 0;
    } else if (r < 5) {
      events.push_back({{x, y}, 0x10, 1, 1});
      held = 1;
    } else if (r < 10) {
      events.push_back({{x, y}, 0, 4, r < 7 ? 1 : -1});
    } else {
      events.push_back({{x, y}, 0, 0, 0});
    }
  }
  return events;
}

struct TTree {
  core::TRef<TRecordingDevice> Device = core::New<TRecordingDevice>();
  gui::TFrameControl* Root = nullptr;
  gui::THandlerScope* Scope = new gui::THandlerScope;
  std::vector<TEvent> Events = Script();

  TTree() {
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Detach());
    Root->SetSize(kWidth, kHeight);
    for (int row = 0; row < kRows; ++row) {
      auto* panel = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
      panel->SetBoundsRect({0, row * kCellH, kWidth, (row + 1) * kCellH});
      for (int column = 0; column < kColumns; ++column) {
        auto* leaf = core::Create<gui::TFrameControl>(panel->CreateChildFrame());
        leaf->SetBoundsRect({column * kCellW + 1, 1, (column + 1) * kCellW - 1, kCellH - 1});
        leaf->AcceptsWheel = row % 2;  // the others pass the wheel to their panel
      }
    }
  }
  ~TTree() {
    Root->Free();
    delete Scope;
  }
};

void BM_Dispatch(benchmark::State& State) {
  TTree tree;
  int64_t hovered = 0;
  for (auto _ : State) {
    for (const TEvent& e : tree.Events)
      tree.Device->DispatchMouse(tree.Root->Frame, e.Pos, e.Pos, e.Shift, e.Kind, e.ButtonOrDelta, true);
    hovered += tree.Device->Hovered != nullptr;
  }
  benchmark::DoNotOptimize(hovered);
  State.SetItemsProcessed(int64_t(State.iterations()) * kEvents);
}

void BM_HitTestAlone(benchmark::State& State) {
  TTree tree;
  core::TRef<gui::TMouseEx> mouse = core::New<gui::TMouseEx>();
  int64_t hits = 0;
  for (auto _ : State) {
    for (const TEvent& e : tree.Events) {
      gui::TDrawFrame* found = nullptr;
      mouse->Pos = e.Pos;
      mouse->Kind = e.Kind;
      hits += tree.Device->FindFrameAt(tree.Root->Frame, mouse.Get(), found);
    }
  }
  benchmark::DoNotOptimize(hits);
  State.SetItemsProcessed(int64_t(State.iterations()) * kEvents);
}

BENCHMARK(BM_Dispatch)->Name("Route100k/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTestAlone)->Name("Route100k/hittest")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"hittest"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%d events over %d controls in %d rows on %dx%d)\n", kEvents, kRows * kColumns, kRows, kWidth,
              kHeight);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
