// The memo on a control tree without a window, its text measured by the
// font service in DejaVu Sans Mono: keys typed through the tree's keyboard
// routing, the paste of every break form, Backspace joining paragraphs,
// surrogate pairs crossed as one, the ReadOnly list, AutoHeight arithmetic,
// alignment reaching every paragraph, the caret's blink on a fake clock,
// and the context menu's enabled items; and the hostile cases: a memo freed
// by its own handlers, edits at the paragraph limit, saving to a full disk,
// positions inside surrogate pairs, zero widths, 2^18 paragraphs.
#include "gui/controls/memo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/stream.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "gui/controls/edit_text.h"
#include "gui/controls/scroll_bar.h"
#include "gui/core/clipboard.h"
#include "gui/core/input_types.h"
#include "gui/core/menu_desc.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/lists/frame_border.h"
#include "gui/lists/scroll_box.h"
#include "os/events.h"
#include "os/file_stream.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace memo_test {

using U = core::UString;

class TMemoClipboard : public gui::TClipbrd {
 public:
  std::string Utf8;
  bool HasText = false;
  void GetText(core::UString& Text) override {
    Text = HasText ? gui::ClipboardTextOfUtf8(Utf8) : core::UString();
  }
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

uint32_t gMemoNow = 0;
uint32_t MemoFakeNow() { return gMemoNow; }

class Memo : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C.UTF-8", 1);
    StartScrollBarUnit();
    gMemoNow = 200000;
    core::SetTickSource32(&MemoFakeNow);
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();
    Root->SetSize(400, 300);
    Clip = core::New<TMemoClipboard>();
    M = CreateMemo(Root->CreateChildFrame(), u"memo");
    M->Clipboard = Clip.Get();
    text::TFontParams font = M->Font;
    font.Name = u"DejaVu Sans Mono";
    font.Size = 10;
    M->SetFont(font);
    M->SetBoundsRect({10, 10, 310, 210});
    Root->SetActiveControl(M);
    Root->SetFocused(true);
  }
  void TearDown() override {
    core::Free(Root);
    Clip.Reset();
    delete Scope;
    gui::ReleaseSharedControlStyles();
    core::SetTickSource32(nullptr);
  }
  bool Send(int32_t Kind, uint16_t Key, int32_t Shift = 0) {
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Key = Key;
    key->Kind = Kind;
    key->Shift = Shift;
    Root->DispatchKeyboard(key.Get());
    return key->Handled;
  }
  bool Down(uint16_t Key, int32_t Shift = 0) { return Send(gui::kkKeyDown, Key, Shift); }
  void Type(const U& Text) {
    for (char16_t c : Text) {
      if (c == u'\r')
        Down(13);
      else
        Send(gui::kkChar, c);
    }
  }
  std::vector<U> Lines() {
    std::vector<U> out;
    for (int32_t i = 0; i < M->GetLineCount(); ++i) out.push_back(M->GetLine(i));
    return out;
  }
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
  core::TRef<TMemoClipboard> Clip;
  TFrameMemo* M = nullptr;
};

TEST_F(Memo, TreeOfBorderScrollBoxContentAndCaret) {
  ASSERT_TRUE(M->Border && M->ScrollBox && M->ContentControl && M->CaretControl);
  EXPECT_EQ(M->Border->Sides, 15);
  EXPECT_EQ(M->Border->ColorMode, lists::TFrameBorder::cmSunken);
  EXPECT_EQ(M->ContentControl->GetPosition(), (core::TPoint{5, 5}));
  EXPECT_TRUE(M->Focused);
  EXPECT_TRUE(M->CaretControl->GetVisible());
  EXPECT_EQ(M->GetLineCount(), 1);  // the first access made paragraph 0
}

TEST_F(Memo, AEnterBGivesTwoParagraphsAndTheSavedBytes) {
  Type(u"a\rb");
  EXPECT_EQ(Lines(), (std::vector<U>{u"a", u"b"}));
  EXPECT_EQ(M->GetText(), u"a\r\nb");
  auto stream = core::New<core::TMemoryStream>();
  ASSERT_TRUE(M->SaveToStream(stream.Get(), true));
  EXPECT_EQ(M->GetUtf8(true), std::string("\xEF\xBB\xBF"
                                          "a\r\nb"));
  EXPECT_EQ(stream->GetSize(), 7);
}

TEST_F(Memo, PasteOfMixedBreaksMakesOneParagraphPerBreak) {
  Clip->SetText(u"1\r\n2\n\r3\r4\n5\r\r6");
  EXPECT_TRUE(Down('V', gui::ssCtrl));
  EXPECT_EQ(Lines(), (std::vector<U>{u"1", u"2", u"3", u"4", u"5", u"", u"6"}));
  EXPECT_EQ(M->Caret, (TMemoPos{1, 6}));
}

TEST_F(Memo, BackspaceAtParagraphStartJoins) {
  Type(u"p0\rp1\rp2");
  M->SetSelection({0, 2}, {0, 2});
  EXPECT_TRUE(Down(8));
  EXPECT_EQ(Lines(), (std::vector<U>{u"p0", u"p1p2"}));
  M->SetSelection({0, 0}, {0, 0});
  Down(8);
  EXPECT_EQ(Lines(), (std::vector<U>{u"p0", u"p1p2"}));
}

TEST_F(Memo, ArrowsCrossASurrogatePairAsOne) {
  M->ReplaceSelection(u"a\U0001F600b");
  M->SetSelection({1, 0}, {1, 0});
  Down(39);
  EXPECT_EQ(M->Caret.Offset, 3);
  Down(37);
  EXPECT_EQ(M->Caret.Offset, 1);
  Down(39, gui::ssShift);
  EXPECT_EQ(M->GetSelText(), u"\U0001F600");
}

TEST_F(Memo, DeleteRangeFromParagraphZeroToThree) {
  M->ReplaceSelection(u"abcd\refgh\rijkl\rmnop");
  M->SetSelection({2, 0}, {2, 3});
  U removed;
  M->ReplaceSelection(removed, U());
  EXPECT_EQ(removed, u"cd\refgh\rijkl\rmn");
  EXPECT_EQ(Lines(), (std::vector<U>{u"abop"}));
}

// ReadOnly blocks every change from keys and menu, even with steps recorded
// by program calls; copying and selecting still work.
TEST_F(Memo, ReadOnlyChangesNothingButCopiesAndSelects) {
  M->ReplaceSelection(u"one two");
  M->SetSelection({4, 0}, {7, 0});
  M->ReadOnly = true;
  Clip->SetText(u"pasted");
  struct TKey {
    int32_t Kind;
    uint16_t Key;
    int32_t Shift;
  } const keys[] = {{gui::kkChar, 'x', 0},
                    {gui::kkKeyDown, 13, 0},
                    {gui::kkKeyDown, 8, 0},
                    {gui::kkKeyDown, 46, 0},
                    {gui::kkKeyDown, 'V', gui::ssCtrl},
                    {gui::kkKeyDown, 'X', gui::ssCtrl},
                    {gui::kkKeyDown, 'Z', gui::ssCtrl},
                    {gui::kkKeyDown, 'Y', gui::ssCtrl},
                    {gui::kkKeyDown, 'Z', gui::ssCtrl | gui::ssShift},
                    {gui::kkKeyDown, 45, gui::ssShift},
                    {gui::kkKeyDown, 46, gui::ssShift}};
  for (const TKey& k : keys) {
    Send(k.Kind, k.Key, k.Shift);
    EXPECT_EQ(M->GetText(), u"one two") << k.Key;
  }
  for (int32_t id : {1, 2, 3, 5, 6}) {
    EXPECT_FALSE(M->CommandEnabled(id)) << id;
    M->RunCommand(id);
    EXPECT_EQ(M->GetText(), u"one two") << id;
  }
  EXPECT_EQ(Clip->Utf8, "two");  // Ctrl+X copied
  Clip->SetText(U());
  EXPECT_TRUE(Down('C', gui::ssCtrl));
  EXPECT_EQ(Clip->Utf8, "two");
  EXPECT_TRUE(Down('A', gui::ssCtrl));
  EXPECT_EQ(M->GetSelText(), u"one two");
  EXPECT_TRUE(M->CommandEnabled(4));
  EXPECT_TRUE(M->CommandEnabled(7));
}

TEST_F(Memo, AlignmentReachesEveryParagraphAndLaterOnes) {
  M->ReplaceSelection(u"a\rb");
  M->SetAlignment(2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(M->GetParagraph(i)->Alignment, 2);
  M->InsertLine(2, u"c");
  EXPECT_EQ(M->GetParagraph(2)->Alignment, 2);
}

TEST_F(Memo, AutoHeightIsMarginsParagraphsAndTwoBorders) {
  M->AutoHeight = true;
  M->SetWordWrap(true);
  M->ReplaceSelection(u"first");
  const int32_t line = M->GetParagraph(0)->GetLineHeight();
  EXPECT_EQ(M->Height, 2 * 5 + line + 2 * 1);
  const int32_t before = M->Height;
  M->ReplaceSelection(u"\rsecond");
  EXPECT_EQ(M->Height, before + M->GetParagraph(1)->Height);
  EXPECT_EQ(M->GetHeightFor(M->Width), 2 * 5 + 2 * line);
}

// The caret shows for 500 ms after each move, then every other 500 ms.
TEST_F(Memo, CaretShowsFor500MsAfterEachMove) {
  M->ReplaceSelection(u"abc");
  TFrameMemoCaret* caret = M->CaretControl;
  Down(37);
  EXPECT_TRUE(caret->Shown);
  const struct {
    uint32_t After;
    bool Shown;
  } steps[] = {{499, true}, {500, false}, {999, false}, {1000, true}, {1500, false}};
  const uint32_t start = gMemoNow;
  for (const auto& s : steps) {
    gMemoNow = start + s.After;
    caret->DoUpdate();
    EXPECT_EQ(caret->Shown, s.Shown) << s.After;
  }
  Down(37);  // a move restarts the blink
  EXPECT_TRUE(caret->Shown);
  gMemoNow += 499;
  caret->DoUpdate();
  EXPECT_TRUE(caret->Shown);
}

TEST_F(Memo, UndoThroughKeysTakesTypingAsOneStep) {
  Type(u"abc");
  EXPECT_TRUE(Down('Z', gui::ssCtrl));
  EXPECT_EQ(M->GetText(), U());
  EXPECT_TRUE(Down('Y', gui::ssCtrl));
  EXPECT_EQ(M->GetText(), u"abc");
  M->SetUndoLocked(true);
  EXPECT_FALSE(M->CommandEnabled(1));
  EXPECT_FALSE(Down('Z', gui::ssCtrl));
}

TEST_F(Memo, UpdatesFoldChangesIntoOneLayout) {
  int32_t changes = 0;
  struct TCount : os::TEventHandler {
    int32_t* N;
    explicit TCount(int32_t* AN) : N(AN) {}
    void HandleEvent(core::TRefObject*, int32_t, void*) override { ++*N; }
  };
  core::TRef<TCount> counter = core::New<TCount>(&changes);
  M->GetEvents()->Add(gui::ceChanged, counter.Get());
  M->BeginUpdate();
  for (int i = 0; i < 5; ++i) M->InsertLine(M->GetLineCount(), u"line");
  EXPECT_EQ(changes, 0);
  M->EndUpdate();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(M->GetLineCount(), 6);
  M->GetEvents()->RemoveHandler(counter.Get());
}

// In centred and right-aligned text the caret stands where its character is
// painted and where a click on that character lands: all three use the
// line's origin.
TEST_F(Memo, CaretStandsAtTheAlignedCharacter) {
  M->SetWordWrap(true);  // paragraphs as wide as the view: room to align in
  M->ReplaceSelection(u"abc");
  for (uint8_t alignment : {uint8_t(0), uint8_t(2), uint8_t(1)}) {
    SCOPED_TRACE(int(alignment));
    M->SetAlignment(alignment);
    M->SetSelection({1, 0}, {1, 0});
    TFrameMultiline* p = M->GetParagraph(0);
    const core::TRect box = p->CharRect(2);  // the box of "b"
    const int32_t origin = p->LineOriginX(0);
    EXPECT_EQ(alignment == 1, origin == 0);
    EXPECT_GE(box.Left, origin);
    TFrameMemoCaret* caret = M->CaretControl;
    const core::TPoint caretX = caret->ClientToDevice(caret->Width / 2, 0);
    EXPECT_EQ(caretX.X, p->ClientToDevice(box.Left, 0).X);
    // A click just right of the caret's bar lands before "b".
    TMemoPos hit;
    ASSERT_TRUE(M->PosAtPoint({caretX.X + 1, caretX.Y + 1}, hit));
    EXPECT_EQ(hit, (TMemoPos{1, 0}));
  }
}

// Pasted outside input without breaks: a megabyte of NULs and lone
// surrogates becomes one paragraph of at most the paragraph's limit, the
// caret clamped inside it.
TEST_F(Memo, HugeHostilePasteStaysWithinTheParagraphLimit) {
  U text;
  text.reserve(1 << 20);
  for (int i = 0; i < (1 << 20); ++i) text += i % 2 ? u'\0' : u'\xDC00';
  Clip->SetText(text);
  M->SetWordWrap(true);
  M->ReplaceSelection(text);
  EXPECT_EQ(M->GetLineCount(), 1);
  EXPECT_LE(M->GetLine(0).size(), TFrameMultiline::kMaxLength);
  EXPECT_EQ(M->Caret, M->ClampPos(M->Caret));
  EXPECT_EQ(M->Caret.Offset, M->LineLength(0));
}

// Wrapped text that outgrows the view brings the vertical bar, which
// narrows the view: the text is laid out once at the final width, measuring
// what the same paragraphs laid out alone at that width measure.
TEST_F(Memo, OutgrowingTheViewLaysTheTextOutOnce) {
  M->SetWordWrap(true);
  U text;
  for (int i = 0; i < 200; ++i) {
    if (i) text += u"\r";
    for (int k = 0; k < 300; ++k) text += char16_t(u'a' + (i + k) % 26);
  }
  ASSERT_FALSE(M->ScrollBox->ScrollBars & lists::TFrameScrollBox::sbVertical);
  const int64_t before = Device->UnitsMeasured;
  M->ReplaceSelection(text);
  const int64_t memo = Device->UnitsMeasured - before;
  ASSERT_TRUE(M->ScrollBox->ScrollBars & lists::TFrameScrollBox::sbVertical);
  const int32_t w = M->GetParagraph(0)->Width;
  const int64_t start = Device->UnitsMeasured;
  for (const U& line : SplitAtLineBreaks(text)) {
    auto* p = core::Create<TFrameMultiline>(Root->CreateChildFrame());
    p->SetFont(M->Font);
    p->SetWordWrap(true);
    p->SetText(line);
    p->SetSize(w, 10);
    EXPECT_EQ(p->LineCount(), M->GetParagraph(0)->LineCount());
    core::Free(p);
  }
  const int64_t alone = Device->UnitsMeasured - start;
  EXPECT_LE(memo, alone + alone / 10) << "alone " << alone;
}

// Each paragraph shows its share of the selection: from the start offset
// (or 0) to its end with the break (which the paragraph clamps to its
// end), the last one to the end offset.
TEST_F(Memo, ParagraphsShowTheirShareOfTheSelection) {
  M->ReplaceSelection(u"abcd\refgh\rijkl\rmnop");
  auto ranges = [&] {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t i = 0; i < M->GetLineCount(); ++i)
      out.push_back({M->GetParagraph(i)->GetSelStart(), M->GetParagraph(i)->GetSelEnd()});
    return out;
  };
  using R = std::vector<std::pair<int32_t, int32_t>>;
  M->SetSelection({2, 2}, {2, 0});  // backwards: the caret is the start
  EXPECT_EQ(ranges(), (R{{3, 5}, {1, 5}, {1, 3}, {1, 1}}));
  M->SetSelection({1, 3}, {1, 3});  // collapsed: an empty range at the caret
  EXPECT_EQ(ranges(), (R{{1, 1}, {1, 1}, {1, 1}, {2, 2}}));
  M->SetSelection({1, 3}, {3, 3});
  EXPECT_EQ(ranges(), (R{{1, 1}, {1, 1}, {1, 1}, {2, 4}}));
  M->ReplaceSelection(u"X\rY");  // a break inside the selection's paragraph
  EXPECT_EQ(Lines(), (std::vector<U>{u"abcd", u"efgh", u"ijkl", u"mX", u"Yp"}));
  EXPECT_EQ(ranges(), (R{{1, 1}, {1, 1}, {1, 1}, {1, 1}, {2, 2}}));
  M->SelectAll();
  EXPECT_EQ(ranges(), (R{{1, 5}, {1, 5}, {1, 5}, {1, 3}, {1, 3}}));  // each clamps to its end
}

// The memo keeps a menu of its own: the same ids and separators as the
// single-line edits' menu, refilled apart from it.
TEST_F(Memo, ItsOwnContextMenuWithTheEditIds) {
  gui::TMenuDesc* memo = MemoContextMenu();
  ASSERT_NE(memo, EditContextMenu());
  LocalizeMemoContextMenu();
  ASSERT_EQ(memo->Count(), EditContextMenu()->Count());
  const char16_t* captions[] = {u"Undo",  u"Redo",   u"-", u"Cut",       u"Copy",
                                u"Paste", u"Delete", u"-", u"Select All"};
  for (int32_t i = 0; i < memo->Count(); ++i) {
    EXPECT_EQ(memo->Item(i).Id, EditContextMenu()->Item(i).Id) << i;
    EXPECT_EQ(memo->Item(i).Caption, captions[i]) << i;
  }
  EXPECT_EQ(M->GetContextMenu(), memo);
  // Select All is offered while the memo holds any text.
  EXPECT_FALSE(M->CommandEnabled(7));
  M->ReplaceSelection(u"\r");
  EXPECT_TRUE(M->CommandEnabled(7));
}

// Clicks on the fake clock: a double click selects the run under the point,
// a third click at exactly its point within 500 ms the whole text; later or
// elsewhere the third click only places the caret.
TEST_F(Memo, DoubleClickSelectsTheRunAndATripleClickEverything) {
  M->ReplaceSelection(u"alpha beta\rgamma");
  TFrameMultiline* p = M->GetParagraph(0);
  const core::TRect b = p->CharRect(8);  // in "beta"
  const core::TPoint at = p->ClientToDevice(b.Left + 1, b.Top + 1);
  auto mouse = [&](int32_t Kind, core::TPoint P) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = gui::mbLeft;
    m->ScreenPos = P;
    m->Pos = gui::DeviceToControlPt(M, P);
    M->MouseEvent(m.Get());
  };
  const struct {
    uint32_t ThirdAfter;  // ms after the double click
    int32_t Dx;           // the third click's distance from the double click's point
    bool All;
  } cases[] = {{100, 0, true}, {499, 0, true}, {500, 0, false}, {100, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ThirdAfter * 10 + uint32_t(c.Dx));
    gMemoNow += 5000;
    mouse(gui::maDown, at);
    EXPECT_EQ(M->GetSelText(), U());
    gMemoNow += 100;
    mouse(gui::maDown, at);
    mouse(gui::maDoubleClick, at);
    EXPECT_EQ(M->GetSelText(), u"beta");
    gMemoNow += c.ThirdAfter;
    mouse(gui::maDown, {at.X + c.Dx, at.Y});
    if (c.All)
      EXPECT_EQ(M->GetSelText(), M->GetText());
    else
      EXPECT_TRUE(M->SelectionEmpty());
  }
}

// The navigation keys: word moves over runs of letters and of spaces, line
// start and end of a wrapped paragraph, and vertical moves that keep the
// remembered column.
TEST_F(Memo, NavigationKeys) {
  M->ReplaceSelection(u"one two  three");
  const struct {
    int32_t From;
    uint16_t Key;
    int32_t To;
  } words[] = {{0, 39, 4}, {4, 39, 9}, {9, 39, 14}, {14, 37, 9},
               {9, 37, 4}, {4, 37, 0}, {0, 37, 0},  {14, 39, 14}};
  for (const auto& w : words) {
    M->SetSelection({w.From, 0}, {w.From, 0});
    EXPECT_TRUE(Down(w.Key, gui::ssCtrl));
    EXPECT_EQ(M->Caret, (TMemoPos{w.To, 0})) << w.From << " key " << w.Key;
  }
  Down(36, gui::ssCtrl);
  EXPECT_EQ(M->Caret, (TMemoPos{0, 0}));
  Down(35, gui::ssCtrl | gui::ssShift);
  EXPECT_EQ(M->GetSelText(), u"one two  three");

  // Columns across paragraphs: Down onto a shorter one lands at its end,
  // Up comes back to the remembered column.
  M->SelectAll();
  M->ReplaceSelection(u"abcdef\rabc");
  M->SetSelection({5, 0}, {5, 0});
  Down(40);
  EXPECT_EQ(M->Caret, (TMemoPos{3, 1}));
  Down(38);
  EXPECT_EQ(M->Caret, (TMemoPos{5, 0}));

  // Home and End on the visual lines of a wrapped paragraph.
  M->SetWordWrap(true);
  M->SelectAll();
  M->ReplaceSelection(u"aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm nnn ooo ppp");
  TFrameMultiline* p = M->GetParagraph(0);
  ASSERT_GE(p->LineCount(), 2);
  const int32_t second = p->Line(1).Start - 1;  // offset of the second line's first character
  M->SetSelection({1, 0}, {1, 0});
  Down(35);
  EXPECT_EQ(M->Caret, (TMemoPos{second - 1, 0}));  // before the space the line wrapped at
  M->SetSelection({second + 2, 0}, {second + 2, 0});
  Down(36);
  EXPECT_EQ(M->Caret, (TMemoPos{second, 0}));
}

// A drag with the left button held extends the selection from the anchor
// across paragraphs; Shift+click extends it too.
TEST_F(Memo, DraggingAndShiftClickExtendTheSelection) {
  M->ReplaceSelection(u"first\rsecond");
  auto point = [&](int32_t Paragraph, int32_t Index) {
    TFrameMultiline* p = M->GetParagraph(Paragraph);
    const core::TRect r = p->CharRect(Index);
    return p->ClientToDevice(r.Left + 1, r.Top + 1);
  };
  auto mouse = [&](int32_t Kind, core::TPoint P, int32_t Shift, bool Captured) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = Kind == gui::maMove ? 0 : gui::mbLeft;
    m->Shift = Shift;
    m->Captured = Captured;
    m->CaptureButton = Captured ? gui::mbLeft : 0;
    m->ScreenPos = P;
    m->Pos = gui::DeviceToControlPt(M, P);
    M->MouseEvent(m.Get());
  };
  gMemoNow += 5000;
  mouse(gui::maDown, point(0, 3), 0, false);  // on "r": before it
  mouse(gui::maMove, point(1, 4), int32_t(gui::ssLeft), true);
  EXPECT_EQ(M->GetSelText(), u"rst\r\nsec");
  mouse(gui::maMove, point(1, 1), 0, true);  // the button no longer held: nothing
  EXPECT_EQ(M->GetSelText(), u"rst\r\nsec");
  gMemoNow += 5000;
  mouse(gui::maDown, point(0, 4), int32_t(gui::ssShift), false);
  EXPECT_EQ(M->Anchor, (TMemoPos{2, 0}));
  EXPECT_EQ(M->Caret, (TMemoPos{3, 0}));
}

// Frees the memo it listens to the first time its event Tag arrives.
struct TFreeMemoOnEvent : os::TEventHandler {
  gui::TFrameControl* Victim = nullptr;
  int32_t Tag = 0;
  void HandleEvent(core::TRefObject*, int32_t ATag, void*) override {
    if (ATag == Tag && Victim) core::Free(std::exchange(Victim, nullptr));
  }
};

// A handler may free the memo from inside any of its own notices: the memo
// then touches itself no more (ASan reports any use of the freed memo).
TEST_F(Memo, AMemoFreedByItsOwnHandlerIsNotTouchedAgain) {
  enum { kKey, kCommand, kMouseDown, kRightUp };
  constexpr int32_t kCaretMovedEvent = 102;
  struct TCase {
    const char* What;
    int32_t Tag;
    int32_t Action;
    uint16_t Key = 0;  // key or command id
    int32_t Shift = 0;
  };
  const TCase cases[] = {
      {"change: a letter", gui::ceChanged, kKey, 'x', -1},
      {"change: Enter", gui::ceChanged, kKey, 13},
      {"change: Backspace", gui::ceChanged, kKey, 8},
      {"change: Delete", gui::ceChanged, kKey, 46},
      {"change: Ctrl+Backspace", gui::ceChanged, kKey, 8, gui::ssCtrl},
      {"change: Ctrl+V", gui::ceChanged, kKey, 'V', gui::ssCtrl},
      {"change: Ctrl+X", gui::ceChanged, kKey, 'X', gui::ssCtrl},
      {"change: Ctrl+Z", gui::ceChanged, kKey, 'Z', gui::ssCtrl},
      {"change: Shift+Insert", gui::ceChanged, kKey, 45, gui::ssShift},
      {"change: Shift+Delete", gui::ceChanged, kKey, 46, gui::ssShift},
      {"change: menu Undo", gui::ceChanged, kCommand, 1},
      {"change: menu Cut", gui::ceChanged, kCommand, 3},
      {"change: menu Paste", gui::ceChanged, kCommand, 5},
      {"change: menu Delete", gui::ceChanged, kCommand, 6},
      {"key: Left", gui::ceKeyboardEvent, kKey, 37},
      {"key: a letter", gui::ceKeyboardEvent, kKey, 'x', -1},
      {"key: Enter", gui::ceKeyboardEvent, kKey, 13},
      {"caret moved: Right", kCaretMovedEvent, kKey, 39},
      {"caret moved: Shift+End", kCaretMovedEvent, kKey, 35, gui::ssShift},
      {"caret moved: a letter", kCaretMovedEvent, kKey, 'x', -1},
      {"caret moved: Backspace", kCaretMovedEvent, kKey, 8},
      {"caret moved: a click", kCaretMovedEvent, kMouseDown},
      {"mouse: a click", gui::ceMouseEvent, kMouseDown},
      {"mouse: the right button's release", gui::ceMouseEvent, kRightUp},
  };
  Clip->SetText(u"pasted\rtwo");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFrameMemo* memo = CreateMemo(Root->CreateChildFrame(), u"victim");
    memo->Clipboard = Clip.Get();
    memo->SetBoundsRect({10, 10, 310, 210});
    memo->ReplaceSelection(u"one two\rthree");
    memo->SetSelection({1, 0}, {5, 0});
    Root->SetActiveControl(memo);
    core::TRef<TFreeMemoOnEvent> handler = core::New<TFreeMemoOnEvent>();
    handler->Victim = memo;
    handler->Tag = c.Tag;
    memo->GetEvents()->Add(c.Tag, handler.Get());
    switch (c.Action) {
      case kKey:
        if (c.Shift < 0)
          Send(gui::kkChar, c.Key);
        else
          Down(c.Key, c.Shift);
        break;
      case kCommand:
        memo->RunCommand(c.Key);
        break;
      default: {
        core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
        m->Kind = c.Action == kMouseDown ? gui::maDown : gui::maUp;
        m->Button = c.Action == kMouseDown ? gui::mbLeft : gui::mbRight;
        m->ScreenPos = memo->ClientToDevice(20, 10);
        m->Pos = {20, 10};
        memo->MouseEvent(m.Get());
        break;
      }
    }
    EXPECT_EQ(handler->Victim, nullptr);
    core::Free(handler->Victim);
  }
}

// At the paragraph limit the paragraph takes fewer units than given: the
// caret stands behind what went in, and undo takes back exactly that, never
// the text that was there before.
TEST_F(Memo, AtTheParagraphLimitCaretAndUndoAgreeWithWhatWentIn) {
  const size_t max = TFrameMultiline::kMaxLength;
  struct TCase {
    const char* What;
    U Before;     // the text, breaks as CR
    TMemoPos At;  // caret (no selection)
    U Inserted;   // through ReplaceSelection
    std::vector<U> After;
    TMemoPos Caret;
  };
  const U full(max, u'a');
  const U nearly(max - 2, u'b');
  const U big(max, u'c');
  const TCase cases[] = {
      {"typing into a full paragraph", full, {10, 0}, u"xyz", {full}, {10, 0}},
      {"two of three fit", nearly, {5, 0}, u"xyz", {nearly.substr(0, 5) + u"xy" + nearly.substr(5)}, {7, 0}},
      {"a pair that does not fit whole", nearly + u"b", {0, 0}, u"\U0001F600", {nearly + u"b"}, {0, 0}},
      {"a pasted line keeps the tail behind it",
       u"abcdefgh",
       {5, 0},
       u"1\r" + big,
       {u"abcde1", big.substr(0, max - 3) + u"fgh"},
       {int32_t(max - 3), 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    M->SelectAll();
    M->ReplaceSelection(c.Before);
    M->Undo = core::New<TMemoUndo>(M);  // a history of this case alone
    const std::vector<U> before = Lines();
    M->SetSelection(c.At, c.At);
    M->ReplaceSelection(c.Inserted);
    EXPECT_EQ(Lines(), c.After);
    EXPECT_EQ(M->Caret, c.Caret);
    Down('Z', gui::ssCtrl);
    EXPECT_EQ(Lines(), before);
    Down('Y', gui::ssCtrl);
    EXPECT_EQ(Lines(), c.After);
  }
}

// Joining two paragraphs whose texts together outgrow the limit would cut
// the joined text: Backspace, Delete and a selection's deletion leave the
// text as it was.
TEST_F(Memo, AJoinPastTheParagraphLimitLosesNothing) {
  const U half(40000, u'h');
  M->ReplaceSelection(half + u"\r" + half + u"\r" + u"end");
  const U text = M->GetText();
  struct TCase {
    TMemoPos Anchor, Caret;
    uint16_t Key;
  } const cases[] = {{{0, 1}, {0, 1}, 8}, {{40000, 0}, {40000, 0}, 46}, {{30000, 0}, {10, 1}, 46}};
  for (const auto& c : cases) {
    M->SetSelection(c.Anchor, c.Caret);
    Down(c.Key);
    EXPECT_EQ(M->GetText(), text) << c.Key;
  }
  // A join that fits still happens.
  M->SetSelection({0, 2}, {0, 2});
  Down(8);
  EXPECT_EQ(M->GetLine(1), half + u"end");
}

// A device with Room bytes left: writes past it take fewer bytes, then none.
class TRoomStream : public core::TMemoryStream {
 public:
  int32_t Room = 0;
  int32_t Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) override {
    const int32_t n = std::clamp(Count, 0, Room);
    Room -= n;
    return n > 0 ? TMemoryStream::Write(Buffer, Offset, n) : 0;
  }
};

// Saving to a full disk (/dev/full takes no byte, a stream with less room
// than the text takes part of it) answers false and leaves the text as it
// was; the same text saves whole to a file, as xxd prints it.
TEST_F(Memo, SavingToAFullDiskReportsFailureAndKeepsTheText) {
  M->ReplaceSelection(u"a\rb");
  for (int32_t room : {0, 3, 6, 7, 100}) {
    auto stream = core::New<TRoomStream>();
    stream->Room = room;
    EXPECT_EQ(M->SaveToStream(stream.Get(), true), room >= 7) << room;
    EXPECT_EQ(M->GetText(), u"a\r\nb");
  }
  auto full =
      core::New<os::TFileStream>(u"/dev/full", os::GENERIC_WRITE, os::FILE_SHARE_READ, os::OPEN_EXISTING);
  bool saved = true;
  try {
    saved = M->SaveToStream(full.Get(), true);
  } catch (const std::exception&) {
    saved = false;  // a stream may as well raise: either way no success
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(M->GetText(), u"a\r\nb");
  const std::string path = ::testing::TempDir() + "memo_saved.txt";
  {
    auto file = core::New<os::TFileStream>(core::UTF8ToUTF16(path), os::GENERIC_WRITE, os::FILE_SHARE_READ,
                                           os::CREATE_ALWAYS);
    EXPECT_TRUE(M->SaveToStream(file.Get(), true));
  }
  const std::string cmd = "xxd -p '" + path + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[64] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, pipe);
  pclose(pipe);
  EXPECT_EQ(std::string(buf, n), "efbbbf610d0a62\n");
}

// A position from code between the halves of a surrogate pair stands
// before the pair: typing and deleting there keep the pair whole.
TEST_F(Memo, APositionFromCodeInsideASurrogatePairStandsBeforeIt) {
  const U face = u"\U0001F600";
  struct TCase {
    TMemoPos Anchor, Caret;
    U Typed;  // empty: Delete
    U After;
  } const cases[] = {
      {{2, 0}, {2, 0}, u"x", u"ax" + face + u"b"},
      {{2, 0}, {4, 0}, U(), u"a"},
      {{0, 0}, {2, 0}, U(), face + u"b"},
      {{2, 0}, {2, 0}, U(), u"ab"},
  };
  for (const TCase& c : cases) {
    M->SelectAll();
    M->ReplaceSelection(u"a" + face + u"b");
    M->SetSelection(c.Anchor, c.Caret);
    EXPECT_EQ(M->Caret.Offset == 2 || M->Anchor.Offset == 2, false);
    if (c.Typed.empty())
      Down(46);
    else
      Type(c.Typed);
    EXPECT_EQ(M->GetText(), c.After) << core::UTF16ToUTF8(c.After);
  }
}

// AutoHeight at widths of nothing (and less): every character on a line of
// its own, a finite height, no layout at a negative width.
TEST_F(Memo, AutoHeightAtZeroWidthStaysFinite) {
  M->AutoHeight = true;
  M->SetWordWrap(true);
  M->ReplaceSelection(u"abc def\rg");
  for (int32_t w : {0, 1, -5}) {
    M->SetBoundsRect({10, 10, 10 + w, 60});
    const int32_t line = M->GetParagraph(0)->GetLineHeight();
    EXPECT_GE(M->Height, 2 * 5 + 2 * line) << w;
    EXPECT_LE(M->Height, 2 * 5 + 2 + 10 * line) << w;
    EXPECT_EQ(M->GetHeightFor(w), M->Height - 2) << w;
    for (int32_t i = 0; i < M->GetLineCount(); ++i) EXPECT_GE(M->GetParagraph(i)->Width, 0) << w;
  }
}

// The paragraph limit's worth of lines: the paste, its undo and redo and
// the wheel down to the bottom and back take bounded time, the scroll range
// holds the whole height, and Ctrl+End reaches the last line.
TEST_F(Memo, TwoToTheEighteenParagraphsUndoRedoAndScroll) {
  U text;
  text.reserve(size_t(TMemoTextCore::kMaxParagraphs) * 2 + 20);
  for (int32_t i = 0; i < TMemoTextCore::kMaxParagraphs + 5; ++i) text += i % 2 ? u"y\n" : u"x\r\n";
  const auto started = std::chrono::steady_clock::now();
  M->ReplaceSelection(text);
  ASSERT_EQ(M->GetLineCount(), TMemoTextCore::kMaxParagraphs);
  const int32_t line = M->GetParagraph(0)->GetLineHeight();
  lists::TFrameScrollBox* box = M->ScrollBox;
  EXPECT_EQ(int64_t(box->ContentPanel->Height), int64_t(line) * TMemoTextCore::kMaxParagraphs + 2 * 5);
  Down(36, gui::ssCtrl);
  for (int i = 0; i < 50; ++i) M->CaretControl->MouseWheel(-120, 0);
  EXPECT_LT(box->ContentPanel->GetPosition().Y, 0);
  for (int i = 0;
       i < 100000 && box->ContentPanel->GetPosition().Y > box->ViewPanel->Height - box->ContentPanel->Height;
       ++i)
    M->CaretControl->MouseWheel(-120, 0);
  EXPECT_EQ(box->ContentPanel->GetPosition().Y, box->ViewPanel->Height - box->ContentPanel->Height);
  for (int i = 0; i < 100000 && box->ContentPanel->GetPosition().Y < 0; ++i)
    M->CaretControl->MouseWheel(120, 0);
  EXPECT_EQ(box->ContentPanel->GetPosition().Y, 0);
  Down(35, gui::ssCtrl);
  EXPECT_EQ(M->Caret, M->EndPos());
  const core::TPoint caret = M->CaretControl->ClientToDevice(0, 0);
  const core::TPoint view = box->ViewPanel->ClientToDevice(0, 0);
  EXPECT_GE(caret.Y, view.Y);
  EXPECT_LE(caret.Y + line, view.Y + box->ViewPanel->Height);
  Down('Z', gui::ssCtrl);
  EXPECT_EQ(M->GetText(), U());
  Down('Y', gui::ssCtrl);
  EXPECT_EQ(M->GetLineCount(), TMemoTextCore::kMaxParagraphs);
  EXPECT_EQ(M->GetLine(TMemoTextCore::kMaxParagraphs - 1), u"y");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 120.0);
  std::printf("2^18 paragraphs: paste, scroll, undo, redo %.2f s\n", seconds);
}

// Backspace and Delete take a surrogate pair as one character, also in the
// history: a step of their own after typing, merged with the deletions
// around them, each undo giving back the text before it.
TEST_F(Memo, DeletingASurrogatePairIsOneDeletionStep) {
  const U face = u"\U0001F600";
  struct TCase {
    const char* What;
    uint16_t Key;
    int32_t Presses;
    TMemoPos Caret;  // set before the presses
    U After;
  } const cases[] = {
      {"Backspace after typing", 8, 1, {-1, 0}, u"x"},
      {"Backspace twice", 8, 2, {-1, 0}, U()},
      {"Delete from the start", 46, 2, {0, 0}, U()},
      {"Delete of the pair alone", 46, 1, {1, 0}, u"x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    M->SelectAll();
    M->ReplaceSelection(U());
    M->Undo = core::New<TMemoUndo>(M);
    Type(u"x" + face);  // typed: one step (the pair as its two halves)
    const U typed = M->GetText();
    if (c.Caret.Offset >= 0) M->SetSelection(c.Caret, c.Caret);
    for (int32_t i = 0; i < c.Presses; ++i) Down(c.Key);
    EXPECT_EQ(M->GetText(), c.After);
    Down('Z', gui::ssCtrl);
    EXPECT_EQ(M->GetText(), typed);
    Down('Z', gui::ssCtrl);
    EXPECT_EQ(M->GetText(), U());
  }
}

// Lines put in from code past the history (InsertLine, InsertParagraph)
// clear it: an undo afterwards would take back other text than was typed.
TEST_F(Memo, UndoAfterLinesInsertedFromCodeTakesNothingElse) {
  struct TCase {
    const char* What;
    bool Paragraph;  // InsertParagraph instead of InsertLine
  } const cases[] = {{"InsertLine", false}, {"InsertParagraph", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    M->SelectAll();
    M->ReplaceSelection(U());
    M->Undo = core::New<TMemoUndo>(M);
    Type(u"abc");
    if (c.Paragraph)
      M->InsertParagraph(0)->SetText(u"zzz");
    else
      M->InsertLine(0, u"zzz");
    const U text = M->GetText();
    ASSERT_EQ(text, u"zzz\r\nabc");
    EXPECT_FALSE(M->CommandEnabled(1));
    Down('Z', gui::ssCtrl);
    EXPECT_EQ(M->GetText(), text);
    Type(u"d");
    Down('Z', gui::ssCtrl);
    EXPECT_EQ(M->GetText(), text);
  }
}

// A wrapped paragraph with no width lays out no lines (a width of 1 or more
// makes one character a line): nothing to paint or hit; its height for that
// width is still one line, so the memo keeps a place for it.
TEST_F(Memo, AWrappedParagraphAtWidthZeroLaysOutNoLines) {
  M->SetWordWrap(true);
  M->ReplaceSelection(u"abc");
  TFrameMultiline* p = M->GetParagraph(0);
  p->SetSize(0, p->Height);
  EXPECT_EQ(p->LineCount(), 0);
  EXPECT_EQ(p->GetHeightFor(0), p->GetLineHeight());
  p->SetSize(1, p->Height);
  EXPECT_EQ(p->LineCount(), 3);
}

}  // namespace memo_test
}  // namespace controls
