// The name map: TByteString keys to borrowed pointers in one dynamic array,
// with the hash chains threaded through the array itself.
//
// Layout: element 0 is a header whose Head holds the number of entries in use;
// entries are elements 1 .. that number. The Head field of element B + 1 is the
// first entry of bucket B. The array is empty (never used), then 33 elements,
// then 2 x length - 1 (65, 129, ...); the bucket mask is length - 2.
//
// Keys are always hashed case-insensitively (HashBytesNoCase over a byte key,
// HashTextNoCase over a UTF-16 key), so both kinds of lookup reach the same
// bucket; the comparison then follows IgnoreCase: case-folded by code point, or
// exact (the same bytes; a UTF-16 key: the same code points). Adding does not
// check for duplicates. The map owns nothing its Data points at. No locking.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_string.h"
#include "core/types.h"

namespace core {

struct TNameMapEntry {
  TByteString Key;
  void* Data = nullptr;  // borrowed
  int32_t Next = 0;      // next entry of the chain; 0 ends it
  int32_t Head = 0;      // element 0: the count; element B + 1: first entry of bucket B
};
using TNameMap = std::vector<TNameMapEntry>;

int32_t NameMapCount(const TNameMap& Map);
// Reserves the next entry (growing the array when full); answers its index.
int32_t NameMapNewEntry(TNameMap& Map);
// A new entry at the head of its chain; answers its index.
int32_t NameMapAdd(TNameMap& Map, const TByteString& Key, void* Data);
// The entry index of Key, 0 when absent.
int32_t NameMapFindIndex(const TNameMap& Map, const TByteString& Key, bool IgnoreCase);
// Data of Key, nil when absent.
void* NameMapFind(const TNameMap& Map, const TByteString& Key, bool IgnoreCase);
void* NameMapFindText(const TNameMap& Map, std::u16string_view Key, bool IgnoreCase);
// Replaces the data of an existing key and answers the old data; else adds an
// entry and answers nil.
void* NameMapSet(TNameMap& Map, const TByteString& Key, void* Data, bool IgnoreCase);

}  // namespace core
