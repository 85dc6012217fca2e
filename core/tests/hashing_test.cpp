/*
 * Checks two hash families: the ELF hash, over bytes or the low bytes of UTF-16 units, and a
 * rotate-by-13 hash over text or its UTF-8 bytes, with variants that ignore case. Fixed values
 * come first, then range clamping and malformed input, then random text compared across the text
 * and byte entry points. Finally iconv and Python, run as outside tools, supply results that do
 * not depend on the library. The generators use fixed seeds, so a failure repeats.
 */
#include "core/hashing.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/tests/external_tool.h"
#include "core/utf8.h"

namespace core {
namespace {

using testing_tools::RunTool;

// The pointer borrows the string's buffer and is good only while the string lives unchanged.
const uint8_t* DataOf(const std::string& S) { return reinterpret_cast<const uint8_t*>(S.data()); }
// The last two arguments are the start and the end of the range, not a start and a length.
uint32_t HashWholeBytes(const std::string& S) {
  return HashBytes(DataOf(S), int32_t(S.size()), 0, int32_t(S.size()));
}
uint32_t HashWholeBytesNoCase(const std::string& S) {
  return HashBytesNoCase(DataOf(S), int32_t(S.size()), 0, int32_t(S.size()));
}

TEST(Hashing, ElfHashValues) {
  struct TCase {
    const char* Text;
    uint32_t Hash;  // by a separate script
  };
  const TCase cases[] = {{"", 0},
                         {"a", 97},
                         {"ab", 97 * 16 + 98},
                         {"abcdefghijklmnopqrstuvwxyz", 0x8d1e00a},
                         {"The quick brown fox", 0x3ba7e18}};
  for (const TCase& c : cases) {
    EXPECT_EQ(HashAnsi(c.Text), c.Hash) << c.Text;
    const std::string s = c.Text;
    // Widening character by character is enough, because the sample texts are plain ASCII.
    EXPECT_EQ(HashWide(UString(s.begin(), s.end())), c.Hash) << c.Text;
  }
  // Only the low byte of a code unit takes part.
  EXPECT_EQ(HashWide(u"\u0161\u0162"), HashAnsi("ab"));
  // "ab" hashes to 97 * 16 + 98 = 1650, which leaves 2.
  EXPECT_EQ(HashWideMod(u"ab", 16), 1650u % 16);
  EXPECT_THROW(HashWideMod(u"ab", 0), EAssertionFailed);
}

TEST(Hashing, RotateThirteenValues) {
  // One round adds the byte and subtracts the sum rotated left by 13: 65 - 532480 wraps round to
  // 0xfff7e041, the value in the table below.
  EXPECT_EQ(HashText(u"A"), uint32_t(65 - ((65u << 13) | (65u >> 19))));
  struct TCase {
    const char16_t* Text;
    uint32_t Hash;  // by a separate script over the per-unit UTF-8 form
  };
  const TCase cases[] = {{u"", 0},
                         {u"A", 0xfff7e041},
                         {u"a", 0xfff3e061},
                         {u"Hello, World", 0xf6589af9},
                         {u"Stra\u00dfe", 0xa71c2},
                         {u"\U0001F600x", 0x6a4130af}};
  for (const TCase& c : cases) {
    EXPECT_EQ(HashText(c.Text), c.Hash);
    // The text hash equals the byte hash of its UTF-8 form, so a key may be hashed in either form.
    EXPECT_EQ(HashWholeBytes(UTF16ToUTF8(c.Text)), c.Hash);
  }
  EXPECT_EQ(HashTextNoCase(u"A"), HashText(u"a"));
  // A value above the last code point leaves the running hash as it was.
  EXPECT_EQ(HashCodePoint(7, 0x110000), 7u);
}

TEST(Hashing, RangesAreClamped) {
  const UString s = u"abcdef";
  // Text ranges are a one-based start and a count, so 3 and 2 select "cd". The byte version
  // further down is zero-based with an exclusive end, and picks the same letters with 2 and 4.
  EXPECT_EQ(HashText(s, 3, 2), HashText(u"cd"));
  EXPECT_EQ(HashText(s, -4, 100), HashText(s));
  EXPECT_EQ(HashText(s, 7, 1), 0u);
  EXPECT_EQ(HashText(s, 2, 0), 0u);
  EXPECT_EQ(HashTextNoCase(u"xABCy", 2, 3), HashText(u"abc"));
  const std::string b = "abcdef";
  EXPECT_EQ(HashBytes(DataOf(b), 6, 2, 4), HashText(u"cd"));
  EXPECT_EQ(HashBytes(DataOf(b), 6, -3, 99), HashText(s));
  // An end before the start is an empty range, not a swapped one.
  EXPECT_EQ(HashBytes(DataOf(b), 6, 4, 2), 0u);
  EXPECT_EQ(HashBytes(nullptr, 0, 0, 0), 0u);
}

TEST(Hashing, MalformedBytesContributeNothing) {
  // The literals are split after the escapes because a following b would be read as another hex
  // digit.
  const std::string cases[] = {
      "a\x80"
      "b",
      "a\xff"
      "b",
      "a\xe2\x82"
      "b",
      "a\xc3"};
  for (const std::string& c : cases) {
    // The last sample ends in the broken byte itself, so nothing but the a remains of it.
    const std::string clean = c.back() == 'b' ? "ab" : "a";
    EXPECT_EQ(HashWholeBytes(c), HashWholeBytes(clean)) << c.size();
    EXPECT_EQ(HashWholeBytesNoCase(c), HashWholeBytesNoCase(clean));
  }
  // A truncated sequence at the range end reads nothing beyond it.
  const std::string cut = "x\xe2\x82\xac";
  // The end cuts the three-byte character after two bytes. The third is there in the buffer, but
  // it lies outside the range and must not complete the character.
  EXPECT_EQ(HashBytes(DataOf(cut), 4, 0, 3), HashText(u"x"));
}

// Random text over ASCII, Latin, Greek, Cyrillic and a few planes.
UString RandomText(std::mt19937& Rng, size_t Length, bool LoneSurrogates) {
  static const uint32_t ranges[][2] = {{0x20, 0x7E},       {0xC0, 0x17F},      {0x391, 0x3C9},
                                       {0x400, 0x45F},     {0x1E00, 0x1EFF},   {0x2100, 0x2130},
                                       {0x10400, 0x1044F}, {0x1F600, 0x1F64F}, {0xFF21, 0xFF5A}};
  UString s;
  // Length is a lower bound: a pair or an added surrogate can carry the text past it.
  while (s.size() < Length) {
    const auto& r = ranges[Rng() % std::size(ranges)];
    const uint32_t c = r[0] + Rng() % (r[1] - r[0] + 1);
    char16_t high, low;
    if (CodePointToUTF16(c, high, low) == 2) {
      s += high;
      s += low;
    } else {
      s += high;
    }
    // A random surrogate may happen to complete a pair with a neighbour, which is valid input too.
    if (LoneSurrogates && Rng() % 13 == 0) s += char16_t(0xD800 + Rng() % 0x800);
  }
  return s;
}

TEST(Hashing, TextAndItsUtf8FormHashAlike) {
  std::mt19937 rng(21);
  for (int round = 0; round < 300; ++round) {
    const UString s = RandomText(rng, rng() % 40, true);
    const std::string utf8 = UTF16ToUTF8(s);
    EXPECT_EQ(HashWholeBytes(utf8), HashText(s));
    EXPECT_EQ(HashWholeBytesNoCase(utf8), HashTextNoCase(s));
    EXPECT_EQ(HashTextNoCase(s), HashTextNoCase(FoldCase(s)));
    // Ignoring case means hashing the folded text, so the hash can be computed without storing a
    // folded copy.
    EXPECT_EQ(HashTextNoCase(s), HashText(FoldCase(s)));
  }
  EXPECT_EQ(HashTextNoCase(u"\u212A"), HashText(u"k"));
  // The letter is a surrogate pair, so folding has to work on whole code points and not on single
  // units.
  EXPECT_EQ(HashTextNoCase(u"\U00010400"), HashText(u"\U00010428"));
}

// iconv writes the standard four-byte form; Python hashes the per-unit form.
TEST(Hashing, AgreesWithReferenceTools) {
  std::mt19937 rng(5);
  std::vector<UString> texts;
  std::string utf16le;
  for (int i = 0; i < 200; ++i) {
    // No lone surrogates here, since iconv rejects them. The ranges start at the space, so the
    // newline is free to separate the texts.
    texts.push_back(RandomText(rng, 1 + rng() % 30, false));
    for (char16_t c : texts.back() + u"\n") {
      utf16le += char(c & 0xFF);
      utf16le += char(c >> 8);
    }
  }
  std::string utf8;
  ASSERT_TRUE(RunTool("iconv -f UTF-16LE -t UTF-8", utf16le, utf8));
  const char* script =
      "import sys\n"
      "M=0xffffffff\n"
      "for line in sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]:\n"
      "  b=line.encode('utf-16-le'); h=0\n"
      "  for i in range(0,len(b),2):\n"
      "    for x in chr(b[i]|b[i+1]<<8).encode('utf-8','surrogatepass'):\n"
      "      h=(h+x)&M; h=(h-(((h<<13)|(h>>19))&M))&M\n"
      "  print(h)\n";
  std::string printed;
  // The script sits inside double quotes on a shell line, so it must not contain a double quote, a
  // dollar sign or a backtick.
  ASSERT_TRUE(RunTool("python3 -c \"" + std::string(script) + "\"", utf8, printed));
  std::istringstream lines(printed), pieces(utf8);
  for (const UString& text : texts) {
    std::string piece;
    std::getline(pieces, piece);
    // The piece holds standard four-byte sequences, and the byte hash must treat them as the two
    // surrogates the text contains.
    EXPECT_EQ(HashWholeBytes(piece), HashText(text));
    EXPECT_EQ(HashWholeBytesNoCase(piece), HashTextNoCase(text));
    uint32_t expected = 0;
    lines >> expected;
    EXPECT_EQ(HashText(text), expected);
  }
}

// The ELF hash in its textbook form (the top nibble folded back only when it
// is set), by Python, over every byte value, long inputs and UTF-16 units.
TEST(Hashing, ElfHashAgreesWithPython) {
  std::mt19937 rng(61);
  // Long runs of the highest byte keep the top nibble busy, which is where a wrong fold would
  // show.
  std::vector<std::string> inputs = {"", std::string(1, '\xff'), std::string(100000, '\xff')};
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  inputs.push_back(all);
  for (int i = 0; i < 300; ++i) {
    std::string s(rng() % (i % 3 == 0 ? 3000 : 40), '\0');
    for (char& c : s) c = char(rng());
    inputs.push_back(s);
  }
  std::string hex;
  static const char kDigits[] = "0123456789abcdef";
  for (const std::string& s : inputs) {
    // Hex carries zero bytes and newlines through a line-based text format; an empty input becomes
    // an empty line.
    for (unsigned char c : s) hex += {kDigits[c >> 4], kDigits[c & 15]};
    hex += '\n';
  }
  const char* script =
      "import sys\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "  h=0\n"
      "  for x in bytes.fromhex(line):\n"
      "    h=((h<<4)+x)&0xffffffff; g=h&0xf0000000\n"
      "    if g: h^=g>>24\n"
      "    h&=~g&0xffffffff\n"
      "  print(h)\n";
  std::string printed;
  ASSERT_TRUE(RunTool("python3 -c \"" + std::string(script) + "\"", hex, printed));
  std::istringstream lines(printed);
  for (const std::string& s : inputs) {
    // Starts at 1 because the first input, the empty string, hashes to 0: missing output then
    // fails the comparison.
    uint32_t expected = 1;
    lines >> expected;
    EXPECT_EQ(HashAnsi(s), expected) << s.size();
    // A code unit takes part by its low byte: a high byte changes nothing.
    UString units;
    for (unsigned char c : s) units += char16_t(c | (rng() % 256) << 8);
    EXPECT_EQ(HashWide(units), expected) << s.size();
  }
  // Still good only if a number was read for every input.
  ASSERT_TRUE(lines);
}

}  // namespace
}  // namespace core
