// The text and selection of a multi-line memo, apart from drawing: a list of
// paragraphs (texts without breaks), an anchor and a caret, the one replace
// operation every edit goes through (fed to the undo history), the cutting
// of inserted text at line breaks, absolute offsets, and the UTF-8 writer.
//
// TMemoTextCore holds the algorithms and asks its subclass for paragraph
// storage: the drawn memo (memo.h) keeps one paragraph control per
// paragraph, TMemoTextModel keeps plain strings (tests, tools).
//
// Positions are TMemoPos (memo_undo.h); setters clamp anything outside
// (paragraph into 0 .. count - 1, offset into 0 .. length, and back to the
// start of a surrogate pair it would split). Paragraph breaks
// read back as CR LF from GetText and GetSelText and as CR in the text a
// deletion returns. Inserted text is outside input: every break form (CR LF,
// LF CR, CR, LF) makes a paragraph, up to kMaxParagraphs; cost and memory
// are linear in its length. A paragraph holds at most MaxParagraphLength()
// units: inserted lines are cut to what fits (between characters, the
// paragraph's own text kept), so the caret, the returned counts and the
// undo history always describe what was stored; an edit that would join two
// paragraphs into one longer than that changes nothing.
// Threads: the owner's (the GUI thread for the drawn memo).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "gui/controls/memo_undo.h"

namespace controls {

// The break starting at Text[From] (0-based): 2 for CR LF or LF CR, 1 for a
// single CR or LF, 0 for none. CR CR and LF LF are two breaks.
int32_t LineBreakLength(const UString& Text, size_t From);
// Text cut at its breaks: one more segment than breaks.
std::vector<UString> SplitAtLineBreaks(const UString& Text);

class TMemoTextCore : public TMemoUndoTarget {
 public:
  // Most paragraphs a text holds: an insertion keeps the lines that fit and
  // drops the rest of its text (every paragraph costs a control in the
  // drawn memo, so a paste of millions of breaks stays bounded).
  static constexpr int32_t kMaxParagraphs = 1 << 18;

  TMemoTextCore();
  ~TMemoTextCore() override;
  TMemoTextCore(const TMemoTextCore&) = delete;
  TMemoTextCore& operator=(const TMemoTextCore&) = delete;

  TMemoPos Anchor, Caret;
  core::TRef<TMemoUndo> Undo;

  // Paragraphs in use; the first access to a paragraph of an empty memo
  // makes paragraph 0 (EnsureParagraph).
  int32_t GetLineCount() const { return ParagraphCount(); }
  // The paragraph's text; '' outside the list.
  UString GetLine(int32_t I) const;
  int32_t LineLength(int32_t I) const;
  void EnsureParagraph();

  UString GetText() const;
  UString GetSelText() const override;
  TMemoPos GetAnchor() const override { return Anchor; }
  TMemoPos GetCaret() const override { return Caret; }
  bool IsBackspaceStep() const override;
  bool IsDeleteStep() const override;
  bool SelectionEmpty() const { return Anchor == Caret; }
  // The earlier and later ends of the selection.
  TMemoPos SelStart() const { return Caret < Anchor ? Caret : Anchor; }
  TMemoPos SelEnd() const { return Caret < Anchor ? Anchor : Caret; }

  // The edit: records it in the history, deletes the selection, inserts
  // Text (cut to the paragraph limit), puts the caret behind what went in.
  // Removed gets the deleted text. Nothing changes (nothing recorded,
  // Removed empty) when the join would outgrow the limit, or when nothing
  // is selected and nothing of Text fits.
  void ReplaceSelection(UString& Removed, const UString& Text) override;
  void ReplaceSelection(const UString& Text) {
    UString removed;
    ReplaceSelection(removed, Text);
  }
  // Ends merging in the history when the pair changes.
  void SetSelection(TMemoPos AAnchor, TMemoPos ACaret) override;
  void SetAnchorPos(TMemoPos Pos);
  void SetCaretPos(TMemoPos Pos);
  void SelectAll();
  void MoveToStart();
  void Clear();
  TMemoPos EndPos() const;
  // Whether From .. To (From first) holds one character: one unit, a
  // surrogate pair, or one paragraph break.
  bool IsOneCharacter(TMemoPos From, TMemoPos To) const;
  TMemoPos ClampPos(TMemoPos Pos) const;

  // Each earlier paragraph counts its length + 1.
  int64_t OffsetOfPos(TMemoPos Pos) const;
  // (0, 0) for an offset beyond the text.
  TMemoPos PosOfOffset(int64_t Offset) const;

  // The removed text (breaks as CR); A before B. Nothing is removed ('')
  // when the joined paragraph would outgrow the limit (JoinFits).
  UString DeleteRange(TMemoPos A, TMemoPos B);
  // Whether deleting A .. B leaves a paragraph within the limit.
  bool JoinFits(TMemoPos A, TMemoPos B) const;
  // Positions inserted (each break counts 1), after cutting the lines to
  // the paragraph limit; End gets the position after them.
  int64_t InsertText(TMemoPos Pos, const UString& Text, TMemoPos* End = nullptr);

  // The whole text as UTF-8 with CR LF breaks, after EF BB BF when Bom, in
  // one write. False (nothing written) for a nil stream or a text of 2 GB or
  // more; false as well when the stream takes fewer bytes than given (a
  // full disk); a stream that raises on failure raises as it does. The text
  // itself is never touched.
  bool SaveToStream(core::TStream* Stream, bool Bom) const;
  std::string GetUtf8(bool Bom) const;

 protected:
  // Paragraph storage.
  // Most UTF-16 units one paragraph keeps.
  virtual size_t MaxParagraphLength() const { return size_t(INT32_MAX); }
  virtual int32_t ParagraphCount() const = 0;
  virtual const UString& ParagraphText(int32_t I) const = 0;
  // Replaces Count units at Offset of paragraph I by Text; answers them.
  virtual UString ReplaceInParagraph(int32_t I, int32_t Offset, int32_t Count, const UString& Text) = 0;
  // New paragraphs holding Texts, the first at index At (0 .. count).
  virtual void InsertParagraphs(int32_t At, std::vector<UString>&& Texts) = 0;
  virtual void RemoveParagraphs(int32_t At, int32_t N) = 0;
  // Notices: the clamped selection is in place; the caret was set; an edit ended.
  virtual void SelectionApplied() {}
  virtual void CaretSet() {}
  virtual void TextChanged() {}
};

// A memo text kept in plain strings.
class TMemoTextModel : public TMemoTextCore {
 public:
  std::vector<UString> Paragraphs;
  size_t MaxLength = size_t(INT32_MAX);  // the paragraph limit

 protected:
  size_t MaxParagraphLength() const override { return MaxLength; }
  int32_t ParagraphCount() const override { return int32_t(Paragraphs.size()); }
  const UString& ParagraphText(int32_t I) const override { return Paragraphs[size_t(I)]; }
  UString ReplaceInParagraph(int32_t I, int32_t Offset, int32_t Count, const UString& Text) override;
  void InsertParagraphs(int32_t At, std::vector<UString>&& Texts) override;
  void RemoveParagraphs(int32_t At, int32_t N) override;
};

}  // namespace controls
