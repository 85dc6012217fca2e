// The cost of the object root against plain new/delete of a class of the same size.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"

namespace {

class TBenchObject : public core::TRefObject {
 public:
  int Payload = 0;
};

struct TPlainObject {
  virtual ~TPlainObject() = default;
  // The virtual destructor gives this struct one vtable pointer, so padding it with the rest makes
  // both types equally large: a TBenchObject of 24 bytes would leave 16 here on a 64-bit build.
  char Padding[sizeof(TBenchObject) - sizeof(void*)];
};

void BM_PlainNewDelete(benchmark::State& state) {
  for (auto _ : state) {
    TPlainObject* object = new TPlainObject;
    // Makes the pointer observable, since a compiler may otherwise remove the whole new and delete
    // pair.
    benchmark::DoNotOptimize(object);
    delete object;
  }
}
BENCHMARK(BM_PlainNewDelete)->Name("CreateFree/new_delete");

void BM_RefObjectCreateFree(benchmark::State& state) {
  for (auto _ : state) {
    TBenchObject* object = core::Create<TBenchObject>();
    benchmark::DoNotOptimize(object);
    object->Free();
  }
}
BENCHMARK(BM_RefObjectCreateFree)->Name("CreateFree/xyl");

void BM_RefHandleCopy(benchmark::State& state) {
  core::TRef<TBenchObject> object = core::New<TBenchObject>();
  for (auto _ : state) {
    // Making and destroying the copy both fall inside the timed pass, while object keeps its own
    // handle for the whole loop.
    core::TRef<TBenchObject> copy = object;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_RefHandleCopy);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"new_delete"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
