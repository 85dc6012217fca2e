/*
 * Implements drawn push buttons, radio buttons, check boxes and speed buttons on a common base
 * that follows the focus look of the control tree. Mouse input runs through TrackClick, which
 * reports a click on release; the control then changes its state and raises the click. Push
 * buttons under one root share a TButtonHelper, held in the root's tags, which records the
 * focused, default and cancel buttons and turns unhandled Enter and Escape keys into clicks.
 * Captions are child controls made on first request and placed again on each resize. Painting uses
 * plain filled rectangles in the style colours and draws nothing without styles.
 */
#include "gui/controls/std_controls.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/raster/color_types.h"
#include "gui/controls/control_creators.h"
#include "render3d/draw_surface.h"

namespace controls {

namespace {

constexpr uint16_t kKeyEnter = 13, kKeyEscape = 27, kKeySpace = 32;
// The tag of a push control's subscription to its tree's focus notices
// (event 1 of the TFocusHelper, whose sender is the root control): apart
// from every event code, so that the root's own events are never taken for it.
constexpr int32_t kFocusLookTag = -0x464F4355;

// Forces the top byte to full whatever it held: 0x00C0C0C0 becomes 0xFFC0C0C0.
uint32_t OpaqueColor(raster::TColor32 Color) { return Color | 0xFF000000u; }

// The frame of R, one pixel wide, in Color.
void FrameRect(render3d::TDrawSurfaceEx* Canvas, const core::TRect& R, uint32_t Color) {
  Canvas->FillRect({R.Left, R.Top, R.Right, R.Top + 1}, Color);
  Canvas->FillRect({R.Left, R.Bottom - 1, R.Right, R.Bottom}, Color);
  // The side columns leave out the first and last rows, which the two lines above already cover,
  // so no pixel is filled twice. For {0, 0, 10, 6} the rows 0 and 5 are full and the sides fill
  // rows 1 to 4.
  Canvas->FillRect({R.Left, R.Top + 1, R.Left + 1, R.Bottom - 1}, Color);
  Canvas->FillRect({R.Right - 1, R.Top + 1, R.Right, R.Bottom - 1}, Color);
}

// A disabled control's text takes the styles' shadow colour.
void DisabledFont(gui::TFrameControl* Control, text::TFontParams& Font) {
  if (Control->GetEnabled()) return;
  // Without styles the font keeps the colour it came with.
  if (const gui::TControlStyles* styles = Control->GetControlStyles())
    Font.Color = raster::ColorToFColor(styles->Shadow3D);
}

// A new caption child of Control: centred or left-aligned, its text through
// the creator table's filter (the "&" marks removed).
gui::TFrameCaption* NewChildCaption(gui::TFrameControl* Control, uint8_t Alignment, os::TEventHandler* Listener) {
  auto* caption = core::Create<gui::TFrameCaption>(Control->CreateChildFrame());
  // Set before the caption has a text, so that no text escapes the filter.
  caption->TextFilter = ControlCreators().CaptionFilter;
  caption->SetAlignment(Alignment);
  // Push and speed buttons listen to their caption; radio buttons and check boxes pass nullptr and
  // do not follow its changes.
  if (Listener) caption->GetEvents()->Add(gui::ceChanged, Listener);
  return caption;
}

// Tracks a left press and release inside Control; true on the release that clicks.
bool TrackClick(gui::TFrameControl* Control, gui::TMouseEx* Mouse, uint8_t& Pressed) {
  if (!Mouse || Mouse->Button != 1) return false;
  if (Mouse->Kind == 1 || Mouse->Kind == 3) {
    // A press on a disabled control also clears a mark left by an earlier press, so enabling the
    // control before the release does not produce a click.
    Pressed = Control->GetEnabled() ? 1 : 0;
    return false;
  }
  if (Mouse->Kind != 2) return false;
  // Both conditions are tested again at the release: dragging off the control, or disabling it
  // meanwhile, cancels the click.
  const bool click = Pressed && Control->GetEnabled() && Control->ContainsPoint(Mouse->Pos.X, Mouse->Pos.Y);
  // Cleared whether or not the release clicks, so a second release without a new press does
  // nothing.
  Pressed = 0;
  return click;
}

// The box of a check box or radio button: Side square, at the left (or the
// right with RightToLeft), centred vertically.
core::TRect BoxRect(int32_t Width, int32_t Height, int32_t Side, bool RightToLeft) {
  // In a control of 100 by 20 a box of 13 gets top (20 - 13) / 2 = 3 and left 0, or 87 with
  // RightToLeft. A control lower than the box keeps top at 0.
  const int32_t left = RightToLeft ? Width - Side : 0, top = std::max(0, (Height - Side) / 2);
  return {left, top, left + Side, top + Side};
}

// Places Caption beside a box of Side pixels and a gap.
void PlaceCaptionBesideBox(gui::TFrameControl* Control, gui::TFrameCaption* Caption, int32_t Side, bool RightToLeft) {
  if (!Caption) return;
  // At a scale of one a box of 13 takes 17 pixels: in a width of 100 the caption spans 17 to 100,
  // or 0 to 83 with RightToLeft. In a control narrower than that the caption shrinks to width 0,
  // never below.
  const int32_t room = Side + Control->ScaleX(4), w = Control->Width, h = Control->Height;
  Caption->SetBoundsRect(RightToLeft ? core::TRect{0, 0, std::max(0, w - room), h}
                                     : core::TRect{std::min(room, w), 0, w, h});
}

// Puts a click-part number in place for the length of one click event and
// back to none afterwards, also when a handler raises.
class TClickPartScope {
 public:
  TClickPartScope(int32_t& Part, int32_t Value) : Part_(Part) { Part_ = Value; }
  // Writes cpNone, not the former value: after a click nested in a handler, the outer handler
  // reads cpNone as well.
  ~TClickPartScope() { Part_ = TFrameSpeedButton::cpNone; }
  TClickPartScope(const TClickPartScope&) = delete;
  TClickPartScope& operator=(const TClickPartScope&) = delete;

 private:
  int32_t& Part_;
};

}  // namespace

// Gives "Open" for "&Open"; the other characters keep their order.
UString CaptionTextFilter(const UString& Text) {
  UString out;
  out.reserve(Text.size());
  for (char16_t c : Text)
    if (c != u'&') out.push_back(c);
  return out;
}

// --- TStdControl -----------------------------------------------------------------

TStdControl::TStdControl(gui::TDrawFrame* Frame) : TFrameControl(Frame) {
  if (gui::TFocusHelper* helper = FocusHelperFor(this)) helper->AddTagged(gui::ceChanged, kFocusLookTag, this);
}

void TStdControl::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  // Tested before the base class sees the event, since the tag is private to this file and means
  // nothing there.
  if (Tag == kFocusLookTag) {
    FocusLookChanged();
    return;
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

// Only looks for a focus helper and makes none, so it can be called while painting. Without a root
// or a helper the focus stays unshown.
bool TStdControl::ShowsFocus() {
  if (!Focused) return false;
  TFrameControl* root = GetRootControl();
  const gui::TFocusHelper* helper = root ? root->FindTag<gui::TFocusHelper>() : nullptr;
  return helper && helper->ShowFocus();
}

// --- TButtonHelper ---------------------------------------------------------------

void TButtonHelper::SetFocusedButton(TFrameButton* Button) {
  if (Button == FocusedButton) return;
  // The field changes before anyone is told, because the buttons notified below ask IsEnterTarget
  // and must find the new state.
  TFrameButton* previous = std::exchange(FocusedButton, Button);
  if (previous) previous->Invalidate();
  if (Button) Button->DefaultChanged();
  // With EnterPressesFocused, the default button loses the Enter key when another button gains the
  // focus and regains it when none has it, so its look can change although DefaultButton did not.
  if (DefaultButton) DefaultButton->DefaultChanged();
}

void TButtonHelper::SetDefaultButton(TFrameButton* Button) {
  if (Button == DefaultButton) return;
  TFrameButton* previous = std::exchange(DefaultButton, Button);
  // Both the old and the new default button are told, as the dark frame moves from one to the
  // other.
  if (previous) previous->DefaultChanged();
  if (Button) Button->DefaultChanged();
}

// Needs no notice: painting does not depend on CancelButton.
void TButtonHelper::SetCancelButton(TFrameButton* Button) { CancelButton = Button; }

void TButtonHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Tag != gui::ceUnhandledKeyboardEvent || !Param) {
    TEventHandler::HandleEvent(Sender, Tag, Param);
    return;
  }
  const auto* key = static_cast<gui::TKeyboardData*>(Param);
  // Only Kind 1 acts, so the other events of the same keystroke do not click again.
  if (key->Kind != 1) return;
  if (key->Key == kKeyEnter) {
    // With the focus on one button and another set as default, Enter clicks the focused one if
    // EnterPressesFocused is set and the default one otherwise. IsEnterTarget makes the same
    // choice for the frame; change the two together.
    TFrameButton* target = EnterPressesFocused && FocusedButton ? FocusedButton : DefaultButton;
    if (target) target->Click();
  } else if (key->Key == kKeyEscape && CancelButton) {
    CancelButton->Click();
  }
}

// Makes the helper on the first call for a root and returns the same one afterwards, which is how
// the buttons of a tree come to share it. A nil root gives nil, so callers must test the result.
TButtonHelper* ButtonHelperOf(gui::TFrameControl* Root) {
  if (!Root) return nullptr;
  if (auto* helper = Root->FindTag<TButtonHelper>()) return helper;
  core::TRef<TButtonHelper> helper = core::New<TButtonHelper>();
  // Listening at the root for unhandled keys leaves Enter and Escape to a control that uses them
  // itself.
  Root->GetEvents()->Add(gui::ceUnhandledKeyboardEvent, helper.Get());
  Root->GetTags()->Add(helper.Get());
  return helper.Detach();  // the tag list's reference
}

// --- TFrameButton ----------------------------------------------------------------

TFrameButton::TFrameButton(gui::TDrawFrame* Frame) : TStdControl(Frame) {
  SetTabStop(true);
  ButtonHelper = ButtonHelperOf(GetRootControl());
  // The root's tag list may go first (a form freed while its controls are
  // still held): this reference keeps the helper for Dispose.
  if (ButtonHelper) ButtonHelper->_AddRef();
}

gui::TFrameCaption* TFrameButton::GetCaption() {
  if (!Caption_) {
    Caption_ = NewChildCaption(this, gui::TFrameCaption::caCenter, this);
    // A caption made after the button got its size would otherwise stay unplaced until the next
    // resize.
    Caption_->SetBoundsRect({0, 0, Width, Height});
  }
  return Caption_;
}

void TFrameButton::SetDown(bool D) {
  if (bool(Down) == D) return;
  Down = D;
  DownChanged();
}

void TFrameButton::SetWidthMode(uint8_t Mode) {
  WidthMode = Mode;
  Changed(nullptr);
}

void TFrameButton::SetHeightMode(uint8_t Mode) {
  HeightMode = Mode;
  Changed(nullptr);
}

// Clearing works only for the button that is the default: if A is the default, SetDefault(false)
// on B leaves A in place. SetCancel follows the same rule.
void TFrameButton::SetDefault(bool Default) {
  if (!ButtonHelper) return;
  if (Default)
    ButtonHelper->SetDefaultButton(this);
  else if (ButtonHelper->DefaultButton == this)
    ButtonHelper->SetDefaultButton(nullptr);
}

void TFrameButton::SetCancel(bool Cancel) {
  if (!ButtonHelper) return;
  if (Cancel)
    ButtonHelper->SetCancelButton(this);
  else if (ButtonHelper->CancelButton == this)
    ButtonHelper->SetCancelButton(nullptr);
}

// Tells Paint whether to draw the dark frame. A focused button hides the default one only while
// EnterPressesFocused is set.
bool TFrameButton::IsEnterTarget() const {
  if (!ButtonHelper) return false;
  if (EnterPressesFocused && ButtonHelper->FocusedButton) return ButtonHelper->FocusedButton == this;
  return ButtonHelper->DefaultButton == this;
}

void TFrameButton::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  // The second test matters before a caption exists: an event with a nil Sender would otherwise
  // equal the nil Caption_.
  if (Sender == Caption_ && Caption_ && Tag == gui::ceChanged) {
    CaptionChanged();
    return;
  }
  TStdControl::HandleEvent(Sender, Tag, Param);
}

void TFrameButton::FocusChanged() {
  if (ButtonHelper) {
    // On a loss the entry is cleared only if it still names this button. If the next button has
    // registered first, its entry survives, so the order of the two focus notices does not matter.
    if (Focused)
      ButtonHelper->SetFocusedButton(this);
    else if (ButtonHelper->FocusedButton == this)
      ButtonHelper->SetFocusedButton(nullptr);
  }
  TStdControl::FocusChanged();
}

void TFrameButton::EnabledChanged() {
  TStdControl::EnabledChanged();
  // The caption takes its colour through GetFont, which depends on the enabled state, so the
  // children must fetch the font again.
  NotifyChildrenFontChanged();
  Invalidate();
}

void TFrameButton::Resized() {
  TStdControl::Resized();
  if (Caption_) Caption_->SetBoundsRect({0, 0, Width, Height});
}

void TFrameButton::MouseEvent(gui::TMouseEx* Mouse) {
  const bool click = TrackClick(this, Mouse, Pressed_);
  TStdControl::MouseEvent(Mouse);
  // Comes last because a click handler may free the button; nothing here touches it afterwards.
  if (click) Click();
}

void TFrameButton::KeyboardEvent(gui::TKeyboardData* Data) {
  // Space presses the focused button.
  if (Data && Data->Kind == 1 && Data->Key == kKeySpace && GetEnabled()) {
    // Space acts on the key press, whereas the mouse acts on the release.
    Data->Handled = 1;
    Click();
  }
  TStdControl::KeyboardEvent(Data);
}

void TFrameButton::GetPaintRect(core::TRect& R) { gui::RectUnion(R, {0, 0, Width, Height}); }

void TFrameButton::Paint(render3d::TDrawSurfaceEx* Canvas) {
  const gui::TControlStyles* styles = GetControlStyles();
  if (!styles || Width <= 0 || Height <= 0) return;
  Canvas->FillRect({0, 0, Width, Height}, OpaqueColor(Down ? styles->Shadow3D : styles->Light3D));
  // The button Enter would press carries a darker frame.
  FrameRect(Canvas, {0, 0, Width, Height}, OpaqueColor(IsEnterTarget() ? styles->DkShadow3D : styles->Shadow3D));
  const int32_t inset = ScaleX(3);
  // The size test keeps the inner frame from turning inside out: with an inset of 3 the button
  // must be wider and higher than 6 pixels.
  if (ShowsFocus() && Width > 2 * inset && Height > 2 * inset)
    FrameRect(Canvas, {inset, inset, Width - inset, Height - inset}, OpaqueColor(styles->Shadow3D));
}

void TFrameButton::GetFont(text::TFontParams& Font) {
  TStdControl::GetFont(Font);
  // Runs after the base class has filled in the font, so that the shadow colour is the one that
  // stays.
  DisabledFont(this, Font);
}

void TFrameButton::Dispose() {
  if (ButtonHelper) {
    // The helper outlives this button and holds plain pointers to it, so all three entries are
    // cleared first. The setters call back into this button, which is why this comes before the
    // base class disposes of it.
    if (ButtonHelper->FocusedButton == this) ButtonHelper->SetFocusedButton(nullptr);
    if (ButtonHelper->CancelButton == this) ButtonHelper->SetCancelButton(nullptr);
    if (ButtonHelper->DefaultButton == this) ButtonHelper->SetDefaultButton(nullptr);
    // Gives back the reference taken in the constructor. The field is nil before the release, so a
    // repeated Dispose skips the block.
    std::exchange(ButtonHelper, nullptr)->Free();
  }
  Caption_ = nullptr;
  TStdControl::Dispose();
}

// --- TFrameRadioButton -----------------------------------------------------------

TFrameRadioButton::TFrameRadioButton(gui::TDrawFrame* Frame) : TStdControl(Frame) { SetTabStop(true); }

gui::TFrameCaption* TFrameRadioButton::GetCaptionControl() {
  if (!Caption_) {
    // The alignment is chosen once, from RightToLeft as it stands when the caption is made.
    Caption_ = NewChildCaption(this, RightToLeft ? gui::TFrameCaption::caRight : gui::TFrameCaption::caLeft, nullptr);
    Relayout();
  }
  return Caption_;
}

// Radio buttons with the same Parent form a group with at most one checked. Checking one unchecks
// the others through their own SetChecked, so their CheckedChanged runs before this button's.
void TFrameRadioButton::SetChecked(bool C) {
  if (bool(Checked) == C) return;
  // Set before the siblings are visited, so their handlers already see this button as checked.
  Checked = C;
  if (Parent) {
    if (C) {
      for (gui::TFrameControl* sibling : Parent->Children)
        if (auto* radio = dynamic_cast<TFrameRadioButton*>(sibling); radio && radio != this && radio->Checked)
          radio->SetChecked(false);
    } else if (Parent->ActiveControl == this) {
      // Becoming active is what checks a radio button, so an unchecked one does not stay the
      // parent's active control.
      Parent->SetActiveControl(nullptr);
    }
  }
  CheckedChanged();
  Invalidate();
}

void TFrameRadioButton::ActiveChanged(bool Active) {
  TStdControl::ActiveChanged(Active);
  // Moving the focus onto a radio button checks it.
  if (Active) SetChecked(true);
  Invalidate();
}

void TFrameRadioButton::EnabledChanged() {
  TStdControl::EnabledChanged();
  NotifyChildrenFontChanged();
  Invalidate();
}

// The box follows the vertical scale; the lower bound of 1 keeps the drawing code from getting an
// empty box.
int32_t TFrameRadioButton::BoxSide() { return std::max(1, ScaleY(13)); }

void TFrameRadioButton::Relayout() { PlaceCaptionBesideBox(this, Caption_, BoxSide(), RightToLeft); }

void TFrameRadioButton::SetAutoSize(bool A) {
  AutoSize = A;
  SetSize(Width, Height);
}

void TFrameRadioButton::Resized() {
  Relayout();
  TStdControl::Resized();
}

void TFrameRadioButton::MouseEvent(gui::TMouseEx* Mouse) {
  const bool click = TrackClick(this, Mouse, Pressed_);
  TStdControl::MouseEvent(Mouse);
  if (!click) return;
  // Checked first, so click handlers read the new state. A click on a button already checked still
  // raises Click.
  SetChecked(true);
  Click();
}

void TFrameRadioButton::GetPaintRect(core::TRect& R) { gui::RectUnion(R, {0, 0, Width, Height}); }

void TFrameRadioButton::Paint(render3d::TDrawSurfaceEx* Canvas) {
  const gui::TControlStyles* styles = GetControlStyles();
  if (!styles || Width <= 0 || Height <= 0) return;
  const int32_t side = BoxSide();
  const core::TRect box = BoxRect(Width, Height, side, RightToLeft);
  const int32_t left = box.Left, top = box.Top;
  // A round box drawn row by row: each row spans the circle's chord there.
  const double r = side / 2.0;
  const uint32_t edge = OpaqueColor(GetEnabled() ? styles->DkShadow3D : styles->Shadow3D);
  const uint32_t face = OpaqueColor(styles->HiLight3D), dot = OpaqueColor(styles->DefaultColor);
  for (int32_t y = 0; y < side; ++y) {
    // Measured from the middle of the pixel row. For a side of 13, r is 6.5: row 0 has dy -6 and
    // half sqrt(42.25 - 36) = 2.5, so it spans 4 to 9; row 6 has dy 0 and spans 0 to 13.
    const double dy = y + 0.5 - r;
    const double half = dy * dy < r * r ? std::sqrt(r * r - dy * dy) : 0;
    const int32_t x0 = int32_t(std::lround(r - half)), x1 = int32_t(std::lround(r + half));
    if (x1 <= x0) continue;
    Canvas->FillRect({left + x0, top + y, left + x1, top + y + 1}, edge);
    // Painted over the edge colour, leaving one pixel at each end. The first and last rows stay
    // all edge, which closes the ring at top and bottom.
    if (x1 - x0 > 2 && y > 0 && y < side - 1) Canvas->FillRect({left + x0 + 1, top + y, left + x1 - 1, top + y + 1}, face);
    // The dot has the box's radius divided by 2.2: for a side of 13 that is about 2.95, so rows 4
    // to 8 carry it. It goes on last, over the face.
    const double inner = r / 2.2;
    if (Checked && dy * dy < inner * inner) {
      const double w = std::sqrt(inner * inner - dy * dy);
      Canvas->FillRect({left + int32_t(std::lround(r - w)), top + y, left + int32_t(std::lround(r + w)), top + y + 1},
                       dot);
    }
  }
}

void TFrameRadioButton::GetFont(text::TFontParams& Font) {
  TStdControl::GetFont(Font);
  DisabledFont(this, Font);
}

// --- TFrameCheckBox --------------------------------------------------------------

TFrameCheckBox::TFrameCheckBox(gui::TDrawFrame* Frame) : TStdControl(Frame) { SetTabStop(true); }

gui::TFrameCaption* TFrameCheckBox::GetCaptionControl() {
  if (!Caption_) {
    Caption_ = NewChildCaption(this, RightToLeft ? gui::TFrameCaption::caRight : gui::TFrameCaption::caLeft, nullptr);
    Relayout();
  }
  return Caption_;
}

int32_t TFrameCheckBox::BoxSide() { return std::max(1, ScaleY(13)); }

void TFrameCheckBox::Relayout() { PlaceCaptionBesideBox(this, Caption_, BoxSide(), RightToLeft); }

void TFrameCheckBox::SetState(uint8_t S) {
  // Values above csChecked count as checked, which keeps State a valid column for NextState.
  S = std::min<uint8_t>(S, csChecked);
  if (S == State) return;
  State = S;
  StateChanged();
  Invalidate();
}

void TFrameCheckBox::SetAutoSize(bool A) {
  AutoSize = A;
  SetSize(Width, Height);
}

// A pure function of its arguments. With AllowGrayed and GrayedFirst the cycle is unchecked,
// grayed, checked; with AllowGrayed alone it is unchecked, checked, grayed. Without AllowGrayed a
// box already grayed still leaves that state: to checked with GrayedFirst, to unchecked without.
uint8_t TFrameCheckBox::NextState(uint8_t From, bool AllowGrayed, bool GrayedFirst) {
  // Rows: AllowGrayed and GrayedFirst on/on, on/off, off/on, off/off;
  // columns: from unchecked, grayed, checked.
  static constexpr uint8_t kCycle[4][3] = {{1, 2, 0}, {2, 0, 1}, {2, 2, 0}, {2, 0, 0}};
  // The row is 0 to 3: 2 is added when graying is off and 1 when GrayedFirst is off.
  return kCycle[(AllowGrayed ? 0 : 2) + (GrayedFirst ? 0 : 1)][std::min<uint8_t>(From, csChecked)];
}

void TFrameCheckBox::Toggle() {
  // With AutoToggle off the state stays and only Click is raised, leaving the change to the
  // handler. With it on, handlers already see the new state.
  if (AutoToggle) SetState(NextState(State, AllowGrayed, GrayedFirst));
  Click();
}

void TFrameCheckBox::EnabledChanged() {
  TStdControl::EnabledChanged();
  NotifyChildrenFontChanged();
  Invalidate();
}

void TFrameCheckBox::Resized() {
  Relayout();
  TStdControl::Resized();
}

void TFrameCheckBox::FocusChanged() {
  TStdControl::FocusChanged();
  Invalidate();
}

void TFrameCheckBox::KeyboardEvent(gui::TKeyboardData* Data) {
  if (Data && Data->Kind == 1 && Data->Key == kKeySpace && GetEnabled()) {
    Data->Handled = 1;
    // Space and the mouse share Toggle, so both follow the same cycle and raise the same click.
    Toggle();
  }
  TStdControl::KeyboardEvent(Data);
}

void TFrameCheckBox::MouseEvent(gui::TMouseEx* Mouse) {
  const bool click = TrackClick(this, Mouse, Pressed_);
  TStdControl::MouseEvent(Mouse);
  if (click) Toggle();
}

void TFrameCheckBox::GetPaintRect(core::TRect& R) { gui::RectUnion(R, {0, 0, Width, Height}); }

void TFrameCheckBox::Paint(render3d::TDrawSurfaceEx* Canvas) {
  const gui::TControlStyles* styles = GetControlStyles();
  if (!styles || Width <= 0 || Height <= 0) return;
  const int32_t side = BoxSide();
  const core::TRect box = BoxRect(Width, Height, side, RightToLeft);
  Canvas->FillRect(box, OpaqueColor(styles->HiLight3D));
  FrameRect(Canvas, box, OpaqueColor(GetEnabled() ? styles->DkShadow3D : styles->Shadow3D));
  // Checked: a mark in the middle; grayed: the same in the shadow colour.
  const int32_t inset = std::max(2, side / 4);
  // For a side of 13 the inset is 3 and the mark 7 pixels square. A box of 4 or less has no room
  // for one, so its state is not visible.
  if (State != csUnchecked && side > 2 * inset)
    Canvas->FillRect({box.Left + inset, box.Top + inset, box.Right - inset, box.Bottom - inset},
                     OpaqueColor(State == csChecked ? styles->DefaultColor : styles->Shadow3D));
}

void TFrameCheckBox::GetFont(text::TFontParams& Font) {
  TStdControl::GetFont(Font);
  DisabledFont(this, Font);
}

// --- TFrameSpeedButton -----------------------------------------------------------

TFrameSpeedButton::TFrameSpeedButton(gui::TDrawFrame* Frame) : TStdControl(Frame) { SetFlat(FlatSpeedButtons); }

void TFrameSpeedButton::SetFixedSize(bool F) { FixedSize = F; }
void TFrameSpeedButton::SetFlat(bool F) {
  Flat = F;
  Invalidate();
}

void TFrameSpeedButton::SetDown(bool D) {
  if (bool(Down) == D) return;
  Down = D;
  DownChanged();
  Invalidate();
}

void TFrameSpeedButton::SetAutoWidth(bool A) {
  if (bool(AutoWidth) == A) return;
  AutoWidth = A;
  AutoWidthChanged();
}

void TFrameSpeedButton::SetAutoHeight(bool A) {
  if (bool(AutoHeight) == A) return;
  AutoHeight = A;
  AutoHeightChanged();
}

void TFrameSpeedButton::SetDropDown(bool D) {
  if (bool(DropDown) == D) return;
  DropDown = D;
  DropDownChanged();
  // The caption's width depends on DropDown, so the layout must follow the change of the flag.
  LayoutCaption();
  Invalidate();
}

// A width of 0 stands for no drop-down part; the caption layout and the separator line rely on
// that.
int32_t TFrameSpeedButton::DropDownWidth() { return DropDown ? std::max(1, ScaleX(12)) : 0; }

void TFrameSpeedButton::Click() {
  // A handler may free the button: the scope keeps its memory until the part is put back.
  gui::THandlerScope scope;
  // Declared after the handler scope and so destroyed before it: the part is written back while
  // the button's memory is still held. During the event ClickPart tells handlers which part was
  // clicked.
  TClickPartScope part(ClickPart, cpMain);
  TStdControl::Click();
}

void TFrameSpeedButton::DropDownClick() {
  gui::THandlerScope scope;
  TClickPartScope part(ClickPart, cpDropDown);
  // Raises the same event code as a main click, without going through Click; handlers tell the two
  // apart by ClickPart.
  DoEvent(gui::ceClick, nullptr);
}

void TFrameSpeedButton::MouseClick() {
  // Toggling belongs to the mouse path: a direct call of Click leaves Down alone, and so does a
  // button with a drop-down part. Down changes before the click is raised.
  if (!DropDown && Toggle) SetDown(!Down);
  Click();
}

gui::TFrameCaption* TFrameSpeedButton::GetCaptionControl() {
  if (!Caption_) {
    Caption_ = NewChildCaption(this, gui::TFrameCaption::caCenter, this);
    LayoutCaption();
  }
  return Caption_;
}

void TFrameSpeedButton::LayoutCaption() {
  // A button 50 wide with a drop-down part of 12 gives its caption 38 pixels, so the text is
  // centred in the main part only.
  if (Caption_) Caption_->SetBoundsRect({0, 0, std::max(0, Width - DropDownWidth()), Height});
}

void TFrameSpeedButton::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Sender == Caption_ && Caption_ && Tag == gui::ceChanged) {
    Changed(nullptr);
    return;
  }
  TStdControl::HandleEvent(Sender, Tag, Param);
}

void TFrameSpeedButton::EnabledChanged() {
  TStdControl::EnabledChanged();
  NotifyChildrenFontChanged();
  Invalidate();
}

void TFrameSpeedButton::Resized() {
  TStdControl::Resized();
  LayoutCaption();
}

void TFrameSpeedButton::MouseEvent(gui::TMouseEx* Mouse) {
  // The drop-down part acts on the press and leaves the main part unpressed.
  if (Mouse && Mouse->Button == 1 && (Mouse->Kind == 1 || Mouse->Kind == 3) && DropDown && GetEnabled() &&
      ContainsPoint(Mouse->Pos.X, Mouse->Pos.Y) && Mouse->Pos.X >= Width - DropDownWidth()) {
    // With the mark cleared, the release that follows is no click for TrackClick, so one press on
    // the drop-down part cannot also click the main part.
    Pressed_ = 0;
    TStdControl::MouseEvent(Mouse);
    DropDownClick();
    return;
  }
  const bool click = TrackClick(this, Mouse, Pressed_);
  TStdControl::MouseEvent(Mouse);
  if (click) MouseClick();
}

void TFrameSpeedButton::GetPaintRect(core::TRect& R) { gui::RectUnion(R, {0, 0, Width, Height}); }

void TFrameSpeedButton::Paint(render3d::TDrawSurfaceEx* Canvas) {
  const gui::TControlStyles* styles = GetControlStyles();
  if (!styles || Width <= 0 || Height <= 0) return;
  // A flat button shows a face only while it is down.
  if (Flat && !Down) return;
  Canvas->FillRect({0, 0, Width, Height}, OpaqueColor(Down ? styles->Shadow3D : styles->Light3D));
  FrameRect(Canvas, {0, 0, Width, Height}, OpaqueColor(Down ? styles->DkShadow3D : styles->Shadow3D));
  // The separator stands in the first column of the drop-down part, inside the frame. It is left
  // out when that part would fill the whole width.
  if (const int32_t drop = DropDownWidth(); drop > 0 && drop < Width)
    Canvas->FillRect({Width - drop, 1, Width - drop + 1, Height - 1}, OpaqueColor(styles->DkShadow3D));
}

void TFrameSpeedButton::GetFont(text::TFontParams& Font) {
  TStdControl::GetFont(Font);
  DisabledFont(this, Font);
}

}  // namespace controls
