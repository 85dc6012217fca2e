// Multicast events: Notify of one code among 200 (four subscribers each)
// against a walk of the same subscriptions in a std::unordered_multimap,
// calling the same handlers. The codes are taken in turn, so the list's
// one-entry cache of the last code does not decide the result. After the
// table the pair is printed as a ratio ours / reference (below 1: ours is
// faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unordered_map>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "os/events.h"

namespace {

constexpr int32_t kCodes = 200, kSubscribers = 4, kBuckets = 256;

class TCounter final : public os::TEventHandler {
 public:
  void HandleEvent(core::TRefObject*, int32_t Tag, void*) override { Sum += uint32_t(Tag); }
  uint32_t Sum = 0;
};

class TOwner final : public core::TRefObject {};

void BM_Notify_TEvents(benchmark::State& State) {
  core::TRef<TOwner> owner = core::New<TOwner>();
  core::TRef<os::TEvents> list = core::New<os::TEvents>(owner.Get(), kBuckets);
  std::vector<core::TRef<TCounter>> handlers;
  for (int32_t i = 0; i < kSubscribers; ++i) handlers.push_back(core::New<TCounter>());
  for (int32_t code = 0; code < kCodes; ++code)
    for (auto& h : handlers) list->Add(code, h.Get());
  int32_t code = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(list->Notify(code, nullptr));
    code = code + 1 == kCodes ? 0 : code + 1;
  }
  benchmark::DoNotOptimize(handlers[0]->Sum);
}

void BM_Notify_UnorderedMultimap(benchmark::State& State) {
  core::TRef<TOwner> owner = core::New<TOwner>();
  std::vector<core::TRef<TCounter>> handlers;
  for (int32_t i = 0; i < kSubscribers; ++i) handlers.push_back(core::New<TCounter>());
  std::unordered_multimap<int32_t, os::TEventHandler*> map;
  for (int32_t code = 0; code < kCodes; ++code)
    for (auto& h : handlers) map.emplace(code, h.Get());
  int32_t code = 0;
  for (auto _ : State) {
    const auto range = map.equal_range(code);
    bool any = false;
    for (auto it = range.first; it != range.second; ++it) {
      it->second->HandleEvent(owner.Get(), it->first, nullptr);
      any = true;
    }
    benchmark::DoNotOptimize(any);
    code = code + 1 == kCodes ? 0 : code + 1;
  }
  benchmark::DoNotOptimize(handlers[0]->Sum);
}

BENCHMARK(BM_Notify_TEvents);
BENCHMARK(BM_Notify_UnorderedMultimap);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster)\n");
  reporter.PrintRatio("BM_Notify_TEvents", "BM_Notify_UnorderedMultimap");
  benchmark::Shutdown();
  return 0;
}
