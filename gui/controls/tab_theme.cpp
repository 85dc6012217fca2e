#include "gui/controls/tab_theme.h"

#include "graphics/raster/bitmap.h"
#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "gui/controls/tab_control.h"
#include "gui/core/control_styles.h"
#include "gui/core/control_utils.h"
#include "gui/core/draw_frames.h"
#include "text/text_element.h"

namespace controls {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
// The strip height the page area leaves free, whatever the real tab height:
// the page frame stays put when the font changes.
constexpr int32_t kPageStripHeight = 22;

bool HasChar(const core::UString& Name, char16_t C) { return Name.find(C) != core::UString::npos; }

core::TRef<raster::TDirectBitmap> NewBitmap(int32_t W, int32_t H) {
  if (W < 1 || H < 1 || !raster::BitmapSizeAllowed(W, H, raster::pfA8R8G8B8)) return {};
  return raster::TDirectBitmap::TryCreate(W, H, raster::pfA8R8G8B8.Get());
}

core::TRef<raster::TImage> ToImage(core::TRef<raster::TDirectBitmap> Bitmap, const char16_t* Name) {
  if (!Bitmap) return {};
  return raster::CreateImageFromBitmap(Bitmap.Detach(), true, Name);
}

void Fill(raster::TDirectBitmap* B, int32_t L, int32_t T, int32_t R, int32_t Bt, uint32_t Color) {
  gui::FillRectClipped(B, L, T, R, Bt, Color, {0, 0, B->Width(), B->Height()});
}

struct TBoxColors {
  uint32_t OuterTopLeft, InnerTopLeft, OuterBottomRight, InnerBottomRight, Face;
};

// A raised or sunken two-line box over the whole bitmap.
void DrawBox(raster::TDirectBitmap* B, const TBoxColors& C) {
  const int32_t w = B->Width(), h = B->Height();
  Fill(B, 0, 0, w, 1, C.OuterTopLeft);
  Fill(B, 0, 1, 1, h, C.OuterTopLeft);
  Fill(B, 1, 1, w - 1, 2, C.InnerTopLeft);
  Fill(B, 1, 2, 2, h - 1, C.InnerTopLeft);
  Fill(B, 0, h - 1, w, h, C.OuterBottomRight);
  Fill(B, w - 1, 0, w, h, C.OuterBottomRight);
  Fill(B, w - 2, 1, w - 1, h - 2, C.InnerBottomRight);
  Fill(B, 1, h - 2, w - 1, h - 1, C.InnerBottomRight);
  Fill(B, 2, 2, w - 2, h - 2, C.Face);
}

// A filled triangle, its rows growing by one pixel toward the middle row.
void DrawArrowTriangle(raster::TDirectBitmap* B, bool Pressed, int32_t Direction) {
  const int32_t w = B->Width(), h = B->Height();
  int32_t x = w / 2 - w / 8, y = w / 4;
  if (Pressed) ++x, ++y;
  if (Direction == 1) --x;
  const int32_t side = h / 2, half = side / 2;
  const uint32_t black = kOpaque;
  for (int32_t i = 1; i <= half; ++i) {
    const int32_t left = Direction == 0 ? x : x + half - i;
    const int32_t right = Direction == 0 ? x + i : x + half;
    Fill(B, left, y + i - 1, right, y + i, black);
    Fill(B, left, y + side - i, right, y + side - i + 1, black);
  }
  Fill(B, x, y + half, x + half, y + half + 1, black);
}

}  // namespace

// --- TFrameTabControlTheme --------------------------------------------------------

const TObjectClass& TFrameTabControlTheme::ClassInfo() {
  return DescribeClass<TFrameTabControlTheme>("TFrameTabControlTheme", &TFrameControlTheme::ClassInfo());
}

bool TFrameTabControlTheme::TouchesStripEdge(const core::TRect& Tab, const core::TRect& Strip) {
  return Tab.Left == Strip.Left || Tab.Right == Strip.Right;
}

// --- TSimpleTabControlTheme -------------------------------------------------------

const TObjectClass& TSimpleTabControlTheme::ClassInfo() {
  return DescribeClass<TSimpleTabControlTheme>("TSimpleTabControlTheme", &TFrameTabControlTheme::ClassInfo());
}

int32_t TSimpleTabControlTheme::GetDefaultAlignment(gui::TFrameControl*) { return 0; }

int32_t TSimpleTabControlTheme::GetTabHeight(gui::TDrawFrame* Frame) {
  if (!Frame || !Styles) return kDefaultTabHeight;
  text::TFontMetrics metrics;
  if (core::TRef<text::TTextElement> element = Frame->CreateTextElement(u"Wg", 1, 2, Styles->DefaultFont, 0))
    element->GetFontMetrics(metrics);
  else
    metrics = Frame->GetFontMetrics(Styles->DefaultFont);
  return metrics.Height + 2 * kCaptionSpaceY;
}

core::TRect TSimpleTabControlTheme::GetTabContentRect(core::TPoint Size) {
  return {kCaptionSpaceX, kCaptionSpaceY, Size.X - kCaptionSpaceX, Size.Y};
}

core::TPoint TSimpleTabControlTheme::GetCaptionOffset(uint32_t State) {
  return (State & tsfSelected) ? core::TPoint{0, -kSelectedGrowth} : core::TPoint{0, 0};
}

core::TRect TSimpleTabControlTheme::GetPageRect(core::TPoint Size, int32_t Position) {
  core::TRect r{0, 0, Size.X, Size.Y};
  if (Position == tpBottom)
    r.Bottom -= kPageStripHeight;
  else
    r.Top += kPageStripHeight;
  return {r.Left + kPageMarginLeft, r.Top + kPageMarginTop, r.Right - kPageMarginRight,
          r.Bottom - kPageMarginBottom};
}

core::TRect TSimpleTabControlTheme::GetTabStripRect(gui::TDrawFrame* Frame, core::TPoint Size,
                                                    bool WithArrows, int32_t Position) {
  const int32_t h = GetTabHeight(Frame) + kArrowInset;
  core::TRect r =
      Position == tpBottom ? core::TRect{0, Size.Y - h, Size.X, Size.Y} : core::TRect{0, 0, Size.X, h};
  if (WithArrows) r.Right -= 2 * (h - kArrowInset);
  return r;
}

core::TRect TSimpleTabControlTheme::GetArrowRect(gui::TDrawFrame* Frame, core::TPoint Size, int32_t Index,
                                                 int32_t Position) {
  const core::TRect strip = GetTabStripRect(Frame, Size, false, Position);
  const int32_t side = strip.Bottom - strip.Top - kArrowInset;
  const int32_t right = Size.X - side * (Index == 1 ? 1 : 0);
  return {right - side, strip.Top, right, strip.Top + side};
}

int32_t TSimpleTabControlTheme::TabWidthFromText(int32_t CaptionWidth) {
  return CaptionWidth + 2 * kCaptionSpaceX;
}

core::UString TSimpleTabControlTheme::GetStateName(uint32_t State, int32_t Position) {
  core::UString name;
  if (Position == tpBottom) name += u'b';
  if (State & tsfSelected) name += u's';
  if (State & tsfHot) name += u'h';
  return name;
}

TSimpleTabControlTheme::TColors TSimpleTabControlTheme::Colors() const {
  if (!Styles) return {0xFFF0F0F0, 0xFF000000, 0xFFE3E3E3, 0xFFFFFFFF, 0xFFA0A0A0, 0xFF696969};
  return {Styles->DefaultBack | kOpaque, Styles->DefaultColor | kOpaque, Styles->Light3D | kOpaque,
          Styles->HiLight3D | kOpaque,   Styles->Shadow3D | kOpaque,     Styles->DkShadow3D | kOpaque};
}

core::TRef<raster::TImage> TSimpleTabControlTheme::CreateBackground(const core::UString&, int32_t StripHeight,
                                                                    core::TPoint Size, core::TPoint& Offset) {
  Offset = {0, 0};
  core::TRef<raster::TDirectBitmap> bitmap = NewBitmap(Size.X, Size.Y);
  if (!bitmap) return {};
  const TColors c = Colors();
  core::TRect r{0, StripHeight, Size.X, Size.Y};
  gui::DrawFrameRect3D(bitmap.Get(), r, c.HiLight, c.Color);
  r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  gui::DrawFrameRect3D(bitmap.Get(), r, c.Light, c.Shadow);
  Fill(bitmap.Get(), r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1, c.Back);
  return ToImage(std::move(bitmap), u"tab background");
}

core::TRef<raster::TImage> TSimpleTabControlTheme::CreateArrowImage(const core::UString& StateName,
                                                                    int32_t Direction, core::TPoint Size) {
  core::TRef<raster::TDirectBitmap> bitmap = NewBitmap(Size.X, Size.Y);
  if (!bitmap) return {};
  const TColors c = Colors();
  const bool pressed = HasChar(StateName, u's');
  DrawBox(bitmap.Get(), pressed ? TBoxColors{c.Shadow, c.DkShadow, c.HiLight, c.Back, c.Back}
                                : TBoxColors{c.Back, c.HiLight, c.DkShadow, c.Shadow, c.Back});
  DrawArrowTriangle(bitmap.Get(), pressed, Direction);
  return ToImage(std::move(bitmap), u"tab arrow");
}

core::TRef<raster::TImage> TSimpleTabControlTheme::CreateTabImage(const core::UString& StateName,
                                                                  int32_t Shape, uint32_t Clip,
                                                                  core::TPoint Size, core::TPoint& Offset) {
  // A selected tab grows on every side (not to the left when it starts on
  // the strip's left edge), so that its open bottom overlaps the page
  // frame's top lines and joins the page.
  const bool selected = HasChar(StateName, u's');
  int32_t w = Size.X, h = Size.Y;
  Offset = {0, 0};
  if (selected) {
    h += 2 * kSelectedGrowth;
    if (Shape == tshFirstAtEdge) {
      Offset = {0, -kSelectedGrowth};
    } else {
      w += 2 * kSelectedGrowth;
      Offset = {-kSelectedGrowth, -kSelectedGrowth};
    }
  }
  core::TRef<raster::TDirectBitmap> bitmap = NewBitmap(w, h);
  if (!bitmap) {
    Offset = {0, 0};
    return {};
  }
  const TColors c = Colors();
  raster::TDirectBitmap* b = bitmap.Get();
  const int32_t bottom = selected ? h - kSelectedGrowth : h;
  int32_t left = 0, span = w;
  if (!(Clip & tcLeft)) {
    Fill(b, 0, 2, 1, bottom + 1, c.HiLight);
    Fill(b, 1, 1, 2, 2, c.HiLight);
    Fill(b, 1, 2, 2, bottom + 1, c.Back);
    left = 2;
    span -= 2;
  }
  if (!(Clip & tcRight)) {
    Fill(b, w - 1, 2, w, bottom + 1, c.Color);
    Fill(b, w - 2, 1, w - 1, 2, c.Color);
    Fill(b, w - 2, 2, w - 1, bottom + 1, c.DkShadow);
    span -= 2;
  }
  Fill(b, left, 0, left + span, 1, c.HiLight);
  Fill(b, left, 1, left + span, h + 2, c.Back);
  return ToImage(std::move(bitmap), u"tab");
}

// --- Unit ---------------------------------------------------------------------------

const TObjectClass*& TabControlThemeClass() {
  static const TObjectClass* theme_class = nullptr;
  return theme_class;
}

void StartSimpleTabControlThemeUnit() { TabControlThemeClass() = &TSimpleTabControlTheme::ClassInfo(); }

TFrameTabControlTheme* GetTabControlTheme(gui::TControlStyles* Styles) {
  const TObjectClass* theme_class = TabControlThemeClass();
  if (!Styles || !theme_class) return nullptr;
  return dynamic_cast<TFrameTabControlTheme*>(GetControlTheme(Styles, u"tabctrl", *theme_class));
}

}  // namespace controls
