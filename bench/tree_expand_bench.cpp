// Expanding the root of a 5,000-node tree on a frame list (the root's 49
// branches are expanded already, each with 101 leaves, and one leaf of its
// own follows them, so the expansion shows the other 4,999 rows) against setting the visibility and the
// selectability of the same 4,999 rows directly, both inside one
// BeginUpdate/EndUpdate of the list, in the same run (ratio expand / direct;
// goal <= 2). Both sides must lay the list out exactly once; the layouts are
// counted and reported.
//
// Headless: the list lives on a recording device, nothing is drawn. Medians
// of 5 interleaved repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/core/tests/frame_fixture.h"
#include "gui/lists/frame_list.h"
#include "gui/lists/tree_items.h"

namespace {

constexpr int kBranches = 49, kLeaves = 101;  // 1 + 49 + 49 x 101 + 1 = 5,000 nodes

class TFixedRow : public lists::TFrameListItem {
 public:
  TFixedRow(lists::TFrameList* AList, int32_t AIndex) : TFrameListItem(AList, AIndex) {}

 protected:
  int32_t MeasureHeight(int32_t) override { return 18; }
};

struct TRig {
  core::TRef<gui::fixture::TRecordingDevice> Device = core::New<gui::fixture::TRecordingDevice>();
  gui::TFrameControl* Root = nullptr;
  lists::TFrameList* List = nullptr;
  lists::TTreeItem* Tree = nullptr;
  std::vector<lists::TFrameListItem*> Rows;  // every row but the root's

  TRig() {
    gui::THandlerScope scope;
    Root = core::Create<gui::TFrameControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(300, 600);
    List = core::Create<lists::TFrameList>(Root->CreateChildFrame());
    List->SetSize(300, 600);
    List->BeginUpdate();
    Tree = core::Create<lists::TTreeItem>(nullptr, u"root");
    Tree->SetRow(core::Create<TFixedRow>(List, List->GetCount()));
    for (int b = 0; b < kBranches; ++b) {
      lists::TTreeItem* branch = core::Create<lists::TTreeItem>(Tree, u"branch");
      branch->SetRow(core::Create<TFixedRow>(List, List->GetCount()));
      Rows.push_back(branch->Row);
      for (int l = 0; l < kLeaves; ++l) {
        lists::TTreeItem* leaf = core::Create<lists::TTreeItem>(branch, u"leaf");
        leaf->SetRow(core::Create<TFixedRow>(List, List->GetCount()));
        Rows.push_back(leaf->Row);
      }
      branch->SetExpanded(lists::tsExpanded);
    }
    lists::TTreeItem* leaf = core::Create<lists::TTreeItem>(Tree, u"leaf");
    leaf->SetRow(core::Create<TFixedRow>(List, List->GetCount()));
    Rows.push_back(leaf->Row);
    List->EndUpdate();
  }
  int VisibleRows() const {
    int n = 0;
    for (lists::TFrameListItem* row : Rows) n += row->GetVisible();
    return n;
  }
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

void BM_Expand(benchmark::State& State) {
  TRig& rig = Rig();
  int32_t layouts = 0;
  for (auto _ : State) {
    State.PauseTiming();
    rig.Tree->SetExpanded(lists::tsExpanded);  // the other side may have left the rows shown
    rig.Tree->SetExpanded(lists::tsCollapsed);
    const int32_t before = rig.List->Layouts;
    State.ResumeTiming();
    rig.List->BeginUpdate();
    rig.Tree->SetExpanded(lists::tsExpanded);
    rig.List->EndUpdate();
    State.PauseTiming();
    layouts = rig.List->Layouts - before;
    if (rig.VisibleRows() != int(rig.Rows.size()))
      State.SkipWithError("the expansion did not show every row");
    State.ResumeTiming();
  }
  State.counters["layouts"] = layouts;
}

void BM_Direct(benchmark::State& State) {
  TRig& rig = Rig();
  int32_t layouts = 0;
  for (auto _ : State) {
    State.PauseTiming();
    rig.List->BeginUpdate();
    for (lists::TFrameListItem* row : rig.Rows) {
      row->SetVisible(false);
      row->SetSelectable(false);
    }
    rig.List->EndUpdate();
    const int32_t before = rig.List->Layouts;
    State.ResumeTiming();
    rig.List->BeginUpdate();
    for (lists::TFrameListItem* row : rig.Rows) {
      row->SetVisible(true);
      row->SetSelectable(true);
      row->Invalidate();
    }
    rig.List->EndUpdate();
    State.PauseTiming();
    layouts = rig.List->Layouts - before;
    if (rig.VisibleRows() != int(rig.Rows.size())) State.SkipWithError("the rows were not all shown");
    State.ResumeTiming();
  }
  State.counters["layouts"] = layouts;
}

BENCHMARK(BM_Expand)->Name("TreeExpand5000/xyl")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_Direct)->Name("TreeExpand5000/direct")->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  bench::TRatioReporter reporter({"direct"});
  gui::THandlerScope scope;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "(expanding the root of a %d-node tree; the reference shows the same %d rows directly; both inside "
      "one list update, one layout each, see the layouts counter)\n",
      2 + kBranches + kBranches * kLeaves, 1 + kBranches + kBranches * kLeaves);
  reporter.PrintRatio("TreeExpand5000/xyl/repeats:5", "TreeExpand5000/direct/repeats:5",
                      "TreeExpand5000 (median)");
  benchmark::Shutdown();
  return 0;
}
