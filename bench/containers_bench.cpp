// The system's containers against the standard library on the same data:
// sorting 10^6 integers and 10^6 strings, and hash-list insertion and lookup.
// After the table, each pair is printed as a ratio ours / reference (below 1:
// ours is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/case_folding.h"
#include "core/hash_list.h"
#include "core/linked_units.h"
#include "core/list.h"
#include "core/sorting.h"
#include "core/string_list.h"

namespace {

// Both random data sets get exactly this many elements, and the code below uses it for slot
// counts, copy ranges and the last sort index without asking the vectors for their size.
constexpr int32_t Million = 1000000;
// A table that stays in the caches and one that does not.
constexpr int32_t SmallTable = 2000, LargeTable = 200000;

// Built on the first call and shared from then on. The seed is fixed, so both integer sorts and
// the reference get the same numbers in every run. Callers copy the keys before sorting, because
// sorting this vector would hand sorted input to the next one.
const std::vector<int32_t>& RandomInts() {
  static const std::vector<int32_t> keys = [] {
    std::mt19937 rng(1);
    std::vector<int32_t> v(Million);
    // The shift leaves 31 bits, so the value fits int32_t and is not negative: 0xFFFFFFFF becomes
    // 2147483647.
    for (int32_t& k : v) k = int32_t(rng() >> 1);
    return v;
  }();
  return keys;
}

// Words of 6 to 16 letters, mixed case, so that most do not fit in place.
core::UString RandomWord(std::mt19937& Rng) {
  core::UString s(6 + Rng() % 11, u' ');
  // One draw picks the case, another the letter: an offset of 0 to 25 from the base, so u'A' + 25
  // gives u'Z' and nothing outside the alphabet appears.
  for (char16_t& c : s) c = char16_t((Rng() % 2 ? u'a' : u'A') + Rng() % 26);
  return s;
}

// The vector is filled once and never resized, so the pointers to its strings that the reference
// sorts collect stay valid to the end of the process.
const std::vector<core::UString>& RandomStrings() {
  static const std::vector<core::UString> strings = [] {
    std::mt19937 rng(2);
    std::vector<core::UString> v(Million);
    for (core::UString& s : v) s = RandomWord(rng);
    return v;
  }();
  return strings;
}

// Keys like those of a large settings document: "Section_" and a number.
std::vector<core::UString> MakeHashListKeys(int32_t Count) {
  std::vector<core::UString> v(size_t(Count), u"Section_");
  for (int32_t i = 0; i < Count; ++i) {
    // Multiplying by a constant keeps the keys distinct but spreads their digits: i = 3 gives
    // "Section_23757". The product is an int; for the large table it peaks at 199999 * 7919 =
    // 1583792081, still below 2147483647. A Count above 271182 would overflow.
    for (char c : std::to_string(i * 7919)) v[size_t(i)] += char16_t(c);
  }
  return v;
}
const std::vector<core::UString>& HashListKeys(int32_t Count) {
  // One key list per Count. Inserting into a std::map does not move the existing entries, so a
  // reference returned for one size stays valid when the other size is added.
  static std::map<int32_t, std::vector<core::UString>> keys;
  auto it = keys.find(Count);
  if (it == keys.end()) it = keys.emplace(Count, MakeHashListKeys(Count)).first;
  return it->second;
}

// --- integers ---------------------------------------------------------------------------

void BM_SortInts_StdSort(benchmark::State& State) {
  std::vector<int32_t> v;
  for (auto _ : State) {
    // Puts the unsorted order back, since the previous iteration left v sorted. This copy is part
    // of the measured time; the other sorts also restore their input inside the loop.
    v = RandomInts();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SortInts_StdSort)->Unit(benchmark::kMillisecond);

// The list slots hold the integers themselves, cast to pointers, so the comparison casts them back
// and never dereferences them. It compares instead of subtracting because a difference of two
// intptr_t values need not fit the int32_t result.
int32_t CompareIntItems(void* A, void* B) {
  const intptr_t a = reinterpret_cast<intptr_t>(A), b = reinterpret_cast<intptr_t>(B);
  return a < b ? -1 : (a > b ? 1 : 0);
}

void BM_SortInts_TList(benchmark::State& State) {
  core::TRef<core::TList> list = core::New<core::TList>();
  // Gives the list its slots once, so that the loop can write them by index through List() without
  // adding items in the measured time.
  list->SetCount(Million);
  for (auto _ : State) {
    const std::vector<int32_t>& keys = RandomInts();
    for (int32_t i = 0; i < Million; ++i)
      list->List()[i] = reinterpret_cast<void*>(intptr_t(keys[size_t(i)]));
    list->Sort(CompareIntItems);
    benchmark::DoNotOptimize(list->List());
  }
}
BENCHMARK(BM_SortInts_TList)->Unit(benchmark::kMillisecond);

// Data for a sort that knows only positions: it asks Compare about two indices and has Exchange
// swap them, without seeing the keys. Both methods must therefore work on the same Keys, and every
// index must lie within it.
struct TIntArray {
  std::vector<int32_t> Keys;
  int32_t Compare(int32_t I, int32_t J) {
    const int32_t a = Keys[size_t(I)], b = Keys[size_t(J)];
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  void Exchange(int32_t I, int32_t J) { std::swap(Keys[size_t(I)], Keys[size_t(J)]); }
};

void BM_SortInts_SortIndexRange(benchmark::State& State) {
  TIntArray data;
  // Both callbacks are bound to the address of data, so data has to outlive them. Assigning new
  // Keys in the loop is fine, because the methods reach the vector through the object on each
  // call.
  const core::TSortCallbacks callbacks =
      core::MakeSortCallbacks(core::TMethod<int32_t(int32_t, int32_t)>::Of<&TIntArray::Compare>(&data),
                              core::TMethod<void(int32_t, int32_t)>::Of<&TIntArray::Exchange>(&data));
  for (auto _ : State) {
    data.Keys = RandomInts();
    // The bounds are positions, not a count: the last one is 999999 for a million keys.
    core::SortIndexRange(callbacks, 0, Million - 1);
    benchmark::DoNotOptimize(data.Keys.data());
  }
}
BENCHMARK(BM_SortInts_SortIndexRange)->Unit(benchmark::kMillisecond);

// --- strings ------------------------------------------------------------------------------

// Both sides move pointers to the same strings: the string list swaps item
// pointers, the reference sorts pointers with the same order.
void BM_SortStrings_StdSort(benchmark::State& State) {
  // order keeps the pointers in their original sequence; v is the working copy that gets sorted
  // and is refilled from order in each iteration.
  std::vector<const core::UString*> order, v;
  for (const core::UString& s : RandomStrings()) order.push_back(&s);
  for (auto _ : State) {
    v = order;
    std::sort(v.begin(), v.end(), [](const core::UString* A, const core::UString* B) { return *A < *B; });
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SortStrings_StdSort)->Unit(benchmark::kMillisecond);

// Fills the list once, outside the measured time, and remembers the item pointers in insertion
// order. Each iteration copies those pointers back over the slots before sorting, so every sort
// starts from the same unsorted state without adding the strings again. The saved range relies on
// the list holding exactly Million items.
void SortStringList(benchmark::State& State, bool IgnoreCase) {
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  list->SetIgnoreCase(IgnoreCase);
  for (const core::UString& s : RandomStrings()) list->Add(s);
  const std::vector<void*> order(list->Items()->List(), list->Items()->List() + Million);
  for (auto _ : State) {
    std::copy(order.begin(), order.end(), list->Items()->List());
    list->Sort();
    benchmark::DoNotOptimize(list->Items()->List());
  }
}
void BM_SortStrings_TStringList(benchmark::State& State) { SortStringList(State, false); }
BENCHMARK(BM_SortStrings_TStringList)->Unit(benchmark::kMillisecond);

void BM_SortStringsNoCase_StdSort(benchmark::State& State) {
  std::vector<const core::UString*> order, v;
  for (const core::UString& s : RandomStrings()) order.push_back(&s);
  for (auto _ : State) {
    v = order;
    // The same case-insensitive comparison for the reference side. The test is < 0, not <= 0,
    // because std::sort needs a strict order: two words that differ only in case must compare as
    // false both ways.
    std::sort(v.begin(), v.end(), [](const core::UString* A, const core::UString* B) {
      return core::CompareStrings(*A, *B, true) < 0;
    });
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SortStringsNoCase_StdSort)->Unit(benchmark::kMillisecond);

void BM_SortStringsNoCase_TStringList(benchmark::State& State) { SortStringList(State, true); }
BENCHMARK(BM_SortStringsNoCase_TStringList)->Unit(benchmark::kMillisecond);

// --- hash lists ---------------------------------------------------------------------------

using TReferenceMap = std::unordered_map<core::UString, void*>;

// Both tables are sized for the keys up front (the hash list's bucket count is
// fixed at creation).
void BM_HashInsert_UnorderedMap(benchmark::State& State) {
  // The table size comes from the Arg values of the registration, so this function runs once as
  // the small case and once as the large one.
  const int32_t n = int32_t(State.range(0));
  for (auto _ : State) {
    TReferenceMap map;
    // With room reserved for n keys, no rehash falls into the insertions. Creating and destroying
    // the map are still measured, as it lives inside the loop.
    map.reserve(size_t(n));
    for (const core::UString& key : HashListKeys(n)) map.emplace(key, nullptr);
    benchmark::DoNotOptimize(map.size());
  }
  State.SetItemsProcessed(State.iterations() * n);
}
BENCHMARK(BM_HashInsert_UnorderedMap)->Arg(SmallTable)->Arg(LargeTable)->Unit(benchmark::kMicrosecond);

void BM_HashInsert_THashList(benchmark::State& State) {
  const int32_t n = int32_t(State.range(0));
  for (auto _ : State) {
    core::TRef<core::THashList> list = core::New<core::THashList>(n);
    // The keys are all different, so each call takes the adding path, as each emplace does on the
    // reference side.
    for (const core::UString& key : HashListKeys(n)) list->GetOrAdd(key);
    benchmark::DoNotOptimize(list.Get());
  }
  State.SetItemsProcessed(State.iterations() * n);
}
BENCHMARK(BM_HashInsert_THashList)->Arg(SmallTable)->Arg(LargeTable)->Unit(benchmark::kMicrosecond);

// Lookups in an order unrelated to insertion; a miss for every fourth.
std::vector<core::UString> LookupKeys(int32_t Count) {
  // Works on a copy: the cached key list is also what the tables are filled from and must keep its
  // order and its spelling.
  std::vector<core::UString> v = HashListKeys(Count);
  std::mt19937 rng(3);
  std::shuffle(v.begin(), v.end(), rng);
  // Table keys end in a digit, so a key with an x appended can't be in the table. Indices 0, 4, 8
  // and so on are changed: of 2000 lookups 500 miss and 1500 hit.
  for (size_t i = 0; i < v.size(); i += 4) v[i] += u'x';
  return v;
}

void BM_HashLookup_UnorderedMap(benchmark::State& State) {
  const int32_t n = int32_t(State.range(0));
  // The table and the lookup keys are prepared before the loop, so only the searches are measured.
  TReferenceMap map;
  map.reserve(size_t(n));
  for (const core::UString& key : HashListKeys(n)) map.emplace(key, nullptr);
  const std::vector<core::UString> lookups = LookupKeys(n);
  for (auto _ : State) {
    size_t found = 0;
    // Adds 1 for each hit. Handing the sum to DoNotOptimize afterwards keeps the compiler from
    // dropping the searches.
    for (const core::UString& key : lookups) found += map.find(key) != map.end();
    benchmark::DoNotOptimize(found);
  }
  State.SetItemsProcessed(State.iterations() * n);
}
BENCHMARK(BM_HashLookup_UnorderedMap)->Arg(SmallTable)->Arg(LargeTable)->Unit(benchmark::kMicrosecond);

void BM_HashLookup_THashList(benchmark::State& State) {
  const int32_t n = int32_t(State.range(0));
  core::TRef<core::THashList> list = core::New<core::THashList>(n);
  for (const core::UString& key : HashListKeys(n)) list->GetOrAdd(key);
  const std::vector<core::UString> lookups = LookupKeys(n);
  for (auto _ : State) {
    size_t found = 0;
    // Only receives the result of Find and is never read here; just the returned success is
    // counted.
    core::TKeyItem* item;
    for (const core::UString& key : lookups) found += list->Find(key, item);
    benchmark::DoNotOptimize(found);
  }
  State.SetItemsProcessed(State.iterations() * n);
}
BENCHMARK(BM_HashLookup_THashList)->Arg(SmallTable)->Arg(LargeTable)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios of real time, ours / reference (below 1: ours is faster)\n");
  // The names must match the registered ones exactly, ours first and the reference second.
  reporter.PrintRatio("BM_SortInts_TList", "BM_SortInts_StdSort");
  reporter.PrintRatio("BM_SortInts_SortIndexRange", "BM_SortInts_StdSort");
  reporter.PrintRatio("BM_SortStrings_TStringList", "BM_SortStrings_StdSort");
  reporter.PrintRatio("BM_SortStringsNoCase_TStringList", "BM_SortStringsNoCase_StdSort");
  // The library appends the argument to the name, as in "BM_HashInsert_THashList/2000". These
  // suffixes therefore have to follow SmallTable and LargeTable if those change. The two loops
  // print four ratios.
  for (const char* size : {"/2000", "/200000"}) {
    for (const char* operation : {"Insert", "Lookup"}) {
      const std::string ours = std::string("BM_Hash") + operation + "_THashList" + size;
      const std::string reference = std::string("BM_Hash") + operation + "_UnorderedMap" + size;
      reporter.PrintRatio(ours.c_str(), reference.c_str());
    }
  }
  benchmark::Shutdown();
  return 0;
}
