#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/tests/german_locale.h"
#include "ini/ini_document.h"
#include "ini/tests/ini_test_support.h"

namespace ini {
namespace {

using testing_support::Bytes;
using testing_support::Load;
using testing_support::Saved;
using testing_support::Text;

core::TRef<TIniItem> Key(const std::string& Value) { return core::New<TIniItem>(Bytes("k"), Bytes(Value)); }

struct TIntCase {
  const char* Value;
  int32_t Expected;  // -99: the default
};

TEST(IniAccessors, IntegersReadStrictlyOrGiveTheDefault) {
  const TIntCase cases[] = {{"42", 42},
                            {" 42", 42},
                            {"+42", 42},
                            {"-7", -7},
                            {"\b5", 5},
                            {"42 ", -99},
                            {"4.2", -99},
                            {"0x10", -99},
                            {"", -99},
                            {"2147483648", -99},
                            {"2147483647", 2147483647},
                            {"-2147483648", std::numeric_limits<int32_t>::min()},
                            {"\t5", -99},
                            {"- 1", -99},
                            {"1e3", -99}};
  for (const TIntCase& c : cases) EXPECT_EQ(Key(c.Value)->GetInteger(-99), c.Expected) << c.Value;
  EXPECT_EQ(Key("9223372036854775807")->GetInt64(0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Key("9223372036854775808")->GetInt64(-1), -1);
  EXPECT_EQ(GetInteger(nullptr, 3), 3);
}

struct TFloatCase {
  const char* Value;
  double Expected;  // NaN: the default
};

TEST(IniAccessors, FloatsReadWithAPointOnly) {
  const double dflt = std::nan("");
  const TFloatCase cases[] = {{"1.5", 1.5}, {"-2", -2},    {"3e2", 300},    {"1.5E-3", 0.0015},
                              {".5", 0.5},  {"1,5", dflt}, {"1.2.3", dflt}, {"abc", dflt},
                              {"", dflt},   {"1e", dflt}};
  for (const TFloatCase& c : cases) {
    const double got = Key(c.Value)->GetFloat(dflt);
    if (std::isnan(c.Expected))
      EXPECT_TRUE(std::isnan(got)) << c.Value;
    else
      EXPECT_DOUBLE_EQ(got, c.Expected) << c.Value;
  }
}

struct TFloatTextCase {
  double Value;
  const char* Text;
};

TEST(IniAccessors, NumbersBeyondTheDoubleRangeReadAsTheDefault) {
  const std::string manyDigits(100000, '9');
  const std::string manyFraction = "0." + std::string(99998, '5');
  const struct {
    std::string Value;
    double Expected;  // -99: the default
  } cases[] = {{"nan", -99},        {"inf", -99},         {"-inf", -99}, {"1e400", -99}, {"-1e400", -99},
               {manyDigits, -99},   {"-" + manyDigits, -99}, {manyFraction, 5.0 / 9}, {"1e308", 1e308}};
  for (const auto& c : cases) {
    const double got = Key(c.Value)->GetFloat(-99);
    EXPECT_TRUE(std::isfinite(got)) << c.Value.substr(0, 20);
    EXPECT_DOUBLE_EQ(got, c.Expected) << c.Value.substr(0, 20);
  }
  auto doc = Load("[S]\nbig=1e400\n");
  EXPECT_EQ(doc->ReadFloat(u"S", u"big", 7), 7);
}

TEST(IniAccessors, FloatsAreWrittenFixedAndTrimmed) {
  const TFloatTextCase cases[] = {{1.5, "1.5"},   {2.0, "2"},   {0.1, "0.1"},
                                  {-0.5, "-0.5"}, {1e-20, "0"}, {double(-48.843f), "-48.8429985046386719"},
                                  {300, "300"}};
  auto item = Key("");
  for (const TFloatTextCase& c : cases) {
    item->SetFloat(c.Value);
    EXPECT_EQ(Text(item->GetValueBytes()), c.Text) << c.Value;
  }
}

// Random doubles of magnitude 1 and up and single-precision values of 0.5
// and up: the ranges whose 16-decimal text keeps every bit.
std::vector<double> StoredValues() {
  std::mt19937_64 random(2103);
  std::vector<double> values;
  for (int i = 0; i < 100000; ++i)
    values.push_back(std::ldexp(1 + double(random() >> 11) * 0x1p-53, int(random() % 1024)) *
                     (random() % 2 ? -1 : 1));
  for (int i = 0; i < 100000; ++i)
    values.push_back(double(std::ldexp(1 + float(random() >> 41) * 0x1p-23f, int(random() % 129) - 1)) *
                     (random() % 2 ? -1 : 1));
  return values;
}

// Every value written and read back is the same double, bit for bit, and
// stays so over repeated read/write cycles.
void ExpectStoredValuesSurvive() {
  auto item = Key("");
  size_t wrong = 0;
  for (double x : StoredValues()) {
    item->SetFloat(x);
    const double back = item->GetFloat(std::nan(""));
    if (std::memcmp(&back, &x, sizeof x) != 0 && wrong++ < 5)
      ADD_FAILURE() << Text(item->GetValueBytes()) << " for " << x;
  }
  EXPECT_EQ(wrong, 0u);
  double drifting = double(1234.567f);
  const double start = drifting;
  for (int cycle = 0; cycle < 50; ++cycle) {
    item->SetFloat(drifting);
    drifting = item->GetFloat(0);
  }
  EXPECT_EQ(drifting, start);
}

TEST(IniAccessors, FloatsSurviveASaveBitForBit) { ExpectStoredValuesSurvive(); }

TEST(IniAccessors, FloatTextIgnoresTheLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_TRUE(german) << why;
  core::testing_tools::TGermanNumbers comma(german);
  auto item = Key("");
  item->SetFloat(1.25);
  EXPECT_EQ(Text(item->GetValueBytes()), "1.25");
  EXPECT_EQ(item->GetFloat(0), 1.25);
  EXPECT_EQ(Key("1,25")->GetFloat(-1), -1);
  ExpectStoredValuesSurvive();
}

TEST(IniAccessors, SingleFloatsSurviveTheirText) {
  for (float f : {-48.843f, 0.1f, 3.14159f, 1e-7f, 12345.678f, -0.0001f}) {
    auto item = Key("");
    item->SetFloat(double(f));
    EXPECT_EQ(float(item->GetFloat(0)), f) << Text(item->GetValueBytes());
  }
}

struct TBoolCase {
  const char* Value;
  bool IfDefaultFalse, IfDefaultTrue;
};

TEST(IniAccessors, BooleansAreExactlyOneOrZero) {
  const TBoolCase cases[] = {{"1", true, true},    {"0", false, false}, {"true", false, true},
                             {"yes", false, true}, {"", false, true},   {"01", false, true},
                             {" 1", false, true}};
  for (const TBoolCase& c : cases) {
    EXPECT_EQ(Key(c.Value)->GetBool(false), c.IfDefaultFalse) << c.Value;
    EXPECT_EQ(Key(c.Value)->GetBool(true), c.IfDefaultTrue) << c.Value;
  }
  auto item = Key("");
  item->SetBool(true);
  EXPECT_EQ(Text(item->GetValueBytes()), "1");
  item->SetBool(false);
  EXPECT_EQ(Text(item->GetValueBytes()), "0");
}

TEST(IniAccessors, IntegerSettersWriteDecimalText) {
  auto item = Key("");
  item->SetInteger(std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Text(item->GetValueBytes()), "-2147483648");
  item->SetInt64(std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Text(item->GetValueBytes()), "-9223372036854775808");
  item->SetInteger(0);
  EXPECT_EQ(Text(item->GetValueBytes()), "0");
}

TEST(IniAccessors, DocumentReadersNeverCreate) {
  const std::string text = "top=5\r\n[S]\r\nn=7\r\nf=2.5\r\nb=1\r\ns=hi\r\n";
  auto doc = Load(text);
  EXPECT_EQ(doc->ReadInteger(u"S", u"n", 0), 7);
  EXPECT_EQ(doc->ReadInteger(u"s", u"N", 0), 7);
  EXPECT_EQ(doc->ReadInteger(u"", u"top", 0), 5);
  EXPECT_DOUBLE_EQ(doc->ReadFloat(u"S", u"f", 0), 2.5);
  EXPECT_TRUE(doc->ReadBool(u"S", u"b", false));
  EXPECT_EQ(doc->ReadString(u"S", u"s", u""), u"hi");
  EXPECT_EQ(doc->ReadInteger(u"Missing", u"n", -1), -1);
  EXPECT_EQ(doc->ReadString(u"S", u"missing", u"dflt"), u"dflt");
  EXPECT_FALSE(doc->FindSection(u"S")->ReadValueBool(u"missing", false));
  EXPECT_EQ(doc->FindSection(u"S")->ReadValueString(u"s", u""), u"hi");
  EXPECT_EQ(Saved(doc.Get()), text);
}

TEST(IniAccessors, DocumentWritersAddSectionAndKey) {
  auto doc = Load("[A]\r\nx=1\r\n");
  doc->WriteInteger(u"B", u"n", 3);
  doc->WriteFloat(u"B", u"f", 0.5);
  doc->WriteBool(u"A", u"b", true);
  doc->WriteString(u"A", u"x", u"é");
  doc->WriteString(u"C", u"", u"ignored");  // an empty key has no effect at all
  EXPECT_EQ(Saved(doc.Get()), "[A]\r\nx=\xC3\xA9\r\nb=1\r\n[B]\r\nn=3\r\nf=0.5\r\n\r\n");
  doc->FindSection(u"B")->WriteValueString(u"s", u"t");
  EXPECT_EQ(doc->ReadString(u"B", u"s", u""), u"t");
}

TEST(IniAccessors, ValuesSplitAtTheirSeparator) {
  auto doc = Load("[S]\r\nlist=a,b,,c\r\npath=x;y\r\n");
  core::TCommaList parts;
  doc->ReadSplit(u"S", u"list", parts, ',');
  ASSERT_EQ(parts.Count(), 4);
  EXPECT_EQ(parts.GetStr(1), u"b");
  EXPECT_EQ(parts.GetStr(2), u"");
  doc->FindSection(u"S")->FindValue(u"path")->SplitValue(parts, ';');
  EXPECT_EQ(parts.Count(), 2);
  EXPECT_EQ(parts.GetStr(1), u"y");
  doc->ReadSplit(u"Missing", u"list", parts, ',');
  EXPECT_EQ(parts.Count(), 0);
  SplitValue(nullptr, parts, ';');
  EXPECT_EQ(parts.Count(), 0);
}

}  // namespace
}  // namespace ini
