// TMemoUndo: the undo and redo history of one multi-line memo. The memo
// reports each edit before it happens (InDel, with the text about to be
// inserted; empty for a deletion) and after it (SetStepEnd). Consecutive
// typing and replacing merge into one step, and so does any run of
// Backspace- and Delete-shaped deletions (one character each: a unit, a
// surrogate pair or a break); a selection change, a navigation key
// (ResetState), an undo, a redo or an edit over a selection ends merging. A step is undone or
// redone by selecting the range the edit produced and replacing it through
// the memo's own replace operation, which records nothing meanwhile.
//
// The history talks to its memo through TMemoUndoTarget, so it can be
// driven by a plain text model as well as by the drawn memo.
//
// Steps: slot 0 is an empty sentinel, 1 .. Count - 1 can be undone, Count ..
// Count + RedoCount - 1 redone. Capacity starts at 4 and doubles; there is no
// step limit (each step holds the text its edit removed, so memory grows with
// what was typed and deleted, never faster).
// Ownership: the target is borrowed and outlives the history.
// Failure: an impossible merge state fails the assertion
// "TMemoUndo.InDel: case fState of...". Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"

namespace controls {

using core::UString;

// A place in a memo's text: the offset in a paragraph (0 .. its length in
// UTF-16 units) and the paragraph's index. Ordered by paragraph, then offset.
struct TMemoPos {
  int32_t Offset = 0;
  int32_t Paragraph = 0;
  bool operator==(const TMemoPos&) const = default;
  bool operator<(const TMemoPos& O) const {
    return Paragraph != O.Paragraph ? Paragraph < O.Paragraph : Offset < O.Offset;
  }
  bool operator<=(const TMemoPos& O) const { return !(O < *this); }
};

// What the history needs of its memo.
class TMemoUndoTarget {
 public:
  virtual ~TMemoUndoTarget() = default;
  virtual TMemoPos GetAnchor() const = 0;
  virtual TMemoPos GetCaret() const = 0;
  // The selected text, paragraph breaks as CR LF.
  virtual UString GetSelText() const = 0;
  // One character or one paragraph break selected with the caret first
  // (Backspace shape) or the anchor first (Delete shape).
  virtual bool IsBackspaceStep() const = 0;
  virtual bool IsDeleteStep() const = 0;
  virtual void SetSelection(TMemoPos Anchor, TMemoPos Caret) = 0;
  // Replaces the selection by Text; Removed gets what was replaced.
  virtual void ReplaceSelection(UString& Removed, const UString& Text) = 0;
};

class TMemoUndo : public core::TRefObject {
 public:
  // Kinds of the last recorded edit.
  enum : uint8_t { usNone = 0, usInsert = 1, usStepRan = 2, usBackspace = 3, usDelete = 4 };

  struct TStep {
    TMemoPos Start;  // where the edited range begins
    TMemoPos End;    // the caret after the edit
    UString Text;    // what the edit removed
  };

  std::vector<TStep> Steps;
  int32_t Count = 1;
  int32_t RedoCount = 0;
  uint8_t State = usNone;
  bool Locked = false;
  TMemoUndoTarget* Memo = nullptr;  // borrowed

  explicit TMemoUndo(TMemoUndoTarget* Memo);

  // Before an edit that inserts Text (empty: a deletion) over the selection.
  void InDel(const UString& Text);
  // After the edit: the step ends at the memo's caret.
  void SetStepEnd();
  // The next edit opens a new step.
  void ResetState();
  // Undoes (false) or redoes (true) one step; false when nothing ran.
  bool Step(bool Redo);
  // N empty slots at Count (redoable steps are overwritten); RedoCount 0.
  void AddSteps(int32_t N);
  // Forgets every step: for a text changed past the history, whose ranges
  // no longer describe it. Ignored while locked (a step is running).
  void Clear();

  bool CanUndo() const { return !Locked && Count > 1; }
  bool CanRedo() const { return !Locked && RedoCount > 0; }
};

}  // namespace controls
