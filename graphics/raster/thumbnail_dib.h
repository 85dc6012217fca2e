// Thumbnails of images as DIBs for list and tree controls.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "graphics/raster/fast_dib.h"
#include "graphics/raster/image.h"

namespace raster {

// The image fitted into MaxWidth x MaxHeight (asserted >= 1) from its best
// mip level. Opaque pictures, and any picture when Opaque is set, become a
// 24-bit DIB drawn with the affine drawer (pictures with alpha composited over
// Color); otherwise a 32-bit DIB resized with ResizeBitmap32 over Color at
// alpha 0. NoEnlarge keeps a level smaller than the fitted size at its own
// size. Nil for a nil image, a missing level or a DIB that cannot be made.
core::TRef<TFastDIB> CreateThumbnailDib(TImage* Image, int32_t MaxWidth, int32_t MaxHeight, TFColor Color,
                                        bool NoEnlarge, bool Opaque);

}  // namespace raster
