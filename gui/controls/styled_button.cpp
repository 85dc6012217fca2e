/*
 * Draws a push button from style images and turns mouse and Space input into clicks. Input, focus
 * and role changes end in UpdateState, which picks the look and drops the cached image; the next
 * Paint makes it again. Size requests pass through ConstrainSize, which asks the style and the
 * caption, and Resized renews the hit image that the mouse tests use. Style has to be set before
 * the first ApplySize, as the constructor does.
 */
#include "gui/controls/styled_button.h"

#include <algorithm>

#include "gui/controls/control_creators.h"
#include "gui/core/button_style.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"
#include "gui/core/styles_store.h"
#include "render3d/draw_surface.h"

namespace controls {

namespace {

constexpr uint16_t kSpaceKey = 32;

// The lower bound goes first and the upper one second, so with both bits the result is Default
// whatever V was. For Default 75 and smAtLeastDefault alone, 50 gives 75 and 90 stays 90; with
// both bits either gives 75.
int32_t Bounded(int32_t V, uint8_t Mode, int32_t Default) {
  if (Mode & smAtLeastDefault) V = std::max(V, Default);
  if (Mode & smAtMostDefault) V = std::min(V, Default);
  return V;
}

gui::TFrameControl* NewStyledButton(gui::TDrawFrame* Frame, const core::UString& Name) {
  auto* button = core::Create<TStyledButton>(Frame);
  button->SetName(Name);
  return button;
}

}  // namespace

TStyledButton::TStyledButton(gui::TDrawFrame* Frame) : TFrameButton(Frame) {
  Style = gui::GetButtonStyle(this);
  // Its notices reach FocusLookChanged through the plain control's subscription.
  FocusHelper = FocusHelperFor(this);
  ApplySize();
}

void TStyledButton::ApplySize() { SetSize(Width, Height); }

const char16_t* TStyledButton::LookName() {
  // The order decides where conditions overlap. A left press dragged off the image (MousePressed
  // 1, Hot 0) fails the "down" test and gives "hot"; moving back gives "down" again.
  if (!GetEnabled()) return u"disabled";
  if (Down || SpacePressed || (MousePressed && Hot)) return u"down";
  if (Hot || MousePressed) return u"hot";
  if (ShowsFocus() || IsEnterTarget()) return u"focused";
  return u"def";
}

void TStyledButton::UpdateState() {
  gui::TStyleState* state = Style ? Style->GetButtonState(this, LookName()) : nullptr;
  // A missing View counts as a change even when the state is the same, so the early return needs a
  // cached image that fits both look and size.
  if (state == LookState && View && View->Width == Width && View->Height == Height) return;
  LookState = state;
  if (!View && (Width <= 0 || Height <= 0)) return;
  View.Reset();
  LayoutCaption();
  Invalidate();
}

void TStyledButton::LayoutCaption() {
  gui::TFrameCaption* caption = GetCaption();
  const core::TRect r = Style ? Style->ContentRect(this, Width, Height) : core::TRect{0, 0, Width, Height};
  caption->SetSize(r.Right - r.Left, r.Bottom - r.Top);
  caption->SetPosition(r.Left, r.Top);
  // The caption's baseline counts from its own top, so r.Top is added: 11 in a rectangle starting
  // at 4 gives 15. Without one the button has -1.
  Baseline = caption->Baseline >= 0 ? caption->Baseline + r.Top : -1;
}

void TStyledButton::SetWidthMode(uint8_t Mode) {
  TFrameButton::SetWidthMode(Mode);
  ApplySize();
}

void TStyledButton::SetHeightMode(uint8_t Mode) {
  TFrameButton::SetHeightMode(Mode);
  ApplySize();
}

void TStyledButton::FocusLookChanged() { UpdateState(); }

void TStyledButton::StyleChanged() {
  ApplySize();
  UpdateState();
  TFrameButton::StyleChanged();
}

void TStyledButton::GetPaintRect(core::TRect& R) {
  gui::RectUnion(R, {0, 0, Width, Height});
  if (View) gui::RectUnion(R, View->Rect);
}

void TStyledButton::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (Width <= 0 || Height <= 0 || !LookState) return;
  if (!View) View = LookState->GetView(Width, Height);
  // The image keeps its own placement, which may reach outside the button.
  if (View) View->Draw(Canvas, 0, 0, View->Rect);
}

bool TStyledButton::HitAt(int32_t X, int32_t Y) { return HitView && HitView->IsHit(X, Y); }

void TStyledButton::MouseEvent(gui::TMouseEx* Mouse) {
  // The plain button's press tracking is replaced here.
  TStdControl::MouseEvent(Mouse);
  if (!Mouse || !GetEnabled()) return;
  if (Mouse->Kind == 0) {
    const bool hot = HitAt(Mouse->Pos.X, Mouse->Pos.Y);
    if (hot != bool(Hot)) {
      Hot = hot;
      UpdateState();
    }
  } else if (Mouse->Kind == 1 || Mouse->Kind == 3) {
    // Hot comes from the last move; a press does not test its own position. A double click (kind
    // 3) starts a press like a single one.
    if (Mouse->Button != 1 || Mouse->Captured || !Hot) return;
    MousePressed = 1;
    if (GetTabStop()) SetFocus();
    UpdateState();
  } else if (Mouse->Kind == 2 && Mouse->Button == 1 && MousePressed) {
    MousePressed = 0;
    UpdateState();
    if (Hot) Click();
  }
}

void TStyledButton::MouseLeave() {
  TFrameButton::MouseLeave();
  if (!Hot) return;
  // MousePressed stays set, so coming back with the button still held can end in a click.
  Hot = 0;
  UpdateState();
}

void TStyledButton::EnabledChanged() {
  TFrameButton::EnabledChanged();
  UpdateState();
}

void TStyledButton::ConstrainSize(int32_t& W, int32_t& H) {
  TFrameButton::ConstrainSize(W, H);
  if (!Style) return;
  const core::TPoint d = Style->DefaultSize(this);
  gui::TFrameCaption* caption = GetCaption();
  // Following the caption discards the requested width before the bounds apply. With AutoSizeMode
  // and a default of 75, content 96 gives 96 and content 40 gives 75; with FreeSizeMode the
  // request passes unchanged.
  if (WidthMode & smFollowCaption) W = Style->WidthForContent(this, caption->GetWidth());
  W = Bounded(W, WidthMode, d.X);
  if (HeightMode & smFollowCaption) H = Style->HeightForContent(this, caption->GetHeight());
  H = Bounded(H, HeightMode, d.Y);
}

void TStyledButton::Resized() {
  HitView = Style ? Style->GetButtonHitView(this, Width, Height) : nullptr;
  UpdateState();
  TFrameButton::Resized();
  LayoutCaption();  // the plain button gave the caption the whole face
}

void TStyledButton::FocusChanged() {
  if (!Focused && (MousePressed || SpacePressed)) {  // the press is abandoned
    MousePressed = 0;
    SpacePressed = 0;
  }
  TFrameButton::FocusChanged();
  UpdateState();
}

void TStyledButton::KeyboardEvent(gui::TKeyboardData* Data) {
  // Space clicks on its release here, not on the press as on the plain button.
  TStdControl::KeyboardEvent(Data);
  if (!Data || Data->Handled || !GetEnabled() || Data->Key != kSpaceKey) return;
  if (Data->Kind == 1) {
    Data->Handled = 1;
    if (!SpacePressed) {
      SpacePressed = 1;
      UpdateState();
    }
  } else if (Data->Kind == 0 && SpacePressed) {
    // A release whose press was not seen here, such as one begun in another control, stays
    // unhandled and clicks nothing.
    Data->Handled = 1;
    SpacePressed = 0;
    UpdateState();
    Click();
  }
}

void TStyledButton::GetFont(text::TFontParams& Font) { TFrameButton::GetFont(Font); }

bool TStyledButton::ContainsPoint(int32_t X, int32_t Y) { return HitAt(X, Y); }

int32_t TStyledButton::GetWidth() {
  if (!Style) return Width;
  const int32_t d = Style->DefaultSize(this).X;
  return Bounded(Style->WidthForContent(this, GetCaption()->GetWidth()), WidthMode, d);
}

int32_t TStyledButton::GetHeight() {
  if (!Style) return Height;
  const int32_t d = Style->DefaultSize(this).Y;
  // Bounded would give d here too; returning early spares making and measuring the caption.
  if ((HeightMode & DefaultSizeMode) == DefaultSizeMode) return d;
  return Bounded(Style->HeightForContent(this, GetCaption()->GetHeight()), HeightMode, d);
}

void TStyledButton::CaptionChanged() {
  Changed(nullptr);
  ApplySize();
}

// The plain versions only repaint, which would draw the LookState picked earlier.
void TStyledButton::DefaultChanged() { UpdateState(); }
void TStyledButton::DownChanged() { UpdateState(); }

void TStyledButton::Dispose() {
  FocusHelper = nullptr;
  HitView.Reset();
  View.Reset();
  LookState = nullptr;
  TFrameButton::Dispose();  // clears the button's roles
}

void StartStyledButtonUnit() { ControlCreators().PushButton = &NewStyledButton; }

}  // namespace controls
