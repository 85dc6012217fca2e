#include "graphics/codecs/png_unfilter.h"

#include <cstdlib>

namespace codecs {
namespace {

// The predictor nearest to left + above - upper-left; ties go to left, then
// above.
inline uint8_t Paeth(int A, int B, int C) {
  const int pa = std::abs(B - C), pb = std::abs(A - C), pc = std::abs(A + B - 2 * C);
  if (pa <= pb && pa <= pc) return uint8_t(A);
  return pb <= pc ? uint8_t(B) : uint8_t(C);
}

void UnfilterScalar(uint8_t Type, uint8_t* Row, const uint8_t* Above, int32_t Count, int32_t Bpp) {
  switch (Type) {
    case 1:
      for (int32_t i = Bpp; i < Count; ++i) Row[i] = uint8_t(Row[i] + Row[i - Bpp]);
      break;
    case 2:
      for (int32_t i = 0; i < Count; ++i) Row[i] = uint8_t(Row[i] + Above[i]);
      break;
    case 3:
      for (int32_t i = 0; i < Count && i < Bpp; ++i) Row[i] = uint8_t(Row[i] + (Above[i] >> 1));
      for (int32_t i = Bpp; i < Count; ++i) Row[i] = uint8_t(Row[i] + ((Row[i - Bpp] + Above[i]) >> 1));
      break;
    case 4:
      for (int32_t i = 0; i < Count && i < Bpp; ++i) Row[i] = uint8_t(Row[i] + Above[i]);
      for (int32_t i = Bpp; i < Count; ++i)
        Row[i] = uint8_t(Row[i] + Paeth(Row[i - Bpp], Above[i], Above[i - Bpp]));
      break;
    default:
      break;
  }
}

}  // namespace

void UnfilterPngRow(uint8_t Type, uint8_t* Row, const uint8_t* Above, int32_t Count, int32_t Bpp) {
  UnfilterScalar(Type, Row, Above, Count, Bpp);
}

}  // namespace codecs
