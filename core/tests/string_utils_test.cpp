/*
 * Checks the free text functions: trimming, scanning by character set, percent templates, strict
 * number parsing, comma lists, hex fields and GUID text. The functions share no state, so the
 * tests can run in any order. Where a function takes or returns a position in a text, it counts
 * from 1, so a result is lowered by one before it is used with substr.
 */
#include "core/string_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

namespace core {
namespace {

// TrimSpaces removes the space character alone, from both ends, and stops at a tab. TrimRight
// removes every character up to and including the space, control characters too, but leaves the
// left end as it is.
TEST(Trim, SpacesOnlyOrEverythingUpToSpace) {
  EXPECT_EQ(TrimSpaces(u"  a b \t "), u"a b \t");
  EXPECT_EQ(TrimSpaces(u"   "), u"");
  EXPECT_EQ(TrimSpaces(u"\ta\t"), u"\ta\t");
  EXPECT_EQ(TrimRight(u" a\t\r\n \x01"), u" a");
  EXPECT_EQ(TrimRight(u""), u"");
}

TEST(CharSetScans, ForwardAndBackward) {
  const TCharSet digits = TCharSet().IncludeRange(u'0', u'9');
  const std::u16string_view s = u"12ab34";
  // Skip gives the first position outside the set, Find the first one inside it. A start of 0
  // works like 1, and a scan that runs out gives the length plus one.
  EXPECT_EQ(SkipCharsInSetW(s, digits, 1), 3);
  EXPECT_EQ(SkipCharsInSetW(s, digits, 0), 3);
  EXPECT_EQ(FindCharInSetW(s, digits, 3), 5);
  EXPECT_EQ(FindCharInSetW(u"abc", digits, 1), 4);
  EXPECT_EQ(SkipCharsInSetW(u"123", digits, 2), 4);
  struct {
    int32_t From, To;
    bool Backward;
    int32_t Skip, Find;
  } cases[] = {
      {1, 6, false, 3, 1}, {3, 4, false, 3, 5},  // nothing of the set in 3 .. 4
      {5, 6, false, 7, 5}, {5, 20, false, 21, 5}, {1, 6, true, 4, 6},
      {5, 6, true, 4, 6},  {3, 4, true, 4, 2},    {1, 20, true, 4, 6},
  };
  // A scan without a result gives the position just outside the range: To + 1 forward, From - 1
  // backward. That holds past the text's end as well: skipping forward over 5 .. 20 gives 21,
  // though the text has 6 characters.
  for (const auto& c : cases) {
    EXPECT_EQ(SkipCharsInSetRangeW(s, digits, c.From, c.To, c.Backward), c.Skip) << c.From << ".." << c.To;
    EXPECT_EQ(FindCharInSetRangeW(s, digits, c.From, c.To, c.Backward), c.Find) << c.From << ".." << c.To;
  }
  EXPECT_FALSE(TCharSet(u"\u0130").Contains(0x130));  // above 255: never in a set
}

// A number without an argument (%3, %0 or one too large) becomes nothing, and so does a lone % at
// the end. Inserted text is not scanned again: an argument %1 stays as it is.
TEST(FormatPercent, Substitution) {
  struct {
    const char16_t* Template;
    std::vector<UString> Args;
    const char16_t* Text;
  } cases[] = {
      {u"x%1y%3", {u"A"}, u"xAy"},
      {u"%%", {}, u"%"},
      {u"%%1", {u"A"}, u"%1"},
      {u"%2-%1", {u"a", u"b"}, u"b-a"},
      {u"%1%1", {u"%1"}, u"%1%1"},
      {u"50%", {}, u"50"},
      {u"%99999999999999999999z", {u"A"}, u"z"},
      {u"%0ab", {u"A"}, u"ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatPercent(c.Template, c.Args), c.Text);
}

TEST(StrToIntStrict, AcceptsBlanksAndSign) {
  struct {
    const char16_t* Text;
    int32_t Value;
  } cases[] = {
      {u"0", 0}, {u"  -17", -17}, {u"\t+5", 5}, {u"2147483647", 2147483647}, {u"-2147483648", INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(StrToIntStrict(c.Text), c.Value);
  EXPECT_EQ(StrToInt64Strict(u"-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToInt64Strict(u"9223372036854775807"), INT64_MAX);
}

TEST(StrToIntStrict, RejectsWithTheMessage) {
  // Blanks may lead but not follow, and digits must be ASCII: U+0661 is a digit in Unicode and
  // still refused. 2147483648 is one past the largest int32_t.
  for (const char16_t* text : {u"abc", u"", u"-", u"1 ", u"2147483648", u"12x", u"0x10", u"\u0661"}) {
    try {
      StrToIntStrict(text);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      if (UString(text) == u"abc") {
        EXPECT_STREQ(e.what(), "\"abc\" is not a valid integer value");
      }
    }
  }
  EXPECT_THROW(StrToInt64Strict(u"9223372036854775808"), EConvertError);
  EXPECT_EQ(StrToIntDef(u"x", -3), -3);
  EXPECT_EQ(StrToIntDef(u" 42", -3), 42);
}

TEST(CommaItems, CountsAndTrims) {
  EXPECT_EQ(CountCommaItems(u"a, b,,c", false), 4);
  EXPECT_EQ(CountCommaItems(u"a, b,,c", true), 4);
  EXPECT_EQ(CountCommaItems(u"", false), 0);
  // A trailing comma ends the item before it and does not open another, so this counts one item,
  // just as a lone comma does.
  EXPECT_EQ(CountCommaItems(u"a,", false), 1);
  EXPECT_EQ(CountCommaItems(u",", false), 1);
  const std::u16string_view s = u"a, \tb ,,c";
  // A position below 1 starts at the first character; each call then moves it on to the next item.
  int32_t pos = -5, start, len;
  ASSERT_TRUE(NextCommaItem(s, pos, start, len, true));
  EXPECT_EQ(s.substr(start - 1, len), u"a");
  ASSERT_TRUE(NextCommaItem(s, pos, start, len, true));
  EXPECT_EQ(s.substr(start - 1, len), u"b");
  ASSERT_TRUE(NextCommaItem(s, pos, start, len, true));
  // Two commas in a row give a real item of length 0, not the end of the list.
  EXPECT_EQ(len, 0);
  ASSERT_TRUE(NextCommaItem(s, pos, start, len, false));
  EXPECT_EQ(s.substr(start - 1, len), u"c");
  EXPECT_FALSE(NextCommaItem(s, pos, start, len, false));
}

TEST(CommaItems, IntArray) {
  // Blanks after a number are accepted here, although StrToIntStrict refuses them.
  EXPECT_EQ(StrToIntArray(u" 1, -2 ,3"), (std::vector<int32_t>{1, -2, 3}));
  EXPECT_TRUE(StrToIntArray(u"").empty());
  EXPECT_THROW(StrToIntArray(u"1,,2"), EConvertError);
}

// The arguments are first position and digit count. A failure leaves the output variable as it
// was, which the start values 7 and 1 make visible.
TEST(Hex, FixedLengthFields) {
  uint32_t v = 7;
  EXPECT_TRUE(HexToInt(u"x1aF", 2, 3, v));
  EXPECT_EQ(v, 0x1AFu);
  v = 7;
  EXPECT_FALSE(HexToInt(u"x1g", 2, 2, v));
  EXPECT_EQ(v, 7u);
  EXPECT_FALSE(HexToInt(u"12", 2, 2, v));  // runs past the end
  EXPECT_FALSE(HexToInt(u"12", 0, 1, v));
  uint16_t w = 1;
  // Five digits are more than a word holds: 0x12345 keeps its low 16 bits, 0x2345.
  EXPECT_TRUE(HexToWord(u"12345", 1, 5, w));
  EXPECT_EQ(w, 0x2345);
  uint8_t b = 1;
  EXPECT_FALSE(HexToByte(u"z", 1, 1, b));
  EXPECT_EQ(b, 1);
}

// The last two groups fill D4 together: its first two bytes come from the fourth group, so D4[2]
// is the first byte of the fifth.
TEST(Guid, ParsesTheBracedForm) {
  TGuid g{};
  EXPECT_TRUE(TryStringToGUID(u"{00000000-0000-0000-C000-000000000046}", g));
  EXPECT_EQ(g, IID_IUnknown);
  EXPECT_EQ(g.D4[0], 0xC0);
  EXPECT_EQ(g.D4[7], 0x46);
  EXPECT_TRUE(TryStringToGUID(u"{12345678-9abc-DEF0-1234-56789abcdef0}", g));
  EXPECT_EQ(g.D1, 0x12345678u);
  EXPECT_EQ(g.D2, 0x9ABC);
  EXPECT_EQ(g.D4[2], 0x56);
  EXPECT_FALSE(TryStringToGUID(u"00000000-0000-0000-C000-000000000046", g));
  EXPECT_FALSE(TryStringToGUID(u"{00000000-0000-0000-C000-00000000004g}", g));
  EXPECT_FALSE(TryStringToGUID(u"{00000000-0000-0000-C000+000000000046}", g));
}

TEST(Guid, WritesTheBracedFormWithUpperCaseDigits) {
  std::mt19937 random(7);
  std::vector<TGuid> guids = {IID_IUnknown, TGuid{0, 0, 0, {}},
                              TGuid{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}};
  for (int i = 0; i < 200; ++i) {
    TGuid g{uint32_t(random()), uint16_t(random()), uint16_t(random()), {}};
    for (uint8_t& b : g.D4) b = uint8_t(random());
    guids.push_back(g);
  }
  guids.push_back(CreateGUID());
  for (const TGuid& g : guids) {
    char expected[40];
    std::snprintf(expected, sizeof expected, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.D1),
                  unsigned(g.D2), unsigned(g.D3), g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6],
                  g.D4[7]);
    const UString text = GUIDToString(g);
    // 38 is 32 digits, four dashes and two braces; with the terminator that fits the 40 characters
    // of the buffer.
    EXPECT_EQ(text, UString(expected, expected + 38));
    TGuid back{};
    EXPECT_TRUE(TryStringToGUID(text, back));
    EXPECT_EQ(back, g);
  }
  EXPECT_EQ(GUIDToString(IID_IUnknown), u"{00000000-0000-0000-C000-000000000046}");
}

}  // namespace
}  // namespace core

namespace core {
namespace {

TEST(CreateGUID, GivesDistinctVersion4Identifiers) {
  const TGuid a = CreateGUID(), b = CreateGUID();
  EXPECT_FALSE(a == b);
  for (const TGuid& g : {a, b}) {
    // The top four bits of D3 hold the version, 4, and the top two bits of D4[0] the variant,
    // binary 10, so that byte lies in 0x80 .. 0xBF.
    EXPECT_EQ(g.D3 >> 12, 4);
    EXPECT_EQ(g.D4[0] >> 6, 2);
  }
}

}  // namespace
}  // namespace core
