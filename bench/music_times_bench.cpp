// Durations of 5,000 music files already in the music-times cache (one
// bracket around them, as the soundtrack code asks), against a stat of each
// of the same files: the cache's cost over the file-system call it cannot
// avoid.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/utf8.h"
#include "project/music_times_cache.h"

namespace {

// The count is also spelled out in the benchmark names and in the ratio's text in main, so a
// change here has to be carried over to them.
constexpr int32_t kFiles = 5000;

// Files and Names run in parallel: entry i is the same path, as UTF-8 for stat and as UTF-16 for
// the cache.
struct TMusicFolder {
  std::string Path;
  std::vector<std::string> Files;
  std::vector<core::UString> Names;
  TMusicFolder() {
    const char* tmp = std::getenv("TMPDIR");
    Path = std::string(tmp && *tmp ? tmp : "/tmp") + "/xyl_music_times_bench_XXXXXX";
    // mkdtemp replaces the six X's inside Path itself, so the file names below can only be built
    // after it.
    if (!::mkdtemp(Path.data())) std::abort();
    for (int32_t i = 0; i < kFiles; ++i) {
      Files.push_back(Path + "/track " + std::to_string(i) + ".mp3");
      if (FILE* f = std::fopen(Files.back().c_str(), "wb")) {
        std::fputs("ID3", f);
        std::fclose(f);
      }
      Names.push_back(core::UTF8ToUTF16(Files.back()));
    }
  }
  ~TMusicFolder() { std::system(("rm -rf '" + Path + "'").c_str()); }
};

// The folder is made on the first call, which both benchmarks do before their timed loops, and
// deleted with the static at normal exit.
TMusicFolder& Folder() {
  static TMusicFolder folder;
  return folder;
}

void BM_CachedDurations_Xyl(benchmark::State& State) {
  TMusicFolder& folder = Folder();
  auto cache = core::New<project::TMusicTimesCache>();
  cache->SetFolder(core::UTF8ToUTF16(folder.Path + "/MusicTimes"));
  // The duration is just the length of the name, so the three-byte files never need to hold real
  // audio.
  cache->SetMeasurer([](const core::UString& Name) { return int32_t(Name.size()); });
  cache->Acquire();
  // This untimed pass asks for every name once, so that the loop below finds the durations already
  // in the cache.
  for (const core::UString& name : folder.Names) cache->GetDuration(name);
  cache->Release();
  uint64_t sum = 0;
  for (auto _ : State) {
    cache->Acquire();
    for (const core::UString& name : folder.Names) sum += cache->GetDuration(name);
    cache->Release();
    benchmark::DoNotOptimize(sum);
  }
  // Widened before multiplying: at 5,000 files a run, a 32-bit product would overflow after some
  // 429,000 iterations.
  State.SetItemsProcessed(int64_t(State.iterations()) * kFiles);
}
BENCHMARK(BM_CachedDurations_Xyl)->Name("CachedDurations5000/xyl")->Unit(benchmark::kMillisecond);

void BM_CachedDurations_Stat(benchmark::State& State) {
  TMusicFolder& folder = Folder();
  uint64_t sum = 0;
  for (auto _ : State) {
    for (const std::string& file : folder.Files) {
      struct stat st;
      // Adding up a field of the result keeps the stat's outcome in use; a file whose stat fails
      // adds nothing.
      if (::stat(file.c_str(), &st) == 0) sum += uint64_t(st.st_mtim.tv_nsec);
    }
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kFiles);
}
BENCHMARK(BM_CachedDurations_Stat)->Name("CachedDurations5000/stat")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"stat"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Both strings must match the names given at registration.
  reporter.PrintRatio("CachedDurations5000/xyl", "CachedDurations5000/stat",
                      "durations of 5,000 cached files, vs a stat of each (goal <= 3)");
  benchmark::Shutdown();
  return 0;
}
