// Images drawn into bitmaps of another size (from the smallest mip level that
// is still large enough) and scaled copies of images that fit a box.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/image.h"

namespace raster {

// Resamples Image into DestRect of Dest (asserted 32 resp. 24 bits per pixel).
// With UseMipLevels the level halves while the source rectangle stays at least
// twice the destination in both sides. Both rectangles are cut to their
// bitmaps; SourceRect is in level-0 pixels and cut to the chosen level.
void DrawImageScaled32(TDirectBitmap* Dest, TImage* Image, const core::TRect& DestRect,
                       const core::TRect& SourceRect, bool UseMipLevels);
void DrawImageScaled24(TDirectBitmap* Dest, TImage* Image, const core::TRect& DestRect,
                       const core::TRect& SourceRect, bool UseMipLevels);

// The largest size of the aspect ratio of W x H within the box, rounded to
// nearest (ties to even): (BoxWidth, min(round(H x BoxWidth / W), BoxHeight))
// when the box is relatively taller, else (min(round(W x BoxHeight / H),
// BoxWidth), BoxHeight). A picture side <= 0 counts as the missing picture's
// 3 x 2; a box side <= 0 gives 0 on the other side.
TSize FitSize(int32_t W, int32_t H, int32_t BoxWidth, int32_t BoxHeight);
// Size within Box and equal to it in at least one side.
bool IsFittedSize(TSize Size, TSize Box);

// A new image fitting the box, nil for a nil or empty image or a box side <= 0. An
// image that already fits comes back itself (ReleaseSource: the caller's
// reference passes to the result) or as a new image over its store. Otherwise
// the scaled copy is a new bitmap ("A8R8G8B8" with alpha, else "R8G8B8"); with
// NoEnlarge an image smaller than the fitted size in both sides keeps its
// size. With ReleaseSource the caller's reference to Image is released.
core::TRef<TImage> CreateScaledImage(TImage* Image, bool ReleaseSource, int32_t BoxWidth, int32_t BoxHeight,
                                     bool NoEnlarge, const core::UString& Name);

}  // namespace raster
