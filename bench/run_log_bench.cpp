// The run log under load: 8 threads write 10^5 lines each into a TFileLog,
// against the same lines written with fprintf into a FILE under one
// std::mutex. The lines are made before the clock runs (each thread cycles
// through 1000 of its own), so both sides time the logging, not the making
// of the text. After the table the pair is printed as a ratio ours /
// reference (below 1: ours is faster).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/log.h"
#include "core/utf8.h"
#include "player/run_log.h"

namespace {

constexpr int kThreads = 8, kLines = 100000, kDistinct = 1000;

// Thread T's lines, as UTF-16 for the log and as UTF-8 for fprintf.
struct TLines {
  std::vector<std::vector<core::UString>> Wide;
  std::vector<std::vector<std::string>> Narrow;
  TLines() : Wide(kThreads), Narrow(kThreads) {
    for (int t = 0; t < kThreads; ++t)
      for (int i = 0; i < kDistinct; ++i) {
        Narrow[size_t(t)].push_back("worker " + std::to_string(t) + " wrote line " + std::to_string(i) +
                                    " \xC3\xA4");
        Wide[size_t(t)].push_back(core::UTF8ToUTF16(Narrow[size_t(t)].back()));
      }
  }
};
const TLines& Lines() {
  static const TLines lines;
  return lines;
}

std::string TempFile() {
  char pattern[] = "/tmp/xyl_log_bench_XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  return pattern;
}

template <class F>
void RunThreads(F Body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&Body, t] { Body(t); });
  for (auto& thread : threads) thread.join();
}

void BM_RunLog_TFileLog(benchmark::State& State) {
  const std::string file = TempFile();
  const TLines& lines = Lines();
  for (auto _ : State) {
    auto* log = core::Create<player::TFileLog>(core::UTF8ToUTF16(file), false);
    RunThreads([log, &lines](int T) {
      const std::vector<core::UString>& mine = lines.Wide[size_t(T)];
      for (int i = 0; i < kLines; ++i) log->Add(mine[size_t(i % kDistinct)]);
    });
    log->Free();  // the last lines reach the file
  }
  unlink(file.c_str());
  State.SetItemsProcessed(State.iterations() * kThreads * kLines);
}

void BM_RunLog_FprintfMutex(benchmark::State& State) {
  const std::string file = TempFile();
  const TLines& lines = Lines();
  for (auto _ : State) {
    FILE* out = std::fopen(file.c_str(), "wb");
    std::mutex lock;
    RunThreads([out, &lock, &lines](int T) {
      const std::vector<std::string>& mine = lines.Narrow[size_t(T)];
      for (int i = 0; i < kLines; ++i) {
        std::lock_guard guard(lock);
        std::fprintf(out, "%s\r\n", mine[size_t(i % kDistinct)].c_str());
      }
    });
    std::fclose(out);
  }
  unlink(file.c_str());
  State.SetItemsProcessed(State.iterations() * kThreads * kLines);
}

BENCHMARK(BM_RunLog_TFileLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RunLog_FprintfMutex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster)\n");
  reporter.PrintRatio("BM_RunLog_TFileLog/iterations:5/real_time",
                      "BM_RunLog_FprintfMutex/iterations:5/real_time");
  benchmark::Shutdown();
  return 0;
}
