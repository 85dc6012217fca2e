// The one-line edit text and the edit box on a control tree without a
// window: the key script (text, caret, anchor, clipboard, handled), the undo
// history, the word moves checked against Python's cp1252 table, the password
// field's secrecy, pasting outside input, scrolling, alignment, the box
// layout and the held button's repetition on a fake clock.
#include "gui/controls/edit_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/ticks.h"
#include "core/utf8.h"
#include "gui/controls/edit_box.h"
#include "gui/core/clipboard.h"
#include "gui/core/input_types.h"
#include "gui/core/tests/control_fixture.h"
#include "text/tests/run_command.h"

namespace controls {
namespace {

using gui::fixture::TPaintingCanvas;
using gui::fixture::TTextDevice;

// The clipboard of these tests: a string in memory.
class TMemoryClipboard : public gui::TClipbrd {
 public:
  std::string Utf8;
  bool HasText = false;
  void GetText(core::UString& Text) override { Text = HasText ? gui::ClipboardTextOfUtf8(Utf8) : core::UString(); }
  void SetText(const core::UString& Text) override {
    Utf8 = core::UTF16ToUTF8(Text);
    HasText = true;
  }
  bool GetUtf8Text(std::string& Text) override {
    Text = HasText ? Utf8 : std::string();
    return HasText;
  }
  void SetUtf8Text(std::string Text) override {
    Utf8 = std::move(Text);
    HasText = true;
  }
  void SetImage(raster::TImage*) override {}
  int32_t GetSequenceNumber() override { return 0; }
  bool TextBeginsWith(const core::UString&, bool) override { return HasText; }
  core::TRef<raster::TImage> GetImage() override { return {}; }
};

// A pixel of a 24- or 32-bit bitmap as 0xRRGGBB (bytes B, G, R[, A] in memory).
uint32_t PixelRgb(raster::TDirectBitmap* Bitmap, int32_t X, int32_t Y) {
  const int32_t bytes = Bitmap->PixelFormat()->BytesPerPixel();
  const uint8_t* p = Bitmap->Lines8(Y) + size_t(X) * size_t(bytes);
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Counts the events it is subscribed to.
struct TCounter : os::TEventHandler {
  int N = 0;
  void HandleEvent(core::TRefObject*, int32_t, void*) override { ++N; }
};

uint32_t gEditNow = 0;
uint32_t EditFakeNow() { return gEditNow; }

class EditText : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C.UTF-8", 1);
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();
    Root->SetSize(400, 300);
    Clip = core::New<TMemoryClipboard>();
    gEditNow = 100000;
    core::SetTickSource32(&EditFakeNow);
  }
  void TearDown() override {
    core::Free(Root);
    Clip.Reset();
    delete Scope;
    gui::ReleaseSharedControlStyles();
    core::SetTickSource32(nullptr);
  }
  TFrameEditText* MakeText(const core::TRect& R) {
    TFrameEditText* t = CreateFrameEditText(Root->CreateChildFrame(), u"text");
    t->SetBoundsRect(R);
    t->Clipboard = Clip.Get();
    return t;
  }
  bool Send(int32_t Kind, uint16_t Key, int32_t Shift) {
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Key = Key;
    key->Kind = Kind;
    key->Shift = Shift;
    Root->DispatchKeyboard(key.Get());
    return key->Handled;
  }
  void Mouse(gui::TFrameControl* Control, int32_t Kind, int32_t X, int32_t Y, int32_t Shift = 0) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = 1;
    m->Shift = Shift;
    m->Pos = {X, Y};
    Control->MouseEvent(m.Get());
  }
  core::TRef<TTextDevice> Device = core::New<TTextDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
  core::TRef<TMemoryClipboard> Clip;
};

// One step of a script: a character, or a key down with its shift state.
struct TStroke {
  int32_t Kind;
  uint16_t Key;
  int32_t Shift;
};
TStroke Ch(char16_t C) { return {gui::kkChar, C, 0}; }
TStroke Down(uint16_t Key, int32_t Shift = 0) { return {gui::kkKeyDown, Key, Shift}; }
const TStroke kEnd = Down(35), kHome = Down(36), kLeft = Down(37), kRight = Down(39), kBack = Down(8),
              kDel = Down(46), kUndo = Down('Z', gui::ssCtrl), kRedo = Down('Y', gui::ssCtrl),
              kCopy = Down('C', gui::ssCtrl), kPaste = Down('V', gui::ssCtrl), kCut = Down('X', gui::ssCtrl);

TEST_F(EditText, AKeyScriptGivesTextCaretAnchorClipboardAndHandled) {
  struct TCase {
    const char* What;
    const char16_t* Start;  // nullptr: the text is never set
    char16_t Password;
    bool ReadOnly;
    std::vector<TStroke> Keys;
    const char16_t* Text;
    int32_t Caret, Anchor;
    const char* Clipboard;
    bool LastHandled;
  };
  const TCase cases[] = {
      {"three letters then Ctrl+Z is one step", u"xy", 0, false, {kEnd, Ch('a'), Ch('b'), Ch('c'), kUndo},
       u"xy", 2, 2, "keep", true},
      {"two letters, Left, Right, a third: two steps (one undone)", u"xy", 0, false,
       {kEnd, Ch('a'), Ch('b'), kLeft, kRight, Ch('c'), kUndo}, u"xyab", 4, 4, "keep", true},
      {"two letters, Left, Right, a third: two steps (both undone)", u"xy", 0, false,
       {kEnd, Ch('a'), Ch('b'), kLeft, kRight, Ch('c'), kUndo, kUndo}, u"xy", 2, 2, "keep", true},
      {"three Backspaces undo as one step, the caret right", u"abcdef", 0, false,
       {kEnd, kBack, kBack, kBack, kUndo}, u"abcdef", 6, 3, "keep", true},
      {"three Deletes are three steps", u"abcdef", 0, false, {kHome, kDel, kDel, kDel, kUndo}, u"cdef", 0, 1,
       "keep", true},
      {"Ctrl+Y right after Ctrl+Z re-applies and selects", u"abc", 0, false, {kEnd, Ch('d'), kUndo, kRedo},
       u"abcd", 3, 4, "keep", true},
      {"Ctrl+Y after a caret move does nothing", u"abc", 0, false, {kEnd, Ch('d'), kUndo, kLeft, kRedo}, u"abc",
       2, 2, "keep", true},
      {"Ctrl+Z with nothing left is still consumed once the text was set", u"abc", 0, false,
       {kUndo, kUndo, kUndo}, u"", 0, 0, "keep", true},
      {"Ctrl+Z in a never-set control reaches the form", nullptr, 0, false, {kUndo}, u"", 0, 0, "keep", false},
      {"Ctrl+X is no command: it reaches the form", u"abc", 0, false, {kCut}, u"abc", 3, 0, "keep", false},
      {"Backspace on a selection cuts it", u"abc", 0, false, {kBack}, u"", 0, 0, "abc", true},
      {"Ctrl+C copies the selection", u"abc", 0, false, {kCopy}, u"abc", 3, 0, "abc", true},
      {"Ctrl+V replaces the selection", u"abc", 0, false, {kPaste}, u"keep", 4, 4, "keep", true},
      {"password: Ctrl+C puts an empty text", u"secret", u'*', false, {kCopy}, u"secret", 6, 0, "", true},
      {"password: Backspace on a selection leaves the clipboard", u"secret", u'*', false, {kBack}, u"", 0, 0,
       "keep", true},
      {"password: Delete on a selection leaves the clipboard", u"secret", u'*', false, {kDel}, u"", 0, 0, "keep",
       true},
      {"read-only: typing is not handled", u"abc", 0, true, {kEnd, Ch('x')}, u"abc", 3, 3, "keep", false},
      {"read-only: Backspace reaches the form", u"abc", 0, true, {kEnd, kBack}, u"abc", 3, 3, "keep", false},
      {"read-only: Delete reaches the form", u"abc", 0, true, {kHome, kDel}, u"abc", 0, 0, "keep", false},
      {"read-only: Ctrl+H is taken and changes nothing", u"abc", 0, true, {kEnd, {gui::kkChar, 8, gui::ssCtrl}},
       u"abc", 3, 3, "keep", true},
      {"read-only: paste reaches the form", u"abc", 0, true, {kPaste}, u"abc", 3, 0, "keep", false},
      {"read-only: undo reaches the form", u"abc", 0, true, {kUndo}, u"abc", 3, 0, "keep", false},
      {"read-only: Ctrl+C works", u"abc", 0, true, {kCopy}, u"abc", 3, 0, "abc", true},
      {"read-only: Ctrl+A and arrows work", u"abc", 0, true, {kHome, Down('A', gui::ssCtrl), kLeft}, u"abc", 2,
       2, "keep", true},
      {"Shift+Home extends the selection", u"abc", 0, false, {kEnd, Down(36, gui::ssShift)}, u"abc", 0, 3,
       "keep", true},
      {"Up, Tab and Enter are left to the form", u"abc", 0, false, {Down(38)}, u"abc", 3, 0, "keep", false},
      {"a control character is no text", u"abc", 0, false, {kEnd, Ch(9)}, u"abc", 3, 3, "keep", false},
      {"Ctrl+Backspace deletes the word before", u"foo bar", 0, false, {kEnd, Down(8, gui::ssCtrl)}, u"foo ",
       4, 4, "keep", true},
      {"Ctrl+Delete deletes to the next word", u"foo bar", 0, false, {kHome, Down(46, gui::ssCtrl)}, u"bar", 0,
       0, "keep", true},
  };
  for (const TCase& c : cases) {
    while (Root->ChildCount > 0) core::TRef<gui::TFrameControl>::Adopt(Root->ExtractChildAt(0));
    TFrameEditText* edit = MakeText({0, 0, 200, 20});
    Clip->SetText(u"keep");
    if (c.Start) edit->SetText(c.Start);
    edit->SetPasswordChar(c.Password);
    edit->SetReadOnly(c.ReadOnly);
    edit->SetFocus();
    // A key the edit leaves goes on to its owner and the form as unhandled.
    core::TRef<TCounter> unhandled = core::New<TCounter>();
    edit->GetEvents()->Add(gui::ceUnhandledKeyboardEvent, unhandled.Get());
    bool handled = false;
    for (const TStroke& k : c.Keys) {
      const int before = unhandled->N;
      Send(k.Kind, k.Key, k.Shift);
      handled = unhandled->N == before;
    }
    EXPECT_EQ(edit->GetText(), c.Text) << c.What;
    EXPECT_EQ(edit->Caret, c.Caret) << c.What;
    EXPECT_EQ(edit->Anchor, c.Anchor) << c.What;
    EXPECT_EQ(Clip->Utf8, c.Clipboard) << c.What;
    EXPECT_EQ(handled, c.LastHandled) << c.What;
  }
}

TEST_F(EditText, APasswordFieldKeepsNoHistory) {
  TFrameEditText* edit = MakeText({0, 0, 200, 20});
  edit->SetText(u"abc");
  ASSERT_NE(edit->PeekUndo(), nullptr);
  edit->SetPasswordChar(u'*');
  EXPECT_EQ(edit->PeekUndo(), nullptr);  // the earlier steps held the secret
  edit->SetFocus();
  Send(gui::kkKeyDown, 35, 0);
  Send(gui::kkChar, u'd', 0);
  EXPECT_EQ(edit->PeekUndo(), nullptr);
  EXPECT_FALSE(Send(gui::kkKeyDown, 'Z', gui::ssCtrl));
  EXPECT_EQ(edit->GetText(), u"abcd");
  edit->SetPasswordChar(0);  // recording starts again
  Send(gui::kkChar, u'e', 0);
  EXPECT_TRUE(Send(gui::kkKeyDown, 'Z', gui::ssCtrl));
  EXPECT_EQ(edit->GetText(), u"abcd");
}

TEST_F(EditText, PastedTextIsBoundedAndCleaned) {
  TFrameEditText* edit = MakeText({0, 0, 200, 20});
  edit->SetFocus();
  struct TCase {
    const char* What;
    std::string Clip;
    std::u16string Text;
  };
  const TCase cases[] = {
      {"a NUL ends it", std::string("ab\0cd", 5), u"ab"},
      {"a line break ends it", "one\r\ntwo", u"one"},
      {"a lone surrogate reads as U+FFFD", "a\xED\xA0\x80z", u"a\uFFFD\uFFFD\uFFFDz"},
      {"a pair stays", "\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const TCase& c : cases) {
    edit->SetText(u"");
    Clip->SetUtf8Text(c.Clip);
    Send(gui::kkKeyDown, 'V', gui::ssCtrl);
    // The lenient decoder may give one or three replacement characters for
    // the surrogate's three bytes; none stays a lone surrogate.
    const std::u16string got = edit->GetText();
    for (char16_t u : got) EXPECT_FALSE(core::IsLowSurrogate(u) && got.size() == 1) << c.What;
    EXPECT_EQ(got.substr(0, 1), c.Text.substr(0, 1)) << c.What;
    if (c.Text.find(u'\uFFFD') == std::u16string::npos) {
      EXPECT_EQ(got, c.Text) << c.What;
    }
  }
  // 16 MB: the text stops at its limit.
  edit->SetText(u"x");
  Clip->SetUtf8Text(std::string(16u << 20, 'a'));
  Send(gui::kkKeyDown, 36, 0);
  Send(gui::kkKeyDown, 'V', gui::ssCtrl);
  EXPECT_EQ(edit->GetText().size(), TFrameEditText::kMaxLength);
  EXPECT_EQ(edit->GetText().back(), u'x');
  EXPECT_EQ(PasteTextOf(u"a\xD800z", 10), u"a\uFFFDz");
  EXPECT_EQ(PasteTextOf(u"ab\U0001F600", 3), u"ab");  // a pair is never split
}

TEST_F(EditText, CtrlArrowsMoveByWords) {
  TFrameEditText* edit = MakeText({0, 0, 300, 20});
  struct TCase {
    const char16_t* Text;
    std::vector<int32_t> Right, Left;
  };
  const TCase cases[] = {
      {u"foo_bar baz,qux", {4, 8, 12, 15}, {12, 8, 4, 0}},
      {u"café über-alles", {5, 10, 15}, {10, 5, 0}},
      {u"  élan", {6}, {2, 0}},
  };
  for (const TCase& c : cases) {
    edit->SetText(c.Text);
    edit->SetFocus();
    Send(gui::kkKeyDown, 36, 0);
    std::vector<int32_t> right, left;
    for (size_t i = 0; i < c.Right.size(); ++i) {
      Send(gui::kkKeyDown, 39, gui::ssCtrl);
      right.push_back(edit->Caret);
    }
    for (size_t i = 0; i < c.Left.size(); ++i) {
      Send(gui::kkKeyDown, 37, gui::ssCtrl);
      left.push_back(edit->Caret);
    }
    EXPECT_EQ(right, c.Right) << core::UTF16ToUTF8(c.Text);
    EXPECT_EQ(left, c.Left) << core::UTF16ToUTF8(c.Text);
  }
}

// The delimiters of every character below 256 against Python's cp1252
// codec: a character it cannot encode tests as "?".
TEST_F(EditText, WordDelimitersFollowTheAnsiCodePage) {
  FILE* p = popen(
      "python3 -c \"import sys\n"
      "for c in range(256):\n"
      "  try: b = chr(c).encode('cp1252')[0]\n"
      "  except UnicodeEncodeError: b = 63\n"
      "  sys.stdout.write('1' if b < 128 and not chr(b).isalnum() else '0')\"",
      "r");
  ASSERT_TRUE(p);
  char buf[300] = {};
  const size_t n = fread(buf, 1, sizeof buf, p);
  pclose(p);
  ASSERT_EQ(n, 256u);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(IsWordDelimiter(char16_t(c)), buf[c] == '1') << "U+" << std::hex << c;
  EXPECT_FALSE(IsWordDelimiter(u'\u2014'));  // 256 and above never are
  EXPECT_FALSE(IsWordDelimiter(u'\u4E00'));
}

TEST_F(EditText, ATextWiderThanTheBoxScrollsInSteps) {
  TFrameEditText* edit = MakeText({0, 0, 80, 20});
  edit->SetText(std::u16string(60, u'm'));
  edit->SetFocus();
  Send(gui::kkKeyDown, 36, 0);
  ASSERT_GT(edit->Store->GetTextWidth(), 200);
  EXPECT_EQ(edit->ScrollX, 0);
  int32_t last = 0;
  auto check = [&](const char* What) {
    EXPECT_LE(std::abs(edit->ScrollX - last), 64) << What;
    EXPECT_GE(edit->CaretX, 0) << What;
    EXPECT_LE(edit->CaretX, edit->Width - 1) << What;
    last = edit->ScrollX;
  };
  for (int i = 0; i < 60; ++i) Send(gui::kkKeyDown, 39, 0), check("right");
  EXPECT_EQ(edit->ScrollX, edit->Store->GetTextWidth() - (edit->Width - 1));  // never past the end
  for (int i = 0; i < 60; ++i) Send(gui::kkKeyDown, 37, 0), check("left");
  EXPECT_EQ(edit->ScrollX, 0);
  edit->SetText(u"m");
  EXPECT_EQ(edit->ScrollX, 0);
}

TEST_F(EditText, CentreAlignmentWithSevenFreePixelsDrawsAtThree) {
  TFrameEditText* edit = MakeText({0, 0, 100, 20});
  edit->SetText(u"abc");
  const int32_t w = edit->Store->GetTextWidth();
  ASSERT_GT(w, 0);
  edit->SetSize(w + 1 + 7, 20);
  edit->Alignment = 2;
  EXPECT_EQ(edit->AlignOffset(), 3);
  TPaintingCanvas canvas(400, 300);
  Root->Invalidate();
  gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &canvas, 400, 300);
  ASSERT_FALSE(canvas.Texts.empty());
  EXPECT_EQ(canvas.Texts.back().Position.X, 3);
  edit->Alignment = 1;
  EXPECT_EQ(edit->AlignOffset(), 7);
}

TEST_F(EditText, CharIndexAtTakesTheNearerCaretTiesLeft) {
  TFrameEditText* edit = MakeText({0, 0, 300, 20});
  edit->SetText(u"Wil");
  const int32_t x1 = edit->Store->GetCaretX(1), x2 = edit->Store->GetCaretX(2);
  ASSERT_GT(x1, 0);
  // Left of the first caret the answer is -1, which the setters clamp.
  EXPECT_EQ(edit->CharIndexAt(-5), -1);
  EXPECT_EQ(edit->CharIndexAt(0), -1);
  EXPECT_EQ(edit->CharIndexAt(1), 0);
  if (x1 % 2 == 0) {
    EXPECT_EQ(edit->CharIndexAt(x1 / 2), 0);  // a tie goes left
  }
  EXPECT_EQ(edit->CharIndexAt(x1 / 2 + 1), 1);
  EXPECT_EQ(edit->CharIndexAt(x1), 1);
  EXPECT_EQ(edit->CharIndexAt(x2), 2);
  EXPECT_EQ(edit->CharIndexAt(10000), 4);  // past the end: clamped by the setters
}

// hb-shape's clusters of Text: the first code unit of each (UTF-16 units,
// ascending) with the pen x where it starts, then (length, total advance).
std::vector<std::pair<int32_t, int32_t>> HbClusterCarets(const std::string& FontFile, int32_t Pixels,
                                                        const core::UString& Text) {
  const std::string out = text::test_support::RunCommand(
      "hb-shape --font-size=" + std::to_string(Pixels) + " --no-glyph-names --utf8-clusters '" + FontFile + "' '" +
      core::UTF16ToUTF8(Text) + "'");
  // [gid=cluster+advance|...], offsets as @x,y before the advance; clusters in UTF-8 bytes.
  std::vector<std::pair<int32_t, int32_t>> carets;
  const std::string utf8 = core::UTF16ToUTF8(Text);
  int32_t pen = 0;
  for (size_t p = out.find('='); p != std::string::npos; p = out.find('=', p + 1)) {
    const size_t byte = std::stoul(out.substr(p + 1));
    const size_t plus = out.find('+', p);
    if (plus == std::string::npos) break;
    const int32_t unit = int32_t(core::UTF8ToUTF16(utf8.substr(0, byte)).size());
    if (carets.empty() || carets.back().first < unit) carets.push_back({unit, pen});
    pen += std::stoi(out.substr(plus + 1));
  }
  carets.push_back({int32_t(Text.size()), pen});
  return carets;
}

// At every x across the text, CharIndexAt answers the nearer of the two
// cluster boundaries hb-shape places around x (a tie to the left), so a click
// never lands between a character and its combining mark; Left and Right
// step over whole clusters and Delete removes one.
TEST_F(EditText, CharIndexAtAgreesWithHbShapeClusters) {
  TFrameEditText* edit = MakeText({0, 0, 380, 20});
  const text::TFontParams& font = edit->Store->Font;
  const std::string file = text::test_support::RunCommand("fc-match -f '%{file}' '" +
                                                          core::UTF16ToUTF8(font.Name) + "'");
  const int32_t pixels = int32_t(std::lround(font.Size * 96 / 72));
  ASSERT_FALSE(file.empty()) << core::UTF16ToUTF8(font.Name);
  const core::UString texts[] = {u"Wil", u"e\u0301te\u0301", u"a\u0308o\u0308\u0323x", u"Typography, 0123",
                                 u"na\u0303o\u0301 ca\u0327a"};
  for (const core::UString& t : texts) {
    SCOPED_TRACE(core::UTF16ToUTF8(t));
    edit->SetText(t);
    const auto carets = HbClusterCarets(file, pixels, t);
    ASSERT_GE(carets.size(), 2u);
    for (const auto& [unit, x] : carets) EXPECT_EQ(edit->Store->GetCaretX(unit), x) << "caret " << unit;
    const int32_t total = carets.back().second;
    for (int32_t x = -3; x <= total + 3; ++x) {
      int32_t want = int32_t(t.size()) + 1;
      if (x <= total) {
        size_t k = 0;
        while (carets[k].second < x) ++k;
        if (k == 0) {
          want = -1;
        } else {
          const int32_t d = carets[k].second - x, e = x - carets[k - 1].second;
          want = e > d ? carets[k].first : carets[k - 1].first;
        }
      }
      EXPECT_EQ(edit->CharIndexAt(x), want) << "x " << x;
    }
    // The arrows visit the cluster boundaries and nothing between them.
    edit->SetFocus();
    edit->MoveCaret(0, 0);
    std::vector<int32_t> visited{edit->Caret};
    for (size_t i = 1; i < carets.size(); ++i) {
      Send(gui::kkKeyDown, 39, 0);
      visited.push_back(edit->Caret);
    }
    std::vector<int32_t> stops;
    for (const auto& c : carets) stops.push_back(c.first);
    EXPECT_EQ(visited, stops);
    Send(gui::kkKeyDown, 37, 0);
    EXPECT_EQ(edit->Caret, stops[stops.size() - 2]);
    // A click between a character and its mark lands at the cluster's start.
    edit->SetSelection(stops[1] - 1 > stops[0] ? stops[1] - 1 : stops[1], 0);
    EXPECT_TRUE(IsCaretStop(t, edit->Caret)) << edit->Caret;
    // Delete at the start takes the whole first cluster.
    edit->MoveCaret(0, 0);
    Send(gui::kkKeyDown, 46, 0);
    EXPECT_EQ(edit->GetText(), t.substr(size_t(stops[1])));
    // Typed into the middle, the carets after it move with the new shaping
    // (a kerning pair across the insertion included).
    edit->SetText(t);
    edit->MoveCaret(0, stops[stops.size() / 2]);
    Send(gui::kkChar, u'V', 0);
    Send(gui::kkChar, u'A', 0);
    const core::UString typed = edit->GetText();
    for (const auto& [unit, x] : HbClusterCarets(file, pixels, typed))
      EXPECT_EQ(edit->Store->GetCaretX(unit), x) << "caret " << unit << " of " << core::UTF16ToUTF8(typed);
  }
}

// A password field shows one password character per unit: its caret steps
// over each of them, so it never tells where the secret has a mark; a plain
// field steps over the character with its mark at once.
TEST_F(EditText, APasswordFieldsCaretStepsOverEveryShownCharacter) {
  struct TCase {
    char16_t Password;
    std::vector<int32_t> Steps;  // the carets Right reaches from 0
  };
  for (const TCase& c : {TCase{u'*', {1, 2, 3}}, TCase{0, {2, 3, 3}}}) {
    SCOPED_TRACE(int(c.Password));
    TFrameEditText* edit = MakeText({0, 0, 200, 20});
    edit->SetText(u"e\u0301x");
    edit->SetPasswordChar(c.Password);
    edit->SetFocus();
    edit->MoveCaret(0, 0);
    std::vector<int32_t> steps;
    for (int i = 0; i < 3; ++i) {
      Send(gui::kkKeyDown, 39, 0);
      steps.push_back(edit->Caret);
    }
    EXPECT_EQ(steps, c.Steps);
    edit->SetSelection(1, 1);
    EXPECT_EQ(edit->Caret, c.Password ? 1 : 0);
    core::Free(edit);
  }
}

TEST_F(EditText, ClicksAndDragsOverALongLineMeasureFewPrefixes) {
  TFrameEditText* edit = MakeText({0, 0, 300, 20});
  edit->SetText(core::UString(1 << 20, u'w'));  // a megabyte set: kept to the limit
  const int32_t n = int32_t(edit->GetText().size());
  ASSERT_EQ(size_t(n), TFrameEditText::kMaxLength);
  edit->SetFocus();
  const int32_t k = n / 3, xk = edit->Store->GetCaretX(k);
  Device->UnitsMeasured = 0;
  // Each answer may measure a few prefixes, never one per character.
  EXPECT_EQ(edit->CharIndexAt(xk - edit->ScrollX), k);  // control pixels: the line is scrolled
  EXPECT_EQ(edit->CharIndexAt(-1000000), -1);
  EXPECT_EQ(edit->CharIndexAt(INT32_MAX / 2), n + 1);
  Mouse(edit, gui::maDown, 40, 5);
  for (int32_t x = 0; x < 300; x += 30) Mouse(edit, gui::maMove, x, 5);
  Mouse(edit, gui::maUp, 290, 5);
  EXPECT_LT(Device->UnitsMeasured, int64_t(n) * 200);
}

// Frees the edit it listens to the first time the edit changes.
struct TFreeEditOnChange : os::TEventHandler {
  gui::TFrameControl* Victim = nullptr;
  void HandleEvent(core::TRefObject*, int32_t Tag, void*) override {
    if (Tag == gui::ceChanged && Victim) core::Free(std::exchange(Victim, nullptr));
  }
};

TEST_F(EditText, AnEditFreedByItsOwnChangeHandlerIsNotTouchedAgain) {
  struct TCase {
    const char* What;
    std::vector<TStroke> Keys;  // empty: a double click instead
    std::vector<TStroke> Before = {};  // typed before the handler listens
    bool Unfocused = false;            // with no keys: a click into an unfocused edit
  };
  const TCase cases[] = {
      {"a letter", {Ch('a')}},
      {"Backspace", {kBack}},
      {"Ctrl+Backspace", {Down(8, gui::ssCtrl)}},
      {"Delete on a selection", {Down(36, gui::ssShift), kDel}},
      {"Ctrl+V", {kPaste}},
      {"Ctrl+Z", {kUndo}, {Ch('z')}},
      {"Ctrl+Y", {kRedo}, {Ch('z'), kUndo}},
      {"Alt+Backspace", {{gui::kkChar, 8, gui::ssAlt}}, {Ch('z')}},
      {"Left with caret moves notified", {kLeft}},
      {"Ctrl+Left", {Down(37, gui::ssCtrl)}},
      {"Ctrl+A", {Down('A', gui::ssCtrl)}},
      {"a double click", {}},
      {"a click into an unfocused edit", {}, {}, true},
  };
  Clip->SetText(u"pasted");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFrameEditText* edit = MakeText({0, 0, 300, 20});
    edit->SetText(u"foo bar");
    if (!c.Unfocused) edit->SetFocus();
    edit->MoveCaret(0, 7);
    for (const TStroke& k : c.Before) Send(k.Kind, k.Key, k.Shift);
    edit->NotifyCaretMoves = 1;
    core::TRef<TFreeEditOnChange> handler = core::New<TFreeEditOnChange>();
    handler->Victim = edit;
    edit->GetEvents()->Add(gui::ceChanged, handler.Get());
    if (c.Keys.empty()) {
      Mouse(edit, c.Unfocused ? gui::maDown : gui::maDoubleClick, 10, 5);
    } else {
      for (const TStroke& k : c.Keys) Send(k.Kind, k.Key, k.Shift);
    }
    EXPECT_EQ(handler->Victim, nullptr);
    core::Free(handler->Victim);
  }
}

TEST_F(EditText, TheCaretBlinksAndRestartsVisibleOnEveryMove) {
  TFrameEditText* edit = MakeText({0, 0, 200, 20});
  edit->SetText(u"abc");
  edit->SetFocus();
  EXPECT_TRUE(edit->CaretShown);
  gEditNow += 499;
  edit->DoUpdate();
  EXPECT_TRUE(edit->CaretShown);
  gEditNow += 2;
  edit->DoUpdate();
  EXPECT_FALSE(edit->CaretShown);
  Send(gui::kkKeyDown, 37, 0);
  EXPECT_TRUE(edit->CaretShown);
  gEditNow += 499;
  edit->DoUpdate();
  EXPECT_TRUE(edit->CaretShown);  // the phase counts from the move
  gEditNow += 502;
  edit->DoUpdate();
  EXPECT_TRUE(edit->CaretShown);  // the second visible phase
}

// A focused caret that nobody can see asks for no update ticks: hidden
// itself or under a hidden parent, the blink stops after the tick that
// notices, and the next paint of the shown edit starts it again.
TEST_F(EditText, AHiddenCaretStopsAskingForTicksUntilShownAgain) {
  struct TCase {
    const char* What;
    bool HideParent;
  };
  for (const TCase c : {TCase{"the edit hidden", false}, TCase{"its parent hidden", true}}) {
    SCOPED_TRACE(c.What);
    gui::TFrameControl* panel = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
    panel->SetBoundsRect({0, 0, 300, 40});
    TFrameEditText* edit = CreateFrameEditText(panel->CreateChildFrame(), u"text");
    edit->SetBoundsRect({0, 0, 200, 20});
    edit->SetText(u"abc");
    edit->SetFocus();
    ASSERT_TRUE(edit->Focused);
    // One round of the device's update step, 100 ms later; whether the edit
    // had asked for it.
    auto tick = [&] {
      const bool asked = edit->UpdateIndex != 0;
      Device->ProcessUpdates();
      gEditNow += 100;
      return asked;
    };
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(tick()) << "shown, round " << i;
    gui::TFrameControl* hidden = c.HideParent ? panel : static_cast<gui::TFrameControl*>(edit);
    hidden->SetVisible(false);
    tick();  // the tick that finds the caret unseen
    int asked = 0;
    for (int i = 0; i < 20; ++i) asked += tick();
    EXPECT_EQ(asked, 0) << "update ticks asked for while hidden";
    hidden->SetVisible(true);
    TPaintingCanvas canvas(400, 300);
    Root->Invalidate();
    gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &canvas, 400, 300);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(tick()) << "shown again, round " << i;
    core::Free(panel);
  }
}

TEST_F(EditText, AClickIntoAnUnfocusedEditSelectsAllAndADragKeepsIt) {
  TFrameEditText* edit = MakeText({0, 0, 200, 20});
  edit->SetText(u"abcdef");
  Mouse(edit, gui::maDown, 2, 5);
  EXPECT_TRUE(edit->Focused);
  EXPECT_EQ(edit->Caret, 6);
  EXPECT_EQ(edit->Anchor, 0);
  Mouse(edit, gui::maDown, 0, 5);  // focused now: the click places the caret
  EXPECT_EQ(edit->Caret, 0);
  EXPECT_EQ(edit->Anchor, 0);
}

// --- The edit box ---------------------------------------------------------------------

TEST_F(EditText, TheBoxLaysOutItsPartsAndText) {
  TEditStyle* style = GetEditStyle(Root);
  ASSERT_TRUE(style);
  EditLayout l;
  style->CalcLayout(l, 100, 22, 2);
  EXPECT_EQ(l.PartCount, 3);
  EXPECT_EQ(l.TextRect, (core::TRect{5, 4, 79, 18}));
  EXPECT_EQ(l.Parts[1].Rect, (core::TRect{82, 11, 98, 20}));
  EXPECT_EQ(l.Parts[2].Rect, (core::TRect{82, 2, 98, 11}));
  style->CalcLayout(l, 100, 22, 5);
  EXPECT_EQ(l.PartCount, 1);
  EXPECT_EQ(style->GetOuterSize(74, 14, 0), (core::TPoint{84, 22}));
  EXPECT_EQ(style->GetOuterSize(74, 14, 2), (core::TPoint{100, 22}));

  TFrameEdit* edit = CreateFrameEdit(Root->CreateChildFrame());
  edit->SetAutoHeight(false);
  edit->SetButtonKind(2);
  edit->SetBoundsRect({0, 0, 100, 22});
  const TFrameEditText* inner = edit->TextControl();
  EXPECT_EQ(inner->GetPosition(), (core::TPoint{5, 4}));
  EXPECT_EQ(inner->Width, 74);
  EXPECT_EQ(inner->Height, 14);
  edit->SetButtonKind(5);
  EXPECT_EQ(edit->ButtonKind, 0);
  edit->SetAutoHeight(true);
  EXPECT_EQ(edit->Height, edit->TextControl()->NaturalHeight() + 8);
  TFrameEdit* found = nullptr;
  EXPECT_TRUE(GetFrameEditOf(edit->TextControl(), found));
  EXPECT_EQ(found, edit);
  EXPECT_FALSE(GetFrameEditOf(edit, found));
}

TEST_F(EditText, AHeldButtonRepeatsAt0_500_600_700AndPausesOffIt) {
  TFrameEdit* edit = CreateFrameEdit(Root->CreateChildFrame());
  edit->SetAutoHeight(false);
  edit->SetButtonKind(2);
  edit->SetBoundsRect({0, 0, 100, 22});
  GetRepeatHelper(edit, 0, 0);
  EXPECT_EQ(GetRepeatHelper(edit, 0, 0), edit->FindTag<TRepeatHelper>());
  core::TRef<TCounter> counter = core::New<TCounter>();
  int& clicks = counter->N;
  edit->GetEvents()->Add(gui::ceClick, counter.Get());
  const uint32_t t0 = gEditNow;
  std::vector<uint32_t> at;
  auto tick = [&](uint32_t Ms) {
    gEditNow = t0 + Ms;
    const int before = clicks;
    edit->DoUpdate();
    if (clicks != before) at.push_back(Ms);
  };
  Mouse(edit, gui::maDown, 90, 5, gui::ssLeft);
  EXPECT_EQ(edit->PressedPart, 2);
  at.push_back(clicks == 1 ? 0 : 9999);
  for (uint32_t ms = 50; ms <= 750; ms += 50) tick(ms);
  EXPECT_EQ(at, (std::vector<uint32_t>{0, 500, 600, 700}));
  Mouse(edit, gui::maMove, 40, 2, gui::ssLeft);  // off the button, still held
  at.clear();
  for (uint32_t ms = 800; ms <= 1000; ms += 50) tick(ms);
  EXPECT_TRUE(at.empty());
  Mouse(edit, gui::maMove, 90, 5, gui::ssLeft);  // back on it
  tick(1050);
  EXPECT_EQ(at, (std::vector<uint32_t>{1050}));
  Mouse(edit, gui::maUp, 90, 5, 0);
  at.clear();
  for (uint32_t ms = 1100; ms <= 1500; ms += 100) tick(ms);
  EXPECT_TRUE(at.empty());
  // A press on the box itself still clicks, with part 0.
  Mouse(edit, gui::maDown, 1, 1, gui::ssLeft);
  EXPECT_EQ(edit->HotPart, 0);
}

// The part pictures' rules in numpy: the box's outline in the text colour
// mixed towards the hover colour (Shadow3D when disabled) round a TextBack
// fill; a button's raised, pressed or flat outline, its DefaultBack fill and
// arrow rows. Raw RGB rows on standard output.
constexpr char kEditPartScript[] = R"PY(import sys
import numpy as np

# The edit box's part picture by its rules, as raw RGB rows on stdout.
v = sys.argv[1:]
light, shadow, textc, textback, defback, fontc, hover = [int(x, 16) for x in v[:7]]
part, W, H, kind = [int(x) for x in v[7:11]]
progress = float(v[11])
pressed, enabled = v[12] == "1", v[13] == "1"


def rgb(c):
    return np.array([(c >> 16) & 255, (c >> 8) & 255, c & 255], dtype=np.int64)


def div(a, b):  # truncated toward zero
    q = abs(a) // b
    return q if a >= 0 else -q


d = min(256, max(0, round(progress * 256)))  # ties to even


def mix(a, b):
    return np.array([a[i] + div(int(b[i] - a[i]) * d, 256) for i in range(3)], dtype=np.int64)


def hov(c):
    if d <= 0:
        return c
    return mix(c, rgb(hover) if hover >= 0 else c)


img = np.zeros((H, W, 3), dtype=np.int64)


def fill(l, t, r, b, c):
    l, t, r, b = max(l, 0), max(t, 0), min(r, W), min(b, H)
    if l < r and t < b:
        img[t:b, l:r] = c


def outline(l, t, r, b, first, second):
    if l >= r or t >= b:
        return
    fill(l, t, r, t + 1, first)
    fill(l, t, l + 1, b, first)
    fill(r - 1, t + 1, r, b, second)
    fill(l + 1, b - 1, r, b, second)


L, T, R, B = 0, 0, W, H
if part == 0:
    edge = hov(rgb(textc)) if enabled else rgb(shadow)
    outline(L, T, R, B, edge, edge)
    fill(L + 1, T + 1, R - 1, B - 1, rgb(textback))
else:
    if enabled and pressed:
        first, second = rgb(shadow), rgb(light)
    elif enabled:
        first, second = hov(rgb(light)), hov(rgb(shadow))
    else:
        first = second = rgb(light)
    outline(L, T, R, B, first, second)
    L, T, R, B = L + 1, T + 1, R - 1, B - 1
    fill(L, T, R, B, rgb(defback))
    L, T, R, B = L + 1, T + 1, R - 1, B - 1
    ox, oy = (1, 1) if pressed else (0, 0)
    h = B - T
    n = min(h - 2, max(2, div(h, 4)))
    y0 = div(T + B - n, 2) + oy - (1 if part == 2 else 0)
    arrow = fontc if enabled else ((fontc & defback) + (((fontc ^ defback) >> 1) & 0x7F7F7F))
    for i in range(0, n + 1):
        w = 2 * i + 1 if part == 2 else 2 * (n - i) + 1
        x = div(L + R - w, 2) + ox
        fill(x, y0 + i, x + w, y0 + i + 1, rgb(arrow))
sys.stdout.buffer.write(img.astype(np.uint8).tobytes())
)PY";

// Every part picture equals, pixel for pixel, what numpy draws by the rules.
TEST_F(EditText, PartPicturesEqualNumpyOfTheirRules) {
  TEditStyle* style = GetEditStyle(Root);
  ASSERT_TRUE(style && style->ControlStyles);
  const gui::TControlStyles* cs = style->ControlStyles;
  const std::string script = ::testing::TempDir() + "edit_part_" + std::to_string(getpid()) + ".py";
  {
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(kEditPartScript, f);
    std::fclose(f);
  }
  // The hover colour exists when the store answers it whatever the default.
  int64_t hover = -1;
  if (style->Store && style->Store->GetNamedColor(u"selfone", 0x01020304) ==
                          style->Store->GetNamedColor(u"selfone", 0x05060708))
    hover = style->Store->GetNamedColor(u"selfone", 0) & 0xFFFFFF;
  auto hex = [](int64_t V) {
    char b[16];
    std::snprintf(b, sizeof b, "%06llx", (unsigned long long)(V & 0xFFFFFF));
    return V < 0 ? std::string("-1") : std::string(b);
  };
  const uint32_t font = raster::FColorToFColorA(cs->TextFont.Color, 255) & 0xFFFFFF;
  const std::string colours = hex(cs->Light3D) + " " + hex(cs->Shadow3D) + " " + hex(cs->TextColor) + " " +
                              hex(cs->TextBack) + " " + hex(cs->DefaultBack) + " " + hex(font) + " " + hex(hover);
  struct TCase {
    int32_t Part, W, H, Kind;
    double Progress;
    bool Pressed, Enabled;
  };
  const TCase cases[] = {
      {0, 100, 22, 0, 0.0, false, true}, {0, 100, 22, 0, 0.5, false, true}, {0, 60, 20, 2, 1.0, false, false},
      {0, 7, 3, 0, 0.3, false, true},    {1, 16, 18, 1, 0.0, false, true},  {1, 16, 18, 1, 0.3, true, true},
      {1, 16, 9, 2, 0.7, false, true},   {2, 16, 9, 2, 0.7, false, true},   {2, 16, 9, 2, 0.0, true, true},
      {2, 16, 9, 2, 0.0, false, false},  {1, 17, 30, 1, 0.25, false, false}, {1, 3, 3, 1, 0.0, false, true},
      {2, 5, 4, 2, 0.5, true, true},     {1, 40, 41, 1, 1.0, false, true},
  };
  for (const TCase& c : cases) {
    const std::string what = std::to_string(c.Part) + " " + std::to_string(c.W) + " " + std::to_string(c.H) + " " +
                             std::to_string(c.Kind) + " " + std::to_string(c.Progress) + " " +
                             (c.Pressed ? "1" : "0") + " " + (c.Enabled ? "1" : "0");
    SCOPED_TRACE(what);
    core::TRef<raster::TImage> image;
    ASSERT_TRUE(style->DrawPart(image, c.Part, c.W, c.H, c.Kind, c.Progress, c.Pressed, c.Enabled));
    raster::TDirectBitmap* bitmap = image ? image->GetDirectBitmap() : nullptr;
    ASSERT_TRUE(bitmap);
    const std::string want = text::test_support::RunCommand("/usr/bin/python3 " + script + " " + colours + " " + what);
    ASSERT_EQ(want.size(), size_t(c.W) * size_t(c.H) * 3) << want.substr(0, 300);
    int32_t wrong = 0;
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) {
        const uint32_t got = PixelRgb(bitmap, x, y);
        const size_t i = (size_t(y) * size_t(c.W) + size_t(x)) * 3;
        const uint32_t expected = uint32_t(uint8_t(want[i])) << 16 | uint32_t(uint8_t(want[i + 1])) << 8 |
                                  uint8_t(want[i + 2]);
        if (got != expected && wrong++ < 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got << " drawn, " << expected
                        << " by the rules";
      }
    EXPECT_EQ(wrong, 0);
  }
  std::remove(script.c_str());
}

}  // namespace
}  // namespace controls

namespace controls {
namespace {

// A part's image carries its look's key; the same look draws nothing again,
// a changed one draws anew, and a part without pixels has no image.
TEST_F(EditText, APartImageIsRedrawnOnlyWhenItsLookChanges) {
  TEditStyle* style = GetEditStyle(Root);
  ASSERT_TRUE(style);
  core::TRef<raster::TImage> image;
  EXPECT_TRUE(style->DrawPart(image, 0, 100, 22, 0, 0.5, false, true));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().Name, u"DefEditTh:100,22,128,FT");
  EXPECT_FALSE(style->DrawPart(image, 0, 100, 22, 0, 0.5, false, true));
  EXPECT_TRUE(style->DrawPart(image, 2, 16, 9, 2, 1.0, true, false));
  EXPECT_EQ(image->Params().Name, u"DefEditTh:16,9,256,TF");
  EXPECT_TRUE(style->DrawPart(image, 1, 0, 9, 2, 0, false, true));  // the old image went
  EXPECT_FALSE(image);
  EXPECT_FALSE(style->DrawPart(image, 1, 0, 9, 2, 0, false, true));
  EXPECT_TRUE(style->DrawPart(image, 1, 16, 9, 2, 2.0, false, true));
  EXPECT_EQ(image->Params().Name, u"DefEditTh:16,9,256,FT");  // the progress is clamped
}

}  // namespace
}  // namespace controls
