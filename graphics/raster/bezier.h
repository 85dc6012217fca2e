// The cubic Bezier polynomial of one coordinate.
#pragma once

namespace raster {

// C0 (1 - T)^3 + 3 C1 T (1 - T)^2 + 3 C2 T^2 (1 - T) + C3 T^3, in double precision.
inline double BezierValue(float C0, float C1, float C2, float C3, double T) {
  const double s = 1 - T;
  return C0 * s * s * s + 3 * C1 * T * s * s + 3 * C2 * T * T * s + C3 * T * T * T;
}

}  // namespace raster
