// Removal of PNG's row filters (none, Sub, Up, Average, Paeth).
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

}  // namespace codecs
