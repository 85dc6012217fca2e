// 16.16 fixed-point sample positions and the bilinear weights over their
// fractions, shared by the affine drawers.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "core/float_geometry.h"

namespace raster {

// A source position: integer part in the high 16 bits, fraction in the low 16
// bits of each coordinate. The coordinates are added to separately and wrap
// (as 32-bit words) rather than overflow.
struct TFixedPoint {
  int32_t X = 0, Y = 0;
};

inline TFixedPoint AddFixed(TFixedPoint A, TFixedPoint B) {
  return {int32_t(uint32_t(A.X) + uint32_t(B.X)), int32_t(uint32_t(A.Y) + uint32_t(B.Y))};
}

// The nearest integer (ties to even) of 65536 * V - 0.5, in single precision;
// out-of-range values saturate.
inline int32_t FloatToFixed(float V) {
  const float f = std::nearbyint(65536.0f * V - 0.5f);
  if (!(f == f)) return 0;
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return int32_t(f);
}
inline TFixedPoint PointToFixed(const core::TFloatPoint& P) { return {FloatToFixed(P.X), FloatToFixed(P.Y)}; }
inline float FixedToFloat(int32_t V) { return float(V) / 65536.0f; }

// Weights of the four taps from the 16-bit fractions; they sum to 65536.
struct TBilinearWeights {
  uint32_t W00, W10, W01, W11;
};
inline TBilinearWeights BilinearWeights(uint32_t FX, uint32_t FY) {
  const uint32_t w11 = (FX * FY) >> 16;
  return {65536 - FX - FY + w11, FX - w11, FY - w11, w11};
}
inline uint32_t BilinearSum(const TBilinearWeights& W, uint32_t C00, uint32_t C10, uint32_t C01,
                            uint32_t C11) {
  return W.W00 * C00 + W.W10 * C10 + W.W01 * C01 + W.W11 * C11;
}

// The bilinear sample of four 8-bit channels in SSE2, bit for bit
// BilinearSum(...) shr 16 per channel: Top holds taps 00 and 10 (4 bytes
// each, low first), Bottom taps 01 and 11; the answer has the channels in
// 16-bit lanes 0 .. 3. The products of channels and 16-bit weights are put
// together from their low and high halves. The weight 65536 (no fraction at
// all) does not fit 16 bits; that sample is tap 00 itself, as the sum gives.
inline __m128i BilinearSampleSse2(__m128i Top, __m128i Bottom, uint32_t FX, uint32_t FY) {
  const __m128i zero = _mm_setzero_si128();
  if (FX == 0 && FY == 0) return _mm_unpacklo_epi8(Top, zero);
  const TBilinearWeights w = BilinearWeights(FX, FY);
  const __m128i top = _mm_unpacklo_epi8(Top, zero), bottom = _mm_unpacklo_epi8(Bottom, zero);
  const __m128i wt = _mm_unpacklo_epi64(_mm_set1_epi16(int16_t(w.W00)), _mm_set1_epi16(int16_t(w.W10)));
  const __m128i wb = _mm_unpacklo_epi64(_mm_set1_epi16(int16_t(w.W01)), _mm_set1_epi16(int16_t(w.W11)));
  const __m128i tl = _mm_mullo_epi16(top, wt), th = _mm_mulhi_epu16(top, wt);
  const __m128i bl = _mm_mullo_epi16(bottom, wb), bh = _mm_mulhi_epu16(bottom, wb);
  const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(tl, th), _mm_unpackhi_epi16(tl, th)),
                                    _mm_add_epi32(_mm_unpacklo_epi16(bl, bh), _mm_unpackhi_epi16(bl, bh)));
  return _mm_packs_epi32(_mm_srli_epi32(sum, 16), zero);
}

// The two taps of one axis at a clamped integer part: below 0 both are 0, at
// or past Last both are Last, else I and I + 1.
inline void ClampedTaps(int32_t I, int32_t Last, int32_t& T0, int32_t& T1) {
  if (I < 0) {
    T0 = T1 = 0;
  } else if (I >= Last) {
    T0 = T1 = Last;
  } else {
    T0 = I, T1 = I + 1;
  }
}

}  // namespace raster
