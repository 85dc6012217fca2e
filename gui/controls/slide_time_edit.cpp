/*
 * Keeps a time in milliseconds as Value and edits it through a child text control, with the two
 * allowed to differ while the field has the focus. Typing, stepping and texts pushed from a
 * linking edit change only the text; the text's change event comes back to HandleEvent, which
 * marks the edit Modified, lays it out again and, when focused, copies the text to its links.
 * FocusChanged then settles matters: with Modified clear it restores the texts from Value, after
 * which the links and then the edit itself read their texts back. An undo proxy, installed afresh
 * at each focus, refuses changes that would leave no time text. Link bookkeeping is two-sided, so
 * Links_, LinkedBy_ and LinkCount must change together.
 */
#include "gui/controls/slide_time_edit.h"

#include <algorithm>
#include <limits>

#include "core/exceptions.h"
#include "core/string_utils.h"
#include "graphics/raster/color_types.h"
#include "gui/controls/control_utils.h"
#include "gui/controls/time_text.h"
#include "gui/core/control_styles.h"
#include "gui/core/input_types.h"
#include "render3d/draw_surface.h"

namespace controls {

namespace {

constexpr uint16_t kTimeKeyReturn = 13, kTimeKeyEscape = 27, kTimeKeyUp = 38, kTimeKeyDown = 40;

// A missing text control reads as an empty text, so callers need no null test of their own.
UString TimeEditTrimmed(const TFrameEditText* Text) { return Text ? core::TrimSpaces(Text->GetText()) : UString(); }

// Removes one entry Edit from List; false when it holds none.
bool RemoveOneTimeEdit(std::vector<TSlideTimeEdit*>& List, TSlideTimeEdit* Edit) {
  // Only the first match goes. LinkedBy_ holds one entry per link, so an edit linked twice must
  // lose its entries one at a time.
  const auto it = std::find(List.begin(), List.end(), Edit);
  if (it == List.end()) return false;
  List.erase(it);
  return true;
}

}  // namespace

// --- TUndoProxy ---------------------------------------------------------------------

TUndoProxy* TUndoProxy::Attach(TFrameEditText* Edit) {
  XYL_ASSERT(Edit != nullptr, "a time filter needs its edit");
  core::TRef<TUndoProxy> proxy = core::New<TUndoProxy>();
  Edit->GetUndo();  // a standard history when the edit had none
  // Taking the history out of the edit hands it to Inner, and leaves the place free for the proxy.
  // The pointer returned below is borrowed, as the local reference ends with this method.
  proxy->Inner = Edit->SetUndo(nullptr);
  AttachEditUndo(Edit, proxy.Get());
  return proxy.Get();
}

void TUndoProxy::Dispose() {
  // The wrapped history may have other holders, so it must forget the edit before this reference
  // is dropped.
  if (Inner) Inner->Edit = nullptr;
  Inner.Reset();
  TEditTextUndo::Dispose();
}

bool TUndoProxy::BeforeChange(const UString& NewText) {
  if (!Edit) return true;
  const UString& text = Edit->GetText();
  // The change is tried on a copy first: NewText replaces the selection, whichever way it was
  // made. With "1:30", Caret 4 and Anchor 2, start is 2 and end is 4, so "45" gives "1:45" to
  // test. The clamps matter because substr throws when its start lies past the end.
  const size_t start = size_t(std::clamp(std::min(Edit->Caret, Edit->Anchor), 0, int32_t(text.size())));
  const size_t end = size_t(std::clamp(std::max(Edit->Caret, Edit->Anchor), 0, int32_t(text.size())));
  const UString after = text.substr(0, start) + NewText + text.substr(end);
  if (!IsTimeText(after)) return false;
  // The inner history is asked last, so a change refused by the filter never reaches its records.
  // It may still refuse one that the filter admits.
  return !Inner || Inner->BeforeChange(NewText);
}

void TUndoProxy::SelectionChanged(int32_t Caret, int32_t Anchor) {
  if (Inner) Inner->SelectionChanged(Caret, Anchor);
}

bool TUndoProxy::Undo(bool Redo) { return Inner && Inner->Undo(Redo); }
bool TUndoProxy::CanUndo(bool Redo) { return Inner && Inner->CanUndo(Redo); }

// --- TSlideTimeEdit -----------------------------------------------------------------

TSlideTimeEdit::TSlideTimeEdit(gui::TDrawFrame* AFrame) : TFrameControl(AFrame) {
  // Without styles the colours stay zero, and Paint then skips the fill because its alpha is 0.
  if (const gui::TControlStyles* styles = GetControlStyles()) {
    NormalColors = {styles->Light3D, styles->TextBack};
    FocusedColors = NormalColors;
    LinkedColors = {styles->Light3D,
                    (raster::MixColor32(styles->SelTextBack, styles->TextBack, 64) & 0x00FFFFFFu) | 0xE0000000u};
  }
  SetTabStop(false);
  AcceptsWheel = 0;  // only while focused (FocusChanged)
  Links_.reserve(4);
  Text_ = CreateFrameEditText(CreateChildFrame(), UString());
  Text_->SetTabStop(false);
  Text_->AcceptsWheel = 0;  // the wheel reaches the edit itself
  SetActiveControl(Text_);
  Text_->GetEvents()->AddCodes({gui::ceChanged, gui::ceMouseEvent}, this);
  Relayout();
}

void TSlideTimeEdit::Dispose() {
  // An owner that did not clear the links first must not leave pointers to
  // this edit behind, nor counts it raised on others.
  ClearLinks();
  // The list is moved out before the walk. A linker that stands in it twice loses both links in
  // the first DropLinkTo, and its second call removes nothing, so the count still comes out right.
  const std::vector<TSlideTimeEdit*> linkers = std::move(LinkedBy_);
  LinkedBy_.clear();
  for (TSlideTimeEdit* e : linkers) e->DropLinkTo(this);
  LinkCount = 0;
  // The inner text goes with the children; from here on nothing reads it
  // and a focus lost while leaving the parent commits nothing.
  Text_ = nullptr;
  TFrameControl::Dispose();
}

const UString& TSlideTimeEdit::GetText() const {
  // The method returns a reference, so the empty answer needs an object that outlives the call.
  static const UString empty;
  return Text_ ? Text_->GetText() : empty;
}

void TSlideTimeEdit::SetTextIfDiffers(const UString& Text) {
  if (!Text_ || Text_->GetText() == Text) return;
  // Unfocused, nothing is recorded: the history starts afresh at every
  // focus. A negative value's text is no time text; the filter is for
  // typing only.
  const uint8_t noUndo = Text_->NoUndo;
  if (!Focused || !IsTimeText(Text)) Text_->NoUndo = 1;
  Text_->SetText(Text);
  Text_->NoUndo = noUndo;
}

void TSlideTimeEdit::SetValue(int32_t Ms) {
  // Visibility is settled before the early return below, because SetHideZero calls this with an
  // unchanged Value just to have it applied.
  if (HideZero && Ms <= 0)
    SetVisible(false);
  else if (!GetVisible())
    SetVisible(true);
  // An unchanged value leaves the text alone, even one being typed. The empty test lets the first
  // SetValue(0) through, since Value starts at 0 with no text shown.
  if (Ms == Value && !GetText().empty()) return;
  Value = Ms;
  SetTextIfDiffers(MsToTimeText(Ms));
}

void TSlideTimeEdit::SetHideZero(bool Flag) {
  if (bool(HideZero) == Flag) return;
  HideZero = Flag;
  SetValue(Value);
}

void TSlideTimeEdit::SetMaxWidth(int32_t W) {
  W = std::max(0, W);
  if (W == MaxWidth) return;
  MaxWidth = W;
  Relayout();
}

int32_t TSlideTimeEdit::AddLink(TSlideTimeEdit* Edit) {
  XYL_ASSERT(Edit != nullptr, "a time edit link needs an edit");
  // Paint picks its colours by LinkCount > 0, so only the steps from 0 to 1 and back to 0 need a
  // repaint.
  if (++Edit->LinkCount == 1) Edit->Invalidate();
  XYL_ASSERT(Links_.size() < size_t(std::numeric_limits<int32_t>::max()), "the time edit links cannot grow");
  Links_.push_back(Edit);
  Edit->LinkedBy_.push_back(this);
  // Only the new link's text follows here. Its own Value stays until the focus leaves this edit.
  if (Focused) Edit->SetTextIfDiffers(MsToTimeText(Value));
  return int32_t(Links_.size() - 1);
}

void TSlideTimeEdit::LowerLinkCount() {
  XYL_ASSERT(LinkCount >= 1, "unbalanced time edit link count");
  if (--LinkCount == 0) Invalidate();
}

void TSlideTimeEdit::ClearLinks() {
  const std::vector<TSlideTimeEdit*> links = std::move(Links_);
  Links_.clear();
  for (TSlideTimeEdit* e : links) {
    // One count and one LinkedBy_ entry are given back per entry of Links_, which keeps edits
    // linked more than once balanced.
    e->LowerLinkCount();
    RemoveOneTimeEdit(e->LinkedBy_, this);
  }
}

void TSlideTimeEdit::DropLinkTo(TSlideTimeEdit* Edit) {
  const auto removed = std::erase(Links_, Edit);
  // The count is lowered directly, without the repaint of LowerLinkCount, because Edit is being
  // disposed when this runs.
  Edit->LinkCount -= int32_t(removed);
}

void TSlideTimeEdit::Relayout() {
  if (!Text_) return;
  // The margins are 3 at each side and 2 above and below. A natural width of 40 gives a text of 41
  // and a control of 47; with MaxWidth 36 the text is cut to 30 and the control is 36. A limit of
  // 6 or less would leave the text no room and is not applied.
  int32_t w = Text_->NaturalWidth() + 1;
  if (MaxWidth > 6) w = std::min(w, MaxWidth - 6);
  Text_->SetBoundsRect({3, 2, 3 + w, 2 + Text_->NaturalHeight()});
  SetSize(Text_->Width + 6, Text_->Height + 4);
}

void TSlideTimeEdit::Step(int32_t Delta) {
  // The step starts from the shown text, not Value, so several steps add up before a commit. The
  // sum is made in 64 bits and then clamped: 200 ms stepped by -500 gives 0, and a step near the
  // 32-bit maximum stops there.
  const int64_t t = std::clamp<int64_t>(int64_t(TimeTextToMs(TimeEditTrimmed(Text_))) + Delta, 0,
                                        std::numeric_limits<int32_t>::max());
  SetTextIfDiffers(MsToTimeText(int32_t(t)));
  if (Focused && Text_) Text_->SelectAll();
}

void TSlideTimeEdit::TakeText() {
  const int32_t t = TimeTextToMs(TimeEditTrimmed(Text_));
  if (t == Value) {
    // The same time typed in another spelling is only rewritten in the standard form, and no event
    // is fired.
    SetTextIfDiffers(MsToTimeText(Value));
    return;
  }
  SetValue(t);
  Changed(nullptr);
}

void TSlideTimeEdit::Revert() { SetTextIfDiffers(MsToTimeText(Value)); }

void TSlideTimeEdit::EndEdit() {
  // Giving up the active place is what ends the focus, so callers set Modified first for
  // FocusChanged to read. Nothing happens when the parent has already made another control active.
  if (Parent && Parent->ActiveControl == this) Parent->SetActiveControl(nullptr);
}

void TSlideTimeEdit::FocusChanged() {
  AcceptsWheel = Focused;
  if (!Text_) {  // being freed
    TFrameControl::FocusChanged();
    return;
  }
  if (Focused) {
    Modified = 0;
    // A fresh history each time, behind the filter that admits time text only.
    if (Text_) {
      // The old history must go first, or Attach would wrap the proxy of the previous focus and
      // nest one deeper each time.
      Text_->SetUndo(nullptr);
      TUndoProxy::Attach(Text_);
    }
  } else {
    // Handlers of event 1 may rebuild the links: walk a copy.
    const std::vector<TSlideTimeEdit*> links = Links_;
    // Each edit returns to its own Value, which may differ between links. The TakeText calls below
    // then find no new time and stay silent, provided the restored text reads back as that Value.
    if (!Modified) {
      Revert();
      for (TSlideTimeEdit* e : links) e->Revert();
    }
    EndEdit();
    // The links take their time before this edit does, so a handler of this edit's event 1 finds
    // them already updated.
    for (TSlideTimeEdit* e : links) e->TakeText();
    TakeText();
  }
  Invalidate();
  TFrameControl::FocusChanged();
}

void TSlideTimeEdit::UnhandledKeyboardEvent(gui::TKeyboardData* Data) {
  if (Data && !Data->Handled && Data->Kind == gui::kkKeyDown) {
    switch (Data->Key) {
      case kTimeKeyReturn:
        Data->Handled = 1;
        // Set even when nothing was typed, so a text that AddLink put into a link is taken and not
        // reverted.
        Modified = 1;
        EndEdit();
        break;
      case kTimeKeyEscape:
        Data->Handled = 1;
        Modified = 0;
        EndEdit();
        break;
      case kTimeKeyUp:
        Data->Handled = 1;
        Step(kStepMs);
        break;
      case kTimeKeyDown:
        Data->Handled = 1;
        Step(-kStepMs);
        break;
      default:
        break;
    }
  }
  TFrameControl::UnhandledKeyboardEvent(Data);
}

bool TSlideTimeEdit::WheelStep(gui::TMouseEx* Mouse) {
  if (!Mouse || Mouse->Kind != 4 || !Focused) return false;
  // The two comparisons give 1, -1 or 0, so a wheel event moves one step whatever its size: a
  // delta of -240 means -500 ms.
  Step(kStepMs * ((Mouse->WheelDelta > 0) - (Mouse->WheelDelta < 0)));
  return true;
}

void TSlideTimeEdit::MouseEvent(gui::TMouseEx* Mouse) {
  if (!WheelStep(Mouse)) TFrameControl::MouseEvent(Mouse);
}

void TSlideTimeEdit::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Text_ && Sender == Text_) {
    if (Tag == gui::ceChanged) {
      Modified = 1;
      Relayout();
      // Only the focused edit passes its text on. Edits that link each other therefore do not send
      // it back and forth.
      if (Focused) {
        for (TSlideTimeEdit* e : Links_) {
          e->SetTextIfDiffers(GetText());
          e->Relayout();
        }
      }
    } else if (Tag == gui::ceMouseEvent) {
      auto* mouse = static_cast<gui::TMouseEx*>(Param);
      if (!WheelStep(mouse)) TFrameControl::MouseEvent(mouse);
    }
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

void TSlideTimeEdit::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (!Canvas) return;
  // Being linked outranks having the focus when the colours are chosen.
  const TEditColors& c = LinkCount > 0 ? LinkedColors : Focused ? FocusedColors : NormalColors;
  const core::TRect r{0, 0, Width, Height};
  DrawClippedOutline(Canvas, r, r, c.Border);
  // The fill stays one pixel inside the outline, and is left out when no interior remains.
  if (Width > 2 && Height > 2 && (c.Fill >> 24) != 0) Canvas->FillRect({1, 1, Width - 1, Height - 1}, c.Fill);
}

TSlideTimeEdit* CreateSlideTimeEdit(gui::TDrawFrame* Frame) {
  if (!Frame) return nullptr;
  return core::Create<TSlideTimeEdit>(Frame);
}

}  // namespace controls
