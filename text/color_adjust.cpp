#include "text/color_adjust.h"

#include <algorithm>
#include <cmath>

#include "graphics/raster/pixel_format.h"

namespace text {
namespace {

double HueToChannel(double P, double Q, double T) {
  if (T < 0) T += 1;
  if (T >= 1) T -= 1;
  if (T < 1.0 / 6) return P + (Q - P) * 6 * T;
  if (T < 0.5) return Q;
  if (T < 2.0 / 3) return P + (Q - P) * (2.0 / 3 - T) * 6;
  return P;
}

uint8_t ToByte(double V) { return uint8_t(std::clamp(std::lround(V * 255), 0L, 255L)); }

}  // namespace

THsl RgbToHsl(uint8_t R, uint8_t G, uint8_t B) {
  const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
  const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
  THsl hsl;
  hsl.L = (hi + lo) / 2 * 255;
  if (hi == lo) return hsl;  // grey: no hue, no saturation
  const double d = hi - lo;
  const double l = (hi + lo) / 2;
  hsl.S = (l > 0.5 ? d / (2 - hi - lo) : d / (hi + lo)) * 255;
  double h;
  if (hi == r)
    h = (g - b) / d + (g < b ? 6 : 0);
  else if (hi == g)
    h = (b - r) / d + 2;
  else
    h = (r - g) / d + 4;
  hsl.H = h / 6 * 256;
  return hsl;
}

void HslToRgb(const THsl& Hsl, uint8_t& R, uint8_t& G, uint8_t& B) {
  const double h = Hsl.H / 256, s = Hsl.S / 255, l = Hsl.L / 255;
  if (s <= 0) {
    R = G = B = ToByte(l);
    return;
  }
  const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const double p = 2 * l - q;
  R = ToByte(HueToChannel(p, q, h + 1.0 / 3));
  G = ToByte(HueToChannel(p, q, h));
  B = ToByte(HueToChannel(p, q, h - 1.0 / 3));
}

void AdjustHueSaturationLightness(raster::TDirectBitmap* Bitmap, const core::TRect& Rect, int32_t Hue,
                                  int32_t Saturation, int32_t Lightness) {
  if (!Bitmap || Bitmap->PixelFormat()->BytesPerPixel() != 4) return;
  if (Hue == 0 && Saturation == 0 && Lightness == 0) return;
  const int32_t left = std::max(Rect.Left, 0), right = std::min(Rect.Right, Bitmap->Width());
  const int32_t top = std::max(Rect.Top, 0), bottom = std::min(Rect.Bottom, Bitmap->Height());
  // In 64 bits: the shifts come from keys and may be any integer.
  const double dh = double(int64_t(Hue) * 256 % (360 * 256)) / 360;
  const double ds = double(Saturation) * 256 / 100, dl = double(Lightness) * 256 / 100;
  for (int32_t y = top; y < bottom; ++y) {
    auto* row = reinterpret_cast<raster::TFColorA*>(Bitmap->Lines32(y));
    for (int32_t x = left; x < right; ++x) {
      raster::TFColorA& c = row[x];
      THsl hsl = RgbToHsl(c.R, c.G, c.B);
      hsl.H = std::fmod(hsl.H + dh, 256);
      if (hsl.H < 0) hsl.H += 256;
      hsl.S = std::clamp(hsl.S + ds, 0.0, 255.0);
      hsl.L = std::clamp(hsl.L + dl, 0.0, 255.0);
      HslToRgb(hsl, c.R, c.G, c.B);
    }
  }
}

}  // namespace text
