// Zipping a show folder of 200 MiB in 500 files with TFileZipper against
// Info-ZIP's "zip -r -q" of the same tree at the same deflate level (our
// level 3 is zlib's 5: "zip -5"), in one run; the ratio is printed after
// the table. The zipper runs on its default thread count (Info-ZIP has one
// thread); the ratio on one thread is printed too. With a tiny minimum time
// (./bench.sh --smoke) the tree is 20 MiB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/deflate_tree.h"
#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/string_list.h"
#include "os/file_api.h"
#include "publish/zip/file_zipper.h"

namespace {

constexpr int32_t FileCount = 500;
int64_t TreeBytes = int64_t(200) << 20;

const std::string& Folder() {
  static const std::string folder = bench::MakeTempBenchFolder("xyl_zipper_bench");
  return folder;
}

std::string Quoted(const std::string& S) { return "'" + S + "'"; }

// "Show": 500 files in 10 folders.
const std::string& Show() {
  static const std::string show = [] {
    const std::string root = Folder() + "/Show";
    bench::WriteDeflatableTree(root, "media", FileCount, 10, TreeBytes, 106u);
    return root;
  }();
  return show;
}

void Zip(benchmark::State& State, int32_t Threads) {
  const std::string out = Folder() + "/zipped_xyl.zip";
  auto folders = core::New<core::TStringList>();
  folders->Add(os::FromNativePath(Show()));
  for (auto _ : State) {
    auto zipper = core::New<publish::TFileZipper>();
    zipper->Threads = Threads;
    if (!zipper->ZipFolders(os::FromNativePath(out), folders.Get(), true)) State.SkipWithError("zipping failed");
  }
  State.SetBytesProcessed(State.iterations() * TreeBytes);
}
void Zip_xyl(benchmark::State& State) { Zip(State, 0); }
BENCHMARK(Zip_xyl)->Name("ZipFolders/xyl")->Unit(benchmark::kMillisecond);

void Zip_xyl_one_thread(benchmark::State& State) { Zip(State, 1); }
BENCHMARK(Zip_xyl_one_thread)->Name("ZipFolders/xyl_one_thread")->Unit(benchmark::kMillisecond);

void Zip_zip(benchmark::State& State) {
  const std::string out = Folder() + "/zipped_zip.zip";
  Show();
  for (auto _ : State) {
    std::filesystem::remove(out);
    if (std::system(("cd " + Quoted(Folder()) + " && zip -r -q -5 " + Quoted(out) + " Show").c_str()) != 0)
      State.SkipWithError("zip failed");
  }
  State.SetBytesProcessed(State.iterations() * TreeBytes);
}
BENCHMARK(Zip_zip)->Name("ZipFolders/zip")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_min_time=0.0", 24) == 0) TreeBytes = int64_t(20) << 20;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"zip"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  reporter.PrintRatio("ZipFolders/xyl_one_thread", "ZipFolders/zip", "ZipFolders on one thread");
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
