// The converted-copy lookup of the conversion monitor over a log of 10^5
// conversions against its floor, a stat() of the same converted paths.
// After the table the pair is printed as a ratio ours / reference.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/utf8.h"
#include "publish/video_dialogs/convert_monitor.h"

namespace {

constexpr int kSources = 100000;

// Sources and Converted run in parallel: index i names the same conversion in both, once as the
// lookup key and once as the path to stat.
struct TFixture {
  std::string Folder;
  std::vector<core::UString> Sources;
  std::vector<std::string> Converted;
  publish::TConvertMonitor* Monitor = nullptr;

  // Writes the log and the converted files, then starts the monitor on that log and returns only
  // when it answers lookups.
  TFixture() {
    Folder = (std::filesystem::temp_directory_path() / "xyl_convert_bench").string();
    std::filesystem::create_directories(Folder);
    std::ofstream log(Folder + "/converted.log");
    for (int i = 0; i < kSources; ++i) {
      const std::string source = "/videos/holiday/clip" + std::to_string(i) + ".mp4";
      const std::string converted = Folder + "/clip" + std::to_string(i) + ".converted.avi";
      // Files left by an earlier run are reused, which saves creating 100000 of them again;
      // nothing here deletes the folder.
      if (!std::filesystem::exists(converted)) std::ofstream(converted).put('x');
      log << source << "," << converted << ",1\r\n";
      Sources.push_back(core::UTF8ToUTF16(source));
      Converted.push_back(converted);
    }
    // Closing flushes the buffered lines, so the log is complete before the monitor is created on
    // it.
    log.close();
    Monitor = core::Create<publish::TConvertMonitor>(core::UTF8ToUTF16(Folder + "/converted.log"));
    Monitor->Start();
    // Polls every 5 ms for the source written last, so that the measured lookups don't start while
    // the log is still being taken in.
    core::UString path;
    while (!Monitor->FindConverted(Sources.back(), path)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

TFixture& Fixture() {
  static TFixture* fixture = new TFixture();  // lives to the end of the process
  return *fixture;
}

void BM_FindConverted(benchmark::State& State) {
  // Fetched before the loop, so building the fixture on first use is not measured.
  TFixture& f = Fixture();
  core::UString path;
  int i = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(f.Monitor->FindConverted(f.Sources[size_t(i)], path));
    // Steps through all the sources and wraps from 99999 to 0, so consecutive lookups ask for
    // different files.
    i = i + 1 == kSources ? 0 : i + 1;
  }
}

void BM_StatConvertedPath(benchmark::State& State) {
  TFixture& f = Fixture();
  struct stat st;
  int i = 0;
  for (auto _ : State) {
    // The paths are kept as ready native strings, which leaves only the system call in the
    // measurement.
    benchmark::DoNotOptimize(::stat(f.Converted[size_t(i)].c_str(), &st));
    i = i + 1 == kSources ? 0 : i + 1;
  }
}

BENCHMARK(BM_FindConverted);
BENCHMARK(BM_StatConvertedPath);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster)\n");
  reporter.PrintRatio("BM_FindConverted", "BM_StatConvertedPath");
  // The constructor started the monitor and the fixture is never destroyed, so it is stopped
  // explicitly, once the lookups are over.
  Fixture().Monitor->StopAndWait();
  benchmark::Shutdown();
  return 0;
}
