// Colour shifts of generated images (button skins): hue, saturation and
// lightness moved in the HSL model on a 0 .. 255 scale.
//
// Pure pixel code over the caller's bitmap; any thread, one bitmap per call.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_types.h"

namespace text {

// HSL of a colour, each 0 .. 255 (hue below 256, wrapping).
struct THsl {
  double H = 0, S = 0, L = 0;
};
THsl RgbToHsl(uint8_t R, uint8_t G, uint8_t B);
// Rounded to the nearest byte.
void HslToRgb(const THsl& Hsl, uint8_t& R, uint8_t& G, uint8_t& B);

// Shifts every pixel of Rect (cut to the bitmap) of a 32-bit bitmap with
// straight colours: hue by Hue degrees (Hue * 256 / 360 on the scale,
// wrapping), saturation and lightness by Saturation and Lightness percent
// (* 256 / 100, each clamped to 0 .. 255). Alpha stays. No shift at all leaves
// the pixels exactly as they are; a bitmap not of 4 bytes per pixel is left
// alone.
void AdjustHueSaturationLightness(raster::TDirectBitmap* Bitmap, const core::TRect& Rect, int32_t Hue,
                                  int32_t Saturation, int32_t Lightness);

}  // namespace text
