// Removal of PNG's row filters (none, Sub, Up, Average, Paeth), and the
// byte swap that places an unfiltered 8-bit RGB row.
//
// UnfilterPngRow undoes filter Type on Count bytes of Row in place, against
// Above (the previous unfiltered row, all zeros before the first row of an
// image or pass); Bpp is the distance in bytes to the left neighbour (1 to
// 8). An unknown filter type leaves the row as it is. The vectorised variants
// chosen by core::SimdLevel() give the scalar result bit for bit.
#pragma once

#include <cstdint>

namespace codecs {

void UnfilterPngRow(uint8_t Type, uint8_t* Row, const uint8_t* Above, int32_t Count, int32_t Bpp);

// Dst[3i], Dst[3i + 1], Dst[3i + 2] := Src[3i + 2], Src[3i + 1], Src[3i] for
// Pixels pixels (red, green, blue to blue, green, red). Src and Dst hold
// 3 * Pixels bytes each, do not overlap, and nothing outside them is read
// or written. The AVX2 level gives the scalar result bit for bit; SSE2 runs
// the scalar loop (its shuffles cannot move single bytes).
void SwapRgbRow(const uint8_t* Src, uint8_t* Dst, int32_t Pixels);

}  // namespace codecs
