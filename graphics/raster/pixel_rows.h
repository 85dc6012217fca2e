// The row loops behind the converters and the premultiply modes of bitmap copies.
//
// Every routine works on Count pixels of 4-byte B, G, R, A (or any byte plan,
// for the shuffle) and reads and writes only those pixels' bytes. Dest may
// equal Source (in place); other overlaps are not allowed.
//
// Vectorised: the shuffle of 3- or 4-byte pixels into 4-byte pixels, the drop
// of the fourth byte (AVX2 only), both
// premultiplies and un-premultiply, each at the level core::SimdLevel() answers
// (AVX2, SSE2 or scalar), with identical results at every level. The other
// shuffles are branch-free word loops.
#pragma once

#include <cstdint>

namespace raster {

struct TConvertByte;

// The byte shuffle of a TByteConvertor plan.
void ShuffleBytesRow(const TConvertByte& Plan, uint8_t* Dest, const uint8_t* Source, int32_t Count);

// Count 4-byte pixels into 3-byte ones: each pixel's first three bytes, the
// fourth dropped (alpha out of a 32-bit row). Dest may be Source.
void DropFourthBytesRow(uint8_t* Dest, const uint8_t* Source, int32_t Count);

// Colour bytes c of pixels with alpha a below 255 become (c * a) shr 8; alpha
// 0 gives all four bytes 0; alpha 255 pixels are copied unchanged.
void PremultiplyPixelsFast(uint8_t* Dest, const uint8_t* Source, int32_t Count);
// The same with c * a div 255 (exact).
void PremultiplyPixelsExact(uint8_t* Dest, const uint8_t* Source, int32_t Count);
// Colour bytes c of pixels with alpha a in 1..254 become
// min(255, ((65280 div a) * c) shr 8); alpha 0 and 255 pixels are copied.
void UnpremultiplyPixels(uint8_t* Dest, const uint8_t* Source, int32_t Count);

}  // namespace raster
