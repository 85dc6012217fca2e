// The model against ElementTree: files it generated load to what it reads
// from them, and what we write is well-formed (xmllint), reads back equal
// with our loader and with ElementTree.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

constexpr int kFiles = 200;

std::string Hex(const UString& S) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : ToUtf8(S)) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The text a child contributes to its parent's text or a tail.
bool AppendText(TXMLElement* C, UString& Text) {
  if (dynamic_cast<TXMLComments*>(C)) return true;
  if (auto* cdata = dynamic_cast<TXMLCDATA*>(C)) {
    const UString& raw = cdata->RawText;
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
  Out += "E " + Hex(E->NodeName()) + "\n";
  for (int32_t i = 0; i < E->GetAttributeCount(); ++i) {
    const UString& name = E->GetAttributeAt(i).Name;
    Out += "A " + Hex(name) + " " + Hex(E->GetAttribute(name)) + "\n";
  }
  UString text, tail;
  TXMLElement* last = nullptr;
  for (int32_t i = 0; i < E->GetChildCount(); ++i) {
    TXMLElement* c = E->GetChild(i);
    if (!c) continue;
    if (AppendText(c, last ? tail : text)) continue;
    if (!last && !text.empty()) Out += "T " + Hex(text) + "\n";
    if (last) {
      if (!tail.empty()) Out += "L " + Hex(tail) + "\n";
      tail.clear();
    }
    Dump(c, Out);
    last = c;
  }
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
  static void SetUpTestSuite() {
    Dir = new TTempFolder;
    Ok = RunQuietly("python3 '" + Script() + "' '" + Dir->Path() + "' " + std::to_string(kFiles));
  }
  static void TearDownTestSuite() { delete Dir; }
  static std::string Script() { return ::test_support::TestDataDir() + "/make/make_xml_corpus.py"; }
  static std::string Name(const char* Prefix, int I, const char* Ext) {
    char buf[64];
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
        const std::string d = DumpOf(again.Get());
        f2->WriteData(d.data(), int32_t(d.size()));
      }
    }
  }
  EXPECT_TRUE(RunQuietly("xmllint --noout" + compact + indented));
  const std::string script = "'" + Script() + "' --dump";
  EXPECT_TRUE(RunQuietly("python3 '" + Script() + "' --compare '" + Dir->Path() + "' " +
                         std::to_string(kFiles) + " c"));
  EXPECT_TRUE(RunQuietly("cd '" + Dir->Path() + "' && python3 " + script +
                         " i_*.xml > et.txt && cat i_*.ours | cmp -s - et.txt"));
}

}  // namespace
}  // namespace os
