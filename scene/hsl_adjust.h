// Colours between RGB and an HSL model whose three components all run from 0
// to 255 (hue: 42.5 per sixth of the colour circle, red 0, green 85, blue
// 170), and the hue, saturation and lightness shift of a bitmap rectangle.
//
// The conversions keep no state (any thread). AdjustBitmapHSL writes only the
// part of its rectangle that lies on the bitmap and calls the process's
// loading policy (core/load_callback.h) after each row on the caller's thread.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "graphics/raster/bitmap.h"

namespace scene {

// (R, G, B), each 0 .. 255, become (H, S, L) in place, each rounded to the
// nearest integer (halves to even).
void RGBToHSL255(int32_t& R, int32_t& G, int32_t& B);
// (H, S, L) become (R, G, B) in place.
void HSLToRGB255(int32_t& H, int32_t& S, int32_t& L);
// One channel from the two lightness terms and a hue (wrapped once by 255).
int32_t HueToRGB255(double T1, double T2, double Hue);

// One colour shifted in the HSL model: HueStep (-255 .. 255) added to the hue
// and wrapped once into 0 .. 255, the two other steps added to saturation and
// lightness and clamped to 0 .. 255.
void ShiftColorHSL(uint8_t& R, uint8_t& G, uint8_t& B, int32_t HueStep, int64_t SaturationStep,
                   int64_t LightnessStep);

// Shifts every pixel of Rect (right and bottom exclusive; cut to the bitmap)
// of an "A8R8G8B8" bitmap (a TDirectBitmap or a TSysBitmap): hue by HueShift
// degrees (HueShift * 256 / 360 steps, wrapping), saturation and lightness by
// SaturationShift and LightnessShift percent (* 256 / 100 steps, clamped to
// 0 .. 255); alpha stays. Divisions truncate toward zero. Nothing happens when
// all three shifts are 0 or for another format or bitmap class. After each row
// core::LoadCallBack (Data) is asked whether to go on; false stops after that
// row.
void AdjustBitmapHSL(raster::TBitmap* Bitmap, const core::TRect& Rect, const void* Data, int32_t HueShift,
                     int32_t SaturationShift, int32_t LightnessShift);

}  // namespace scene
