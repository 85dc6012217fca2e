// Laying out a 300-row property list (a caption and an edit box a row) after
// a resize against placing the same 300 captions and 300 edit boxes at the
// same rectangles by hand, in the same run (ratio list / by hand; goal <= 1.3).
//
// Headless: both sides are control trees on the control tests' text device,
// nothing is drawn. Each iteration switches between two widths, so every
// layout moves and sizes every control; the hand-placed side takes the
// rectangles the list gave its rows at each width. Medians of 5 interleaved
// repetitions.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/utf8.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/prop_list.h"
#include "gui/core/frame_caption.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/lists/scroll_box.h"

namespace {

constexpr int kRows = 300;
constexpr std::array<int32_t, 2> kWidths{420, 433};
constexpr int32_t kHeight = 400;

core::UString CaptionOf(int Row) { return core::UTF8ToUTF16("Parameter " + std::to_string(Row)); }

// Where one row's caption and edit box lie in the content, at one width.
struct TPlaced {
  core::TRect Caption, Edit;
};

// The list, and the rectangles its layout gave at each width.
struct TListRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::TFrameControl* Root = nullptr;
  controls::TFramePropList* List = nullptr;
  std::array<std::vector<TPlaced>, 2> Placed;

  TListRig() {
    Root = core::Create<gui::TFrameControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(kWidths[1], kHeight);
    List = controls::CreateFramePropList(Root, u"props");
    for (int i = 0; i < kRows; ++i) {
      controls::TFramePropItem* row =
          controls::AddPropItem(List, controls::TFramePropItem::lkCaption, CaptionOf(i));
      controls::TFrameEdit* edit = controls::CreateFrameEdit(row->CreateChildFrame());
      edit->SetText(u"12.5");
      row->SetEditor(edit);
    }
    for (size_t w = 0; w < kWidths.size(); ++w) {
      List->SetSize(kWidths[w], kHeight);
      for (controls::TFramePropItem* row : List->Items) {
        const core::TPoint at = row->GetPosition();
        core::TRect c = row->Label->GetBoundsRect(), e = row->Editor->GetBoundsRect();
        c = {c.Left + at.X, c.Top + at.Y, c.Right + at.X, c.Bottom + at.Y};
        e = {e.Left + at.X, e.Top + at.Y, e.Right + at.X, e.Bottom + at.Y};
        Placed[w].push_back({c, e});
      }
    }
  }
};

TListRig& ListRig() {
  static TListRig* rig = new TListRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

// The same captions and edit boxes straight in a scroll box's content, as
// large as the list's.
struct THandRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::TFrameControl* Root = nullptr;
  lists::TFrameScrollBox* Box = nullptr;
  std::vector<gui::TFrameCaption*> Captions;
  std::vector<controls::TFrameEdit*> Edits;

  explicit THandRig(const TListRig& List) {
    Root = core::Create<gui::TFrameControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(kWidths[1], kHeight);
    Box = lists::CreateFrameScrollBox(Root, u"box");
    Box->SetSize(kWidths[1], kHeight);
    Box->ContentPanel->SetSize(List.List->ContentPanel->Width, List.List->ContentPanel->Height);
    for (int i = 0; i < kRows; ++i) {
      auto* caption = core::Create<gui::TFrameCaption>(Box->CreateChildFrame());
      caption->SetCaption(CaptionOf(i));
      caption->SetAllowEllipsis(true);
      controls::TFrameEdit* edit = controls::CreateFrameEdit(Box->CreateChildFrame());
      edit->SetText(u"12.5");
      Captions.push_back(caption);
      Edits.push_back(edit);
    }
  }
};

THandRig& HandRig() {
  static THandRig* rig = new THandRig(ListRig());
  return *rig;
}

void BM_List(benchmark::State& State) {
  TListRig& rig = ListRig();
  size_t w = 0;
  for (auto _ : State) {
    w ^= 1;
    rig.List->SetSize(kWidths[w], kHeight);
  }
  if (rig.List->Items.back()->Width != rig.List->UsableWidth() || rig.List->Width != kWidths[w])
    State.SkipWithError("the rows did not follow the width");
  State.SetItemsProcessed(int64_t(State.iterations()) * kRows);
}

void BM_Hand(benchmark::State& State) {
  TListRig& list = ListRig();
  THandRig& rig = HandRig();
  size_t w = 0;
  for (auto _ : State) {
    w ^= 1;
    const std::vector<TPlaced>& placed = list.Placed[w];
    for (int i = 0; i < kRows; ++i) {
      rig.Captions[size_t(i)]->SetBoundsRect(placed[size_t(i)].Caption);
      rig.Edits[size_t(i)]->SetBoundsRect(placed[size_t(i)].Edit);
    }
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kRows);
}

BENCHMARK(BM_List)->Name("PropListLayout300/xyl")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_Hand)->Name("PropListLayout300/by_hand")->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  gui::THandlerScope scope;
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  bench::TRatioReporter reporter({"by_hand"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "(%d rows of a caption and an edit box laid out after a resize; the reference places the same "
      "controls at the same rectangles by hand)\n",
      kRows);
  reporter.PrintRatio("PropListLayout300/xyl/repeats:5", "PropListLayout300/by_hand/repeats:5",
                      "PropListLayout300 (median)");
  benchmark::Shutdown();
  return 0;
}
