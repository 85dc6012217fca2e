// The style set shared by the drawn controls of a form: the colour and font
// set read from the styles store (TColorStyles), the scale factors of its
// device and the default font. The per-class states come from the store.
//
// Scale factors are device pixels per inch / 96, made finite and bounded
// (kMinScaleFactor .. kMaxScaleFactor; anything not finite or not positive
// counts as 1) before any pixel size is derived from them, so that a broken
// setting or display report never makes an integer conversion undefined or
// a layout of absurd size.
// Threads: the GUI thread.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "text/font_params.h"

namespace gui {

class TFrameDevice;
class TStyleItem;
class TStyleState;
class TStylesStore;

// The colours and fonts of the common states of a store at one scale. States
// are borrowed from the store; colours are 32-bit straight-alpha colours
// (A << 24 | R << 16 | G << 8 | B). Without a store every state is nil, every
// colour 0 and every font the default user-interface font.
class TColorStyles : public core::TRefObject {
 public:
  // Store: borrowed, may be nil; the set is filled at Scale.
  TColorStyles(TStylesStore* Store, double Scale);

  TStylesStore* Store = nullptr;  // borrowed
  TStyleState* DefaultState = nullptr;  // "def" of "default"
  TStyleState* TextState = nullptr;     // "def" of "txt"
  TStyleState* SelTextState = nullptr;  // "sel" of "txt"
  TStyleState* InfoState = nullptr;     // "info" of "default"
  // The states' fonts with their sizes times the scale (the store's states
  // carry the unscaled default font).
  text::TFontParams DefaultFont, TextFont, SelTextFont;
  // DefaultFont with the text colour MixFColor(SelTextBack, DefaultColor, 96)
  // and DialogBack as second colour; MixedFont2 with that text colour only.
  text::TFontParams MixedFont, MixedFont2;
  raster::TColor32 DefaultBack = 0, TextBack = 0, SelTextBack = 0;
  raster::TColor32 DefaultColor = 0, TextColor = 0, SelTextColor = 0;
  // The store's "3DLight", "3DHiLight", "3DShadow", "3DDkShadow"; DefaultColor
  // where it has none.
  raster::TColor32 Light3D = 0, HiLight3D = 0, Shadow3D = 0, DkShadow3D = 0;
  raster::TColor32 InfoBack = 0;
  raster::TColor32 DialogBack = 0;  // "dlg" of "default"
  // Dark store: GradientColor(-0.2) and GradientColor(0.5); light store:
  // GradientColor(0.2) and MixColor32(SelTextBack, DefaultBack, 96).
  raster::TColor32 ShadeColor1 = 0, ShadeColor2 = 0;

  // Fills the set from the store at Scale (again after the store changed).
  void LoadColors(double Scale);

 protected:
  // For a descendant that fills the set once its own scale is known.
  explicit TColorStyles(TStylesStore* Store) : Store(Store) {}
};

// The item of that name in the store of Styles; nil without a store.
TStyleItem* GetStyleItem(const TColorStyles* Styles, const core::UString& Name);
// The store's dark flag; false without a store.
bool IsDarkScheme(const TColorStyles* Styles);

class TControlStyles : public TColorStyles {
 public:
  static constexpr double kMinScaleFactor = 0.5;
  static constexpr double kMaxScaleFactor = 8.0;

  // Store: the styles store the colours come from (borrowed; may be nil).
  // Device: its pixels per inch give the factors (nil: 96 on both axes). The
  // colour set is filled at ScaleFactorX; DefaultFont is the font of every
  // control that does not own one.
  TControlStyles(TStylesStore* Store, TFrameDevice* Device);

  // The factor of a pixels-per-inch value, bounded as above.
  static double ScaleFactorOf(double PixelsPerInch);

  double ScaleFactorX = 1, ScaleFactorY = 1;
  // One object other code may keep here; released with the set.
  core::TRefObject* Attachment = nullptr;

  // V times the factor, to the nearest integer with ties to even, clamped to
  // the 32-bit range.
  int32_t ScaleX(int32_t V) const;
  int32_t ScaleY(int32_t V) const;

 protected:
  void Dispose() override;
};

}  // namespace gui
