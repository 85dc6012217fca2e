// 16.16 fixed-point sample positions and the bilinear weights over their
// fractions, shared by the affine drawers.
#pragma once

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
