// The style editor's XML view against xmllint --format of the same file
// (its lines with trailing blanks cut), a first line ending in a blank, an
// empty element, and the theme row: its name, its font one point larger,
// and its caption through the style-name hook with the escaped title.
#include "gui/controls/style_editor_helper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "core/utf8.h"
#include "gui/controls/memo.h"
#include "gui/controls/theme_item.h"
#include "gui/core/frame_caption.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/lists/frame_list.h"
#include "os/xml_dom.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace style_editor_tests {

constexpr char kStyleXml[] =
    "<?xml version=\"1.0\"?>\n"
    "<style name=\"Blue sky\" version=\"3\"><colors><color id=\"1\" value=\"#FF0000\"/>"
    "<color id=\"2\" value=\"#00FF00\"/></colors><fonts/>\n"
    "<layout kind=\"grid\"><cell x=\"1\" y=\"2\"/><cell x=\"3\" y=\"4\"><mark/></cell></layout></style>\n";

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> out;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::string RunCommand(const std::string& Command) {
  std::string out;
  if (FILE* p = popen(Command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class StyleEditorHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C.UTF-8", 1);
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();
    Root->SetSize(400, 300);
    Helper->Memo = CreateMemo(Root->CreateChildFrame(), u"xml");
  }
  void TearDown() override {
    Helper.Reset();
    core::Free(Root);
    delete Scope;
    gui::ReleaseSharedControlStyles();
  }
  std::vector<std::string> MemoLines() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < Helper->Memo->GetLineCount(); ++i)
      out.push_back(core::UTF16ToUTF8(Helper->Memo->GetLine(i)));
    return out;
  }
  core::TRef<os::TXMLElement> Load(const std::string& Xml, const char16_t* RootName) {
    const std::string file = testing::TempDir() + "style_view.xml";
    std::ofstream(file) << Xml;
    File = file;
    return core::TRef<os::TXMLElement>(os::LoadXMLFile(core::UTF8ToUTF16(file), RootName).Get());
  }

  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
  core::TRef<TStyleEditorHelper> Helper = core::New<TStyleEditorHelper>();
  std::string File;
};

TEST_F(StyleEditorHelper, ShowXmlGivesTheLinesOfXmllintFormat) {
  Helper->Memo->ReplaceSelection(u"old text\rof two paragraphs");
  Helper->Element = Load(kStyleXml, u"style");
  ASSERT_TRUE(Helper->Element);
  Helper->ShowXml();
  std::vector<std::string> want = Lines(RunCommand("xmllint --format " + File));
  ASSERT_FALSE(want.empty()) << "xmllint gave nothing";
  ASSERT_EQ(want.front().rfind("<?xml", 0), 0u);
  want.erase(want.begin());  // the declaration: the view shows the element only
  EXPECT_EQ(MemoLines(), want);
  const TMemoPos start{0, 0};
  EXPECT_EQ(Helper->Memo->Caret, start);
  EXPECT_EQ(Helper->Memo->Anchor, start);
}

TEST_F(StyleEditorHelper, TrailingBlanksGoAndNoEmptyParagraphLeads) {
  // A text child whose line ends in blanks, and an element without one.
  Helper->Element = Load("<a>\n<b>  </b><c>tail  </c></a>", u"a");
  ASSERT_TRUE(Helper->Element);
  // The writer's own lines do end in blanks (and "<b>" holds a blank line).
  core::TRef<core::TStringList> raw = core::New<core::TStringList>();
  os::WriteXMLToStrings(Helper->Element.Get(), raw.Get(), 0);
  int32_t blankEnded = 0;
  for (int32_t i = 0; i < raw->GetCount(); ++i) {
    const UString l = raw->GetString(i);
    blankEnded += !l.empty() && l.back() == u' ';
  }
  ASSERT_GT(blankEnded, 0);
  Helper->ShowXml();
  const std::vector<std::string> lines = MemoLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "<a>");
  for (const std::string& l : lines) {
    EXPECT_FALSE(l.empty()) << "an empty paragraph";
    EXPECT_NE(l.back(), ' ') << l;
  }
  Helper->Element.Reset();
  Helper->ShowXml();
  EXPECT_EQ(Helper->Memo->GetLineCount(), 1);
  EXPECT_EQ(core::UTF16ToUTF8(Helper->Memo->GetText()), "");
}

double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

// A style of 24000 lines: its view takes about as long as putting the
// same text into a memo at once (not a layout per line), and still gives
// xmllint's lines.
TEST_F(StyleEditorHelper, ABigStyleShowsInTimeLinearInItsSize) {
  std::string big = "<style name=\"big\">";
  for (int i = 0; i < 8000; ++i)
    big += "<color id=\"" + std::to_string(i) + "\" value=\"#FF00FF\"><use at=\"" + std::to_string(i % 7) +
           "\"/></color>";
  big += "</style>";
  Helper->Element = Load(big, u"style");
  ASSERT_TRUE(Helper->Element);
  auto t0 = std::chrono::steady_clock::now();
  Helper->ShowXml();
  const double show = Seconds(t0);
  const std::vector<std::string> lines = MemoLines();
  std::vector<std::string> want = Lines(RunCommand("xmllint --format " + File));
  ASSERT_GT(want.size(), 1u);
  want.erase(want.begin());
  EXPECT_EQ(lines.size(), want.size());
  EXPECT_TRUE(lines == want) << "the lines differ from xmllint's";
  // The same text in one piece, into a second memo.
  UString text;
  for (int32_t i = 0; i < Helper->Memo->GetLineCount(); ++i) {
    if (i) text.push_back(u'\r');
    text += Helper->Memo->GetLine(i);
  }
  TFrameMemo* plain = CreateMemo(Root->CreateChildFrame(), u"plain");
  t0 = std::chrono::steady_clock::now();
  plain->ReplaceSelection(text);
  const double once = Seconds(t0);
  std::printf("%zu lines: view %.3f s, one insertion %.3f s\n", lines.size(), show, once);
  EXPECT_LT(show, 3 * once + 0.5);
}

// Text children with line breaks and a document that declares entities
// (expanded by nothing here, so a "billion laughs" stays small) give no
// empty paragraph; a malformed document gives no element, and the view of
// no element is empty.
TEST_F(StyleEditorHelper, LineBreaksInTextEntitiesAndMalformedDocuments) {
  Helper->Element = Load("<a><b>x&#13;&#10;y</b>\r\n<c>p\r\nq</c></a>", u"a");
  ASSERT_TRUE(Helper->Element);
  Helper->ShowXml();
  const std::vector<std::string> breaks = MemoLines();
  EXPECT_EQ(breaks.front(), "<a>");
  EXPECT_EQ(breaks.back(), "</a>");
  for (const std::string& l : breaks)
    EXPECT_FALSE(l.empty() || l.back() == ' ' || l.back() == '\r') << "[" << l << "]";
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  for (int k = 1; k <= 9; ++k) {
    laughs += " <!ENTITY lol" + std::to_string(k + 1) + " \"";
    for (int r = 0; r < 10; ++r) laughs += k == 1 ? "&lol;" : "&lol" + std::to_string(k) + ";";
    laughs += "\">\n";
  }
  laughs += "]>\n<lolz>&lol10;</lolz>\n";
  const auto t0 = std::chrono::steady_clock::now();
  Helper->Element = Load(laughs, u"lolz");
  ASSERT_TRUE(Helper->Element);
  Helper->ShowXml();
  EXPECT_LT(Seconds(t0), 5.0);
  EXPECT_LT(Helper->Memo->GetText().size(), 1000u);
  EXPECT_EQ(MemoLines().front(), "<lolz>");
  for (const char* bad : {"<a><b></a><c", "", "<a", "</a>", "<a>&#xFFFFFFFFF;</a", "\xFF\xFE<"}) {
    // The loader refuses it by a null element or by its syntax error.
    try {
      Helper->Element = Load(bad, u"a");
    } catch (const std::exception&) {
      Helper->Element.Reset();
    }
    EXPECT_FALSE(Helper->Element) << bad;
    Helper->ShowXml();
    EXPECT_EQ(core::UTF16ToUTF8(Helper->Memo->GetText()), "") << bad;
  }
}

// A theme or style as the store would give it.
class TFakeTheme : public TThemeItemSource {
 public:
  UString GetIdentifier() override { return u"{0A1B}"; }
  UString GetTitle() override { return u"Blue sky; 2=1"; }
};

UString gAskedKey;
UString RecordingHook(const UString& Key, const UString& Default) {
  gAskedKey = Key;
  return u"<" + Default + u">";
}

TEST_F(StyleEditorHelper, TheThemeRowShowsTheTranslatedTitleOnePointLarger) {
  auto* list = core::Create<lists::TFrameList>(Root->CreateChildFrame());
  core::TRef<TFakeTheme> theme = core::New<TFakeTheme>();
  // The default hook: the title itself.
  auto* first = core::Create<TFrameThemeItem>(list, 0, theme.Get());
  gui::TFrameCaption* caption = first->FindCaption(false);
  ASSERT_TRUE(caption);
  EXPECT_EQ(core::UTF16ToUTF8(caption->Caption), "Blue sky; 2=1");
  const TStyleNameHook old = SetStyleNameHook(&RecordingHook);
  auto* row = core::Create<TFrameThemeItem>(list, 1, theme.Get());
  SetStyleNameHook(old);
  EXPECT_EQ(core::UTF16ToUTF8(row->GetName()), "{0A1B}");
  EXPECT_EQ(row->ThemeItem.Get(), theme.Get());
  EXPECT_EQ(core::UTF16ToUTF8(gAskedKey), "Blue_sky&003L_2&003N1");
  caption = row->FindCaption(false);
  ASSERT_TRUE(caption);
  EXPECT_EQ(core::UTF16ToUTF8(caption->Caption), "<Blue sky; 2=1>");
  text::TFontParams parent;
  row->GetFont(parent);
  EXPECT_FLOAT_EQ(caption->Font.Size, parent.Size + 1.0f);
}

}  // namespace style_editor_tests
}  // namespace controls
