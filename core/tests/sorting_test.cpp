#include "core/sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace core {
namespace {

// --- helpers ---------------------------------------------------------------------

// Inversions by merge sort: independent of every sort under test.
uint64_t CountInversions(std::vector<int32_t> V) {
  std::vector<int32_t> buffer(V.size());
  uint64_t inversions = 0;
  for (size_t width = 1; width < V.size(); width *= 2) {
    for (size_t lo = 0; lo < V.size(); lo += 2 * width) {
      const size_t mid = std::min(lo + width, V.size()), hi = std::min(lo + 2 * width, V.size());
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (V[j] < V[i]) {
          inversions += mid - i;
          buffer[k++] = V[j++];
        } else {
          buffer[k++] = V[i++];
        }
      }
      while (i < mid) buffer[k++] = V[i++];
      while (j < hi) buffer[k++] = V[j++];
    }
    V.swap(buffer);
  }
  return inversions;
}

std::vector<int32_t> RandomKeys(size_t N, uint32_t Seed, int32_t Range) {
  std::mt19937 rng(Seed);
  std::uniform_int_distribution<int32_t> value(0, Range);
  std::vector<int32_t> keys(N);
  for (int32_t& k : keys) k = value(rng);
  return keys;
}

// A sorted run disturbed by short-distance swaps: what the shaker sort is for.
std::vector<int32_t> NearlySortedKeys(size_t N, uint32_t Seed) {
  std::vector<int32_t> keys(N);
  for (size_t i = 0; i < N; ++i) keys[i] = int32_t(i);
  std::mt19937 rng(Seed);
  std::uniform_int_distribution<size_t> where(0, N - 1), distance(1, 6);
  for (size_t n = 0; n < N / 20; ++n) {
    const size_t a = where(rng), b = std::min(N - 1, a + distance(rng));
    std::swap(keys[a], keys[b]);
  }
  return keys;
}

// An int vector seen through compare and exchange callbacks, counting both.
struct TIndexed {
  std::vector<int32_t> Keys;
  uint64_t Compares = 0, Exchanges = 0;
  std::vector<std::pair<int32_t, int32_t>> FirstCompares;
  int32_t Compare(int32_t I, int32_t J) {
    ++Compares;
    if (FirstCompares.size() < 4) FirstCompares.emplace_back(I, J);
    return Keys[size_t(I)] < Keys[size_t(J)] ? -1 : (Keys[size_t(I)] > Keys[size_t(J)] ? 1 : 0);
  }
  void Exchange(int32_t I, int32_t J) {
    ++Exchanges;
    std::swap(Keys[size_t(I)], Keys[size_t(J)]);
  }
  TSortCallbacks Callbacks() {
    return MakeSortCallbacks(TMethod<int32_t(int32_t, int32_t)>::Of<&TIndexed::Compare>(this),
                             TMethod<void(int32_t, int32_t)>::Of<&TIndexed::Exchange>(this));
  }
};

class TIntSorter : public TSorter {
 public:
  std::vector<int32_t> Keys;
  int32_t GetCount() override { return int32_t(Keys.size()); }
  int32_t CompareItems(int32_t I, int32_t J) override { return Sign(Keys[size_t(I)], Keys[size_t(J)]); }
  int32_t CompareWith(const void* Key, int32_t I) override {
    return Sign(*static_cast<const int32_t*>(Key), Keys[size_t(I)]);
  }
  void Exchange(int32_t I, int32_t J) override { std::swap(Keys[size_t(I)], Keys[size_t(J)]); }

 private:
  static int32_t Sign(int32_t A, int32_t B) { return A < B ? -1 : (A > B ? 1 : 0); }
};

class TInterfaceSorter : public TRefObject, public IIndexSorter {
 public:
  std::vector<int32_t> Keys;
  int32_t RefsDuringSort = 0;
  int32_t _AddRef() override { return TRefObject::_AddRef(); }
  int32_t _Release() override { return TRefObject::_Release(); }
  int32_t CompareIndexes(int32_t I, int32_t J) override {
    RefsDuringSort = RefCount();
    const int32_t a = Keys[size_t(I)], b = Keys[size_t(J)];
    return a < b ? 0 : (a == b ? 1 : 2);
  }
  void ExchangeIndexes(int32_t I, int32_t J) override { std::swap(Keys[size_t(I)], Keys[size_t(J)]); }
};

std::vector<int32_t> Sorted(std::vector<int32_t> V) {
  std::sort(V.begin(), V.end());
  return V;
}

// --- binary search -------------------------------------------------------------------

TEST(Sorter, FindReportsTheInsertionPoint) {
  struct TCase {
    std::vector<int32_t> Keys;
    int32_t Key;
    bool Found;
    int32_t Index;
  };
  const TCase cases[] = {
      {{}, 7, false, 0},           {{10, 20, 30}, 25, false, 2},
      {{10, 20, 30}, 5, false, 0}, {{10, 20, 30}, 35, false, 3},
      {{10, 20, 30}, 20, true, 1}, {{10}, 10, true, 0},
      {{10}, 11, false, 1},        {{10, 20}, 15, false, 1},
      {{10, 20}, 21, false, 2},    {{10, 20}, 20, true, 1},
  };
  for (const TCase& c : cases) {
    TRef<TIntSorter> sorter = New<TIntSorter>();
    sorter->Keys = c.Keys;
    int32_t index = -1;
    EXPECT_EQ(sorter->Find(&c.Key, index), c.Found) << c.Key;
    EXPECT_EQ(index, c.Index) << c.Key;
  }
}

TEST(Sorter, FindAgreesWithLowerBoundOnDistinctKeys) {
  TRef<TIntSorter> sorter = New<TIntSorter>();
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    std::vector<int32_t> keys = RandomKeys(size_t(round % 37), uint32_t(round), 100);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    sorter->Keys = keys;
    for (int32_t key = -1; key <= 101; ++key) {
      int32_t index = -1;
      const bool found = sorter->Find(&key, index);
      const auto at = std::lower_bound(keys.begin(), keys.end(), key);
      EXPECT_EQ(found, at != keys.end() && *at == key);
      EXPECT_EQ(index, int32_t(at - keys.begin()));
    }
  }
}

// --- the sorts ---------------------------------------------------------------------------

constexpr size_t Million = 1000000;

TEST(Sorter, QuickSortGivesASortedPermutationOfAMillionKeys) {
  TRef<TIntSorter> sorter = New<TIntSorter>();
  sorter->Keys = RandomKeys(Million, 1, 1 << 30);
  const std::vector<int32_t> expected = Sorted(sorter->Keys);
  sorter->Sort();
  EXPECT_EQ(sorter->Keys, expected);
  // Many equal keys and an already sorted run are the quick sort's other classics.
  sorter->Keys = RandomKeys(Million, 2, 3);
  const std::vector<int32_t> fewValues = Sorted(sorter->Keys);
  sorter->Sort();
  EXPECT_EQ(sorter->Keys, fewValues);
  sorter->Sort();
  EXPECT_EQ(sorter->Keys, fewValues);
}

TEST(Sorter, SortRangeLeavesTheRestAlone) {
  TRef<TIntSorter> sorter = New<TIntSorter>();
  sorter->Keys = {9, 8, 7, 6, 5, 4};
  sorter->SortRange(1, 4);
  EXPECT_EQ(sorter->Keys, (std::vector<int32_t>{9, 5, 6, 7, 8, 4}));
  sorter->SortRange(3, 3);
  sorter->SortRange(4, 2);
  EXPECT_EQ(sorter->Keys, (std::vector<int32_t>{9, 5, 6, 7, 8, 4}));
}

TEST(SortIndexRange, GivesASortedPermutationOfAMillionKeys) {
  for (int32_t range : {1 << 30, 5}) {
    TIndexed data;
    data.Keys = RandomKeys(Million, 3, range);
    const std::vector<int32_t> expected = Sorted(data.Keys);
    SortIndexRange(data.Callbacks(), 0, int32_t(Million) - 1);
    EXPECT_EQ(data.Keys, expected) << range;
  }
}

TEST(SortIndexRange, SortsEverySmallSizeAndPattern) {
  for (int32_t n = 0; n <= 70; ++n) {
    for (uint32_t seed = 0; seed < 6; ++seed) {
      TIndexed data;
      data.Keys = RandomKeys(size_t(n), seed, seed < 3 ? 1000 : 3);
      if (seed == 5) std::sort(data.Keys.rbegin(), data.Keys.rend());
      const std::vector<int32_t> expected = Sorted(data.Keys);
      SortIndexRange(data.Callbacks(), 0, n - 1);
      EXPECT_EQ(data.Keys, expected) << n << " " << seed;
    }
  }
}

// The selection sort takes ranges with R - L < 16, that is up to 16 items.
TEST(SortIndexRange, SelectionSortUpToSixteenItems) {
  for (int32_t n : {15, 16}) {
    TIndexed small;
    small.Keys = RandomKeys(size_t(n), 4, 1000);
    SortIndexRange(small.Callbacks(), 0, n - 1);
    EXPECT_EQ(small.Compares, uint64_t(n * (n - 1) / 2));  // every pair exactly once
    EXPECT_EQ(small.FirstCompares.front(), std::make_pair(n - 1, 0));
    EXPECT_EQ(small.Keys, Sorted(small.Keys));
  }
  TIndexed large;
  large.Keys = RandomKeys(17, 4, 1000);
  SortIndexRange(large.Callbacks(), 0, 16);
  EXPECT_EQ(large.FirstCompares.front(), std::make_pair(0, 8));  // against the middle pivot
  EXPECT_EQ(large.Keys, Sorted(large.Keys));
}

// Keys whose middle element is always the largest of what is left: each
// partition splits off one item, and all the work is on the recursive left side.
std::vector<int32_t> LeftRecursionKiller(int32_t N) {
  std::vector<int32_t> keys{1};
  for (int32_t m = 2; m <= N; ++m) {
    const size_t p = size_t(m - 1) / 2;
    keys.push_back(keys[p]);
    keys[p] = m;
  }
  return keys;
}

TEST(SortIndexRange, DeepRecursionFallsBackToHeapSort) {
  constexpr int32_t n = 3000;
  TIndexed data;
  data.Keys = LeftRecursionKiller(n);
  SortIndexRange(data.Callbacks(), 0, n - 1);
  EXPECT_EQ(data.Keys, Sorted(data.Keys));
  // Without the fall-back the left side would cost about n * n / 2 compares.
  EXPECT_LT(data.Compares, uint64_t(n) * 200);
  // The plain quick sort goes the quadratic way on the same keys (and stays
  // within its stack).
  TRef<TIntSorter> sorter = New<TIntSorter>();
  sorter->Keys = LeftRecursionKiller(n);
  sorter->Sort();
  EXPECT_EQ(sorter->Keys, Sorted(sorter->Keys));
}

// The introspective sort written out from its description, over keys with
// their original positions: the exact order it leaves equal keys in is the
// fingerprint of its thresholds (16 items, depth 32) and of its heap sort.
struct TIntroModel {
  std::vector<std::pair<int32_t, int32_t>> Items;  // key, original position
  int32_t Compare(int32_t I, int32_t J) const {
    return Items[size_t(I)].first < Items[size_t(J)].first ? -1
                                                           : Items[size_t(I)].first > Items[size_t(J)].first;
  }
  void Exchange(int32_t I, int32_t J) { std::swap(Items[size_t(I)], Items[size_t(J)]); }
  void Selection(int32_t L, int32_t R) {
    for (int32_t top = R; top > L; --top) {
      int32_t best = top;
      for (int32_t k = L; k < top; ++k)
        if (Compare(best, k) < 0) best = k;
      if (best != top) Exchange(best, top);
    }
  }
  void Sift(int32_t Base, int32_t Node, int32_t Last) {
    for (int32_t child; (child = 2 * Node - Base + 1) <= Last; Node = child) {
      if (child < Last && Compare(child, child + 1) < 0) ++child;
      if (Compare(Node, child) >= 0) return;
      Exchange(Node, child);
    }
  }
  void Heap(int32_t L, int32_t R) {
    for (int32_t node = L + (R - L - 1) / 2; node >= L; --node) Sift(L, node, R);
    for (; R > L; --R) {
      Exchange(L, R);
      Sift(L, L, R - 1);
    }
  }
  void Quick(int32_t L, int32_t R, int32_t Depth) {
    do {
      int32_t i = L, j = R, p = L + (R - L) / 2;
      do {
        while (Compare(i, p) < 0) ++i;
        while (Compare(j, p) > 0) --j;
        if (i <= j) {
          if (p == i)
            p = j;
          else if (p == j)
            p = i;
          Exchange(i, j);
          ++i;
          --j;
        }
      } while (i <= j);
      if (j - L < 16)
        Selection(L, j);
      else if (Depth > 0)
        Quick(L, j, Depth - 1);
      else
        Heap(L, j);
      L = i;
    } while (L < R);
  }
  void Sort(int32_t L, int32_t R) { R - L < 16 ? Selection(L, R) : Quick(L, R, 32); }
};

// Keys with their positions through the callbacks.
struct TTagged {
  std::vector<std::pair<int32_t, int32_t>> Items;
  int32_t Compare(int32_t I, int32_t J) {
    return Items[size_t(I)].first < Items[size_t(J)].first ? -1
                                                           : Items[size_t(I)].first > Items[size_t(J)].first;
  }
  void Exchange(int32_t I, int32_t J) { std::swap(Items[size_t(I)], Items[size_t(J)]); }
};

TEST(SortIndexRange, LeavesEqualKeysExactlyWhereItsDescriptionDoes) {
  std::vector<std::vector<int32_t>> inputs;
  // Deep enough for the heap sort, with some keys made equal to their neighbour.
  std::vector<int32_t> deep = LeftRecursionKiller(3000);
  for (int32_t& k : deep) k -= k % 7 == 0;
  inputs.push_back(deep);
  inputs.push_back(RandomKeys(5000, 8, 7));
  std::vector<int32_t> mixed = LeftRecursionKiller(700);
  for (int32_t& k : mixed) k %= 50;
  inputs.push_back(mixed);
  for (const std::vector<int32_t>& keys : inputs) {
    TIntroModel model;
    TTagged ours;
    for (int32_t i = 0; i < int32_t(keys.size()); ++i) model.Items.emplace_back(keys[size_t(i)], i);
    ours.Items = model.Items;
    model.Sort(0, int32_t(keys.size()) - 1);
    SortIndexRange(MakeSortCallbacks(TMethod<int32_t(int32_t, int32_t)>::Of<&TTagged::Compare>(&ours),
                                     TMethod<void(int32_t, int32_t)>::Of<&TTagged::Exchange>(&ours)),
                   0, int32_t(keys.size()) - 1);
    EXPECT_TRUE(ours.Items == model.Items) << keys.size();
  }
}

TEST(SortInterfaceRange, SortsAndHoldsAReference) {
  TRef<TInterfaceSorter> sorter = New<TInterfaceSorter>();
  sorter->Keys = RandomKeys(Million, 6, 1 << 30);
  const std::vector<int32_t> expected = Sorted(sorter->Keys);
  SortInterfaceRange(sorter.Get(), 0, int32_t(Million) - 1);
  EXPECT_EQ(sorter->Keys, expected);
  EXPECT_EQ(sorter->RefsDuringSort, 2);
  EXPECT_EQ(sorter->RefCount(), 1);
  sorter->RefsDuringSort = 0;
  SortInterfaceRange(sorter.Get(), 3, 3);
  SortInterfaceRange(nullptr, 0, 5);
  EXPECT_EQ(sorter->RefsDuringSort, 0);
}

TEST(ShakerSortRange, SmallCases) {
  struct TCase {
    std::vector<int32_t> Keys;
    uint32_t Exchanges;
    uint64_t Compares;  // 0: not checked
  };
  const TCase cases[] = {
      {{1, 2, 3}, 0, 2}, {{2, 1, 3}, 1, 0}, {{3, 2, 1}, 3, 0}, {{}, 0, 0}, {{4}, 0, 0}, {{2, 2, 1}, 2, 0},
  };
  for (const TCase& c : cases) {
    TIndexed data;
    data.Keys = c.Keys;
    EXPECT_EQ(ShakerSortRange(data.Callbacks(), 0, int32_t(c.Keys.size()) - 1), c.Exchanges);
    EXPECT_EQ(data.Keys, Sorted(c.Keys));
    if (c.Compares) {
      EXPECT_EQ(data.Compares, c.Compares);
    }
  }
}

TEST(ShakerSortRange, ExchangesEqualTheInversionCount) {
  for (uint32_t seed = 0; seed < 40; ++seed) {
    TIndexed data;
    data.Keys = RandomKeys(size_t(seed * 25), seed, seed % 2 ? 10 : 100000);
    const uint64_t inversions = CountInversions(data.Keys);
    const std::vector<int32_t> expected = Sorted(data.Keys);
    EXPECT_EQ(ShakerSortRange(data.Callbacks(), 0, int32_t(data.Keys.size()) - 1), inversions);
    EXPECT_EQ(data.Keys, expected);
  }
}

TEST(ShakerSortRange, ExchangesEqualTheInversionCountOnAMillionNearlySortedKeys) {
  TIndexed data;
  data.Keys = NearlySortedKeys(Million, 7);
  const uint64_t inversions = CountInversions(data.Keys);
  ASSERT_GT(inversions, 10000u);
  EXPECT_EQ(ShakerSortRange(data.Callbacks(), 0, int32_t(Million) - 1), inversions);
  EXPECT_EQ(data.Keys, Sorted(data.Keys));
}

TEST(ShakerSortRange, SortsOnlyItsRange) {
  TIndexed data;
  data.Keys = {9, 3, 2, 1, 0};
  EXPECT_EQ(ShakerSortRange(data.Callbacks(), 1, 3), 3u);
  EXPECT_EQ(data.Keys, (std::vector<int32_t>{9, 1, 2, 3, 0}));
}

// A compare that contradicts itself must not lead the quick sorts out of range
// (ASan would see it).
TEST(Sorter, AnInconsistentCompareStaysInRange) {
  std::mt19937 rng(9);
  std::vector<int32_t> keys(300);
  auto compare = [&rng](int32_t, int32_t) { return int32_t(rng() % 3) - 1; };
  auto exchange = [&keys](int32_t I, int32_t J) { std::swap(keys.at(size_t(I)), keys.at(size_t(J))); };
  for (int round = 0; round < 50; ++round) SortIndexRange(MakeSortCallbacks(compare, exchange), 0, 299);
  TRef<TList> list = New<TList>();
  list->SetCount(300);
  for (int round = 0; round < 50; ++round)
    list->SortByMethod([&rng](void*, void*) { return int32_t(rng() % 3) - 1; });
  EXPECT_EQ(list->Count(), 300);
}

}  // namespace
}  // namespace core
