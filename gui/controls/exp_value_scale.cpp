#include "gui/controls/exp_value_scale.h"

#include <cmath>

#include "core/exceptions.h"
#include "ini/localisation.h"

namespace controls {

namespace {
constexpr double Epsilon = 1e-7;
}  // namespace

void TExpValueScale::Init(double Curvature, double Minimum, double Maximum, double PositionRange) {
  XYL_ASSERT(PositionRange > Epsilon, "the position range of an exponential scale must be positive");
  XYL_ASSERT(std::fabs(Curvature) > Epsilon, "an exponential scale needs a curvature other than 0");
  const double span = Maximum - Minimum;
  XYL_ASSERT(std::fabs(span) > Epsilon, "an exponential scale needs a value range");
  // expm1 keeps e^k - 1 exact for a small curvature.
  const double growth = std::expm1(Curvature);
  MinValue = Minimum;
  ValueFactor = span / growth;
  PositionFactor = growth / span;
  Rate = Curvature / PositionRange;
  InvRate = PositionRange / Curvature;
  SetDecimals(1, 7);
}

void TExpValueScale::SetDecimals(int32_t Value, int32_t Position) {
  ValueDecimals = Value;
  PositionDecimals = Position;
}

double TExpValueScale::ToValue(double Position) const {
  return (std::exp(Position * Rate) - 1) * ValueFactor + MinValue;
}

double TExpValueScale::ToPosition(double Value) const {
  const double argument = (Value - MinValue) * PositionFactor + 1;
  // Written so that NaN fails too: the logarithm is only taken of what it admits.
  if (!(argument > 0)) return 0;
  return std::log(argument) * InvRate;
}

core::UString TExpValueScale::PositionTextToValueText(const core::UString& Text) const {
  double position = 0;
  if (!ini::TryStrToFloatAnySep(Text, position)) position = 0;
  double value = ToValue(position);
  // A position far past the range overflows; the text then says the minimum
  // rather than "inf", which no field reads back.
  if (!std::isfinite(value)) value = MinValue;
  return ini::FormatFloatSep(value, ValueDecimals, 0);
}

core::UString TExpValueScale::ValueTextToPositionText(const core::UString& Text) const {
  double value = MinValue;
  if (!ini::TryStrToFloatAnySep(Text, value)) value = MinValue;
  double position = ToPosition(value);
  if (!std::isfinite(position)) position = 0;
  return ini::FormatFloatSep(position, PositionDecimals, u'.');
}

}  // namespace controls
