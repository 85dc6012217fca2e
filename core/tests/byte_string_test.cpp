/*
 * Pins down TByteString, its number readers and writers, its comparisons and hashes, and
 * TByteStringBuilder, which collects bytes and hands them over as a finished value. Expected
 * results come from fixed tables, from strtod, or from a python3 process that gets all inputs at
 * once and answers one line for each. Ranges are given as start and count and are cut to what
 * exists, and raw buffers are passed with their last index, not their size. Random inputs have
 * fixed seeds, so failures repeat.
 */
#include "core/byte_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include "core/hashing.h"
#include "core/tests/external_tool.h"
#include "core/tests/german_locale.h"
#include "core/utf8.h"

namespace core {
namespace {

TByteString ByteStringOf(std::string_view AsText) { return TByteString::FromString(AsText); }
std::string AsText(const TByteString& S) { return std::string(S.View()); }

// Runs Body (Python statements over the variable `line`, printing one line)
// for each input line; false when python3 fails or answers another number of lines.
bool PythonPerLine(const std::string& Body, const std::vector<std::string>& Inputs,
                   std::vector<std::string>& Outputs) {
  std::string input, output;
  for (const std::string& line : Inputs) input += line + "\n";
  // The script stands between double quotes in the command, so Body has to use single quotes, and
  // its lines need two spaces of indent to belong to the loop. The input ends in a newline, so
  // split leaves one empty last element, which [:-1] drops.
  if (!testing_tools::RunTool(
          "python3 -c \"import sys\nfor line in sys.stdin.read().split('\\n')[:-1]:\n" + Body + "\"", input,
          output))
    return false;
  Outputs.clear();
  std::stringstream stream(output);
  for (std::string line; std::getline(stream, line);) Outputs.push_back(line);
  // Callers pair inputs and outputs by index, so a missing or extra line must count as failure.
  return Outputs.size() == Inputs.size();
}

// --- Values and ranges -------------------------------------------------------

TEST(ByteString, CopiesShareTheArray) {
  const TByteString s = ByteStringOf("hello");
  // A copy that covers the whole value, even after clamping, shares the array; passing true as the
  // third argument forces a separate one.
  EXPECT_TRUE(SamePointerValue(s.Copy(0, 5), s));
  EXPECT_TRUE(SamePointerValue(s.Copy(-3, 100), s));
  EXPECT_FALSE(SamePointerValue(s.Copy(0, 5, true), s));
  EXPECT_EQ(AsText(s.Copy(0, 5, true)), "hello");
  EXPECT_EQ(AsText(s.Copy(1, 3)), "ell");
  EXPECT_TRUE(s.Copy(5, 3).IsEmpty());
  EXPECT_TRUE(s.Copy(2, 0).IsEmpty());
  EXPECT_TRUE(SamePointerValue(s.Copy(9, 1), EmptyByteString()));
  EXPECT_TRUE(ByteStringOf("").IsEmpty());
  const TByteString shared = s;
  // The two references are s and shared. The temporary copies above that shared the array were
  // destroyed at the end of their statements.
  EXPECT_EQ(s.Bytes.RefCount(), 2);
}

TEST(ByteString, RangesAreClamped) {
  const TByteString s = ByteStringOf("abcdef");
  // A negative start moves to 0 without shortening the count, so (-2, 3) still covers three bytes.
  // A start past the end or a negative count gives 0.
  EXPECT_EQ(s.RangeLength(-2, 3), 3);
  EXPECT_EQ(s.RangeLength(4, 10), 2);
  EXPECT_EQ(s.RangeLength(7, 1), 0);
  EXPECT_EQ(s.RangeLength(1, -5), 0);
  EXPECT_EQ(s.GetByte(5), 'f');
  EXPECT_THROW(s.GetByte(6), EAssertionFailed);

  uint8_t buffer[4] = {'.', '.', '.', '.'};
  // The 3 is the last index of the buffer and the 2 is where writing starts, so places 2 and 3 are
  // free and the first two bytes are left untouched.
  EXPECT_EQ(s.CopyTo(1, 10, buffer, 3, 2), 2);  // only two bytes fit
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "..bc");
  EXPECT_EQ(s.CopyTo(0, 1, buffer, 3, 9), 0);
  EXPECT_EQ(s.CopyTo(0, 1, buffer, 3, -2), 1);
  EXPECT_EQ(buffer[0], 'a');

  TByteString fromBuffer;
  const uint8_t raw[] = {'x', 'y', 'z'};
  fromBuffer.SetFromBuffer(raw, 2, 1, 5);
  EXPECT_EQ(AsText(fromBuffer), "yz");
  // A start past the last index leaves no bytes, and the earlier "yz" is replaced by the empty
  // value.
  fromBuffer.SetFromBuffer(raw, 2, 3, 5);
  EXPECT_TRUE(fromBuffer.IsEmpty());
}

TEST(ByteString, SetsOfBytes) {
  TByteSet digits;
  for (char c = '0'; c <= '9'; ++c) digits.set(uint8_t(c));
  const TByteString s = ByteStringOf("ab12c");
  EXPECT_EQ(s.FindCharInSet(0, digits), 2);
  // When nothing is found the result is the length, 5, not -1. SkipCharsInSet ends at the length
  // in the same way when the rest of the value is in the set.
  EXPECT_EQ(s.FindCharInSet(4, digits), 5);
  EXPECT_EQ(s.SkipCharsInSet(2, digits), 4);
  EXPECT_EQ(s.SkipCharsInSet(-1, digits), 0);
  EXPECT_EQ(ByteStringOf("12").SkipCharsInSet(0, digits), 2);
}

TEST(ByteString, TextConversion) {
  const TByteString s = StrToByteString(u"a\u00E9\U0001F600");
  // Each UTF-16 unit is encoded on its own, so U+1F600 becomes its surrogates D83D and DE00 in
  // three bytes each, six in all. ToStr joins them again, and it also reads the usual four-byte
  // form.
  EXPECT_EQ(AsText(s), "a\xC3\xA9\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(s.ToStr(), u"a\u00E9\U0001F600");
  EXPECT_EQ(s.ToStr(1, 2), u"\u00E9");
  // Positions in a UString count from 1, so (2, 2) takes "bc"; positions in a TByteString count
  // from 0.
  EXPECT_EQ(StrToByteString(u"abcd", 2, 2).View(), "bc");
  EXPECT_EQ(ByteStringOf("\xF0\x9F\x98\x80").ToStr(), u"\U0001F600");
  // Malformed text from outside is an error, not a failed assertion.
  EXPECT_THROW(ByteStringOf("a\x80").ToStr(), EUTF8Error);
  // The range ends after C3, the first half of a two-byte character, so even well-formed contents
  // can throw when cut in the wrong place.
  EXPECT_THROW(s.ToStr(0, 2), EUTF8Error);
  EXPECT_EQ(EmptyByteString().ToStr(), u"");
}

// --- Number readers ----------------------------------------------------------

TEST(ByteStringNumbers, IntegerReaderEdgeCases) {
  // 99 is the default and so marks a refused text. Spaces and "\b" may come before the sign, but a
  // tab may not, and a digit must follow the sign directly. Anything after the digits, even a
  // space, refuses the whole text. Values one past either limit are refused, not wrapped.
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
  for (const Case& c : cases)
    EXPECT_EQ(ByteStringOf(c.Text).ToIntDef(99), c.Expected) << '"' << c.Text << '"';
  EXPECT_EQ(ByteStringOf("xx123yy").ToIntDef(99, 2, 3), 123);
  // The range takes in "123y", so the text is refused and ToInt gives 0.
  EXPECT_EQ(ByteStringOf("xx123yy").ToInt(2, 4), 0);
  EXPECT_EQ(ByteStringOf("9223372036854775807").ToInt64Def(1), INT64_MAX);
  EXPECT_EQ(ByteStringOf("-9223372036854775808").ToInt64Def(1), INT64_MIN);
  EXPECT_EQ(ByteStringOf("9223372036854775808").ToInt64Def(1), 1);
  EXPECT_EQ(ByteStringOf(" +12345678901").ToInt64(), 12345678901);
}

TEST(ByteStringNumbers, OtherReaders) {
  EXPECT_TRUE(ByteStringOf("1").ToBoolDef(false));
  EXPECT_FALSE(ByteStringOf("0").ToBoolDef(true));
  // Only the single bytes "1" and "0" are understood; the word "true" gives whatever default was
  // passed, hence the check with both.
  EXPECT_TRUE(ByteStringOf("true").ToBoolDef(true));
  EXPECT_FALSE(ByteStringOf("true").ToBoolDef(false));
  EXPECT_TRUE(ByteStringOf("").ToBoolDef(true));
  EXPECT_TRUE(ByteStringOf("x1").ToBoolDef(false, 1, 1));
  EXPECT_TRUE(ByteStringFlagAt(ByteStringOf("a1b"), 1, 1));
  // The flag must be the whole range: "1b" is two bytes long and gives false.
  EXPECT_FALSE(ByteStringFlagAt(ByteStringOf("a1b"), 1, 2));
  EXPECT_FALSE(ByteStringFlagAt(ByteStringOf("1"), -1, 2));
  EXPECT_FALSE(ByteStringFlagAt(ByteStringOf("1"), 1, 1));
  EXPECT_EQ(ByteStringOf("ff").ToHexDef(7), 0xFFu);
  EXPECT_EQ(ByteStringOf("DeadBeef").ToHexDef(7), 0xDEADBEEFu);
  // Each digit shifts the value left by four bits, so only the last eight digits remain. Unlike
  // the decimal readers, this one does not refuse a number that is too long.
  EXPECT_EQ(ByteStringOf("123456789").ToHexDef(7), 0x23456789u);  // the excess digit shifts out
  EXPECT_EQ(ByteStringOf("12g").ToHexDef(7), 7u);
  EXPECT_EQ(ByteStringOf(" 1").ToHexDef(7), 7u);
  // Empty text gives 0 here, not the default, whereas a leading space is refused.
  EXPECT_EQ(ByteStringOf("").ToHexDef(7), 0u);
}

TEST(ByteStringNumbers, FloatReaderEdgeCases) {
  // The default -7 marks a refusal. A mantissa without digits reads as 0 ("." and "e5"), but an
  // "e" at the end needs a number after it. A space is accepted after the "e" and not at the end.
  // 1e400 overflows to infinity, while an exponent too long for 32 bits gives the default.
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign of zero is not tested by this table.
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
  for (const Case& c : cases)
    EXPECT_EQ(ByteStringOf(c.Text).ToFloatDef(-7), c.Expected) << '"' << c.Text << '"';
  EXPECT_EQ(ByteStringOf("x2.5y").ToFloatDef(-7, 1, 3), 2.5);
}

// Texts near the ends of the range and long mantissas: the value rounded
// correctly, never NaN, infinity or zero in place of a representable value.
TEST(ByteStringNumbers, FloatReaderRoundsCorrectlyAtTheEndsOfTheRange) {
  const std::string thirds = "0." + std::string(400, '3');
  // The value is exactly 1, although the digits alone stand for 1e500, beyond the range of a
  // double. A reader that scaled in two steps would pass through infinity.
  const std::string one = "1" + std::string(500, '0') + "e-500";
  // This is 1e-331 times 1e10, so 1e-321: small enough to be subnormal but not zero.
  const std::string tiny = "0." + std::string(330, '0') + "1e10";
  const std::string halfway = "1.00000000000000011102230246251565404236316680908203125";  // 1 + 2^-53
  // Exactly halfway, the value rounds to the even neighbour, 1.0. The 1 placed 900 digits later
  // puts it above halfway, so it must round up to 1 + 2^-52; digits far to the right cannot simply
  // be dropped.
  const std::string above = halfway + std::string(900, '0') + "1";
  for (const std::string& text :
       {thirds, one, tiny, halfway, above, std::string("1.7976931348623157e308"), std::string("2.5e-308"),
        std::string("4.9e-324"), std::string("2.2250738585072011e-308"),
        std::string("-1.7976931348623157E+308"), std::string("123456789012345678901234567890")}) {
    const double got = ByteStringOf(text).ToFloatDef(-7);
    EXPECT_FALSE(std::isnan(got)) << text;
    EXPECT_EQ(got, std::strtod(text.c_str(), nullptr)) << text.substr(0, 40);
  }
  EXPECT_EQ(ByteStringOf("1.7976931348623157e308").ToFloatDef(-7), std::numeric_limits<double>::max());
  EXPECT_EQ(ByteStringOf("1.7976931348623159e308").ToFloatDef(-7), HUGE_VAL);  // rounds past the largest
  EXPECT_EQ(ByteStringOf("-1e-330").ToFloatDef(-7), -0.0);
  // Needed besides the comparison above, since -0.0 == 0.0 holds and would hide a lost sign.
  EXPECT_TRUE(std::signbit(ByteStringOf("-1e-330").ToFloatDef(-7)));
}

// Texts within the reader's grammar against Python's int().
TEST(ByteStringNumbers, IntegerReaderMatchesPython) {
  if (!testing_tools::ToolAvailable("python3")) GTEST_SKIP() << "python3 not installed";
  std::mt19937_64 random(99);
  std::vector<std::string> texts;
  const char* const prefixes[] = {"", " ", "  ", "\b", "-", "+", " -", "\b+"};
  for (int i = 0; i < 3000; ++i) {
    // Shifting by 0 to 63 bits spreads the numbers over all lengths, from one digit to beyond the
    // 64-bit signed limit.
    std::string digits = std::to_string(random() >> (random() % 64));
    if (random() % 8 == 0) digits = "000" + digits;
    texts.push_back(prefixes[random() % 8] + digits);
  }
  for (const char* edge :
       {"2147483647", "-2147483648", "2147483648", "-2147483649", "214748364", "2147483650"})
    texts.push_back(edge);
  std::vector<std::string> expected;
  // Python's int() does not accept "\b", so it is stripped first. Each answer has two columns, for
  // 32 and 64 bits, with "d" where the number does not fit.
  ASSERT_TRUE(
      PythonPerLine("  v = int(line.lstrip(' \\b'))\n"
                    "  print(v if -2**31 <= v < 2**31 else 'd', v if -2**63 <= v < 2**63 else 'd')",
                    texts, expected));
  for (size_t i = 0; i < texts.size(); ++i) {
    std::stringstream line(expected[i]);
    std::string want32, want64;
    line >> want32 >> want64;
    const TByteString s = ByteStringOf(texts[i]);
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

// Random decimal texts against Python's float(): the reader rounds correctly,
// so every value is exactly Python's.
TEST(ByteStringNumbers, FloatReaderMatchesPython) {
  if (!testing_tools::ToolAvailable("python3")) GTEST_SKIP() << "python3 not installed";
  std::mt19937_64 random(7);
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::string t = random() % 2 ? "-" : "";
    const std::string digits = std::to_string(random() % 1000000000000000ull);
    const int kind = int(random() % 3);
    if (kind == 0) {
      t += digits;
    } else if (kind == 1) {
      // The point may land before the first digit or after the last, so forms such as ".25" and
      // "25." occur too.
      const size_t point = random() % (digits.size() + 1);
      t += digits.substr(0, point) + "." + digits.substr(point);
    } else {
      // Exponents run from -330 to 329, so the texts reach past both ends of the range, to zero
      // and to infinity.
      const int e = int(random() % 660) - 330;
      t += digits + (random() % 2 ? "e" : "E") + std::to_string(e);
    }
    texts.push_back(t);
  }
  std::vector<std::string> expected;
  ASSERT_TRUE(PythonPerLine("  print(float(line).hex())", texts, expected));
  for (size_t i = 0; i < texts.size(); ++i) {
    // The hexadecimal form from hex() holds the bits exactly, so reading it back adds no rounding
    // of its own.
    const double want = std::strtod(expected[i].c_str(), nullptr);
    const double got = ByteStringOf(texts[i]).ToFloatDef(-1234.5);
    EXPECT_EQ(got, want) << texts[i];
  }
}

// --- Writers -----------------------------------------------------------------

TEST(ByteStringWriters, IntegersHexAndGuids) {
  // Written as a subtraction because 2147483648 does not fit in an int before the minus sign is
  // applied.
  EXPECT_EQ(AsText(IntToByteString(-2147483647 - 1)), "-2147483648");
  EXPECT_EQ(AsText(IntToByteString(0)), "0");
  EXPECT_EQ(AsText(IntToByteString(2147483647)), "2147483647");
  TByteStringBuilder builder;
  // Position -1 means the end of what the builder holds.
  builder.InsertInt64(-1, INT64_MIN);
  EXPECT_EQ(builder.View(), "-9223372036854775808");
  EXPECT_EQ(AsText(IntsToByteString({1, -2, 30}, ',')), "1,-2,30");
  EXPECT_EQ(AsText(IntsToByteString({}, ',')), "");
  TByteStringBuilder hex;
  // The last argument is the number of digits: the value is cut to its lowest four, "EF12", and
  // the next one is padded to "005".
  hex.InsertHex(-1, 0xABCDEF12, 4);
  hex.InsertHex(-1, 0x5, 3);
  EXPECT_EQ(hex.View(), "EF12005");
  EXPECT_EQ(AsText(GUIDToByteString(IID_IUnknown)), "{00000000-0000-0000-C000-000000000046}");
  const TGuid g = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(AsText(GUIDToByteString(g)), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");

  uint8_t buffer[8] = {};
  EXPECT_EQ(IntToBuffer(-42, buffer, 7, 1, 8), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 1), 3), "-42");
  // From index 4 to the last index, 7, there is room for four characters, but five are needed. The
  // result is then minus the length needed, so callers can tell it from a count of written bytes.
  EXPECT_EQ(IntToBuffer(12345, buffer, 7, 4, 8), -5);
  EXPECT_EQ(IntToBuffer(12345, buffer, 3, 0, 100), -5);
  EXPECT_EQ(IntToBuffer(7, buffer, 7, -3, 1), 1);
}

TEST(ByteStringWriters, FloatTextEdgeCases) {
  EXPECT_EQ(AsText(FloatToByteString(0.1, 16)), "0.1");
  EXPECT_EQ(AsText(FloatToByteString(3, 16)), "3");
  EXPECT_EQ(AsText(FloatToByteString(-2.5, 16)), "-2.5");
  EXPECT_EQ(AsText(FloatToByteString(1.5, 6)), "1.5");
  EXPECT_EQ(AsText(FloatToByteString(100, 2)), "100");
  EXPECT_EQ(AsText(FloatToByteString(0.125, 2)), "0.12");  // to nearest, ties to even
  EXPECT_EQ(AsText(FloatToByteString(1e20, 2)), "100000000000000000000");
  // At most 18 significant digits; the places beyond them are zeros.
  EXPECT_EQ(AsText(FloatToByteString(300, 16)), "300");
  EXPECT_EQ(AsText(FloatToByteString(123456.5, 16)), "123456.5");
  EXPECT_EQ(AsText(FloatToByteString(double(-48.843f), 16)), "-48.8429985046386719");
  // The exact value is 1180591620717411303424; the first 18 digits are kept and the last four
  // become zeros.
  EXPECT_EQ(AsText(FloatToByteString(0x1p70, 16)), "1180591620717411300000");
  EXPECT_EQ(AsText(FloatToByteString(1e300, 16)), "100000000000000005" + std::string(283, '0'));
  // The value rounds to zero at 16 decimals but keeps its minus sign.
  EXPECT_EQ(AsText(FloatToByteString(-1e-20, 16)), "-0");
  EXPECT_EQ(AsText(FloatToByteString(HUGE_VAL, 16)), "inf");
  EXPECT_EQ(AsText(FloatsToByteString({0.5, 2, -0.25}, 6, ';')), "0.5;2;-0.25");
}

// The writer against Python's own formatting (fixed-point with the digits,
// or the value rounded to 18 significant digits where that needs fewer
// decimals); every text reads back as the value rounded to those digits.
TEST(ByteStringWriters, FloatTextMatchesPythonAndRoundTrips) {
  if (!testing_tools::ToolAvailable("python3")) GTEST_SKIP() << "python3 not installed";
  std::mt19937_64 random(3);
  std::vector<std::pair<double, int>> values;
  const int digitChoices[] = {16, 6, 2, 0, 10};
  for (int i = 0; i < 3000; ++i) {
    const double magnitude = std::pow(10.0, int(random() % 24) - 8);
    double x = (double(random()) / double(UINT64_MAX) - 0.5) * magnitude;
    // Whole numbers get their own share because their trailing zeros must stay, while those after
    // a decimal point are removed.
    if (i % 10 == 0) x = std::round(x);
    values.push_back({x, digitChoices[random() % 5]});
  }
  std::vector<std::string> inputs, expected;
  char line[64];
  for (auto [x, digits] : values) {
    // "%a" writes the double in hexadecimal, so Python starts from the same bits.
    std::snprintf(line, sizeof line, "%a %d", x, digits);
    inputs.push_back(line);
  }
  // With decimal exponent e, 18 significant digits leave 17 - e decimals. For 123456.5, e is 5,
  // and 12 decimals are within the 16 asked for, so the 18-digit form applies. For 0.1, e is -1,
  // and 18 decimals are too many, so plain rounding to 16 is used.
  ASSERT_TRUE(
      PythonPerLine("  from decimal import Decimal\n"
                    "  x, d = line.split()\n"
                    "  v = float.fromhex(x); e = int(('%.17e' % v).split('e')[1])\n"
                    "  s = format(Decimal('%.17e' % v), 'f') if 17 - e <= int(d) else '%.*f' % (int(d), v)\n"
                    "  print(s.rstrip('0').rstrip('.') if '.' in s else s)",
                    inputs, expected));
  for (size_t i = 0; i < values.size(); ++i) {
    const auto [x, digits] = values[i];
    const TByteString text = FloatToByteString(x, digits);
    ASSERT_EQ(AsText(text), expected[i]) << x << " " << digits;
    EXPECT_EQ(text.ToFloatDef(-1e300), std::strtod(expected[i].c_str(), nullptr)) << AsText(text);
  }
}

// --- Comparisons -------------------------------------------------------------

TEST(ByteStringCompare, ByCodePoint) {
  EXPECT_EQ(ByteStringOf("a").CompareRangeIgnoreCase(ByteStringOf("A")), 0);
  // When one range runs out first, the result is 1 or -1; otherwise it is the difference of the
  // first code points that differ.
  EXPECT_EQ(ByteStringOf("ab").CompareRange(ByteStringOf("a")), 1);
  EXPECT_EQ(ByteStringOf("a").CompareRange(ByteStringOf("ab")), -1);
  EXPECT_EQ(ByteStringOf("").CompareRange(ByteStringOf("")), 0);
  EXPECT_EQ(ByteStringOf("abc").CompareRange(ByteStringOf("xabcx"), 1, 3), 0);
  EXPECT_LT(ByteStringOf("a").CompareRange(ByteStringOf("b")), 0);
  EXPECT_TRUE(ByteStringOf("abc").SameAsRange(ByteStringOf("xabcx"), 1, 3));
  EXPECT_FALSE(ByteStringOf("abc").SameAsRange(ByteStringOf("xabcx"), 1, 4));
  EXPECT_TRUE(ByteStringOf("").SameAsRange(ByteStringOf("x"), 1, 4));
  const uint8_t raw[] = {'z', 'a', 'b'};
  EXPECT_TRUE(ByteStringOf("ab").SameAsBytes(raw, 2, 1, 5));
  EXPECT_EQ(ByteStringOf("ab").CompareBytes(raw, 2, 1, 2), 0);
  EXPECT_GT(ByteStringOf("ab").CompareBytes(raw, 2, 1, 1), 0);
  // Code point order, not byte order: U+FFFF sorts before U+10000 in either form.
  const TByteString bmp = ByteStringOf("\xEF\xBF\xBF"), six = ByteStringOf("\xED\xA0\x80\xED\xB0\x80"),
                    four = ByteStringOf("\xF0\x90\x80\x80");
  EXPECT_LT(bmp.CompareRange(six), 0);
  // ED A0 80 ED B0 80 holds the surrogates D800 and DC00, which together are U+10000, so both
  // forms compare equal.
  EXPECT_EQ(six.CompareRange(four), 0);
  EXPECT_EQ(six.CompareStr(u"\U00010000"), 0);
  EXPECT_GT(six.CompareStr(u"\uFFFF"), 0);
  EXPECT_EQ(four.CompareStr(u"\U00010000"), 0);
  EXPECT_EQ(ByteStringOf("K\xC3\x84Y").CompareText(u"k\u00E4y"), 0);
  EXPECT_EQ(ByteStringOf("\xE2\x84\xAA").CompareText(u"K"), 0);  // U+212A KELVIN SIGN folds to k
  EXPECT_NE(ByteStringOf("KEY").CompareStr(u"key"), 0);
  // The byte position counts from 0 and the text position from 1, so both ranges cover the three
  // letters.
  EXPECT_EQ(ByteStringOf("xKEYx").CompareTextAt(1, 3, u"[key]", 2, 3), 0);
  EXPECT_EQ(ByteStringOf("xKEYx").CompareStrAt(1, 3, u"[KEY]", 2, 3), 0);
  EXPECT_EQ(ByteStringOf("abc").CompareStr(u"xabc", 2, 10), 0);
  // A lone surrogate on the UTF-16 side counts as itself.
  EXPECT_EQ(ByteStringOf("\xED\xA0\x80").CompareStr(UString(1, char16_t(0xD800))), 0);
}

TEST(ByteStringCompare, MalformedSequencesSortFirst) {
  EXPECT_LT(ByteStringOf("\x80").CompareRange(ByteStringOf("\x01")), 0);
  EXPECT_EQ(ByteStringOf("\x80").CompareRange(ByteStringOf("\xFF")), 0);           // both -1
  EXPECT_LT(ByteStringOf("\xF4\x90\x80\x80").CompareRange(ByteStringOf("a")), 0);  // above 10FFFF
  // A sequence cut by the range end is malformed; the rest is not read.
  EXPECT_EQ(ByteStringOf("\xC3").CompareRange(ByteStringOf("x\xC3\xA9"), 1, 1), 0);  // -1 against -1
  // The malformed side counts as -1, so the difference is 0xE9 - (-1) = 234.
  EXPECT_EQ(ByteStringOf("\xC3\xA9").CompareRange(ByteStringOf("x\xC3\xA9"), 1, 1), 0xE9 + 1);
  const uint8_t raw[] = {0xE2, 0x82};
  EXPECT_EQ(CompareUTF8Ranges(raw, 1, 0, 2, raw, 1, 0, 2), 0);
  // A cut three-byte sequence compares equal whether one or two of its bytes are left.
  EXPECT_EQ(CompareUTF8RangesNoCase(raw, 1, 0, 2, raw, 1, 0, 1), 0);
  // Against an empty text the result is 1: having something left outranks its being malformed.
  EXPECT_EQ(CompareUTF8WithText(raw, 1, 0, 2, u"", 1, 0), 1);
  EXPECT_EQ(CompareUTF8WithTextNoCase(raw, 1, 0, 2, u"\xFFFF", 1, 1), -1 - 0xFFFF);
}

// --- Builder -----------------------------------------------------------------

TEST(ByteStringBuilder, GrowthAndInsertPositions) {
  TByteStringBuilder builder;
  EXPECT_EQ(builder.InsertSpace(5, 0), 0);
  EXPECT_TRUE(builder.Bytes.IsNil());
  // The return value is where the gap starts. Bytes.Length() is the capacity, 16 after this first
  // allocation, while Length() and View() cover only the three bytes in use.
  EXPECT_EQ(builder.InsertSpace(5, 3, 'x'), 0);  // the first gap is at 0 whatever Pos says
  EXPECT_EQ(builder.Bytes.Length(), 16);
  EXPECT_EQ(builder.View(), "xxx");
  EXPECT_EQ(builder.InsertSpace(1, 2, 'y'), 1);
  EXPECT_EQ(builder.View(), "xyyxx");
  // 5 + 16 bytes do not fit in 16, so the array grows to 32. The result, 5, is the position at
  // which the text was added.
  EXPECT_EQ(builder.InsertByteString(-1, ByteStringOf("0123456789abcdef")), 5);
  EXPECT_EQ(builder.Bytes.Length(), 32);
  EXPECT_EQ(builder.InsertStr(0, u"\u00E9!", 1, 1), 0);
  EXPECT_EQ(builder.View(), "\xC3\xA9xyyxx0123456789abcdef");
  // Delete returns the number of bytes removed. A start before 0, or at or past the end, removes
  // nothing; from 17 of 20 bytes only three are left to remove.
  EXPECT_EQ(builder.Delete(2, 3), 3);
  EXPECT_EQ(builder.Delete(-1, 3), 0);
  EXPECT_EQ(builder.Delete(100, 3), 0);
  EXPECT_EQ(builder.Delete(20, 100), 0);
  EXPECT_EQ(builder.Delete(17, 100), 3);
  EXPECT_EQ(builder.View(), "\xC3\xA9xx0123456789abc");
  EXPECT_EQ(builder.ToStr(0, 3), u"\u00E9x");
  EXPECT_EQ(builder.AppendByte('!'), 17);
  const uint8_t raw[] = {'p', 'q', 'r'};
  // A position past the end is moved to the end, 18. The raw range starts at 1 and is cut at the
  // last index, 2, so "qr" is added.
  EXPECT_EQ(builder.InsertBytes(99, raw, 2, 1, 9), 18);
  const TByteDynArray copy = builder.CopyBytes(2, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Data()), 3), "xx0");

  // Finishing trims the array from its capacity of 32 to the 20 bytes in use and leaves the
  // builder empty.
  const TByteString result = builder.ToByteString();
  EXPECT_EQ(AsText(result), "\xC3\xA9xx0123456789abc!qr");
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
  // The explicit length keeps the zero byte in the comparison; without it the string_view would
  // stop at six characters.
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
      {u"Hello", 0, INT32_MAX},       {u"Hello", 1, 3}, {u"\u00c9t\u00e9", 0, 100},
      {u"\U0001F600x", 0, INT32_MAX}, {u"", 0, 5},      {u"abc", -4, 2},
      {u"abc", 2, INT32_MAX},
  };
  for (const TCase& c : cases) {
    const TByteString bytes = TByteString::FromString(UTF16ToUTF8(c.Text));
    // The sum is made in 64 bits because 2 + INT32_MAX overflows an int32_t. A negative start
    // counts as 0 first, so (-4, 2) ends at 2.
    const int32_t end = int32_t(std::min<int64_t>(int64_t(std::max(c.From, 0)) + c.Count, bytes.Length()));
    EXPECT_EQ(bytes.HashCode(c.From, c.Count), HashBytes(bytes.Data(), bytes.Length(), c.From, end));
  }
  const TByteString upper = TByteString::FromString(UTF16ToUTF8(u"\u00c9TAGE"));
  const TByteString lower = TByteString::FromString(UTF16ToUTF8(u"\u00e9tage"));
  EXPECT_EQ(upper.HashCodeIgnoreCase(), lower.HashCodeIgnoreCase());
  EXPECT_NE(upper.HashCode(), lower.HashCode());
  // Ties the two hashes together: the UTF-8 bytes and the UTF-16 text of one word must give the
  // same number, so either can look up the other.
  EXPECT_EQ(lower.HashCode(), HashText(u"\u00e9tage"));
}

// --- Values that survive text --------------------------------------------------

// Random values of the ranges the 16-decimal text holds exactly enough: doubles
// of magnitude 1 and up, and single-precision values of magnitude 0.5 and up
// (smaller ones lose digits by design: 1e-20 is written as "0").
std::vector<double> RoundTripValues(uint64_t Seed) {
  std::mt19937_64 random(Seed);
  std::vector<double> values;
  for (int i = 0; i < 100000; ++i) {
    // Shifting by 11 leaves 53 random bits, which are scaled to a fraction below 1. With exponents
    // from 0 to 1023 the values span magnitudes from 1 up to the top of the range.
    const double mantissa = 1 + double(random() >> 11) * 0x1p-53;
    double x = std::ldexp(mantissa, int(random() % 1024));
    values.push_back(random() % 2 ? -x : x);
  }
  for (int i = 0; i < 100000; ++i) {
    // 23 bits fill exactly the fraction of a float, so the sum is not rounded.
    const float mantissa = 1 + float(random() >> 41) * 0x1p-23f;
    const float x = std::ldexp(mantissa, int(random() % 129) - 1);
    values.push_back(random() % 2 ? -double(x) : double(x));
  }
  return values;
}

void ExpectBitEqualRoundTrips(const std::vector<double>& Values, std::vector<std::string>& Texts) {
  Texts.clear();
  size_t wrong = 0;
  for (double x : Values) {
    const TByteString text = FloatToByteString(x, 16);
    // With NaN as the default, a refused text cannot pass as a match.
    const double back = text.ToFloatDef(std::nan(""));
    // Comparing the bytes also tells -0.0 from 0.0. The counter goes up for each mismatch, but
    // only the first five are printed.
    if (std::memcmp(&back, &x, sizeof x) != 0 && wrong++ < 5) ADD_FAILURE() << AsText(text) << " for " << x;
    Texts.push_back(AsText(text));
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(ByteStringNumbers, FloatTextRoundTripsBitEqualAlsoUnderAGermanLocale) {
  const std::vector<double> values = RoundTripValues(14);
  std::vector<std::string> texts;
  ExpectBitEqualRoundTrips(values, texts);
  std::string why;
  const locale_t german = testing_tools::GermanNumericLocale(why);
  ASSERT_TRUE(german) << why;
  {
    // The inner block ends this object's life before strtod reads Python's answers, which use a
    // point.
    testing_tools::TGermanNumbers comma(german);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");  // the locale is in force
    std::vector<std::string> germanTexts;
    ExpectBitEqualRoundTrips(values, germanTexts);
    // Comparing the texts as well catches a writer and reader that both switch to a comma and so
    // still agree with each other.
    EXPECT_TRUE(germanTexts == texts);
  }
  // Another reader of the texts: Python's float() gives the same doubles.
  std::vector<std::string> python;
  ASSERT_TRUE(PythonPerLine("  print(float(line).hex())", texts, python));
  size_t wrong = 0;
  for (size_t i = 0; i < texts.size(); ++i)
    if (std::strtod(python[i].c_str(), nullptr) != values[i] && wrong++ < 5) ADD_FAILURE() << texts[i];
  EXPECT_EQ(wrong, 0u);
}

// A copied builder must not share bytes that one of them hands to a value.
TEST(ByteStringBuilder, CopiesDoNotShareTheirBytes) {
  TByteStringBuilder builder;
  builder.InsertBytes(-1, reinterpret_cast<const uint8_t*>("0123456789abcdef"), 15, 0, 16);  // full
  // Sixteen bytes fill the array exactly, so finishing the copy need not trim it. Deleting four
  // bytes from the first builder and inserting four then fits in place; if the arrays were shared,
  // those writes would show up in the finished value.
  TByteStringBuilder copy = builder;
  const TByteString finished = copy.ToByteString();
  builder.Delete(0, 4);
  builder.InsertBytes(0, reinterpret_cast<const uint8_t*>("XYZW"), 3, 0, 4);
  EXPECT_EQ(AsText(finished), "0123456789abcdef");
  EXPECT_EQ(builder.View(), "XYZW456789abcdef");
  TByteStringBuilder assigned;
  assigned = builder;
  const TByteString second = builder.ToByteString();
  // The same check the other way round: here the original builder is finished and the assigned
  // copy is overwritten.
  assigned.Delete(0, 16);
  assigned.InsertBytes(-1, reinterpret_cast<const uint8_t*>("................"), 15, 0, 16);
  EXPECT_EQ(AsText(second), "XYZW456789abcdef");
  TByteStringBuilder moved = std::move(assigned);
  EXPECT_EQ(moved.View(), "................");
}

}  // namespace
}  // namespace core
