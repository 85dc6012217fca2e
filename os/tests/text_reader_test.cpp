/*
 * Checks how bytes become UTF-16 text in TStreamReader and how TXMLAnalyzer cuts that text into
 * tokens. A reader is given a stream, then a converter chosen by DetectConverter, and may be read
 * or moved only after that. The tests vary the room given to each Read, so that characters and
 * surrogate pairs fall across calls, and compare long text with iconv. The XML tests feed an
 * analyzer from such a reader, or load a whole document through LoadXMLStream.
 */
#include "os/text_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/tests/test_support.h"
#include "os/file_api.h"
#include "os/xml_analyzer.h"

namespace os {
namespace {

using core::test_support::MemoryOf;
using core::test_support::ReadAll;
using core::test_support::RunQuietly;
using core::test_support::TTempFolder;

// Reads the whole stream through a reader with a destination of Chunk units.
UString ReadText(const std::string& Bytes, int32_t Chunk = 4096, const char** Converter = nullptr) {
  auto m = MemoryOf(Bytes);
  auto r = core::New<TStreamReader>();
  r->SetStream(m.Get());
  // Text for which no converter is found gives this marker, which keeps it apart from a text that
  // is merely empty.
  if (!r->SetConverter(r->DetectConverter(), TTextPosition())) return u"<none>";
  if (Converter) *Converter = r->Converter()->Class()->Name;
  UString out;
  std::vector<char16_t> buf(static_cast<size_t>(Chunk));
  for (;;) {
    // Read adds to the count it is given and stores from there on. It starts at 0 in each round
    // because the buffer is reused from its beginning.
    int32_t count = 0;
    bool ok = r->Read(buf.data(), Chunk - 1, count, Chunk);
    // The units are taken before ok is looked at, so what was decoded ahead of an invalid sequence
    // is kept.
    out.append(buf.data(), size_t(count));
    if (!ok || count == 0) break;
  }
  return out;
}

TEST(TextReader, ChoosesTheConverterByMarkOrContent) {
  struct {
    std::string Bytes;
    const char* Converter;
    UString Text;
  } cases[] = {
      {std::string("\xFF\xFE"
                   "A\0B\0",
                   6),
       "TUnicodeConverter", u"\uFEFFAB"},
      {std::string("\xFE\xFF\0A\0B", 6), "TBEConverter", u"\uFEFFAB"},
      {"\xEF\xBB\xBFx\xC3\xA9", "TUTF8Converter", u"\uFEFFx\u00e9"},
      {"plain ascii", "TUTF8Converter", u"plain ascii"},
      {"\xF0\x9F\x98\x80", "TUTF8Converter", u"\U0001F600"},
      {"\xED\xA0\xBD\xED\xB8\x80", "TUTF8Converter", u"\U0001F600"},  // each unit on its own
  };
  // A byte order mark stays in the text as U+FEFF. In the last case ED A0 BD gives D83D and ED B8
  // 80 gives DE00, which together make the pair for U+1F600.
  for (auto& c : cases) {
    const char* name = nullptr;
    EXPECT_EQ(ReadText(c.Bytes, 4096, &name), c.Text) << c.Bytes;
    EXPECT_STREQ(name, c.Converter) << c.Bytes;
  }
  EXPECT_EQ(ReadText(""), u"<none>");
  EXPECT_EQ(ReadText("\x80\x81"), u"<none>");  // no lead byte: nothing fits
}

TEST(TextReader, SurrogatePairSplitAcrossCallsWithOneUnitOfRoom) {
  // With room for one unit the pair D83D DE00 cannot be delivered in one call, so its second half
  // has to be kept for the next Read.
  EXPECT_EQ(ReadText("a\xF0\x9F\x98\x80z", 1), u"a\U0001F600z");
  EXPECT_EQ(ReadText(std::string("\xFF\xFE") + std::string("\x3D\xD8\x00\xDE", 4), 1), u"\uFEFF\U0001F600");
}

TEST(TextReader, InvalidSequenceInTheMiddleEndsTheText) {
  // Past the detection sample, so UTF-8 is chosen and fails only there.
  const std::string good(600, 'g');
  EXPECT_EQ(ReadText(good + "\xC3\xA9 then \xFF bad"), UString(600, u'g') + u"\u00e9 then ");
  // E2 contributes 2 and 82 contributes 2, so the cut sequence leaves (2 << 6) | 2 = 0x82.
  EXPECT_EQ(ReadText("cut \xE2\x82"), u"cut \u0082");  // the bits gathered so far
  // The four bytes decode to 0x110000, one past the last code point, and nothing is delivered.
  EXPECT_EQ(ReadText("\xF4\x90\x80\x80"), u"");        // beyond U+10FFFF
}

TEST(TextReader, LongTextMatchesIconv) {
  TTempFolder dir;
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += "\xC3\xA9t\xE2\x82\xAC\xF0\x9F\x98\x80 line " + std::to_string(i) + "\n";
  core::test_support::WriteAll(dir.Native("u8.txt"), text);
  ASSERT_TRUE(
      RunQuietly("iconv -f UTF-8 -t UTF-16LE -o " + dir.Native("u16.bin") + " " + dir.Native("u8.txt")));
  std::string expected = ReadAll(dir.Native("u16.bin"));
  // Each line mixes sequences of one to four bytes, and rooms of 1 and 3 units make the calls end
  // at different places inside them. The result must not depend on the room.
  for (int32_t chunk : {1, 3, 65536}) {
    UString got = ReadText(text, chunk);
    ASSERT_EQ(got.size() * 2, expected.size()) << chunk;
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), expected.size()), 0) << chunk;
    // The same text as marked UTF-16 has to decode alike; substr(1) drops the mark, which is
    // delivered as the first unit.
    EXPECT_EQ(ReadText("\xFF\xFE" + expected, chunk).substr(1), got) << chunk;
  }
}

TEST(TextReader, SeekForwardAndBack) {
  auto m = MemoryOf("0123456789\xC3\xA9x");
  auto r = core::New<TStreamReader>();
  r->SetStream(m.Get());
  ASSERT_TRUE(r->SetConverter(r->DetectConverter(), TTextPosition()));
  // Seek counts characters. After the ten digits come a two-byte and a one-byte character, so the
  // read gives 2 units and ends at byte 10 + 2 + 1 = 13.
  ASSERT_TRUE(r->Seek(10));
  char16_t buf[4];
  int32_t n = 0;
  ASSERT_TRUE(r->Read(buf, 3, n, 4));
  ASSERT_EQ(n, 2);
  EXPECT_EQ(buf[0], u'\u00e9');
  EXPECT_EQ(r->Position.ByteOffset, 13);
  // Going back must restart the decoding at the earlier place. The single character read there
  // moves CharIndex from 3 to 4, and the failed Seek past the end must leave it at 4.
  ASSERT_TRUE(r->Seek(3));
  n = 0;
  r->Read(buf, 3, n, 1);
  EXPECT_EQ(buf[0], u'3');
  EXPECT_FALSE(r->Seek(100));
  EXPECT_EQ(r->Position.CharIndex, 4);
}

TEST(TextReader, TwoReadersOpenAtOnceOnOneThreadEachReadTheirOwnText) {
  auto first = MemoryOf(std::string(40000, 'a'));
  auto second = MemoryOf(std::string(40000, 'b'));
  auto a = core::New<TStreamReader>();
  a->SetStream(first.Get());
  ASSERT_TRUE(a->SetConverter(a->DetectConverter(), TTextPosition()));
  std::vector<char16_t> buf(50000);
  int32_t n = 0;
  // Ten units are taken and n is kept, so later reads append after them. Whatever the first reader
  // has buffered by now must survive the second one reading its whole text.
  ASSERT_TRUE(a->Read(buf.data(), 49999, n, 10));
  {
    // Opened while the first is in the middle of its text, as a load started
    // from a callback of another load would be.
    auto b = core::New<TStreamReader>();
    b->SetStream(second.Get());
    ASSERT_TRUE(b->SetConverter(b->DetectConverter(), TTextPosition()));
    std::vector<char16_t> other(50000);
    int32_t m = 0;
    // The loop ends when a round adds nothing, so a reader that stalls fails the comparison and
    // does not hang the test.
    for (int32_t before = -1; m > before && m < 40000;) {
      before = m;
      b->Read(other.data(), 49999, m, 50000);
    }
    EXPECT_EQ(UString(other.data(), size_t(m)), UString(40000, u'b'));
  }
  for (int32_t before = -1; n > before && n < 40000;) {
    before = n;
    a->Read(buf.data(), 49999, n, 50000);
  }
  EXPECT_EQ(UString(buf.data(), size_t(n)), UString(40000, u'a'));
}

TEST(DetectUTF16, FlagsOfSamples) {
  auto flags = [](const std::string& s) {
    return DetectUTF16(reinterpret_cast<const uint8_t*>(s.data()), 0, int32_t(s.size()), 0);
  };
  EXPECT_NE(flags("\xFF\xFE"
                  "a\0") &
                0x0008,
            0u);
  EXPECT_NE(flags("\xFE\xFF\0a") & 0x0080, 0u);
  EXPECT_EQ(flags(std::string("a\0b\0c\0", 6)), 0u);  // a zero byte marks the sample illegal
  EXPECT_EQ(flags(std::string("a\0b\0", 4)), 3u);     // ... unless the dropped last unit was the only one
  // One byte, or one unit without a mark, is too little for a verdict.
  EXPECT_EQ(flags("x"), 0u);
  EXPECT_EQ(flags(std::string("a\0", 2)), 0u);
}

TEST(XmlAnalyzer, TokenKinds) {
  struct {
    const char* Xml;
    std::vector<int> Kinds;
  } cases[] = {
      {"<a/>", {tkEmptyTag}},
      {"<a x='1'/>", {tkStartTag, tkAttribute, tkEnd}},
      {"<a>t</a>", {tkStartTag, tkText, tkEnd}},
      {"<?xml version='1.0'?><!--c--><![CDATA[d]]><!DOCTYPE a>",
       {tkProcessing, tkComment, tkCDATA, tkDeclaration}},
      {"\xEF\xBB\xBF<a/>", {tkText, tkEmptyTag}},
      {"<!-- a - b -- c -->x", {tkComment, tkText}},
  };
  for (auto& c : cases) {
    auto m = MemoryOf(c.Xml);
    auto r = core::New<TStreamReader>();
    r->SetStream(m.Get());
    ASSERT_TRUE(r->SetConverter(r->DetectConverter(), TTextPosition()));
    auto a = core::New<TXMLAnalyzer>();
    // The event holds a plain pointer to the reader. The reader is declared before the analyzer
    // and is therefore released after it.
    a->OnRead = TAnalyzerReadEvent::Of<&TCustomReader::Read>(static_cast<TCustomReader*>(r.Get()));
    std::vector<int> got;
    // The bound keeps an analyzer that does not move on from looping for ever.
    for (int i = 0; i < 10; ++i) {
      TTokenKind k = a->NextToken();
      // NextToken also answers tkEnd when the input is used up; LastToken is then another kind,
      // and that answer is not recorded. A tkEnd that closes an element is recorded and ends the
      // list.
      if (k == tkEnd && a->LastToken() != tkEnd) break;
      got.push_back(k);
      if (k == tkEnd) break;
    }
    EXPECT_EQ(got, c.Kinds) << c.Xml;
  }
}

TEST(XmlAnalyzer, CommentEndsOnlyAtTwoHyphensAndGreaterThan) {
  auto m = MemoryOf("<r><!-- a - b -- c -> d -->tail</r>");
  auto r = LoadXMLStream(m.Get(), u"r");
  ASSERT_TRUE(r);
  // The lone hyphens, the double one and "->" must not close the comment, so it and the tail text
  // are the two children. RawText keeps the comment's delimiters.
  ASSERT_EQ(r->GetChildCount(), 2);
  EXPECT_EQ(static_cast<TXMLText*>(r->GetChild(0))->RawText, u"<!-- a - b -- c -> d -->");
}

TEST(XmlAnalyzer, LongTextAndValuesCrossTheBuffer) {
  std::string big(300000, 'x');
  auto m = MemoryOf("<r v='" + big + "'>" + big + "</r>");
  auto r = LoadXMLStream(m.Get(), u"r");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetAttribute(u"v").size(), big.size());
  EXPECT_EQ(r->Text().size(), big.size());
  // The long text may be split over several nodes; what counts is that Text() joins them to the
  // full length.
  EXPECT_GE(r->GetChildCount(), 1);
}

}  // namespace
}  // namespace os
