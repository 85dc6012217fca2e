// 10^5 control-style look-ups (class, state and display scale, as the drawn
// controls ask them) through the styles store against a map of the same
// resolved values built beforehand, in the same run (ratio: store / map;
// goal <= 1.5).
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "gui/core/styles_store.h"

namespace {

// Times one fixed sequence of style queries twice: through the styles store, and through nested
// hash maps filled from such a store before timing starts. Both sides fold the same three colours
// of each answer into a sum, so they do equal work per query and differ in the look-up alone. The
// reporter collects both runs and main prints their ratio once they are done.
constexpr int kLookups = 100000;

struct TQuery {
  core::UString Class, State;
  float Scale;
};

// What a control keeps of a state.
struct TResolved {
  uint32_t FillColor, TextColor, FrameColor;
};

// Built on the first call and shared afterwards; both benchmarks fetch it before their timed loop,
// so building it is not measured.
const std::vector<TQuery>& Queries() {
  static const std::vector<TQuery> queries = [] {
    const char16_t* classes[] = {u"btn", u"spdbtn", u"scroll", u"checkbox", u"radiobtn", u"txt", u"edit", u"default"};
    const char16_t* states[] = {u"def", u"hot", u"down", u"press", u"focused", u"disabled", u"hittest"};
    const float scales[] = {1.0f, 1.5f};
    std::vector<TQuery> all;
    for (const char16_t* c : classes)
      for (const char16_t* s : states)
        for (float scale : scales) all.push_back({c, s, scale});
    // A fixed shuffle, so both sides ask in the same order.
    std::vector<TQuery> out;
    uint32_t seed = 12345;
    for (int i = 0; i < kLookups; ++i) {
      // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. Its low bits repeat
      // quickly (the lowest just alternates), and 112 is a multiple of 16, so the remainder would
      // expose them; the shift by 8 drops them first.
      seed = seed * 1103515245u + 12345u;
      out.push_back(all[(seed >> 8) % all.size()]);
    }
    return out;
  }();
  return queries;
}

core::TRef<gui::TStylesStore> BuiltInStore() {
  gui::RegisterStylesResource();
  core::TRef<core::TStream> stream = core::ReadFile(u"RES:STYLES");
  return core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
}

void BM_Store(benchmark::State& State) {
  // The store is new for each run of this function, so whatever the first look-up of a triple
  // costs falls inside the timed loop.
  core::TRef<gui::TStylesStore> store = BuiltInStore();
  const std::vector<TQuery>& queries = Queries();
  for (auto _ : State) {
    uint32_t sum = 0;
    for (const TQuery& q : queries) {
      const gui::TStyleState* s = store->GetStyleState(q.Class, q.State, q.Scale);
      sum += s->FillColor ^ s->TextColor ^ s->FrameColor;
    }
    // Without a use of the sum the compiler could drop the look-ups.
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kLookups);
}

void BM_Map(benchmark::State& State) {
  // Class, then state, then scale: the resolved values of every query.
  using TByScale = std::vector<std::pair<float, TResolved>>;
  std::unordered_map<core::UString, std::unordered_map<core::UString, TByScale>> map;
  {
    core::TRef<gui::TStylesStore> store = BuiltInStore();
    for (const TQuery& q : Queries()) {
      TByScale& byScale = map[q.Class][q.State];
      bool known = false;
      // Exact float comparison works here because the scales are copied unchanged from 1.0f and
      // 1.5f; a list thus holds at most two entries.
      for (const auto& entry : byScale) known |= entry.first == q.Scale;
      if (known) continue;
      const gui::TStyleState* s = store->GetStyleState(q.Class, q.State, q.Scale);
      byScale.push_back({q.Scale, {s->FillColor, s->TextColor, s->FrameColor}});
    }
  }
  const std::vector<TQuery>& queries = Queries();
  for (auto _ : State) {
    uint32_t sum = 0;
    for (const TQuery& q : queries) {
      // Neither find is checked against end(): the map was filled from this same query list, so
      // every class and state is present.
      const TByScale& byScale = map.find(q.Class)->second.find(q.State)->second;
      for (const auto& [scale, r] : byScale)
        if (scale == q.Scale) {
          sum += r.FillColor ^ r.TextColor ^ r.FrameColor;
          break;
        }
    }
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kLookups);
}

BENCHMARK(BM_Store)->Name("StyleLookups100k/xyl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Map)->Name("StyleLookups100k/map")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"map"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The 112 is written out by hand: 8 classes x 7 states x 2 scales in Queries(). Change it along
  // with those arrays.
  std::printf("(%d look-ups of 112 class, state and scale triples)\n", kLookups);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
