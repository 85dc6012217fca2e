/*
 * Records edits as steps that hold a range plus the text it replaced, and runs a step by swapping
 * the two. Before an edit InDel either opens a step or extends the last one, judged by State and
 * the target's selection; afterwards SetStepEnd closes the range at the caret. Step plays a step
 * through the target's own replace operation and stores what came out, so one slot serves undo and
 * redo in turn.
 */
#include "gui/controls/memo_undo.h"

#include "core/exceptions.h"

namespace controls {

TMemoUndo::TMemoUndo(TMemoUndoTarget* AMemo) : Memo(AMemo) {
  Steps.resize(4);
  Count = 1;
  RedoCount = 0;
}

void TMemoUndo::AddSteps(int32_t N) {
  if (N <= 0) return;
  const size_t need = size_t(Count) + size_t(N);
  // Doubling needs a non-empty Steps, which the constructor and Clear ensure. With Count 4 and N
  // 1, need is 5 and capacity goes from 4 to 8.
  size_t capacity = Steps.size();
  while (capacity < need) capacity *= 2;
  if (capacity != Steps.size()) Steps.resize(capacity);
  for (size_t i = size_t(Count); i < need; ++i) Steps[i] = TStep{};
  Count += N;
  RedoCount = 0;
}

void TMemoUndo::Clear() {
  if (Locked) return;
  Steps.assign(4, TStep{});
  Count = 1;
  RedoCount = 0;
  State = usNone;
}

void TMemoUndo::InDel(const UString& Text) {
  if (Locked || !Memo) return;
  // A deletion that is not one character keeps this kind, and its selection then opens a step of
  // its own.
  uint8_t kind = usInsert;
  if (Text.empty()) {
    if (Memo->IsBackspaceStep())
      kind = usBackspace;
    else if (Memo->IsDeleteStep())
      kind = usDelete;
  }
  bool open = false;
  switch (State) {
    case usNone:
    case usStepRan:
      open = true;
      break;
    case usInsert:
      // A replaced selection keeps its own removed text: never merged into
      // the typing before it.
      open = kind != usInsert || !(Memo->GetAnchor() == Memo->GetCaret());
      break;
    case usBackspace:
    case usDelete:
      open = kind != usBackspace && kind != usDelete;
      break;
    default:
      XYL_ASSERT(false, "TMemoUndo.InDel: case fState of...");
      return;
  }
  if (open) {
    AddSteps(1);
    // The range the edit produces begins at the selection's earlier end; a
    // selection made backwards (anchor behind the caret) begins at its caret.
    const TMemoPos anchor = Memo->GetAnchor(), caret = Memo->GetCaret();
    Steps[size_t(Count - 1)].Start = caret < anchor ? caret : anchor;
  }
  TStep& step = Steps[size_t(Count - 1)];
  switch (kind) {
    case usInsert:
      if (!(Memo->GetAnchor() == Memo->GetCaret())) step.Text = Memo->GetSelText();
      break;
    case usBackspace:
      step.Start = Memo->GetCaret();
      // Backspace walks backwards, so each removed character goes in front: deleting "c", then "b"
      // gives "bc".
      step.Text = Memo->GetSelText() + step.Text;
      break;
    case usDelete:
      step.Start = Memo->GetAnchor();
      step.Text += Memo->GetSelText();
      break;
  }
  State = kind;
}

void TMemoUndo::SetStepEnd() {
  if (Locked || !Memo || Count < 2) return;
  Steps[size_t(Count - 1)].End = Memo->GetCaret();
}

void TMemoUndo::ResetState() {
  if (!Locked) State = usNone;
}

bool TMemoUndo::Step(bool Redo) {
  if (Locked || !Memo) return false;
  if (Redo ? RedoCount <= 0 : Count <= 1) return false;
  // While set, InDel, SetStepEnd and Clear return at once, so Steps is not resized under the
  // reference taken below.
  Locked = true;
  State = usStepRan;
  TStep& step = Steps[size_t(Redo ? Count : Count - 1)];
  const TMemoPos s = step.Start, e = step.End;
  const UString t = step.Text;
  UString removed;
  Memo->SetSelection(s, e);
  if (Memo) Memo->ReplaceSelection(removed, t);
  if (!Memo) {  // the memo went during the step (a handler freed it)
    Locked = false;
    return true;
  }
  step.Start = s;
  // Start to the new caret is now the range to reverse. Undoing typed "abc" selects 0 to 3, stores
  // "abc" and ends at 0; redo inserts it there again.
  step.End = Memo->GetCaret();
  step.Text = std::move(removed);
  if (Redo) {
    ++Count;
    --RedoCount;
  } else {
    --Count;
    ++RedoCount;
  }
  Locked = false;
  return true;
}

}  // namespace controls
