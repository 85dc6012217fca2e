/*
 * Covers the helpers that read structured text out of byte strings: separated lists, lines, key
 * and value pairs, colours and integer arrays. TCommaList finds the separators once in Split and
 * then serves parts by index, with typed getters that fall back to the caller's default. The
 * parsers report bad input through a return value or a default, while breaking a calling rule
 * throws EAssertionFailed.
 */
#include "core/byte_string_lists.h"

#include <gtest/gtest.h>

#include <string>

namespace core {
namespace {

TByteString B(std::string_view S) { return TByteString::FromString(S); }
std::string Text(const TByteString& S) {
  return std::string(reinterpret_cast<const char*>(S.Data()), size_t(S.Length()));
}

TEST(CommaList, PartsOfASource) {
  const TCommaList list = TCommaList::Split(B("a,b,,c"), ',');
  EXPECT_EQ(list.Count(), 4);
  int32_t from, len;
  // The separators are at 1, 3 and 4, so part 2 is empty and starts at 4. GetRange returns false
  // for it but still sets both outputs.
  EXPECT_FALSE(list.GetRange(2, from, len));
  EXPECT_EQ(from, 4);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(list.GetIntDef(2, -7), -7);
  EXPECT_TRUE(list.GetRange(3, from, len));
  EXPECT_EQ(from, 5);
  EXPECT_EQ(list.GetStr(1), u"b");
  EXPECT_EQ(list.GetStrDef(2, u"d"), u"d");
  // A part past the last one starts at the end of the source (6), a negative one at 0.
  EXPECT_FALSE(list.GetRange(9, from, len));
  EXPECT_EQ(from, 6);
  EXPECT_FALSE(list.GetRange(-1, from, len));
  EXPECT_EQ(from, 0);
  EXPECT_EQ(TCommaList::Split(TByteString(), ',').Count(), 0);
  EXPECT_EQ(TCommaList::SplitStr(u"\u00e9,x", ',').GetStr(0), u"\u00e9");
  EXPECT_EQ(TCommaList::Split(B("\xC3,x"), ',').GetStr(0), u"");  // not UTF-8: empty, no exception
}

TEST(CommaList, TypedParts) {
  const TCommaList list = TCommaList::Split(B("12,1.5,1,0,#ff,x,10"), ',');
  EXPECT_EQ(list.GetIntDef(0, 0), 12);
  EXPECT_DOUBLE_EQ(list.GetFloatDef(1, 0), 1.5);
  EXPECT_TRUE(list.GetBoolDef(2, false));
  EXPECT_FALSE(list.GetBoolDef(3, true));
  EXPECT_TRUE(list.GetBoolDef(0, true));  // two bytes: the default
  int32_t v = 0;
  // The result tells whether the part was hexadecimal, not whether a number was found: "10"
  // returns false and still yields 10.
  EXPECT_TRUE(list.GetIntOrHexDef(4, 0, v));
  EXPECT_EQ(v, 255);
  EXPECT_FALSE(list.GetIntOrHexDef(6, 0, v));
  EXPECT_EQ(v, 10);
  EXPECT_FALSE(list.GetIntOrHexDef(20, 3, v));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(Text(list.GetByteString(5)), "x");
  EXPECT_TRUE(SamePointerValue(list.GetByteString(30), EmptyByteString()));
}

// Six separators, or one at offset 63 or beyond, leave the packed form; every
// part reads the same.
TEST(CommaList, PackedAndPositiveFormsAgree) {
  // In turn: four separators, which stay packed; eighteen; one at offset 70; and two at 62 and 64,
  // of which only the second is too far.
  for (const std::string& s : {std::string("a,b,c,d,e"), std::string("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s"),
                               std::string(70, 'x') + ",y", std::string(62, 'x') + ",y,z"}) {
    const TCommaList list = TCommaList::Split(B(s), ',');
    size_t start = 0;
    int32_t n = 0;
    for (;; ++n) {
      const size_t comma = s.find(',', start);
      const std::string part =
          s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      EXPECT_EQ(Text(list.GetByteString(n)), part) << s << " part " << n;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    EXPECT_EQ(list.Count(), n + 1);
    // The top bit marks the packed form, and 0 counts as packed as well.
    const bool packed = list.PackedCount == 0 || (list.PackedCount & 0x80000000u);
    // After the loop n is the index of the last part, which equals the number of separators.
    EXPECT_EQ(packed, n <= 5 && s.find(',', 63) == std::string::npos) << s;
  }
}

TEST(ReplaceCommaPart, Table) {
  // An index past the last part adds the separators it needs: "a" has part 0 only, so writing part
  // 3 gives "a,,,x".
  struct {
    const char* Source;
    int32_t N;
    const char* Part;
    const char* Result;
  } cases[] = {
      {"a", 3, "x", "a,,,x"},   {"a,b,c", 1, "xy", "a,xy,c"},
      {"a,b,c", 0, "", ",b,c"}, {"a,b,c", 2, "z", "a,b,z"},
      {"", 0, "q", "q"},        {"a,b", 2, "c", "a,b,c"},
  };
  for (const auto& c : cases) {
    TByteString s = B(c.Source);
    EXPECT_TRUE(ReplaceCommaPart(s, c.N, B(c.Part), ','));
    EXPECT_EQ(Text(s), c.Result) << c.Source << " " << c.N;
  }
  TByteString s = B("a");
  EXPECT_FALSE(ReplaceCommaPart(s, -1, B("x"), ','));
}

TEST(NextLine, AnyLineBreak) {
  // "\r\n" and "\n\r" are one break each, but "\r\r" is two, which makes the empty line between c
  // and d.
  const TByteString s = B("a\r\nb\n\rc\r\rd");
  int32_t pos = 0, len = 0;
  // NextLine starts from the range of the current line, so the first line has to be measured
  // before the loop.
  GetLineLength(s, pos, len);
  std::vector<std::string> lines = {Text(s.Copy(pos, len))};
  while (NextLine(s, pos, len)) lines.push_back(Text(s.Copy(pos, len)));
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "d"}));
  EXPECT_EQ(pos, s.Length());
  int32_t p = 0, l = 0;
  EXPECT_THROW(NextLine(s, p, l), EAssertionFailed);  // (0, 0) does not end at a break
}

TEST(ByteStringArray, GrowsAndKeeps) {
  TByteStringArray a;
  for (int i = 0; i < 40; ++i) EXPECT_EQ(a.Add(IntToByteString(i)), i);
  EXPECT_EQ(a.Count, 40);
  // Items is the capacity and may be longer than the contents; Count says how many entries are in
  // use.
  EXPECT_EQ(a.Items.size(), 64u);
  EXPECT_EQ(Text(a.Items[39]), "39");
}

// The order of the AddKey calls is the order in which pairs must appear in the text; the number is
// the slot in the values array.
TKeyValueKeys FilterKeys() {
  TKeyValueKeys keys;
  keys.AddKey(u"name", 0);
  keys.AddKey(u"id", 1);
  keys.AddKey(u"type", 2);
  keys.AddKey(u"range", 3);
  return keys;
}

TEST(ParseKeyValues, PairsInKeyOrder) {
  const TKeyValueKeys keys = FilterKeys();
  std::vector<TByteString> values;
  EXPECT_EQ(ParseKeyValues(keys, values, B("name: a; id: 7"), ':', ';'), 2);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(Text(values[0]), "a");
  EXPECT_EQ(Text(values[1]), "7");
  EXPECT_TRUE(SamePointerValue(values[2], EmptyByteString()));
  // A failure returns the complement of the offset where reading stopped, so it is negative even
  // at offset 0. Here "name" at offset 7 comes after "id", against the key order.
  EXPECT_EQ(ParseKeyValues(keys, values, B("id: 7; name: a"), ':', ';'), ~7);
  EXPECT_EQ(Text(values[1]), "7");  // values before the failure stay
  EXPECT_EQ(ParseKeyValues(keys, values, B("NAME :x ;Range: 1-5 "), ':', ';'), 2);
  EXPECT_EQ(Text(values[3]), "1-5");
  // After the last separator another key is expected, so the error is at the end of the text, 9.
  EXPECT_EQ(ParseKeyValues(keys, values, B("name: a; "), ':', ';'), ~9);
  EXPECT_EQ(ParseKeyValues(keys, values, B("colour: red"), ':', ';'), ~0);
  // The same key may follow itself; both pairs count and the later value wins.
  EXPECT_EQ(ParseKeyValues(keys, values, B("name: a; name: b"), ':', ';'), 2);
  EXPECT_EQ(Text(values[0]), "b");
  EXPECT_EQ(ParseKeyValues(keys, values, TByteString(), ':', ';'), 0);
}

TEST(ParseKeyValues, IndexMapAndOrderAssertion) {
  TKeyValueKeys keys;
  keys.AddKey(u"a", 0);
  keys.AddKey(u"b", 2);
  std::vector<TByteString> values;
  EXPECT_EQ(ParseKeyValues(keys, values, B("a:1;b:2"), ':', ';'), 2);
  // The array reaches to the highest slot, 2, although no key uses slot 1.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(Text(values[2]), "2");
  EXPECT_THROW(keys.AddKey(u"c", 2), EAssertionFailed);
}

// Results hold alpha in the top byte, then red, green and blue. A plain decimal number has red in
// its lowest byte: 33023 is 0x80FF, so red is FF and green 80. Separate colour parts keep their
// low eight bits (257 gives 1), but an alpha of 999 gives FF, not its low byte E7.
TEST(ByteStringToColor, Forms) {
  const uint32_t def = 0x12345678;
  struct {
    const char* Text;
    uint32_t Color;
  } cases[] = {
      {"#FF8000", 0xFFFF8000},     {"#FF8000,128", 0x80FF8000},
      {"255", 0xFFFF0000},         {"33023", 0xFFFF8000},
      {"10,20,30", 0xFF0A141E},    {"10,20,30,40", 0x280A141E},
      {"1,2,3,4,5", def},          {"", def},
      {"#ff8000,#80", 0x80FF8000}, {"#FF8000,999", 0xFFFF8000},
      {"256,257,-1", 0xFF0001FF},  {"red", def},
  };
  for (const auto& c : cases) EXPECT_EQ(ByteStringToColor(B(c.Text), def), c.Color) << c.Text;
  EXPECT_EQ(ByteStringToColorDefault(TByteString()), 0u);
  EXPECT_EQ(StrToColor(u"#000001"), 0xFF000001u);
}

TEST(ParseIntArrayFill, RepeatsTheLastPart) {
  TIntArrayFill t;
  // Count is input: it sets how many values come out, whether the text has fewer parts or more.
  // Empty text fills them with 100.
  t.Count = 4;
  ParseIntArrayFill(B("10,20"), t);
  EXPECT_EQ(t.Values, (std::vector<int32_t>{10, 20, 20, 20}));
  t.Count = 3;
  ParseIntArrayFill(B("1,2,3,4,5"), t);
  EXPECT_EQ(t.Values, (std::vector<int32_t>{1, 2, 3}));
  t.Count = 2;
  ParseIntArrayFill(TByteString(), t);
  EXPECT_EQ(t.Values, (std::vector<int32_t>{100, 100}));
}

}  // namespace
}  // namespace core
