/*
 * Carries out all text editing of the multi-paragraph editor over a few virtual paragraph
 * operations, so the same code works on the memo's paragraph controls and on the plain string list
 * of the model at the end. An edit of the selection goes through ReplaceSelection, which opens an
 * undo step, deletes the range, inserts the text and collapses Anchor and Caret behind it.
 * DeleteRange and InsertText themselves neither record undo nor move the selection. A paragraph
 * break counts as one unit in offsets, counts and removed text, but is written as CR LF in
 * exported text.
 */
#include "gui/controls/memo_text.h"

#include <algorithm>
#include <limits>

#include "core/utf8.h"
#include "gui/controls/edit_text.h"
#include "gui/controls/text_limit.h"

namespace controls {

namespace {

// Cuts Text in place to at most Max units, never inside a surrogate pair
// (the copy made for the cut holds at most Max units).
void CutInPlace(UString& Text, size_t Max) {
  if (Text.size() > Max) Text.resize(CutToUnits(Text, Max).size());
}

}  // namespace

// CR LF and LF CR are one break of length 2, while two equal characters are two breaks, so an
// empty line between them survives. Zero means that no break starts at From.
int32_t LineBreakLength(const UString& Text, size_t From) {
  if (From >= Text.size()) return 0;
  const char16_t c = Text[From];
  if (c != u'\r' && c != u'\n') return 0;
  if (From + 1 < Text.size()) {
    const char16_t d = Text[From + 1];
    if ((d == u'\r' || d == u'\n') && d != c) return 2;
  }
  return 1;
}

// Gives one segment more than there are breaks, so empty text still gives one empty segment.
// "a\r\n\nb" becomes "a", "", "b": the first break takes two units, the second one.
std::vector<UString> SplitAtLineBreaks(const UString& Text) {
  std::vector<UString> segments;
  size_t start = 0;
  for (;;) {
    const size_t brk = Text.find_first_of(u"\r\n", start);
    if (brk == UString::npos) {
      segments.push_back(Text.substr(start));
      return segments;
    }
    segments.push_back(Text.substr(start, brk - start));
    start = brk + size_t(LineBreakLength(Text, brk));
  }
}

TMemoTextCore::TMemoTextCore() : Undo(core::New<TMemoUndo>(this)) {}

TMemoTextCore::~TMemoTextCore() {
  // Undo points back at this object; clearing the pointer keeps a history that outlives it from
  // reaching a destroyed owner.
  if (Undo) Undo->Memo = nullptr;
}

UString TMemoTextCore::GetLine(int32_t I) const {
  return I >= 0 && I < ParagraphCount() ? ParagraphText(I) : UString();
}

int32_t TMemoTextCore::LineLength(int32_t I) const {
  return I >= 0 && I < ParagraphCount() ? int32_t(ParagraphText(I).size()) : 0;
}

void TMemoTextCore::EnsureParagraph() {
  if (ParagraphCount() == 0) InsertParagraphs(0, {UString()});
}

UString TMemoTextCore::GetText() const {
  const int32_t n = ParagraphCount();
  size_t size = n > 0 ? size_t(n - 1) * 2 : 0;
  for (int32_t i = 0; i < n; ++i) size += ParagraphText(i).size();
  UString text;
  text.reserve(size);
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) text += u"\r\n";
    text += ParagraphText(i);
  }
  return text;
}

UString TMemoTextCore::GetSelText() const {
  const TMemoPos a = SelStart(), b = SelEnd();
  if (a == b || ParagraphCount() == 0) return UString();
  const UString& first = ParagraphText(a.Paragraph);
  if (a.Paragraph == b.Paragraph) return first.substr(size_t(a.Offset), size_t(b.Offset - a.Offset));
  UString text = first.substr(size_t(a.Offset));
  for (int32_t i = a.Paragraph + 1; i < b.Paragraph; ++i) {
    text += u"\r\n";
    text += ParagraphText(i);
  }
  text += u"\r\n";
  text += ParagraphText(b.Paragraph).substr(0, size_t(b.Offset));
  return text;
}

// Whether From .. To (From first) holds one character: one unit, a
// surrogate pair (which the keys delete as one), or one paragraph break.
bool TMemoTextCore::IsOneCharacter(TMemoPos From, TMemoPos To) const {
  if (From.Paragraph == To.Paragraph) {
    const int32_t n = To.Offset - From.Offset;
    if (n == 1) return true;
    // The bounds are checked before both units are indexed, since the positions come from Anchor
    // and Caret as they stand.
    if (n != 2 || From.Offset < 0 || To.Offset > LineLength(From.Paragraph)) return false;
    const UString& t = ParagraphText(From.Paragraph);
    return core::IsHighSurrogate(t[size_t(From.Offset)]) && core::IsLowSurrogate(t[size_t(From.Offset + 1)]);
  }
  return To.Paragraph == From.Paragraph + 1 && To.Offset == 0 && From.Offset == LineLength(From.Paragraph);
}

// With the caret in front of the anchor the selected character lies behind the caret, as after a
// step backwards; IsDeleteStep tests the opposite direction.
bool TMemoTextCore::IsBackspaceStep() const { return IsOneCharacter(Caret, Anchor); }

bool TMemoTextCore::IsDeleteStep() const { return IsOneCharacter(Anchor, Caret); }

// The paragraph is clamped first because the offset's limit is that paragraph's length. Without
// paragraphs the result is {0, 0}.
TMemoPos TMemoTextCore::ClampPos(TMemoPos Pos) const {
  const int32_t n = ParagraphCount();
  Pos.Paragraph = n == 0 ? 0 : std::clamp(Pos.Paragraph, 0, n - 1);
  Pos.Offset = std::clamp(Pos.Offset, 0, LineLength(Pos.Paragraph));
  // Never between the halves of a surrogate pair (a position from code may
  // point there): an edit would leave two lone halves.
  if (Pos.Offset > 0) Pos.Offset = CaretStopAtOrBefore(ParagraphText(Pos.Paragraph), Pos.Offset, false);
  return Pos;
}

TMemoPos TMemoTextCore::EndPos() const {
  const int32_t last = std::max(0, ParagraphCount() - 1);
  return {LineLength(last), last};
}

void TMemoTextCore::SetAnchorPos(TMemoPos Pos) {
  Anchor = ClampPos(Pos);
  SelectionApplied();
}

void TMemoTextCore::SetCaretPos(TMemoPos Pos) {
  Caret = ClampPos(Pos);
  SelectionApplied();
  CaretSet();
}

void TMemoTextCore::SetSelection(TMemoPos AAnchor, TMemoPos ACaret) {
  const TMemoPos oldAnchor = Anchor, oldCaret = Caret;
  SetAnchorPos(AAnchor);
  SetCaretPos(ACaret);
  // The positions are compared after clamping, so a request that ends up at the present selection
  // leaves the undo state alone.
  if (!(oldAnchor == Anchor && oldCaret == Caret)) Undo->ResetState();
}

void TMemoTextCore::SelectAll() { SetSelection({0, 0}, EndPos()); }

void TMemoTextCore::MoveToStart() { SetSelection({0, 0}, {0, 0}); }

void TMemoTextCore::Clear() {
  SelectAll();
  ReplaceSelection(UString());
}

// Paragraphs "ab" and "cde" put offset 1 of paragraph 1 at 2 + 1 + 1 = 4, and PosOfOffset(4) leads
// back there. An offset one past a paragraph's length is let through and equals the start of the
// next paragraph.
int64_t TMemoTextCore::OffsetOfPos(TMemoPos Pos) const {
  const int32_t n = ParagraphCount();
  const int32_t p = std::clamp(Pos.Paragraph, 0, std::max(0, n));
  int64_t offset = 0;
  for (int32_t i = 0; i < p && i < n; ++i) offset += int64_t(ParagraphText(i).size()) + 1;
  return offset + std::clamp<int64_t>(Pos.Offset, 0, int64_t(LineLength(p)) + 1);
}

// A negative offset gives the start of the text, and so does one past the end.
TMemoPos TMemoTextCore::PosOfOffset(int64_t Offset) const {
  const int32_t n = ParagraphCount();
  for (int32_t i = 0; i < n; ++i) {
    const int64_t length = int64_t(ParagraphText(i).size());
    if (Offset <= length) return {int32_t(std::max<int64_t>(0, Offset)), i};
    Offset -= length + 1;
  }
  return {0, 0};
}

// Only what stays is measured: the text before A plus the text behind B. Within one paragraph a
// deletion can only shorten it, so that fits without measuring.
bool TMemoTextCore::JoinFits(TMemoPos A, TMemoPos B) const {
  A = ClampPos(A);
  B = ClampPos(B);
  if (B < A) std::swap(A, B);
  if (A.Paragraph == B.Paragraph) return true;
  return size_t(A.Offset) + size_t(LineLength(B.Paragraph) - B.Offset) <= MaxParagraphLength();
}

// Deleting from offset 1 of "abc" to offset 2 of "fgh", with "de" between them, leaves "ah" and
// returns "bc\rde\rfg". An empty result can also mean an empty range or a refused join.
UString TMemoTextCore::DeleteRange(TMemoPos A, TMemoPos B) {
  if (ParagraphCount() == 0) return UString();
  A = ClampPos(A);
  B = ClampPos(B);
  if (B < A) std::swap(A, B);
  // The paragraph would cut the joined text: refuse rather than lose it.
  if (!JoinFits(A, B)) return UString();
  if (A.Paragraph == B.Paragraph)
    return ReplaceInParagraph(A.Paragraph, A.Offset, B.Offset - A.Offset, UString());
  const UString& last = ParagraphText(B.Paragraph);
  // Both parts are copied now because the last paragraph is removed before head is used.
  const UString tail = last.substr(size_t(B.Offset));
  const UString head = last.substr(0, size_t(B.Offset));
  UString removed = ReplaceInParagraph(A.Paragraph, A.Offset, LineLength(A.Paragraph) - A.Offset, tail);
  for (int32_t i = A.Paragraph + 1; i < B.Paragraph; ++i) {
    removed += u'\r';
    removed += ParagraphText(i);
  }
  RemoveParagraphs(A.Paragraph + 1, B.Paragraph - A.Paragraph);
  removed += u'\r';
  removed += head;
  return removed;
}

// Returns the units inserted after all cuts, each break counted as one. End receives the position
// right behind the new text, before any tail that moved down.
int64_t TMemoTextCore::InsertText(TMemoPos Pos, const UString& Text, TMemoPos* End) {
  EnsureParagraph();
  Pos = ClampPos(Pos);
  if (Text.empty() || ParagraphCount() == 0) {  // no storage (a disposed memo)
    if (End) *End = Pos;
    return 0;
  }
  std::vector<UString> segments = SplitAtLineBreaks(Text);
  // Outside input may hold millions of breaks: the lines past the limit go.
  const size_t room = size_t(std::max(0, kMaxParagraphs - ParagraphCount()));
  // Each break adds one paragraph, so with room for 2 more the first 3 segments stay.
  if (segments.size() - 1 > room) segments.resize(room + 1);
  // Each line keeps what its paragraph has room for; the paragraph's own
  // text (before Pos, and the tail behind the last line) stays whole.
  const size_t max = MaxParagraphLength();
  // With a limit of 10, a paragraph of 8 and Pos at offset 3, a single line keeps 2 units; of
  // several lines the first keeps 7 and the last 5, as the 5 units behind Pos move to it. The
  // std::min keeps the unsigned subtraction from wrapping.
  const size_t length = size_t(LineLength(Pos.Paragraph)), head = size_t(Pos.Offset);
  if (segments.size() == 1) {
    CutInPlace(segments[0], max - std::min(max, length));
  } else {
    CutInPlace(segments[0], max - std::min(max, head));
    for (size_t i = 1; i + 1 < segments.size(); ++i) CutInPlace(segments[i], max);
    CutInPlace(segments.back(), max - std::min(max, length - head));
  }
  int64_t count = int64_t(segments.size()) - 1;
  for (const UString& s : segments) count += int64_t(s.size());
  if (segments.size() == 1) {
    ReplaceInParagraph(Pos.Paragraph, Pos.Offset, 0, segments[0]);
    if (End) *End = {Pos.Offset + int32_t(segments[0].size()), Pos.Paragraph};
    return count;
  }
  // The paragraph's rest moves once, behind the last segment; the new
  // paragraphs go in together, so a paste of many lines costs its length.
  const UString tail =
      ReplaceInParagraph(Pos.Paragraph, Pos.Offset, LineLength(Pos.Paragraph) - Pos.Offset, segments[0]);
  // Measured before the tail is appended, so that End lands between the new text and the tail.
  const int32_t lastLength = int32_t(segments.back().size());
  segments.back() += tail;
  segments.erase(segments.begin());
  const int32_t added = int32_t(segments.size());
  InsertParagraphs(Pos.Paragraph + 1, std::move(segments));
  if (End) *End = {lastLength, Pos.Paragraph + added};
  return count;
}

// Removed is cleared first, so it must not be the same string as Text. It stays empty when nothing
// was selected or the edit was refused.
void TMemoTextCore::ReplaceSelection(UString& Removed, const UString& Text) {
  Removed.clear();
  EnsureParagraph();
  if (ParagraphCount() == 0) return;  // no storage (a disposed memo)
  const TMemoPos start = SelStart(), end = SelEnd();
  // Tested before the undo step opens, so a refused join leaves text, selection and history as
  // they were.
  if (!JoinFits(start, end)) return;
  if (start == end && !Text.empty() && Text.find_first_of(u"\r\n") == UString::npos) {
    // A full paragraph takes nothing: no edit, no empty step to undo.
    const size_t length = size_t(LineLength(start.Paragraph)), max = MaxParagraphLength();
    // Two units are enough to see whether the first character fits: with room for 1, a leading
    // surrogate pair is cut to nothing and the edit ends here.
    if (CutToUnits(Text.substr(0, 2), max - std::min(max, length)).empty()) return;
  }
  // Called while the paragraphs, Anchor and Caret still show the state before the edit, which the
  // next lines overwrite.
  Undo->InDel(Text);
  if (!(start == end)) Removed = DeleteRange(start, end);
  TMemoPos p = start;
  if (!Text.empty()) InsertText(start, Text, &p);
  // Both ends must be set before SetStepEnd and TextChanged, so that these meet the final
  // selection.
  SetAnchorPos(p);
  SetCaretPos(p);
  Undo->SetStepEnd();
  TextChanged();
}

std::string TMemoTextCore::GetUtf8(bool Bom) const {
  const int32_t n = ParagraphCount();
  std::string bytes;
  if (Bom) bytes = "\xEF\xBB\xBF";
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) bytes += "\r\n";
    bytes += core::UTF16ToUTF8(ParagraphText(i));
  }
  return bytes;
}

// False after the first write can leave part of the text in the stream. Text too long for the
// 32-bit count of WriteData is refused before anything is written.
bool TMemoTextCore::SaveToStream(core::TStream* Stream, bool Bom) const {
  if (!Stream) return false;
  const std::string bytes = GetUtf8(Bom);
  if (bytes.size() > size_t(std::numeric_limits<int32_t>::max())) return false;
  // A full disk takes fewer bytes than given (or none): report it.
  size_t done = 0;
  while (done < bytes.size()) {
    const int32_t n = Stream->WriteData(bytes.data() + done, int32_t(bytes.size() - done));
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

UString TMemoTextModel::ReplaceInParagraph(int32_t I, int32_t Offset, int32_t Count, const UString& Text) {
  UString& p = Paragraphs[size_t(I)];
  UString removed = p.substr(size_t(Offset), size_t(Count));
  p.replace(size_t(Offset), size_t(Count), Text);
  return removed;
}

void TMemoTextModel::InsertParagraphs(int32_t At, std::vector<UString>&& Texts) {
  Paragraphs.insert(Paragraphs.begin() + At, std::make_move_iterator(Texts.begin()),
                    std::make_move_iterator(Texts.end()));
}

void TMemoTextModel::RemoveParagraphs(int32_t At, int32_t N) {
  Paragraphs.erase(Paragraphs.begin() + At, Paragraphs.begin() + At + N);
}

}  // namespace controls
