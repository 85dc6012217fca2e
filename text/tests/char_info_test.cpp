/*
 * Pins down the character table and the grouping of code units into clusters. One test counts the
 * classes over all 65536 code units, the next spot-checks case mappings and kinds, and the last
 * walks through surrogate pairs and combining marks.
 */
#include "text/char_info.h"

#include <gtest/gtest.h>

#include <array>

namespace text {
namespace {

TEST(CharInfo, ClassCountsOfUnicode3) {
  std::array<int32_t, 8> counts{};
  // The counter is wider than char16_t, which would wrap from 0xFFFF to 0 and never end the loop.
  // The expected counts add up to 65536.
  for (uint32_t c = 0; c < 0x10000; ++c) ++counts[CharInfo(char16_t(c)).Kind];
  EXPECT_EQ(counts, (std::array<int32_t, 8>{54919, 6793, 575, 431, 19, 98, 298, 2403}));
}

// Mappings are one unit to one unit and need not reverse: 0x0130 lowers to i, but i does not lead
// back to it. A character without a mapping maps to itself.
TEST(CharInfo, MappingsAndKinds) {
  struct {
    char16_t C, Upper, Lower;
    TCharKind Kind;
  } cases[] = {
      {u'a', u'A', u'a', ckLetter},
      {0x00DF, 0x00DF, 0x00DF, ckLetter},
      {0x00FF, 0x0178, 0x00FF, ckLetter},
      {0x0130, 0x0130, u'i', ckLetter},
      {0x0131, u'I', 0x0131, ckLetter},
      {0x03C2, 0x03A3, 0x03C2, ckLetter},
      {0x00B5, 0x039C, 0x00B5, ckLetter},
      {0x10A0, 0x10A0, 0x10A0, ckLetter},
      {0x2160, 0x2160, 0x2170, ckNumber},
      {0x200B, 0x200B, 0x200B, ckSeparator},
      {0x00AD, 0x00AD, 0x00AD, ckPunctuation},
      {0x0640, 0x0640, 0x0640, ckLetter},
      {0x01C5, 0x01C4, 0x01C6, ckLetter},
      {0x0345, 0x0345, 0x0345, ckMark},
      {u'k', u'K', u'k', ckLetter},
      {0x212A, 0x212A, u'k', ckLetter},
      {0x03F2, 0x03A3, 0x03F2, ckLetter},
      {0x4E00, 0x4E00, 0x4E00, ckLetter},
      {0x9FA5, 0x9FA5, 0x9FA5, ckLetter},
      {0x4E01, 0x4E01, 0x4E01, ckNone},
      {0x0220, 0x0220, 0x0220, ckNone},
      {0x1E9E, 0x1E9E, 0x1E9E, ckNone},
      {0x20AC, 0x20AC, 0x20AC, ckSymbol},
      {0xD800, 0xD800, 0xD800, ckOther},
      {0xD801, 0xD801, 0xD801, ckNone},
      {0xDBFF, 0xDBFF, 0xDBFF, ckOther},
      {0x24B6, 0x24B6, 0x24D0, ckSymbol},
  };
  for (const auto& c : cases) {
    const TWideCharInfo& info = CharInfo(c.C);
    EXPECT_EQ(info.Upper, c.Upper) << std::hex << int(c.C);
    EXPECT_EQ(info.Lower, c.Lower) << std::hex << int(c.C);
    EXPECT_EQ(info.Kind, c.Kind) << std::hex << int(c.C);
  }
}

TEST(CharInfo, ClusterLength) {
  // Positions start at 1 and Last is included. From 2 the pair and two marks give 4; with Last = 2
  // the pair is cut and counts 1; from 3 the low half and the marks give 3.
  const std::u16string text = u"a\U0001F600\u0301\u0302b\u0301\u0301\u0301";
  // 1: a, 2-3: surrogate pair, 4-5: marks, 6: b, 7-9: marks
  struct {
    int32_t Position, Last, Expected;
  } cases[] = {
      {1, 9, 1}, {2, 9, 4}, {2, 4, 3}, {2, 2, 1}, {3, 9, 3}, {6, 9, 4}, {6, 7, 2}, {9, 9, 1}, {4, 9, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClusterLength(text, c.Position, c.Last), c.Expected) << c.Position << " " << c.Last;
  // A high surrogate followed by anything but a low surrogate.
  EXPECT_EQ(ClusterLength(u"\xD83D"
                          u"a\u0301",
                          1, 3),
            1);
  EXPECT_EQ(ClusterLength(u"\xD83D\u0301", 1, 2), 2);
}

}  // namespace
}  // namespace text
