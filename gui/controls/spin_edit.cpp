/*
 * Turns edit boxes and arrow buttons into fields whose content is changed in steps. TSpinHelper
 * listens to an edit and its inner text: input it cannot read is put back to LastText, and keys,
 * wheel and button clicks all go from GetValue through a 64-bit sum to SetValue, which clamps and
 * shows the result. TDefaultSpinButton turns a press into one Click or, through a timer, a stream
 * of them. TDefaultSpinEdit has the same triggers but hands the text to its stepper, using
 * LastText to tell whether a text still needs normalising. Event handlers may destroy controls
 * along the way, hence the temporary self references and the repeated tests of Edit.
 */
#include "gui/controls/spin_edit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/exceptions.h"
#include "core/list.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/edit_text.h"
#include "gui/controls/std_controls.h"
#include "gui/core/draw_frames.h"
#include "gui/core/input_types.h"

namespace controls {

namespace {

constexpr uint16_t kSeKeyPageUp = 0x21, kSeKeyPageDown = 0x22, kSeKeyUp = 0x26, kSeKeyDown = 0x28;
constexpr int32_t kSeMouseDown = 1, kSeMouseUp = 2, kSeMouseWheel = 4;
constexpr int32_t kSeKeyUpKind = 0, kSeKeyDownKind = 1, kSeCharKind = 2;
// Ten digits hold every 32-bit value; more cannot be one (leading zeros aside,
// which a field never needs that many of).
constexpr size_t kSeMaxIntDigits = 10;

// Brings a 64-bit result to the nearest 32-bit value: 2147483647 plus a step of 10 stays
// 2147483647.
int32_t SpinSaturate32(int64_t V) {
  return int32_t(
      std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

core::UString SpinIntText(int64_t V) {
  const std::string digits = std::to_string(V);
  // The characters can be widened one by one because to_string yields only ASCII digits and a
  // minus sign.
  return core::UString(digits.begin(), digits.end());
}

}  // namespace

bool ParseInt32Text(const core::UString& Text, int32_t& Value) {
  size_t i = 0;
  bool negative = false;
  if (i < Text.size() && (Text[i] == u'-' || Text[i] == u'+')) negative = Text[i++] == u'-';
  // A sign with no digits fails here. The length limit also keeps v below 10^10, so the 64-bit sum
  // in the loop cannot overflow.
  if (i >= Text.size() || Text.size() - i > kSeMaxIntDigits) return false;
  int64_t v = 0;
  for (; i < Text.size(); ++i) {
    if (Text[i] < u'0' || Text[i] > u'9') return false;
    v = v * 10 + (Text[i] - u'0');
  }
  // The sign is applied before the range test, because the negative side reaches one further:
  // "-2147483648" passes while "2147483648" fails. Value is written only on success, so a caller's
  // default survives a refused text.
  if (negative) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  Value = int32_t(v);
  return true;
}

// --- TSpinHelper -----------------------------------------------------------------------

TSpinHelper::TSpinHelper(TFrameEdit* AEdit, int32_t ButtonKind, bool AddToTags) : Edit(AEdit) {
  XYL_ASSERT(Edit, "A spin helper needs an edit");
  if (AddToTags) {
    Edit->GetTags()->Add(this);
    core::AddRef(this);  // the tag list's reference
  }
  // The disposing event is what clears the borrowed Edit pointer. Without it the helper would go
  // on using a destroyed edit.
  Edit->GetEvents()->AddCodes({gui::ceDisposing, gui::ceChanged}, this);
  TFrameEditText* text = Edit->TextControl();
  if (text)
    text->GetEvents()->AddCodes({gui::ceFocusChanged, gui::ceUnhandledKeyboardEvent, gui::ceMouseEvent},
                                this);
  Edit->SetButtonKind(ButtonKind);
  if (text) text->NotifyCaretMoves = 1;
  // Only the up/down pair gets the repeat helper and the click subscription; with another
  // ButtonKind the helper steps by keys and wheel alone.
  if (ButtonKind == 2) {
    GetRepeatHelper(Edit, RepeatDelay, RepeatInterval);
    Edit->GetEvents()->Add(gui::ceClick, this);
  }
  // The starting text is taken as it is, number or not, and is the first one a refused change
  // falls back to.
  LastText = Edit->GetText();
  SaveSelection();
}

void TSpinHelper::SaveSelection() {
  if (TFrameEditText* text = Edit ? Edit->TextControl() : nullptr) {
    SavedAnchor = text->Anchor;
    SavedCaret = text->Caret;
  }
}

void TSpinHelper::SetSteps(int32_t AStep, int32_t APageStep) {
  Step = AStep;
  PageStep = APageStep;
}

void TSpinHelper::SetRange(int32_t AMin, int32_t AMax, bool On) {
  Min = AMin;
  Max = AMax;
  // A range with its ends reversed counts as no range. The shown text is not touched here; the new
  // limits act the next time the value is read or set.
  RangeOn = On && Max >= Min;
  // The range 5 to 20 gives 5, -20 to -5 gives -5, and -5 to 5 gives 0.
  if (RangeOn) DefaultValue = Min > 0 ? Min : Max < 0 ? Max : 0;
}

int32_t TSpinHelper::GetValue() {
  int32_t v = DefaultValue;
  if (Edit && !ParseInt32Text(Edit->GetText(), v)) v = DefaultValue;
  // Only the answer is clamped. With the range 1 to 10 a typed "50" reads as 10 while the field
  // still shows "50", until a step or the loss of the focus rewrites it.
  if (RangeOn) v = std::clamp(v, Min, Max);
  return v;
}

bool TSpinHelper::SetValue(int64_t V) {
  TFrameEditText* text = Edit ? Edit->TextControl() : nullptr;
  if (!text || !text->GetEnabled()) return true;
  // The range is applied to the full 64-bit value, before the cut to 32 bits.
  if (RangeOn) V = std::clamp<int64_t>(V, Min, Max);
  const core::UString shown = SpinIntText(SpinSaturate32(V));
  // An equal text is not set again, which spares a needless change event and leaves the selection
  // alone.
  if (shown != Edit->GetText()) {
    Edit->SetText(shown);
    // Edit is tested again because a handler of the text change may have destroyed it, which sets
    // it to nil.
    if (SelectAllOnStep && Edit) Edit->TextControl()->SelectAll();
  }
  return true;
}

void TSpinHelper::TextChanged() {
  TFrameEditText* text = Edit->TextControl();
  // Putting LastText back raises a change event of its own; the flag keeps that one from being
  // handled as typing and from overwriting the saved selection.
  if (!text || Restoring_) return;
  const core::UString& now = Edit->GetText();
  // An event with the same text still records the selection, so a later undo can return the caret
  // to where it stood before the typing.
  if (now == LastText) {
    SaveSelection();
    return;
  }
  int32_t v = 0;
  // An empty text and a lone "-" are let through as steps on the way to a number; a lone "+" is
  // not. The range is not tested here, since with 10 to 99 the user must be able to type the first
  // digit. Typing "x" after "12" makes "12x", which fails and goes back to "12".
  if (now.empty() || now == u"-" || ParseInt32Text(now, v)) {
    LastText = now;
    SaveSelection();
    return;
  }
  // Undo the typing; the selection goes back where it was before it.
  Restoring_ = 1;
  Edit->SetText(LastText);
  if (Edit) Edit->TextControl()->SetSelection(SavedCaret, SavedAnchor);
  Restoring_ = 0;
}

void TSpinHelper::Key(gui::TKeyboardData* Data) {
  if (Data->Kind != kSeKeyDownKind) return;
  if (uint32_t(Data->Shift) & gui::ssCtrl) {
    if (Data->Key == kSeKeyPageUp && RangeOn) {
      SetValue(Max);
      Data->Handled = 1;
    } else if (Data->Key == kSeKeyPageDown && RangeOn) {
      SetValue(Min);
      Data->Handled = 1;
    }
    // With Ctrl held no other key steps the value, and such keys stay unhandled.
    return;
  }
  // Held in 64 bits so that adding a step at the 32-bit ends cannot overflow before SetValue
  // saturates it.
  const int64_t value = GetValue();
  switch (Data->Key) {
    case kSeKeyPageUp:
      SetValue(value + PageStep);
      break;
    case kSeKeyPageDown:
      SetValue(value - PageStep);
      break;
    case kSeKeyUp:
      SetValue(value + Step);
      break;
    case kSeKeyDown:
      SetValue(value - Step);
      break;
    default:
      // A key without a meaning here leaves Handled as it was, so others can still act on it.
      return;
  }
  Data->Handled = 1;
}

void TSpinHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  os::TEventHandler::HandleEvent(Sender, Tag, Param);
  if (!Edit) return;
  TFrameEditText* text = Edit->TextControl();
  if (Sender == Edit) {
    if (Tag == gui::ceDisposing) {
      Edit = nullptr;
    } else if (Tag == gui::ceChanged) {
      TextChanged();
    } else if (Tag == gui::ceClick) {
      // HotPart is 1 for the lower button and 2 for the upper one.
      if (Edit->HotPart == 1) SetValue(int64_t(GetValue()) - Step);
      if (Edit->HotPart == 2) SetValue(int64_t(GetValue()) + Step);
    }
  } else if (text && Sender == text) {
    if (Tag == gui::ceMouseEvent && Param) {
      auto* mouse = static_cast<gui::TMouseEx*>(Param);
      if (mouse->Kind == kSeMouseWheel && mouse->WheelDelta != 0)
        SetValue(int64_t(GetValue()) + (mouse->WheelDelta > 0 ? Step : -int64_t(Step)));
    } else if (Tag == gui::ceFocusChanged && !text->Focused) {
      // Leaving the field brings the text into standard form: "007" becomes "7", an empty text
      // becomes DefaultValue, and a number outside the range becomes its nearest end.
      const core::UString shown = SpinIntText(GetValue());
      if (shown != Edit->GetText()) Edit->SetText(shown);
    } else if (Tag == gui::ceUnhandledKeyboardEvent && Param) {
      Key(static_cast<gui::TKeyboardData*>(Param));
    }
  }
}

TSpinHelper* GetSpinHelper(TFrameEdit* Edit, int32_t ButtonKind) {
  if (!Edit) return nullptr;
  // An edit has one helper at most through this route. When it already has one, ButtonKind is
  // ignored.
  if (TSpinHelper* helper = Edit->FindTag<TSpinHelper>()) return helper;
  core::TRef<TSpinHelper> made = core::New<TSpinHelper>(Edit, ButtonKind, true);
  return made.Get();  // the tag list keeps it
}

// --- TDefaultSpinButton ------------------------------------------------------------------

TDefaultSpinButton::TDefaultSpinButton(gui::TDrawFrame* Frame) : TFrameSpinButton(Frame) {
  UpButton = CreatePushButton(this, u"Up");
  DownButton = CreatePushButton(this, u"Down");
  for (gui::TFrameControl* button : {UpButton, DownButton}) {
    if (!button) continue;
    // The creator may supply another kind of control; only a TFrameButton is given an arrow
    // caption and size modes.
    if (auto* push = dynamic_cast<TFrameButton*>(button)) {
      push->SetCaptionText(button == UpButton ? u"\u25B4" : u"\u25BE");
      push->SetWidthMode(smFollowCaption);
      push->SetHeightMode(FreeSizeMode);
    }
    button->SetTabStop(false);
    button->GetEvents()->AddCodes({gui::ceClick, gui::ceMouseEvent, gui::ceDisposing}, this);
  }
  TabStop = 0;
  // The width must be read before Layout, which stretches both buttons to the control's own width.
  NaturalWidth_ = UpButton ? UpButton->Width : 0;
  SetSize(NaturalWidth_, 20);
  Layout();
}

void TDefaultSpinButton::Dispose() {
  // The timer's callback is bound to this control, so it has to stop before the control goes.
  core::RemoveTimer(RepeatTimer);
  TFrameSpinButton::Dispose();
}

int32_t TDefaultSpinButton::GetWidth() { return NaturalWidth_; }

void TDefaultSpinButton::Resized() {
  TFrameSpinButton::Resized();
  Layout();
}

void TDefaultSpinButton::Layout() {
  // Both buttons get the same height. With a Height of 21 each is 10 high and the last row stays
  // uncovered.
  const int32_t half = Height / 2;
  if (UpButton) UpButton->SetBoundsRect({0, 0, Width, half});
  if (DownButton) DownButton->SetBoundsRect({0, half, Width, half + half});
}

void TDefaultSpinButton::StartTimer(int32_t Interval) {
  RepeatTimer =
      core::AddTimer(core::TTimerEvent::TCallback::Of<&TDefaultSpinButton::OnTimer>(this), Interval, 0);
}

void TDefaultSpinButton::OnTimer(core::TTimerEvent* Sender) {
  // Set before Click so that the button's own click, which comes with the release, is not counted
  // once more.
  Repeated = 1;
  const int32_t interval = Sender->Interval;
  // Interval and tick count are read before Click, because a handler may remove the timer.
  const bool speedUp = Sender->FireCount >= kTicksPerSpeed && interval > kLastInterval;
  core::TRef<TDefaultSpinButton> keep(this);  // a click handler may free the control
  Click();
  // A new timer is started only if this one is still current, so a repeat that ended during Click
  // stays ended. The intervals run 100, 40 and 16; the next would be 6.4, rounded to 6 and raised
  // to 10, where the speeding up stops.
  if (speedUp && RepeatTimer == Sender) {
    core::RemoveTimer(RepeatTimer);
    StartTimer(std::max(kLastInterval, int32_t(std::lround(double(interval) / 2.5))));
  }
}

void TDefaultSpinButton::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  TFrameSpinButton::HandleEvent(Sender, Tag, Param);
  if (!Sender || (Sender != UpButton && Sender != DownButton)) return;
  if (Tag == gui::ceDisposing) {
    if (Sender == UpButton) UpButton = nullptr;
    if (Sender == DownButton) DownButton = nullptr;
  } else if (Tag == gui::ceMouseEvent && Param) {
    auto* mouse = static_cast<gui::TMouseEx*>(Param);
    if (mouse->Kind == kSeMouseDown && mouse->Button == gui::mbLeft) {
      // A press only prepares: it clears Repeated, starts the timer unless one runs, and notes the
      // arrow in Which for the click handlers. The first tick comes one interval later, so a quick
      // press ends before it.
      Repeated = 0;
      if (!RepeatTimer) StartTimer(kFirstInterval);
      Which = Sender == UpButton ? 2 : 1;
    } else if (mouse->Kind == kSeMouseUp) {
      core::RemoveTimer(RepeatTimer);
    }
  } else if (Tag == gui::ceClick) {
    core::TRef<TDefaultSpinButton> keep(this);
    // A press that ended before the first tick clicks once here; after a tick the clicks have
    // already been sent. Which is cleared afterwards because handlers of Click may read it.
    if (!Repeated) Click();
    Which = 0;
  }
}

gui::TFrameControl* CreateDefaultSpinButton(gui::TDrawFrame* Frame) {
  if (!Frame) return nullptr;
  return core::Create<TDefaultSpinButton>(Frame);
}

// --- TFrameSpinEdit ----------------------------------------------------------------------

core::UString TFrameSpinEdit::GetText() {
  TFrameEditText* text = GetTextControl();
  return text ? text->GetText() : core::UString();
}

void TFrameSpinEdit::SetText(const core::UString& Text) {
  if (TFrameEditText* text = GetTextControl()) text->SetText(Text);
}

// --- TDefaultSpinEdit --------------------------------------------------------------------

TDefaultSpinEdit::TDefaultSpinEdit(gui::TDrawFrame* Frame, TSpinStepper* AStepper)
    : TFrameSpinEdit(Frame), Stepper(AStepper) {
  if (Stepper) {
    GetTags()->Add(Stepper);
    core::AddRef(Stepper);  // the tag list's reference
  }
  Edit = CreateFrameEdit(CreateChildFrame());
  if (!Edit) return;
  Edit->GetEvents()->AddCodes({gui::ceChanged, gui::ceClick, gui::ceDisposing}, this);
  if (TFrameEditText* text = Edit->TextControl())
    text->GetEvents()->AddCodes({gui::ceUnhandledKeyboardEvent, gui::ceMouseEvent}, this);
  Edit->SetButtonKind(2);
  // Taking the starting text as the last seen one keeps Normalize idle until the text really
  // changes.
  LastText = Edit->GetText();
}

TFrameEditText* TDefaultSpinEdit::GetTextControl() { return Edit ? Edit->TextControl() : nullptr; }

void TDefaultSpinEdit::SetText(const core::UString& Text) {
  TFrameSpinEdit::SetText(Text);
  // A text equal to LastText is skipped there; another one is normalised and reported by Changed.
  Normalize();
}

void TDefaultSpinEdit::DoStep(int32_t Direction) {
  TFrameEditText* text = GetTextControl();
  if (!text || !Stepper) return;
  core::TRef<TDefaultSpinEdit> keep(this);  // Changed may free the control
  const int32_t caret = text->Caret;
  core::UString value = Edit->GetText();
  // The stepper works on a copy, and the edit may be gone when it returns, hence the test that
  // follows.
  Stepper->Step(Direction, value);
  if (!Edit) return;
  Edit->SetText(value);
  // The caret returns to its old index and a selection is dropped, unlike in Normalize, which
  // keeps the anchor too.
  Edit->TextControl()->SetSelection(caret, caret);
  // Recorded before Changed, so a Normalize that follows the step finds nothing new and does not
  // report it again.
  LastText = Edit->GetText();
  Changed(nullptr);
}

void TDefaultSpinEdit::Normalize() {
  TFrameEditText* text = GetTextControl();
  // This comparison makes it cheap to call after any key event, and keeps Changed from firing when
  // nothing was typed.
  if (!text || !Stepper || text->GetText() == LastText) return;
  core::TRef<TDefaultSpinEdit> keep(this);
  const int32_t caret = text->Caret, anchor = text->Anchor;
  core::UString value = text->GetText();
  Stepper->Normalize(value);
  if (!Edit) return;
  Edit->SetText(value);
  Edit->TextControl()->SetSelection(caret, anchor);
  LastText = Edit->GetText();
  Changed(nullptr);
}

void TDefaultSpinEdit::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  TFrameSpinEdit::HandleEvent(Sender, Tag, Param);
  if (!Edit) return;
  if (Sender == Edit) {
    if (Tag == gui::ceDisposing) {
      Edit = nullptr;
    } else if (Tag == gui::ceClick && (Edit->HotPart == 1 || Edit->HotPart == 2)) {
      // HotPart uses the same numbers as the step directions, 1 down and 2 up, so it is passed on
      // as it is.
      DoStep(Edit->HotPart);
    }
  } else if (Sender == Edit->TextControl() && Tag == gui::ceMouseEvent && Param) {
    auto* mouse = static_cast<gui::TMouseEx*>(Param);
    if (mouse->Kind == kSeMouseWheel && mouse->WheelDelta != 0) {
      DoStep(mouse->WheelDelta > 0 ? 2 : 1);
      Normalize();
    }
  }
}

void TDefaultSpinEdit::UnhandledKeyboardEvent(gui::TKeyboardData* Data) {
  // Handlers reached from the base class or from a step may free the control, which is still used
  // down to the last line.
  core::TRef<TDefaultSpinEdit> keep(this);
  TFrameSpinEdit::UnhandledKeyboardEvent(Data);
  if (!Data) return;
  if (!Data->Handled && (Data->Kind == kSeKeyDownKind || Data->Kind == kSeCharKind) &&
      (Data->Key == kSeKeyUp || Data->Key == kSeKeyDown) && Data->Kind != kSeKeyUpKind) {
    DoStep(Data->Key == kSeKeyUp ? 2 : 1);
    Data->Handled = 1;
  }
  // Typed text is brought into the stepper's form after each key event, not only when the focus
  // leaves.
  Normalize();
}

void TDefaultSpinEdit::ConstrainSize(int32_t& W, int32_t& H) {
  TFrameSpinEdit::ConstrainSize(W, H);
  if (!Edit) return;
  const int32_t c = Edit->NaturalWidth();
  // Sizes are only ever raised here. The minimum height is the one the edit needs at its natural
  // width, even when W is larger.
  W = std::max(W, c);
  H = std::max(H, Edit->HeightFor(c));
}

void TDefaultSpinEdit::Resized() {
  // The edit takes the full width but keeps its own height at the top, so extra height stays empty
  // below it.
  if (Edit) Edit->SetBoundsRect({0, 0, Width, Edit->Height});
  TFrameSpinEdit::Resized();
}

gui::TFrameControl* CreateDefaultSpinEdit(gui::TDrawFrame* Frame, TSpinStepper* Stepper) {
  if (!Frame) return nullptr;
  return core::Create<TDefaultSpinEdit>(Frame, Stepper);
}

// A function's address is a constant initialiser, so both pointers are set before code of other
// static initialisers can call through them.
gui::TFrameControl* (*SpinButtonCreator)(gui::TDrawFrame* Frame) = &CreateDefaultSpinButton;
gui::TFrameControl* (*SpinEditCreator)(gui::TDrawFrame* Frame,
                                       TSpinStepper* Stepper) = &CreateDefaultSpinEdit;

}  // namespace controls
