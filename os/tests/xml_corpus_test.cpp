// The model against ElementTree: files it generated load to what it reads
// from them, and what we write is well-formed (xmllint), reads back equal
// with our loader and with ElementTree.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "os/xml_dom.h"
#include "tests/support/test_paths.h"

namespace os {
namespace {

using core::test_support::ReadAll;
using core::test_support::RunQuietly;
using core::test_support::TTempFolder;

// The corpus files are numbered from 000 to 199, and the comparing script is given the same count.
constexpr int kFiles = 200;

std::string Hex(const UString& S) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // The bytes are taken as unsigned, as a negative char would index outside kDigits. U+00E9 is C3
  // A9 in UTF-8 and gives "c3a9". Hex digits keep spaces and line breaks in a text from upsetting
  // the line-based dump.
  for (unsigned char c : ToUtf8(S)) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The text a child contributes to its parent's text or a tail.
bool AppendText(TXMLElement* C, UString& Text) {
  // A comment adds nothing but counts as handled, so the text on both sides of it joins into one
  // run. Comments and CDATA are tested before TXMLText so that a class derived from it is not
  // taken for plain text.
  if (dynamic_cast<TXMLComments*>(C)) return true;
  if (auto* cdata = dynamic_cast<TXMLCDATA*>(C)) {
    const UString& raw = cdata->RawText;
    // The opening delimiter has 9 characters and the closing one 3: "<![CDATA[ab]]>" has 14, so 14
    // - 12 = 2 are taken from 9 on, "ab". RawText must hold both delimiters, or the length would
    // wrap around.
    Text += raw.substr(9, raw.size() - 12);
    return true;
  }
  if (dynamic_cast<TXMLText*>(C)) {
    Text += C->Text();
    return true;
  }
  return false;
}

// The dump format of tests/data/make/make_xml_corpus.py.
void Dump(TXMLElement* E, std::string& Out) {
  // For <a>x<b/>y</a> the lines are E 61, T 78, E 62, /, L 79, /. An empty text or tail gets no
  // line.
  Out += "E " + Hex(E->NodeName()) + "\n";
  for (int32_t i = 0; i < E->GetAttributeCount(); ++i) {
    const UString& name = E->GetAttributeAt(i).Name;
    Out += "A " + Hex(name) + " " + Hex(E->GetAttribute(name)) + "\n";
  }
  UString text, tail;
  // The child element dumped last. While it is null, character data belongs to the element's own
  // text, and afterwards to the tail of that child.
  TXMLElement* last = nullptr;
  for (int32_t i = 0; i < E->GetChildCount(); ++i) {
    TXMLElement* c = E->GetChild(i);
    if (!c) continue;
    if (AppendText(c, last ? tail : text)) continue;
    // The text has to be written before the first child element is dumped; later children find
    // last set and write the tail between them instead.
    if (!last && !text.empty()) Out += "T " + Hex(text) + "\n";
    if (last) {
      if (!tail.empty()) Out += "L " + Hex(tail) + "\n";
      tail.clear();
    }
    Dump(c, Out);
    last = c;
  }
  // Without child elements the loop has not written the text yet, so it is written here.
  if (!last && !text.empty()) Out += "T " + Hex(text) + "\n";
  if (last && !tail.empty()) Out += "L " + Hex(tail) + "\n";
  Out += "/\n";
}

std::string DumpOf(TXMLElement* E) {
  std::string out;
  Dump(E, out);
  return out;
}

class XmlCorpus : public ::testing::Test {
 protected:
  // The corpus is made once per build tree; the suite writes beside its files, so it
  // works on a copy of its own.
  static void SetUpTestSuite() {
    // Made before the corpus is looked for, so TearDownTestSuite can delete it even when the copy
    // failed.
    Dir = new TTempFolder;
    const std::string corpus = ::test_support::FixtureDir("xml_corpus");
    std::error_code error;
    if (!corpus.empty())
      std::filesystem::copy(corpus, Dir->Path(), std::filesystem::copy_options::recursive, error);
    // Each test asserts this first, so a missing corpus or a failed copy is reported as such and
    // not as a file that does not load.
    Ok = !corpus.empty() && !error;
  }
  static void TearDownTestSuite() { delete Dir; }
  static std::string Script() { return ::test_support::TestDataDir() + "/make/make_xml_corpus.py"; }
  static std::string Name(const char* Prefix, int I, const char* Ext) {
    char buf[64];
    // The number is padded to three digits, as in x_007.xml, so that the shell's sorted wildcards
    // list the files in number order.
    std::snprintf(buf, sizeof buf, "%s_%03d.%s", Prefix, I, Ext);
    return buf;
  }
  static core::TRef<TNamedXMLElement> Load(const std::string& File) {
    return LoadXMLFile((*Dir)(File), u"doc");
  }

  static TTempFolder* Dir;
  static bool Ok;
};

TTempFolder* XmlCorpus::Dir = nullptr;
bool XmlCorpus::Ok = false;

TEST_F(XmlCorpus, LoadsWhatElementTreeReads) {
  ASSERT_TRUE(Ok);
  for (int i = 0; i < kFiles; ++i) {
    auto doc = Load(Name("x", i, "xml"));
    ASSERT_TRUE(doc) << i;
    EXPECT_EQ(DumpOf(doc.Get()), ReadAll(Dir->Native(Name("x", i, "expect")))) << Name("x", i, "xml");
  }
}

TEST_F(XmlCorpus, WrittenFilesAreWellFormedAndReadBackEqual) {
  ASSERT_TRUE(Ok);
  std::string compact, indented;
  for (int i = 0; i < kFiles; ++i) {
    auto doc = Load(Name("x", i, "xml"));
    ASSERT_TRUE(doc) << i;
    for (int32_t depth : {-1, 0}) {
      const std::string out = Name(depth < 0 ? "c" : "i", i, "xml");
      auto f = OpenFileStreamReadWrite((*Dir)(out), true);
      ASSERT_TRUE(WriteXMLToStream(doc.Get(), f.Get(), depth));
      // The stream is released before the file is loaded again, so the reading does not depend on
      // anything the stream still holds.
      f.Reset();
      (depth < 0 ? compact : indented) += " '" + Dir->Native(out) + "'";
      auto again = Load(out);
      ASSERT_TRUE(again) << out;
      // Without indentation nothing changes; with it only whitespace is added,
      // which ElementTree must then read exactly as we do (checked below).
      if (depth < 0) {
        EXPECT_EQ(DumpOf(again.Get()), DumpOf(doc.Get())) << out;
      }
      if (depth == 0) {
        auto f2 = OpenFileStreamReadWrite((*Dir)(Name("i", i, "ours")), true);
        // Our reading of the indented file is stored beside it and compared with ElementTree's
        // reading of all such files in one run at the end.
        const std::string d = DumpOf(again.Get());
        f2->WriteData(d.data(), int32_t(d.size()));
      }
    }
  }
  // One call checks all 400 files; a single malformed one makes the exit status non-zero.
  EXPECT_TRUE(RunQuietly("xmllint --noout" + compact + indented));
  const std::string script = "'" + Script() + "' --dump";
  EXPECT_TRUE(RunQuietly("python3 '" + Script() + "' --compare '" + Dir->Path() + "' " +
                         std::to_string(kFiles) + " c"));
  // Both wildcards expand in the same number order, so the joined dumps line up. The status of the
  // pipe is that of cmp, which fails on the first differing byte.
  EXPECT_TRUE(RunQuietly("cd '" + Dir->Path() + "' && python3 " + script +
                         " i_*.xml > et.txt && cat i_*.ours | cmp -s - et.txt"));
}

// --- What our writer makes of any text ---------------------------------------

// Random strings of what breaks careless writers: controls, non-characters,
// unpaired surrogates, every kind of "&" form, markup characters.
UString RandomAwkwardText(std::mt19937_64& Random, bool WithCR) {
  static const char16_t* const kPieces[] = {
      u"&amp;",  u"&#65;",     u"&#65 x;",    u"&#x1F600;", u"&#0;", u"&#1;",       u"&#xD800;", u"&#X41;",
      u"&lt",    u"&unknown;", u"&",          u"&#;",       u"&#x;", u"]]>",        u"]]",       u"--",
      u"-->",    u"<",         u">",          u"\"",        u"'",    u"&#1114112;", u"&#xFFFE;", u"&quot;",
      u"\u00e9", u"\u4e2d",    u"\U0001F600", u"a",         u"b c",  u";"};
  UString out;
  // Up to 11 pieces are joined, and neighbours can form new trouble: "]]" followed by ">" closes a
  // CDATA section, and D800 followed by DC00 becomes a valid pair.
  for (int n = int(Random() % 12); n > 0; --n) {
    const int kind = int(Random() % 4);
    if (kind == 0) {
      out += kPieces[Random() % (sizeof kPieces / sizeof *kPieces)];
    } else if (kind == 1) {
      char16_t c = char16_t(Random() % 32);
      // A CR becomes LF where the caller could not expect it back from a parser.
      if (c == 13 && !WithCR) c = 10;
      out += c;
    } else if (kind == 2) {
      static const char16_t kOdd[] = {0xFFFE, 0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFD, 0x7F, 0x85};
      out += kOdd[Random() % (sizeof kOdd / sizeof *kOdd)];
    } else {
      out += char16_t(0x20 + Random() % 0x60);
    }
  }
  return out;
}

// What a plain text becomes in XML: the characters XML cannot hold are U+FFFD.
UString Representable(const UString& Text) {
  UString out;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    const bool pair =
        c >= 0xD800 && c < 0xDC00 && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] < 0xE000;
    // Both halves of a pair are kept and the index steps over the second, which would otherwise be
    // met alone and replaced. D800 followed by "a" becomes U+FFFD and "a".
    if (pair) {
      out += c;
      out += Text[++i];
    } else if ((c < 32 && c != 9 && c != 10 && c != 13) || (c >= 0xD800 && c < 0xE000) || c >= 0xFFFE) {
      out += char16_t(0xFFFD);
    } else {
      // Tab, LF and CR come through here unchanged, so an escaped attribute must bring them back
      // as they were and not as the spaces that XML makes of them when written raw.
      out += c;
    }
  }
  return out;
}

TEST_F(XmlCorpus, AnyTextIsWrittenWellFormedAndReadsBackAsMeant) {
  ASSERT_TRUE(Ok);
  // The fixed seed gives the same documents in each run, so a failing file name can be reproduced.
  std::mt19937_64 random(6);
  constexpr int kDocs = 200;
  std::string files;
  for (int d = 0; d < kDocs; ++d) {
    auto doc = TNamedXMLElement::CreateNamed(u"doc");
    std::vector<UString> plain;
    for (int k = 0; k < 4; ++k) {
      TXMLElement* e = doc->AddElement(u"e");
      // Raw values: CR only in attributes (in content XML itself turns CR into LF).
      e->SetAttribute(u"raw", RandomAwkwardText(random, true));
      // The unescaped text is kept to be compared, by position, with the attribute read back
      // below.
      plain.push_back(RandomAwkwardText(random, true));
      e->SetAttribute(u"plain", EscapeXMLValue(plain.back()));
      e->AddText(random() % 2 ? EscapeXMLValue(RandomAwkwardText(random, true))
                              : RandomAwkwardText(random, false));
      // The random part may itself hold "--" or "-->", which the writer has to turn into a
      // well-formed comment.
      auto comment = core::New<TXMLComments>(u"<!--" + RandomAwkwardText(random, true) + u"-->");
      e->InsertChild(e->GetChildCount(), comment.Get());
      UString section = RandomAwkwardText(random, false);
      // Searching again from the start matters, as an erasure can join a new delimiter: "]]]]>>"
      // first becomes "]]>" and then the empty string.
      for (size_t at; (at = section.find(u"]]>")) != UString::npos;) section.erase(at, 3);
      // About one section in four is given without its delimiters, so the writer also meets CDATA
      // whose raw text lacks them.
      auto cdata = core::New<TXMLCDATA>(random() % 4 ? u"<![CDATA[" + section + u"]]>" : section);
      TXMLElement* c = e->AddElement(u"c");
      c->InsertChild(0, cdata.Get());
    }
    const std::string name = Name("u", d, "xml");
    auto f = OpenFileStreamReadWrite((*Dir)(name), true);
    // Odd documents are written indented and even ones without indentation, so both ways meet the
    // awkward text.
    ASSERT_TRUE(WriteXMLToStream(doc.Get(), f.Get(), d % 2 ? 0 : -1));
    f.Reset();
    files += " '" + Dir->Native(name) + "'";
    auto again = Load(name);
    ASSERT_TRUE(again) << name;
    int k = 0;
    for (TXMLElement* e = again->FindChild(u"e"); e; e = again->FindChild(u"e", e), ++k)
      EXPECT_EQ(e->GetAttribute(u"plain"), Representable(plain[size_t(k)])) << name;
    // Without this count a document that lost elements would pass, since the loop compares just
    // those it finds.
    EXPECT_EQ(k, 4);
    auto dump = OpenFileStreamReadWrite((*Dir)(Name("u", d, "ours")), true);
    const std::string text = DumpOf(again.Get());
    dump->WriteData(text.data(), int32_t(text.size()));
  }
  EXPECT_TRUE(RunQuietly("xmllint --noout" + files));
  // ElementTree reads each file as our loader does.
  EXPECT_TRUE(RunQuietly(
      "cd '" + Dir->Path() +
      "' && python3 '" + ::test_support::SourceDir() +
      "/tests/data/make/make_xml_corpus.py' --dump u_*.xml > u_et.txt && cat u_*.ours | cmp -s - u_et.txt"));
}

}  // namespace
}  // namespace os
