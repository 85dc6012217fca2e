// Parameter tables and parameter strings: look-ups whatever the case, linear
// and through the index, and the parser's answer and calls for each form of
// text a prop's caption may hold.
#include "gui/lists/param_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/byte_string.h"
#include "core/tests/german_locale.h"

namespace lists {
// Named apart: the test files of this program share unity batches.
namespace param_tables_test {
namespace {

TParamTable TableOf(const std::vector<std::u16string>& Names) {
  TParamTable table;
  for (size_t i = 0; i < Names.size(); ++i) ParamTableAdd(table, Names[i], int32_t(i) * 10);
  return table;
}

const std::vector<std::u16string> kSix = {u"Min", u"Max", u"Dec", u"Decimals", u"Def", u"Default"};

TEST(ParamTable, EmptyTableFindsNothing) {
  const TParamTable table;
  EXPECT_EQ(ParamTableCount(table), 0);
  EXPECT_EQ(ParamTableIndexOf(table, u"Min"), -1);
  EXPECT_EQ(ParamTableIndexOfBytes(table, core::TByteString::FromString("Min")), -1);
  EXPECT_EQ(ParamTableGetId(table, u"Min"), -1);
  EXPECT_FALSE(ParamTableHasIndex(table));
}

TEST(ParamTable, FoundWhateverTheCaseLinearlyUpToFiveHashedFromSix) {
  for (size_t count : {size_t(1), size_t(5), size_t(6)}) {
    const std::vector<std::u16string> names(kSix.begin(), kSix.begin() + std::ptrdiff_t(count));
    const TParamTable table = TableOf(names);
    SCOPED_TRACE(count);
    EXPECT_EQ(ParamTableCount(table), int32_t(count));
    for (size_t i = 0; i < count; ++i) {
      std::u16string upper = names[i], lower = names[i];
      for (char16_t& c : upper) c = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
      for (char16_t& c : lower) c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
      for (const std::u16string& name : {names[i], upper, lower}) {
        EXPECT_EQ(ParamTableIndexOf(table, name), int32_t(i));
        EXPECT_EQ(ParamTableGetId(table, name), int32_t(i) * 10);
        std::string bytes(name.begin(), name.end());
        EXPECT_EQ(ParamTableIndexOfBytes(table, core::TByteString::FromString("  " + bytes + ";"), 2,
                                         int32_t(bytes.size())),
                  int32_t(i));
      }
    }
    EXPECT_EQ(ParamTableIndexOf(table, u"Mi"), -1);
    EXPECT_EQ(ParamTableIndexOf(table, u"Minimum"), -1);
    EXPECT_EQ(ParamTableGetId(table, u"nothing"), -1);
    EXPECT_EQ(ParamTableHasIndex(table), count >= 6);
  }
}

TEST(ParamTable, UTF16RangeIsLookedUp) {
  const TParamTable table = TableOf(kSix);
  const std::u16string text = u"x:DEFAULT;";
  EXPECT_EQ(ParamTableIndexOf(table, text, 3, 7), 5);
  EXPECT_EQ(ParamTableIndexOf(table, text, 3, 3), 4);  // "DEF"
}

TEST(ParamTable, AddAfterLookUpDropsTheIndexAndTheNextLookUpRebuildsIt) {
  TParamTable table = TableOf(kSix);
  ASSERT_EQ(ParamTableIndexOf(table, u"def"), 4);
  ASSERT_TRUE(ParamTableHasIndex(table));
  ParamTableAdd(table, u"Step", 70);
  EXPECT_FALSE(ParamTableHasIndex(table));
  EXPECT_EQ(ParamTableGetId(table, u"STEP"), 70);
  EXPECT_TRUE(ParamTableHasIndex(table));
  EXPECT_EQ(ParamTableGetId(table, u"min"), 0);
  // Growing past the capacity (4, 8, 16) keeps every entry reachable.
  for (int32_t i = 0; i < 20; ++i)
    ParamTableAdd(table, u"p" + std::u16string(1, char16_t(u'a' + i)), 100 + i);
  for (int32_t i = 0; i < 20; ++i)
    EXPECT_EQ(ParamTableGetId(table, u"P" + std::u16string(1, char16_t(u'A' + i))), 100 + i);
  EXPECT_EQ(ParamTableCount(table), 27);
}

TEST(ParamTable, EarlierOfTwoEqualNamesWins) {
  for (size_t count : {size_t(2), size_t(6)}) {
    TParamTable table =
        TableOf(std::vector<std::u16string>(kSix.begin(), kSix.begin() + std::ptrdiff_t(count)));
    ParamTableAdd(table, u"MIN", 99);
    EXPECT_EQ(ParamTableGetId(table, u"min"), 0) << count;
  }
}

TEST(ParamTable, AssignSharesAndBuildsTheIndexAddsStayApart) {
  const TParamTable source = TableOf(kSix);
  TParamTable dest;
  ParamTableAssign(dest, source);
  EXPECT_TRUE(ParamTableHasIndex(source));
  EXPECT_EQ(dest.Body, source.Body);
  ParamTableAdd(dest, u"Step", 70);
  EXPECT_EQ(ParamTableCount(dest), 7);
  EXPECT_EQ(ParamTableCount(source), 6);
  EXPECT_EQ(ParamTableGetId(source, u"Step"), -1);
  EXPECT_EQ(ParamTableGetId(dest, u"Step"), 70);
}

TEST(ParamTable, PropTablesAreBuiltOnceAndShared) {
  const TParamTable& track = TrackBarParamTable();
  EXPECT_EQ(&track, &TrackBarParamTable());
  EXPECT_EQ(ParamTableCount(track), 4);
  EXPECT_EQ(ParamTableGetId(track, u"min"), npMin);
  EXPECT_EQ(ParamTableGetId(track, u"MAX"), npMax);
  EXPECT_EQ(ParamTableGetId(track, u"Dec"), npDecimals);
  EXPECT_EQ(ParamTableGetId(track, u"decimals"), npDecimals);
  EXPECT_EQ(ParamTableGetId(track, u"Def"), -1);
  const TParamTable& edit = FloatEditParamTable();
  EXPECT_EQ(ParamTableCount(edit), 6);
  EXPECT_EQ(ParamTableGetId(edit, u"def"), npDefault);
  EXPECT_EQ(ParamTableGetId(edit, u"Default"), npDefault);
  EXPECT_EQ(ParamTableGetId(edit, u"Decimals"), npDecimals);
  EXPECT_EQ(ParamTableCount(TrackBarParamTable()), 4);  // the float edit's adds stayed its own
}

struct TCall {
  int32_t Id;
  std::string Value;
  bool operator==(const TCall& O) const { return Id == O.Id && Value == O.Value; }
};

std::ostream& operator<<(std::ostream& Out, const TCall& C) { return Out << C.Id << "=\"" << C.Value << '"'; }

TEST(ParamTable, ParseTable) {
  struct TCase {
    const char* Text;
    bool Result;
    std::vector<TCall> Calls;
  };
  const TCase cases[] = {
      {"", true, {}},
      {"  \t\r\n ", true, {}},
      {"Min:0", true, {{0, "0"}}},
      {"  min  :  1.5  ;  MAX :\t20 ", true, {{0, "1.5"}, {10, "20"}}},
      {"Def: a b c ;", true, {{40, "a b c"}}},                    // inner blanks stay
      {"Def:12:30:00", true, {{40, "12:30:00"}}},                 // ":" inside a value
      {"Min:1;Max:2;", true, {{0, "1"}, {10, "2"}}},              // trailing ";"
      {"Min:1;  ;", false, {{0, "1"}}},                           // an empty name
      {":1", false, {}},                                          // an empty name
      {";Min:1", false, {}},                                      // an empty name
      {"Min:1;Max;Dec:2", false, {{0, "1"}}},                     // a name followed by ";"
      {"Min:1;Max", false, {{0, "1"}}},                           // a name running to the end
      {"Min:1;Max  ", false, {{0, "1"}}},                         // no colon before the end
      {"Min 5:1", false, {}},                                     // blanks in a name
      {"Min:1;Max:", false, {{0, "1"}}},                          // no value at the end
      {"Min:1;Max:   ", false, {{0, "1"}}},                       // no value at the end
      {"Min:1;Max: ;Dec:2", false, {{0, "1"}}},                   // an empty value
      {"Min:1;Step:2;Max:3", false, {{0, "1"}}},                  // unknown name
      {"Min:1;Dec:stop;Max:3", false, {{0, "1"}, {20, "stop"}}},  // the callback answers false
  };
  const TParamTable table = TableOf(kSix);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::vector<TCall> calls;
    auto collect = [&](int32_t Id, const core::TByteString& Value) {
      calls.push_back({Id, std::string(Value.View())});
      return Value.View() != "stop";
    };
    EXPECT_EQ(ParseParamsBytes(table, core::TByteString::FromString(c.Text), collect), c.Result);
    EXPECT_EQ(calls, c.Calls);
    calls.clear();
    const std::string text = c.Text;
    EXPECT_EQ(ParseParams(table, std::u16string(text.begin(), text.end()), collect), c.Result);
    EXPECT_EQ(calls, c.Calls);
  }
}

TEST(ParamTable, UTF16TextArrivesAsUTF8) {
  std::vector<TCall> calls;
  auto collect = [&](int32_t Id, const core::TByteString& Value) {
    calls.push_back({Id, std::string(Value.View())});
    return true;
  };
  EXPECT_TRUE(ParseParams(FloatEditParamTable(), u"DEFAULT: \u00e9t\u00e9", collect));
  EXPECT_EQ(calls, (std::vector<TCall>{{npDefault, "\xc3\xa9t\xc3\xa9"}}));
}

// A prop reads its numbers with ToFloat and ToInt: the values of a parameter
// string mean the same under a locale whose decimal point is a comma.
TEST(ParamTable, NumericValuesReadTheSameUnderAnyLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_NE(german, locale_t(0)) << why;
  core::testing_tools::TGermanNumbers numbers(german);
  std::vector<std::pair<int32_t, double>> read;
  auto store = [&](int32_t Id, const core::TByteString& Value) {
    read.emplace_back(Id, Id == npDecimals ? double(Value.ToInt()) : Value.ToFloat());
    return true;
  };
  EXPECT_TRUE(ParseParams(FloatEditParamTable(), u"Min: -2.5; Max: 1e3; Dec: 2; Def: 1,5", store));
  const std::vector<std::pair<int32_t, double>> expected = {
      {npMin, -2.5}, {npMax, 1000.0}, {npDecimals, 2.0}, {npDefault, 0.0}};  // "," is no point
  EXPECT_EQ(read, expected);
}

// Names beyond ASCII fold alike through the UTF-16 and the byte look-ups, in
// the linear table and through the index.
TEST(ParamTable, NamesBeyondAsciiAreFoundWhateverTheCase) {
  for (size_t extra : {size_t(0), size_t(5)}) {
    SCOPED_TRACE(extra);
    std::vector<std::u16string> names = {u"Gr\u00f6\u00dfe", u"\u00c9tat", u"\u0394elta"};
    names.insert(names.end(), kSix.begin(), kSix.begin() + std::ptrdiff_t(extra));
    const TParamTable table = TableOf(names);
    EXPECT_EQ(ParamTableHasIndex(table), false);
    const std::pair<const char16_t*, int32_t> cases[] = {
        {u"GR\u00d6\u00dfE", 0}, {u"gr\u00f6\u00dfe", 0}, {u"\u00e9TAT", 1}, {u"\u03b4ELTA", 2}, {u"Grosse", -1}};
    for (const auto& [name, index] : cases) {
      EXPECT_EQ(ParamTableIndexOf(table, name), index);
      const std::u16string text = std::u16string(u" ") + name + u": 1";
      std::vector<int32_t> ids;
      EXPECT_EQ(ParseParams(table, text, [&](int32_t Id, const core::TByteString&) {
                  ids.push_back(Id);
                  return true;
                }),
                index >= 0);
      EXPECT_EQ(ids, index >= 0 ? std::vector<int32_t>{index * 10} : std::vector<int32_t>{});
    }
    EXPECT_EQ(ParamTableHasIndex(table), names.size() >= 6);
  }
}

// Hostile texts take time and memory in proportion to their length: a
// million ";", a million blanks after a name, a million-byte name, a
// hundred thousand pairs; and a text whose buffer ends without a NUL is
// read up to its end only.
TEST(ParamTable, HugeTextsParseInOnePass) {
  struct TCase {
    std::string Text;
    bool Result;
    int32_t Calls;
  };
  std::string pairs;
  for (int32_t i = 0; i < 100000; ++i) pairs += "Min: 1;";
  const TCase cases[] = {
      {std::string(1000000, ';'), false, 0},
      {"Min:" + std::string(1000000, ' '), false, 0},
      {std::string(1000000, 'M') + ": 1", false, 0},
      {"Min: " + std::string(1000000, 'x') + std::string(1000000, ' ') + ";", true, 1},
      {pairs, true, 100000},
  };
  for (const TCase& c : cases) {
    int32_t calls = 0;
    EXPECT_EQ(ParseParamsBytes(FloatEditParamTable(), core::TByteString::FromString(c.Text),
                               [&](int32_t, const core::TByteString&) { return ++calls > 0; }),
              c.Result);
    EXPECT_EQ(calls, c.Calls);
  }
  // A buffer of exactly its bytes (the sanitizer catches a read past it).
  const std::string raw = "Max: 20";
  std::vector<uint8_t> bytes(raw.begin(), raw.end());
  core::TByteString text;
  text.SetFromBuffer(bytes.data(), int32_t(bytes.size()) - 1, 0, int32_t(bytes.size()));
  std::string value;
  EXPECT_TRUE(ParseParamsBytes(TrackBarParamTable(), text, [&](int32_t, const core::TByteString& V) {
    value = std::string(V.View());
    return true;
  }));
  EXPECT_EQ(value, "20");
}

}  // namespace
}  // namespace param_tables_test
}  // namespace lists
