// The memo's text core and its undo history on a plain text model: the
// replace operation, breaks of every form, deletions across paragraphs,
// the UTF-8 writer (checked with xxd), the merging rules of the history and
// 10^4 random edits, undos and redos checked against a stack of whole texts
// kept apart from the history.
#include "gui/controls/memo_undo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/utf8.h"
#include "gui/controls/memo_text.h"

namespace controls {
namespace {

using U = core::UString;

// Typing as the memo's keys do it: a character replaces the selection.
void Type(TMemoTextModel& M, const U& Text) {
  for (char16_t c : Text) M.ReplaceSelection(U(1, c));
}
// Backspace and Delete: with an empty selection the caret alone moves one
// unit (a paragraph break counts one), then the selection goes.
void Backspace(TMemoTextModel& M) {
  if (M.SelectionEmpty()) {
    TMemoPos c = M.Caret;
    if (c.Offset > 0)
      --c.Offset;
    else if (c.Paragraph > 0)
      c = {M.LineLength(c.Paragraph - 1), c.Paragraph - 1};
    M.SetCaretPos(c);
  }
  M.ReplaceSelection(U());
}
void Delete(TMemoTextModel& M) {
  if (M.SelectionEmpty()) {
    TMemoPos c = M.Caret;
    if (c.Offset < M.LineLength(c.Paragraph))
      ++c.Offset;
    else if (c.Paragraph + 1 < M.GetLineCount())
      c = {0, c.Paragraph + 1};
    M.SetCaretPos(c);
  }
  M.ReplaceSelection(U());
}

TEST(MemoText, EnterBetweenLettersMakesTwoParagraphs) {
  TMemoTextModel m;
  Type(m, u"a\rb");
  ASSERT_EQ(m.GetLineCount(), 2);
  EXPECT_EQ(m.GetLine(0), u"a");
  EXPECT_EQ(m.GetLine(1), u"b");
  EXPECT_EQ(m.GetText(), u"a\r\nb");
  EXPECT_EQ(m.Caret, (TMemoPos{1, 1}));
}

// The bytes SaveToStream writes, read back by xxd (a tool we did not write).
TEST(MemoText, SaveToStreamBytesAsXxdPrintsThem) {
  TMemoTextModel m;
  Type(m, u"a\rb");
  auto stream = core::New<core::TMemoryStream>();
  ASSERT_TRUE(m.SaveToStream(stream.Get(), true));
  ASSERT_EQ(stream->GetSize(), 7);
  const std::string path = ::testing::TempDir() + "memo_save.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::string bytes = m.GetUtf8(true);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  FILE* p = popen(("xxd -p " + path).c_str(), "r");
  ASSERT_TRUE(p);
  char line[128] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, p));
  pclose(p);
  EXPECT_EQ(std::string(line), "efbbbf610d0a62\n");
  std::remove(path.c_str());
  EXPECT_EQ(m.GetUtf8(false), std::string("a\r\nb"));
}

TEST(MemoText, EveryBreakFormMakesOneParagraph) {
  struct TCase {
    U Paste;
    std::vector<U> Paragraphs;
  } cases[] = {
      {u"1\r\n2\n\r3\r4\n5", {u"1", u"2", u"3", u"4", u"5"}},
      {u"x\r\ry", {u"x", u"", u"y"}},
      {u"x\n\ny", {u"x", u"", u"y"}},
      {u"\r\n", {u"", u""}},
      {u"q", {u"q"}},
  };
  for (const TCase& c : cases) {
    TMemoTextModel m;
    m.ReplaceSelection(c.Paste);
    EXPECT_EQ(m.Paragraphs, c.Paragraphs) << core::UTF16ToUTF8(c.Paste);
    EXPECT_EQ(m.Caret, m.EndPos());
  }
}

TEST(MemoText, PasteInsideAParagraphKeepsItsTailBehindTheLastLine) {
  TMemoTextModel m;
  m.ReplaceSelection(u"headtail");
  m.SetSelection({4, 0}, {4, 0});
  m.ReplaceSelection(u"1\r\n2\n3");
  EXPECT_EQ(m.Paragraphs, (std::vector<U>{u"head1", u"2", u"3tail"}));
  EXPECT_EQ(m.Caret, (TMemoPos{1, 2}));
}

TEST(MemoText, DeleteFromParagraphZeroToThreeReturnsTheRemovedText) {
  TMemoTextModel m;
  m.ReplaceSelection(u"abcd\r\nefgh\r\nijkl\r\nmnop\r\nqr");
  m.SetSelection({2, 0}, {2, 3});
  U removed;
  m.ReplaceSelection(removed, U());
  EXPECT_EQ(removed, u"cd\refgh\rijkl\rmn");
  EXPECT_EQ(m.Paragraphs, (std::vector<U>{u"abop", u"qr"}));
  EXPECT_EQ(m.Caret, (TMemoPos{2, 0}));
}

TEST(MemoText, BackspaceAtParagraphStartJoinsAndAtTheStartDoesNothing) {
  TMemoTextModel m;
  m.ReplaceSelection(u"p0\rp1\rp2");
  m.SetSelection({0, 2}, {0, 2});
  Backspace(m);
  EXPECT_EQ(m.Paragraphs, (std::vector<U>{u"p0", u"p1p2"}));
  EXPECT_EQ(m.Caret, (TMemoPos{2, 1}));
  m.SetSelection({0, 0}, {0, 0});
  Backspace(m);
  EXPECT_EQ(m.GetText(), u"p0\r\np1p2");
}

TEST(MemoText, PositionsClampAndOffsetsRoundTrip) {
  TMemoTextModel m;
  m.ReplaceSelection(u"ab\rcde\r");
  m.SetCaretPos({-5, 9});
  EXPECT_EQ(m.Caret, (TMemoPos{0, 2}));
  m.SetCaretPos({99, -1});
  EXPECT_EQ(m.Caret, (TMemoPos{2, 0}));
  for (int64_t o = 0; o <= 7; ++o) EXPECT_EQ(m.OffsetOfPos(m.PosOfOffset(o)), o);
  EXPECT_EQ(m.PosOfOffset(8), (TMemoPos{0, 0}));
  EXPECT_EQ(m.GetLine(7), U());
}

// Hostile paste: a huge text of NULs, lone surrogates and breaks is taken in
// linear time and written out whole.
TEST(MemoText, HostilePasteIsLinear) {
  U text;
  for (int i = 0; i < 200000; ++i) text += i % 3 == 0 ? u"\r" : i % 3 == 1 ? u"\xD800" : U(1, u'\0');
  TMemoTextModel m;
  m.ReplaceSelection(text);
  EXPECT_EQ(m.GetLineCount(), 200000 / 3 + 2);
  m.SelectAll();
  U removed;
  m.ReplaceSelection(removed, U());
  EXPECT_EQ(m.GetLineCount(), 1);
  EXPECT_EQ(removed.size(), text.size());
}

// 16 MB of pasted units in every break form, with NULs and lone surrogates:
// taken, written out and taken back by undo in bounded time, the paragraph
// limit kept, nothing lost before it.
TEST(MemoText, ASixteenMegabytePasteOfEveryBreakForm) {
  const U pieces[] = {u"ab\r\n", u"c\n\r", u"d\r", u"e\n", u"\r\r", U(1, u'\0'), u"\xD800", u"\xDC00x"};
  U text;
  text.reserve(size_t(16) << 20);
  for (size_t i = 0; text.size() < (size_t(16) << 20); ++i) text += pieces[i % 8];
  const auto started = std::chrono::steady_clock::now();
  TMemoTextModel m;
  m.MaxLength = 65535;
  m.ReplaceSelection(text);
  EXPECT_EQ(m.GetLineCount(), TMemoTextCore::kMaxParagraphs);
  const std::string utf8 = m.GetUtf8(false);
  EXPECT_GT(utf8.size(), size_t(1) << 20);
  // What went in is the paste's first lines, in order.
  const U kept = m.GetText();
  U expected;
  for (size_t i = 0; expected.size() < kept.size() + 16; ++i) expected += pieces[i % 8];
  const std::vector<U> want = SplitAtLineBreaks(expected);
  for (int32_t i = 0; i + 1 < m.GetLineCount(); ++i) ASSERT_EQ(m.GetLine(i), want[size_t(i)]) << i;
  ASSERT_TRUE(m.Undo->Step(false));
  EXPECT_EQ(m.GetText(), U());
  ASSERT_TRUE(m.Undo->Step(true));
  EXPECT_EQ(m.GetText(), kept);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("16 MB paste: %.2f s\n", seconds);
  EXPECT_LT(seconds, 60.0);
}

// Millions of breaks: the text keeps kMaxParagraphs paragraphs, the rest
// of the paste goes, and undo takes back what was inserted.
TEST(MemoText, APasteOfTooManyBreaksKeepsTheParagraphLimit) {
  TMemoTextModel m;
  m.ReplaceSelection(u"head");
  U text;
  for (int32_t i = 0; i < TMemoTextCore::kMaxParagraphs + 50; ++i) text += u"x\n";
  m.ReplaceSelection(text);
  EXPECT_EQ(m.GetLineCount(), TMemoTextCore::kMaxParagraphs);
  EXPECT_EQ(m.Caret, m.EndPos());
  EXPECT_EQ(m.GetLine(0), u"headx");
  m.ReplaceSelection(u"\r\r");  // no room: the breaks go, nothing else changes
  EXPECT_EQ(m.GetLineCount(), TMemoTextCore::kMaxParagraphs);
  ASSERT_TRUE(m.Undo->Step(false));  // the insertions merged into one step
  EXPECT_EQ(m.GetText(), U());
  ASSERT_TRUE(m.Undo->Step(true));
  EXPECT_EQ(m.GetLineCount(), TMemoTextCore::kMaxParagraphs);
}

TEST(MemoUndo, TypingIsOneStepUndoneAndRedone) {
  TMemoTextModel m;
  Type(m, u"abc");
  EXPECT_EQ(m.Undo->Count, 2);
  EXPECT_TRUE(m.Undo->Step(false));
  EXPECT_EQ(m.GetText(), U());
  EXPECT_EQ(m.Undo->RedoCount, 1);
  EXPECT_TRUE(m.Undo->Step(true));
  EXPECT_EQ(m.GetText(), u"abc");
  EXPECT_EQ(m.Caret, (TMemoPos{3, 0}));
}

TEST(MemoUndo, ASelectionChangeBetweenTypingMakesTwoSteps) {
  TMemoTextModel m;
  Type(m, u"ab");
  m.SetSelection({0, 0}, {0, 0});  // a click elsewhere
  Type(m, u"c");
  EXPECT_EQ(m.GetText(), u"cab");
  EXPECT_EQ(m.Undo->Count, 3);
  m.Undo->Step(false);
  EXPECT_EQ(m.GetText(), u"ab");
  m.Undo->Step(false);
  EXPECT_EQ(m.GetText(), U());
}

TEST(MemoUndo, BackspacesAndDeletesAreOneStep) {
  TMemoTextModel m;
  Type(m, u"12345678");
  m.SetSelection({5, 0}, {5, 0});
  for (int i = 0; i < 3; ++i) Backspace(m);
  for (int i = 0; i < 2; ++i) Delete(m);
  EXPECT_EQ(m.GetText(), u"128");
  EXPECT_EQ(m.Undo->Count, 3);
  m.Undo->Step(false);
  EXPECT_EQ(m.GetText(), u"12345678");
  EXPECT_EQ(m.Caret, (TMemoPos{7, 0}));
  EXPECT_EQ(m.Anchor, m.Caret);
  m.Undo->Step(true);
  EXPECT_EQ(m.GetText(), u"128");
}

TEST(MemoUndo, ThreeLinePasteOverASelection) {
  TMemoTextModel m;
  Type(m, u"keep SELECTED end");
  m.SetSelection({5, 0}, {13, 0});
  m.ReplaceSelection(u"one\r\ntwo\nthree");
  EXPECT_EQ(m.GetLineCount(), 3);
  m.Undo->Step(false);
  EXPECT_EQ(m.GetText(), u"keep SELECTED end");
  m.Undo->Step(true);
  EXPECT_EQ(m.Paragraphs, (std::vector<U>{u"keep one", u"two", u"three end"}));
}

TEST(MemoUndo, ANewEditClearsRedoAndLockedEditsRecordNothing) {
  TMemoTextModel m;
  Type(m, u"ab");
  m.Undo->Step(false);
  EXPECT_EQ(m.Undo->RedoCount, 1);
  Type(m, u"x");
  EXPECT_EQ(m.Undo->RedoCount, 0);
  EXPECT_FALSE(m.Undo->Step(true));
  m.Undo->Locked = true;
  const int32_t count = m.Undo->Count;
  Type(m, u"yz");
  m.SetSelection({0, 0}, {0, 0});
  EXPECT_EQ(m.GetText(), u"xyz");
  EXPECT_EQ(m.Undo->Count, count);
  EXPECT_FALSE(m.Undo->CanUndo());
  EXPECT_FALSE(m.Undo->Step(false));
}

// A selection made backwards (anchor behind the caret) and typed over: the
// step begins at the selection's start, so undo puts the text back there.
TEST(MemoUndo, TypingOverABackwardSelectionUndoesInPlace) {
  TMemoTextModel m;
  Type(m, u"one two");
  m.SetSelection({7, 0}, {4, 0});
  Type(m, u"2\r3");
  EXPECT_EQ(m.GetText(), u"one 2\r\n3");
  m.Undo->Step(false);
  EXPECT_EQ(m.GetText(), u"one two");
  m.Undo->Step(true);
  EXPECT_EQ(m.GetText(), u"one 2\r\n3");
}

TEST(MemoUndo, CapacityDoublesFromFour) {
  TMemoTextModel m;
  EXPECT_EQ(m.Undo->Steps.size(), 4u);
  for (int i = 0; i < 5; ++i) {
    m.SetSelection({0, 0}, {0, 0});
    Type(m, u"a");
  }
  EXPECT_EQ(m.Undo->Count, 6);
  EXPECT_EQ(m.Undo->Steps.size(), 8u);
}

// Random edits, undos and redos: every undo must give back the text before
// the step it undoes and every redo the text after it, from a stack of
// whole texts kept apart from the history.
// Also with paragraphs of at most 6 units: inserted lines are cut and
// over-long joins refused, and every undo still gives back an earlier text.
TEST(MemoUndo, RandomEditsAgainstAKeptHistoryOfTexts) {
  for (const size_t maxLength : {size_t(INT32_MAX), size_t(6)}) {
    SCOPED_TRACE(maxLength);
    std::mt19937 rng(149);
    TMemoTextModel m;
    m.MaxLength = maxLength;
    std::vector<U> texts{U()};  // texts[k]: the text with k steps applied
    size_t at = 0;              // steps applied now
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    auto randomPos = [&] {
      const int32_t p = pick(std::max(1, m.GetLineCount()));
      return TMemoPos{pick(m.LineLength(p) + 1), p};
    };
    const U pieces[] = {u"a", u"bc", u"\r", u"x\r\ny", u"\n\r", u"\xD83D\xDE00", u" "};
    for (int i = 0; i < 10000; ++i) {
      const int action = pick(10);
      if (action < 2 && m.Undo->Count > 1) {
        ASSERT_TRUE(m.Undo->Step(false));
        --at;
        ASSERT_EQ(m.GetText(), texts[at]) << "undo at " << i;
        continue;
      }
      if (action < 3 && m.Undo->RedoCount > 0) {
        ASSERT_TRUE(m.Undo->Step(true));
        ++at;
        ASSERT_EQ(m.GetText(), texts[at]) << "redo at " << i;
        continue;
      }
      // An edit opens a step after a selection change; merged edits replace
      // the top text instead of pushing one.
      const int32_t before = m.Undo->Count;
      const U textBefore = m.GetText();
      if (action < 6) m.SetSelection(randomPos(), randomPos());
      if (action == 6 || action == 7)
        (action == 6 ? Backspace : Delete)(m);
      else
        m.ReplaceSelection(pieces[pick(7)]);
      if (m.Undo->Count != before) {
        ASSERT_EQ(m.Undo->Count, before + 1);
        ++at;
        texts.resize(at);
        texts.push_back(m.GetText());
      } else {
        texts[at] = m.GetText();
      }
      ASSERT_EQ(size_t(m.Undo->Count - 1), at);
      // A refused edit (a join past the limit) changes nothing, redo included.
      if (m.Undo->Count != before || m.GetText() != textBefore) {
        ASSERT_EQ(m.Undo->RedoCount, 0);
      }
      ASSERT_EQ(m.Caret, m.ClampPos(m.Caret));
      for (const U& p : m.Paragraphs) ASSERT_LE(p.size(), maxLength) << "at " << i;
    }
    while (m.Undo->Step(false)) {
      --at;
      ASSERT_EQ(m.GetText(), texts[at]);
    }
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(m.GetText(), U());
  }
}

}  // namespace
}  // namespace controls
