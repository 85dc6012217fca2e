// Showing a bitmap as a window's per-pixel-alpha image.
#pragma once

#include <cstdint>

#include "graphics/raster/bitmap.h"
#include "render3d/dev3d_core.h"

namespace render3d {

// Opacity runs from 0 to 256: 256 keeps the image as it is, 128 halves it.
// Each pixel (B, G, R, A) becomes a := (A * Opacity) div 256 and, when
// a < 255, each colour c := (c * a) div 256 (a pixel left at 255 keeps its
// colour). Values outside 0 .. 256 are clamped to it.
//
// Sets the window's extended style to layered (and click-through when asked),
// replacing the old one, then shows the image at the window's position; the
// window takes the image's size.
// False when the window is unknown or the image cannot be made or shown.
bool UpdateLayeredWindowImage(TWindowHandle Window, raster::TBitmap* Bitmap, int32_t Opacity,
                              bool ClickThrough);

// The layered opacity of an alpha of 0 .. 255: 255 (opaque) maps to 256 so
// that an opaque form stays opaque; the rest pass unchanged.
constexpr int32_t LayeredOpacityOfAlpha(uint8_t Alpha) { return Alpha == 255 ? 256 : Alpha; }

}  // namespace render3d
