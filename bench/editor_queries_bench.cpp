// The file browser's selection test: HasSelectedVideoFile on a 100,000-item
// list with only its last item selected, against a plain loop calling
// IsVideoFileName on the same names, in the same run. After the table the
// ratio (our time / the loop's; below 1 is faster; goal 1.2 or below) follows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "editor/main/editor_queries.h"
#include "project/file_kinds.h"

namespace {

constexpr int32_t kItems = 100000;

// The browser's list as the view of a folder holds it: names and flags.
class TBenchFileList : public editor::TFileListView {
 public:
  TBenchFileList() {
    const char16_t* const exts[] = {u"jpg", u"PNG", u"mp3", u"avi", u"txt", u"Mp4", u"xyl", u"wav"};
    Items_.resize(kItems);
    Selected_.assign(kItems, 0);
    for (int32_t i = 0; i < kItems; ++i) {
      std::u16string name = u"/home/user/Pictures/trip.2019/item_";
      for (char c : std::to_string(i)) name += char16_t(c);
      Items_[size_t(i)].FileName = name + u"." + exts[i % 8];
      Items_[size_t(i)].IsFolder = i % 50 == 0;
    }
    Items_.back().FileName = u"/home/user/Videos/last.mkv";
    Items_.back().IsFolder = false;
    Selected_.back() = 1;
  }
  int32_t GetItemCount() const override { return kItems; }
  const editor::TFileItemData* GetItem(int32_t Index) const override {
    return Index >= 0 && Index < kItems ? &Items_[size_t(Index)] : nullptr;
  }
  bool IsItemSelected(int32_t Index) const override { return Selected_[size_t(Index)] != 0; }
  int32_t GetSelectedCount() const override { return 1; }
  const std::vector<editor::TFileItemData>& Items() const { return Items_; }

 private:
  std::vector<editor::TFileItemData> Items_;
  std::vector<uint8_t> Selected_;
};

const TBenchFileList& List() {
  static const TBenchFileList list;
  return list;
}

void BM_SelectedVideo_xyl(benchmark::State& State) {
  const TBenchFileList& list = List();
  int64_t found = 0;
  for (auto _ : State) found += editor::HasSelectedVideoFile(list);
  benchmark::DoNotOptimize(found);
  if (found != int64_t(State.iterations())) State.SkipWithError("the selected video was not found");
  State.SetItemsProcessed(int64_t(State.iterations()) * kItems);
}
BENCHMARK(BM_SelectedVideo_xyl)->Unit(benchmark::kMicrosecond);

void BM_SelectedVideo_loop(benchmark::State& State) {
  const std::vector<editor::TFileItemData>& items = List().Items();
  int64_t found = 0;
  for (auto _ : State)
    for (const editor::TFileItemData& item : items) found += project::IsVideoFileName(item.FileName);
  benchmark::DoNotOptimize(found);
  State.SetItemsProcessed(int64_t(State.iterations()) * kItems);
}
BENCHMARK(BM_SelectedVideo_loop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster; goal 1.2 or below)\n");
  reporter.PrintRatio("BM_SelectedVideo_xyl", "BM_SelectedVideo_loop");
  benchmark::Shutdown();
  return 0;
}
