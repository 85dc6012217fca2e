#include "core/natural_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/types.h"

namespace core {
namespace {

int Sign(int32_t V) { return (V > 0) - (V < 0); }

TEST(NaturalCompareText, Cases) {
  struct Case {
    const char16_t* A;
    const char16_t* B;
    int Expected;
  } cases[] = {
      {u"file2", u"file10", -1},
      {u"file10", u"file9", 1},
      {u"a", u"a1", -1},
      {u"x01", u"x1", -1},
      {u"ABC", u"abc", -1},
      {u"img007b", u"img7a", -1},
      {u"", u"", 0},
      {u"abc", u"abc", 0},
      {u"", u"a", -1},
      {u"File2", u"file10", -1},
      // Only "0" .. "9" are digits: others are text, compared as such.
      {u"x\u0662", u"x10", 1},         // ARABIC-INDIC DIGIT TWO is not the number 2
      {u"x\uFF12", u"x10", 1},         // nor is FULLWIDTH DIGIT TWO
      {u"a\u0663b", u"a\u0663c", -1},  // one text run each
      {u"v\u0967\u0966", u"v9", 1},    // DEVANAGARI ONE ZERO against nine
      {u"a10b", u"a10c", -1},
      {u"a2b", u"a10a", -1},
      {u"00", u"0", -1},
      {u"9", u"10", -1},
      {u"a1b2", u"A1B2", 1},
      {u"x", u"1", 1},
      {u"abc", u"ABD", -1},
      {u"v1.10", u"v1.9", 1},
      {u"\u00C4b", u"\u00E4a", 1},  // folded text decides before case
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(NaturalCompareText(c.A, c.B)), c.Expected)
        << testing::PrintToString(UString(c.A)) << " " << testing::PrintToString(UString(c.B));
    EXPECT_EQ(Sign(NaturalCompareText(c.B, c.A)), -c.Expected);
  }
}

TEST(NaturalCompareText, SortsFileNamesAsPeopleExpect) {
  std::vector<UString> names = {u"file10.txt", u"File2.txt", u"file1.txt",  u"file02.txt",
                                u"file2.txt",  u"file.txt",  u"file100.txt"};
  std::sort(names.begin(), names.end(),
            [](const UString& A, const UString& B) { return NaturalCompareText(A, B) < 0; });
  // Case decides at the first run that differs only in case ("File" before
  // "file"); the text run "file." is longer than "file" and sorts after it.
  const std::vector<UString> expected = {u"File2.txt",  u"file1.txt",   u"file02.txt", u"file2.txt",
                                         u"file10.txt", u"file100.txt", u"file.txt"};
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace core
