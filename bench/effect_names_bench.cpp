// Effect-name lookups without case: 10^5 names, in the capitals a project or
// a library may write them, looked up in a THashListIgnoreCase of the names
// of a store (251 buckets, as the effect library makes them), against ICU's
// case folding of each name into a std::unordered_map keyed by folded names,
// in the same run. After the table the ratio (our time / ICU's; below 1 is
// faster) follows.
#include <benchmark/benchmark.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/byte_string.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/string_utils.h"
#include "effects/hash_list_ignore_case.h"

namespace {

constexpr int32_t kLookups = 100000;

// A store's names: the built-in transitions and custom effects named by GUIDs.
std::vector<std::u16string> StoreNames() {
  std::vector<std::u16string> names;
  for (const char16_t* name : {u"default", u"defowntime", u"quick", u"dissolve", u"gates", u"blinds", u"wipe",
                               u"slide", u"push", u"zoom", u"spiral", u"checkers", u"iris", u"clock", u"fade",
                               u"flip", u"cube", u"roll", u"mosaic", u"ripple"})
    names.emplace_back(name);
  for (int i = 0; i < 180; ++i) names.push_back(core::GUIDToByteString(core::CreateGUID()).ToStr());
  return names;
}

const std::vector<std::u16string>& Names() {
  static const std::vector<std::u16string> names = StoreNames();
  return names;
}

// The lookups: stored names with their letters in random capitals, one in ten
// a name the store lacks.
const std::vector<std::u16string>& Queries() {
  static const std::vector<std::u16string> queries = [] {
    const std::vector<std::u16string>& names = Names();
    std::mt19937 random(11);
    std::vector<std::u16string> q;
    q.reserve(kLookups);
    for (int i = 0; i < kLookups; ++i) {
      std::u16string name = names[random() % names.size()];
      for (char16_t& c : name) {
        if (c >= u'a' && c <= u'z' && random() % 2) c = char16_t(c - 32);
        if (c >= u'A' && c <= u'Z' && random() % 2) c = char16_t(c + 32);
      }
      if (i % 10 == 0) name += u"x";
      q.push_back(std::move(name));
    }
    return q;
  }();
  return queries;
}

std::u16string IcuFold(const std::u16string& Text) {
  std::u16string out(Text.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                 reinterpret_cast<const UChar*>(Text.data()), int32_t(Text.size()),
                                 U_FOLD_CASE_DEFAULT, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(size_t(length));
    status = U_ZERO_ERROR;
    length = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                           reinterpret_cast<const UChar*>(Text.data()), int32_t(Text.size()), U_FOLD_CASE_DEFAULT,
                           &status);
  }
  out.resize(size_t(length));
  return out;
}

void BM_EffectNameLookup_xyl(benchmark::State& State) {
  const auto list = core::New<effects::THashListIgnoreCase>(251);
  for (const std::u16string& name : Names()) list->GetOrAdd(name);
  const std::vector<std::u16string>& queries = Queries();
  int64_t found = 0;
  for (auto _ : State) {
    for (const std::u16string& q : queries) {
      core::TKeyItem* item;
      found += list->Find(q, item);
    }
  }
  benchmark::DoNotOptimize(found);
  if (found != int64_t(State.iterations()) * kLookups * 9 / 10) State.SkipWithError("wrong number found");
  State.SetItemsProcessed(int64_t(State.iterations()) * kLookups);
}
BENCHMARK(BM_EffectNameLookup_xyl)->Unit(benchmark::kMillisecond);

void BM_EffectNameLookup_icu(benchmark::State& State) {
  std::unordered_map<std::u16string, int32_t> map;
  map.reserve(512);
  for (const std::u16string& name : Names()) map.emplace(IcuFold(name), int32_t(map.size()));
  const std::vector<std::u16string>& queries = Queries();
  int64_t found = 0;
  for (auto _ : State) {
    for (const std::u16string& q : queries) found += map.count(IcuFold(q));
  }
  benchmark::DoNotOptimize(found);
  if (found != int64_t(State.iterations()) * kLookups * 9 / 10) State.SkipWithError("wrong number found");
  State.SetItemsProcessed(int64_t(State.iterations()) * kLookups);
}
BENCHMARK(BM_EffectNameLookup_icu)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster; goal 1.0 or below)\n");
  reporter.PrintRatio("BM_EffectNameLookup_xyl", "BM_EffectNameLookup_icu");
  benchmark::Shutdown();
  return 0;
}
