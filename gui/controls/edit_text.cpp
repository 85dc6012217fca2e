/*
 * Implements a one-line text input: word and caret-stop arithmetic, a store that holds the text
 * with its measured caret positions, an undo history, and the control that takes keys, mouse and
 * menu commands. An edit ends in ReplaceSelection, which asks the history first, changes the
 * store, collapses the selection, rescrolls through UpdateCaret and signals Changed last.
 * Selection moves go through DoSetSelection, which tells the history before Caret and Anchor take
 * their new values; the merging of undo steps depends on that order. Carets are 0-based gaps
 * between UTF-16 units. A Changed handler may free the control, so little may follow that signal.
 */
#include "gui/controls/edit_text.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/exceptions.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "graphics/raster/color_types.h"
#include "gui/controls/text_limit.h"
#include "gui/core/clipboard.h"
#include "gui/core/draw_forms.h"
#include "gui/core/forms.h"
#include "gui/core/form_services.h"
#include "gui/core/input_decoding.h"
#include "gui/core/input_types.h"
#include "gui/core/menu_desc.h"
#include "platform/fonts/fonts.h"
#include "text/char_info.h"
#include "text/font_params.h"
#include "render3d/draw_surface.h"

namespace controls {

// Half a blink period, in the units of core::GetCurrentTicks: at 500 the caret shows for elapsed 0
// to 499 and hides for 500 to 999. A value below 1 keeps it shown steadily (see DoUpdate).
int32_t CaretBlinkTime = 500;

namespace {

constexpr uint16_t vkBack = 8, vkEnd = 35, vkHome = 36, vkLeft = 37, vkRight = 39, vkInsert = 45, vkDelete = 46;
// Tag under which the popup menu reports back to HandleEvent.
constexpr int32_t kMenuTag = 100;

// Rectangles that don't overlap give an inverted result, not a zero one, so callers test IsEmpty
// before drawing with it.
core::TRect Intersect(const core::TRect& A, const core::TRect& B) {
  return {std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
}
bool IsEmpty(const core::TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

// The ANSI byte of every character below 256 for one code page ('?' when the
// page has none), built once per code page.
const std::array<uint8_t, 256>& AnsiBytes(uint32_t CodePage) {
  // Only one page is cached. The returned reference is to this shared array, so a call with
  // another page rewrites what an earlier caller still refers to.
  static uint32_t cachedPage = ~0u;
  static std::array<uint8_t, 256> bytes{};
  if (cachedPage != CodePage) {
    bytes.fill('?');
    for (uint32_t b = 255;; --b) {  // downwards: a character with two bytes keeps the lower
      const uint32_t ch = b < 128 ? b : gui::CharFromCodePage(b, CodePage);
      // ASCII bytes stand for themselves; a higher byte is taken only for characters 128 to 255,
      // so it can't overwrite an ASCII entry.
      if (ch < 256 && (b < 128 || ch >= 128)) bytes[ch] = uint8_t(b);
      // b is unsigned, so a condition b >= 0 would hold forever; the loop has to leave here after
      // byte 0.
      if (b == 0) break;
    }
    cachedPage = CodePage;
  }
  return bytes;
}

bool IsAsciiAlnum(uint32_t B) { return (B >= '0' && B <= '9') || (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z'); }

}  // namespace

// --- Word moves -------------------------------------------------------------------

bool IsWordDelimiter(char16_t Ch) {
  // Characters from 256 up count as parts of words, whatever they are; only the lower ones are
  // looked up in the keyboard's code page.
  if (Ch >= 256) return false;
  const uint32_t b = AnsiBytes(gui::KeyboardCodePage())[Ch];
  // Delimiters are the ASCII bytes other than letters and digits, so an underscore or a control
  // character ends a word too. A character the page lacks was mapped to '?' and therefore counts
  // as a delimiter.
  return b < 128 && !IsAsciiAlnum(b);
}

// P and the result are 1-based, and n + 1 means the end. Delimiters, one word and the delimiters
// after it are skipped: in "ab cd" P = 1 gives 4, the 'c'. Callers holding a caret pass Caret + 1
// and subtract 1 from the result.
int32_t NextWordStart(const UString& Text, int32_t P) {
  const int32_t n = int32_t(Text.size());
  int32_t i = std::max(P, 1);
  while (i <= n && IsWordDelimiter(Text[size_t(i - 1)])) ++i;
  while (i <= n && !IsWordDelimiter(Text[size_t(i - 1)])) ++i;
  while (i <= n && IsWordDelimiter(Text[size_t(i - 1)])) ++i;
  return std::min(i, n + 1);
}

// Takes and returns a 0-based caret, unlike NextWordStart. It steps left over delimiters, then
// over one word: in "ab cd" both 5 and 4 give 3, while 3 gives 0.
int32_t WordStartBefore(const UString& Text, int32_t C) {
  int32_t i = std::min(C, int32_t(Text.size()));
  while (i >= 1 && IsWordDelimiter(Text[size_t(i - 1)])) --i;
  while (i >= 1 && !IsWordDelimiter(Text[size_t(i - 1)])) --i;
  return std::max(i, 0);
}

// Keeps what fits a one-line field: the first line, up to a NUL or line break, and at most Room
// units.
UString PasteTextOf(const UString& Clip, size_t Room) {
  UString out;
  out.reserve(std::min(Clip.size(), Room));
  for (size_t i = 0; i < Clip.size() && out.size() < Room; ++i) {
    char16_t c = Clip[i];
    if (c == 0 || c == u'\r' || c == u'\n') break;
    if (core::IsHighSurrogate(c) && i + 1 < Clip.size() && core::IsLowSurrogate(Clip[i + 1])) {
      // A pair is taken whole or not at all: with Room 3, "ab" followed by a pair yields just
      // "ab".
      if (out.size() + 2 > Room) break;
      out += c;
      out += Clip[++i];
      continue;
    }
    // Half a pair without its partner becomes the replacement character, so the result holds
    // well-formed UTF-16.
    if (core::IsHighSurrogate(c) || core::IsLowSurrogate(c)) c = 0xFFFD;
    out += c;
  }
  return out;
}

// --- Caret stops --------------------------------------------------------------------

bool IsCaretStop(const UString& Text, int32_t I, bool MarksJoin) {
  // Both ends count as stops, which keeps the two index accesses below in range and guarantees
  // that the stepping loops of the next three functions end.
  if (I <= 0 || I >= int32_t(Text.size())) return true;
  const char16_t c = Text[size_t(I)];
  // A surrogate pair is indivisible even when MarksJoin is false; that flag concerns combining
  // marks alone.
  if (core::IsLowSurrogate(c) && core::IsHighSurrogate(Text[size_t(I - 1)])) return false;
  return !MarksJoin || text::CharInfo(c).Kind != text::ckMark;
}

int32_t CaretStopAtOrBefore(const UString& Text, int32_t I, bool MarksJoin) {
  I = std::clamp(I, 0, int32_t(Text.size()));
  while (!IsCaretStop(Text, I, MarksJoin)) --I;
  return I;
}

// Moves at least one unit unless already at the end. For 'e' followed by a combining mark, with
// MarksJoin, 0 leads to 2, and PrevCaretStop leads from 2 back to 0.
int32_t NextCaretStop(const UString& Text, int32_t I, bool MarksJoin) {
  const int32_t n = int32_t(Text.size());
  I = std::clamp(I, 0, n);
  if (I == n) return n;
  do ++I;
  while (!IsCaretStop(Text, I, MarksJoin));
  return I;
}

int32_t PrevCaretStop(const UString& Text, int32_t I, bool MarksJoin) {
  I = std::clamp(I, 0, int32_t(Text.size()));
  if (I == 0) return 0;
  do --I;
  while (!IsCaretStop(Text, I, MarksJoin));
  return I;
}

// --- TTextStore -------------------------------------------------------------------

TTextStore::TTextStore(gui::TDrawFrame* AFrame, const text::TFontParams& AFont) : Frame(AFrame) {
  XYL_ASSERT(AFrame != nullptr, "TTextStore needs a frame");
  SetFont(AFont);
}

// Metrics and the built text element both depend on the font, so they are renewed together.
void TTextStore::SetFont(const text::TFontParams& AFont) {
  Font = AFont;
  Metrics = Frame->GetFontMetrics(Font);
  ReleaseElement();
}

// Colours don't affect the layout, so the element and the pens are kept. Paint relies on this,
// calling it on each repaint.
void TTextStore::SetColors(const text::TFontParams& Colors) {
  Font.Color = Colors.Color;
  Font.BkColor = Colors.BkColor;
  Font.Transparent = Colors.Transparent;
}

void TTextStore::SetPasswordChar(char16_t Ch) {
  // Control characters mean "no mask". Normalising before the comparison keeps a repeated call
  // from throwing the layout away.
  if (Ch < 32) Ch = 0;
  if (Ch == PasswordChar) return;
  PasswordChar = Ch;
  ReleaseElement();
}

// Builds the element on first demand and keeps it until the text, font or mask changes. Empty text
// has no element, so callers must expect null.
text::TTextElement* TTextStore::GetElement() {
  if (!Element_ && !Text.empty()) {
    // One mask character stands for each UTF-16 unit, not for each visible character, so caret
    // indexes are the same in the masked and the real text.
    const UString shown = PasswordChar ? UString(Text.size(), PasswordChar) : Text;
    Element_ = Frame->CreateTextElement(shown, 1, int32_t(shown.size()), Font, 0);
  }
  return Element_.Get();
}

int32_t TTextStore::GetTextWidth() {
  text::TTextElement* e = GetElement();
  return e ? e->GetTextWidth() : 0;
}

// Gives the distance in pixels from the text's start to caret I; anything at or before the start
// gives 0, anything past the end gives the end's pen.
int32_t TTextStore::GetCaretX(int32_t I) {
  const int32_t n = int32_t(Text.size());
  if (n == 0 || I <= 0 || !GetElement()) return 0;
  I = std::min(I, n);
  if (PensValid_ <= I) ShapePens();
  return PensValid_ > I ? Pens_[size_t(I)] : 0;
}

void TTextStore::ShapePens() {
  const int32_t n = int32_t(Text.size());
  // One pen before each unit plus the one after the last. resize keeps the leading entries, which
  // the restart below builds on.
  Pens_.resize(size_t(n) + 1);
  // Shaping starts again at the last cluster whose pen is still known: what
  // lies before a change keeps its place (a keystroke at the end of a long
  // line shapes its last characters only).
  const int32_t from = PensValid_ > 0 ? CaretStopAtOrBefore(Text, std::min(PensValid_ - 1, n)) : 0;
  // Example: 'd' is appended to a fully measured "abc". Replace leaves PensValid_ at 3, from
  // becomes 2, base is the pen before 'c' and count is 2, so only "cd" is shaped. The last known
  // cluster is included because new characters may join it.
  const int32_t base = from > 0 ? Pens_[size_t(from)] : 0;
  const int32_t count = n - from;
  // Declared outside the block below because chars points into it while shaping runs.
  const UString shown = PasswordChar ? UString(size_t(count), PasswordChar) : UString();
  const char16_t* chars = PasswordChar ? shown.data() : Text.data() + from;
  bool ok = false;
  {
    // The block limits how long the screen DC is held; selected is declared after dc and so is
    // destroyed before it.
    text::TScreenDC dc;
    text::TSelectedFont selected(dc, Font);
    ok = ShapeRunPens(dc, chars, count, base, Pens_.data() + from, Advances_, FirstGlyph_);
  }
  if (!ok) {
    // No shaping to be had: the prefixes' widths stand in.
    text::TTextElement* e = GetElement();
    // GetCaretX has already made sure that there is an element, so e is not null here. Caret 0 is
    // set apart because its prefix is an empty range.
    for (int32_t i = from; i <= n; ++i) Pens_[size_t(i)] = i == 0 ? 0 : e->MeasureRange(1, i);
  }
  PensValid_ = n + 1;
}

// Fills Count + 1 pens starting at Base. On false, Pens is untouched and the caller has to fill it
// another way.
bool ShapeRunPens(platform::HDC DC, const char16_t* Chars, int32_t Count, int64_t Base, int32_t* Pens,
                  std::vector<int32_t>& Advances, std::vector<uint32_t>& FirstGlyph) {
  if (Count < 1) return false;
  // Room for decomposed characters (a letter and its marks as separate glyphs).
  Advances.assign(size_t(Count) * 3 + 8, 0);
  FirstGlyph.assign(size_t(Count), 0);
  platform::TGcpResults placed;
  placed.lpDx = Advances.data();
  placed.lpOrder = FirstGlyph.data();
  // On entry the room in the glyph arrays, after the call the number of glyphs produced; the loops
  // below use the latter.
  placed.nGlyphs = uint32_t(Advances.size());
  // No reordering flag: one left-to-right run, as the element draws it.
  if (!platform::GetCharacterPlacementW(DC, Chars, Count, 0, placed, 0)) return false;
  // The pen before each glyph; each unit at its cluster's first glyph.
  int64_t pen = Base;
  uint32_t glyph = 0;
  for (int32_t i = 0; i < Count; ++i) {
    // Units of one cluster name the same first glyph and so share a pen. First glyphs {0, 0, 2}
    // with advances {10, 0, 7} and Base 0 give the pens 0, 0, 10 and finally 17. The minimum keeps
    // the index within the glyphs produced.
    const uint32_t first = std::min(FirstGlyph[size_t(i)], placed.nGlyphs);
    for (; glyph < first; ++glyph) pen += Advances[glyph];
    Pens[i] = int32_t(std::clamp<int64_t>(pen, INT32_MIN, INT32_MAX));
  }
  // Adds the glyphs of the last cluster, which no later unit has accounted for, to reach the end
  // pen.
  for (; glyph < placed.nGlyphs; ++glyph) pen += Advances[glyph];
  Pens[Count] = int32_t(std::clamp<int64_t>(pen, INT32_MIN, INT32_MAX));
  return true;
}

// Clamps the range to the text, so a negative or overlong one is cut rather than refused, and
// returns the caret just after the inserted text.
int32_t TTextStore::Replace(int32_t Caret, int32_t Length, const UString& Insert) {
  const size_t start = size_t(std::clamp(Caret, 0, int32_t(Text.size())));
  const size_t len = std::min(size_t(std::max(Length, 0)), Text.size() - start);
  Text.replace(start, len, Insert);
  Element_.Reset();
  // Pens before the changed range stay: a glyph's place depends on those before it.
  PensValid_ = std::min(PensValid_, int32_t(start));
  return int32_t(start + Insert.size());
}

void TTextStore::Draw(render3d::TDrawSurfaceEx* Surface, core::TPoint Origin, const core::TRect& Clip,
                      uint32_t Color) {
  text::TTextElement* e = GetElement();
  if (!e || !Surface || IsEmpty(Clip)) return;
  const core::TRect saved = Surface->ClipRect;
  // Clip is relative to the surface's origin while ClipRect is not, so it is shifted before the
  // two are intersected.
  const core::TRect onSurface{Clip.Left + Surface->Origin.X, Clip.Top + Surface->Origin.Y,
                              Clip.Right + Surface->Origin.X, Clip.Bottom + Surface->Origin.Y};
  // Narrows the clip already set instead of replacing it, so the text can't spill outside what the
  // caller allows; the saved one is put back afterwards.
  Surface->ClipRect = Intersect(saved, onSurface);
  if (!IsEmpty(Surface->ClipRect)) Surface->DrawText(e, Origin, Color);
  Surface->ClipRect = saved;
}

// --- TStdUndo ---------------------------------------------------------------------

void AttachEditUndo(TFrameEditText* Edit, TEditTextUndo* Undo) {
  XYL_ASSERT(Edit != nullptr, "an edit undo needs its edit");
  // The back pointer is what Dispose clears, so a history that outlives its edit finds null here.
  Undo->Edit = Edit;
  Edit->Undo_ = core::TRef<TEditTextUndo>(Undo);
}

// Undone steps lie at the end of Steps, RedoCount of them. A new edit or selection change makes
// them unusable, so they are cut off.
void TStdUndo::DropRedo() {
  Count -= RedoCount;
  RedoCount = 0;
  Steps.resize(size_t(Count));
}

bool TStdUndo::BeforeChange(const UString& NewText) {
  // Lock is held while a step is being replayed; those changes must not be recorded as new steps.
  // True tells ReplaceSelection to go ahead.
  if (!Edit || Lock > 0) return true;
  DropRedo();
  const int32_t caret = Edit->Caret, anchor = Edit->Anchor;
  // s is the start of the selection; n is negative when the caret stands right of the anchor.
  const int32_t s = std::min(caret, anchor), n = anchor - caret;
  TStep* top = Count > 0 ? &Steps[size_t(Count - 1)] : nullptr;
  // Typing joins the last step while the caret is right behind its inserted text: 'a' typed at 3
  // makes {3, 1, ""}, then 'b' at caret 4 meets 3 + 1 and raises Len to 2.
  if (MergeMode == 1 && n == 0 && top && s == std::abs(top->Pos) + top->Len) {
    top->Len += int32_t(NewText.size());
  } else if (MergeMode == 2 && NewText.empty() && top && top->Len == 0 && top->Pos == -caret) {
    // Consecutive Backspaces join by extending the removed text to the left. In "abc" the first
    // stores {-2, 0, "c"}; the second finds the caret at 2, matching -Pos, and turns the step into
    // {-1, 0, "bc"}.
    top->Text = Edit->GetSelectedText() + top->Text;
    top->Pos += 1;
  } else {
    // A step holds where the change starts, how many units it puts in and the text it removes. A
    // negative position notes that the caret was at the selection's right end, which Undo
    // restores.
    Steps.push_back({n < 0 ? -s : s, int32_t(NewText.size()), Edit->GetSelectedText()});
    ++Count;
  }
  // The next change may join this one, unless SelectionChanged resets the mode in between.
  MergeMode = 1;
  return true;
}

// Called while the edit still has its old Caret and Anchor, which the test below compares with the
// new ones.
void TStdUndo::SelectionChanged(int32_t NewCaret, int32_t NewAnchor) {
  if (!Edit || Lock > 0) return;
  DropRedo();
  // Mode 2 marks the selection Backspace makes: a bare caret that stays put while the anchor goes
  // one unit left. Another move gives 0 and ends merging; a surrogate pair, two units wide, thus
  // gets a step of its own.
  MergeMode = NewCaret == NewAnchor + 1 && Edit->Caret == NewCaret && Edit->Anchor == NewCaret ? 2 : 0;
}

// Undo and redo are the same exchange: the step's range in the text is swapped with the text it
// stores. After typing "ab" at 3, {3, 2, ""} becomes {3, 0, "ab"} on undo and returns to its first
// form on redo.
bool TStdUndo::Undo(bool Redo) {
  if (Lock > 0 || !Edit) return false;
  if (Redo) {
    if (RedoCount == 0) return false;
    --RedoCount;
  }
  // The newest step not undone. With Count 3 and RedoCount 1, undo takes index 1; redo has already
  // lowered RedoCount to 0 and takes index 2.
  const int32_t index = Count - RedoCount - 1;
  if (index < 0) return false;
  // ReplaceRange and SetSelection call back into this history. The lock keeps them from adding or
  // dropping steps, which would also invalidate the reference into Steps below.
  ++Lock;
  TStep& step = Steps[size_t(index)];
  const int32_t start = std::abs(step.Pos);
  const UString restored = step.Text;
  const UString removed = Edit->ReplaceRange(start, step.Len, restored);
  if (!Edit) {  // the change handler freed the edit
    --Lock;
    return true;
  }
  const int32_t end = start + int32_t(restored.size());
  if (step.Pos < 0)
    Edit->SetSelection(end, start);
  else
    Edit->SetSelection(start, end);
  step.Text = removed;
  step.Len = int32_t(restored.size());
  --Lock;
  if (!Redo) ++RedoCount;
  MergeMode = 0;
  return true;
}

bool TStdUndo::CanUndo(bool Redo) {
  if (Lock > 0) return false;
  return Redo ? RedoCount > 0 : Count - RedoCount - 1 >= 0;
}

// --- The context menu -------------------------------------------------------------

gui::TMenuDesc* EditContextMenu() {
  // A shared template built on first use. ShowContextMenu copies it before disabling items, and
  // the ids are those CommandAvailable and RunCommand switch on.
  static core::TRef<gui::TMenuDesc> menu = [] {
    core::TRef<gui::TMenuDesc> m = core::New<gui::TMenuDesc>(u"EditContextMenu");
    m->AddItemId(u"Undo", 1, true);
    m->AddItemId(u"Redo", 2, true);
    m->AddSeparator();
    m->AddItemId(u"Cut", 3, true);
    m->AddItemId(u"Copy", 4, true);
    m->AddItemId(u"Paste", 5, true);
    m->AddItemId(u"Delete", 6, true);
    m->AddSeparator();
    m->AddItemId(u"Select All", 7, true);
    return m;
  }();
  return menu.Get();
}

// --- TFrameEditText ---------------------------------------------------------------

TFrameEditText::TFrameEditText(gui::TDrawFrame* AFrame) : TFrameControl(AFrame) {
  text::TFontParams font;
  GetFont(font);
  Store = core::New<TTextStore>(Frame, font);
  Baseline = Store->Metrics.Ascent;
  // The alpha byte is cleared, so Paint fills no background; the colour itself is still needed to
  // derive the caret's inverse.
  if (const gui::TControlStyles* styles = GetControlStyles()) Background = styles->TextBack & 0x00FFFFFFu;
  SetTabStop(true);
}

void TFrameEditText::Dispose() {
  BlinkUsers = 0;
  // Someone else may hold the history still, as RunUndo does during a replay, so it must learn
  // that its edit is gone.
  if (Undo_) Undo_->Edit = nullptr;
  Undo_.Reset();
  Store.Reset();
  TFrameControl::Dispose();
}

gui::TClipbrd* TFrameEditText::GetClipboard() const { return Clipboard ? Clipboard : gui::GlobalClipboard(); }

// Goes the way of a user's edit: it is recorded for undo, if that is on, and signals Changed. Text
// beyond kMaxLength is cut.
void TFrameEditText::SetText(const UString& Text) {
  ScrollX = 0;
  ReplaceRange(0, int32_t(Store->Text.size()), CutToUnits(Text, kMaxLength));
}

// The flag is tested where keys and menu commands come in; SetText and ReplaceSelection still
// change a read-only field.
TFrameEditText* TFrameEditText::SetReadOnly(bool Value) {
  ReadOnly = Value;
  return this;
}

void TFrameEditText::SetPasswordChar(char16_t Ch) {
  if (Ch < 32) Ch = 0;
  if (Ch == Store->PasswordChar) return;
  Store->SetPasswordChar(Ch);
  // A secret is never kept in the history: what was recorded goes too.
  if (Ch) Undo_.Reset();
  UpdateCaret();
}

void TFrameEditText::SelectAll() { SetSelection(int32_t(Store->Text.size()), 0); }

void TFrameEditText::DoSetSelection(int32_t ACaret, int32_t AAnchor, TNotify Notify) {
  const int32_t n = int32_t(Store->Text.size());
  ACaret = std::clamp(ACaret, 0, n);
  AAnchor = std::clamp(AAnchor, 0, n);
  // What users and owners select never splits a character from its marks;
  // a change's own range (an undo step's) is taken as it is.
  if (Notify != TNotify::Never) {
    ACaret = CaretStopAtOrBefore(Store->Text, ACaret, MarksJoin());
    AAnchor = CaretStopAtOrBefore(Store->Text, AAnchor, MarksJoin());
  }
  const bool moved = ACaret != Caret || AAnchor != Anchor;
  if (moved) {
    // Must come before the assignments, since the history recognises a Backspace by the old caret
    // and anchor.
    if (!NoUndo && Undo_) Undo_->SelectionChanged(ACaret, AAnchor);
    Caret = ACaret;
    Anchor = AAnchor;
  }
  // Runs even when nothing moved, so the caret is scrolled into view and its blink starts afresh.
  UpdateCaret();
  const bool always = Notify == TNotify::Always, moves = Notify != TNotify::Never && NotifyCaretMoves;
  // Always signals a real move, and with NotifyCaretMoves also a selection set to what it was.
  // CaretMoves signals only real moves and only with NotifyCaretMoves; Never stays silent. The
  // signal is last because its handler may free the edit.
  if ((moved && (always || moves)) || (always && NotifyCaretMoves)) Changed(nullptr);
}

void TFrameEditText::SetSelection(int32_t ACaret, int32_t AAnchor) { DoSetSelection(ACaret, AAnchor, TNotify::Always); }

void TFrameEditText::MoveCaret(uint32_t Shift, int32_t Position) {
  Position = CaretStopAtOrBefore(Store->Text, Position, MarksJoin());
  // With Shift the anchor stays and the selection grows or shrinks; without it both ends meet at
  // the new position.
  DoSetSelection(Position, (Shift & gui::ssShift) ? Anchor : Position, TNotify::CaretMoves);
}

// The history is made at the first recorded change. The temporary reference lives until the call
// is over, by which time Undo_ holds its own.
TEditTextUndo* TFrameEditText::GetUndo() {
  // A password field records nothing.
  if (!Undo_ && !Store->PasswordChar) AttachEditUndo(this, core::New<TStdUndo>().Get());
  return Undo_.Get();
}

// Hands the former history to the caller. After SetUndo(nullptr) the next recorded change makes a
// standard one through GetUndo.
core::TRef<TEditTextUndo> TFrameEditText::SetUndo(TEditTextUndo* NewUndo) {
  core::TRef<TEditTextUndo> old = std::move(Undo_);
  Undo_ = core::TRef<TEditTextUndo>(NewUndo);
  if (NewUndo) NewUndo->Edit = this;
  return old;
}

void TFrameEditText::ReplaceSelection(const UString& Text) {
  const int32_t start = std::min(Caret, Anchor), len = std::abs(Anchor - Caret);
  // What the limit leaves once the selection is gone: were kMaxLength 100, 98 units with 3
  // selected would leave 5. The inner minimum keeps the unsigned subtraction from wrapping.
  const size_t room = kMaxLength - std::min(kMaxLength, Store->Text.size() - size_t(len));
  const UString insert = CutToUnits(Text, room);
  if (!NoUndo) {
    // Has to run before the store changes, because the history reads the text about to be removed.
    // A false result vetoes the edit and leaves everything as it was.
    if (TEditTextUndo* undo = GetUndo(); undo && !undo->BeforeChange(insert)) return;
  }
  const int32_t end = Store->Replace(start, len, insert);
  Caret = Anchor = end;
  UpdateCaret();
  Changed(nullptr);
}

UString TFrameEditText::ReplaceRange(int32_t Start, int32_t Length, const UString& Text) {
  // The change itself signals Changed: selecting the range stays quiet.
  DoSetSelection(Start, Start + Length, TNotify::Never);
  // Taken before the change and kept locally, so the result can be returned even if the Changed
  // handler has freed the edit.
  const UString was = GetSelectedText();
  ReplaceSelection(Text);
  return was;
}

UString TFrameEditText::GetSelectedText() const {
  const size_t a = size_t(std::min(Caret, Anchor)), b = size_t(std::max(Caret, Anchor));
  return Store->Text.substr(a, b - a);
}

UString TFrameEditText::GetCopyText() const { return Store->PasswordChar ? UString() : GetSelectedText(); }

// The shift for Alignment 2 (centred) or another non-zero value (right). One pixel is left for the
// caret: an area of 100 with 39 of text has 60 free, so centring shifts by 30. Scrolled text fills
// the box and isn't shifted.
int32_t TFrameEditText::AlignOffset() {
  if (!Alignment || ScrollX != 0) return 0;
  const core::TRect area = PaintArea();
  const int32_t free = std::max(0, (area.Right - area.Left) - Store->GetTextWidth() - 1);
  return Alignment == 2 ? free / 2 : free;
}

int32_t TFrameEditText::CharIndexAt(int32_t X) {
  // Undoes the shift and the scroll that Paint applies, giving a distance from the text's start.
  const int32_t x = X + ScrollX - AlignOffset();
  const int32_t n = int32_t(Store->Text.size());
  // Caret offsets grow with the index: a binary search for the first caret
  // at or right of x. Each probe measures a prefix, so a walk over every
  // caret of a long line would measure it once per character.
  if (Store->GetCaretX(n) < x) return n + 1;
  // The caret at hi is at or right of x throughout, and the carets below lo are left of it, so the
  // loop ends on the first caret that is not left of x.
  int32_t lo = 0, hi = n;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (Store->GetCaretX(mid) >= x)
      hi = mid;
    else
      lo = mid + 1;
  }
  if (lo == 0) return -1;  // x <= 0: left of the first caret, which the setters clamp to
  // The nearer of the two caret stops around x, a tie to the left: a
  // character and its marks are one cluster, entered only at its ends.
  const int32_t right = NextCaretStop(Store->Text, lo - 1, MarksJoin());
  const int32_t left = PrevCaretStop(Store->Text, right, MarksJoin());
  // With stops at 0 and 10, x = 4 gives d = 6 and e = 4, so the left one; x = 6 gives the right
  // one.
  const int32_t d = Store->GetCaretX(right) - x, e = x - Store->GetCaretX(left);
  return e > d ? right : left;
}

void TFrameEditText::UpdateCaret() {
  if (!Focused) {
    CaretShown = 0;
    // Sent once after losing the focus, to withdraw the caret reported earlier.
    if (CaretReported_) ReportCaret();
  } else {
    const int32_t c = std::max(0, Store->GetCaretX(Caret));
    // The last pixel column is kept for the caret standing after the text. With no usable width w
    // is huge, so ordinary text isn't scrolled.
    const int32_t w = Width <= 1 ? 134217727 : Width - 1;
    const int32_t over = Store->GetTextWidth() - w;
    if (over <= 0) {
      ScrollX = 0;
    } else {
      // After a deletion the text may end further left than the old scroll allows.
      ScrollX = std::min(ScrollX, over);
      // Scrolls in steps so the caret doesn't stick to the edge. With w = 100, a text width of
      // 300, the caret at 150 and a step of 20, ScrollX goes 20, 40, 60 and CaretX is 90. Capping
      // at over in both loops makes sure they end.
      const int32_t step = std::min(w, kEditScrollStep);
      while (std::min(c, over) < ScrollX) ScrollX = std::max(0, ScrollX - step);
      while (std::min(c - w, over) > ScrollX) ScrollX = std::min(over, ScrollX + step);
    }
    CaretX = c - ScrollX;
    BlinkStart = core::GetCurrentTicks();
    CaretShown = 1;
    ReportCaret();
  }
  Invalidate();
}

void TFrameEditText::ReportCaret() {
  gui::TFormServices* services = gui::FormServicesOf(this);
  if (!services) return;
  gui::TCaretInfo info;
  info.Active = Focused;
  if (Focused) {
    // The same x at which Paint draws the caret, turned into device coordinates.
    info.Position = ClientToDevice(AlignOffset() + CaretX, 0);
    info.Height = Store->Metrics.Height ? Store->Metrics.Height : Height;
    info.Font = Store->Font;
  }
  CaretReported_ = Focused;
  services->SetCaretInfo(info);
}

// The box grown by its margins. Text, selection and caret are clipped to it, while the background
// covers only the box.
core::TRect TFrameEditText::PaintArea() const {
  return {-Margins.Left, -Margins.Top, Width + Margins.Right, Height + Margins.Bottom};
}

void TFrameEditText::GetPaintRect(core::TRect& R) { gui::RectUnion(R, PaintArea()); }

void TFrameEditText::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (!Canvas || !Store) return;
  // Drawn again after being hidden or minimised: the blink resumes.
  if (BlinkParked && BlinkUsers > 0 && CaretCanBeSeen()) {
    // DoUpdate stopped asking for ticks when it parked the blink, so one has to be requested to
    // set it going again.
    BlinkParked = 0;
    RequestUpdate();
  }
  const core::TRect area = PaintArea();
  if (Background >> 24) Canvas->FillRect({0, 0, Width, Height}, Background);
  const int32_t lineHeight = Store->Metrics.Height ? Store->Metrics.Height : Height;
  text::TFontParams font;
  GetFont(font);
  // Colours are fetched at each paint, so a colour change needs no relayout.
  Store->SetColors(font);
  const int32_t offset = AlignOffset();
  const core::TPoint origin{offset - ScrollX, 0};
  Store->Draw(Canvas, origin, area, raster::FColorToFColorA(Store->Font.Color, 255));
  if (!Focused) return;
  if (Caret != Anchor) {
    const int32_t l = Store->GetCaretX(std::min(Caret, Anchor)), r = Store->GetCaretX(std::max(Caret, Anchor));
    const core::TRect sel = Intersect({origin.X + l, 0, origin.X + r, lineHeight}, area);
    if (!IsEmpty(sel)) {
      if (const gui::TControlStyles* styles = GetControlStyles()) {
        Canvas->FillRect(sel, styles->SelTextBack | 0xFF000000u);
        // The whole text is drawn again, clipped to the selection, so its glyphs land exactly on
        // those already drawn and a glyph cut by the edge shows both colours.
        Store->Draw(Canvas, origin, sel, raster::FColorToFColorA(styles->SelTextFont.Color, 255));
      }
    }
  }
  if (CaretShown) {
    const int32_t x = offset + CaretX;
    const core::TRect caret = Intersect({x, 0, x + 1, lineHeight}, area);
    if (!IsEmpty(caret)) {
      // The inverse of the background, made opaque: a white background gives a black caret.
      Canvas->FillRect(caret, (~Background & 0x00FFFFFFu) | 0xFF000000u);
      // Past the text's ink (its width counts the overhangs) there is no
      // glyph to invert: typing at the end of a long line skips that draw.
      const uint32_t text = raster::FColorToFColorA(Store->Font.Color, 255);
      if (caret.Left < origin.X + Store->GetTextWidth())
        Store->Draw(Canvas, origin, caret, (~text & 0x00FFFFFFu) | 0xFF000000u);
    }
  }
}

int32_t TFrameEditText::HitTest(gui::TMouseEx* Mouse) {
  if (!Mouse) return 0;
  if (Mouse->Kind == 4 && !Focused) return 0;
  return ContainsPoint(Mouse->Pos.X, Mouse->Pos.Y) ? 1 : 0;
}

void TFrameEditText::ConstrainSize(int32_t& W, int32_t& H) {
  TFrameControl::ConstrainSize(W, H);
  if (W <= 4) W = 4;
}

void TFrameEditText::Resized() {
  UpdateCaret();
  TFrameControl::Resized();
}

void TFrameEditText::StartBlink() {
  // Only the first user starts the ticks; DoUpdate then keeps them going by itself.
  if (BlinkUsers++ == 0) {
    BlinkParked = 0;
    RequestUpdate();
  }
}

// Needs the focus, every frame up to the root visible and, if the root belongs to a form, that
// form shown and not minimised.
bool TFrameEditText::CaretCanBeSeen() const {
  if (!Focused || !Frame) return false;
  const gui::TDrawFrame* root = Frame;
  for (const gui::TDrawFrame* f = Frame; f; f = f->Parent) {
    if (!f->GetVisible()) return false;
    root = f;
  }
  if (const auto* device = dynamic_cast<const gui::TFormDevice*>(root->Device)) {
    const gui::TDrawFrameForm* form = device->Form;
    if (!form || !form->Visible()) return false;
    const int32_t state = form->WindowState();
    if (state == gui::wsMinimized || state == gui::wsMinimizedFromMaximized) return false;
  }
  return true;
}

void TFrameEditText::FocusChanged() {
  // Acts on real changes only; a repeated call would otherwise count BlinkUsers twice and select
  // the text again.
  if (bool(Focused) != bool(LastFocused)) {
    LastFocused = Focused;
    if (Focused) {
      StartBlink();
      SelectAll();
    } else if (BlinkUsers > 0) {
      --BlinkUsers;
    }
    UpdateCaret();
  }
  TFrameControl::FocusChanged();
}

void TFrameEditText::DoUpdate() {
  if (BlinkUsers > 0 && !CaretCanBeSeen()) {
    // Nobody can see the caret: ticking on would only keep the form's
    // animation timer (and the process) awake. Paint restarts it.
    BlinkParked = 1;
  } else if (BlinkUsers > 0) {
    const uint64_t now = core::GetCurrentTicks();
    // With 500, an elapsed 1200 leaves 200 and shows the caret; 1700 leaves 700 and hides it.
    const bool visible =
        CaretBlinkTime < 1 || (now - BlinkStart) % uint64_t(2 * CaretBlinkTime) < uint64_t(CaretBlinkTime);
    if (visible != bool(CaretShown)) {
      CaretShown = visible;
      Invalidate();
    }
    // Each tick asks for the next one; without this the blink would stop after a single change.
    RequestUpdate();
  }
  TFrameControl::DoUpdate();
}

void TFrameEditText::ParentFontChanged(bool& PassOn) {
  text::TFontParams font;
  GetFont(font);
  const text::TFontParams& old = Store->Font;
  // Only name, size and style alter the layout; for a mere colour change the costly measurements
  // are kept.
  if (font.Name == old.Name && font.Size == old.Size && font.Style == old.Style)
    Store->SetColors(font);
  else
    Store->SetFont(font);
  Baseline = Store->Metrics.Ascent;
  UpdateCaret();
  TFrameControl::ParentFontChanged(PassOn);
}

int32_t TFrameEditText::NaturalWidth() { return Frame ? Store->GetTextWidth() : Width; }
int32_t TFrameEditText::NaturalHeight() { return Frame ? Store->Metrics.Height : 0; }

// --- Keys ---------------------------------------------------------------------------

void TFrameEditText::KeyboardEvent(gui::TKeyboardData* Data) {
  TFrameControl::KeyboardEvent(Data);
  if (!Data || Data->Handled || !GetEnabled()) return;
  const uint32_t mods = uint32_t(Data->Shift) & gui::kShiftKeysMask;
  if (Data->Kind == gui::kkKeyUp) {
    // Only the release is claimed here; the undo for Alt+Backspace runs in CharTyped.
    if (Data->Key == vkBack && mods == gui::ssAlt) Data->Handled = 1;
  } else if (Data->Kind == gui::kkKeyDown) {
    if (!(mods & gui::ssAlt)) KeyDown(Data, mods);
  } else if (Data->Kind == gui::kkChar) {
    CharTyped(Data, mods);
  }
}

bool TFrameEditText::DeleteKey(uint16_t Key, uint32_t Mods) {
  const int32_t n = int32_t(Store->Text.size());
  const bool ctrl = Mods & gui::ssCtrl, shift = Mods & gui::ssShift;
  // Ctrl+Shift with Backspace or Delete changes nothing, yet counts as handled.
  if (ctrl && shift) return true;
  if (ctrl) {
    if (Caret == Anchor) {
      if (Key == vkBack) {
        // In "ab cd" with the caret at 5 this gives 3, so "cd" goes. Ctrl+Delete at 0 removes "ab
        // " together with its space.
        const int32_t start = WordStartBefore(Store->Text, Caret);
        ReplaceRange(start, Caret - start, UString());
      } else {
        ReplaceRange(Caret, NextWordStart(Store->Text, Caret + 1) - 1 - Caret, UString());
      }
    } else if (Key == vkDelete) {
      ReplaceSelection(UString());
    }
    return true;
  }
  if (Caret == Anchor) {
    // Shift+Delete without a selection removes the character before the caret, as Backspace does.
    if (Key == vkBack || shift) {
      if (Caret > 0) {
        // A surrogate pair goes as one character.
        const int32_t w = Caret >= 2 && core::IsLowSurrogate(Store->Text[size_t(Caret - 1)]) &&
                                  core::IsHighSurrogate(Store->Text[size_t(Caret - 2)])
                              ? 2
                              : 1;
        // The caret stays right of the one-character selection: the undo
        // history joins consecutive Backspaces by that shape.
        DoSetSelection(Caret, Caret - w, TNotify::Never);
        ReplaceSelection(UString());
      }
    } else if (Caret < n) {
      // A character goes with its marks (and a surrogate pair as one).
      ReplaceRange(Caret, NextCaretStop(Store->Text, Caret, MarksJoin()) - Caret, UString());
    }
    return true;
  }
  // Deleting a selection cuts it, except in a password field: a copy there
  // would be empty and only wipe what the user had on the clipboard.
  if (!Store->PasswordChar) CopySelection();
  ReplaceSelection(UString());
  return true;
}

void TFrameEditText::CopySelection() {
  gui::TClipbrd* clip = GetClipboard();
  if (clip && Caret != Anchor) clip->SetAsText(GetCopyText());
}

void TFrameEditText::Paste() {
  gui::TClipbrd* clip = GetClipboard();
  if (!clip) return;
  std::string utf8;
  if (!clip->GetUtf8Text(utf8)) return;
  const size_t room = kMaxLength - std::min(kMaxLength, Store->Text.size() - size_t(std::abs(Anchor - Caret)));
  // At most four bytes a unit are worth decoding.
  if (utf8.size() > room * 4 + 4) utf8.resize(room * 4 + 4);
  // A UTF-8 character has at most four bytes and gives at least one unit, so the shortened bytes
  // still fill the room, and a character broken by the cut lies beyond it.
  ReplaceSelection(PasteTextOf(gui::ClipboardTextOfUtf8(utf8), room));
}

// True means the key was meant for the history, even if there was no step to replay. False lets
// the caller leave the key unhandled.
bool TFrameEditText::RunUndo(bool Redo) {
  if (NoUndo || ReadOnly || !Undo_) return false;
  // The change handler may free this edit and with it the history.
  const core::TRef<TEditTextUndo> undo = Undo_;
  undo->Undo(Redo);
  return true;
}

void TFrameEditText::KeyDown(gui::TKeyboardData* Data, uint32_t Mods) {
  const uint16_t key = Data->Key;
  if ((key == vkBack || key == vkDelete) && !ReadOnly) {
    Data->Handled = DeleteKey(key, Mods);
    return;
  }
  const bool ctrlAlone = Mods == gui::ssCtrl;
  const int32_t n = int32_t(Store->Text.size());
  if (ctrlAlone && key == 'A') {
    SelectAll();
  } else if ((Mods & ~gui::ssShift) == gui::ssCtrl && key == 'Z') {
    if (!RunUndo(Mods & gui::ssShift)) return;
  } else if (ctrlAlone && key == 'Y') {
    if (!RunUndo(true)) return;
  } else if (GetClipboard() && ctrlAlone && (key == 'C' || key == vkInsert)) {
    CopySelection();
  } else if (GetClipboard() && ((ctrlAlone && key == 'V') || (Mods == gui::ssShift && key == vkInsert))) {
    if (ReadOnly) return;
    Paste();
  } else if (key == vkLeft) {
    MoveCaret(Mods, (Mods & gui::ssCtrl) ? WordStartBefore(Store->Text, Caret)
                                         : PrevCaretStop(Store->Text, Caret, MarksJoin()));
  } else if (key == vkRight) {
    // NextWordStart counts from 1, hence the + 1 going in and the - 1 coming out.
    MoveCaret(Mods, (Mods & gui::ssCtrl) ? NextWordStart(Store->Text, Caret + 1) - 1
                                         : NextCaretStop(Store->Text, Caret, MarksJoin()));
  } else if (key == vkHome) {
    MoveCaret(Mods, 0);
  } else if (key == vkEnd) {
    MoveCaret(Mods, n);
  } else {
    return;
  }
  Data->Handled = 1;
}

void TFrameEditText::CharTyped(gui::TKeyboardData* Data, uint32_t Mods) {
  const uint16_t ch = Data->Key;
  // The modifiers are compared exactly, so Ctrl and Alt together, as AltGr reports, miss both
  // branches and the character is inserted below.
  if (Mods == gui::ssAlt) {
    Data->Handled = 1;
    if (ch == vkBack && !ReadOnly) RunUndo(false);
  } else if (Mods == gui::ssCtrl) {
    if (ch != vkBack) return;
    Data->Handled = 1;
    if (!ReadOnly && Caret == Anchor && Caret > 0) {
      // The same shape of selection as in DeleteKey, so these deletions join the Backspace step.
      DoSetSelection(Caret, Caret - 1, TNotify::Never);
      ReplaceSelection(UString());
    }
  } else if (ch >= 32 && !ReadOnly) {
    Data->Handled = 1;
    ReplaceSelection(UString(1, char16_t(ch)));
  }
}

// --- Mouse and the context menu --------------------------------------------------------

void TFrameEditText::MouseEvent(gui::TMouseEx* Mouse) {
  TFrameControl::MouseEvent(Mouse);
  if (!Mouse || !GetEnabled()) return;
  const uint32_t mods = uint32_t(Mouse->Shift) & gui::kShiftKeysMask;
  switch (Mouse->Kind) {
    case gui::maDown:
      if (Focused) {
        if (Mouse->Button == gui::mbLeft) MoveCaret(mods, CharIndexAt(Mouse->Pos.X));
      } else {
        if (Mouse->Button == gui::mbLeft && !(mods & (gui::ssShift | gui::ssCtrl))) {
          const int32_t at = CharIndexAt(Mouse->Pos.X);
          SetSelection(at, at);
          if (Disposed()) return;  // freed by a change handler
          // Gaining the focus selects the whole text; until the button is released, moving the
          // mouse must not replace that selection.
          if (!Mouse->Captured) DragLocked = 1;
        }
        SetFocus();
      }
      break;
    case gui::maMove:
      if (Mouse->Captured && Mouse->CaptureHit && !DragLocked) MoveCaret(gui::ssShift, CharIndexAt(Mouse->Pos.X));
      break;
    case gui::maUp:
      if (Mouse->Captured && Mouse->CaptureButton == Mouse->Button) {
        DragLocked = 0;
        if (Mouse->Button == gui::mbRight) ShowContextMenu(Mouse);
      }
      break;
    case gui::maDoubleClick:
      if (Mouse->Button == gui::mbLeft) {
        // One selection change: a listener that frees the edit hears it once.
        const int32_t start = WordStartBefore(Store->Text, Caret);
        // Includes the delimiters after the word: a double click in the "ab" of "ab cd" selects
        // "ab " with its space.
        DoSetSelection(NextWordStart(Store->Text, start + 1) - 1, start, TNotify::CaretMoves);
      }
      break;
    default:
      break;
  }
  Mouse->Cursor = 3;
}

bool TFrameEditText::CommandAvailable(int32_t Id) {
  const bool editable = !ReadOnly;
  const bool selection = Caret != Anchor;
  // Reads Undo_ directly, as opening a menu is no reason to create a history.
  TEditTextUndo* undo = NoUndo ? nullptr : Undo_.Get();
  switch (Id) {
    case 0: return true;
    case 1: return editable && undo && undo->CanUndo(false);
    case 2: return editable && undo && undo->CanUndo(true);
    case 3:
    case 6: return editable && selection;
    case 4: return selection;
    case 5: {
      gui::TClipbrd* clip = GetClipboard();
      return editable && clip && clip->TextBeginsWith(UString(), false);
    }
    // Off once everything is selected, and for empty text, where 0 < 0 fails.
    case 7: return std::abs(Caret - Anchor) < int32_t(Store->Text.size());
    default: return false;
  }
}

// Doesn't ask CommandAvailable again; it relies on ShowContextMenu having disabled the items that
// don't apply.
void TFrameEditText::RunCommand(int32_t Id) {
  switch (Id) {
    case 1: RunUndo(false); break;
    case 2: RunUndo(true); break;
    case 3:
      // The copy has to come first, because the replacement clears the selection.
      CopySelection();
      ReplaceSelection(UString());
      break;
    case 4: CopySelection(); break;
    case 5: Paste(); break;
    case 6: ReplaceSelection(UString()); break;
    case 7: SelectAll(); break;
    default: break;
  }
}

void TFrameEditText::ShowContextMenu(gui::TMouseEx* Mouse) {
  gui::TFormServices* services = gui::FormServicesOf(this);
  if (!services) return;
  // A copy for this one popup, so the disabled items don't stay behind in the shared template.
  core::TRef<gui::TMenuDesc> menu = core::New<gui::TMenuDesc>(u"EditContextMenu");
  menu->Assign(EditContextMenu());
  for (int32_t i = 0; i < menu->Count(); ++i) {
    const gui::TMenuItemDesc& item = menu->Item(i);
    if (item.Caption != u"-" && !CommandAvailable(item.Id)) menu->SetItemDisabled(true, i);
  }
  menu->SetHandler(this, kMenuTag, true);
  const core::TPoint at = Frame->ClientToDevice(Mouse->Pos);
  // Detach gives up the local reference, passing the menu on to the popup.
  gui::PopupMenuAt(services, menu.Detach(), at.X, at.Y, true);
}

void TFrameEditText::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Tag == kMenuTag) {
    if (auto* menu = dynamic_cast<gui::TMenuDesc*>(Sender)) RunCommand(menu->GetSelectedId());
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

// Null for a null frame; with an empty Name the control keeps the name it was created with.
TFrameEditText* CreateFrameEditText(gui::TDrawFrame* Frame, const UString& Name) {
  if (!Frame) return nullptr;
  TFrameEditText* edit = core::Create<TFrameEditText>(Frame);
  if (!Name.empty()) edit->SetName(Name);
  return edit;
}

}  // namespace controls
