/*
 * Stores entries and bucket heads in the same array and links them by index, so growing the array
 * leaves no pointers to mend. Adding reserves an element, fills in its key and only then links it,
 * because linking hashes the stored key. The lookups differ only in how they hash and compare;
 * they share one chain walk, where index 0, the header, means not found.
 */
#include "core/name_map.h"

#include <utility>

#include "core/hashing.h"

namespace core {

namespace {

constexpr size_t FirstLength = 33;

uint32_t KeyHash(const TByteString& Key) {
  return HashBytesNoCase(Key.Data(), Key.Length(), 0, Key.Length());
}

// The element holding the head of the hash's bucket.
size_t BucketElement(const TNameMap& Map, uint32_t Hash) { return (Hash & uint32_t(Map.size() - 2)) + 1; }

void LinkEntry(TNameMap& Map, int32_t Index) {
  TNameMapEntry& head = Map[BucketElement(Map, KeyHash(Map[size_t(Index)].Key))];
  Map[size_t(Index)].Next = head.Head;
  head.Head = Index;
}

// Walks the chain of Hash until Matches(entry key) holds; 0 when none does.
template <class TMatch>
int32_t FindInChain(const TNameMap& Map, uint32_t Hash, TMatch Matches) {
  // Without this test, size() - 2 would wrap for an empty map and the bucket index would fall
  // outside the array.
  if (Map.empty()) return 0;
  int32_t i = Map[BucketElement(Map, Hash)].Head;
  while (i != 0 && !Matches(Map[size_t(i)].Key)) i = Map[size_t(i)].Next;
  return i;
}

}  // namespace

int32_t NameMapCount(const TNameMap& Map) { return Map.empty() ? 0 : Map[0].Head; }

int32_t NameMapNewEntry(TNameMap& Map) {
  if (Map.empty()) {
    // 33 elements hold 32 entries under mask 31. With all 32 in use, the next call grows the array
    // to 65 elements, mask 63.
    Map.resize(FirstLength);
  } else if (size_t(Map[0].Head) >= Map.size() - 1) {
    // The chains depend on the mask, so a larger array is linked anew, in
    // index order.
    TNameMap grown(2 * Map.size() - 1);
    const int32_t count = Map[0].Head;
    grown[0].Head = count;
    for (int32_t i = 1; i <= count; ++i) {
      grown[size_t(i)].Key = std::move(Map[size_t(i)].Key);
      grown[size_t(i)].Data = Map[size_t(i)].Data;
    }
    // Linking in ascending order leaves the highest index at the head of each chain, just as
    // adding does, so the newest of duplicate keys is still found first.
    for (int32_t i = 1; i <= count; ++i) LinkEntry(grown, i);
    Map.swap(grown);
  }
  return ++Map[0].Head;
}

int32_t NameMapAdd(TNameMap& Map, const TByteString& Key, void* Data) {
  const int32_t index = NameMapNewEntry(Map);
  Map[size_t(index)].Key = Key;
  Map[size_t(index)].Data = Data;
  LinkEntry(Map, index);
  return index;
}

int32_t NameMapFindIndex(const TNameMap& Map, const TByteString& Key, bool IgnoreCase) {
  return FindInChain(Map, KeyHash(Key), [&](const TByteString& Entry) {
    return IgnoreCase ? Entry.CompareRangeIgnoreCase(Key) == 0 : Entry.View() == Key.View();
  });
}

void* NameMapFind(const TNameMap& Map, const TByteString& Key, bool IgnoreCase) {
  const int32_t i = NameMapFindIndex(Map, Key, IgnoreCase);
  return i ? Map[size_t(i)].Data : nullptr;
}

void* NameMapFindText(const TNameMap& Map, std::u16string_view Key, bool IgnoreCase) {
  const int32_t i = FindInChain(Map, HashTextNoCase(Key), [&](const TByteString& Entry) {
    return (IgnoreCase ? Entry.CompareText(Key) : Entry.CompareStr(Key)) == 0;
  });
  return i ? Map[size_t(i)].Data : nullptr;
}

void* NameMapSet(TNameMap& Map, const TByteString& Key, void* Data, bool IgnoreCase) {
  const int32_t i = NameMapFindIndex(Map, Key, IgnoreCase);
  if (i == 0) {
    NameMapAdd(Map, Key, Data);
    return nullptr;
  }
  // A null answer can also mean that the existing entry held null.
  return std::exchange(Map[size_t(i)].Data, Data);
}

}  // namespace core
