// The row loops behind the converters and the premultiply modes of bitmap copies.
//
// Every routine works on Count pixels of 4-byte B, G, R, A (or any byte plan,
// for the shuffle) and reads and writes only those pixels' bytes. Dest may
// equal Source (in place); other overlaps are not allowed.
//
// Vectorised: the shuffle of 3- or 4-byte pixels into 4-byte pixels (AVX2,
// chosen at run time; SSE2 for 4-byte sources otherwise), both premultiplies
// (AVX2 when available, else SSE2). Un-premultiply is a table loop; the other
// shuffles are branch-free word loops.
#pragma once

#include <cstdint>

namespace raster {

struct TConvertByte;

// The byte shuffle of a TByteConvertor plan.
void ShuffleBytesRow(const TConvertByte& Plan, uint8_t* Dest, const uint8_t* Source, int32_t Count);

// Colour bytes c of pixels with alpha a below 255 become (c * a) shr 8; alpha
// 0 gives all four bytes 0; alpha 255 pixels are copied unchanged.
void PremultiplyPixelsFast(uint8_t* Dest, const uint8_t* Source, int32_t Count);
// The same with c * a div 255 (exact).
void PremultiplyPixelsExact(uint8_t* Dest, const uint8_t* Source, int32_t Count);
// Colour bytes c of pixels with alpha a in 1..254 become
// min(255, ((65280 div a) * c) shr 8); alpha 0 and 255 pixels are copied.
void UnpremultiplyPixels(uint8_t* Dest, const uint8_t* Source, int32_t Count);

// True when the AVX2 loops are used on this machine.
bool RowLoopsUseAvx2();
// Switches the AVX2 loops off (or back on where the processor has them), so
// that tests and benchmarks can run the baseline loops; answers the old state.
bool SetRowLoopsUseAvx2(bool Use);

}  // namespace raster
