/*
 * Loads small XML literals into element trees, inspects them through the node methods, writes them
 * back and compares the result with exact text. Loading has three outcomes that the tests keep
 * apart: a tree, a null reference when the wanted root is absent or the nesting is too deep, and
 * an exception for broken syntax. Values are held raw and decoded by some accessors, so a check
 * must pick the accessor for the form it means. Later tests cover escaping, stack depth, the
 * choice of encoding, parallel loads and very large input.
 */
#include "os/xml_dom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "os/file_api.h"
#include "os/xml_analyzer.h"

namespace os {
namespace {

using core::test_support::MemoryOf;
using core::test_support::TextOf;

// The stream lives only for this call, so the returned tree has to stand without it. Callers test
// the result first, since it is null when no top-level element is called Root.
core::TRef<TNamedXMLElement> Parse(const std::string& Xml, const UString& Root = u"a") {
  auto m = MemoryOf(Xml);
  return LoadXMLStream(m.Get(), Root);
}

// Depth sets the indentation: at 0 the child elements get two spaces, and -1 turns indentation
// off, which suits comparisons of content alone.
std::string Written(TXMLElement* E, int32_t Depth = 0) {
  auto m = core::New<core::TMemoryStream>();
  WriteXMLToStream(E, m.Get(), Depth);
  return TextOf(m.Get());
}

std::string Utf8(const UString& S) { return ToUtf8(S); }

TEST(XmlDecode, PredefinedAndCharacterReferences) {
  TNamedXMLElement e;
  struct {
    const char16_t* Raw;
    const char16_t* Decoded;
  } cases[] = {
      {u"&lt;&gt;&amp;&apos;&quot;", u"<>&'\""},
      {u"x&#65;y", u"xAy"},
      {u"&#x41;&#x3c;&#xFF;&#X3C;", u"A<\u00ff<"},
      {u"&#128512;", u"\U0001F600"},  // above U+FFFF: a surrogate pair, not the low 16 bits
      {u"&#x1D11E;", u"\U0001D11E"},
      {u"&#x110000;", u"&#x110000;"},  // no such character: kept as written
      {u"&#99999999999999999999;", u"&#99999999999999999999;"},
      {u"&#;&#x;", u"&#;&#x;"},
      {u"&unknown; & alone", u"&unknown; & alone"},
      {u"tail &amp", u"tail &amp"},
      {u"&", u"&"},
  };
  // An astral case by numbers: 128512 is 0x1F600; less 0x10000 that leaves 0xF600, which splits
  // into the units D83D and DE00. References that cannot be decoded must come back unchanged, so
  // no input text is lost.
  for (auto& c : cases) EXPECT_EQ(Utf8(e.DecodeText(c.Raw)), Utf8(c.Decoded)) << Utf8(c.Raw);
  // The entity is added without naming an element, yet e decodes it, so the table is shared and
  // the addition outlasts this test. The name includes the ampersand and the semicolon.
  AddEntity(u"&xyl;", u"Xylomar");
  EXPECT_EQ(Utf8(e.DecodeText(u"[&xyl;]")), "[Xylomar]");
  EXPECT_EQ(EntityByCode(65), EntityByCode(65));
  // An entity made from a code is named by its decimal digits, not by the character "A" it stands
  // for.
  EXPECT_EQ(Utf8(EntityByCode(65)->Name), "65");
}

TEST(XmlElement, AttributesKeepFirstSettingOrderAndReplaceInPlace) {
  auto e = TNamedXMLElement::CreateNamed(u"e");
  e->SetAttribute(u"b", u"1");
  e->SetAttribute(u"a", u"2");
  // Setting b again must overwrite slot 0 rather than append, so the count stays 2 and the written
  // order does not change.
  e->SetAttribute(u"b", u"&lt;3");
  ASSERT_EQ(e->GetAttributeCount(), 2);
  EXPECT_EQ(Utf8(e->GetAttributeAt(0).Name), "b");
  // Access by index gives the raw value, while GetAttribute decodes it; the same attribute
  // therefore reads as "&lt;3" here and "<3" below.
  EXPECT_EQ(Utf8(e->GetAttributeAt(0).Value), "&lt;3");
  EXPECT_EQ(Utf8(e->GetAttribute(u"b")), "<3");
  EXPECT_EQ(e->GetAttribute(u"missing"), u"");
  // The valid indexes are 0 and 1; an index equal to the count throws, whereas a missing name just
  // gives an empty string.
  EXPECT_THROW(e->GetAttributeAt(2), core::EAssertionFailed);
}

TEST(XmlElement, InsertBeyondEndLeavesEmptySlotsThatSiblingLinksSkip) {
  auto e = TNamedXMLElement::CreateNamed(u"e");
  TXMLElement* c0 = e->AddElement(u"c0");
  TXMLElement* c1 = e->AddElement(u"c1");
  auto late = TNamedXMLElement::CreateNamed(u"late");
  // Two children exist, so inserting at 5 pads slots 2 to 4 with null and brings the count to 6.
  // Code that walks children by index must therefore expect null.
  ASSERT_TRUE(e->InsertChild(5, late.Get()));
  EXPECT_EQ(e->GetChildCount(), 6);
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(e->GetChild(i), nullptr);
  EXPECT_EQ(c1->GetNextSibling(), late.Get());
  EXPECT_EQ(late->GetPrevSibling(), c1);
  EXPECT_EQ(c0->GetNextSibling(), c1);
  EXPECT_EQ(e->FindChild(u"late"), late.Get());
  EXPECT_THROW(e->InsertChild(-1, TNamedXMLElement::CreateNamed(u"x").Get()), core::EAssertionFailed);
  // A node already in a tree is refused rather than given a second parent.
  EXPECT_FALSE(e->InsertChild(0, c0));
}

TEST(XmlElement, ReleasingAChildInATreeTakesItOut) {
  auto e = TNamedXMLElement::CreateNamed(u"e");
  TXMLElement* a = e->AddElement(u"a");
  TXMLElement* b = e->AddElement(u"b");
  TXMLElement* c = e->AddElement(u"c");
  // Freeing a child closes the gap in its parent: c moves from slot 2 to slot 1 and the sibling
  // links of a and c are joined. The pointer b must not be used after this.
  b->Free();
  ASSERT_EQ(e->GetChildCount(), 2);
  EXPECT_EQ(a->GetNextSibling(), c);
  EXPECT_EQ(c->GetPrevSibling(), a);
  // The returned reference keeps the node alive once the tree has let go of it, so its parent can
  // still be queried.
  auto detached = e->DetachChild(a);
  EXPECT_EQ(detached->Parent(), nullptr);
  EXPECT_EQ(e->GetChildCount(), 1);
  EXPECT_TRUE(e->RemoveChildByName(u"c", true));
  EXPECT_EQ(e->GetChildCount(), 0);
}

TEST(XmlElement, EmptyElementFlag) {
  auto e = TNamedXMLElement::CreateNamed(u"e");
  EXPECT_TRUE(e->SetEmptyElement(true));
  EXPECT_TRUE(e->EmptyElement());
  // Content and the flag exclude each other: adding text clears the flag, and setting it again
  // while the text is there is refused with false.
  e->AddText(u"x");
  EXPECT_FALSE(e->EmptyElement());
  EXPECT_FALSE(e->SetEmptyElement(true));
  EXPECT_FALSE(e->EmptyElement());
}

TEST(XmlElement, AssignCopiesTreeOfSameClassAndOnlyAttributesOtherwise) {
  auto src = Parse("<a k='v'>t<b x='1'/><!--c--></a>");
  ASSERT_TRUE(src);
  auto copy = TNamedXMLElement::CreateNamed(u"other");
  copy->Assign(src.Get());
  // Equal output means the tag name was copied too, since "other" would otherwise still show. The
  // writer leaves comments out, so this comparison covers the tag, attributes, text and child b.
  EXPECT_EQ(Written(copy.Get()), Written(src.Get()));
  auto text = core::New<TXMLText>(u"zz");
  text->Assign(src.Get());
  // The classes differ here, so the text node keeps its own content and gains only the attribute
  // k.
  EXPECT_EQ(text->RawText, u"zz");
  EXPECT_EQ(Utf8(text->GetAttribute(u"k")), "v");
}

TEST(XmlLoad, TextOfAnElementIncludesCommentMarkup) {
  auto a = Parse("<a>x<!-- c -->y&amp;</a>");
  ASSERT_TRUE(a);
  // Text joins three children: "x", the comment with its markup, and "y&amp;", whose reference is
  // decoded on the way. The comment is thus child 1.
  EXPECT_EQ(Utf8(a->Text()), "x<!-- c -->y&");
  EXPECT_EQ(Utf8(a->GetChild(1)->NodeName()), "#comment");
}

TEST(XmlLoad, ResultsAndRootSelection) {
  EXPECT_TRUE(Parse("<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e 'x'>]><a/>"));
  // The root is searched for by name among the top-level elements, so the leading z is passed
  // over; with b alone there is no match and the result is null.
  EXPECT_TRUE(Parse("<z/><a><b/></a>"));
  EXPECT_FALSE(Parse("<b/>"));
  struct {
    const char* Xml;
    int32_t Result;
  } cases[] = {
      {"", 1},            // no converter fits
      {"<a><b></a>", 2},  // end tag does not match
      {"<a>", 2},         // open at the end
      {"<a><a></a>", 2},  // an inner end tag does not close the outer element
      {"<a x='1'>", 2},  {"<a></a>", 0}, {"<a x = \"1\" y='2'/>", 0}, {"text only", 0},
  };
  for (auto& c : cases) {
    auto root = TNamedXMLElement::CreateNamed(u"root");
    auto m = MemoryOf(c.Xml);
    // 0 means the input was read to a balanced end, even if it holds no element at all; faults in
    // structure come back as codes, whereas broken syntax throws.
    EXPECT_EQ(ParseXML(m.Get(), root.Get()), c.Result) << c.Xml;
  }
  auto m = MemoryOf("<a/>");
  EXPECT_EQ(ParseXML(m.Get(), nullptr), 3);
}

TEST(XmlLoad, SyntaxErrorsGiveTheirMessages) {
  struct {
    const char* Xml;
    const char* Message;
  } cases[] = {
      {"<a></a x='1'>", "Analyzer Error"},
      {"<a></a/>", "Analyzer Error"},
      {"<a x='1' / >", "Analyzer Error"},
      {"<a x></a>", "Analyzer Error"},
      {"<a x='1></a>", "Analyzer Error"},
      {"<?", "Analyzer Error"},
      {"<!", "Analyzer Error"},
      {"<!-x->", "Analyzer Error"},
      {"<![CDAT[x]]>", "Analyzer Error"},
      {"<![CDATA[x]", "Analyzer Error"},
      {"<a*>", "Aalyzer Error"},
      {"<!#>", "Anayzer Error"},
      {"<\xe5\x90\x8d/>", "Analyzer Error"},  // a tag name starting from 256 up
      {"<a <b>", "Analyzer Error"},
      {"<!DOCTYPE a ]>", "Analyzer Error"},
      {"<!DOCTYPE a [[ ]>", "Analyzer Error"},
  };
  for (auto& c : cases) {
    try {
      Parse(c.Xml);
      // Without this line an input that parses would pass unnoticed, as the checks sit in the
      // handler. Messages are compared letter for letter.
      ADD_FAILURE() << "no error for " << c.Xml;
    } catch (const core::EAssertionFailed& e) {
      EXPECT_EQ(e.Text(), c.Message) << c.Xml;
      EXPECT_EQ(e.Source(), "xml_analyzer.cpp");
    }
  }
}

TEST(XmlLoad, TooDeepNestingFailsInsteadOfOverflowingTheStack) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  // What counts is that the call returns: a stack overflow would end the whole test process
  // instead of failing one check.
  EXPECT_FALSE(Parse(deep));
  std::string fine;
  for (int i = 0; i < 500; ++i) fine += "<a>";
  for (int i = 0; i < 500; ++i) fine += "</a>";
  // The depth limit must leave room for 500 nested elements.
  EXPECT_TRUE(Parse(fine));
}

TEST(XmlWrite, LinesBackToBack) {
  auto a = Parse("<a k=\"v\"><b/></a>");
  ASSERT_TRUE(a);
  // The child's two spaces follow the start tag directly, because the stream writer puts no line
  // breaks between items.
  EXPECT_EQ(Written(a.Get()), "<a k=\"v\">  <b/></a>");
  EXPECT_EQ(Written(a.Get(), -1), "<a k=\"v\"><b/></a>");
  auto c = Parse("<a><!--x--></a>");
  EXPECT_EQ(Written(c.Get()), "<a></a>");
  auto d = Parse("<a><![CDATA[<&>]]></a>");
  EXPECT_EQ(Written(d.Get()), "<a><![CDATA[<&>]]></a>");
}

TEST(XmlWrite, UserTextCannotBreakTheDocument) {
  auto e = TNamedXMLElement::CreateNamed(u"style");
  e->SetAttribute(u"name", u"Tom & \"Jerry\" <3");
  // Ampersands that already begin a valid reference are left alone, while the bare one in "Tom & "
  // is escaped. Escaping both would turn "&amp;" into "&amp;amp;" and change the value on reading.
  e->SetAttribute(u"kept", u"&amp;&#x41;");
  e->AddText(u"a < b && c]]>d");
  const std::string out = Written(e.Get());
  EXPECT_EQ(out,
            "<style name=\"Tom &amp; &quot;Jerry&quot; &lt;3\" kept=\"&amp;&#x41;\">a &lt; b &amp;&amp; "
            "c]]&gt;d</style>");
  auto m = MemoryOf(out);
  auto back = LoadXMLStream(m.Get(), u"style");
  ASSERT_TRUE(back);
  EXPECT_EQ(Utf8(back->GetAttribute(u"name")), "Tom & \"Jerry\" <3");
  EXPECT_EQ(Utf8(back->Text()), "a < b && c]]>d");
  // The escaped form of user text reads back as the text itself.
  e->SetAttribute(u"esc", EscapeXMLValue(u"\"<&>'\t"));
  EXPECT_EQ(Utf8(e->GetAttribute(u"esc")), "\"<&>'\t");
}

TEST(XmlWrite, NamesAndLoneCarriageReturnsAreWrittenSoReadersKeepThem) {
  // Each character a name cannot hold becomes one underscore, so "1 bad<name>" turns into
  // "__bad_name_" with its length kept; an empty name becomes a single underscore.
  auto e = TNamedXMLElement::CreateNamed(u"1 bad<name>");
  e->SetAttribute(u"a b", u"1");
  e->SetAttribute(u"", u"2");
  e->SetAttribute(u"\u00E9t\u00E9.x-1", u"3");  // a valid name is kept as it is
  // XML readers turn a literal CR into LF, so a lone CR survives only as a reference. The CR LF
  // pair is written as it is.
  e->AddElement(u"-x\u00D7y")->AddText(u"one\rtwo\r\nthree\r");
  const std::string out = Written(e.Get(), -1);
  EXPECT_EQ(out,
            "<__bad_name_ a_b=\"1\" _=\"2\" \xC3\xA9t\xC3\xA9.x-1=\"3\">"
            "<_x_y>one&#13;two\r\nthree&#13;</_x_y></__bad_name_>");
  const core::test_support::TTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  core::test_support::WriteAll(folder.Native("n.xml"), out);
  // Outside parsers judge the output here, so xmllint and python3 must be installed where the
  // tests run.
  EXPECT_TRUE(core::test_support::RunQuietly("xmllint --noout '" + folder.Native("n.xml") + "'"));
  // ElementTree reads the lone CRs back as CRs (and the CR LF as the LF a reader makes of it).
  EXPECT_TRUE(core::test_support::RunQuietly(
      "python3 -c \"import sys, xml.etree.ElementTree as T; "
      "sys.exit(T.parse(sys.argv[1]).getroot()[0].text != 'one\\rtwo\\nthree\\r')\" '" +
      folder.Native("n.xml") + "'"));
}

TEST(XmlWrite, EscapeXMLTextIsNeverCutShort) {
  UString big(100000, u'<');
  core::TByteString s = EscapeXMLText(big);
  // Each "<" takes six characters, the length of a hexadecimal reference such as &#x22;, so 100000
  // of them give 600000.
  EXPECT_EQ(s.Length(), 600000);
  // U+0001 has no form in XML, not even a reference.
  EXPECT_EQ(std::string(EscapeXMLText(u"a'\"\x01\t").View()), "a'&#x22;\xEF\xBF\xBD&#x09;");
}

TEST(XmlWrite, StringsGetOneItemPerLine) {
  auto a = Parse("<a x='1'>t<!--c--><b/></a>");
  auto list = core::New<core::TStringList>();
  WriteXMLToStrings(a.Get(), list.Get(), 1);
  // The five items are start tag, text, comment, child and end tag. The comment still takes an
  // item, an empty one, and text gets no indentation. Starting at depth 1 puts two spaces before a
  // and four before b.
  ASSERT_EQ(list->GetCount(), 5);
  EXPECT_EQ(Utf8(list->GetString(0)), "  <a x=\"1\">");
  EXPECT_EQ(Utf8(list->GetString(1)), "t");
  EXPECT_EQ(Utf8(list->GetString(2)), "");
  EXPECT_EQ(Utf8(list->GetString(3)), "    <b/>");
  EXPECT_EQ(Utf8(list->GetString(4)), "  </a>");
  // A CDATA section is one item with the section, as the stream writer writes it.
  auto c = Parse("<a><![CDATA[<x>]]></a>");
  auto lines = core::New<core::TStringList>();
  WriteXMLToStrings(c.Get(), lines.Get(), 0);
  ASSERT_EQ(lines->GetCount(), 3);
  EXPECT_EQ(Utf8(lines->GetString(1)), "<![CDATA[<x>]]>");
}

TEST(XmlLoad, DeepDeclarationsFailInsteadOfOverflowingTheStack) {
  std::string deep = "<!DOCTYPE a [";
  for (int i = 0; i < 100000; ++i) deep += "<!X ";
  try {
    Parse(deep + "]><a/>");
    ADD_FAILURE() << "no error";
  } catch (const core::EAssertionFailed& e) {
    // Nested declarations that go too deep throw, unlike nested elements, which give a null
    // result.
    EXPECT_EQ(e.Text(), "Analyzer Error");
  }
  std::string fine = "<!DOCTYPE a [";
  for (int i = 0; i < 200; ++i) fine += "<!X ";
  for (int i = 0; i < 200; ++i) fine += ">";
  EXPECT_TRUE(Parse(fine + "]><a/>"));
}

// Plain ASCII whose byte pairs look like UTF-16 to the statistics (digits and
// spaces alternate): valid UTF-8 without a zero byte is read as it is.
TEST(XmlLoad, AsciiThatLooksLikeUtf16IsReadAsText) {
  std::string d;
  // Nine bytes come before the value, so inside it every 16-bit unit pairs a space with a digit.
  // One byte stays constant while the other varies, as in UTF-16, and 400 digits let that pattern
  // outweigh the tag around it.
  for (int i = 0; i < 400; ++i) d += std::to_string(1 + i % 9) + " ";
  auto path = Parse("<path d=\"" + d + "\"/>", u"path");
  ASSERT_TRUE(path);
  EXPECT_EQ(Utf8(path->GetAttribute(u"d")), d);
}

// Eight threads load their own files at once, again and again: each tree
// equals the one a single thread loads.
TEST(XmlThreads, LoadsOnSeveralThreadsGiveTheSingleThreadedTrees) {
  core::test_support::TTempFolder dir;
  std::vector<UString> files;
  std::vector<std::string> expected;
  // t % 4 picks the encoding, so marked UTF-8, UTF-16 and plain UTF-8 are read side by side. The
  // numeric references start 97 apart per file with only 40 items each, so no two files share one
  // and a mix-up between threads shows in the tree.
  for (int t = 0; t < 8; ++t) {
    std::string xml = "<doc n=\"" + std::to_string(t) + "\">";
    for (int i = 0; i < 40; ++i)
      xml += "<e i=\"" + std::to_string(i) + "\" s=\"&lt;&#x41;&#" + std::to_string(0x100 + t * 97 + i) +
             ";\">t" + std::to_string(t) + "&amp;\xC3\xA9<![CDATA[c]]><!--x--></e>";
    xml += "</doc>";
    std::string bytes = xml;
    if (t % 4 == 1) bytes = "\xEF\xBB\xBF" + xml;  // marked UTF-8
    if (t % 4 == 2) {                              // UTF-16 LE with its mark
      const UString wide = core::UTF8ToUTF16(xml);
      bytes = "\xFF\xFE";
      // Little-endian order: the low byte of each unit goes first.
      for (char16_t c : wide) bytes += std::string{char(c & 0xFF), char(c >> 8)};
    }
    const std::string name = "t" + std::to_string(t) + ".xml";
    core::test_support::WriteAll(dir.Path() + "/" + name, bytes);
    files.push_back(core::AsciiToUString(dir.Path() + "/" + name));
    auto doc = LoadXMLFile(files.back(), u"doc");
    ASSERT_TRUE(doc);
    expected.push_back(Written(doc.Get(), -1));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it; files and expected are complete
    // by now and only read, so they need no lock.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 1000; ++round) {
        // An exception that left the thread function would terminate the process, so it is counted
        // as a wrong result.
        try {
          auto doc = LoadXMLFile(files[size_t(t)], u"doc");
          if (!doc || Written(doc.Get(), -1) != expected[size_t(t)]) ++wrong;
        } catch (...) {
          ++wrong;
        }
      }
    });
  }
  // Joining comes before the counter is read, and before the locals and the folder the threads use
  // are destroyed.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace os

namespace os {
namespace {

// Inputs that a careless loader would read in quadratic time; each must load
// at once (a hang here would show as a time-out of the test run).
TEST(XmlLoad, PathologicalInputsStayLinear) {
  std::string many = "<a";
  for (int i = 0; i < 100000; ++i) many += " n" + std::to_string(i) + "='v'";
  // The repeated name replaces the value at index 5 and adds no entry. Comparing each new name
  // with all earlier ones would take about five billion steps.
  many += " n5='last'/>";
  auto m = core::test_support::MemoryOf(many);
  auto a = LoadXMLStream(m.Get(), u"a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetAttributeCount(), 100000);
  EXPECT_EQ(a->GetAttribute(u"n5"), u"last");
  EXPECT_EQ(a->IndexOfAttribute(u"n5"), 5);
  TNamedXMLElement e;
  // If each "&" searched the rest of the text for its ";", 300000 of them would cost some 45
  // billion steps. The text is tried without a semicolon and with one at the very end.
  UString amps(300000, u'&');
  EXPECT_EQ(e.DecodeText(amps).size(), amps.size());
  EXPECT_EQ(e.DecodeText(amps + u";").size(), amps.size() + 1);
  auto w = TNamedXMLElement::CreateNamed(u"w");
  w->SetAttribute(u"v", amps + u";");
  auto out = core::New<core::TMemoryStream>();
  WriteXMLToStream(w.Get(), out.Get(), 0);
  // Each "&" is written as the five bytes "&amp;", which makes 1500000 before the tag is counted.
  EXPECT_GT(out->GetSize(), 1500000);
}

}  // namespace
}  // namespace os
