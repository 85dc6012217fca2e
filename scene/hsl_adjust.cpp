/*
 * Shifts hue, saturation and lightness over part of a bitmap. AdjustBitmapHSL checks the bitmap,
 * turns degrees and percentages into steps and hands each pixel to ShiftColorHSL, which converts
 * to HSL, adds the steps and converts back. The conversions work in place, so the same three
 * integers hold RGB before a call and HSL after it, or the reverse.
 */
#include "scene/hsl_adjust.h"

#include <algorithm>
#include <cmath>

#include "core/load_callback.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"

namespace scene {

namespace {

// Halves to even (the default rounding mode, which the program never changes).
int32_t HslRoundEven(double X) { return int32_t(std::nearbyint(X)); }

}  // namespace

void RGBToHSL255(int32_t& R, int32_t& G, int32_t& B) {
  const int32_t hi = std::max({R, G, B}), lo = std::min({R, G, B});
  const float l = float(hi + lo) * 0.5f;
  double h = 0, s = 0;
  if (hi != lo) {
    const double d = hi - lo;
    // Neither divisor can be 0, as hi != lo keeps the sum between 1 and 509. For hi 255 and lo 254
    // it is 511 - 509 = 2, giving 127.5.
    s = l < 128 ? d * 255 / (hi + lo) : d * 255 / (511 - hi - lo);
    if (R == hi)
      h = (G - B) / d;
    else if (G == hi)
      h = (B - R) / d + 2;
    else
      h = (R - G) / d + 4;
    // Magenta (255, 0, 255) takes the red branch with -1, so -42.5 wraps to 212.5.
    h *= 42.5;
    if (h < 0)
      h += 255;
    else if (h > 255)
      h -= 255;
  }
  R = HslRoundEven(h);
  G = HslRoundEven(s);
  B = HslRoundEven(l);
}

// Over the hue the channel climbs from T1 to T2 until 42.5, holds T2 until 127.5, falls back by
// 170 and then rests at T1.
int32_t HueToRGB255(double T1, double T2, double Hue) {
  if (Hue > 255)
    Hue -= 255;
  else if (Hue < 0)
    Hue += 255;
  double v;
  if (Hue < 42.5)
    v = T1 + (T2 - T1) * Hue / 42.5;
  else if (Hue < 127.5)
    v = T2;
  else if (Hue < 170)
    v = T1 + (T2 - T1) * (170 - Hue) / 42.5;
  else
    v = T1;
  return HslRoundEven(v * 255);
}

void HSLToRGB255(int32_t& H, int32_t& S, int32_t& L) {
  if (S == 0) {
    H = S = L;
    return;
  }
  // Copied first, because the results overwrite H, S and L while all three are still needed.
  const double h = H, s = S, l = L;
  const double t2 = l >= 128 ? (l + s - l * s / 255) / 255 : (255 + s) * l / 65025;
  const double t1 = l * 2 / 255 - t2;
  H = HueToRGB255(t1, t2, h + 85);
  S = HueToRGB255(t1, t2, h);
  L = HueToRGB255(t1, t2, h - 85);
}

void ShiftColorHSL(uint8_t& R, uint8_t& G, uint8_t& B, int32_t HueStep, int64_t SaturationStep,
                   int64_t LightnessStep) {
  int32_t h = R, s = G, l = B;
  RGBToHSL255(h, s, l);
  h += HueStep;
  if (h > 255)
    h -= 256;
  else if (h < 0)
    h += 256;
  // Summed and clamped in 64 bits, since a step may exceed int32_t; narrowing is harmless after
  // the clamp.
  s = int32_t(std::clamp<int64_t>(s + SaturationStep, 0, 255));
  l = int32_t(std::clamp<int64_t>(l + LightnessStep, 0, 255));
  HSLToRGB255(h, s, l);
  R = uint8_t(h);
  G = uint8_t(s);
  B = uint8_t(l);
}

namespace {

// Row Y of a 32-bit bitmap of a class with row access, or nil.
raster::TFColorA* Row32(raster::TBitmap* Bitmap, int32_t Y) {
  const raster::TBitmapClass* type = Bitmap->ClassType();
  if (type->InheritsFrom(raster::TDirectBitmap::StaticClass()))
    return reinterpret_cast<raster::TFColorA*>(static_cast<raster::TDirectBitmap*>(Bitmap)->Lines32(Y));
  if (type->InheritsFrom(raster::TSysBitmap::StaticClass()))
    return reinterpret_cast<raster::TFColorA*>(static_cast<raster::TSysBitmap*>(Bitmap)->ScanLines32(Y));
  return nullptr;
}

bool HasRows(raster::TBitmap* Bitmap) {
  const raster::TBitmapClass* type = Bitmap->ClassType();
  return type->InheritsFrom(raster::TDirectBitmap::StaticClass()) ||
         type->InheritsFrom(raster::TSysBitmap::StaticClass());
}

}  // namespace

void AdjustBitmapHSL(raster::TBitmap* Bitmap, const core::TRect& Rect, const void* Data, int32_t HueShift,
                     int32_t SaturationShift, int32_t LightnessShift) {
  if (HueShift == 0 && SaturationShift == 0 && LightnessShift == 0) return;
  // HasRows accepts just the classes Row32 can serve, so the loop below needs no nil check.
  if (!Bitmap || Bitmap->PixelFormat() != raster::pfA8R8G8B8.Get() || !HasRows(Bitmap)) return;
  // In 64 bits: the shifts come from settings and may be any integer. The hue
  // step is reduced to one turn first, so one wrap brings any shift back.
  const int32_t dh = int32_t(int64_t(HueShift) * 256 / 360 % 256);
  // 100 percent makes 256 steps, enough to drive any component to its limit: 40 + 256 clamps to
  // 255.
  const int64_t ds = int64_t(SaturationShift) * 256 / 100, dl = int64_t(LightnessShift) * 256 / 100;
  const int32_t left = std::max(Rect.Left, 0), right = std::min(Rect.Right, Bitmap->Width());
  const int32_t top = std::max(Rect.Top, 0), bottom = std::min(Rect.Bottom, Bitmap->Height());
  for (int32_t y = top; y < bottom; ++y) {
    raster::TFColorA* row = Row32(Bitmap, y);
    for (int32_t x = left; x < right; ++x) {
      raster::TFColorA& c = row[x];
      ShiftColorHSL(c.R, c.G, c.B, dh, ds, dl);
    }
    // Rows already shifted keep their new colours when the callback stops the loop.
    if (!core::LoadCallBack(Data)) break;
  }
}

}  // namespace scene
