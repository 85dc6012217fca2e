// The blends of the GDI drawer onto 24-bit bitmaps, in integer arithmetic.
//
// Both routines work byte by byte on the first three bytes of each pixel, so
// they serve "R8G8B8" and "B8G8R8" destinations alike (the source's bytes
// must be in the same order). Per channel, with weight k in 0 .. 256:
//   p := p + (k * (s - p)) div 256        (div truncating toward zero)
//
// Each has a scalar, an SSE2 and an AVX2 variant, chosen by core::SimdLevel();
// all give identical bytes.
//
// Rect is in destination pixels; Offset is where its top-left lies in the
// source. Both must lie inside their bitmaps (the callers clip first): a rect
// or offset outside fails an assertion. Threads: none shared; the bitmaps
// belong to the caller.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "graphics/raster/sys_bitmap.h"

namespace render3d {

// Dest and Source 24 bits per pixel; D is the weight of the source (0 .. 256).
void BlendConst24(raster::TSysBitmap* Dest, raster::TSysBitmap* Source, const core::TRect& Rect,
                  core::TPoint Offset, int32_t D);

// Source 32 bits with straight alpha in byte 3, colour bytes in the
// destination's order. The weight of each pixel is k := alpha when D > 255,
// else (alpha * D) div 256; pixels with k = 0 stay as they are.
void BlendAlpha24(raster::TSysBitmap* Dest, raster::TSysBitmap* Source, const core::TRect& Rect,
                  core::TPoint Offset, int32_t D);

// One row of each: Count pixels (the building blocks, exposed for the tests
// and benchmarks of each level).
void BlendConstRow24(uint8_t* Dest, const uint8_t* Source, int32_t Count, int32_t D);
void BlendAlphaRow24(uint8_t* Dest, const uint8_t* Source, int32_t Count, int32_t D);

}  // namespace render3d
