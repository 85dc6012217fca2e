// Unzipping a 200 MB archive of 2000 files with TFileUnzipper against
// "unzip -qo", and packing the same tree with TZipPackEx against
// "zip -rq -3", in one run; the ratios are printed after the table. The pack
// runs on TZipPackEx's default thread count (Info-ZIP has one thread); the
// ratio of a pack on one thread is printed too. With a tiny minimum time
// (./bench.sh --smoke) the tree is 20 MB.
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
#include "os/file_api.h"
#include "publish/zip/zip_pack.h"

namespace {

constexpr int32_t FileCount = 2000;
int64_t TreeBytes = int64_t(200) << 20;

const std::string& Folder() {
  static const std::string folder = bench::MakeTempBenchFolder("xyl_zip_bench");
  return folder;
}

std::string Quoted(const std::string& S) { return "'" + S + "'"; }

// 2000 files in 20 folders.
const std::string& Tree() {
  static const std::string tree = [] {
    const std::string root = Folder() + "/tree";
    bench::WriteDeflatableTree(root, "folder", FileCount, 20, TreeBytes, 12345u);
    return root;
  }();
  return tree;
}

// The archive both unzippers read, made by Info-ZIP.
const std::string& Archive() {
  static const std::string path = [] {
    const std::string p = Folder() + "/reference.zip";
    if (std::system(("cd " + Quoted(Tree()) + " && zip -rq -3 " + Quoted(p) + " .").c_str()) != 0) return std::string();
    return p;
  }();
  return path;
}

void Unzip_xyl(benchmark::State& State) {
  if (Archive().empty()) return State.SkipWithError("zip failed");
  const std::string dest = Folder() + "/out_xyl";
  for (auto _ : State) {
    auto unzipper = core::New<publish::TFileUnzipper>();
    try {
      unzipper->Unzip(os::FromNativePath(Archive()), os::FromNativePath(dest));
    } catch (const std::exception& e) {
      State.SkipWithError(e.what());
    }
  }
  State.SetBytesProcessed(State.iterations() * TreeBytes);
}
BENCHMARK(Unzip_xyl)->Name("Unzip/xyl")->Unit(benchmark::kMillisecond);

void Unzip_unzip(benchmark::State& State) {
  if (Archive().empty()) return State.SkipWithError("zip failed");
  const std::string dest = Folder() + "/out_unzip";
  for (auto _ : State)
    if (std::system(("unzip -qo " + Quoted(Archive()) + " -d " + Quoted(dest)).c_str()) != 0)
      State.SkipWithError("unzip failed");
  State.SetBytesProcessed(State.iterations() * TreeBytes);
}
BENCHMARK(Unzip_unzip)->Name("Unzip/unzip")->Unit(benchmark::kMillisecond);

void Pack(benchmark::State& State, int32_t Threads) {
  const std::string out = Folder() + "/packed_xyl.zip";
  Tree();  // made before the timing, also when the unzip cases are left out
  for (auto _ : State) {
    auto pack = core::New<publish::TZipPackEx>();
    if (Threads > 0) pack->Threads = Threads;
    if (!pack->Open(os::FromNativePath(out)) || !pack->AddFolder(os::FromNativePath(Tree()), u"", true) ||
        !pack->Close())
      State.SkipWithError("pack failed");
  }
  State.SetBytesProcessed(State.iterations() * TreeBytes);
}
void Pack_xyl(benchmark::State& State) { Pack(State, 0); }
BENCHMARK(Pack_xyl)->Name("Pack/xyl")->Unit(benchmark::kMillisecond);

void Pack_xyl_one_thread(benchmark::State& State) { Pack(State, 1); }
BENCHMARK(Pack_xyl_one_thread)->Name("Pack/xyl_one_thread")->Unit(benchmark::kMillisecond);

void Pack_zip(benchmark::State& State) {
  const std::string out = Folder() + "/packed_zip.zip";
  Tree();
  for (auto _ : State) {
    std::filesystem::remove(out);
    if (std::system(("cd " + Quoted(Tree()) + " && zip -rq -3 " + Quoted(out) + " .").c_str()) != 0)
      State.SkipWithError("zip failed");
  }
  State.SetBytesProcessed(State.iterations() * TreeBytes);
}
BENCHMARK(Pack_zip)->Name("Pack/zip")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_min_time=0.0", 24) == 0) TreeBytes = int64_t(20) << 20;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"unzip", "zip"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  reporter.PrintRatio("Pack/xyl_one_thread", "Pack/zip", "Pack on one thread");
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
