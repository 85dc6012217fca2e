// SaveBitmapAsPng: a bitmap as a PNG file of 8-bit channels (the
// counterpart of the PNG reader), for the clipboard's picture exchange.
#pragma once

#include "core/stream.h"
#include "graphics/raster/bitmap.h"

namespace codecs {

// Writes Bitmap at the stream's position: "A8R8G8B8" pixels (straight
// alpha) as colour type 6 (RGBA), every other format as its 24-bit colours
// (colour type 2, converted as it is written), filter 0 on every row, zlib
// at the default level. False, with nothing written, for nil arguments or an
// empty bitmap. A short write raises core::EStreamWriteError.
bool SaveBitmapAsPng(raster::TBitmap* Bitmap, core::TStream* Stream);

}  // namespace codecs
