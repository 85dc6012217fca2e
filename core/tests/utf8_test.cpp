/*
 * These tests pin down a UTF-8 codec that encodes every UTF-16 code unit separately, so a
 * surrogate pair becomes two three-byte sequences instead of one four-byte sequence. Fixed tables
 * cover the boundaries, and seeded random input is compared with Python where it is installed.
 * Decoding comes in two kinds: the strict functions throw or answer false on malformed input,
 * while DecodeUTF8Char is lenient and reports through its result and position. String ranges count
 * from 1, byte buffer ranges from 0.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/tests/external_tool.h"

namespace core {
namespace {

// Takes ints so that bytes above 0x7F can be listed without casts. Appending one char at a time
// also keeps zero bytes.
std::string BytesOfValues(std::initializer_list<int> Values) {
  std::string s;
  for (int v : Values) s += char(v);
  return s;
}
const uint8_t* Utf8Data(const std::string& S) { return reinterpret_cast<const uint8_t*>(S.data()); }
// The buffer functions take the highest valid index, not a length, so an empty string gives -1.
int32_t Utf8High(const std::string& S) { return int32_t(S.size()) - 1; }

TEST(UTF8Encoder, EncodesEachCodeUnitOnItsOwn) {
  // For example U+00E9 is binary 00011 101001, which gives 0xC0 + 3 = 0xC3 and 0x80 + 0x29 = 0xA9.
  struct Case {
    UString Text;
    std::string Expected;
  } cases[] = {
      {u"", ""},
      {u"A~", "A~"},
      {u"\u00E9", BytesOfValues({0xC3, 0xA9})},
      {u"\u07FF\u0800", BytesOfValues({0xDF, 0xBF, 0xE0, 0xA0, 0x80})},
      {u"\uFFFF", BytesOfValues({0xEF, 0xBF, 0xBF})},
      {u"\U0001F600", BytesOfValues({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})},  // two three-byte sequences
      {UString(1, u'\xDC00'), BytesOfValues({0xED, 0xB0, 0x80})},            // a lone low surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UTF16ToUTF8(c.Text), c.Expected);
    // The measured length must equal the bytes really written, because long texts are measured
    // first and then written into a buffer of that size.
    EXPECT_EQ(UTF8Length(c.Text), int32_t(c.Expected.size()));
    const TByteDynArray bytes = UTF16ToUTF8Bytes(c.Text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), size_t(bytes.Length())), c.Expected);
  }
  // Empty text gives a nil array.
  EXPECT_TRUE(UTF16ToUTF8Bytes(u"").IsNil());
}

TEST(UTF8Encoder, RangesAreClamped) {
  EXPECT_EQ(UTF16ToUTF8Range(u"abcdef", 2, 3), "bcd");
  // A start below 1 moves up to 1 without shortening the count, so two characters still come back.
  EXPECT_EQ(UTF16ToUTF8Range(u"abcdef", -5, 2), "ab");
  EXPECT_EQ(UTF16ToUTF8Range(u"abcdef", 5, 100), "ef");
  EXPECT_EQ(UTF16ToUTF8Range(u"abcdef", 7, 1), "");
  // From the second character on there are two bytes for U+00E9 and three for U+20AC. The count of
  // 5 is cut to the two characters left.
  EXPECT_EQ(UTF8Length(u"a\u00E9\u20AC", 2, 5), 5);
}

TEST(UTF8Encoder, EncodeIntoBufferStopsAtTheFirstUnitThatDoesNotFit) {
  uint8_t buffer[8] = {};
  int32_t pos = 1;
  // The result is the number of code units consumed, and pos moves past the bytes written. The
  // last argument is an end position, not a byte count: 'a' takes index 1, and the next sign would
  // need 2 to 4.
  EXPECT_EQ(EncodeUTF8(u"a\u20ACb", 1, 3, buffer, 7, pos, 4), 1);  // the euro sign would end at 5
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(buffer[1], 'a');
  pos = 0;
  // The highest index 3 leaves room for four bytes: one for 'a' and three for the euro sign. The
  // 'b' no longer fits, although the limit of 100 would allow it.
  EXPECT_EQ(EncodeUTF8(u"a\u20ACb", 1, 3, buffer, 3, pos, 100), 2);  // Utf8High limits as well
  EXPECT_EQ(pos, 4);
  pos = 0;
  // Unlike the range functions above, this one does not clamp: a start of 0 or a negative pos
  // encodes nothing.
  EXPECT_EQ(EncodeUTF8(u"ab", 0, 2, buffer, 7, pos, 8), 0);
  pos = -1;
  EXPECT_EQ(EncodeUTF8(u"ab", 1, 2, buffer, 7, pos, 8), 0);
}

// Random code units, surrogates included, against Python's own encoder applied
// to each code unit on its own.
TEST(UTF8Encoder, MatchesPythonPerCodeUnitSurrogatepass) {
  if (!testing_tools::ToolAvailable("python3")) GTEST_SKIP() << "python3 not installed";
  // The fixed seed gives the same units on every run, so a mismatch can be repeated.
  std::mt19937 random(1234);
  std::string hexUnits;
  UString text;
  for (int i = 0; i < 4000; ++i) {
    // The four kinds give one-byte units, two-byte units, surrogates and everything from 0x800 to
    // 0xFFFF. Without a kind of their own, surrogates would be only 2048 of the 63488 values in
    // the last range.
    const int kind = int(random() % 4);
    const char16_t unit = char16_t(kind == 0   ? random() % 0x80
                                   : kind == 1 ? 0x80 + random() % 0x780
                                   : kind == 2 ? 0xD800 + random() % 0x800
                                               : 0x800 + random() % 0xF800);
    text += unit;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X ", unsigned(unit));
    hexUnits += hex;
  }
  std::string expected;
  ASSERT_TRUE(testing_tools::RunTool(
      "python3 -c \"import sys; sys.stdout.buffer.write(b''.join(chr(int(u, 16)).encode('utf-8', "
      "'surrogatepass') for u in sys.stdin.read().split()))\"",
      hexUnits, expected));
  EXPECT_EQ(UTF16ToUTF8(text), expected);
  // The strict decoder reads the same units back, surrogates included.
  EXPECT_EQ(UTF8ToUTF16(expected), text);
}

TEST(UTF8RoundTrip, TellsTheBytesThatComeBackFromTheirText) {
  // The answer is stricter than comparing bytes after a round trip. A lone surrogate such as ED A0
  // 80 is refused, although the encoder writes exactly these bytes for U+D800. A four-byte
  // sequence is refused because its text would be encoded as six bytes.
  const struct {
    std::string Bytes;
    bool RoundTrip;
  } cases[] = {
      {"", true},
      {"plain ASCII, long enough for whole words \r\n\t", true},
      {std::string("a\0b", 3), true},
      {BytesOfValues({0xC2, 0x80}), true},                           // U+0080, the first two-byte character
      {BytesOfValues({0xDF, 0xBF}), true},                           // U+07FF
      {BytesOfValues({0xE0, 0xA0, 0x80}), true},                     // U+0800
      {BytesOfValues({0xED, 0x9F, 0xBF}), true},                     // U+D7FF, below the surrogates
      {BytesOfValues({0xEE, 0x80, 0x80}), true},                     // U+E000, above them
      {BytesOfValues({0xEF, 0xBB, 0xBF}), true},                     // U+FEFF
      {BytesOfValues({0xEF, 0xBF, 0xBF}), true},                     // U+FFFF
      {BytesOfValues({0xC0, 0x80}), false},                          // overlong NUL
      {BytesOfValues({0xC1, 0xBF}), false},                          // overlong
      {BytesOfValues({0xE0, 0x9F, 0xBF}), false},                    // overlong
      {BytesOfValues({0xED, 0xA0, 0x80}), false},                    // a lone high surrogate
      {BytesOfValues({0xED, 0xB0, 0x80}), false},                    // a lone low surrogate
      {BytesOfValues({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), false},  // a pair, one unit at a time
      {BytesOfValues({0xF0, 0x9F, 0x98, 0x80}), false},              // beyond U+FFFF
      {BytesOfValues({0x80}), false},
      {BytesOfValues({'a', 0xC3}), false},  // cut off
      {BytesOfValues({0xE2, 0x82}), false},
      {BytesOfValues({0xE2, 'a', 0xAC}), false},
      {BytesOfValues({0xFF}), false},
      {"0123456789" + BytesOfValues({0xC3, 0xA9}) + "0123456789abcdef" + BytesOfValues({0xFE}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsRoundTripUTF8(c.Bytes), c.RoundTrip) << ::testing::PrintToString(c.Bytes);
    // Only the accepted samples are decoded, since several of the refused ones would make the
    // strict decoder throw.
    if (c.RoundTrip) {
      EXPECT_EQ(UTF16ToUTF8(UTF8ToUTF16(c.Bytes)), c.Bytes);
    }
  }
}

TEST(UTF8RoundTrip, AgreesWithPythonsStrictDecoderBelowTheSupplementaryPlanes) {
  // Python's strict UTF-8 refuses overlong forms, surrogates and anything
  // malformed: what it reads, with no character beyond U+FFFF, is exactly
  // what comes back from its text here.
  if (!testing_tools::ToolAvailable("python3")) GTEST_SKIP() << "python3 not installed";
  std::mt19937 random(88);
  // Mostly bytes at the edges of the lead and continuation ranges, where the validity rules
  // change. Evenly spread random bytes would rarely hit them in a telling order.
  const int kPool[] = {'a', ' ', '\r', 0, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xDF,
                       0xE0, 0xE2, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
  std::vector<std::string> samples;
  std::string hexLines;
  for (int i = 0; i < 3000; ++i) {
    std::string sample;
    const int length = int(random() % 12);
    for (int k = 0; k < length; ++k) {
      // The pool has 26 entries, so pick runs from 0 to 29. The last four values add a random
      // continuation byte, which makes complete sequences more frequent.
      const int pick = int(random() % (std::size(kPool) + 4));
      sample += char(pick < int(std::size(kPool)) ? kPool[pick] : 0x80 + int(random() % 0x40));
    }
    // The prefix is 22 bytes long, so in these samples the interesting bytes come after a longer
    // run of ASCII.
    if (random() % 4 == 0) sample = "ascii words before it " + sample;
    samples.push_back(sample);
    // The unsigned type matters: a negative char would be widened and print as FFFFFFxx instead of
    // two digits.
    for (unsigned char b : sample) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", b);
      hexLines += hex;
    }
    // An empty sample still gets its own line. The script drops only the piece after the final
    // newline, so answers and samples keep the same index.
    hexLines += '\n';
  }
  std::string answers;
  ASSERT_TRUE(testing_tools::RunTool(
      "python3 -c \"import sys\n"
      "def ok(b):\n"
      "  try: return all(ord(c) < 0x10000 for c in b.decode('utf-8'))\n"
      "  except UnicodeDecodeError: return False\n"
      "sys.stdout.write(''.join('1' if ok(bytes.fromhex(l)) else '0' for l in sys.stdin.read().split('\\n')[:-1]))\"",
      hexLines, answers));
  ASSERT_EQ(answers.size(), samples.size());
  int both = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const bool expected = answers[i] == '1';
    EXPECT_EQ(IsRoundTripUTF8(samples[i]), expected) << ::testing::PrintToString(samples[i]);
    if (expected) {
      ++both;
      EXPECT_EQ(UTF16ToUTF8(UTF8ToUTF16(samples[i])), samples[i]);
    }
  }
  // Guards the test itself: if nearly all samples were valid or nearly all invalid, the agreement
  // above would prove little.
  EXPECT_GT(both, 300);
  EXPECT_LT(both, 2700);
}

TEST(UTF8Decoder, AcceptsBothFormsOfSupplementaryCharacters) {
  const UString pair = u"\U0001F600";
  // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
  // give DE00, which are the two three-byte sequences here.
  EXPECT_EQ(UTF8ToUTF16(BytesOfValues({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})), pair);
  EXPECT_EQ(UTF8ToUTF16(BytesOfValues({0xF0, 0x9F, 0x98, 0x80})), pair);
  EXPECT_EQ(UTF8ToUTF16(BytesOfValues({'x', 0xF4, 0x8F, 0xBF, 0xBF, 'y'})), u"x\U0010FFFFy");
}

TEST(UTF8Decoder, StrictDecodingReportsMalformedInput) {
  struct Case {
    std::string Input;
    const char* Message;
  } cases[] = {
      {BytesOfValues({0x80}), "Invalid UTF8 Char"},
      {BytesOfValues({'a', 0xBF, 'b'}), "Invalid UTF8 Char"},
      {BytesOfValues({0xE2, 0x82}), "Not Enought UTF8 Data"},
      {BytesOfValues({0xF0, 0x9F, 0x98}), "Not Enought UTF8 Data"},
      {BytesOfValues({0xC3, 'a'}), "Invalid UTF8 Char"},
      {BytesOfValues({0xE2, 'a'}), "Invalid UTF8 Char"},  // a wrong byte before the end is not truncation
      {BytesOfValues({0xF8, 0x80, 0x80, 0x80, 0x80}), "Invalid UTF8 Char"},
      {BytesOfValues({0xFF}), "Invalid UTF8 Char"},
      // Four-byte sequences outside 10000 .. 10FFFF are no characters.
      {BytesOfValues({0xF4, 0x90, 0x80, 0x80}), "Invalid UTF8 Char"},
      {BytesOfValues({0xF7, 0xBF, 0xBF, 0xBF}), "Invalid UTF8 Char"},
      {BytesOfValues({0xF0, 0x80, 0x80, 0x80}), "Invalid UTF8 Char"},
  };
  for (const Case& c : cases) {
    try {
      UTF8ToUTF16(c.Input);
      // Reached only if the decoder did not throw.
      ADD_FAILURE() << "no error for " << testing::PrintToString(c.Input);
    } catch (const EUTF8Error& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
    // Filled beforehand to show that a failed decode empties the output and leaves neither the old
    // text nor a decoded part of it.
    UString s = u"left over";
    EXPECT_FALSE(TryUTF8ToUTF16(Utf8Data(c.Input), Utf8High(c.Input), 0, int32_t(c.Input.size()), s));
    EXPECT_EQ(s, u"");
  }
}

TEST(UTF8Decoder, RangesOfBuffers) {
  const std::string text = "xx" + BytesOfValues({0xC3, 0xA9}) + "yy";
  // Offset 2 and three bytes: C3 A9 and one 'y'. The range counts bytes, so three bytes give two
  // characters.
  EXPECT_EQ(UTF8BytesToStr(Utf8Data(text), Utf8High(text), 2, 3), u"\u00E9y");
  EXPECT_EQ(UTF8BytesToStr(Utf8Data(text), Utf8High(text), -4, 2), u"xx");
  // The same two bytes, but a string range counts from 1, so they start at 3.
  EXPECT_EQ(UTF8ToUTF16Range(text, 3, 2), u"\u00E9");
  EXPECT_EQ(UTF8ToUTF16Range(text, 0, 1), u"x");
  UString s;
  // Offset 6 is just past the last byte. That is an empty range and succeeds, whatever the count.
  EXPECT_TRUE(TryUTF8ToUTF16(Utf8Data(text), Utf8High(text), 6, 5, s));
  EXPECT_EQ(s, u"");
  // A range that cuts a sequence is truncated input.
  EXPECT_FALSE(TryUTF8ToUTF16(Utf8Data(text), Utf8High(text), 0, 3, s));
  EXPECT_FALSE(TryUTF8ToUTF16(Utf8Data(text), Utf8High(text), 3, 3, s));
}

TEST(UTF8Decoder, LongInputRoundTrips) {
  UString text;
  // Every third unit is a one-byte letter and the others take two bytes, so the decoder keeps
  // switching between the two lengths.
  for (int i = 0; i < 5000; ++i) text += char16_t(i % 3 == 0 ? u'a' + i % 26 : 0x400 + i % 200);
  text += u"\U0001F600";
  const std::string bytes = UTF16ToUTF8(text);
  EXPECT_EQ(UTF8ToUTF16(bytes), text);
  // The last six bytes are the surrogate pair as the encoder wrote it. They are exchanged for the
  // four-byte form, which must decode to the same text.
  std::string four = bytes.substr(0, bytes.size() - 6) + BytesOfValues({0xF0, 0x9F, 0x98, 0x80});
  EXPECT_EQ(UTF8ToUTF16(four), text);
  EXPECT_THROW(UTF8ToUTF16(four.substr(0, four.size() - 1)), EUTF8Error);
}

// Beyond the per-thread buffer both directions measure first and write once.
TEST(UTF8Decoder, VeryLongTextTakesTheMeasuredPath) {
  UString text(1500000, u'a');
  // Only multiples of 7 are replaced. Those also divisible by 5, so every 35th index, get the
  // three-byte euro sign and the others a two-byte character.
  for (size_t i = 0; i < text.size(); i += 7) text[i] = char16_t(i % 5 == 0 ? 0x20AC : 0xE9);
  const std::string bytes = UTF16ToUTF8(text);
  ASSERT_EQ(int64_t(bytes.size()), UTF8Length(text));
  // Index 0 holds the euro sign and index 1 an 'a'. The literal is split because 'a' is a hex
  // digit and would otherwise be read as part of the escape before it.
  EXPECT_EQ(bytes.substr(0, 4),
            "\xE2\x82\xAC"
            "a");
  EXPECT_EQ(UTF8ToUTF16(bytes), text);
  EXPECT_EQ(UTF16ToUTF8Bytes(text).Length(), int32_t(bytes.size()));
  // A lead byte with nothing after it, so the error sits at the very end of the long input.
  EXPECT_THROW(UTF8ToUTF16(bytes + "\xC3"), EUTF8Error);
}

TEST(CodePointToUTF16, SplitsSupplementaryCharacters) {
  char16_t high, low;
  EXPECT_EQ(CodePointToUTF16(0x41, high, low), 1);
  EXPECT_EQ(high, u'A');
  EXPECT_EQ(CodePointToUTF16(0x10000, high, low), 2);
  EXPECT_EQ(high, 0xD800);
  EXPECT_EQ(low, 0xDC00);
  // 0x10FFFF less 0x10000 is 0xFFFFF, so both halves have all ten bits set: 0xD800 + 0x3FF and
  // 0xDC00 + 0x3FF.
  EXPECT_EQ(CodePointToUTF16(0x10FFFF, high, low), 2);
  EXPECT_EQ(high, 0xDBFF);
  EXPECT_EQ(low, 0xDFFF);
  EXPECT_THROW(CodePointToUTF16(0x110000, high, low), EAssertionFailed);
}

// One call of DecodeUTF8Char: Expected is the code point, or -1 if there is none, and EndPos is
// where the position must stand afterwards, also after a failure.
struct DecodeCase {
  std::string Input;
  int32_t StartPos;
  int32_t Expected;
  int32_t EndPos;
};

TEST(DecodeUTF8Char, LenientRules) {
  // For the five-byte form F8 88 80 80 80, the second byte carries 8, and 8 << 18 is 0x200000. A
  // cut-off sequence can leave the position beyond the data: E2 82 has two bytes but ends at 3.
  const DecodeCase cases[] = {
      // surrogate pair as two three-byte sequences and as one four-byte sequence
      {BytesOfValues({0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}), 0, 0x10000, 6},
      {BytesOfValues({0xF0, 0x90, 0x80, 0x80}), 0, 0x10000, 4},
      {BytesOfValues({0xED, 0xAF, 0xBF, 0xED, 0xBF, 0xBF}), 0, 0x10FFFF, 6},
      {BytesOfValues({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), 0, 0x1F600, 6},
      // a high surrogate not followed by a low one stands alone
      {BytesOfValues({0xED, 0xA0, 0x80, 'a'}), 0, 0xD800, 3},
      {BytesOfValues({0xED, 0xA0, 0x80, 0xED, 0xA0, 0x80}), 0, 0xD800, 3},
      {BytesOfValues({0xED, 0xA0, 0x80, 0xED, 0xB0}), 0, 0xD800, 3},
      {BytesOfValues({'a'}), 0, 'a', 1},
      {BytesOfValues({'a'}), 1, -1, 1},
      {BytesOfValues({'a', 'b'}), -3, 'a', 1},
      // a stray continuation byte swallows the continuation bytes after it
      {BytesOfValues({0x80, 0x80, 0xBF, 'a'}), 0, -1, 3},
      {BytesOfValues({0xFE, 0x80, 'a'}), 0, -1, 2},
      // cut off: Pos where the sequence would end
      {BytesOfValues({0xE2, 0x82}), 0, -1, 3},
      {BytesOfValues({0xFC, 0x80}), 0, -1, 6},
      // a missing continuation: Pos at the offending byte
      {BytesOfValues({0xE2, 'a', 0x80}), 0, -1, 1},
      {BytesOfValues({0xE2, 0x82, 'a'}), 0, -1, 2},
      // no overlong check; five- and six-byte forms
      {BytesOfValues({0xC0, 0x80}), 0, 0, 2},
      {BytesOfValues({0xF8, 0x88, 0x80, 0x80, 0x80}), 0, 0x200000, 5},
      {BytesOfValues({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}), 0, 0x7FFFFFFF, 6},
  };
  for (const DecodeCase& c : cases) {
    // A copy, because the decoder moves the position it is given; it starts from StartPos, which
    // may be negative or past the end.
    int32_t pos = c.StartPos;
    EXPECT_EQ(DecodeUTF8Char(Utf8Data(c.Input), Utf8High(c.Input), pos), c.Expected)
        << testing::PrintToString(c.Input);
    EXPECT_EQ(pos, c.EndPos) << testing::PrintToString(c.Input);
  }
}

}  // namespace
}  // namespace core
