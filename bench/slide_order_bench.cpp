// The section of every play position of a 1,000-slide project through the
// shared slide order, from four threads, against FindSection of the same
// slide names formed in the loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/byte_string.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "ini/ini_document.h"
#include "project/model/slide_order.h"

namespace {

// Generates a document of 1,000 numbered slide sections once, then has four threads look up the
// section of every position in it, either through GetSlideSectionAt or by forming the name and
// calling FindSection. Both sides count the sections they found and fail the run if one is
// missing. main prints the ratio of the two real times.
constexpr int32_t kSlides = 1000;

ini::TIniFile* Document() {
  // The four threads share this one document. Initialization of a function's static is
  // thread-safe, so one thread builds it while the others wait.
  static ini::TIniFile* doc = [] {
    std::string text = "[Main]\r\nProjectFilePath=/bench/order.xyl\r\n[Times]\r\nopt_slidescount=" +
                       std::to_string(kSlides) + "\r\n";
    for (int32_t i = 1; i <= kSlides; ++i) text += "[Slide" + std::to_string(i) + "]\r\nslideid=" + std::to_string(i) + "\r\n";
    auto* d = core::Create<ini::TIniFile>();
    d->LoadFromBytes(core::TByteString::FromString(text));
    return d;
  }();
  return doc;
}

void BM_Order_Xyl(benchmark::State& State) {
  const ini::TIniFile* doc = Document();
  int64_t found = 0;
  for (auto _ : State)
    for (int32_t p = 0; p < kSlides; ++p) found += project::GetSlideSectionAt(doc, p) != nullptr;
  // Both numbers belong to one thread: after 5 iterations it must have found 5000 sections.
  if (found != int64_t(State.iterations()) * kSlides) State.SkipWithError("a slide was not found");
  State.SetItemsProcessed(int64_t(State.iterations()) * kSlides);
}
BENCHMARK(BM_Order_Xyl)->Name("SlideSectionAt/xyl")->Threads(4)->UseRealTime();

void BM_Order_Plain(benchmark::State& State) {
  const ini::TIniFile* doc = Document();
  int64_t found = 0;
  for (auto _ : State)
    for (int32_t p = 0; p < kSlides; ++p) {
      // Positions count from 0 and section names from 1: position 0 asks for Slide1, position 999
      // for Slide1000.
      core::UString name = u"Slide";
      for (char c : std::to_string(p + 1)) name += char16_t(c);
      found += doc->FindSection(name) != nullptr;
    }
  if (found != int64_t(State.iterations()) * kSlides) State.SkipWithError("a slide was not found");
  State.SetItemsProcessed(int64_t(State.iterations()) * kSlides);
}
BENCHMARK(BM_Order_Plain)->Name("SlideSectionAt/findsection")->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"findsection"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Google Benchmark appends "/real_time" for UseRealTime and "/threads:4" for Threads(4), so
  // these names must follow the registrations.
  reporter.PrintRatio("SlideSectionAt/xyl/real_time/threads:4", "SlideSectionAt/findsection/real_time/threads:4",
                      "every position of 1,000 slides, four threads, vs FindSection (goal <= 1.5)");
  benchmark::Shutdown();
  return 0;
}
