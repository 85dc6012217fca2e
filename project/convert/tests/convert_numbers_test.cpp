// The arithmetic of the conversion rules: rounding, single precision, guarded
// reads and writes, and float texts whatever the locale.

#include "project/convert/convert_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "project/convert/tests/convert_test_support.h"

namespace project {
namespace {

using namespace convert_tests;

TEST(ConvertNumbers, RoundsHalvesToEvenAndRefusesNonFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
  struct TCase {
    double Value;
    int32_t Expected;
  } cases[] = {{0.5, 0},      {1.5, 2},         {2.5, 2},      {-0.5, 0},     {-1.5, -2},
               {20.5, 20},    {21.5, 22},       {2.4999, 2},   {nan, -7},     {inf, -7},
               {-inf, -7},    {1e10, -7},       {-3e9, -7},    {2147483647.0, 2147483647},
               {-2147483648.0, -2147483647 - 1}, {2147483647.5, -7}};
  // The fallback -7 marks each input without an int32_t result: NaN, the infinities and values out
  // of range. 2147483647.5 is one of them, as its tie goes to the even 2147483648, one past the
  // maximum.
  for (const TCase& c : cases) EXPECT_EQ(RoundHalfEvenInt(c.Value, -7), c.Expected) << c.Value;
  EXPECT_EQ(ToSingle(1e308), std::numeric_limits<float>::infinity());
  EXPECT_EQ(ToSingle(-1e308), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(ToSingle(nan)));
  // 1e39 is finite as a double but lies above the largest float, about 3.4e38.
  EXPECT_FALSE(IsFiniteSingle(1e39));
  EXPECT_TRUE(IsFiniteSingle(3e38));
}

TEST(ConvertNumbers, KeysReadFiniteAndWriteFinite) {
  auto doc = core::New<ini::TIniFile>();
  ini::TIniSection* s = doc->GetOrAddSection(u"S");
  // Each text must give the default 3. 1e308 is a good double but overflows a float, so the single
  // reader refuses it while ReadDoubleKey below accepts it.
  for (const char16_t* text : {u"nan", u"inf", u"-inf", u"1e308", u"x", u""}) {
    s->WriteValueString(u"K", text);
    EXPECT_EQ(ReadSingleKey(s, u"K", 3), 3) << Narrow(text);
  }
  s->WriteValueString(u"K", u"1e308");
  EXPECT_EQ(ReadDoubleKey(s, u"K", 3), 1e308);
  EXPECT_FALSE(WriteFloatKey(s, u"K", std::nan("")));
  // One non-finite number refuses the whole list. Both refused writes must leave the key as it
  // was, hence the 1e308 read back next.
  EXPECT_FALSE(WriteFloatsKey(s, u"K", {1, HUGE_VAL}));
  EXPECT_EQ(Key(doc.Get(), "S:K"), "1e308");
  RemoveKey(s, u"K");
  RemoveKey(s, u"K");
  EXPECT_EQ(Key(doc.Get(), "S:K"), "<none>");
}

TEST(ConvertNumbers, FloatTextsHaveSixteenDigitsAndAPointUnderADecimalComma) {
  // 0.1 + 0.2 is 0.30000000000000004, whose excess lies past the sixteenth digit, so its text is
  // 0.3. The literal 9.99999999999999999 is already 10 as a double.
  struct TCase {
    double Value;
    const char* Text;
  } cases[] = {{3.4, "3.4"},
               {double(600.0f * 100.0f / 1080.0f), "55.55555725097656"},
               {78.125, "78.125"},
               {-0.0, "0"},
               {0.1 + 0.2, "0.3"},
               {1.0 / 3, "0.3333333333333333"},
               {123456789.123456789, "123456789.1234568"},
               {9.99999999999999999, "10"},
               {1e-7, "0.0000001"},
               {-2.5, "-2.5"},
               {1e20, "100000000000000000000"}};
  auto check = [&] {
    for (const TCase& c : cases) EXPECT_EQ(Narrow(FloatKeyText(c.Value)), c.Text) << c.Value;
  };
  check();
  const locale_t german = GermanNumbers();
  ASSERT_TRUE(german != locale_t(0));
  core::testing_tools::TGermanNumbers numbers(german);
  // If the comma were not in force, the second check would merely repeat the first.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  check();
  auto doc = core::New<ini::TIniFile>();
  ini::TIniSection* s = doc->GetOrAddSection(u"S");
  // The comma also separates the list's numbers, so a decimal comma here would change how many
  // there are.
  WriteFloatsKey(s, u"P", {2.5, -0.125});
  EXPECT_EQ(Key(doc.Get(), "S:P"), "2.5,-0.125");
  EXPECT_EQ(ReadSingleKey(s, u"Q", 1), 1);
  s->WriteValueString(u"Q", u"2.75");
  EXPECT_EQ(ReadSingleKey(s, u"Q", 1), 2.75f);
}

}  // namespace
}  // namespace project
