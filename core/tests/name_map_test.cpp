#include "core/name_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace core {
namespace {

void* P(intptr_t V) { return reinterpret_cast<void*>(V); }
TByteString B(std::string_view S) { return TByteString::FromString(S); }

TEST(NameMap, EmptyMap) {
  TNameMap map;
  EXPECT_EQ(NameMapCount(map), 0);
  EXPECT_EQ(NameMapFindIndex(map, B("x"), true), 0);
  EXPECT_EQ(NameMapFind(map, B("x"), false), nullptr);
  EXPECT_EQ(NameMapFindText(map, u"x", true), nullptr);
  EXPECT_EQ(NameMapNewEntry(map), 1);
  EXPECT_EQ(map.size(), 33u);
  EXPECT_EQ(NameMapCount(map), 1);
}

TEST(NameMap, GrowsAndStillFindsEveryKey) {
  TNameMap map;
  for (intptr_t i = 1; i <= 32; ++i)
    EXPECT_EQ(NameMapAdd(map, B("key" + std::to_string(i)), P(i)), int32_t(i));
  EXPECT_EQ(map.size(), 33u);
  NameMapAdd(map, B("key33"), P(33));
  EXPECT_EQ(map.size(), 65u);
  for (intptr_t i = 34; i <= 200; ++i) NameMapAdd(map, B("key" + std::to_string(i)), P(i));
  EXPECT_EQ(map.size(), 257u);
  EXPECT_EQ(NameMapCount(map), 200);
  for (intptr_t i = 1; i <= 200; ++i) {
    const std::string key = "key" + std::to_string(i);
    EXPECT_EQ(NameMapFind(map, B(key), false), P(i)) << key;
    EXPECT_EQ(NameMapFindIndex(map, B(key), true), int32_t(i));
    EXPECT_EQ(NameMapFindText(map, UString(key.begin(), key.end()), false), P(i));
  }
  EXPECT_EQ(map[0].Data, nullptr);
}

TEST(NameMap, CaseAndTextLookups) {
  TNameMap map;
  NameMapAdd(map,
             B("Stra\xc3\x9f"
               "e"),
             P(1));                              // Straße
  NameMapAdd(map, B("\xf0\x90\x90\x80"), P(2));  // U+10400 in four bytes
  EXPECT_EQ(NameMapFind(map,
                        B("STRA\xe1\xba\x9e"
                          "E"),
                        true),
            P(1));
  EXPECT_EQ(NameMapFind(map,
                        B("STRA\xe1\xba\x9e"
                          "E"),
                        false),
            nullptr);
  EXPECT_EQ(NameMapFindText(map, u"strasse", true), nullptr);  // simple folding only
  EXPECT_EQ(NameMapFindText(map, u"STRA\u1e9eE", true), P(1));
  EXPECT_EQ(NameMapFindText(map, u"Stra\u00dfe", false), P(1));
  EXPECT_EQ(NameMapFindText(map, u"\U00010428", true), P(2));
  EXPECT_EQ(NameMapFindText(map, u"\U00010400", false), P(2));
  EXPECT_EQ(NameMapFind(map, B("\xed\xa0\x81\xed\xb0\x80"), true), P(2));  // the six-byte form
}

TEST(NameMap, SetReplacesOrAdds) {
  TNameMap map;
  EXPECT_EQ(NameMapSet(map, B("a"), P(1), false), nullptr);
  EXPECT_EQ(NameMapSet(map, B("a"), P(2), false), P(1));
  EXPECT_EQ(NameMapSet(map, B("A"), P(3), true), P(2));
  EXPECT_EQ(NameMapSet(map, B("A"), P(4), false), nullptr);
  EXPECT_EQ(NameMapCount(map), 2);
  EXPECT_EQ(NameMapFind(map, B("a"), false), P(3));
  EXPECT_EQ(NameMapFind(map, B("A"), false), P(4));
  // No duplicate check in Add: the newest is at the head of the chain.
  NameMapAdd(map, B("a"), P(5));
  EXPECT_EQ(NameMapFind(map, B("a"), false), P(5));
}

}  // namespace
}  // namespace core
