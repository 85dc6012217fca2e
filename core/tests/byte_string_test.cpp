#include "core/byte_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

#include "core/hashing.h"
#include "core/tests/external_tool.h"
#include "core/utf8.h"

namespace core {
namespace {

TByteString B(std::string_view Text) { return TByteString::FromString(Text); }
std::string Text(const TByteString& S) { return std::string(S.View()); }

// Runs Body (Python statements over the variable `line`, printing one line)
// for each input line; false when python3 fails or answers another number of lines.
bool PythonPerLine(const std::string& Body, const std::vector<std::string>& Inputs,
                   std::vector<std::string>& Outputs) {
  std::string input, output;
  for (const std::string& line : Inputs) input += line + "\n";
  if (!testing_tools::RunTool(
          "python3 -c \"import sys\nfor line in sys.stdin.read().split('\\n')[:-1]:\n" + Body + "\"", input,
          output))
    return false;
  Outputs.clear();
  std::stringstream stream(output);
  for (std::string line; std::getline(stream, line);) Outputs.push_back(line);
  return Outputs.size() == Inputs.size();
}

// --- Values and ranges -------------------------------------------------------

TEST(ByteString, CopiesShareTheArray) {
  const TByteString s = B("hello");
  EXPECT_TRUE(SamePointerValue(s.Copy(0, 5), s));
  EXPECT_TRUE(SamePointerValue(s.Copy(-3, 100), s));
  EXPECT_FALSE(SamePointerValue(s.Copy(0, 5, true), s));
  EXPECT_EQ(Text(s.Copy(0, 5, true)), "hello");
  EXPECT_EQ(Text(s.Copy(1, 3)), "ell");
  EXPECT_TRUE(s.Copy(5, 3).IsEmpty());
  EXPECT_TRUE(s.Copy(2, 0).IsEmpty());
  EXPECT_TRUE(SamePointerValue(s.Copy(9, 1), EmptyByteString()));
  EXPECT_TRUE(B("").IsEmpty());
  const TByteString shared = s;
  EXPECT_EQ(s.Bytes.RefCount(), 2);
}

TEST(ByteString, RangesAreClamped) {
  const TByteString s = B("abcdef");
  EXPECT_EQ(s.RangeLength(-2, 3), 3);
  EXPECT_EQ(s.RangeLength(4, 10), 2);
  EXPECT_EQ(s.RangeLength(7, 1), 0);
  EXPECT_EQ(s.RangeLength(1, -5), 0);
  EXPECT_EQ(s.GetByte(5), 'f');
  EXPECT_THROW(s.GetByte(6), EAssertionFailed);

  uint8_t buffer[4] = {'.', '.', '.', '.'};
  EXPECT_EQ(s.CopyTo(1, 10, buffer, 3, 2), 2);  // only two bytes fit
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "..bc");
  EXPECT_EQ(s.CopyTo(0, 1, buffer, 3, 9), 0);
  EXPECT_EQ(s.CopyTo(0, 1, buffer, 3, -2), 1);
  EXPECT_EQ(buffer[0], 'a');

  TByteString fromBuffer;
  const uint8_t raw[] = {'x', 'y', 'z'};
  fromBuffer.SetFromBuffer(raw, 2, 1, 5);
  EXPECT_EQ(Text(fromBuffer), "yz");
  fromBuffer.SetFromBuffer(raw, 2, 3, 5);
  EXPECT_TRUE(fromBuffer.IsEmpty());
}

TEST(ByteString, SetsOfBytes) {
  TByteSet digits;
  for (char c = '0'; c <= '9'; ++c) digits.set(uint8_t(c));
  const TByteString s = B("ab12c");
  EXPECT_EQ(s.FindCharInSet(0, digits), 2);
  EXPECT_EQ(s.FindCharInSet(4, digits), 5);
  EXPECT_EQ(s.SkipCharsInSet(2, digits), 4);
  EXPECT_EQ(s.SkipCharsInSet(-1, digits), 0);
  EXPECT_EQ(B("12").SkipCharsInSet(0, digits), 2);
}

TEST(ByteString, TextConversion) {
  const TByteString s = StrToByteString(u"a\u00E9\U0001F600");
  EXPECT_EQ(Text(s), "a\xC3\xA9\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(s.ToStr(), u"a\u00E9\U0001F600");
  EXPECT_EQ(s.ToStr(1, 2), u"\u00E9");
  EXPECT_EQ(StrToByteString(u"abcd", 2, 2).View(), "bc");
  EXPECT_EQ(B("\xF0\x9F\x98\x80").ToStr(), u"\U0001F600");
  // Malformed text from outside is an error, not a failed assertion.
  EXPECT_THROW(B("a\x80").ToStr(), EUTF8Error);
  EXPECT_THROW(s.ToStr(0, 2), EUTF8Error);
  EXPECT_EQ(EmptyByteString().ToStr(), u"");
}

// --- Number readers ----------------------------------------------------------

TEST(ByteStringNumbers, IntegerReaderEdgeCases) {
  struct Case {
    const char* Text;
    int32_t Expected;
  } cases[] = {
      {" -12", -12},
      {"- 12", 99},
      {"12 ", 99},
      {"", 99},
      {"2147483647", 2147483647},
      {"2147483648", 99},
      {"-2147483648", INT32_MIN},
      {"-2147483649", 99},
      {"+7", 7},
      {"\b\b 5", 5},
      {"\t5", 99},
      {"+-5", 99},
      {"-", 99},
      {"00000000000042", 42},
      {"21474836470", 99},
      {"1x", 99},
      {"99999999999999999999", 99},
  };
  for (const Case& c : cases) EXPECT_EQ(B(c.Text).ToIntDef(99), c.Expected) << '"' << c.Text << '"';
  EXPECT_EQ(B("xx123yy").ToIntDef(99, 2, 3), 123);
  EXPECT_EQ(B("xx123yy").ToInt(2, 4), 0);
  EXPECT_EQ(B("9223372036854775807").ToInt64Def(1), INT64_MAX);
  EXPECT_EQ(B("-9223372036854775808").ToInt64Def(1), INT64_MIN);
  EXPECT_EQ(B("9223372036854775808").ToInt64Def(1), 1);
  EXPECT_EQ(B(" +12345678901").ToInt64(), 12345678901);
}

TEST(ByteStringNumbers, OtherReaders) {
  EXPECT_TRUE(B("1").ToBoolDef(false));
  EXPECT_FALSE(B("0").ToBoolDef(true));
  EXPECT_TRUE(B("true").ToBoolDef(true));
  EXPECT_FALSE(B("true").ToBoolDef(false));
  EXPECT_TRUE(B("").ToBoolDef(true));
  EXPECT_TRUE(B("x1").ToBoolDef(false, 1, 1));
  EXPECT_TRUE(ByteStringFlagAt(B("a1b"), 1, 1));
  EXPECT_FALSE(ByteStringFlagAt(B("a1b"), 1, 2));
  EXPECT_FALSE(ByteStringFlagAt(B("1"), -1, 2));
  EXPECT_FALSE(ByteStringFlagAt(B("1"), 1, 1));
  EXPECT_EQ(B("ff").ToHexDef(7), 0xFFu);
  EXPECT_EQ(B("DeadBeef").ToHexDef(7), 0xDEADBEEFu);
  EXPECT_EQ(B("123456789").ToHexDef(7), 0x23456789u);  // the excess digit shifts out
  EXPECT_EQ(B("12g").ToHexDef(7), 7u);
  EXPECT_EQ(B(" 1").ToHexDef(7), 7u);
  EXPECT_EQ(B("").ToHexDef(7), 0u);
}

TEST(ByteStringNumbers, FloatReaderEdgeCases) {
  struct Case {
    const char* Text;
    double Expected;
  } cases[] = {
      {"1.5", 1.5},   {"1e3", 1000},      {"-2.5E-1", -0.25},    {"1e", -7},      {"1.2.3", -7},
      {"1x", -7},     {".", 0.0},         {".5", 0.5},           {"5.", 5.0},     {"", -7},
      {"  +3", 3},    {"1e 2", 100},      {"1e+2", 100},         {"1e2 ", -7},    {"1e2x", -7},
      {"e5", 0.0},    {"-", -7},          {"1e99999999999", -7}, {"1e-400", 0.0}, {"1e400", HUGE_VAL},
      {"0e400", 0.0}, {"-0.0e999", -0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(B(c.Text).ToFloatDef(-7), c.Expected) << '"' << c.Text << '"';
  EXPECT_EQ(B("x2.5y").ToFloatDef(-7, 1, 3), 2.5);
}

// Texts within the reader's grammar against Python's int().
TEST(ByteStringNumbers, IntegerReaderMatchesPython) {
  if (!testing_tools::ToolAvailable("python3")) GTEST_SKIP() << "python3 not installed";
  std::mt19937_64 random(99);
  std::vector<std::string> texts;
  const char* const prefixes[] = {"", " ", "  ", "\b", "-", "+", " -", "\b+"};
  for (int i = 0; i < 3000; ++i) {
    std::string digits = std::to_string(random() >> (random() % 64));
    if (random() % 8 == 0) digits = "000" + digits;
    texts.push_back(prefixes[random() % 8] + digits);
  }
  for (const char* edge :
       {"2147483647", "-2147483648", "2147483648", "-2147483649", "214748364", "2147483650"})
    texts.push_back(edge);
  std::vector<std::string> expected;
  ASSERT_TRUE(
      PythonPerLine("  v = int(line.lstrip(' \\b'))\n"
                    "  print(v if -2**31 <= v < 2**31 else 'd', v if -2**63 <= v < 2**63 else 'd')",
                    texts, expected));
  for (size_t i = 0; i < texts.size(); ++i) {
    std::stringstream line(expected[i]);
    std::string want32, want64;
    line >> want32 >> want64;
    const TByteString s = B(texts[i]);
    // "d": out of range, so the default whatever it is.
    if (want32 == "d")
      EXPECT_TRUE(s.ToIntDef(7) == 7 && s.ToIntDef(8) == 8) << texts[i];
    else
      EXPECT_EQ(std::to_string(s.ToIntDef(7)), want32) << texts[i];
    if (want64 == "d")
      EXPECT_TRUE(s.ToInt64Def(7) == 7 && s.ToInt64Def(8) == 8) << texts[i];
    else
      EXPECT_EQ(std::to_string(s.ToInt64Def(7)), want64) << texts[i];
  }
}

// Random decimal texts against Python's float(): exact where the reader's
// arithmetic is (integers, positive exponents up to 22), otherwise within a few
// units in the last place (it accumulates digits and scales by a power of ten).
TEST(ByteStringNumbers, FloatReaderMatchesPython) {
  if (!testing_tools::ToolAvailable("python3")) GTEST_SKIP() << "python3 not installed";
  std::mt19937_64 random(7);
  std::vector<std::string> texts;
  std::vector<bool> exact;
  for (int i = 0; i < 3000; ++i) {
    std::string t = random() % 2 ? "-" : "";
    const std::string digits = std::to_string(random() % 1000000000000000ull);
    const int kind = int(random() % 3);
    if (kind == 0) {
      t += digits;
      exact.push_back(true);
    } else if (kind == 1) {
      const size_t point = random() % (digits.size() + 1);
      t += digits.substr(0, point) + "." + digits.substr(point);
      exact.push_back(false);
    } else {
      const int e = int(random() % 40) - 20;
      t += digits + (random() % 2 ? "e" : "E") + std::to_string(e);
      exact.push_back(e >= 0 && e <= 22 && std::stod(digits) * std::pow(10.0, e) < 9e15);
    }
    texts.push_back(t);
  }
  std::vector<std::string> expected;
  ASSERT_TRUE(PythonPerLine("  print(float(line).hex())", texts, expected));
  for (size_t i = 0; i < texts.size(); ++i) {
    const double want = std::strtod(expected[i].c_str(), nullptr);
    const double got = B(texts[i]).ToFloatDef(-1234.5);
    if (exact[i])
      EXPECT_EQ(got, want) << texts[i];
    else
      EXPECT_NEAR(got, want, std::abs(want) * 1e-15) << texts[i];
  }
}

// --- Writers -----------------------------------------------------------------

TEST(ByteStringWriters, IntegersHexAndGuids) {
  EXPECT_EQ(Text(IntToByteString(-2147483647 - 1)), "-2147483648");
  EXPECT_EQ(Text(IntToByteString(0)), "0");
  EXPECT_EQ(Text(IntToByteString(2147483647)), "2147483647");
  TByteStringBuilder builder;
  builder.InsertInt64(-1, INT64_MIN);
  EXPECT_EQ(builder.View(), "-9223372036854775808");
  EXPECT_EQ(Text(IntsToByteString({1, -2, 30}, ',')), "1,-2,30");
  EXPECT_EQ(Text(IntsToByteString({}, ',')), "");
  TByteStringBuilder hex;
  hex.InsertHex(-1, 0xABCDEF12, 4);
  hex.InsertHex(-1, 0x5, 3);
  EXPECT_EQ(hex.View(), "EF12005");
  EXPECT_EQ(Text(GUIDToByteString(IID_IUnknown)), "{00000000-0000-0000-C000-000000000046}");
  const TGuid g = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(Text(GUIDToByteString(g)), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");

  uint8_t buffer[8] = {};
  EXPECT_EQ(IntToBuffer(-42, buffer, 7, 1, 8), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 1), 3), "-42");
  EXPECT_EQ(IntToBuffer(12345, buffer, 7, 4, 8), -5);
  EXPECT_EQ(IntToBuffer(12345, buffer, 3, 0, 100), -5);
  EXPECT_EQ(IntToBuffer(7, buffer, 7, -3, 1), 1);
}

TEST(ByteStringWriters, FloatTextEdgeCases) {
  EXPECT_EQ(Text(FloatToByteString(0.1, 16)), "0.1");
  EXPECT_EQ(Text(FloatToByteString(3, 16)), "3");
  EXPECT_EQ(Text(FloatToByteString(-2.5, 16)), "-2.5");
  EXPECT_EQ(Text(FloatToByteString(1.5, 6)), "1.5");
  EXPECT_EQ(Text(FloatToByteString(100, 2)), "100");
  EXPECT_EQ(Text(FloatToByteString(0.125, 2)), "0.12");  // to nearest, ties to even
  EXPECT_EQ(Text(FloatToByteString(1e20, 2)), "100000000000000000000");
  EXPECT_EQ(Text(FloatsToByteString({0.5, 2, -0.25}, 6, ';')), "0.5;2;-0.25");
}

// The writer against Python's own fixed-point formatting; every text reads
// back through strtod as the value rounded to the digits, and through the
// reader within the reader's accuracy.
TEST(ByteStringWriters, FloatTextMatchesPythonAndRoundTrips) {
  if (!testing_tools::ToolAvailable("python3")) GTEST_SKIP() << "python3 not installed";
  std::mt19937_64 random(3);
  std::vector<std::pair<double, int>> values;
  const int digitChoices[] = {16, 6, 2, 0, 10};
  for (int i = 0; i < 3000; ++i) {
    const double magnitude = std::pow(10.0, int(random() % 24) - 8);
    double x = (double(random()) / double(UINT64_MAX) - 0.5) * magnitude;
    if (i % 10 == 0) x = std::round(x);
    values.push_back({x, digitChoices[random() % 5]});
  }
  std::vector<std::string> inputs, expected;
  char line[64];
  for (auto [x, digits] : values) {
    std::snprintf(line, sizeof line, "%a %d", x, digits);
    inputs.push_back(line);
  }
  ASSERT_TRUE(
      PythonPerLine("  x, d = line.split()\n"
                    "  s = '%.*f' % (int(d), float.fromhex(x))\n"
                    "  print(s.rstrip('0').rstrip('.') if '.' in s else s)",
                    inputs, expected));
  for (size_t i = 0; i < values.size(); ++i) {
    const auto [x, digits] = values[i];
    const TByteString text = FloatToByteString(x, digits);
    ASSERT_EQ(Text(text), expected[i]) << x << " " << digits;
    char rounded[400];
    std::snprintf(rounded, sizeof rounded, "%.*f", digits, x);
    EXPECT_EQ(std::strtod(Text(text).c_str(), nullptr), std::strtod(rounded, nullptr)) << Text(text);
    const double want = std::strtod(rounded, nullptr);
    EXPECT_NEAR(text.ToFloatDef(-1e300), want, std::abs(want) * 1e-15) << Text(text);
  }
}

// --- Comparisons -------------------------------------------------------------

TEST(ByteStringCompare, ByCodePoint) {
  EXPECT_EQ(B("a").CompareRangeIgnoreCase(B("A")), 0);
  EXPECT_EQ(B("ab").CompareRange(B("a")), 1);
  EXPECT_EQ(B("a").CompareRange(B("ab")), -1);
  EXPECT_EQ(B("").CompareRange(B("")), 0);
  EXPECT_EQ(B("abc").CompareRange(B("xabcx"), 1, 3), 0);
  EXPECT_LT(B("a").CompareRange(B("b")), 0);
  EXPECT_TRUE(B("abc").SameAsRange(B("xabcx"), 1, 3));
  EXPECT_FALSE(B("abc").SameAsRange(B("xabcx"), 1, 4));
  EXPECT_TRUE(B("").SameAsRange(B("x"), 1, 4));
  const uint8_t raw[] = {'z', 'a', 'b'};
  EXPECT_TRUE(B("ab").SameAsBytes(raw, 2, 1, 5));
  EXPECT_EQ(B("ab").CompareBytes(raw, 2, 1, 2), 0);
  EXPECT_GT(B("ab").CompareBytes(raw, 2, 1, 1), 0);
  // Code point order, not byte order: U+FFFF sorts before U+10000 in either form.
  const TByteString bmp = B("\xEF\xBF\xBF"), six = B("\xED\xA0\x80\xED\xB0\x80"),
                    four = B("\xF0\x90\x80\x80");
  EXPECT_LT(bmp.CompareRange(six), 0);
  EXPECT_EQ(six.CompareRange(four), 0);
  EXPECT_EQ(six.CompareStr(u"\U00010000"), 0);
  EXPECT_GT(six.CompareStr(u"\uFFFF"), 0);
  EXPECT_EQ(four.CompareStr(u"\U00010000"), 0);
  EXPECT_EQ(B("K\xC3\x84Y").CompareText(u"k\u00E4y"), 0);
  EXPECT_EQ(B("\xE2\x84\xAA").CompareText(u"K"), 0);  // U+212A KELVIN SIGN folds to k
  EXPECT_NE(B("KEY").CompareStr(u"key"), 0);
  EXPECT_EQ(B("xKEYx").CompareTextAt(1, 3, u"[key]", 2, 3), 0);
  EXPECT_EQ(B("xKEYx").CompareStrAt(1, 3, u"[KEY]", 2, 3), 0);
  EXPECT_EQ(B("abc").CompareStr(u"xabc", 2, 10), 0);
  // A lone surrogate on the UTF-16 side counts as itself.
  EXPECT_EQ(B("\xED\xA0\x80").CompareStr(UString(1, char16_t(0xD800))), 0);
}

TEST(ByteStringCompare, MalformedSequencesSortFirst) {
  EXPECT_LT(B("\x80").CompareRange(B("\x01")), 0);
  EXPECT_EQ(B("\x80").CompareRange(B("\xFF")), 0);           // both -1
  EXPECT_LT(B("\xF4\x90\x80\x80").CompareRange(B("a")), 0);  // above 10FFFF
  // A sequence cut by the range end is malformed; the rest is not read.
  EXPECT_EQ(B("\xC3").CompareRange(B("x\xC3\xA9"), 1, 1), 0);  // -1 against -1
  EXPECT_EQ(B("\xC3\xA9").CompareRange(B("x\xC3\xA9"), 1, 1), 0xE9 + 1);
  const uint8_t raw[] = {0xE2, 0x82};
  EXPECT_EQ(CompareUTF8Ranges(raw, 1, 0, 2, raw, 1, 0, 2), 0);
  EXPECT_EQ(CompareUTF8RangesNoCase(raw, 1, 0, 2, raw, 1, 0, 1), 0);
  EXPECT_EQ(CompareUTF8WithText(raw, 1, 0, 2, u"", 1, 0), 1);
  EXPECT_EQ(CompareUTF8WithTextNoCase(raw, 1, 0, 2, u"\xFFFF", 1, 1), -1 - 0xFFFF);
}

// --- Builder -----------------------------------------------------------------

TEST(ByteStringBuilder, GrowthAndInsertPositions) {
  TByteStringBuilder builder;
  EXPECT_EQ(builder.InsertSpace(5, 0), 0);
  EXPECT_TRUE(builder.Bytes.IsNil());
  EXPECT_EQ(builder.InsertSpace(5, 3, 'x'), 0);  // the first gap is at 0 whatever Pos says
  EXPECT_EQ(builder.Bytes.Length(), 16);
  EXPECT_EQ(builder.View(), "xxx");
  EXPECT_EQ(builder.InsertSpace(1, 2, 'y'), 1);
  EXPECT_EQ(builder.View(), "xyyxx");
  EXPECT_EQ(builder.InsertByteString(-1, B("0123456789abcdef")), 5);
  EXPECT_EQ(builder.Bytes.Length(), 32);
  EXPECT_EQ(builder.InsertStr(0, u"\u00E9!", 1, 1), 0);
  EXPECT_EQ(builder.View(), "\xC3\xA9xyyxx0123456789abcdef");
  EXPECT_EQ(builder.Delete(2, 3), 3);
  EXPECT_EQ(builder.Delete(-1, 3), 0);
  EXPECT_EQ(builder.Delete(100, 3), 0);
  EXPECT_EQ(builder.Delete(20, 100), 0);
  EXPECT_EQ(builder.Delete(17, 100), 3);
  EXPECT_EQ(builder.View(), "\xC3\xA9xx0123456789abc");
  EXPECT_EQ(builder.ToStr(0, 3), u"\u00E9x");
  EXPECT_EQ(builder.AppendByte('!'), 17);
  const uint8_t raw[] = {'p', 'q', 'r'};
  EXPECT_EQ(builder.InsertBytes(99, raw, 2, 1, 9), 18);
  const TByteDynArray copy = builder.CopyBytes(2, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Data()), 3), "xx0");

  const TByteString result = builder.ToByteString();
  EXPECT_EQ(Text(result), "\xC3\xA9xx0123456789abc!qr");
  EXPECT_EQ(result.Length(), 20);
  EXPECT_EQ(result.Bytes.Length(), 20);
  EXPECT_TRUE(builder.Bytes.IsNil());
  EXPECT_EQ(builder.Length(), 0);
}

TEST(ByteStringBuilder, ResetAndAppend) {
  TByteStringBuilder builder;
  builder.Reset(4);
  EXPECT_EQ(builder.Bytes.Length(), 4);
  for (char c : std::string("abcdef")) builder.AppendByte(uint8_t(c));
  EXPECT_EQ(builder.Bytes.Length(), 8);
  builder.AppendByte(0);
  EXPECT_EQ(builder.Length(), 7);
  EXPECT_EQ(builder.View(), std::string_view("abcdef\0", 7));
  builder.Reset(0);
  EXPECT_TRUE(builder.ToByteString().IsEmpty());
}

}  // namespace
}  // namespace core

namespace core {
namespace {

TEST(ByteStringHash, EqualsTheHashOfTheSameTextInUTF16) {
  struct TCase {
    UString Text;
    int32_t From, Count;
  } cases[] = {
      {u"Hello", 0, INT32_MAX}, {u"Hello", 1, 3}, {u"\u00c9t\u00e9", 0, 100},
      {u"\U0001F600x", 0, INT32_MAX}, {u"", 0, 5}, {u"abc", -4, 2}, {u"abc", 2, INT32_MAX},
  };
  for (const TCase& c : cases) {
    const TByteString bytes = TByteString::FromString(UTF16ToUTF8(c.Text));
    const int32_t end = int32_t(std::min<int64_t>(int64_t(std::max(c.From, 0)) + c.Count, bytes.Length()));
    EXPECT_EQ(bytes.HashCode(c.From, c.Count), HashBytes(bytes.Data(), bytes.Length(), c.From, end));
  }
  const TByteString upper = TByteString::FromString(UTF16ToUTF8(u"\u00c9TAGE"));
  const TByteString lower = TByteString::FromString(UTF16ToUTF8(u"\u00e9tage"));
  EXPECT_EQ(upper.HashCodeIgnoreCase(), lower.HashCodeIgnoreCase());
  EXPECT_NE(upper.HashCode(), lower.HashCode());
  EXPECT_EQ(lower.HashCode(), HashText(u"\u00e9tage"));
}

}  // namespace
}  // namespace core
