// Bilinear stretching of a rectangle of an "A8R8G8B8" bitmap with 16-bit
// weights, corner-aligned (the first and last destination pixels sample the
// first and last source pixels of the rectangle).
//
// Rectangles are (left, top, right, bottom), right and bottom exclusive. The
// destination rectangle may reach outside the destination: only its visible
// pixels are written, each at its own position. Source rows and columns are
// clamped to the source rectangle cut to the source bitmap; an empty cut
// draws nothing. Formats are asserted.
#pragma once

#include "core/types.h"
#include "graphics/raster/sys_bitmap.h"

namespace raster {

// Into an "A8R8G8B8" destination; a result of alpha 0 is written as
// Background.
void ResizeBitmap32(TSysBitmap* Dest, TSysBitmap* Source, const core::TRect& DestRect,
                    const core::TRect& SourceRect, TColor32 Background);
// Composited over an "R8G8B8" destination by the result's straight alpha.
void ResizeBitmap32To24(TSysBitmap* Dest, TSysBitmap* Source, const core::TRect& DestRect,
                        const core::TRect& SourceRect);

}  // namespace raster
