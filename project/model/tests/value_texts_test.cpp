/*
 * Checks the conversions between setting texts and booleans, floats, number tuples, colours, font
 * styles and names that carry a size. Fixed tables pin down the edge cases, and float formatting
 * is also compared with Python's output while a German numeric locale is in force. The readers
 * share one pattern: a missing item or a wrong number of parts gives the whole default, while in
 * number tuples a single bad part takes only that component from the default.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/external_tool.h"
#include "core/tests/german_locale.h"
#include "project/model/property_values.h"
#include "project/model/tests/model_test_support.h"

namespace project {
namespace {

using testing_support::LoadText;

// Cuts each 16-bit unit to one char, which is exact for the ASCII number texts compared here and
// good enough for failure messages.
std::string NarrowText(const core::UString& S) { return std::string(S.begin(), S.end()); }

TEST(ValueTexts, Booleans) {
  EXPECT_EQ(BoolToIniText(true), u"1");
  EXPECT_EQ(BoolToIniText(false), u"0");
  EXPECT_TRUE(IsIniTrue(u"1"));
  // Only the exact text "1" counts as true; spaces, a leading zero or the word "true" make it
  // false.
  for (const char16_t* text : {u"true", u" 1", u"", u"1 ", u"01", u"0", u"-1"}) EXPECT_FALSE(IsIniTrue(text));
}

// The text has six decimals, then loses trailing zeros and a bare point. So -0.0000001 becomes
// "-0.000000" and then "-0", keeping its sign, while 123456789.9999996 rounds up to "123456790",
// whose last zero stands before the point and stays.
TEST(ValueTexts, FloatTexts) {
  const struct {
    double Value;
    const char16_t* Text;
  } cases[] = {
      {2.5, u"2.5"},        {3.0, u"3"},          {0, u"0"},           {-0.0, u"-0"},
      {-0.0000001, u"-0"},  {0.0000005, u"0"}, {0.0000015, u"0.000002"}, {0.0000004, u"0"}, {1e6, u"1000000"},
      {100, u"100"},        {-12.125, u"-12.125"},    {1.0 / 3, u"0.333333"}, {123456789.9999996, u"123456790"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToIniText(c.Value), c.Text) << c.Value;
  // 1e300 needs 301 digits before the point, so the result must not depend on a short fixed
  // buffer.
  EXPECT_EQ(FloatToIniText(1e300).size(), 301u);
}

// 10^5 values over many magnitudes, exact binary halves among them, formatted
// by Python and by FloatToIniText in a locale with a decimal comma.
TEST(ValueTexts, FloatTextsMatchPythonUnderAGermanLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_NE(german, locale_t(0)) << why;
  // A fixed seed makes every run test the same values.
  std::mt19937_64 random(76);
  std::vector<double> values;
  for (int32_t i = 0; i < 100000; ++i) {
    double v;
    switch (i % 4) {
      // An integer divided by a power of two up to 2^23 is exact in binary, so true ties occur:
      // 1/128 is 0.0078125, exactly halfway between two six-decimal texts.
      case 0: v = std::ldexp(double(int64_t(random() % 2000001) - 1000000), -int32_t(random() % 24)); break;
      case 1: v = (double(random() % 100000000) - 5e7) / 1000.0; break;
      case 2: v = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random), int32_t(random() % 80) - 40); break;
      default: v = (double(random() % 20000000) + 0.5) * 1e-7; break;  // near the sixth decimal
    }
    values.push_back(v);
  }
  std::string input;
  char buffer[64];
  for (double v : values) {
    // Hexadecimal floats carry each double to Python without rounding. This runs before the German
    // locale is switched on, because fromhex expects a point.
    std::snprintf(buffer, sizeof(buffer), "%a\n", v);
    input += buffer;
  }
  std::string output;
  ASSERT_TRUE(core::testing_tools::RunTool(
      "python3 -c \"import sys\nfor l in sys.stdin: print(('%.6f'%float.fromhex(l.strip())).rstrip('0').rstrip('.'))\"",
      input, output));
  std::istringstream lines(output);
  core::testing_tools::TGermanNumbers numbers(german);
  std::snprintf(buffer, sizeof(buffer), "%.1f", 0.5);
  ASSERT_EQ(std::string(buffer), "0,5");  // the locale is in force
  int32_t mismatches = 0;
  std::string line;
  for (double v : values) {
    ASSERT_TRUE(std::getline(lines, line));
    // The counter rises only on a difference, and the first nine are printed; the rest are just
    // counted, so a general failure does not flood the log.
    if (NarrowText(FloatToIniText(v)) != line && ++mismatches < 10)
      ADD_FAILURE() << std::hexfloat << v << ": " << NarrowText(FloatToIniText(v)) << " against " << line;
  }
  EXPECT_EQ(mismatches, 0);
  // Reading is locale-independent as well.
  EXPECT_FLOAT_EQ(ParseLooseFloat(u"12,345"), 12.345f);
  EXPECT_FLOAT_EQ(ParseLooseFloat(u"1.5"), 1.5f);
}

// A comma or point separates the decimals, of which three are kept by cutting, not rounding:
// "1.23456" gives 1.234. The cut comes before the tail matters, so "3,14159xyz" gives 3.141. A
// second separator, "inf", "nan" or a value too large for a float gives 0.
TEST(ValueTexts, LooseFloats) {
  const struct {
    const char16_t* Text;
    float Value;
  } cases[] = {
      {u"12,345", 12.345f}, {u"1.23456", 1.234f}, {u"7", 7},      {u"-0,5", -0.5f}, {u"", 0},
      {u"x", 0},            {u"1,2,3", 0},        {u"1.2.34", 0}, {u" 2.5", 2.5f},  {u"+3", 3},
      {u"1e3", 1000},       {u"inf", 0},          {u"nan", 0},    {u"1e99", 0},     {u"\u00e9", 0},
      {u"3,14159xyz", 3.141f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(ParseLooseFloat(c.Text), c.Value) << NarrowText(core::UString(c.Text));
  EXPECT_EQ(ParseLooseFloat(core::UString(1 << 20, u'1')), 0);  // overflows single precision
}

TEST(ValueTexts, PairsTriplesAndQuadruples) {
  auto doc = LoadText(
      "[S]\r\npair=3,-4\r\nbadpair=3,x\r\nthree=1,2,3\r\nfloats=1.5,x\r\nf3=1,x,3\r\nf4=1,x,3,4\r\nf4short=1,2,3\r\n");
  const ini::TIniSection* s = doc->FindSection(u"S");
  EXPECT_EQ(IniItemGetIntPair(s->FindValue(u"pair"), {7, 8}), (TIntPair{3, -4}));
  // The count of parts is right, so only the unreadable second one is replaced: 3 stays and 8
  // comes from the default.
  EXPECT_EQ(IniItemGetIntPair(s->FindValue(u"badpair"), {7, 8}), (TIntPair{3, 8}));
  EXPECT_EQ(IniItemGetIntPair(s->FindValue(u"three"), {7, 8}), (TIntPair{7, 8}));
  EXPECT_EQ(IniItemGetIntPair(nullptr, {7, 8}), (TIntPair{7, 8}));
  const TFloatPair fp = ReadFloatPair(s, u"floats", {5, 6});
  EXPECT_FLOAT_EQ(fp.X, 1.5f);
  EXPECT_FLOAT_EQ(fp.Y, 6);
  EXPECT_FLOAT_EQ(ReadFloatPair(s, u"missing", {5, 6}).X, 5);
  EXPECT_FLOAT_EQ(ReadFloatPair(nullptr, u"floats", {5, 6}).Y, 6);
  const core::T3DPoint p3 = IniItemGetFloat3(s->FindValue(u"f3"), {7, 8, 9});
  EXPECT_FLOAT_EQ(p3.X, 1);
  EXPECT_FLOAT_EQ(p3.Y, 8);
  EXPECT_FLOAT_EQ(p3.Z, 3);
  // Four parts do not fit a triple, so even its readable third part is ignored and Z is the
  // default 9.
  EXPECT_FLOAT_EQ(IniItemGetFloat3(s->FindValue(u"f4"), {7, 8, 9}).Z, 9);
  const TFloat4 def{{9, 8, 7, 6}};
  const TFloat4 f4 = IniItemGetFloat4(s->FindValue(u"f4"), def);
  EXPECT_FLOAT_EQ(f4.V[0], 1);
  EXPECT_FLOAT_EQ(f4.V[1], 8);
  EXPECT_FLOAT_EQ(f4.V[2], 3);
  EXPECT_FLOAT_EQ(f4.V[3], 4);
  EXPECT_FLOAT_EQ(IniItemGetFloat4(s->FindValue(u"f4short"), def).V[2], 7);
}

TEST(ValueTexts, ColoursAsTriples) {
  auto doc = LoadText("[S]\r\nalpha=10,20,30,40\r\nhex=#102030\r\nbad=nope\r\n");
  const ini::TIniSection* s = doc->FindSection(u"S");
  const raster::TFColor def{1, 2, 3};
  const raster::TFColor none = IniItemGetRGB(nullptr, def);
  // The initialiser {1, 2, 3} fills B, G and R in that order, so 3 is the red part.
  EXPECT_EQ(none.B, 1);
  EXPECT_EQ(none.G, 2);
  EXPECT_EQ(none.R, 3);
  const raster::TFColor a = IniItemGetRGB(s->FindValue(u"alpha"), def);
  EXPECT_EQ(a.R, 10);
  EXPECT_EQ(a.G, 20);
  EXPECT_EQ(a.B, 30);
  EXPECT_EQ(IniItemGetRGB(s->FindValue(u"bad"), def).R, 3);
  const raster::TFColor red = ColorToRGB(255);
  EXPECT_EQ(red.B, 0);
  EXPECT_EQ(red.G, 0);
  EXPECT_EQ(red.R, 255);
  // ColorToRGB takes red from the lowest byte: 0x00332211 splits into R 0x11, G 0x22 and B 0x33.
  const raster::TFColor mixed = ColorToRGB(0x00332211);
  EXPECT_EQ(mixed.B, 0x33);
  EXPECT_EQ(mixed.G, 0x22);
  EXPECT_EQ(mixed.R, 0x11);
}

TEST(ValueTexts, FontStyleWords) {
  auto doc = LoadText(
      "[S]\r\na=Bold,Italic\r\nb=Bold, Italic\r\nc=bold\r\nd=StrikeOut,Underline,Bold,Italic\r\n"
      "e=fsBold,fsItalic\r\nf=fsUnderline,Bold,fsStrikeOut\r\n");
  const ini::TIniSection* s = doc->FindSection(u"S");
  EXPECT_EQ(FontStyleFromText(s->FindValue(u"a")), 3);
  EXPECT_EQ(FontStyleFromText(s->FindValue(u"b")), 1);
  EXPECT_EQ(FontStyleFromText(s->FindValue(u"c")), 0);
  EXPECT_EQ(FontStyleFromText(s->FindValue(u"d")), 15);
  EXPECT_EQ(FontStyleFromText(s->FindValue(u"e")), 0);
  EXPECT_EQ(FontStyleFromText(nullptr), 0);
  // This reader takes a section and key and wants the "fs" prefix, which the other one rejects. In
  // "fsUnderline,Bold,fsStrikeOut" the bare "Bold" is skipped, leaving 4 + 8 = 12.
  EXPECT_EQ(FontStyleFromSetText(s, u"e"), 3);
  EXPECT_EQ(FontStyleFromSetText(s, u"f"), 12);
  EXPECT_EQ(FontStyleFromSetText(s, u"a"), 0);
  EXPECT_EQ(FontStyleFromSetText(nullptr, u"e"), 0);
}

// Only the first three colons split the name, so the text may contain more: "a:b" stays whole.
// Sizes are stored even when refused, as with 16385, one above the accepted 16384. A number that
// does not fit 32 bits reads as 0, and a prefix in other case leaves both sizes 0.
TEST(ValueTexts, TextWithSizeNames) {
  const struct {
    const char16_t* Name;
    bool Ok;
    int32_t Width, Height;
    const char16_t* Text;
  } cases[] = {
      {u"TextWithSize:320:200:a:b", true, 320, 200, u"a:b"},
      {u"TextWithSize: 320: 200: hi", true, 320, 200, u"hi"},
      {u"TextWithSize:x:200:t", false, 0, 200, u"t"},
      {u"TextWithSize:0:0:t", false, 0, 0, u"t"},
      {u"TextWithSize:99999:99999:t", false, 99999, 99999, u"t"},
      {u"TextWithSize:16384:1:", true, 16384, 1, u""},
      {u"TextWithSize:16385:1:t", false, 16385, 1, u"t"},
      {u"TextWithSize:-5:10:t", false, -5, 10, u"t"},
      {u"TextWithSize:99999999999:10:t", false, 0, 10, u"t"},
      {u"TextWithSize:10", false, 10, 0, u""},
      {u"TextWithSize:", false, 0, 0, u""},
      {u"textwithsize:10:10:t", false, 0, 0, u""},
      {u"Other:10:10:t", false, 0, 0, u""},
  };
  for (const auto& c : cases) {
    // Starting values that no case expects show that all three outputs are written on failure as
    // well.
    int32_t w = -1, h = -1;
    core::UString text = u"stale";
    EXPECT_EQ(ParseTextWithSize(c.Name, w, h, text), c.Ok) << NarrowText(c.Name);
    EXPECT_EQ(w, c.Width) << NarrowText(c.Name);
    EXPECT_EQ(h, c.Height) << NarrowText(c.Name);
    EXPECT_EQ(text, c.Text) << NarrowText(c.Name);
  }
}

}  // namespace
}  // namespace project
