// Reading a dropped file list: GetData of a received "text/uri-list" of
// 10,000 file URIs into a TStringList (escapes decoded, only local file URIs
// taken) against splitting the same bytes at their line ends into a
// TStringList, timed in the same run. The counter "ratio" is GetData time /
// split time; the goal is at most 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/string_list.h"
#include "os/drag_drop.h"
#include "os/file_api.h"

namespace {

const std::string& UriList() {
  static const std::string list = [] {
    std::string l;
    char name[160];
    for (int i = 0; i < 10000; ++i) {
      std::snprintf(name, sizeof name, "file:///home/someone/Pictures/Holiday%%202026/Day%%20%d/IMG_%05d.jpg\r\n",
                    i % 14, i);
      l += name;
    }
    return l;
  }();
  return list;
}

// A target whose drag offers the list as if it had been received.
class TReceivedDrop : public os::TWinDragDropTarget {
 public:
  TReceivedDrop() : os::TWinDragDropTarget(0) {}

 protected:
  bool OffersType(const char* Type) override { return std::string(Type) == "text/uri-list"; }
  bool FetchType(const char*, size_t, std::string& Bytes) override {
    Bytes = UriList();
    return true;
  }
  bool SourceFailed() override { return false; }
};

double Seconds(std::chrono::steady_clock::time_point From) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - From).count();
}

void BM_GetDataVsLineSplit(benchmark::State& state) {
  const std::string& bytes = UriList();
  core::TRef<TReceivedDrop> target = core::New<TReceivedDrop>();
  double dropTime = 0, splitTime = 0;
  int32_t names = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    core::TRef<core::TStringList> dropped = core::New<core::TStringList>();
    target->GetData(dropped.Get());
    names = dropped->GetCount();
    const double s = Seconds(start);
    dropTime += s;
    state.SetIterationTime(s);

    start = std::chrono::steady_clock::now();
    std::string copy = bytes;  // as the drop's data is copied out of the cache
    core::TRef<core::TStringList> lines = core::New<core::TStringList>();
    size_t from = 0;
    while (from < copy.size()) {
      size_t end = copy.find('\n', from);
      if (end == std::string::npos) end = copy.size();
      size_t stop = end > from && copy[end - 1] == '\r' ? end - 1 : end;
      lines->Add(os::FromNativePath(copy.substr(from, stop - from)));
      from = end + 1;
    }
    splitTime += Seconds(start);
    benchmark::DoNotOptimize(lines->GetCount());
  }
  state.counters["names"] = names;
  state.counters["ratio"] = splitTime > 0 ? dropTime / splitTime : 0;
}
BENCHMARK(BM_GetDataVsLineSplit)
    ->Name("DropGetData_10000_uris_vs_line_split")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
