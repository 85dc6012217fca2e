// Icon locations of 1,000 files of 40 extensions (the file-type cache warm)
// against a plain lstat of the same files, in one run. After the table the
// pair is printed as a ratio ours / reference.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/utf8.h"
#include "gui/core/win_icon_utils.h"

namespace {

// Times GetPathIconLocation over 1,000 paths, and lstat over the same files as the yardstick.
// TFiles creates the files once, on first use, and removes their folder when the program exits.
// Both benchmarks walk the whole list in each round, so their times compare directly.
constexpr int kFiles = 1000;
// File i takes entry i % 40, so each extension occurs 25 times; file 41, for instance, ends in
// jpg.
constexpr const char* kExtensions[] = {
    "png", "jpg", "gif", "txt", "html", "pdf", "zip", "mp3", "wav", "ogg", "mp4", "mkv", "c",   "cpp",
    "h",   "py",  "sh",  "json", "css", "xml", "svg", "bmp", "avi", "mov", "webm", "flac", "gz", "tar",
    "odt", "doc", "xls", "ppt", "rtf", "csv", "md",  "js",  "exe", "ico", "ttf", "iso"};

struct TFiles {
  std::string Folder;
  // Native and Paths hold the same files in the same order, as UTF-8 and as UTF-16, so that no
  // conversion falls inside the timing.
  std::vector<std::string> Native;
  std::vector<core::UString> Paths;
  TFiles() {
    char pattern[] = "/tmp/xyl_icon_bench_XXXXXX";
    Folder = ::mkdtemp(pattern);
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = Folder + "/file" + std::to_string(i) + "." + kExtensions[i % std::size(kExtensions)];
      // The files stay empty: they are opened for writing only to make them exist.
      if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
      Native.push_back(path);
      Paths.push_back(core::UTF8ToUTF16(path));
    }
  }
  ~TFiles() { std::filesystem::remove_all(Folder); }
};

TFiles& Files() {
  static TFiles files;
  return files;
}

void BM_IconLocation_xyl(benchmark::State& State) {
  TFiles& files = Files();
  core::TRef<gui::TWinIconUtils> utils = core::New<gui::TWinIconUtils>();
  core::UString location;
  // Uses the same object as the timed loop, so the first look-up of each extension is paid here.
  for (const core::UString& path : files.Paths) utils->GetPathIconLocation(location, path);  // warm
  for (auto _ : State)
    for (const core::UString& path : files.Paths) {
      utils->GetPathIconLocation(location, path);
      benchmark::DoNotOptimize(location.data());
    }
  State.SetItemsProcessed(int64_t(State.iterations()) * kFiles);
}

void BM_IconLocation_lstat(benchmark::State& State) {
  TFiles& files = Files();
  struct stat st {};
  for (auto _ : State)
    for (const std::string& path : files.Native) {
      // Both the result and the mode are consumed, so the compiler cannot drop the call.
      benchmark::DoNotOptimize(::lstat(path.c_str(), &st));
      benchmark::DoNotOptimize(st.st_mode);
    }
  State.SetItemsProcessed(int64_t(State.iterations()) * kFiles);
}

BENCHMARK(BM_IconLocation_xyl);
BENCHMARK(BM_IconLocation_lstat);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (goal: at most 2)\n");
  // The names must match the registered function names exactly, as no other name is set for them.
  reporter.PrintRatio("BM_IconLocation_xyl", "BM_IconLocation_lstat");
  benchmark::Shutdown();
  return 0;
}
