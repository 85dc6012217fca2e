// Copying a file with the copier against the standard library's copy on the
// same file in the same run; the ratio is printed after the table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "os/file_api.h"
#include "os/file_copier.h"

namespace {

constexpr int64_t FileSize = int64_t(64) << 20;

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "xyl_copy_bench_XXXXXX").string();
    return std::string(::mkdtemp(pattern.data()) ? pattern.c_str() : "/tmp");
  }();
  return folder;
}

const std::string& Source() {
  static const std::string path = [] {
    const std::string p = Folder() + "/source.bin";
    std::ofstream out(p, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    uint32_t x = 7;
    for (char& c : chunk) c = char((x = x * 1664525 + 1013904223) >> 24);
    for (int64_t done = 0; done < FileSize; done += int64_t(chunk.size()))
      out.write(chunk.data(), std::streamsize(chunk.size()));
    return p;
  }();
  return path;
}

void CopyFile_xyl(benchmark::State& State) {
  const os::UString source = os::FromNativePath(Source());
  const os::UString target = os::FromNativePath(Folder() + "/xyl.bin");
  for (auto _ : State) {
    if (os::CopyOneFile(source, target, true, true, true) != os::crCopied) State.SkipWithError("copy failed");
  }
  State.SetBytesProcessed(State.iterations() * FileSize);
}
BENCHMARK(CopyFile_xyl)->Name("CopyFile/xyl")->Unit(benchmark::kMillisecond);

void CopyFile_stdfs(benchmark::State& State) {
  const std::string target = Folder() + "/stdfs.bin";
  for (auto _ : State)
    std::filesystem::copy_file(Source(), target, std::filesystem::copy_options::overwrite_existing);
  State.SetBytesProcessed(State.iterations() * FileSize);
}
BENCHMARK(CopyFile_stdfs)->Name("CopyFile/stdfs")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"stdfs"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
