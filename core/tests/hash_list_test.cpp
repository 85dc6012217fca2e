/*
 * Exercises two hash tables: THashList, which chains reference-counted items in buckets made on
 * demand, and TIntHashList, which maps byte-string names to integers in one growing array. Small
 * tests fix the visible rules, such as walk order, the one-entry search cache, who frees the
 * values, and when the array doubles. Random runs then compare both tables with a std::map. Keys
 * are often picked for their hash, so that a test decides which entries share a chain. The
 * disposal counter is global, and the test that reads it resets it first.
 */
#include "core/hash_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/hashing.h"

namespace core {
namespace {

// Keys with a chosen hash: the ELF hash of one character is its low byte.
UString KeyWithHash(char16_t Hash) { return UString(1, Hash); }

int g_Disposed = 0;
// Counts real disposals, so a test can tell a dropped reference from a destroyed object. The base
// call must stay last, since it finishes the disposal.
class TValue : public TRefObject {
 protected:
  void Dispose() override {
    ++g_Disposed;
    TRefObject::Dispose();
  }
};

// Leaves the stop flag untouched, so the walk runs to the end and the result shows both the order
// and the number of items.
std::vector<UString> KeysInForEachOrder(THashList& List) {
  std::vector<UString> keys;
  auto collect = [&keys](THashList*, TKeyItem* Item, bool&) { keys.push_back(Item->Key()); };
  List.ForEach(collect);
  return keys;
}

TEST(HashList, AddFindAndRemove) {
  TRef<THashList> list = New<THashList>(16);
  TKeyItem* a = list->GetOrAdd(u"alpha");
  bool added = false;
  EXPECT_EQ(list->GetOrAddEx(u"alpha", added), a);
  EXPECT_FALSE(added);
  TKeyItem* b = list->GetOrAddEx(u"beta", added);
  EXPECT_TRUE(added);
  EXPECT_NE(a, b);
  TKeyItem* found = nullptr;
  EXPECT_TRUE(list->Find(u"alpha", found));
  EXPECT_EQ(found, a);
  EXPECT_EQ(a->Key(), u"alpha");
  EXPECT_FALSE(list->Find(u"Alpha", found));  // the base compares exactly
  // A failed search clears the output, which still held the item from the earlier hit. Callers may
  // therefore test the pointer instead of the result.
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(list->Contains(u"beta"));
  EXPECT_TRUE(list->Remove(u"alpha"));
  EXPECT_FALSE(list->Remove(u"alpha"));
  EXPECT_FALSE(list->Contains(u"alpha"));
  EXPECT_TRUE(list->Contains(u"beta"));
}

TEST(HashList, BucketsAreMadeOnDemandAndHashesReduced) {
  TRef<THashList> list = New<THashList>(16);
  // BucketAt just reads the slot; GetBucket is the call that fills it.
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(list->BucketAt(i), nullptr);
  TKeyItem* item = list->GetOrAdd(KeyWithHash(16));
  EXPECT_EQ(item->Bucket(), list->BucketAt(0));
  EXPECT_EQ(list->GetBucket(16 + 5), list->GetBucket(5));
  // The reduction is the remainder, for any hash and bucket count.
  std::mt19937 rng(2);
  // The counts cover one bucket, powers of two, other small sizes and sizes near and above 16
  // bits, so a shortcut for the remainder cannot hold for a single family alone.
  for (int32_t count : {1, 2, 3, 7, 16, 1000, 65521, 200000}) {
    TRef<THashList> sized = New<THashList>(count);
    for (int i = 0; i < 2000; ++i) {
      // The first three hashes are the largest 32-bit values, where a remainder computed by
      // multiplication is most likely to be one off.
      const uint32_t hash = i < 3 ? UINT32_MAX - uint32_t(i) : uint32_t(rng());
      THashItem* bucket = sized->GetBucket(hash);  // made first: the check reads the slot
      EXPECT_EQ(bucket, sized->BucketAt(int32_t(hash % uint32_t(count)))) << count << " " << hash;
    }
  }
  // Counts below one are raised to one, which keeps the remainder from dividing by zero.
  EXPECT_EQ(New<THashList>(0)->BucketCount(), 1);
  EXPECT_EQ(New<THashList>(-7)->BucketCount(), 1);
}

TEST(HashList, ChainsKeepInsertionOrder) {
  TRef<THashList> list = New<THashList>(4);
  // 1, 5 and 9 share bucket 1; 2 is alone in bucket 2.
  for (char16_t h : {1, 5, 2, 9}) list->GetOrAdd(KeyWithHash(h));
  THashItem* bucket = list->BucketAt(1);
  EXPECT_EQ(bucket->First()->Key(), KeyWithHash(1));
  EXPECT_EQ(bucket->Last()->Key(), KeyWithHash(9));
  // Buckets are walked from the highest index down, and the items of one bucket in the order they
  // were added, so 2 comes before 1, 5 and 9.
  EXPECT_EQ(KeysInForEachOrder(*list),
            (std::vector<UString>{KeyWithHash(2), KeyWithHash(1), KeyWithHash(5), KeyWithHash(9)}));
  list->Remove(KeyWithHash(5));  // from the middle
  EXPECT_EQ(bucket->First()->Next(), bucket->Last());
  EXPECT_EQ(bucket->Last()->Prev(), bucket->First());
  list->Remove(KeyWithHash(1));  // the head
  list->Remove(KeyWithHash(9));  // the only one left
  // The emptied bucket object stays in the list, so the pointer taken above is still valid here.
  EXPECT_EQ(bucket->First(), nullptr);
  EXPECT_EQ(bucket->Last(), nullptr);
}

TEST(HashList, TheCacheAnswersRepeatedSearches) {
  class TCountingList : public THashList {
   public:
    using THashList::THashList;
    // Each computed hash is counted, so an unchanged number means that the cache gave the answer.
    int Hashes = 0;
    uint32_t HashKey(const UString& Key) override {
      ++Hashes;
      return THashList::HashKey(Key);
    }
  };
  TRef<TCountingList> list = New<TCountingList>(8);
  TKeyItem* item = nullptr;
  EXPECT_FALSE(list->Find(u"missing", item));
  EXPECT_FALSE(list->Find(u"missing", item));
  EXPECT_EQ(list->Hashes, 1);  // the cached miss
  // The insertion takes the hash and bucket remembered from the failed search.
  TKeyItem* added = list->GetOrAdd(u"missing");
  EXPECT_EQ(list->Hashes, 1);
  EXPECT_EQ(list->LastItem(), added);
  EXPECT_TRUE(list->Find(u"missing", item));
  EXPECT_EQ(item, added);
  list->Remove(u"missing");  // the cached item goes: so does the cache
  EXPECT_EQ(list->LastItem(), nullptr);
  EXPECT_EQ(list->LastBucket(), nullptr);
  EXPECT_FALSE(list->Find(u"missing", item));
  // The second hash belongs to the search just above. The removal before it was answered from the
  // cache and added none.
  EXPECT_EQ(list->Hashes, 2);
}

// The two overrides have to agree: keys that compare equal must hash alike, or the search looks in
// the wrong bucket. Here the capital sharp s folds to the small one, a single character, so both
// spellings meet.
TEST(HashList, SubclassesChangeHashingAndEquality) {
  class TNoCaseList : public THashList {
   public:
    using THashList::THashList;
    uint32_t HashKey(const UString& Key) override { return HashTextNoCase(Key); }
    bool KeysEqual(const UString& A, const UString& B) override { return SameText(A, B); }
  };
  TRef<TNoCaseList> list = New<TNoCaseList>(32);
  TKeyItem* item = list->GetOrAdd(u"Stra\u00dfe");
  TKeyItem* found = nullptr;
  EXPECT_TRUE(list->Find(u"STRA\u1e9eE", found));
  EXPECT_EQ(found, item);
}

TEST(HashList, ValuesAreFreedOnlyOnRequest) {
  g_Disposed = 0;
  TRef<THashList> list = New<THashList>(8);
  for (const char16_t* key : {u"a", u"b", u"c"}) list->GetOrAdd(key)->Add(Create<TValue>());
  TValue* kept = static_cast<TValue*>(list->GetOrAdd(u"a")->First());
  // The creating reference passed to the list item is the first, and this is the second. It keeps
  // the value readable after its key has gone.
  kept->_AddRef();
  EXPECT_TRUE(list->Remove(u"a"));
  EXPECT_EQ(g_Disposed, 0);
  EXPECT_TRUE(list->RemoveEx(u"b", true));
  EXPECT_EQ(g_Disposed, 1);
  list->Clear(true);
  EXPECT_EQ(g_Disposed, 2);
  EXPECT_FALSE(list->Contains(u"c"));
  // Neither the removal nor the clearing touched this value, because its key was removed without
  // the request to free. The two calls below give up both references, and the second one disposes
  // of it.
  EXPECT_EQ(kept->RefCount(), 2);
  kept->Free();
  kept->Free();
  EXPECT_EQ(g_Disposed, 3);
}

TEST(HashList, AnItemHeldElsewhereStillLeavesTheList) {
  TRef<THashList> list = New<THashList>(8);
  TRef<TKeyItem> held(list->GetOrAdd(u"k"));
  // The list must unlink the item itself. Waiting for the item's destructor to do it would leave
  // the key findable as long as somebody holds a reference.
  EXPECT_TRUE(list->Remove(u"k"));
  EXPECT_FALSE(list->Contains(u"k"));
  list->GetOrAdd(u"m");
  TRef<TKeyItem> held2(list->GetOrAdd(u"m"));
  list->Clear(false);  // ends although the item outlives it
  EXPECT_FALSE(list->Contains(u"m"));
}

TEST(HashList, ForEachStopsAndCounts) {
  TRef<THashList> list = New<THashList>(8);
  for (char16_t h = 1; h <= 20; ++h) list->GetOrAdd(KeyWithHash(h));
  int seen = 0;
  auto stopAtFive = [&seen](THashList*, TKeyItem*, bool& Stop) { Stop = ++seen == 5; };
  // The count includes the item on which the callback asked to stop.
  EXPECT_EQ(list->ForEach(stopAtFive), 5);
  // An empty callback is accepted and visits nothing.
  EXPECT_EQ(list->ForEach({}), 0);
  // The callback may free the item it is given.
  auto freeAll = [](THashList*, TKeyItem* Item, bool&) { Item->Free(); };
  // Freeing an item takes it out of its chain, so the walk has to fetch the successor before it
  // calls back.
  EXPECT_EQ(list->ForEach(freeAll), 20);
  EXPECT_EQ(list->ForEach(stopAtFive), 0);
}

TEST(HashList, GetAllItemsInForEachOrder) {
  TRef<THashList> list = New<THashList>(4);
  for (char16_t h : {3, 1, 7, 0}) list->GetOrAdd(KeyWithHash(h));
  TRef<TList> all = New<TList>();
  list->GetAllItems(all.Get());
  std::vector<UString> keys;
  for (int32_t i = 0; i < all->Count(); ++i) keys.push_back(static_cast<TKeyItem*>(all->GetItem(i))->Key());
  EXPECT_EQ(keys, KeysInForEachOrder(*list));
  // Keys 3 and 7 share bucket 3, which is walked first, followed by buckets 1 and 0.
  EXPECT_EQ(keys, (std::vector<UString>{KeyWithHash(3), KeyWithHash(7), KeyWithHash(1), KeyWithHash(0)}));
  EXPECT_THROW(list->GetAllItems(nullptr), EAssertionFailed);
}

TEST(HashList, AgreesWithAMapUnderRandomOperations) {
  std::mt19937 rng(17);
  TRef<THashList> list = New<THashList>(64);
  // Maps a key to the item the list returned for it, so the run also checks that an item keeps its
  // address while its key stays.
  std::map<UString, TKeyItem*> model;
  for (int step = 0; step < 20000; ++step) {
    // There are 26 * 40 = 1040 possible keys for 64 buckets, so repeats are common and chains grow
    // long.
    const UString key =
        u"k" + UString(1, char16_t(u'a' + rng() % 26)) + UString(1, char16_t(0x100 + rng() % 40));
    switch (rng() % 3) {
      case 0: {
        bool added;
        TKeyItem* item = list->GetOrAddEx(key, added);
        EXPECT_EQ(added, !model.count(key));
        if (added) model[key] = item;
        EXPECT_EQ(model[key], item);
        break;
      }
      case 1:
        EXPECT_EQ(list->Remove(key), model.erase(key) == 1);
        break;
      default: {
        TKeyItem* item = nullptr;
        EXPECT_EQ(list->Find(key, item), model.count(key) == 1);
        // The guard matters: indexing the map with an unknown key would insert an empty entry and
        // spoil the final size check.
        if (item) {
          EXPECT_EQ(item, model[key]);
        }
      }
    }
  }
  EXPECT_EQ(KeysInForEachOrder(*list).size(), model.size());
}

// --- TIntHashList ---------------------------------------------------------------------

TEST(IntHashList, GrowsByDoublingAndReusesFreedEntries) {
  TIntHashList table;
  // A table without buckets must answer the default rather than take a remainder by zero or read
  // an entry.
  EXPECT_EQ(table.GetValue("x", -1), -1);
  table.SetValue("n0", 0);
  EXPECT_EQ(table.BucketCount, 16);
  for (int i = 1; i < 16; ++i) table.SetValue("n" + std::to_string(i), i);
  EXPECT_EQ(table.BucketCount, 16);
  // The seventeenth name no longer fits 16 entries, so the array doubles and the chains are
  // rebuilt; the loop below finds the old names again.
  table.SetValue("n16", 16);
  EXPECT_EQ(table.BucketCount, 32);
  for (int i = 0; i <= 16; ++i) EXPECT_EQ(table.GetValue("n" + std::to_string(i), -1), i);
  for (int i = 17; i < 32; ++i) table.SetValue("n" + std::to_string(i), i);
  EXPECT_EQ(table.Used, 32);
  EXPECT_TRUE(table.Remove("n5"));
  EXPECT_FALSE(table.Remove("n5"));
  EXPECT_EQ(table.GetValue("n5", -1), -1);
  table.SetValue("fresh", 99);
  EXPECT_EQ(table.BucketCount, 32);  // the freed entry was taken
  EXPECT_EQ(table.Used, 32);
  // Names take entries in order of arrival, so n5 sat at index 5, and the next new name moves in
  // there.
  EXPECT_EQ(table.Items[5].Name, "fresh");
  EXPECT_EQ(table.GetValue("fresh", -1), 99);
  table.Clear();
  EXPECT_EQ(table.BucketCount, 0);
  EXPECT_EQ(table.GetValue("fresh", -1), -1);
}

TEST(IntHashList, SwapValueAnswersTheOldValue) {
  TIntHashList table;
  // A name that is new stores its value and answers the given default; a known name answers the
  // value it had.
  EXPECT_EQ(table.SwapValue("a", 1, -7), -7);
  EXPECT_EQ(table.SwapValue("a", 2, -7), 1);
  EXPECT_EQ(table.GetValue("a", 0), 2);
  table.SetValue("", 5);  // the empty name is a name like any other
  EXPECT_EQ(table.GetValue("", 0), 5);
  EXPECT_TRUE(table.Remove(""));
  EXPECT_EQ(table.GetValue("", 0), 0);
}

TEST(IntHashList, TextFormsGoThroughUtf8) {
  TIntHashList table;
  table.SetValueText(u"na\u00efve \U0001F600", 4);
  // The emoji is a surrogate pair, and each half is encoded as three bytes of its own. A caller
  // who passes the usual four-byte form would be using another name.
  EXPECT_EQ(table.GetValue("na\xc3\xafve \xed\xa0\xbd\xed\xb8\x80", 0), 4);
  EXPECT_EQ(table.GetValueText(u"na\u00efve \U0001F600", 0), 4);
  EXPECT_EQ(table.GetValueText(u"naive", -2), -2);
}

TEST(IntHashList, AgreesWithAMapUnderRandomOperations) {
  std::mt19937 rng(23);
  TIntHashList table;
  std::map<std::string, int32_t> model;
  for (int step = 0; step < 30000; ++step) {
    const std::string name = "v" + std::to_string(rng() % 300);
    if (rng() % 3 == 0) {
      EXPECT_EQ(table.Remove(name), model.erase(name) == 1);
    } else {
      const int32_t value = int32_t(rng());
      const auto it = model.find(name);
      EXPECT_EQ(table.SwapValue(name, value, -1), it == model.end() ? -1 : it->second);
      model[name] = value;
    }
  }
  for (const auto& [name, value] : model) EXPECT_EQ(table.GetValue(name, -1), value);
  // At most 300 names are alive, and doubling from 16 first covers that at 512. A larger table
  // would mean that removed entries were not reused.
  EXPECT_LE(table.BucketCount, 512);
}

TEST(IntHashList, KeysEndingAlikeSpreadOverTheBuckets) {
  // Braced GUIDs all end in "}", and the ELF hash keeps the last byte's low
  // bits in its own low bits: the buckets must not follow them.
  TIntHashList table;
  char text[40];
  for (int i = 0; i < 4096; ++i) {
    // The multiplier is odd, so the first fields differ from one another while the endings stay
    // nearly alike. The text takes 38 characters and a terminator, which fits the buffer.
    std::snprintf(text, sizeof(text), "{%08X-0000-4000-8000-%012X}", unsigned(i * 2654435761u), unsigned(i));
    table.SetValue(text, i);
  }
  // There are exactly as many names as buckets, the fullest state before the next doubling.
  ASSERT_EQ(table.BucketCount, 4096);
  int used = 0;
  // A nonzero Head marks a bucket with at least one entry.
  for (int b = 0; b < table.BucketCount; ++b) used += table.Items[size_t(b)].Head != 0;
  // Random placement fills about 63% of them; a sixteenth is what a plain
  // mask gives.
  EXPECT_GT(used, table.BucketCount / 2);
  for (int i = 0; i < 4096; i += 97) {
    std::snprintf(text, sizeof(text), "{%08X-0000-4000-8000-%012X}", unsigned(i * 2654435761u), unsigned(i));
    EXPECT_EQ(table.GetValue(text, -1), i);
  }
}

TEST(IntHashList, NamesOfOneHashStayApart) {
  // The ELF hash of two bytes is a * 16 + b: "Xr", "Yb", "ZR", ... share 1650,
  // and a common tail keeps them equal. Three groups of sixteen, one chain
  // each, through two rebuilds, removals and reuse of the freed entries.
  std::vector<std::string> names;
  // The first byte runs from 88 to 103 and the second makes up the difference to 1650: 242 for 88,
  // down to 2 for 103. No byte is zero.
  for (const char* tail : {"", "}", "-0000-4000-8000-000000000000}"})
    for (int a = 88; a <= 103; ++a) names.push_back(std::string{char(a), char(1650 - a * 16)} + tail);
  // i / 16 * 16 is the first name of the same group, for example 32 for 37.
  for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(HashAnsi(names[i]), HashAnsi(names[i / 16 * 16]));
  TIntHashList table;
  std::map<std::string, int32_t> model;
  for (size_t i = 0; i < names.size(); ++i) {
    table.SetValue(names[i], int32_t(i));
    model[names[i]] = int32_t(i);
  }
  // The 48 names pass 16 and then 32, which makes two rebuilds.
  EXPECT_EQ(table.BucketCount, 64);
  for (size_t i = 0; i < names.size(); i += 2) {
    EXPECT_TRUE(table.Remove(names[i]));
    model.erase(names[i]);
  }
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(table.GetValue(names[i], -1), model.count(names[i]) ? model[names[i]] : -1) << i;
  for (size_t i = 0; i < names.size(); i += 4) {
    table.SetValue(names[i], int32_t(1000 + i));
    model[names[i]] = int32_t(1000 + i);
  }
  // Used counts the entries handed out so far, not the living names: 24 were removed and 12 came
  // back, yet it still reads 48.
  EXPECT_EQ(table.Used, int32_t(names.size()));  // the freed entries were taken again
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(table.GetValue(names[i], -1), model.count(names[i]) ? model[names[i]] : -1) << i;
  // A name of the same hash that was never entered is not found (a leading
  // zero byte leaves the hash as it is).
  const std::string outsider = std::string(1, '\0') + names[1];
  EXPECT_EQ(HashAnsi(outsider), HashAnsi(names[1]));
  EXPECT_EQ(table.GetValue(outsider, -1), -1);
  EXPECT_FALSE(table.Remove(outsider));
  // The failed removal walked the same chain and must have left the real name in place.
  EXPECT_EQ(table.GetValue(names[1], -1), 1);
}

}  // namespace
}  // namespace core
