/*
 * Gives the check box and the radio button their styled looks, sizes and mouse handling. A shared
 * style object holds the scaled box geometry and a cache of icons; both controls ask it for their
 * size, box and caption rectangles. A caption change reaches HandleEvent, which sizes the control
 * first and then places its parts. The check box paints its own box and toggles on release, while
 * the radio button leaves its box to a child control and acts on the press. Style has to be set
 * before ApplySize runs.
 */
#include "gui/controls/styled_check_box.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/control_creators.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"
#include "gui/core/styles_store.h"
#include "render3d/draw_surface.h"

namespace controls {

namespace {

// Mouse kinds and the left button.
constexpr int32_t kMove = 0, kDown = 1, kUp = 2, kDoubleClick = 3, kLeft = 1;

// Right and bottom edges are outside, so touching rectangles never share a point and an empty one
// contains none. A box from 0 to 13 takes X 0 to 12.
bool Inside(const core::TRect& R, int32_t X, int32_t Y) {
  return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom;
}

// Where Control lies in its parent at its stored size (GetBoundsRect answers
// a caption's preferred size instead).
core::TRect PlacedRect(gui::TFrameControl* Control) {
  const core::TPoint p = Control->GetPosition();
  return {p.X, p.Y, p.X + Control->Width, p.Y + Control->Height};
}

bool IsLeftPress(const gui::TMouseEx* Mouse) {
  return (Mouse->Kind == kDown || Mouse->Kind == kDoubleClick) && Mouse->Button == kLeft;
}

// Draws Image centred in Box (integer halves), clipped to Box.
void DrawCentred(render3d::TDrawSurfaceEx* Canvas, raster::TImage* Image, const core::TRect& Box) {
  if (!Image) return;  // the styles document has no such icon
  const raster::TSize size = Image->Params().Size;
  // An image larger than the box gets a negative offset and loses its edges to the clip: width 16
  // in a box of 13 starts at -1, width 10 at 1.
  const int32_t x = Box.Left + (Box.Right - Box.Left - size.Width) / 2;
  const int32_t y = Box.Top + (Box.Bottom - Box.Top - size.Height) / 2;
  Canvas->DrawBitmap(Image, Box, x, y);
}

// A caption child of Control for the styled boxes: centred, its text through
// the creator table's filter, its changes heard by Control.
gui::TFrameCaption* NewBoxCaption(gui::TFrameControl* Control) {
  auto* caption = core::Create<gui::TFrameCaption>(Control->CreateChildFrame());
  caption->TextFilter = ControlCreators().CaptionFilter;
  caption->SetAlignment(gui::TFrameCaption::caCenter);
  // Subscribed last, so the settings above send Control no notice before it has stored the
  // caption.
  caption->GetEvents()->Add(gui::ceChanged, Control);
  return caption;
}

gui::TFrameControl* NewStyledCheckBox(gui::TDrawFrame* Frame, const core::UString& Name) {
  auto* box = core::Create<TStyledCheckBox>(Frame);
  box->SetName(Name);
  return box;
}

gui::TFrameControl* NewStyledRadioButton(gui::TDrawFrame* Frame, const core::UString& Name) {
  auto* radio = core::Create<TStyledRadioButton>(Frame);
  radio->SetName(Name);
  return radio;
}

}  // namespace

// --- TCheckBoxStyle ----------------------------------------------------------------

const TObjectClass& TCheckBoxStyle::ClassInfo() {
  return DescribeClass<TCheckBoxStyle>("TCheckBoxStyle", &TCustomStyle::ClassInfo());
}

void TCheckBoxStyle::Init() {
  // Nearest integers, halves to even (the default rounding mode).
  const int32_t side = int32_t(std::nearbyint(13.0 * Scale));
  // Both sizes are derived once from Scale, which must be set by now. Scale 1.5 gives a side of 20
  // (from 19.5) and a gap of 9; scale 1.25 gives 16 and 8 (from 7.5).
  BoxRect = {0, 0, side, side};
  Gap = int32_t(std::nearbyint(6.0 * Scale));
}

core::UString TCheckBoxStyle::GetIconName(uint8_t State) const {
  switch (State) {
    case 1:
      return u"CheckNet";
    case 2:
      return u"Check";
    default:
      return u"CheckBox";
  }
}

core::TPoint TCheckBoxStyle::GetControlSize(int32_t CaptionWidth) const {
  // Side 13, gap 6 and a caption of 40 give 59 by 13. The gap counts even for caption width 0 (19
  // by 13), and the height is the box's alone, however tall the caption is.
  return {BoxRect.Right + Gap + CaptionWidth - BoxRect.Left, BoxRect.Bottom - BoxRect.Top};
}

core::TRect TCheckBoxStyle::GetBoxRect(int32_t ClientWidth, bool Mirrored) const {
  core::TRect r = BoxRect;
  if (Mirrored) {
    // Left and right swap roles in the reflection, which keeps the width: a box from 0 to 13 in a
    // client width of 59 lands at 46 to 59.
    r.Left = ClientWidth - BoxRect.Right;
    r.Right = ClientWidth - BoxRect.Left;
  }
  return r;
}

core::TRect TCheckBoxStyle::GetCaptionRect(int32_t ClientWidth, bool Mirrored, int32_t CaptionWidth) const {
  core::TRect r = GetBoxRect(ClientWidth, Mirrored);
  if (Mirrored) {
    r.Right = r.Left - Gap;
    r.Left = std::max(0, r.Right - CaptionWidth);
  } else {
    // The caption shares the box's top and bottom and is cut at the client edge. With side 13, gap
    // 6 and caption 40, a client width of 59 gives 19 to 59, and one of 40 gives 19 to 40.
    r.Left = r.Right + Gap;
    r.Right = std::min(ClientWidth, r.Left + CaptionWidth);
  }
  return r;
}

raster::TImage* TCheckBoxStyle::GetBoxImage(uint8_t State, bool Enabled) {
  if (State > 2) State = 0;
  const size_t e = Enabled ? 1 : 0;
  // Made_ records the attempt, not its success, so an icon the store lacks is looked up once and
  // stays null. Each pair of enabled flag and state has its own entry; the returned pointer is
  // borrowed from Images_ and ends with Dispose.
  if (!Made_[e][State]) {
    Made_[e][State] = true;
    if (Store)
      Images_[e][State] = Store->GetIcon(GetIconName(State), BoxRect.Right - BoxRect.Left,
                                         BoxRect.Bottom - BoxRect.Top, Store->GradientColor(Enabled ? 1.0f : 0.5f), 0);
  }
  return Images_[e][State].Get();
}

void TCheckBoxStyle::Dispose() {
  for (auto& row : Images_)
    for (core::TRef<raster::TImage>& image : row) image.Reset();
  TCustomStyle::Dispose();
}

const TObjectClass& TRadioButtonStyle::ClassInfo() {
  return DescribeClass<TRadioButtonStyle>("TRadioButtonStyle", &TCheckBoxStyle::ClassInfo());
}

// One icon serves every state, since the radio button shows it only as the overlay of a checked
// box.
core::UString TRadioButtonStyle::GetIconName(uint8_t) const { return u"CheckOpt"; }

// --- TStyledCheckBox ---------------------------------------------------------------

TStyledCheckBox::TStyledCheckBox(gui::TDrawFrame* Frame) : TFrameCheckBox(Frame) {
  Style = GetCustomStyle<TCheckBoxStyle>(this, u"checkbox");
  // Its notices repaint the box through the plain control's subscription.
  FocusHelper = FocusHelperFor(this);
  ApplySize();
}

void TStyledCheckBox::ApplySize() { SetSize(Width, Height); }

gui::TFrameCaption* TStyledCheckBox::GetCaptionControl() {
  if (!Caption) {
    Caption = NewBoxCaption(this);
    // Caption is stored before this because ConstrainSize counts a null one as width 0. The direct
    // Relayout then places the caption even if the size stays as it was.
    ApplySize();
    Relayout();
  }
  return Caption;
}

void TStyledCheckBox::Relayout() {
  if (Caption && Style) Caption->SetBoundsRect(Style->GetCaptionRect(Width, RightToLeft, Caption->GetWidth()));
}

void TStyledCheckBox::StateChanged() {
  Invalidate();
  Changed(nullptr);
}

void TStyledCheckBox::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  TFrameCheckBox::HandleEvent(Sender, Tag, Param);
  if (Tag == gui::ceChanged && Caption && Sender == Caption) {
    // The size goes first: Relayout reads Width to cut the caption and, when mirrored, to place
    // the box.
    ApplySize();
    Relayout();
    Invalidate();
  }
}

void TStyledCheckBox::StyleChanged() {
  // A new style set may bring another scale.
  Style = GetCustomStyle<TCheckBoxStyle>(this, u"checkbox");
  ApplySize();
  Relayout();
  Invalidate();
  TFrameCheckBox::StyleChanged();
}

void TStyledCheckBox::ConstrainSize(int32_t& W, int32_t& H) {
  if (!Style) {
    TFrameCheckBox::ConstrainSize(W, H);
    return;
  }
  // With AutoSize off only the height of this result is used: a requested width of 30 stays 30 and
  // -5 becomes 0. With it on, the caption's preferred width replaces the request.
  const core::TPoint size = Style->GetControlSize(!Caption ? 0 : AutoSize ? Caption->GetWidth() : Caption->Width);
  if (AutoSize) W = size.X;
  W = std::max(W, 0);
  H = size.Y;
}

void TStyledCheckBox::GetPaintRect(core::TRect& R) {
  if (!Style) return;
  gui::RectUnion(R, Style->GetBoxRect(Width, RightToLeft));
  if (Caption && ShowsFocus()) gui::RectUnion(R, PlacedRect(Caption));
}

void TStyledCheckBox::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (!Style) return;
  const core::TRect box = Style->GetBoxRect(Width, RightToLeft);
  const bool enabled = GetEnabled();
  // The empty box, then the mark of the state over it.
  DrawCentred(Canvas, Style->GetBoxImage(csUnchecked, enabled), box);
  DrawCentred(Canvas, Style->GetBoxImage(State, enabled), box);
}

uint8_t TStyledCheckBox::HitPart(int32_t X, int32_t Y) {
  if (!Style) return Inside({0, 0, Width, Height}, X, Y) ? hpBox : hpNone;
  const core::TRect box = Style->GetBoxRect(Width, RightToLeft);
  if (Inside(box, X, Y)) return hpBox;
  if (!Caption) return hpNone;
  const core::TRect caption = PlacedRect(Caption);
  if (Inside(caption, X, Y)) return hpCaption;
  // The strip closes the gap between box and caption, so a pointer crossing it stays hot and a
  // release there still toggles. With the box ending at 13 and the caption starting at 19 it
  // covers X 13 to 18, over the joint height of both.
  core::TRect strip = RightToLeft ? core::TRect{caption.Right, 0, box.Left, 0}
                                  : core::TRect{box.Right, 0, caption.Left, 0};
  strip.Top = std::min(box.Top, caption.Top);
  strip.Bottom = std::max(box.Bottom, caption.Bottom);
  return Inside(strip, X, Y) ? hpStrip : hpNone;
}

void TStyledCheckBox::MouseEvent(gui::TMouseEx* Mouse) {
  // The plain box's press tracking is replaced here.
  TStdControl::MouseEvent(Mouse);
  if (!Mouse || !GetEnabled()) return;
  if (Mouse->Kind == kMove) {
    const uint8_t hot = HitPart(Mouse->Pos.X, Mouse->Pos.Y);
    if (hot != Hot) {
      Hot = hot;
      Invalidate();
    }
  } else if (IsLeftPress(Mouse)) {
    // The press tests its own position, so it needs no move before it. Later moves update Hot, and
    // the release toggles over any part, even if the press began on another.
    Hot = HitPart(Mouse->Pos.X, Mouse->Pos.Y);
    MousePressed = 1;
    Invalidate();
    if (GetTabStop()) SetFocus();
  } else if (Mouse->Kind == kUp && Mouse->Button == kLeft && MousePressed) {
    MousePressed = 0;
    Invalidate();
    if (Hot != hpNone) Toggle();
  }
}

void TStyledCheckBox::MouseLeave() {
  TFrameCheckBox::MouseLeave();
  if (Hot == hpNone) return;
  Hot = hpNone;
  Invalidate();
}

void TStyledCheckBox::Dispose() {
  Caption = nullptr;  // a child: freed with the others
  FocusHelper = nullptr;
  Style = nullptr;
  TFrameCheckBox::Dispose();
}

// --- TStyledRadioButton ------------------------------------------------------------

TStyledRadioButton::TStyledRadioButton(gui::TDrawFrame* Frame) : TFrameRadioButton(Frame) {
  Style = GetCustomStyle<TRadioButtonStyle>(this, u"radiobtn");
  FocusHelper = FocusHelperFor(this);
  // Made after Style, which it borrows, and before ApplySize, so that the layout during the resize
  // finds it.
  Circle = core::Create<TStyledThumb>(CreateChildFrame(), Style);
  Circle->ClickMode = 2;
  Circle->GetEvents()->Add(gui::ceClick, this);
  ApplySize();
}

void TStyledRadioButton::ApplySize() { SetSize(Width, Height); }

gui::TFrameCaption* TStyledRadioButton::GetCaptionControl() {
  if (!Caption) {
    Caption = NewBoxCaption(this);
    ApplySize();
    Relayout();
  }
  return Caption;
}

void TStyledRadioButton::Relayout() {
  if (!Style) return;
  if (Circle) Circle->SetBoundsRect(Style->GetBoxRect(Width, RightToLeft));
  if (Caption) Caption->SetBoundsRect(Style->GetCaptionRect(Width, RightToLeft, Caption->GetWidth()));
}

void TStyledRadioButton::CheckedChanged() {
  if (Circle) Circle->SetOverlay(Checked && Style ? Style->GetBoxImage(2, GetEnabled()) : nullptr);
  Changed(nullptr);
}

void TStyledRadioButton::PressClick() {
  // Taking the focus makes the button its parent's active control, which
  // checks it.
  SetFocus();
  Click();
}

void TStyledRadioButton::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  TFrameRadioButton::HandleEvent(Sender, Tag, Param);
  // After Dispose has cleared Circle, a null Sender would otherwise equal it and pass as a click.
  if (!Sender) return;
  if (Tag == gui::ceClick && Sender == Circle) {
    // The round box clicks on any press; a disabled button takes none.
    if (GetEnabled()) PressClick();
  } else if (Tag == gui::ceChanged && Caption && Sender == Caption) {
    ApplySize();
    Relayout();
    Invalidate();
  }
}

void TStyledRadioButton::StyleChanged() {
  Style = GetCustomStyle<TRadioButtonStyle>(this, u"radiobtn");
  if (Circle) {
    Circle->Style = Style;
    // The old look belongs to the previous style; clearing it makes UpdateState pick one from the
    // new style.
    Circle->LookState = nullptr;
    Circle->UpdateState();
  }
  ApplySize();
  Relayout();
  // Fetches the overlay from the new style's images; listeners get a change notice as well.
  CheckedChanged();
  TFrameRadioButton::StyleChanged();
}

void TStyledRadioButton::EnabledChanged() {
  TFrameRadioButton::EnabledChanged();
  // The enabled and disabled marks are separate images, so a shown overlay has to be swapped.
  if (Circle && Checked && Style) Circle->SetOverlay(Style->GetBoxImage(2, GetEnabled()));
}

void TStyledRadioButton::ConstrainSize(int32_t& W, int32_t& H) {
  if (!Style) {
    TFrameRadioButton::ConstrainSize(W, H);
    return;
  }
  const core::TPoint size = Style->GetControlSize(!Caption ? 0 : AutoSize ? Caption->GetWidth() : Caption->Width);
  if (AutoSize) W = size.X;
  W = std::max(W, 0);
  H = size.Y;
}

// Adds no area, since the round box and the caption are children with frames of their own.
void TStyledRadioButton::GetPaintRect(core::TRect&) {}

void TStyledRadioButton::MouseEvent(gui::TMouseEx* Mouse) {
  // The plain button's press tracking is replaced here.
  TStdControl::MouseEvent(Mouse);
  if (!Mouse || !GetEnabled()) return;
  if (IsLeftPress(Mouse)) PressClick();
}

bool TStyledRadioButton::ContainsPoint(int32_t X, int32_t Y) {
  // Only the caption counts as the button itself; presses on the round box arrive as Circle's
  // click event. With the caption at 19 to 59, X 30 is inside, while 5 (the round box) and 15 (the
  // gap) are not.
  return Caption && Inside(PlacedRect(Caption), X, Y);
}

void TStyledRadioButton::Dispose() {
  Caption = nullptr;  // children: freed with the others
  Circle = nullptr;
  FocusHelper = nullptr;
  Style = nullptr;
  TFrameRadioButton::Dispose();
}

void StartStyledCheckUnit() {
  // Plain assignments, so calling this again changes nothing.
  TControlCreators& table = ControlCreators();
  table.CheckBox = &NewStyledCheckBox;
  table.RadioButton = &NewStyledRadioButton;
}

}  // namespace controls
