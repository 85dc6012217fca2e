#include "gui/core/list_theme.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "graphics/raster/affine_draw.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "gui/core/control_styles.h"
#include "gui/core/control_utils.h"
#include "gui/core/draw_frames.h"
#include "gui/core/styles_store.h"

namespace gui {

using raster::TColor32;

namespace {

TColor32 OpaqueThemeColor(const raster::TFColor& C) { return raster::FColorToFColorA(C, 255); }

void FillLine(render3d::TDrawSurfaceEx* Canvas, int32_t L, int32_t T, int32_t R, int32_t B, TColor32 Color) {
  if (L < R && T < B) Canvas->FillRect({L, T, R, B}, Color);
}

}  // namespace

TColor32 MapToSchemeColor(TColor32 Color, const TColor32* Ramp) {
  if (!Ramp) return Color;
  TColor32 out = Color & 0xFF000000u;
  for (int32_t shift : {0, 8, 16}) out |= Ramp[255 - ((Color >> shift) & 255)] & (TColor32(255) << shift);
  return out;
}

// --- The plain theme -------------------------------------------------------------

TListTheme::TListTheme(TColorStyles* AStyles) : Styles(AStyles) {
  core::AddRef(Styles);
  if (Styles) ItemTextColor = Styles->TextColor;
}

void TListTheme::Dispose() {
  core::FreeAndNilObj(Styles);
  TRefObject::Dispose();
}

bool TListTheme::GetItemColors(bool Active, bool Enabled, uint32_t ItemState, text::TFontParams& Font,
                               TColor32& FrameColor) {
  if (!Styles) return false;
  if (!Enabled) {
    Font = Styles->TextFont;
    Font.Color = raster::ColorToFColor(Styles->Light3D);
    FrameColor = OpaqueThemeColor(Font.BkColor);
    return true;
  }
  if (!(ItemState & (kListRowCurrent | kListRowSelected))) {
    Font = Styles->TextFont;
    return false;
  }
  if (Active) {
    Font = Styles->SelTextFont;
  } else {
    Font = Styles->TextFont;
    Font.BkColor = raster::AverageFColor(Font.BkColor, raster::ColorToFColor(Styles->Shadow3D));
    if (!(ItemState & kListRowCurrent))
      Font.BkColor = raster::AverageFColor(Font.BkColor, raster::ColorToFColor(Styles->TextBack));
  }
  FrameColor = OpaqueThemeColor(raster::MixFColor(Font.BkColor, Font.Color, 64));
  return true;
}

bool TListTheme::GetItemFont(bool Active, bool Enabled, uint32_t ItemState, text::TFontParams& Font) {
  TColor32 frame = 0;
  return GetItemColors(Active, Enabled, ItemState, Font, frame);
}

void TListTheme::DrawItemBackground(bool Active, bool Enabled, uint32_t ItemState, uint32_t PrevState,
                                    uint32_t /*NextState*/, render3d::TDrawSurfaceEx* Canvas, const core::TRect& R) {
  text::TFontParams font;
  TColor32 frame = 0;
  if (!Canvas || IsEmptyRect(R) || !GetItemColors(Active, Enabled, ItemState, font, frame)) return;
  const TColor32 back = OpaqueThemeColor(font.BkColor);
  Canvas->FillRect(R, back);
  if (frame == back) return;
  // A run of highlighted rows shows one outline: a row below another keeps
  // its top open.
  const bool joined = PrevState & (kListRowCurrent | kListRowSelected);
  if (joined) {
    FillLine(Canvas, R.Left, R.Top, R.Left + 1, R.Bottom - 1, frame);
    FillLine(Canvas, R.Right - 1, R.Top, R.Right, R.Bottom - 1, frame);
  } else {
    FillLine(Canvas, R.Left, R.Top, R.Right, R.Top + 1, frame);
    FillLine(Canvas, R.Left, R.Top + 1, R.Left + 1, R.Bottom - 1, frame);
    FillLine(Canvas, R.Right - 1, R.Top + 1, R.Right, R.Bottom - 1, frame);
  }
  FillLine(Canvas, R.Left, R.Bottom - 1, R.Right, R.Bottom, frame);
}

int32_t TListTheme::GetTextItemHeight(TDrawFrame* Frame) {
  if (!Frame) return 0;
  text::TFontParams font;
  if (Styles) font = Styles->TextFont;
  GetItemFont(true, true, 0, font);
  return AddClamped(Frame->GetFontMetrics(font).Height, AddClamped(ItemMargins[1], ItemMargins[3]));
}

// --- The gradient theme ---------------------------------------------------------

bool TMyListTheme::GetItemColors(bool /*Active*/, bool /*Enabled*/, uint32_t ItemState, text::TFontParams& Font,
                                 TColor32& /*FrameColor*/) {
  if (ItemState & kListRowSelected) return false;
  if (Styles) Font.Color = raster::ColorToFColor(Styles->TextColor);
  return true;
}

TColor32 TMyListTheme::RowColor(TColor32 Rgb, bool Active, bool Current) const {
  int32_t alpha = Active ? 255 : 128;
  TColor32 rgb = Rgb & 0x00FFFFFFu;
  if (!Current) {
    const TColor32 grey = (((rgb >> 16) & 255) + ((rgb >> 8) & 255) + (rgb & 255)) / 3;
    rgb = grey << 16 | grey << 8 | grey;
    alpha /= 2;
  }
  const TColor32* ramp = Styles && Styles->Store ? Styles->Store->Ramp.data() : nullptr;
  return MapToSchemeColor(TColor32(alpha) << 24 | rgb, ramp);
}

raster::TImage* TMyListTheme::SelectionImage(bool Current, bool Active, int32_t Height) {
  core::TRef<raster::TImage>& image = Images_[Current][Active];
  int32_t& kept = Heights_[Current][Active];
  if (image && kept == Height) return image.Get();
  image.Reset();
  kept = 0;
  core::TRef<raster::TDirectBitmap> bitmap = raster::TDirectBitmap::TryCreate(64, Height, raster::pfA8R8G8B8);
  if (!bitmap) return nullptr;
  const int32_t middle = Height / 2;
  const core::TRect whole{0, 0, 64, Height};
  FillVerticalGradient(bitmap.Get(), {0, 0, 64, middle}, whole, RowColor(0xDCEBFC, Active, Current),
                       RowColor(0xD1E5FC, Active, Current));
  FillVerticalGradient(bitmap.Get(), {0, middle, 64, Height}, whole, RowColor(0xD1E5FC, Active, Current),
                       RowColor(0xC2DCFC, Active, Current));
  image = raster::CreateImageFromBitmap(bitmap.Detach(), true, u"");
  kept = Height;
  return image.Get();
}

void TMyListTheme::DrawItemBackground(bool Active, bool Selected, uint32_t Flags, uint32_t TopEdge,
                                      uint32_t BottomEdge, render3d::TDrawSurfaceEx* Canvas, const core::TRect& R) {
  if (!Canvas || IsEmptyRect(R) || !Selected) return;
  const bool current = Flags & kListRowCurrent;
  const int32_t w = R.Right - R.Left;
  if ((Flags & kListRowSelected) && w > 2) {
    if (raster::TImage* image = SelectionImage(current, Active, R.Bottom - R.Top)) {
      render3d::TDrawTransform t;
      core::InitIdentityTransform2D(t);
      raster::SetLinearTransform(t, {float(w - 2) / 64.0f, 0}, {0, 1});
      t.Offset = {float(R.Left + 1), float(R.Top)};
      Canvas->DrawBitmapEx(image, R, t);
    }
  }
  if (!(Flags & (kListRowCurrent | kListRowSelected))) return;
  const TColor32 line = RowColor(0x7DA2CE, Active, current);
  const TColor32 corner = RowColor(0xAFC7E3, Active, current);
  const bool top = TopEdge == 0 || TopEdge == 2 || current;
  const bool bottom = BottomEdge == 0 || current;
  // Rounded ends: the corner colour one pixel inside each corner, the outer
  // corner pixels left open.
  auto edge = [&](int32_t Y) {
    FillLine(Canvas, R.Left + 1, Y, R.Left + 2, Y + 1, corner);
    FillLine(Canvas, R.Left + 2, Y, R.Right - 2, Y + 1, line);
    FillLine(Canvas, R.Right - 2, Y, R.Right - 1, Y + 1, corner);
  };
  if (top) edge(R.Top);
  if (bottom) edge(R.Bottom - 1);
  const int32_t sideTop = R.Top + (top ? 1 : 0), sideBottom = R.Bottom - (bottom ? 1 : 0);
  FillLine(Canvas, R.Left, sideTop, R.Left + 1, sideBottom, line);
  FillLine(Canvas, R.Right - 1, sideTop, R.Right, sideBottom, line);
}

void TMyListTheme::Dispose() {
  for (auto& row : Images_)
    for (auto& image : row) image.Reset();
  TListTheme::Dispose();
}

// --- The factory ------------------------------------------------------------------

core::TRef<TListTheme> NewListTheme(TColorStyles* Styles) { return core::New<TListTheme>(Styles); }

TListThemeFactory& ListThemeFactory() {
  static TListThemeFactory factory = NewListTheme;
  return factory;
}

namespace {

TListThemeFactory g_PreviousFactory = nullptr;

// On a dark store a factory installed before this one is asked first: the
// light gradient suits dark schemes only through its mapping.
core::TRef<TListTheme> NewMyListTheme(TColorStyles* Styles) {
  if (IsDarkScheme(Styles) && g_PreviousFactory)
    if (core::TRef<TListTheme> theme = g_PreviousFactory(Styles)) return theme;
  return core::New<TMyListTheme>(Styles);
}

}  // namespace

void InstallMyListThemeFactory() {
  // Chained once: a second link to itself would ask this factory for ever.
  static std::once_flag once;
  std::call_once(once, [] { g_PreviousFactory = std::exchange(ListThemeFactory(), NewMyListTheme); });
}

TListTheme* GetListTheme(TColorStyles* Styles) {
  TStyleItem* item = GetStyleItem(Styles, u"list");
  if (!item) return nullptr;
  core::TList* themes = item->GetThemeList();
  for (int32_t i = 0; i < themes->Count(); ++i)
    if (auto* theme = dynamic_cast<TListTheme*>(static_cast<core::TRefObject*>(themes->GetItem(i)))) return theme;
  TListThemeFactory factory = ListThemeFactory();
  core::TRef<TListTheme> theme = factory ? factory(Styles) : NewListTheme(Styles);
  if (!theme) theme = NewListTheme(Styles);
  themes->Add(static_cast<core::TRefObject*>(theme.Get()));
  return theme.Detach();
}

}  // namespace gui
