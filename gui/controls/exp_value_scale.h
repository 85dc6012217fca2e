// TExpValueScale: maps a linear slider position 0..r onto a value range along
// an exponential curve, so that a slider over a wide range (a distance of
// 0..1000) still gives fine steps near one end, and converts texts both ways
// so that a slider and a number field showing the same setting stay in step.
//
//   value    = (e^(p k / r) - 1) (max - min) / (e^k - 1) + min
//   position = ln((v - min) (e^k - 1) / (max - min) + 1) r / k
//
// A positive curvature k gives fine control near the minimum, a negative one
// near the maximum.
//
// A plain value owned by its user; no state beyond its fields, any thread.
// Failure: Init raises core::EAssertionFailed on a degenerate range, curvature
// or position range; the mappings never raise and never answer NaN.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace controls {

struct TExpValueScale {
  double MinValue = 0;        // value at position 0
  double ValueFactor = 0;     // (max - min) / (e^k - 1)
  double PositionFactor = 0;  // (e^k - 1) / (max - min)
  double Rate = 0;            // k / position range
  double InvRate = 0;         // position range / k
  int32_t ValueDecimals = 1;
  int32_t PositionDecimals = 7;

  // Curvature k, the value range and the position range r. |k|, r and
  // |Maximum - Minimum| must each exceed 1e-7. Resets the decimals to 1 and 7.
  void Init(double Curvature, double Minimum, double Maximum, double PositionRange);
  void SetDecimals(int32_t Value, int32_t Position);

  // Position 0 gives the minimum, position r the maximum.
  double ToValue(double Position) const;
  // The inverse of ToValue. A value the curve never reaches (the logarithm's
  // argument not above 0: below the minimum for a positive curvature, past
  // the curve's limit for a negative one) maps to position 0; so does NaN.
  double ToPosition(double Value) const;

  // A position text (a comma or a point; 0 when unreadable) as a value text
  // with ValueDecimals and the system decimal separator.
  core::UString PositionTextToValueText(const core::UString& Text) const;
  // A value text (a comma or a point; the minimum when unreadable) as a
  // position text with PositionDecimals and ".", as track bars store it.
  core::UString ValueTextToPositionText(const core::UString& Text) const;
};

}  // namespace controls
