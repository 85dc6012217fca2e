// SaveBitmapAsBmp: a 16-, 24- or 32-bit bitmap as an uncompressed BMP file
// (the counterpart of bmp_reader.h).
#pragma once

#include "core/stream.h"
#include "graphics/raster/bitmap.h"

namespace raster {

// Writes Bitmap at the stream's position: the 14-byte file header, a 40-byte
// information header and the rows bottom-up, each padded with zero bytes to
// a multiple of 4. "R8G8B8", "A8R8G8B8" and "X1R5G5B5" pixels are written
// exactly as they lie in memory; a "R5G6B5" bitmap is written with bit-field
// masks (0xF800, 0x07E0, 0x001F) after the header, since plain 16-bit rows
// mean the 5-5-5 layout to every reader. Any other format is converted as it
// is written, a 24-bit one to "R8G8B8" and a 16- or 32-bit one to "A8R8G8B8"
// (straight alpha), so readers see the colours the bitmap holds. False, with
// nothing written, when either is nil, the format has another bit count, or
// the file would pass the 4 GiB its sizes can say. A short write raises
// core::EStreamWriteError (the stream then holds a partial file).
bool SaveBitmapAsBmp(TBitmap* Bitmap, core::TStream* Stream);

}  // namespace raster
