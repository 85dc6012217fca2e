// The UTF-8 scanner's ReadLine over a 100 MB generated text against a plain
// std::getline loop over the same bytes, timed in the same run. The counter
// "ratio" is scanner time / getline time (below 1: the scanner is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>

#include "core/stream.h"
#include "core/text_scanner.h"

namespace {

const std::string& GeneratedText() {
  static const std::string text = [] {
    std::string t;
    t.reserve(100u << 20);
    // Lines of varying length with some non-ASCII text and all three line ends.
    const char* words[] = {"alpha",
                           "gr\xC3\xBC\xC3\x9F"
                           "e",
                           "caf\xC3\xA9",
                           "\xE2\x82\xAC"
                           "42",
                           "slide",
                           "show"};
    for (uint32_t i = 0; t.size() < (100u << 20); ++i) {
      for (uint32_t w = 0; w < 3 + i % 11; ++w) {
        t += words[(i + w) % 6];
        t += ' ';
      }
      t += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r\n";
    }
    return t;
  }();
  return text;
}

double Seconds(std::chrono::steady_clock::time_point From) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - From).count();
}

// Getline splits on LF only; the generated text uses LF and CR LF, and the
// scanner's lines leave the CR out, so both loops see the same line count.
template <bool kConvert>
void BM_UTF8ScannerVsGetline(benchmark::State& state) {
  const std::string& text = GeneratedText();
  core::TRef<core::TMemoryStream> stream = core::New<core::TMemoryStream>();
  stream->WriteData(text.data(), int32_t(text.size()));
  core::TRef<core::TTextScanner> scanner = core::New<core::TUTF8Scanner>(stream.Get(), false, 0);
  double scannerTime = 0, getlineTime = 0;
  int64_t lines = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    scanner->Reset();
    int64_t lineStart;
    int32_t length;
    core::UString line;
    lines = 0;
    while (core::ReadLine(scanner.Get(), lineStart, length)) {
      if constexpr (kConvert) scanner->GetText(lineStart, length, line);
      benchmark::DoNotOptimize(line.data());
      ++lines;
    }
    const double s = Seconds(start);
    scannerTime += s;
    state.SetIterationTime(s);

    start = std::chrono::steady_clock::now();
    std::istringstream in(text);
    std::string plain;
    int64_t plainLines = 0;
    while (std::getline(in, plain)) {
      benchmark::DoNotOptimize(plain.data());
      ++plainLines;
    }
    getlineTime += Seconds(start);
    benchmark::DoNotOptimize(plainLines);
  }
  state.counters["lines"] = double(lines);
  state.counters["getline_s"] = benchmark::Counter(getlineTime, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = getlineTime > 0 ? scannerTime / getlineTime : 0;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_UTF8ScannerVsGetline<false>)
    ->Name("UTF8Scanner_ReadLine_vs_getline")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_UTF8ScannerVsGetline<true>)
    ->Name("UTF8Scanner_ReadLine_GetText_vs_getline")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
