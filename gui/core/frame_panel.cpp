/*
 * Draws a panel: a tiled background picture or a plain colour, with one line of aligned text above
 * it. Changes to the text or the panel's own font go through RebuildText, which makes a new text
 * element from the font GetFont answers and passes it to LayoutText for placing. A resize needs
 * the placing alone. Font and colour changes are also announced to the children, whose fonts may
 * derive from the panel's.
 */
#include "gui/core/frame_panel.h"

#include <algorithm>
#include <cstring>

#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"

#include "render3d/draw_surface.h"

namespace gui {

namespace {

bool IsNotTransparent(uint32_t ARGB) { return (ARGB >> 24) != 0; }

}  // namespace

TFramePanel::TFramePanel(TDrawFrame* AFrame) : TFrameControl(AFrame) {}

TFramePanel* NewPanel(TDrawFrame* Frame, const core::UString& Name) {
  auto* panel = core::Create<TFramePanel>(Frame);
  panel->SetName(Name);
  return panel;
}

// While a background picture is set the colour is dropped, not kept for later.
void TFramePanel::SetColor(uint32_t C) {
  if (Background || raster::SameColor32(C, Color, true)) return;
  Invalidate();
  Color = C;
  // The children's text colours mix with the panel's colour.
  if (IsNotTransparent(C) && !OwnFontSet) NotifyChildrenFontChanged();
  Invalidate();
}

// With HandOver the caller's reference is taken over. This holds for the current picture too: the
// local reference then releases the surplus one on return.
void TFramePanel::SetBackground(raster::TImage* Bitmap, bool HandOver) {
  core::TRef<raster::TImage> bitmap = HandOver ? core::TRef<raster::TImage>::Adopt(Bitmap)
                                               : core::TRef<raster::TImage>(Bitmap);
  if (bitmap.Get() == Background.Get()) return;
  Background = std::move(bitmap);
  // The enlarged tile was built from the old picture.
  LaidTile_.Reset();
  Invalidate();
}

void TFramePanel::GetFont(text::TFontParams& F) {
  if (OwnFontSet)
    F = OwnFont;
  else
    TFrameControl::GetFont(F);
  // Applied after the choice of font, so the disabled colour replaces that of the panel's own font
  // as well.
  if (!GetEnabled()) {
    const TControlStyles* styles = GetControlStyles();
    F.Color = styles ? raster::ColorToFColor(styles->Shadow3D) : kDisabledTextColor;
  }
  if (IsNotTransparent(Color) && F.Transparent) F.BkColor = raster::ColorToFColor(Color);
}

void TFramePanel::SetFont(const text::TFontParams& F) {
  // The first call always goes through, even with a font equal to OwnFont, because it ends the
  // inheriting from the parent.
  if (OwnFontSet && text::SameFontParams(F, OwnFont)) return;
  OwnFont = F;
  OwnFontSet = 1;
  if (!Text.empty()) RebuildText();
  NotifyChildrenFontChanged();
}

// The string stored here is the Text that the panel draws.
void TFramePanel::SetStyleName(const core::UString& AText) {
  if (AText == Text) return;
  Text = AText;
  RebuildText();
}

void TFramePanel::RebuildText() {
  // Needed before the element goes: with an empty text LayoutText returns early and would not
  // invalidate the old text's area.
  Invalidate();
  TextElement.Reset();
  if (Frame && !Text.empty()) {
    text::TFontParams font;
    GetFont(font);
    TextElement = Frame->CreateTextElement(Text, 1, int32_t(Text.size()), font, text::tdNone);
  }
  LayoutText();
}

// Uses the Width and Height fields, since GetWidth and GetHeight answer the text's own size. In a
// panel 200 wide, a text of 80 starts at 120 when right-aligned and at 60 when centred; one wider
// than the panel starts at 0.
void TFramePanel::LayoutText() {
  if (!TextElement) return;
  const int32_t w = TextElement->GetTextWidth();
  text::TFontMetrics m;
  TextElement->GetFontMetrics(m);
  switch (TextAlignment) {
    case taLeft:
      TextX = 0;
      break;
    case taRight:
      TextX = std::max(0, SubClamped(Width, w));
      break;
    default:
      TextX = std::max(0, SubClamped(Width, w) / 2);
  }
  // Not held at 0: a font height of 26 in a panel 20 high gives -3, so the text sticks out equally
  // above and below.
  TextY = SubClamped(Height, m.Height) / 2;
  Baseline = AddClamped(TextY, m.Ascent);
  Invalidate();
}

void TFramePanel::SetTextAlignment(uint8_t A) {
  if (A == TextAlignment) return;
  TextAlignment = A;
  if (TextElement) {
    // Covers the old position; LayoutText invalidates again once TextX has moved.
    Invalidate();
    LayoutText();
  }
}

void TFramePanel::EnabledChanged() {
  TFrameControl::EnabledChanged();
  // The text takes the enabled or disabled colour.
  if (!OwnFontSet && TextElement) RebuildText();
}

// Answers the picture to tile with: Background itself when it is large enough or cannot be
// enlarged, otherwise a cached bitmap of repeated copies.
raster::TImage* TFramePanel::LaidTile() {
  if (LaidTile_ || !Background) return LaidTile_ ? LaidTile_.Get() : Background.Get();
  const raster::TSize size = Background->Params().Size;
  if (size.Width < 1 || size.Height < 1 || (size.Width >= kMinTileSide && size.Height >= kMinTileSide))
    return Background.Get();
  // Whole copies of the tile, so the grid through (0, 0) lays the same pixels.
  auto repeated = [](int64_t Side) { return Side * ((kMinTileSide + Side - 1) / Side); };
  // Each side grows to its smallest multiple that reaches kMinTileSide. If that were 64, a side of
  // 10 would become 10 * (73 / 10) = 70, and a side of 100 would stay 100. The 64-bit sides keep
  // the product below from overflowing.
  const int64_t laidWidth = repeated(size.Width), laidHeight = repeated(size.Height);
  if (laidWidth * laidHeight > kMaxLaidPixels) return Background.Get();
  const int32_t w = int32_t(laidWidth), h = int32_t(laidHeight);
  raster::TDirectBitmap* source = Background->GetDirectBitmap();
  // The copy loop steps by the size in Params, so the pixels must really have that size.
  if (!source || !source->PixelFormat() || source->Width() != size.Width || source->Height() != size.Height)
    return Background.Get();
  core::TRef<raster::TDirectBitmap> laid = raster::TDirectBitmap::TryCreateUncleared(w, h, source->PixelFormat());
  if (!laid) return Background.Get();
  const size_t rowBytes = size_t(size.Width) * size_t(source->PixelFormat()->BytesPerPixel());
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = source->Lines8(y % size.Height);
    uint8_t* out = laid->Lines8(y);
    // w is a whole multiple of the tile's width, so the last copy ends exactly at the row's end.
    for (int32_t x = 0; x < w; x += size.Width, out += rowBytes) std::memcpy(out, in, rowBytes);
  }
  LaidTile_ = raster::CreateImageFromBitmap(laid.Detach(), true, Background->Params().Name);
  return LaidTile_ ? LaidTile_.Get() : Background.Get();
}

void TFramePanel::GetPaintRect(core::TRect& R) {
  if (Background || IsNotTransparent(Color)) RectUnion(R, {0, 0, Width, Height});
  // The text can reach beyond the panel, so its own rectangle is added.
  if (TextElement) {
    core::TRect r;
    TextElement->GetDrawRect(r, {TextX, TextY});
    RectUnion(R, r);
  }
}

void TFramePanel::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (Background)
    Canvas->TileBitmap({0, 0, Width, Height}, LaidTile(), {0, 0});
  else if (IsNotTransparent(Color))
    Canvas->FillRect({0, 0, Width, Height}, Color);
  if (TextElement)
    Canvas->DrawText(TextElement.Get(), {TextX, TextY}, raster::FColorToFColorA(TextElement->Font().Color, 255));
}

bool TFramePanel::ContainsPoint(int32_t X, int32_t Y) {
  return HitMode != hmTransparent && TFrameControl::ContainsPoint(X, Y);
}

void TFramePanel::MouseEvent(TMouseEx* Mouse) {
  // Click runs before the base class handles the event, and a nil Mouse is passed on unexamined.
  if (HitMode == hmClick && Mouse && Mouse->Kind == 1 && Mouse->Button == 1 && !Mouse->Captured) Click();
  TFrameControl::MouseEvent(Mouse);
}

// With a text the panel reports the text's size, not its own. The inherited SetWidth passes
// GetHeight on, so it then also asks for the font's height.
int32_t TFramePanel::GetWidth() { return TextElement ? TextElement->GetTextWidth() : Width; }

int32_t TFramePanel::GetHeight() {
  if (!TextElement) return Height;
  text::TFontMetrics m;
  TextElement->GetFontMetrics(m);
  return m.Height;
}

void TFramePanel::SetClipChildren(bool Clip) {
  if (bool(ClipChildren) == Clip) return;
  ClipChildren = Clip;
  if (Frame) Frame->SetClip({0, 0, Width, Height}, Clip);
}

void TFramePanel::Resized() {
  TFrameControl::Resized();
  // The frame keeps its own clip rectangle, which has to follow the new size.
  if (ClipChildren && Frame) Frame->SetClipRect({0, 0, Width, Height});
  LayoutText();
}

// The text element came from the frame, so it is released before the base class frees that frame.
void TFramePanel::Dispose() {
  Background.Reset();
  LaidTile_.Reset();
  TextElement.Reset();
  TFrameControl::Dispose();
}

}  // namespace gui
