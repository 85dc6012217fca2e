// Handing a loaded PNG image over to the system's bitmaps, and reading the
// embedded ICC profile of a PNG file.
//
// Pixels go out straight (not premultiplied) as blue, green, red (, alpha).
// Grey samples below 8 bits are scaled to 0..255 (i * 255 / (2^depth - 1));
// colours carry the image's gamma once (applied while decoding); a colour key
// (tRNS of a grey or truecolour image) gives alpha 0 to the matching pixels
// and palette entries take their alpha from tRNS. None of these raise.
#pragma once

#include <cstdint>
#include <vector>

#include "core/stream.h"
#include "graphics/codecs/png_image.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"

namespace codecs {

// "A8R8G8B8" for palette images and images with any transparency, else
// "A8R8G8B8" when Want32 and "R8G8B8" otherwise; nullptr without a header.
raster::TPixelFormat* GetPngPixelFormat(const TPNGObject& Png, bool Want32);

// Fills Bitmap (the image's size, in the format GetPngPixelFormat gives with
// Want32 = the bitmap has 32 bits per pixel), row 0 = the top image row.
// False for a mismatching bitmap, a palette image without a palette or with
// indexes outside it, and any other failure.
bool ConvertPngToBitmap(const TPNGObject& Png, raster::TDirectBitmap* Bitmap);

// Walks the PNG file from the stream's position and answers the inflated
// iCCP profile (at most MaxInflatedSize bytes), empty when there is none or
// it cannot be read. Leaves the stream where it stopped.
void ExtractPngICCProfile(std::vector<uint8_t>& Profile, core::TStream* Stream);

}  // namespace codecs
