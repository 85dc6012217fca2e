/*
 * Fills the colour and font set that drawn controls share and derives the scale factors of their
 * device. LoadColors reads states from the styles store, copies their fonts and colours into plain
 * fields and then mixes further colours from those fields, so the order of its assignments
 * matters. TControlStyles works out its factors first and then calls LoadColors with the
 * horizontal one. GetStyleItem and IsDarkScheme reach the store through the set and accept nil.
 */
#include "gui/core/control_styles.h"

#include <cmath>

#include "gui/core/draw_frames.h"
#include "gui/core/styles_store.h"
#include "render3d/draw_geometry.h"
#include "text/font_utils.h"

namespace gui {

namespace {

void ScaleFontSize(text::TFontParams& Font, double Scale) {
  // A scale that is zero, negative, infinite or not a number leaves the size as it was, so a bad
  // setting cannot yield an unusable font.
  if (std::isfinite(Scale) && Scale > 0) Font.Size = float(double(Font.Size) * Scale);
}

}  // namespace

// --- The colour set ------------------------------------------------------------

TColorStyles::TColorStyles(TStylesStore* AStore, double Scale) : Store(AStore) { LoadColors(Scale); }

void TColorStyles::LoadColors(double Scale) {
  if (!Store) {
    if (text::TFontUtils* utils = text::FontUtils())
      utils->GetDefaultFont(DefaultFont);
    else
      text::GetBuiltInDefaultFont(DefaultFont);
    ScaleFontSize(DefaultFont, Scale);
    // The five fonts are alike without a store, and the return leaves state pointers and colours
    // untouched.
    TextFont = SelTextFont = MixedFont = MixedFont2 = DefaultFont;
    return;
  }
  const float scale = float(Scale);
  DefaultState = Store->GetStyleState(u"default", u"def", scale);
  TextState = Store->GetStyleState(u"txt", u"def", scale);
  SelTextState = Store->GetStyleState(u"txt", u"sel", scale);
  InfoState = Store->GetStyleState(u"default", u"info", scale);

  DefaultFont = DefaultState->Font;
  TextFont = TextState->Font;
  SelTextFont = SelTextState->Font;
  // The fields are copies: scaling them leaves the store's states unscaled, so a second LoadColors
  // does not compound the scale. The mixed fonts are copied afterwards to inherit the scaled size.
  for (text::TFontParams* font : {&DefaultFont, &TextFont, &SelTextFont}) ScaleFontSize(*font, Scale);
  MixedFont = MixedFont2 = DefaultFont;

  DefaultBack = DefaultState->FillColor;
  TextBack = TextState->FillColor;
  SelTextBack = SelTextState->FillColor;
  InfoBack = InfoState->FillColor;
  DefaultColor = DefaultState->TextColor;
  TextColor = TextState->TextColor;
  SelTextColor = SelTextState->TextColor;
  DialogBack = Store->GetStyleState(u"default", u"dlg", scale)->FillColor;

  if (Store->Dark) {
    ShadeColor1 = Store->GradientColor(-0.2f);
    ShadeColor2 = Store->GradientColor(0.5f);
  } else {
    ShadeColor1 = Store->GradientColor(0.2f);
    ShadeColor2 = raster::MixColor32(SelTextBack, DefaultBack, 96);
  }

  // DefaultColor has to be loaded before this point because it is the fallback.
  Light3D = Store->GetNamedColor(u"3DLight", DefaultColor);
  HiLight3D = Store->GetNamedColor(u"3DHiLight", DefaultColor);
  Shadow3D = Store->GetNamedColor(u"3DShadow", DefaultColor);
  DkShadow3D = Store->GetNamedColor(u"3DDkShadow", DefaultColor);

  const raster::TFColor mixed =
      raster::MixFColor(raster::ColorToFColor(SelTextBack), raster::ColorToFColor(DefaultColor), 96);
  MixedFont.Color = mixed;
  MixedFont.BkColor = raster::ColorToFColor(DialogBack);
  MixedFont2.Color = mixed;
}

TStyleItem* GetStyleItem(const TColorStyles* Styles, const core::UString& Name) {
  return Styles && Styles->Store ? Styles->Store->GetStyleItem(Name) : nullptr;
}

bool IsDarkScheme(const TColorStyles* Styles) { return Styles && Styles->Store && Styles->Store->Dark; }

// --- The style set of a device ------------------------------------------------

double TControlStyles::ScaleFactorOf(double PixelsPerInch) {
  // 144 pixels per inch give 1.5; 24 give 0.25, which is raised to 0.5.
  const double factor = PixelsPerInch / 96.0;
  if (!std::isfinite(factor) || factor <= 0) return 1.0;
  return std::fmin(std::fmax(factor, kMinScaleFactor), kMaxScaleFactor);
}

// The base constructor chosen here just keeps the pointer, so the store is first read once the
// factors are known.
TControlStyles::TControlStyles(TStylesStore* AStore, TFrameDevice* Device) : TColorStyles(AStore) {
  if (Device) {
    ScaleFactorX = ScaleFactorOf(Device->PixelsPerInchX);
    ScaleFactorY = ScaleFactorOf(Device->PixelsPerInchY);
  }
  LoadColors(ScaleFactorX);
}

void TControlStyles::Dispose() {
  core::FreeAndNilObj(Attachment);
  TColorStyles::Dispose();
}

// At factor 1.5, 3 becomes 4.5 and then 4, while 5 becomes 7.5 and then 8.
int32_t TControlStyles::ScaleX(int32_t V) const { return render3d::RoundToInt32(double(V) * ScaleFactorX); }
int32_t TControlStyles::ScaleY(int32_t V) const { return render3d::RoundToInt32(double(V) * ScaleFactorY); }

}  // namespace gui
