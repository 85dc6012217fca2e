/*
 * Checks case folding, comparison, replacement and case mapping, first against an installed copy
 * of the Unicode Character Database and then with small fixed strings. The database tests share a
 * fixture that marks the code points assigned up to version 6.1. Each one that builds expectations
 * from the data files drops entries whose source or target came later, so a newer installed
 * database can still be compared. Without the database those tests are skipped, while the string
 * tests need nothing installed.
 */
#include "core/case_folding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "core/tests/external_tool.h"
#include "tests/support/test_paths.h"

namespace core {
namespace {

// --- The tables against the Unicode Character Database --------------------

const char* const kUcdFolder = "/usr/share/unicode";  // Debian's unicode-data
constexpr int kVersionMajor = 6, kVersionMinor = 1;

// Fields of the data lines of a UCD file (comments stripped).
std::vector<std::vector<std::string>> ReadUcd(const std::string& Name) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(std::string(kUcdFolder) + "/" + Name);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    if (line.find(';') == std::string::npos) continue;
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    // getline yields no empty field after a final semicolon. A UnicodeData.txt line has 15 fields,
    // so 12 and 13 can still be indexed when the last one is empty.
    while (std::getline(stream, field, ';')) {
      const size_t a = field.find_first_not_of(' '), b = field.find_last_not_of(' ');
      // A field of blanks gives npos and becomes empty, since substr would throw on it; " C " has
      // a = b = 1 and becomes "C".
      fields.push_back(a == std::string::npos ? "" : field.substr(a, b - a + 1));
    }
    rows.push_back(fields);
  }
  return rows;
}

class UcdTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::string(kUcdFolder) + "/DerivedAge.txt"))
      GTEST_SKIP() << "unicode-data is not installed";
    Assigned.assign(0x110000, false);
    for (const auto& row : ReadUcd("DerivedAge.txt")) {
      // For "5.2" the first stoi stops at the dot and gives 5, and the second reads the 2 after
      // it.
      const int major = std::stoi(row[1]), minor = std::stoi(row[1].substr(row[1].find('.') + 1));
      if (major > kVersionMajor || (major == kVersionMajor && minor > kVersionMinor)) continue;
      const size_t dots = row[0].find("..");
      const uint32_t lo = std::stoul(row[0].substr(0, dots), nullptr, 16);
      // A row names either one code point or an inclusive range: 0041..005A gives 0x41 and 0x5A,
      // and a row without dots has hi equal to lo.
      const uint32_t hi = dots == std::string::npos ? lo : std::stoul(row[0].substr(dots + 2), nullptr, 16);
      for (uint32_t c = lo; c <= hi; ++c) Assigned[c] = true;
    }
  }
  // The bound is tested first, so a value above 0x10FFFF gives false and never indexes the vector.
  bool InVersion(uint32_t C) const { return C < Assigned.size() && Assigned[C]; }
  std::vector<bool> Assigned;
};

TEST_F(UcdTest, FoldingTableEqualsCaseFoldingStatusesCAndS) {
  std::map<uint32_t, uint32_t> expected;
  for (const auto& row : ReadUcd("CaseFolding.txt")) {
    if (row[1] != "C" && row[1] != "S") continue;
    const uint32_t c = std::stoul(row[0], nullptr, 16), folded = std::stoul(row[2], nullptr, 16);
    // Both ends must be in the version: a character whose folding was added later has to fold to
    // itself here.
    if (InVersion(c) && InVersion(folded)) expected[c] = folded;
  }
  // A file read wrongly could leave the map empty, and the loop below would then ask only that
  // characters fold to themselves.
  EXPECT_EQ(expected.size(), 1055u);
  int mismatches = 0;
  // The loop covers the whole code space and not just the map's keys, so a folding the table has
  // in excess is found too. Ten mismatches are enough to report.
  for (uint32_t c = 0; c < 0x110000 && mismatches < 10; ++c) {
    const auto it = expected.find(c);
    const uint32_t want = it == expected.end() ? c : it->second;
    if (FoldChar(c) != want) {
      ADD_FAILURE() << std::hex << "U+" << c << " folds to " << FoldChar(c) << ", expected " << want;
      ++mismatches;
    }
  }
}

TEST_F(UcdTest, FullFoldingsAreKeptOnTheirPages) {
  int count = 0;
  for (const auto& row : ReadUcd("CaseFolding.txt")) {
    if (row[1] != "F") continue;
    const uint32_t c = std::stoul(row[0], nullptr, 16);
    UString folded;
    bool inVersion = InVersion(c);
    std::stringstream codes(row[2]);
    std::string code;
    while (codes >> code) {
      const uint32_t f = std::stoul(code, nullptr, 16);
      inVersion = inVersion && InVersion(f);
      char16_t high, low;
      if (CodePointToUTF16(f, high, low) == 1)
        folded += high;
      else
        folded += {high, low};
    }
    if (!inVersion) continue;
    ++count;
    // A page holds 256 code points, chosen by c >> 8. MultiFold is indexed from MultiBase on, so
    // the assertions stop the test before a null page or an index outside MultiCount is used.
    const TCharPage* page = CaseFoldingPages()[c >> 8];
    ASSERT_NE(page, nullptr);
    ASSERT_GE(int32_t(c), page->MultiBase);
    ASSERT_LT(int32_t(c), page->MultiBase + page->MultiCount);
    EXPECT_EQ(page->MultiFold[c - uint32_t(page->MultiBase)], folded) << std::hex << c;
  }
  EXPECT_EQ(count, 104);
}

TEST_F(UcdTest, UpperAndLowerTablesEqualUnicodeDataSimpleMappings) {
  std::vector<char16_t> upper(0x10000), lower(0x10000);
  for (uint32_t c = 0; c < 0x10000; ++c) upper[c] = lower[c] = char16_t(c);
  for (const auto& row : ReadUcd("UnicodeData.txt")) {
    const uint32_t c = std::stoul(row[0], nullptr, 16);
    if (c > 0xFFFF || !InVersion(c)) continue;
    for (auto [field, table] : {std::pair{12, &upper}, std::pair{13, &lower}}) {
      if (row[size_t(field)].empty()) continue;
      const uint32_t m = std::stoul(row[size_t(field)], nullptr, 16);
      // The tables hold single UTF-16 units, so a target beyond 0xFFFF or from a later version
      // leaves the character mapped to itself.
      if (m <= 0xFFFF && InVersion(m)) (*table)[c] = char16_t(m);
    }
  }
  int mismatches = 0;
  for (uint32_t c = 0; c < 0x10000 && mismatches < 10; ++c) {
    if (UnicodeUpperChar(char16_t(c)) != upper[c] || UnicodeLowerChar(char16_t(c)) != lower[c]) {
      ADD_FAILURE() << std::hex << "U+" << c;
      ++mismatches;
    }
  }
}

// The committed table is what the generator makes of the installed data.
TEST_F(UcdTest, CommittedTableIsTheGeneratorOutput) {
  if (!testing_tools::ToolAvailable("python3")) GTEST_SKIP() << "python3 not installed";
  const std::string source = ::test_support::SourceDir();
  std::string generated;
  ASSERT_TRUE(testing_tools::RunTool(
      "python3 " + source + "/scripts/gen_case_tables.py " + kUcdFolder + " /dev/stdout", "", generated));
  std::ifstream committed(source + "/core/case_tables.cpp", std::ios::binary);
  std::stringstream text;
  text << committed.rdbuf();
  EXPECT_TRUE(generated == text.str())
      << "core/case_tables.cpp differs from scripts/gen_case_tables.py output";
}

// --- Behaviour ---------------------------------------------------------------

TEST(CaseFolding, FoldsSimplyAndByCodePoint) {
  EXPECT_EQ(FoldCase(u"Hello W\u00D6RLD"), u"hello w\u00F6rld");
  // Simple folding maps one character to one: U+1E9E gives U+00DF and not "ss".
  EXPECT_EQ(FoldCase(u"\u1E9E\u212A\u2126"), u"\u00DF\u006B\u03C9");
  EXPECT_EQ(FoldCase(u"\U00010400x\U00010427"), u"\U00010428x\U0001044F");
  // lone surrogates stand for themselves; a pair split by the range too
  EXPECT_EQ(FoldCase(UString(u"\xD801") + u"A"), UString(u"\xD801") + u"a");
  // Positions are one-based units. U+10400 is D801 DC00, so one unit from position 1 is a lone
  // high surrogate and comes back unchanged.
  EXPECT_EQ(FoldCase(u"\U00010400", 1, 1), UString(u"\xD801"));
  EXPECT_EQ(FoldCase(u"ABCD", 2, 2), u"bc");
  // no folding from later versions: U+A7AE (Unicode 9) and Cherokee lower case (Unicode 8)
  EXPECT_EQ(FoldCase(u"\uA7AE\uAB70\u13F8"), u"\uA7AE\uAB70\u13F8");
  EXPECT_EQ(FoldChar(0x110000), 0x110000u);
}

TEST(CaseFolding, SameText) {
  EXPECT_TRUE(SameText(u"STRASSE", u"strasse"));
  EXPECT_FALSE(SameText(u"Stra\u00DFe", u"STRASSE"));
  EXPECT_TRUE(SameText(u"\u212A", u"k"));
  EXPECT_TRUE(SameText(u"", u""));
  EXPECT_FALSE(SameText(u"a", u"ab"));
  EXPECT_TRUE(SameText(u"\U00010400", u"\U00010428"));
}

TEST(CaseFolding, CompareTextRange) {
  EXPECT_LT(CompareTextRange(u"abc", u"ABD"), 0);
  EXPECT_EQ(CompareTextRange(u"ab", u"ABC"), -1);
  EXPECT_EQ(CompareTextRange(u"ABC", u"ab"), 1);
  EXPECT_EQ(CompareTextRange(u"Key", u"kEY"), 0);
  // The arguments are both starts and then both lengths: three units from position 3 are "ABC".
  EXPECT_EQ(CompareTextRange(u"xxABCyy", u"abc", 3, 1, 3, 3), 0);
  EXPECT_EQ(CompareTextRange(u"abc", u"abc", -7, 0, 100, 100), 0);
  EXPECT_EQ(CompareTextRange(u"b", u"a"), 1);
  // A pair is compared whole even when the first differing unit is its low half.
  EXPECT_GT(CompareTextRange(u"\U0001F601", u"\U0001F600"), 0);
  EXPECT_EQ(CompareTextRange(u"a\U00010400", u"A\U00010428"), 0);
  // A supplementary character sorts after every unit of the Basic Multilingual Plane.
  EXPECT_GT(CompareTextRange(u"\U00010000", u"\uFFFF"), 0);
  EXPECT_EQ(CompareStrings(u"abc", u"ABC", true), 0);
  // Case-sensitive comparison returns the difference of the first unequal units, 97 - 65 = 32, and
  // for a prefix the difference in length, 2 - 4 = -2.
  EXPECT_EQ(CompareStrings(u"abc", u"ABC", false), 'a' - 'A');
  EXPECT_EQ(CompareStrings(u"ab", u"abcd", false), -2);
}

TEST(CaseFolding, ReplaceText) {
  EXPECT_EQ(ReplaceText(u"aXbxc", u"x", u"--", true), u"a--b--c");
  EXPECT_EQ(ReplaceText(u"aXbxc", u"x", u"--", false), u"aXb--c");
  // Matches are taken from the left without overlap: the first two letters become b and the third
  // is left over.
  EXPECT_EQ(ReplaceText(u"aaa", u"aa", u"b", false), u"ba");
  EXPECT_EQ(ReplaceText(u"aaaa", u"aa", u"", false), u"");
  EXPECT_EQ(ReplaceText(u"abc", u"", u"x", false), u"abc");
  EXPECT_EQ(ReplaceText(u"ab", u"abc", u"x", false), u"ab");
  EXPECT_EQ(ReplaceText(u"%APPDATA%\\x", u"%appdata%", u"/home/u/.config", true), u"/home/u/.config\\x");
  // Equal sums are not enough: "ad" and "bc" have the same sum.
  EXPECT_EQ(ReplaceText(u"bcad", u"ad", u"!", false), u"bc!");
}

TEST(CaseFolding, UpperAndLowerCase) {
  EXPECT_EQ(UnicodeUpperCase(u"abc"), u"ABC");
  EXPECT_EQ(UnicodeUpperCase(u"a\u00E9"), u"A\u00C9");
  // U+00DF has no single-character capital and stays, while U+00FF leaves Latin-1 for U+0178.
  EXPECT_EQ(UnicodeUpperCase(u"\u00DF\u00FF\u0131"), u"\u00DF\u0178I");
  EXPECT_EQ(UnicodeLowerCase(u"ABC\u00C9\u0130"), u"abc\u00E9i");
  EXPECT_EQ(UnicodeUpperCaseRange(u"abcd", 2, 2), u"BC");
  EXPECT_EQ(UnicodeLowerCaseRange(u"ABCD", 0, 100), u"abcd");
  EXPECT_EQ(AsciiUpper('q'), 'Q');
  EXPECT_EQ(AsciiLower('Q'), 'q');
  EXPECT_EQ(AsciiLower(0xC9), 0xC9);
}

}  // namespace
}  // namespace core
