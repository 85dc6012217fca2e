/*
 * Draws a speed button from the states of a style item and turns mouse input into clicks. The
 * style object holds the scaled metrics and the arrow icons; the button turns its flags into a
 * state name, and UpdateState must run after a change to those flags so that the look follows.
 * Pictures are fetched lazily for the current size, with a separate view that decides which points
 * belong to the button. Caption changes come back through HandleEvent, which applies the size
 * rules first and then places the caption in the resulting content area.
 */
#include "gui/controls/styled_speed_button.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/byte_string_lists.h"
#include "graphics/raster/image.h"
#include "gui/controls/control_creators.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"
#include "gui/core/styles_store.h"
#include "ini/ini_document.h"
#include "render3d/draw_surface.h"

namespace controls {

namespace {

// The integer nearest to V, halves to even (the default rounding mode);
// values past the 32-bit range are held at its ends.
int32_t SpeedNearest(double V) {
  // True only for NaN, which would pass both range checks below and reach the integer cast.
  if (!(V == V)) return 0;
  const double r = std::nearbyint(V);
  // The limits are tested before the cast because converting an out-of-range double to int32_t is
  // undefined.
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(r);
}

int32_t SpeedScaledKey(gui::TStyleItem* Item, const char16_t* Key, int32_t Default, float Scale) {
  const int32_t value = Item ? ini::GetInteger(ini::FindValue(Item->Section, Key), Default) : Default;
  return SpeedNearest(double(value) * double(Scale));
}

// A margin part: a value past the range of a single is malformed, so no
// endless margin reaches the layout.
float SpeedMarginPart(double Value) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  // NaN fails both comparisons, so it also ends up as the default margin.
  return Value >= -kLargest && Value <= kLargest ? float(Value) : TSpeedButtonStyle::kDefaultMargin;
}

gui::TFrameControl* NewStyledSpeedButton(gui::TDrawFrame* Frame, const core::UString& Name) {
  auto* button = core::Create<TStyledSpeedButton>(Frame);
  button->SetName(Name);
  return button;
}

}  // namespace

// --- TSpeedButtonStyle -----------------------------------------------------------

const TObjectClass& TSpeedButtonStyle::ClassInfo() {
  return DescribeClass<TSpeedButtonStyle>("TSpeedButtonStyle", &TCustomStyle::ClassInfo());
}

void TSpeedButtonStyle::Init() {
  DefaultWidth = SpeedScaledKey(Item, u"def_w", kDefaultSide, Scale);
  DefaultHeight = SpeedScaledKey(Item, u"def_h", kDefaultSide, Scale);
  DropWidth = SpeedScaledKey(Item, u"drop_w", kDefaultDropWidth, Scale);
  core::TCommaList margins;
  if (const ini::TIniItem* value = Item ? ini::FindValue(Item->Section, u"content_marg") : nullptr)
    value->SplitValue(margins, ',');
  // The order is left, top, right, bottom. Each part is rounded after scaling, so the stored
  // floats are whole numbers: 3 at scale 1.5 is 4.5 and becomes 4.
  for (int32_t i = 0; i < 4; ++i)
    ContentMargins[i] =
        float(SpeedNearest(double(SpeedMarginPart(margins.GetFloatDef(i, kDefaultMargin))) * Scale));
}

core::TPoint TSpeedButtonStyle::DefaultSize(bool DropDown) const {
  return {DefaultWidth + (DropDown ? DropWidth : 0), DefaultHeight};
}

core::TPoint TSpeedButtonStyle::SizeForContent(int32_t W, int32_t H, bool DropDown) const {
  return {W + SpeedNearest(double(ContentMargins[0]) + ContentMargins[2]) + (DropDown ? DropWidth : 0),
          H + SpeedNearest(double(ContentMargins[1]) + ContentMargins[3])};
}

// The inverse of SizeForContent. With side margins of 4 and a DropWidth of 12, content 50 wide
// needs 50 + 8 + 12 = 70; a width of 70 gives left 4 and right 70 - 8 - 12 + 4 = 54, again 50
// wide. Change the two together.
core::TRect TSpeedButtonStyle::ContentRect(int32_t Width, int32_t Height, bool DropDown) const {
  const int32_t left = SpeedNearest(ContentMargins[0]), top = SpeedNearest(ContentMargins[1]);
  return {
      left, top,
      Width - SpeedNearest(double(ContentMargins[0]) + ContentMargins[2]) - (DropDown ? DropWidth : 0) + left,
      Height - SpeedNearest(double(ContentMargins[1]) + ContentMargins[3]) + top};
}

raster::TImage* TSpeedButtonStyle::GetArrowImage(int32_t Index) {
  if (Index < 0 || Index > 1) return nullptr;
  if (!ArrowsTried_[Index]) {
    ArrowsTried_[Index] = true;  // a missing icon is not looked for again
    if (Store && DropWidth > 0 && DefaultHeight > 0)
      Arrows_[Index] = Store->GetIcon(Index == 0 ? u"DropDown" : u"DropDownSep", DropWidth, DefaultHeight,
                                      Store->GradientColor(1.0f), 0);
  }
  return Arrows_[Index].Get();
}

void TSpeedButtonStyle::Dispose() {
  for (auto& arrow : Arrows_) arrow.Reset();
  TCustomStyle::Dispose();
}

// --- TStyledSpeedButton ----------------------------------------------------------

TStyledSpeedButton::TStyledSpeedButton(gui::TDrawFrame* Frame) : TFrameSpeedButton(Frame) {
  Style = GetCustomStyle<TSpeedButtonStyle>(this, u"spdbtn");
  ApplySize();  // a new button starts at its least size
  UpdateState();
}

// The order of the tests is the priority: disabled beats down, down beats hot. Nil means no
// picture at all, which is how a flat button looks while idle or disabled. MousePressed keeps the
// hot look while a held press is dragged off the button.
const char16_t* TStyledSpeedButton::LookName() {
  if (!GetEnabled()) return Flat ? nullptr : u"disabled";
  if (DownLook()) return u"down";
  if (Hot || MousePressed) return u"hot";
  return Flat ? nullptr : u"def";
}

void TStyledSpeedButton::UpdateState() {
  const char16_t* name = LookName();
  gui::TStyleState* state = name && Style ? Style->GetStyleState(name) : nullptr;
  if (state == LookState) return;
  LookState = state;
  // CurrentView compares only sizes, so a view kept from the previous state would go on being
  // drawn.
  View.Reset();
  Invalidate();
  LayoutCaption();
}

void TStyledSpeedButton::SetHeld(bool H) {
  Held = H;
  UpdateState();
}

// Requesting the current size sends it through ConstrainSize again, which is how changed content,
// flags or metrics take effect.
void TStyledSpeedButton::ApplySize() { SetSize(Width, Height); }

void TStyledSpeedButton::LayoutCaption() {
  if (!Caption) {
    Baseline = -1;
    return;
  }
  const core::TRect r = Style ? Style->ContentRect(Width, Height, DropDown)
                              : core::TRect{0, 0, std::max(0, Width - DropDownWidth()), Height};
  Caption->SetBoundsRect(r);
  // The caption's baseline counts from its own top, so the content offset is added: 12 in a
  // caption placed at 4 gives 16. A negative one stays -1, meaning none.
  Baseline = Caption->Baseline >= 0 ? Caption->Baseline + r.Top : -1;
}

gui::TFrameCaption* TStyledSpeedButton::GetCaptionControl() {
  if (!Caption) {
    Caption = gui::NewCaption(CreateChildFrame(), u"");
    Caption->TextFilter = CaptionTextFilter;
    Caption->SetAlignment(gui::TFrameCaption::caCenter);
    // Its text and the icons placed inside it size the button.
    Caption->GetEvents()->AddCodes({gui::ceChanged, gui::ceChildInserted, gui::ceChildRemoved}, this);
    LayoutCaption();
  }
  return Caption;
}

void TStyledSpeedButton::SetFixedSize(bool F) {
  if (bool(FixedSize) == F) return;
  // Switching it on leaves the size as it is; switching it off brings back the automatic and least
  // sizes through ApplySize.
  FixedSize = F;
  ApplySize();
}

void TStyledSpeedButton::SetFlat(bool F) {
  if (bool(Flat) == F) return;
  Flat = F;
  UpdateState();
}

void TStyledSpeedButton::DownChanged() {
  UpdateState();
  Changed(nullptr);
}

void TStyledSpeedButton::DropDownChanged() {
  ApplySize();
  // Not left to Resized: with FixedSize the width can stay the same while the content area gains
  // or loses DropWidth.
  LayoutCaption();
  Invalidate();
}

void TStyledSpeedButton::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Caption && Sender == Caption &&
      (Tag == gui::ceChanged || Tag == gui::ceChildInserted || Tag == gui::ceChildRemoved)) {
    ApplySize();
    LayoutCaption();
    return;
  }
  TFrameSpeedButton::HandleEvent(Sender, Tag, Param);
}

void TStyledSpeedButton::EnabledChanged() {
  TFrameSpeedButton::EnabledChanged();  // tells the children that the font changed
  UpdateState();
}

// The plain button's: a disabled one takes the styles' shadow colour.
void TStyledSpeedButton::GetFont(text::TFontParams& Font) { TFrameSpeedButton::GetFont(Font); }

void TStyledSpeedButton::ConstrainSize(int32_t& W, int32_t& H) {
  if (Style && !FixedSize) {
    if (AutoWidth || AutoHeight) {
      const int32_t cw = Caption ? Caption->GetWidth() : 0, ch = Caption ? Caption->GetHeight() : 0;
      const core::TPoint content = Style->SizeForContent(cw, ch, DropDown);
      if (AutoWidth) W = content.X;
      if (AutoHeight) H = content.Y;
    }
    // Applied after the automatic size, so an empty or missing caption still leaves a button of
    // the default size, widened by DropWidth when there is a drop-down part.
    const core::TPoint least = Style->DefaultSize(DropDown);
    W = std::max(W, least.X);
    H = std::max(H, least.Y);
  }
  TFrameSpeedButton::ConstrainSize(W, H);
}

void TStyledSpeedButton::Resized() {
  HitView.Reset();
  LayoutCaption();
  Invalidate();
  TFrameSpeedButton::Resized();
}

gui::TStageView* TStyledSpeedButton::CurrentView() {
  if (!LookState || Width <= 0 || Height <= 0) {
    View.Reset();
    return nullptr;
  }
  if (!View || View->Width != Width || View->Height != Height) LookState->GetViewInto(View, Width, Height);
  return View.Get();
}

// The hit shape comes from its own state and not from the current look, so a flat button that
// draws nothing can still be hovered and pressed. Without that state no point hits the button.
gui::TStageView* TStyledSpeedButton::CurrentHitView() {
  gui::TStyleState* state = Style && Width > 0 && Height > 0 ? Style->GetStyleState(u"hittest") : nullptr;
  if (!state) {
    HitView.Reset();
    return nullptr;
  }
  if (!HitView || HitView->Width != Width || HitView->Height != Height)
    state->GetViewInto(HitView, Width, Height);
  return HitView.Get();
}

core::TRect TStyledSpeedButton::ArrowRect() {
  raster::TImage* image = DropDown && Style ? Style->GetArrowImage(0) : nullptr;
  if (!image) return {};
  const raster::TSize size = image->Params().Size;
  // Centres the icon in the strip at the right end: width 100, DropWidth 12 and an icon 8 wide
  // give (12 - 8) / 2 + 100 - 12 = 90.
  const int32_t x = (Style->DropWidth - size.Width) / 2 + Width - Style->DropWidth;
  const int32_t y = (Height - size.Height) / 2;
  return {x, y, x + size.Width, y + size.Height};
}

void TStyledSpeedButton::GetPaintRect(core::TRect& R) {
  gui::RectUnion(R, {0, 0, Width, Height});
  // The view's own rectangle is added because Paint draws all of it, even where it reaches past
  // the bounds.
  if (gui::TStageView* view = CurrentView()) gui::RectUnion(R, view->Rect);
  gui::RectUnion(R, ArrowRect());
}

void TStyledSpeedButton::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (Width <= 0 || Height <= 0) return;
  // The image keeps its own placement, which may reach outside the button.
  if (gui::TStageView* view = CurrentView()) view->Draw(Canvas, 0, 0, view->Rect);
  if (!DropDown || !Style) return;
  // A styles file without the arrow icons leaves the part without arrows.
  const core::TRect at = ArrowRect();
  if (raster::TImage* arrow = Style->GetArrowImage(0)) Canvas->DrawBitmap(arrow, at, at.Left, at.Top);
  if (!Hot) return;
  if (raster::TImage* separator = Style->GetArrowImage(1)) Canvas->DrawBitmap(separator, at, at.Left, at.Top);
}

bool TStyledSpeedButton::ContainsPoint(int32_t X, int32_t Y) {
  gui::TStageView* hit = CurrentHitView();
  return hit && hit->IsHit(X, Y);
}

int32_t TStyledSpeedButton::HitPart(int32_t X, int32_t Y) {
  if (!ContainsPoint(X, Y)) return cpNone;
  // The drop-down part is the last DropWidth columns, cut by the hit shape: with width 100 and
  // DropWidth 12, X from 88 on.
  return DropDown && Style && X >= Width - Style->DropWidth ? cpDropDown : cpMain;
}

int32_t TStyledSpeedButton::HitTest(gui::TMouseEx* Mouse) {
  if (!Mouse || (Mouse->Kind == 4 && !AcceptsWheel)) return 0;
  return HitPart(Mouse->Pos.X, Mouse->Pos.Y);
}

void TStyledSpeedButton::MouseEvent(gui::TMouseEx* Mouse) {
  // The plain button's press tracking is replaced here.
  TStdControl::MouseEvent(Mouse);
  if (!Mouse || !GetEnabled()) return;
  if (Mouse->Kind == 0) {
    const bool hot = ContainsPoint(Mouse->Pos.X, Mouse->Pos.Y);
    if (hot == bool(Hot)) return;
    Hot = hot;
    HotChanged();
  } else if (Mouse->Kind == 1 || Mouse->Kind == 3) {
    if (Mouse->Button != 1 || Mouse->Captured) return;
    // Handled before MousePressed is set, so the release that follows a drop-down press does not
    // also count as a click.
    if (DropDown && HitPart(Mouse->Pos.X, Mouse->Pos.Y) == cpDropDown) {
      DropDownClick();
      return;
    }
    // Hot is set by moves, so a press counts only once a move has found the pointer inside the hit
    // shape.
    if (!Hot) return;
    MousePressed = 1;
    if (GetTabStop()) SetFocus();
    UpdateState();
  } else if (Mouse->Kind == 2 && Mouse->Button == 1 && MousePressed) {
    // The press is cleared and the look refreshed before MouseClick, so code run by the click
    // finds the button released. A release away from the button ends the press without a click.
    MousePressed = 0;
    UpdateState();
    if (Hot) MouseClick();
  }
}

void TStyledSpeedButton::MouseLeave() {
  TFrameSpeedButton::MouseLeave();
  if (!Hot) return;
  // MousePressed is left set, so moving back onto the button before the release still gives a
  // click.
  Hot = 0;
  HotChanged();
}

void TStyledSpeedButton::HotChanged() {
  UpdateState();
  // The separator follows the hover also when the look stays (held down).
  if (DropDown) Invalidate();
}

void TStyledSpeedButton::Dispose() {
  HitView.Reset();
  View.Reset();
  // A plain pointer without a reference of its own, so it is only cleared, while the two views are
  // released.
  LookState = nullptr;
  TFrameSpeedButton::Dispose();
}

void StartStyledSpeedButtonUnit() { ControlCreators().SpeedButton = &NewStyledSpeedButton; }

}  // namespace controls
