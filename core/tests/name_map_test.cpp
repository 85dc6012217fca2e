/*
 * Drives a name-to-pointer table through its free functions: adding, replacing, and finding by
 * byte-string key or by UTF-16 text, with the last flag choosing whether case is ignored. Indexes
 * count from 1 in order of adding, so 0 can mean "not found", and the table's size is one more
 * than its capacity.
 */
#include "core/name_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace core {
namespace {

// Turns a small number into a distinct pointer value; the tests only compare these and never
// dereference them.
void* MapPtr(intptr_t V) { return reinterpret_cast<void*>(V); }
TByteString MapKey(std::string_view S) { return TByteString::FromString(S); }

TEST(NameMap, EmptyMap) {
  TNameMap map;
  EXPECT_EQ(NameMapCount(map), 0);
  EXPECT_EQ(NameMapFindIndex(map, MapKey("x"), true), 0);
  EXPECT_EQ(NameMapFind(map, MapKey("x"), false), nullptr);
  EXPECT_EQ(NameMapFindText(map, u"x", true), nullptr);
  EXPECT_EQ(NameMapNewEntry(map), 1);
  EXPECT_EQ(map.size(), 33u);
  EXPECT_EQ(NameMapCount(map), 1);
}

TEST(NameMap, GrowsAndStillFindsEveryKey) {
  TNameMap map;
  for (intptr_t i = 1; i <= 32; ++i)
    EXPECT_EQ(NameMapAdd(map, MapKey("key" + std::to_string(i)), MapPtr(i)), int32_t(i));
  EXPECT_EQ(map.size(), 33u);
  NameMapAdd(map, MapKey("key33"), MapPtr(33));
  EXPECT_EQ(map.size(), 65u);
  for (intptr_t i = 34; i <= 200; ++i) NameMapAdd(map, MapKey("key" + std::to_string(i)), MapPtr(i));
  // Capacity doubles when full: 32 to 64 at entry 33, 128 at entry 65, 256 at entry 129, plus the
  // unused entry 0.
  EXPECT_EQ(map.size(), 257u);
  EXPECT_EQ(NameMapCount(map), 200);
  for (intptr_t i = 1; i <= 200; ++i) {
    const std::string key = "key" + std::to_string(i);
    EXPECT_EQ(NameMapFind(map, MapKey(key), false), MapPtr(i)) << key;
    EXPECT_EQ(NameMapFindIndex(map, MapKey(key), true), int32_t(i));
    // Widening char by char is valid only because these keys are plain ASCII.
    EXPECT_EQ(NameMapFindText(map, UString(key.begin(), key.end()), false), MapPtr(i));
  }
  EXPECT_EQ(map[0].Data, nullptr);
}

TEST(NameMap, CaseAndTextLookups) {
  TNameMap map;
  // The literal is split because "e" is a hex digit and would otherwise be read as part of the
  // \x9f escape.
  NameMapAdd(map,
             MapKey("Stra\xc3\x9f"
               "e"),
             MapPtr(1));                              // Straße
  NameMapAdd(map, MapKey("\xf0\x90\x90\x80"), MapPtr(2));  // U+10400 in four bytes
  EXPECT_EQ(NameMapFind(map,
                        MapKey("STRA\xe1\xba\x9e"
                          "E"),
                        true),
            MapPtr(1));
  EXPECT_EQ(NameMapFind(map,
                        MapKey("STRA\xe1\xba\x9e"
                          "E"),
                        false),
            nullptr);
  EXPECT_EQ(NameMapFindText(map, u"strasse", true), nullptr);  // simple folding only
  EXPECT_EQ(NameMapFindText(map, u"STRA\u1e9eE", true), MapPtr(1));
  EXPECT_EQ(NameMapFindText(map, u"Stra\u00dfe", false), MapPtr(1));
  EXPECT_EQ(NameMapFindText(map, u"\U00010428", true), MapPtr(2));
  EXPECT_EQ(NameMapFindText(map, u"\U00010400", false), MapPtr(2));
  // These bytes are the surrogates D801 and DC00, three bytes each, which together stand for
  // U+10400.
  EXPECT_EQ(NameMapFind(map, MapKey("\xed\xa0\x81\xed\xb0\x80"), true), MapPtr(2));  // the six-byte form
}

TEST(NameMap, SetReplacesOrAdds) {
  TNameMap map;
  EXPECT_EQ(NameMapSet(map, MapKey("a"), MapPtr(1), false), nullptr);
  EXPECT_EQ(NameMapSet(map, MapKey("a"), MapPtr(2), false), MapPtr(1));
  // Ignoring case, "A" matches the entry "a": its pointer changes but its key stays "a", so the
  // exact Set below adds a second entry.
  EXPECT_EQ(NameMapSet(map, MapKey("A"), MapPtr(3), true), MapPtr(2));
  EXPECT_EQ(NameMapSet(map, MapKey("A"), MapPtr(4), false), nullptr);
  EXPECT_EQ(NameMapCount(map), 2);
  EXPECT_EQ(NameMapFind(map, MapKey("a"), false), MapPtr(3));
  EXPECT_EQ(NameMapFind(map, MapKey("A"), false), MapPtr(4));
  // No duplicate check in Add: the newest is at the head of the chain.
  NameMapAdd(map, MapKey("a"), MapPtr(5));
  EXPECT_EQ(NameMapFind(map, MapKey("a"), false), MapPtr(5));
}

}  // namespace
}  // namespace core
