#include "gui/controls/scroll_bar.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/ticks.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/std_controls.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "gui/core/wheel_targets.h"
#include "render3d/draw_surface.h"

namespace controls {

namespace {

constexpr uint32_t kFirstRepeatDelay = 400;  // ms from the press
constexpr int32_t kRepeatGap = 50;           // ms at least between repeated steps
constexpr int32_t kLeftButtonHeld = 0x10;

// Halves to the even integer, as every scaled size of the controls.
int32_t Nearest(double V) { return int32_t(std::nearbyint(V)); }

float UnitRange(float V) { return V > 0 ? std::min(V, 1.0f) : 0.0f; }  // NaN gives 0

bool Inside(const core::TRect& R, core::TPoint P) {
  return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}

uint32_t Now32() { return uint32_t(core::GetCurrentTicks()); }

}  // namespace

int32_t& ScrollBarThickness() {
  static int32_t thickness = 16;
  return thickness;
}

// --- TFrameScrollBar ------------------------------------------------------------

TFrameScrollBar::TFrameScrollBar(gui::TDrawFrame* Frame, uint8_t AKind) : TFrameControl(Frame), Kind(AKind) {
  AcceptsWheel = 0;  // the wheel belongs to the owner
}

void TFrameScrollBar::SetValues(float APosition, float APageSize, bool Notify) {
  const float position = UnitRange(APosition), page = UnitRange(APageSize);
  if (position == Position && page == PageSize) return;
  Position = position;
  PageSize = page;
  ValuesChanged();
  if (Notify) Changed(nullptr);
}

void TFrameScrollBar::SetSmallChange(float Value) {
  // A step that is not a number would move the bar to an end on the next press.
  if (!std::isfinite(Value) || Value == SmallChange) return;
  SmallChange = Value;
  Changed(nullptr);
}

void TFrameScrollBar::SetLargeChange(float Value) {
  if (!std::isfinite(Value) || Value == LargeChange) return;
  LargeChange = Value;
  Changed(nullptr);
}

// --- TScrollStyle -----------------------------------------------------------------

const TObjectClass& TScrollStyle::ClassInfo() {
  return DescribeClass<TScrollStyle>("TScrollStyle", &TCustomStyle::ClassInfo());
}

void TScrollStyle::Init() { Thickness = Nearest(double(ScrollBarThickness()) * Scale); }

int32_t TScrollStyle::ArrowSize() const {
  int32_t d = Nearest(Thickness * 0.5);
  if ((d ^ Thickness) & 1) ++d;  // same parity as T, so the arrow centres exactly
  return d;
}

raster::TImage* TScrollStyle::GetArrowImage(int32_t Direction, bool Full) {
  if (Direction < 0 || Direction > 3) return nullptr;
  const size_t slot = size_t(Direction * 2 + (Full ? 1 : 0));
  if (!ArrowsMade_[slot] && Store) {
    ArrowsMade_[slot] = true;
    const int32_t d = ArrowSize();
    Arrows_[slot] =
        Store->GetIcon(u"Arrow", d, d, Store->GradientColor(Full ? 1.0f : 0.5f), Direction * 90 - 180);
  }
  return Arrows_[slot].Get();
}

void TScrollStyle::Dispose() {
  for (auto& arrow : Arrows_) arrow.Reset();
  TCustomStyle::Dispose();
}

// --- TStyledThumb -----------------------------------------------------------------

TStyledThumb::TStyledThumb(gui::TDrawFrame* Frame, TCustomStyle* AStyle)
    : TFrameControl(Frame), Style(AStyle) {}

void TStyledThumb::SetOverlay(raster::TImage* Image) {
  Overlay = core::TRef<raster::TImage>(Image);
  Invalidate();
}

const char16_t* TStyledThumb::LookName() const {
  if (!GetEnabled()) return u"disabled";
  const bool hot = Flags & kHot, pressed = Flags & kPressed;
  if (pressed) return hot ? u"down" : u"press";
  return hot ? u"hot" : u"def";
}

void TStyledThumb::UpdateState() {
  gui::TStyleState* state = Style ? Style->GetStyleState(LookName()) : nullptr;
  if (state == LookState) return;
  LookState = state;
  ViewDirty = true;
  Invalidate();
}

void TStyledThumb::SetFlags(uint8_t NewFlags) {
  if (NewFlags == Flags) return;
  Flags = NewFlags;
  UpdateState();
}

void TStyledThumb::GetPaintRect(core::TRect& R) {
  TFrameControl::GetPaintRect(R);
  if (View) gui::RectUnion(R, View->Rect);
}

void TStyledThumb::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (Width <= 0 || Height <= 0) return;
  if (ViewDirty || !View) {
    ViewDirty = false;
    if (LookState)
      LookState->GetViewInto(View, Width, Height);
    else
      View.Reset();
  }
  if (View) View->Draw(Canvas, 0, 0, View->Rect);
  if (Overlay) Canvas->DrawBitmap(Overlay.Get(), {0, 0, Width, Height}, 0, 0);
}

void TStyledThumb::MouseEvent(gui::TMouseEx* Mouse) {
  if (!Mouse) return;
  const bool hot = HitView && HitView->IsHit(Mouse->Pos.X, Mouse->Pos.Y);
  uint8_t flags = uint8_t(hot ? Flags | kHot : Flags & ~kHot);
  bool click = false;
  if (hot || (flags & kPressed)) {
    // Device coordinates stay put while the thumb moves under the mouse.
    const core::TPoint device = ClientToDevice(Mouse->Pos.X, Mouse->Pos.Y);
    const bool down = Mouse->Kind == 1 || Mouse->Kind == 3;
    // A disabled thumb takes no press, as no disabled push control does: a
    // thumb that clicks on the press would otherwise act while disabled.
    if (down && Mouse->Button == 1 && !Mouse->Captured && GetEnabled()) {
      flags |= kPressed;
      const core::TPoint at = GetPosition();
      DragOffset = {device.X - at.X, device.Y - at.Y};
      click = ClickMode == 2;
    } else if ((Mouse->Kind == 0 || Mouse->Kind == 2) && (flags & kPressed)) {
      if (!Mouse->Captured || !(Mouse->Shift & kLeftButtonHeld)) {  // the left button went up
        flags &= uint8_t(~kPressed);
        click = ClickMode == 1 && hot;
      } else if (GetEnabled() && DragCallback) {
        int32_t x = device.X - DragOffset.X, y = device.Y - DragOffset.Y;
        DragCallback(x, y);
        SetPosition(x, y);
      }
    }
  }
  SetFlags(flags);
  Mouse->Cursor = GetEnabled() ? Cursor : 0;
  TFrameControl::MouseEvent(Mouse);
  if (click) Click();
}

void TStyledThumb::MouseLeave() {
  SetFlags(0);
  TFrameControl::MouseLeave();
}

void TStyledThumb::EnabledChanged() {
  UpdateState();
  TFrameControl::EnabledChanged();
}

void TStyledThumb::Resized() {
  ViewDirty = true;
  HitView = Style && Width > 0 && Height > 0 ? Style->GetStateView(u"hittest", Width, Height) : nullptr;
  if (!LookState) UpdateState();
  TFrameControl::Resized();
}

bool TStyledThumb::ContainsPoint(int32_t X, int32_t Y) { return HitView && HitView->IsHit(X, Y); }

void TStyledThumb::Dispose() {
  Overlay.Reset();
  HitView.Reset();
  View.Reset();
  LookState = nullptr;
  TFrameControl::Dispose();
}

// --- TStyledScrollBar -------------------------------------------------------------

TStyledScrollBar::TStyledScrollBar(gui::TDrawFrame* Frame, uint8_t AKind) : TFrameScrollBar(Frame, AKind) {
  Style = GetCustomStyle<TScrollStyle>(this, u"scroll");
  {
    // The thumb lets the wheel through to the owner, as the bar does.
    gui::TNoWheelTargets suspended;
    Thumb = core::Create<TStyledThumb>(CreateChildFrame(), Style);
  }
  Thumb->DragCallback = [this](int32_t& X, int32_t& Y) { ThumbDrag(X, Y); };
  SetSize(Width, Height);  // the thickness applies from the start
  LayoutThumb();
}

core::TRect TStyledScrollBar::GetPartRect(int32_t Part) {
  const int32_t t = Thickness(), h = t / 2, w = Width, ht = Height;
  const core::TRect thumb = Thumb ? Thumb->GetBoundsRect() : core::TRect{};
  if (IsVertical()) {
    switch (Part) {
      case 1:
        return {0, 0, t, t};
      case 2:
        return {0, ht - t, t, ht};
      case 3:
        return {0, t - h, t, thumb.Top + h};
      case 4:
        return {0, thumb.Bottom - h, t, ht - t + h};
      default:
        return {};
    }
  }
  switch (Part) {
    case 1:
      return {0, 0, t, t};
    case 2:
      return {w - t, 0, w, t};
    case 3:
      return {t - h, 0, thumb.Left + h, t};
    case 4:
      return {thumb.Right - h, 0, w - t + h, t};
    default:
      return {};
  }
}

bool TStyledScrollBar::ThumbHitAt(core::TPoint P) {
  if (!Thumb) return false;
  const core::TPoint at = Thumb->GetPosition();
  return Thumb->ContainsPoint(P.X - at.X, P.Y - at.Y);
}

int32_t TStyledScrollBar::PartAt(int32_t X, int32_t Y) {
  if (X < 0 || Y < 0 || X >= Width || Y >= Height) return 0;
  for (int32_t part = 1; part <= 4; ++part)
    if (Inside(GetPartRect(part), {X, Y})) return ThumbHitAt({X, Y}) ? 0 : part;
  return 0;
}

void TStyledScrollBar::LayoutThumb() {
  if (Updating >= 1 || !Thumb) return;
  ++Updating;
  const int32_t t = Thickness();
  if (IsVertical()) {
    const int32_t size = std::max(Nearest(double(Height - 2 * t) * PageSize), t);
    Thumb->SetSize(Width, size);
    Thumb->SetPosition(0, t + Nearest(double(Height - size - 2 * t) * Position));
  } else {
    const int32_t size = std::max(Nearest(double(Width - 2 * t) * PageSize), t);
    Thumb->SetSize(size, Height);
    Thumb->SetPosition(t + Nearest(double(Width - size - 2 * t) * Position), 0);
  }
  --Updating;
}

void TStyledScrollBar::ThumbDrag(int32_t& X, int32_t& Y) {
  const int32_t t = Thickness();
  const bool vertical = IsVertical();
  int32_t& along = vertical ? Y : X;
  (vertical ? X : Y) = 0;
  const int32_t thumbSize = vertical ? Thumb->Height : Thumb->Width;
  const int32_t extent = vertical ? Height : Width;
  if (along < t)
    along = t;
  else
    along = std::min(along, extent - t - thumbSize);
  const int32_t track = extent - thumbSize - 2 * t;
  const float position = track > 0 ? float(along - t) / float(track) : 0.0f;
  if (Updating) return;
  ++Updating;  // the thumb stays where the drag puts it
  SetValues(position, PageSize, true);
  --Updating;
}

void TStyledScrollBar::ValuesChanged() { LayoutThumb(); }

void TStyledScrollBar::ConstrainSize(int32_t& W, int32_t& H) { (IsVertical() ? W : H) = Thickness(); }

void TStyledScrollBar::Resized() {
  LayoutThumb();
  TFrameScrollBar::Resized();
}

int32_t TStyledScrollBar::HitTest(gui::TMouseEx* Mouse) {
  if (!Mouse || (Mouse->Kind == 4 && !AcceptsWheel)) return 0;
  return PartAt(Mouse->Pos.X, Mouse->Pos.Y);
}

bool TStyledScrollBar::ContainsPoint(int32_t X, int32_t Y) { return PartAt(X, Y) != 0; }

void TStyledScrollBar::AddTickRequest() {
  if (RepeatCount++ == 0 && TickDepth == 0) RequestUpdate();
}

void TStyledScrollBar::DropTickRequest() {
  if (RepeatCount > 0) --RepeatCount;
}

void TStyledScrollBar::MouseEvent(gui::TMouseEx* Mouse) {
  TFrameScrollBar::MouseEvent(Mouse);
  if (!Mouse || !GetEnabled()) return;
  const int32_t hit = PartAt(Mouse->Pos.X, Mouse->Pos.Y);
  int32_t part = PressedPart;
  if (Mouse->Kind == 0) {
    const bool arrowHot = hit == 1 || hit == 2;
    if (arrowHot != ArrowHot) {
      ArrowHot = arrowHot;
      Invalidate();
    }
    if (Mouse->Captured && Mouse->CaptureButton == 1) {
      MousePos = Mouse->Pos;
      part = hit == Mouse->CaptureHit ? hit : 0;
    }
  } else if ((Mouse->Kind == 1 || Mouse->Kind == 3) && Mouse->Button == 1 && !Mouse->Captured) {
    MousePos = Mouse->Pos;
    part = hit;
    NextRepeat = Now32() + kFirstRepeatDelay;
  } else if (Mouse->Kind == 2 && Mouse->Button == 1) {
    part = 0;
  }
  if (part == PressedPart) return;
  if (PressedPart > 0) {
    DropTickRequest();
    Invalidate();
  }
  PressedPart = part;
  if (part <= 0) return;
  AddTickRequest();
  Invalidate();
  Step();
}

void TStyledScrollBar::Step() {
  // The steps are public fields: one set to no number moves nothing.
  if (!std::isfinite(PressedPart <= 2 ? SmallChange : LargeChange)) return;
  switch (PressedPart) {
    case 1:
      SetValues(Position - SmallChange, PageSize, true);
      break;
    case 2:
      SetValues(Position + SmallChange, PageSize, true);
      break;
    case 3:
      SetValues(Position - LargeChange, PageSize, true);
      break;
    case 4:
      SetValues(Position + LargeChange, PageSize, true);
      break;
    default:
      return;
  }
  Invalidate();  // the page areas follow the thumb
  if (PressedPart <= 0) return;
  if (Inside(GetPartRect(PressedPart), MousePos) && !ThumbHitAt(MousePos)) return;
  // The thumb reached the mouse (or the mouse left the part): the press ends.
  DropTickRequest();
  Invalidate();
  PressedPart = 0;
}

void TStyledScrollBar::DoUpdate() {
  if (RepeatCount > 0) {
    ++TickDepth;
    const uint32_t now = Now32();
    if (PressedPart > 0 && int32_t(now - NextRepeat) > kRepeatGap) {
      NextRepeat = now;
      Step();
    }
    --TickDepth;
    if (RepeatCount > 0) RequestUpdate();
  }
  TFrameScrollBar::DoUpdate();
}

void TStyledScrollBar::MouseLeave() {
  if (ArrowHot) {
    ArrowHot = false;
    Invalidate();
  }
  TFrameScrollBar::MouseLeave();
}

void TStyledScrollBar::EnabledChanged() {
  Invalidate();
  TFrameScrollBar::EnabledChanged();
}

void TStyledScrollBar::PaintArrow(render3d::TDrawSurfaceEx* Canvas, int32_t Part,
                                  core::TRef<gui::TStageView>& View) {
  const core::TRect r = GetPartRect(Part);
  const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
  if (w <= 0 || h <= 0) return;
  const bool enabled = GetEnabled(), pressed = PressedPart == Part;
  // The buttons are flat; hover and press show in the arrow itself.
  if (!View || enabled != PaintedEnabled || ArrowHot != PaintedHot ||
      pressed != (PaintedPressedPart == Part) || View->Width != w || View->Height != h) {
    if (Style)
      Style->GetStateViewInto(View, u"disabled", w, h);
    else
      View.Reset();
  }
  if (View) View->Draw(Canvas, r.Left, r.Top, r);
  if (!Style) return;
  // First buttons point left or up, second ones right or down.
  const int32_t direction = IsVertical() ? (Part == 1 ? 1 : 3) : (Part == 1 ? 0 : 2);
  raster::TImage* arrow = Style->GetArrowImage(direction, enabled && ArrowHot);
  if (!arrow) return;
  const raster::TSize size = arrow->Params().Size;
  int32_t x = r.Left + (w - size.Width) / 2, y = r.Top + (h - size.Height) / 2;
  if (pressed) ++x, ++y;
  const int32_t nudge = Nearest(Style->Scale);
  static constexpr int32_t kDX[] = {-1, 0, 1, 0}, kDY[] = {0, -1, 0, 1};
  x += kDX[direction] * nudge;
  y += kDY[direction] * nudge;
  Canvas->DrawBitmap(arrow, r, x, y);
}

void TStyledScrollBar::Paint(render3d::TDrawSurfaceEx* Canvas) {
  gui::TControlStyles* styles = GetControlStyles();
  const raster::TColor32 back = styles ? styles->DefaultBack : 0;
  Canvas->FillRect(GetPartRect(3), back);
  Canvas->FillRect(GetPartRect(4), back);
  PaintArrow(Canvas, 1, FirstButtonView);
  PaintArrow(Canvas, 2, SecondButtonView);
  PaintedHot = ArrowHot;
  PaintedEnabled = GetEnabled();
  PaintedPressedPart = PressedPart;
}

void TStyledScrollBar::Dispose() {
  FirstButtonView.Reset();
  SecondButtonView.Reset();
  if (Thumb) Thumb->DragCallback = nullptr;
  Thumb = nullptr;  // freed with the other children
  TFrameScrollBar::Dispose();
}

// --- Creators -------------------------------------------------------------------

gui::TFrameControl* CreateScrollBar(gui::TDrawFrame* Frame, int32_t Kind, const core::UString& Name) {
  if (!Frame) return nullptr;
  auto* bar = core::Create<TStyledScrollBar>(Frame, uint8_t(Kind));
  bar->SetName(Name);
  return bar;
}

namespace {

gui::TFrameControl* CreateThroughTable(gui::TDrawFrame* Frame, int32_t Kind, const core::UString& Name) {
  TScrollBarCreator create = ControlCreators().ScrollBar;
  XYL_ASSERT(create, "No scroll bar creator");
  return create(Frame, Kind, Name);
}

}  // namespace

gui::TFrameControl* CreateHorzScrollBar(gui::TDrawFrame* Frame, const core::UString& Name) {
  return CreateThroughTable(Frame, 3, Name);
}

gui::TFrameControl* CreateVertScrollBar(gui::TDrawFrame* Frame, const core::UString& Name) {
  return CreateThroughTable(Frame, RightToLeftDefault ? 0 : 2, Name);
}

void StartScrollBarUnit() { ControlCreators().ScrollBar = &CreateScrollBar; }

}  // namespace controls
