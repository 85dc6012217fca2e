/*
 * Checks how raw bytes become lines and text: which scanner class is picked for a byte sequence,
 * where lines begin and end, and how conversion failures are reported. Most scanner tests build a
 * scanner with ScannerOver, drain it with AllLines and compare the result of Texts. The later
 * tests cover the converter functions, LoadTextAsUTF8, and the separate character scanner in
 * char_scan, which reads through a small in-memory reader. Offsets and lengths for the byte
 * scanners count bytes, also in UTF-16, while the character scanner counts characters.
 */
#include "core/text_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/char_scanner.h"
#include "core/tests/external_tool.h"
#include "core/text_loading.h"
#include "core/unicode_converter.h"
#include "core/utf8.h"

namespace core {
namespace {

// Bytes holding zeros need a std::string built with an explicit length, because a plain literal
// would end at the first zero. WriteData leaves the stream at its end, and the Reset here lets
// callers read from the start of the text at once.
TRef<TTextScanner> ScannerOver(const std::string& Bytes) {
  TMemoryStream* stream = core::Create<TMemoryStream>();
  stream->WriteData(Bytes.data(), int32_t(Bytes.size()));
  TRef<TTextScanner> scanner = TRef<TTextScanner>::Adopt(CreateTextScanner(stream, true));
  scanner->Reset();
  return scanner;
}

struct TLine {
  int64_t Start;
  int32_t Length;
  UString Text;
};

// Reads each line's text right after finding it, so this also checks that GetText leaves the scan
// position alone. The loop ends at the end of the text and also after a failed conversion, since
// ReadLine returns false for both.
std::vector<TLine> AllLines(TTextScanner* Scanner) {
  std::vector<TLine> lines;
  int64_t start;
  int32_t length;
  while (ReadLine(Scanner, start, length)) {
    UString text;
    EXPECT_TRUE(Scanner->GetText(start, length, text));
    lines.push_back({start, length, text});
  }
  return lines;
}

std::vector<UString> Texts(const std::vector<TLine>& Lines) {
  std::vector<UString> texts;
  for (const TLine& line : Lines) texts.push_back(line.Text);
  return texts;
}

TEST(TextScanner, BigEndianUTF16Lines) {
  // After the two mark bytes, A takes offsets 2 and 3, the line break 4 to 7, and B 8 and 9. Hence
  // the second line starts at 8, and each length is 2 for a single character.
  TRef<TTextScanner> scanner = ScannerOver(std::string("\xFE\xFF\0A\0\r\0\n\0B", 10));
  ASSERT_NE(dynamic_cast<TUTF16Scanner*>(scanner.Get()), nullptr);
  const std::vector<TLine> lines = AllLines(scanner.Get());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Start, 2);
  EXPECT_EQ(lines[0].Length, 2);
  EXPECT_EQ(lines[0].Text, u"A");
  EXPECT_EQ(lines[1].Start, 8);
  EXPECT_EQ(lines[1].Length, 2);
  EXPECT_EQ(lines[1].Text, u"B");
}

// CR LF and LF CR each count as one break, while a doubled CR or LF counts as two and leaves an
// empty line between. A break at the very end opens no further line, so "\n" gives one empty line
// and empty input gives none.
TEST(TextScanner, LineBreakTable) {
  struct {
    const char* Bytes;
    std::vector<UString> Lines;
  } cases[] = {
      {"a\r\n\r\nb", {u"a", u"", u"b"}},
      {"a\n\rb", {u"a", u"b"}},
      {"a\r\rb", {u"a", u"", u"b"}},
      {"a\n\nb", {u"a", u"", u"b"}},
      {"a\n", {u"a"}},
      {"a\r\n", {u"a"}},
      {"\n", {u""}},
      {"", {}},
      {"abc", {u"abc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Texts(AllLines(ScannerOver(c.Bytes).Get())), c.Lines) << c.Bytes;
}

TEST(TextScanner, UTF8Conversion) {
  // The mark fills offsets 0 to 2, the two-byte character 3 and 4, and the four-byte one 5 to 8,
  // which becomes a surrogate pair in UTF-16.
  TRef<TTextScanner> scanner = ScannerOver("\xEF\xBB\xBF\xC3\xA9\xF0\x9F\x98\x80");
  ASSERT_NE(dynamic_cast<TUTF8Scanner*>(scanner.Get()), nullptr);
  EXPECT_EQ(scanner->StartOffset, 3);
  UString text;
  EXPECT_TRUE(scanner->GetText(3, 2, text));
  EXPECT_EQ(text, u"\u00e9");
  EXPECT_TRUE(scanner->GetText(5, 4, text));
  EXPECT_EQ(text, (UString{char16_t(0xD83D), char16_t(0xDE00)}));
  std::string utf8;
  EXPECT_TRUE(scanner->GetTextUTF8(3, 2, utf8));
  EXPECT_EQ(utf8, "\xC3\xA9");
  // Only 6 of the 100 bytes asked for remain from offset 3. The call returns false but still hands
  // over those 6.
  EXPECT_FALSE(scanner->GetTextUTF8(3, 100, utf8));  // clamped to what is left
  EXPECT_EQ(utf8.size(), 6u);
  // One byte cuts the two-byte character in half, which puts the scanner in the failed state that
  // the checks below rely on.
  EXPECT_FALSE(scanner->GetText(3, 1, text));
  EXPECT_TRUE(scanner->Failed);
  EXPECT_EQ(scanner->ErrorText, u"TUTF8Scanner.GetText: Not Enought Data for Text Conversion");
  int64_t start;
  int32_t length;
  EXPECT_FALSE(ReadLine(scanner.Get(), start, length));  // stops once failed
  scanner->Reset();
  EXPECT_FALSE(scanner->Failed);
  EXPECT_TRUE(ReadLine(scanner.Get(), start, length));
}

TEST(TextScanner, InvalidUTF8IsReportedNotSwallowed) {
  // The mark alone selects the UTF-8 scanner, whatever follows it. The literal is split because A
  // is a hex digit and would otherwise be taken into the \xC3 escape.
  TRef<TTextScanner> scanner = ScannerOver(
      "\xEF\xBB\xBF"
      "a\xC3"
      "Ab\x80");
  UString text;
  // Offsets 3 to 6 hold a, C3, A, b: the lead byte C3 is not followed by a continuation byte.
  EXPECT_FALSE(scanner->GetText(3, 4, text));
  EXPECT_EQ(scanner->ErrorText, u"TUTF8Scanner.GetText: Invalid Input Data Char");
  scanner->Reset();
  // Offsets 6 and 7 hold b and a continuation byte with no lead byte before it.
  EXPECT_FALSE(scanner->GetText(6, 2, text));
  EXPECT_EQ(scanner->ErrorText, u"TUTF8Scanner.GetText: Invalid Input Data Char");
}

TEST(TextScanner, BomLessTextIsUTF8OnlyWhenStrictlyValid) {
  EXPECT_NE(dynamic_cast<TUTF8Scanner*>(ScannerOver("caf\xC3\xA9\n").Get()), nullptr);
  // ANSI: plain ASCII, a lone E9, an overlong form, a cut sequence.
  for (const char* bytes : {"cafe\n", "caf\xE9\n", "\xC0\xAF", "ab\xE2\x82"}) {
    TRef<TTextScanner> scanner = ScannerOver(bytes);
    EXPECT_EQ(dynamic_cast<TUTF8Scanner*>(scanner.Get()), nullptr) << bytes;
    EXPECT_NE(dynamic_cast<TAnsiScanner*>(scanner.Get()), nullptr) << bytes;
  }
  // The system's own form of a character beyond the Basic Multilingual Plane.
  EXPECT_EQ(ClassifyUTF8(reinterpret_cast<const uint8_t*>("\xED\xA0\xBD\xED\xB8\x80"), 6), TUTF8Kind::UTF8);
}

TEST(TextScanner, UTF16OddTrailingByteEndsTheScan) {
  TRef<TTextScanner> scanner =
      ScannerOver(std::string("\xFF\xFE"
                              "a\0b\0c",
                              7));
  EXPECT_EQ(Texts(AllLines(scanner.Get())), std::vector<UString>{u"ab"});
  scanner->Reset();
  EXPECT_EQ(scanner->CurrentChar(), 'a');
  // Moves from offset 2 to 6. The skip succeeds, but the single byte left there is no whole unit,
  // so the current character is 0 and the next skip fails without moving.
  EXPECT_TRUE(scanner->Skip(4));
  EXPECT_EQ(scanner->CurrentChar(), 0);
  EXPECT_FALSE(scanner->Skip(2));
  EXPECT_EQ(scanner->GetPosition(), 6);
  UString text;
  // Three bytes cannot be split into two-byte units, so the length itself is refused.
  EXPECT_FALSE(scanner->GetText(2, 3, text));
  EXPECT_EQ(scanner->ErrorText, u"TUTF16Scanner.GetText: Invalid Text Conversion Len");
}

TEST(TextScanner, LinesAcrossBlocksAndRangesOutsideTheBlock) {
  std::string text;
  std::vector<UString> expected;
  // The varying number of x characters shifts the line ends against the block borders. A lone CR
  // is always followed by the l of the next line, so it can't merge with a following LF.
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(size_t(i % 37), 'x');
    text += line + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    expected.push_back(UTF8ToUTF16(line));
  }
  ASSERT_GT(text.size(), 3u * TBufferedScanner::BlockSize);
  TRef<TTextScanner> scanner = ScannerOver(text);
  const std::vector<TLine> lines = AllLines(scanner.Get());
  EXPECT_EQ(Texts(lines), expected);
  // Ranges read back after the scanner moved on (outside the current block,
  // short and long).
  UString again;
  EXPECT_TRUE(scanner->GetText(lines[10].Start, lines[10].Length, again));
  EXPECT_EQ(again, expected[10]);
  // The text is ASCII, so 4000 bytes give 4000 UTF-16 units.
  EXPECT_TRUE(scanner->GetText(0, 4000, again));
  EXPECT_EQ(again.size(), 4000u);
  scanner->SetPosition(lines[4000].Start);
  int64_t start;
  int32_t length;
  ASSERT_TRUE(ReadLine(scanner.Get(), start, length));
  EXPECT_EQ(start, lines[4000].Start);
  EXPECT_EQ(length, lines[4000].Length);
}

TEST(TextScanner, SkipSetsAndPastTheEnd) {
  // The lone E9 is not valid UTF-8, so this is the ANSI scanner, and CurrentChar gives the byte
  // value itself.
  TRef<TTextScanner> scanner = ScannerOver("  \t\xE9x");
  const TCharSet blanks(u" \t");
  EXPECT_TRUE(scanner->SkipWhile(blanks));
  EXPECT_EQ(scanner->GetPosition(), 3);
  EXPECT_EQ(scanner->CurrentChar(), 0xE9);
  // No blank follows offset 3, so the skip runs to the end and returns false.
  EXPECT_FALSE(scanner->SkipUntil(blanks));
  EXPECT_TRUE(scanner->AtEnd);
  // A position past the end is pulled back to the text's 5 bytes.
  scanner->SetPosition(1000);
  EXPECT_EQ(scanner->GetPosition(), 5);
  EXPECT_EQ(scanner->CurrentChar(), 0);
}

// The same text written by iconv in five encodings, each with three kinds of
// line end, reads to the same lines.
TEST(TextScanner, IconvEncodingsReadToTheSameLines) {
  if (!testing_tools::ToolAvailable("iconv")) GTEST_SKIP() << "iconv missing";
  // Every character here also exists in CP1252, or iconv could not convert the text. The dash and
  // the euro sign lie in the 80 to 9F range, where CP1252 differs from Latin-1.
  const std::vector<std::string> lines = {
      "Gr\xC3\xBC\xC3\x9F"
      "e aus K\xC3\xB6ln",
      "", "caf\xC3\xA9 \xE2\x80\x93 \xE2\x82\xAC 5", "plain"};
  std::vector<UString> expected;
  for (const std::string& line : lines) expected.push_back(UTF8ToUTF16(line));
  for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
    std::string utf8;
    for (const std::string& line : lines) utf8 += line + lineEnd;
    // With the byte order named in the target encoding, iconv writes no mark, so Mark is put in
    // front by hand.
    struct {
      const char* Name;
      const char* Command;
      const char* Mark;
    } encodings[] = {
        {"UTF-8", "cat", ""},
        {"UTF-8 with mark", "cat", "\xEF\xBB\xBF"},
        {"UTF-16LE", "iconv -f UTF-8 -t UTF-16LE", "\xFF\xFE"},
        {"UTF-16BE", "iconv -f UTF-8 -t UTF-16BE", "\xFE\xFF"},
        {"CP1252", "iconv -f UTF-8 -t CP1252", ""},
    };
    for (const auto& e : encodings) {
      std::string bytes;
      ASSERT_TRUE(testing_tools::RunTool(e.Command, utf8, bytes)) << e.Name;
      EXPECT_EQ(Texts(AllLines(ScannerOver(e.Mark + bytes).Get())), expected) << e.Name;
    }
  }
}

TEST(UnicodeConverter, CountsAndDecodes) {
  const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  int32_t pos = 0, units = 0;
  // The limit of 100 may exceed the 9 bytes given. The units are 1 + 1 + 2 = 4, as the four-byte
  // character needs a surrogate pair.
  EXPECT_TRUE(CountUTF8Units(bytes, pos, 100, units));
  EXPECT_EQ(units, 4);
  EXPECT_EQ(pos, 7);  // stops before the cut sequence
  pos = 0;
  UString text;
  EXPECT_TRUE(UTF8ToUnicode(bytes, pos, int32_t(s.size()), text));
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(text, (UString{u'a', u'\u00e9', char16_t(0xD83D), char16_t(0xDE00)}));
  const uint8_t bad[] = {0x41, 0x80};
  pos = 0;
  // The position stops on the offending byte, here index 1, where a cut sequence at the end counts
  // as success.
  EXPECT_FALSE(CountUTF8Units(bad, pos, 2, units));
  EXPECT_EQ(pos, 1);
  char16_t high, low;
  // 0x1F600 - 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower ten,
  // 0x200, to 0xDC00. 0xFFFF fits one unit, so it has no pair and the assertion fires.
  EncodeSurrogates(0x1F600, high, low);
  EXPECT_EQ(high, 0xD83D);
  EXPECT_EQ(low, 0xDE00);
  EXPECT_THROW(EncodeSurrogates(0xFFFF, high, low), EAssertionFailed);
}

// A mark decides the encoding and is left out of the result, even when a code page is given.
// Without one, valid UTF-8 beyond ASCII is kept as it is, and the rest, plain ASCII and empty
// input included, is reported as code page text.
TEST(LoadTextAsUTF8, MarksAndCodePages) {
  struct {
    std::string Bytes;
    int32_t CodePage;
    uint8_t Code;
    std::string UTF8;
  } cases[] = {
      {std::string("\xFF\xFE"
                   "A\0B\0",
                   6),
       0, ltUTF16LE, "AB"},
      {"\xE9", 1252, ltCodePage, "\xC3\xA9"},
      {"\xEF\xBB\xBFx\xC3\xA9", 1252, ltUTF8Mark, "x\xC3\xA9"},
      {"x\xC3\xA9", 1252, ltUTF8NoMark, "x\xC3\xA9"},  // not converted a second time
      {"abc", 1252, ltCodePage, "abc"},
      {"", 1252, ltCodePage, ""},
  };
  for (const auto& c : cases) {
    TRef<TMemoryStream> stream = New<TMemoryStream>();
    stream->WriteData(c.Bytes.data(), int32_t(c.Bytes.size()));
    stream->SetPosition(0);
    TByteDynArray bytes;
    EXPECT_EQ(LoadTextAsUTF8(bytes, stream.Get(), c.CodePage), c.Code) << c.Bytes;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), size_t(bytes.Length())), c.UTF8);
  }
  TByteDynArray bytes;
  EXPECT_EQ(LoadTextAsUTF8(bytes, nullptr, 0), ltFailed);
}

TEST(LoadTextAsUTF8, ReadsTheRestFromThePosition) {
  TRef<TMemoryStream> stream = New<TMemoryStream>();
  // Four bytes of junk, three of mark and two of text: the mark is looked for at the stream's
  // position, not at its beginning.
  stream->WriteData("junk\xEF\xBB\xBFok", 9);
  stream->SetPosition(4);
  TByteDynArray bytes;
  EXPECT_EQ(LoadTextAsUTF8(bytes, stream.Get(), 0), ltUTF8Mark);
  EXPECT_EQ(bytes.Length(), 2);
}

// A reader over a fixed text for the character scanner.
class TStringReader : public char_scan::TTextReader {
 public:
  explicit TStringReader(UString T) : Text(std::move(T)) {}
  UString Text;
  // Zero-based index of the next character. It must not pass Text.size(), since ReadChars
  // subtracts it without a sign.
  size_t At = 0;
  void Rewind() override { At = 0; }
  // Start is one-based. The count is cut to what the text still has and what fits in Buffer, so
  // Buffer keeps its size, and 0 is returned at the end.
  int32_t ReadChars(UString& Buffer, int32_t Start, int32_t Count) override {
    const size_t n = std::min({size_t(Count), Text.size() - At, Buffer.size() - size_t(Start - 1)});
    Buffer.replace(size_t(Start - 1), n, Text, At, n);
    At += n;
    return int32_t(n);
  }
  void SkipChars(int32_t N) override { At = std::min(Text.size(), At + size_t(N)); }
  int64_t GetStreamPosition() override { return int64_t(At); }
  void SetStreamPosition(int64_t P) override { At = size_t(P); }
  int64_t StreamToTextPosition(int64_t P) override { return P; }
};

TEST(CharScanner, TokenAcrossARefill) {
  // The last argument, 4, makes the token cdef begin in one block, abcd, and end in the next,
  // efgh. The current character g is not part of it.
  TRef<char_scan::TTextScanner> scanner =
      New<char_scan::TTextScanner>(core::Create<TStringReader>(u"abcdefgh"), true, 4);
  ASSERT_TRUE(scanner->Next());
  ASSERT_TRUE(scanner->Next());
  EXPECT_EQ(scanner->CurrentChar(), u'c');
  ASSERT_TRUE(scanner->BeginToken());
  EXPECT_FALSE(scanner->BeginToken());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(scanner->Next());
  EXPECT_EQ(scanner->CurrentChar(), u'g');
  UString token;
  scanner->EndToken(token);
  EXPECT_EQ(token, u"cdef");
  scanner->EndToken(token);
  EXPECT_EQ(token, u"");
  EXPECT_EQ(scanner->TextBase, 4);
}

TEST(CharScanner, SkipSetsAndTheEnd) {
  // With 3 as the last argument, the blanks, the key and the rest each begin a new block, so both
  // skips must carry on across refills.
  TRef<char_scan::TTextScanner> scanner =
      New<char_scan::TTextScanner>(core::Create<TStringReader>(u"   key=v"), true, 3);
  EXPECT_TRUE(scanner->SkipWhile(TCharSet(u" ")));
  EXPECT_EQ(scanner->CurrentChar(), u'k');
  scanner->BeginToken();
  EXPECT_TRUE(scanner->SkipUntil(TCharSet(u"=")));
  UString key;
  scanner->EndToken(key);
  EXPECT_EQ(key, u"key");
  EXPECT_FALSE(scanner->SkipUntil(TCharSet(u";")));
  EXPECT_TRUE(scanner->AtEnd);
  EXPECT_EQ(scanner->CurrentChar(), 0);
  EXPECT_FALSE(scanner->BeginToken());
  scanner->Reset();
  EXPECT_EQ(scanner->CurrentChar(), u' ');
}

}  // namespace
}  // namespace core
