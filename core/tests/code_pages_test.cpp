/*
 * Checks conversion between bytes in a code page and UTF-16 strings, in both directions, for full
 * texts, partial ranges, invalid input and long input. Byte ranges count from zero and come with
 * the index of the last byte, while string ranges count from one. One test takes its bytes from
 * the iconv program and is skipped without it; the others carry their own bytes.
 */
#include "core/code_pages.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/tests/external_tool.h"
#include "core/utf8.h"

namespace core {
namespace {

const uint8_t* Data(const std::string& S) { return reinterpret_cast<const uint8_t*>(S.data()); }
// Index of the last byte, as the decoder expects it; an empty string gives -1.
int32_t High(const std::string& S) { return int32_t(S.size()) - 1; }
std::string ToString(const TByteDynArray& A) {
  return std::string(reinterpret_cast<const char*>(A.Data()), size_t(A.Length()));
}
std::string Iconv(const std::string& To, const std::string& Utf8) {
  std::string out;
  // A failed run is recorded under the target's name, but the test goes on with whatever output
  // came back.
  EXPECT_TRUE(testing_tools::RunTool("iconv -f UTF-8 -t " + To, Utf8, out)) << To;
  return out;
}

// Texts made by the iconv program decode to the same strings by every route.
TEST(CodePages, IconvMadeTextsDecodeToTheSameStrings) {
  if (!testing_tools::ToolAvailable("iconv")) GTEST_SKIP() << "iconv not installed";
  // The literals are broken before an e or a 5 because a hex escape takes in every hex digit that
  // follows.
  const std::string western =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x80\x93 \xE2\x82\xAC"
      "5 \xE2\x80\x9Cquoted\xE2\x80\x9D\xE2\x80\xA6 \xC5\x93\xC5\xB8";
  const std::string wide =
      western + " \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xB8\xAD \xF0\x9F\x98\x80";
  const UString westernText = UTF8ToUTF16(western), wideText = UTF8ToUTF16(wide);
  // UTF8ToUTF16 supplies the expected strings, so its own result is first checked against a
  // literal.
  EXPECT_EQ(westernText.substr(0, 5), u"Gr\u00FC\u00DFe");

  const std::string cp1252 = Iconv("CP1252", western);
  EXPECT_EQ(CodePageToUnicode(Data(cp1252), High(cp1252), 0, int32_t(cp1252.size()), 1252), westernText);
  EXPECT_EQ(ToString(UnicodeToCodePage(westernText, 1, int32_t(westernText.size()), 1252)), cp1252);
  EXPECT_EQ(UnicodeToAnsi(westernText), cp1252);

  const std::string utf16 = Iconv("UTF-16LE", wide);
  EXPECT_EQ(UString(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size() / 2), wideText);
  EXPECT_EQ(CodePageToUnicode(Data(utf16), High(utf16), 0, int32_t(utf16.size()), CP_UTF16LE), wideText);
  EXPECT_EQ(ToString(UnicodeToCodePage(wideText, 1, int32_t(wideText.size()), CP_UTF16LE)), utf16);

  EXPECT_EQ(CodePageToUnicode(Data(wide), High(wide), 0, int32_t(wide.size()), CP_UTF8), wideText);
  EXPECT_EQ(ToString(UnicodeToCodePage(wideText, 1, int32_t(wideText.size()), CP_UTF8)), wide);

  const std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  const std::string cp1251 = Iconv("CP1251", cyrillic);
  // The count of 100 goes past the six bytes there are, and decoding ends with the input.
  EXPECT_EQ(CodePageToUnicode(Data(cp1251), High(cp1251), 0, 100, 1251), UTF8ToUTF16(cyrillic));
}

TEST(CodePages, RangesAndFailures) {
  const std::string text =
      "ab\xE9"
      "cd";
  EXPECT_EQ(CodePageToUnicode(Data(text), High(text), 1, 2, 1252), u"b\u00E9");
  // A start below zero moves to the first byte and the count stays whole, so one byte is decoded.
  EXPECT_EQ(CodePageToUnicode(Data(text), High(text), -3, 1, 1252), u"a");
  EXPECT_EQ(CodePageToUnicode(Data(text), High(text), 0, 5, 99999), u"");  // unknown code page
  EXPECT_TRUE(UnicodeToCodePage(u"abc", 1, 3, 99999).IsNil());
  EXPECT_TRUE(UnicodeToCodePage(u"abc", 4, 3, 1252).IsNil());
  EXPECT_EQ(ToString(UnicodeToCodePage(u"xabcx", 2, 3, 1252)), "abc");
}

TEST(CodePages, UndefinedInputBecomesReplacementCharacters) {
  // 0x81 is undefined in 1252; a cut UTF-8 sequence at the end; a lone surrogate
  const std::string cp1252 =
      "a\x81"
      "b";
  EXPECT_EQ(CodePageToUnicode(Data(cp1252), High(cp1252), 0, 3, 1252), u"a\uFFFDb");
  const std::string utf8 = "a\xE2\x82";
  // The two bytes of the cut sequence give one replacement character, not two.
  EXPECT_EQ(CodePageToUnicode(Data(utf8), High(utf8), 0, 3, CP_UTF8), u"a\uFFFD");
  const std::string bad =
      "a\xFF"
      "b";
  EXPECT_EQ(CodePageToUnicode(Data(bad), High(bad), 0, 3, CP_UTF8), u"a\uFFFDb");
  // unrepresentable characters become "?", a pair as one
  EXPECT_EQ(ToString(UnicodeToCodePage(u"a\u4E2D\U0001F600b", 1, 10, 1252)), "a??b");
  const UString lone = UString(u"a") + char16_t(0xD800) + u"b";
  EXPECT_EQ(ToString(UnicodeToCodePage(lone, 1, 3, 1252)), "a?b");
  EXPECT_EQ(ToString(UnicodeToCodePage(UString(u"a") + char16_t(0xD800), 1, 2, 1252)), "a?");
  // Code page 1201 is big-endian UTF-16, so the high byte 4E comes first.
  const TByteDynArray utf16 = UnicodeToCodePage(u"\u4E2D", 1, 1, 1201);
  EXPECT_EQ(ToString(utf16), "\x4E\x2D");
}

// Input of which every byte is refused (binary data read as text) costs time
// growing with its length: 256 KiB each way in seconds, not the minutes it
// once took (time growing with the square of the length).
TEST(CodePages, InputOfRefusedBytesOnlyIsConvertedInLinearTime) {
  // 0xFF occurs nowhere in valid UTF-8, so 262144 bytes must give as many replacement characters.
  const std::string binary(256 * 1024, '\xFF');
  const auto start = std::chrono::steady_clock::now();
  const UString decoded = CodePageToUnicode(Data(binary), High(binary), 0, int32_t(binary.size()), CP_UTF8);
  EXPECT_EQ(decoded, UString(binary.size(), u'\uFFFD'));
  // Low surrogates with no high one before them, each of which becomes its own question mark.
  const UString unpaired(binary.size(), char16_t(0xDC00));
  EXPECT_EQ(ToString(UnicodeToCodePage(unpaired, 1, int32_t(unpaired.size()), 1252)), std::string(binary.size(), '?'));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(CodePages, LongInputAndAnsiCodePage) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += char(0x41 + i % 26), text += '\xE9';
  const UString decoded = CodePageToUnicode(Data(text), High(text), 0, int32_t(text.size()), CP_ACP);
  // Stops here on a wrong length, since the next check indexes the string.
  ASSERT_EQ(decoded.size(), text.size());
  EXPECT_EQ(decoded[1], u'\u00E9');
  EXPECT_EQ(UnicodeToAnsi(decoded), text);
  EXPECT_EQ(CodePageCharset(CP_ACP), "CP1252");
  EXPECT_EQ(CodePageCharset(28595), "ISO-8859-5");
}

}  // namespace
}  // namespace core
