// INI documents on the clipboard behind a marker line, over this process's
// stand-in clipboard.
#include "gui/core/ini_clipboard.h"

#include <gtest/gtest.h>

#include <string>

#include "core/byte_string.h"
#include "core/utf8.h"
#include "gui/core/clipboard.h"
#include "ini/ini_document.h"
#include "ini/ini_text.h"
#include "os/file_api.h"
#include "platform/window/clipboard.h"

namespace gui {
namespace {

core::TRef<ini::TIniFile> Doc(const std::string& Text) {
  core::TRef<ini::TIniFile> d = core::New<ini::TIniFile>();
  d->LoadFromBytes(core::TByteString::FromString(Text));
  return d;
}

std::string Saved(ini::TIniFile* D) { return std::string(D->SaveToBytes(false).View()); }

class IniClipboard : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetClipboardBackend({}); }
  void TearDown() override { ReleaseGlobalClipboard(); }
};

const char kText[] =
    "[Main]\r\nname=Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD\r\nobject Root:Container\r\n  a=1\r\n"
    "  object Inner:Text\r\n    b=2\r\n  end\r\nend\r\n\r\n[Second]\r\nk=v\r\n";

TEST_F(IniClipboard, CopyThenPasteGivesTheSameDocument) {
  core::TRef<ini::TIniFile> source = Doc(kText);
  CopyIniToClipboard(source.Get(), u"effsection");
  core::UString text;
  GlobalClipboard()->GetText(text);
  // Marker, CR LF, the file text without its mark.
  EXPECT_EQ(text.substr(0, 12), u"effsection\r\n");
  EXPECT_NE(text[12], u'\uFEFF');
  EXPECT_EQ(core::StrToByteString(text.substr(12)).View(), Saved(source.Get()));
  core::TRef<ini::TIniFile> back = core::New<ini::TIniFile>();
  ASSERT_TRUE(PasteIniFromClipboard(back.Get(), u"effsection"));
  EXPECT_EQ(Saved(back.Get()), Saved(source.Get()));
  EXPECT_EQ(back->FindSection(u"Main")->ReadValueString(u"name", u""), u"Grüße \u4E2D");
}

TEST_F(IniClipboard, TheMarkerLineMatchesExactlyAndItsLineEndIsDropped) {
  struct TCase {
    const char16_t* Clipboard;
    bool Pasted;
    const char* Document;  // saved text after the paste
  };
  const TCase cases[] = {
      {u"Marker\r\n[A]\r\nk=1\r\n", true, "[A]\r\nk=1\r\n"},
      // Line ends changed on the way: the first section stays whole.
      {u"Marker\n[A]\nk=1\n", true, "[A]\r\nk=1\r\n"},
      {u"Marker\r[A]\rk=1\r", true, "[A]\r\nk=1\r\n"},
      {u"Marker\n\r[A]\r\nk=1\r\n", true, "[A]\r\nk=1\r\n"},
      // A file's mark its writer kept behind the marker line is no text.
      {u"Marker\r\n\uFEFF[A]\r\nk=1\r\n", true, "[A]\r\nk=1\r\n"},
      {u"Marker\n\uFEFF[A]\nk=1\n", true, "[A]\r\nk=1\r\n"},
      // More on the marker's line: another marker (a later version).
      {u"MarkerXY[A]\r\nk=1\r\n", false, "[Old]\r\nx=1\r\n"},
      {u"Marker0\r\n[A]\r\nk=1\r\n", false, "[Old]\r\nx=1\r\n"},
      {u"marker\r\n[A]\r\nk=1\r\n", false, "[Old]\r\nx=1\r\n"},
      {u"MARKER\r\n[A]\r\n", false, "[Old]\r\nx=1\r\n"},
      {u"Mark", false, "[Old]\r\nx=1\r\n"},
      {u"", false, "[Old]\r\nx=1\r\n"},
      {u"Marker", true, ""},  // the marker alone: an empty document
  };
  for (const TCase& c : cases) {
    GlobalClipboard()->SetAsText(c.Clipboard);
    core::TRef<ini::TIniFile> d = Doc("[Old]\r\nx=1\r\n");
    EXPECT_EQ(PasteIniFromClipboard(d.Get(), u"Marker"), c.Pasted) << std::string(core::StrToByteString(c.Clipboard).View());
    EXPECT_EQ(Saved(d.Get()), c.Document) << std::string(core::StrToByteString(c.Clipboard).View());
  }
}

TEST_F(IniClipboard, AMarkerBeyondASCIIIsComparedWhole) {
  // The prefix test decodes only the head of the text: characters of two to
  // four bytes must not be cut there.
  const core::UString marker = u"M\u00E4rker\U0001F600\u4E2D";
  struct TCase {
    core::UString Clipboard;
    bool Begins;
    bool Pasted;
  };
  const TCase cases[] = {
      {marker + u"\r\n[A]\r\nk=1\r\n", true, true},
      // Begins with the marker, but its line goes on: another marker.
      {marker + u"\U0001F600\U0001F600\U0001F600\U0001F600[A]\r\n", true, false},
      {u"M\u00E4rker\U0001F601\u4E2D\r\n[A]\r\n", false, false},
      {u"M\u00E4rker\U0001F600", false, false},
  };
  for (const TCase& c : cases) {
    GlobalClipboard()->SetAsText(c.Clipboard);
    EXPECT_EQ(GlobalClipboard()->TextBeginsWith(marker, false), c.Begins);
    core::TRef<ini::TIniFile> d = core::New<ini::TIniFile>();
    EXPECT_EQ(PasteIniFromClipboard(d.Get(), marker), c.Pasted);
  }
}

TEST_F(IniClipboard, ATextBeyondTheLoaderLimitIsRefusedAndTheDocumentKept) {
  core::UString huge = u"Marker\r\n[A]\r\nk=";
  huge.append(size_t(ini::kMaxIniTextSize), u'x');
  core::TRef<ini::TIniFile> d = Doc("[Old]\r\nx=1\r\n");
  EXPECT_FALSE(LoadIniFromClipboardText(d.Get(), huge, u"Marker"));
  EXPECT_EQ(Saved(d.Get()), "[Old]\r\nx=1\r\n");
  // Multi-byte characters pass the limit in UTF-8 before they do in UTF-16.
  core::UString wide = u"Marker\r\n[A]\r\nk=";
  wide.append(size_t(ini::kMaxIniTextSize / 2), u'\u4E2D');
  EXPECT_FALSE(LoadIniFromClipboardText(d.Get(), wide, u"Marker"));
  EXPECT_EQ(Saved(d.Get()), "[Old]\r\nx=1\r\n");
}

TEST_F(IniClipboard, ADocumentWhoseTextBeginsWithAMarkComesBackTheSame) {
  // Its first key's name begins with U+FEFF: the file keeps its own mark in
  // front, and so does the clipboard text, since the paste drops one.
  core::TRef<ini::TIniFile> source = Doc("\xEF\xBB\xBF\xEF\xBB\xBFk=1\r\n[A]\r\nx=2\r\n");
  ASSERT_TRUE(source->TextNeedsMark());
  CopyIniToClipboard(source.Get(), u"Marker");
  core::TRef<ini::TIniFile> back = core::New<ini::TIniFile>();
  ASSERT_TRUE(PasteIniFromClipboard(back.Get(), u"Marker"));
  EXPECT_EQ(Saved(back.Get()), Saved(source.Get()));
  EXPECT_EQ(back->ReadValueString(u"\uFEFFk", u""), u"1");
}

// Saved documents whose bytes are their text's, and others: characters
// beyond U+FFFF in either UTF-8 form, a mark of the document's own, a NUL.
const char* const kDocuments[] = {
    kText,
    "[A]\r\nk=\xF0\x9F\x98\x80 four bytes\r\n",
    "[A]\r\nk=\xED\xA0\xBD\xED\xB8\x80 a pair of three\r\n",
    "\xEF\xBB\xBF\xEF\xBB\xBFk=1\r\n[A]\r\nx=2\r\n",
    "[A]\r\nk=\xEF\xBB\xBF\xE4\xB8\xAD\r\n",
};

TEST_F(IniClipboard, ACopyStoresTheBytesOfItsText) {
  for (const char* text : kDocuments) {
    core::TRef<ini::TIniFile> source = Doc(text);
    // What the text route stores (SetText encodes the text).
    const std::string expected = os::ToUtf8(IniClipboardText(source.Get(), u"Marker"));
    EXPECT_EQ(IniClipboardUtf8(source.Get(), u"Marker"), expected) << text;
    CopyIniToClipboard(source.Get(), u"Marker");
    std::string stored;
    ASSERT_TRUE(platform::GetClipboardText(stored));
    EXPECT_EQ(stored, expected) << text;
  }
  EXPECT_EQ(IniClipboardUtf8(nullptr, u"M\u00E4rker"), "M\xC3\xA4rker\r\n");
}

TEST_F(IniClipboard, APasteOfTheClipboardsBytesLoadsWhatItsTextLoads) {
  const std::string head = "Marker\r\n";
  struct TCase {
    std::string Clipboard;
    bool AsBytes;  // read as the clipboard's bytes, not decoded
  };
  const TCase cases[] = {
      {head + kText, true},
      {head + "\xEF\xBB\xBF[A]\r\nk=1\r\n", true},
      {"Marker\n[A]\nk=\xE4\xB8\xAD\n", true},
      {head + std::string("[A]\r\nk=1\0[B]\r\n", 14), true},  // the text ends at the NUL
      {head + "[A]\r\nk=\xF0\x9F\x98\x80\r\n", false},
      {head + "[A]\r\nk=\xED\xA0\xBD\xED\xB8\x80\r\n", false},
      {head + "[A]\r\nk=\xFF\xC3(\r\n", false},
      {head + "[A]\r\nk=\xC0\x80[B]\r\n", false},  // decodes to a NUL there
      {head + "[A]\r\nk=1\r\n\xE2\x82", false},
      {"marker\r\n[A]\r\n", true},
      {"Marker+[A]\r\n", true},
      {"Mark", true},
      {"", true},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(platform::SetClipboardText(c.Clipboard));
    // What the text route reads: the head checked, then the decoded text.
    core::UString text;
    GlobalClipboard()->GetText(text);
    core::TRef<ini::TIniFile> expected = Doc("[Old]\r\nx=1\r\n");
    const bool expectedPasted = GlobalClipboard()->TextBeginsWith(u"Marker", false) &&
                                LoadIniFromClipboardText(expected.Get(), text, u"Marker");
    core::TRef<ini::TIniFile> d = Doc("[Old]\r\nx=1\r\n");
    EXPECT_EQ(PasteIniFromClipboard(d.Get(), u"Marker"), expectedPasted) << ::testing::PrintToString(c.Clipboard);
    EXPECT_EQ(Saved(d.Get()), Saved(expected.Get())) << ::testing::PrintToString(c.Clipboard);
    const TIniClipboardText read = ReadIniClipboardText(u"Marker");
    EXPECT_EQ(read.Found, GlobalClipboard()->TextBeginsWith(u"Marker", false));
    if (read.Found) {
      EXPECT_EQ(read.IsUtf8, c.AsBytes) << ::testing::PrintToString(c.Clipboard);
      EXPECT_EQ(read.IsUtf8 ? core::UTF8ToUTF16(read.Utf8) : read.Text, text);
    }
  }
}

// A document keeps the bytes it read, malformed ones too; copying it must
// not fail on them: they go as the document reads them (U+FFFD), and the
// rest of the document goes whole.
TEST_F(IniClipboard, ACopyOfMalformedBytesCarriesThemAsTheDocumentReadsThem) {
  struct TCase {
    const char* Document;  // as saved, too
    const char16_t* Text;  // the clipboard text behind the marker line
  };
  const TCase cases[] = {
      {"[A]\r\nk=\xFF(\xC3\r\nn=2\r\n", u"[A]\r\nk=\uFFFD(\uFFFD\r\nn=2\r\n"},
      {"[A]\r\nk=\xED\xA0\xBD lone\r\n", u"[A]\r\nk=\xD83D lone\r\n"},  // the unit it stands for
      {"[A]\r\nk=1\r\nend=\x80\r\n", u"[A]\r\nk=1\r\nend=\uFFFD\r\n"},
      {"[A]\r\nk=\xE2\x82\r\n[B]\r\nx=\xC3\xA9\r\n", u"[A]\r\nk=\uFFFD\r\n[B]\r\nx=\u00E9\r\n"},
      // Overlong forms of NUL, CR and LF neither end the text nor split a line.
      {"[A]\r\nk=\xC0\x80 overlong\r\n[B]\r\nx=2\r\n", u"[A]\r\nk=\uFFFD overlong\r\n[B]\r\nx=2\r\n"},
      {"[A]\r\nk=a\xC0\x8D\xC0\x8A[B]\xE0\x80\x8Ax=2\r\nn=\xFF\r\n",
       u"[A]\r\nk=a\uFFFD\uFFFD[B]\uFFFDx=2\r\nn=\uFFFD\r\n"},
  };
  for (const TCase& c : cases) {
    core::TRef<ini::TIniFile> source = Doc(c.Document);
    ASSERT_EQ(Saved(source.Get()), c.Document);
    const core::UString expected = u"Marker\r\n" + core::UString(c.Text);
    core::UString copied;
    ASSERT_NO_THROW(copied = IniClipboardText(source.Get(), u"Marker")) << c.Document;
    EXPECT_EQ(copied, expected) << c.Document;
    ASSERT_NO_THROW(CopyIniToClipboard(source.Get(), u"Marker")) << c.Document;
    std::string stored;
    ASSERT_TRUE(platform::GetClipboardText(stored));
    EXPECT_EQ(stored, os::ToUtf8(expected)) << c.Document;
    EXPECT_EQ(Saved(source.Get()), c.Document);
    // Pasted, the document has every line it had, its values as it read them.
    core::TRef<ini::TIniFile> back = core::New<ini::TIniFile>();
    ASSERT_TRUE(PasteIniFromClipboard(back.Get(), u"Marker")) << c.Document;
    EXPECT_EQ(Saved(back.Get()), os::ToUtf8(c.Text)) << c.Document;
    for (int32_t i = 0; i < source->SectionCount(); ++i) {
      ini::TIniSection* was = source->GetSection(i);
      ini::TIniSection* now = back->FindSection(was->GetName());
      ASSERT_NE(now, nullptr) << c.Document;
      ASSERT_EQ(now->Count(), was->Count()) << c.Document;
    }
  }
}

}  // namespace
}  // namespace gui
