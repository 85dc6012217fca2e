// Colour shifts of generated images (button skins): hue, saturation and
// lightness moved in the HSL model on a 0 .. 255 scale.
//
// The shift itself belongs to the scene model, which installs it here when it
// starts; without it (a program or test that links no scene model) the
// pictures keep their colours.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "graphics/raster/bitmap.h"

namespace text {

// Shifts every pixel of Rect (cut to the bitmap) of a 32-bit bitmap with
// straight colours: hue by Hue degrees (Hue * 256 / 360 on the scale,
// wrapping), saturation and lightness by Saturation and Lightness percent
// (* 256 / 100, each clamped to 0 .. 255). Alpha stays.
using TAdjustHueSaturationLightnessHook = void (*)(raster::TDirectBitmap* Bitmap, const core::TRect& Rect,
                                                   int32_t Hue, int32_t Saturation, int32_t Lightness);
// Installs Hook (nil: none) and answers the previous one. Any thread.
TAdjustHueSaturationLightnessHook SetAdjustHueSaturationLightnessHook(TAdjustHueSaturationLightnessHook Hook);

// Calls the installed hook; does nothing without one, for a nil bitmap or
// when all three shifts are 0.
void AdjustHueSaturationLightness(raster::TDirectBitmap* Bitmap, const core::TRect& Rect, int32_t Hue,
                                  int32_t Saturation, int32_t Lightness);

}  // namespace text
