/*
 * Runs the line parser over small texts and checks the kind, parts, line break and indent it
 * reports, then its buffer sharing and its cost on a long text. A test binds a TIniParser to bytes
 * with IniParserInit and calls IniParserNext once per line; where the line count matters, it loops
 * until Position reaches EndPos. Results are left in the parser's fields, so they are read before
 * the next call moves on.
 */
#include "ini/ini_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "ini/ini_bytes.h"

namespace ini {
namespace {

// Name is compared only for keys, sections and objects, and Value is not compared for sections and
// ends; in other rows that column is just a filler.
struct TLineCase {
  const char* Line;
  TIniLineKind Kind;
  const char* Name;
  const char* Value;
};

// Start and Length count bytes from the beginning of the whole text, not of the current line.
std::string Part(const TIniParser& P, int32_t Start, int32_t Length) {
  return std::string(reinterpret_cast<const char*>(P.Data) + Start, size_t(Length));
}

// Each line is parsed on its own; Name/Value are the parts the parser reports.
const TLineCase kLineCases[] = {
    {"", ilkText, "", ""},
    {"   ", ilkText, "", ""},
    {"; comment = x", ilkText, "", "; comment = x"},
    {";x=1", ilkText, "", ";x=1"},
    {"  =x", ilkText, "", "=x"},
    {"key = a = b  \t", ilkKey, "key", "a = b"},
    {"key=", ilkKey, "key", ""},
    {"  Key  =   ", ilkKey, "Key", ""},
    {"\tname\x01=\x02value\x1f", ilkKey, "name", "value"},
    {"[ Main ] trailing", ilkSection, "Main", ""},
    {"[Main", ilkText, "", "[Main"},
    {"[]", ilkSection, "", ""},
    {"[   ]", ilkSection, "", ""},
    {"[", ilkText, "", "["},
    {"[a=b]", ilkSection, "a=b", ""},
    {"OBJECT Pic:Image", ilkObject, "Pic", "Image"},
    {"object", ilkObject, "", ""},
    {"object a:b:c", ilkObject, "a:b", "c"},
    {"object  Foo  ", ilkObject, "Foo", ""},
    {"object :T", ilkObject, "", "T"},
    {"object N:   ", ilkObject, "N", ""},
    {"Object Foo", ilkObject, "Foo", ""},
    {"object=3", ilkKey, "object", "3"},
    {"object = 3", ilkKey, "object", "3"},
    {"objects=1", ilkKey, "objects", "1"},
    {"object_x", ilkText, "", "object_x"},
    {"end", ilkEnd, "", ""},
    {"END whatever", ilkEnd, "", ""},
    {"end = 1", ilkKey, "end", "1"},
    {"ending", ilkText, "", "ending"},
    {"end2=x", ilkKey, "end2", "x"},
    {"plain words", ilkText, "", "plain words"},
    {"\xC3\xA4=\xE2\x82\xAC", ilkKey, "\xC3\xA4", "\xE2\x82\xAC"},
};

TEST(IniParser, LineKindsAndParts) {
  for (const TLineCase& c : kLineCases) {
    TIniParser p;
    IniParserInit(p, BytesOf(c.Line, int32_t(std::strlen(c.Line))));
    const TIniLineKind kind = IniParserNext(p);
    EXPECT_EQ(kind, c.Kind) << c.Line;
    if (kind == ilkKey || kind == ilkSection || kind == ilkObject) {
      EXPECT_EQ(Part(p, p.NameStart, p.NameLength), c.Name) << c.Line;
    }
    // A text line reports its trimmed content as the value, even with an equals sign in it, as in
    // ";x=1" or "=x".
    if (kind != ilkSection && kind != ilkEnd) {
      EXPECT_EQ(Part(p, p.ValueStart, p.ValueLength), c.Value) << c.Line;
    }
    // One call must use up the whole line, including ignored words such as those after "[ Main ]".
    EXPECT_EQ(p.Position, p.EndPos) << c.Line;
  }
}

struct TBreakCase {
  const char* Text;
  int32_t Lines;
  // The break that ends the first line; ilbNone if the text stops there.
  TIniLineBreak First;
};

// Two different break characters in a row form one break, two equal ones form two: "a\n\rb" has 2
// lines, "a\r\rb" has 3.
const TBreakCase kBreakCases[] = {
    {"a\r\nb", 2, ilbCRLF}, {"a\n\rb", 2, ilbLFCR}, {"a\rb", 2, ilbCR}, {"a\nb", 2, ilbLF},
    {"a\r\rb", 3, ilbCR},   {"a\n\nb", 3, ilbLF},   {"a", 1, ilbNone},  {"a\r\n\r\nb", 3, ilbCRLF},
};

TEST(IniParser, LineBreaksOfEveryKind) {
  for (const TBreakCase& c : kBreakCases) {
    TIniParser p;
    IniParserInit(p, BytesOf(c.Text, int32_t(std::strlen(c.Text))));
    int32_t lines = 0;
    while (p.Position < p.EndPos) {
      IniParserNext(p);
      if (lines == 0) {
        EXPECT_EQ(p.LineBreak, c.First) << c.Text;
      }
      ++lines;
    }
    EXPECT_EQ(lines, c.Lines) << c.Text;
  }
}

TEST(IniParser, IndentCountsLeadingBlanks) {
  TIniParser p;
  // 11 bytes: four blanks, k=v, CR LF, a tab and x. The tab counts as one, and the indent starts
  // afresh on the second line.
  IniParserInit(p, BytesOf("    k=v\r\n\tx", 11));
  IniParserNext(p);
  EXPECT_EQ(p.Indent, 4);
  IniParserNext(p);
  EXPECT_EQ(p.Indent, 1);
}

TEST(IniParser, ParserSharesTheWholeText) {
  const core::TByteString text = BytesOf("abc", 3);
  TIniParser p;
  IniParserInit(p, text);
  IniParserNext(p);
  // Without an equals sign the value spans the whole text, so the parser can return the original
  // buffer instead of a copy.
  EXPECT_TRUE(core::SamePointerValue(IniParserGetValue(p), text));
}

TEST(IniParser, OnlyCarriageReturnsStayLinear) {
  // A text with only CR breaks once made the LF search rescan the rest for
  // every line; the cached positions keep it linear.
  std::string text;
  // 800,000 bytes; rescanning the rest for each line would touch about 80 billion.
  for (int i = 0; i < 200000; ++i) text += "k=v\r";
  TIniParser p;
  IniParserInit(p, BytesOf(text.data(), int32_t(text.size())));
  int32_t lines = 0;
  while (p.Position < p.EndPos) {
    ASSERT_EQ(IniParserNext(p), ilkKey);
    ++lines;
  }
  // The final CR ends the last line and does not open an empty one after it.
  EXPECT_EQ(lines, 200000);
}

}  // namespace
}  // namespace ini
