// The spline-graph function of the calculator: QSplineGraph(x, x1, y1, x2, y2)
// is the ordinate at abscissa x of the cubic Bezier from (0, 0) through the
// control points (x1, y1) and (x2, y2) to (1, 1), an easing curve in the unit
// square.
//
// With constant control points the compiler replaces a call by a
// TQSplineGraph_opt of one parameter that owns the curve flattened once;
// otherwise every call solves its own curve (nothing is kept between calls, so
// any number of threads may call the registered function at once).
#pragma once

#include <string>

#include "core/byte_string.h"
#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "scene/calc_utils.h"
#include "scene/curve_interpolation.h"

namespace scene {

// The squared deviation the spline curves are flattened and solved to.
constexpr double kSplineEps = 1e-6;

class TQSplineGraph : public TMathFunc {
 public:
  explicit TQSplineGraph(const core::UString& Name);
  void Execute(TCalcStack& Stack) override;
  // With the four control coordinates constant: a TQSplineGraph_opt over
  // their curve. Declines with fewer, or with control points that are not
  // finite as singles.
  bool Optimize(TCalcStack& Stack, core::TRef<TCalcFunc>& Replacement) override;
};

class TQSplineGraph_opt : public TCalcFunc {
 public:
  // Takes over one reference to a prepared curve.
  explicit TQSplineGraph_opt(TCubicBezier* Curve);
  TCubicBezier* Curve() const { return Curve_; }
  void Execute(TCalcStack& Stack) override { Stack.Top = Curve_->Evaluate(Stack.Top); }

 protected:
  void Dispose() override;

 private:
  TCubicBezier* Curve_;
};

// "x:y", each with at most 5 decimals, trailing zeros and point removed.
std::string FormatSplinePoint(const core::TFloatPoint& P);

// Registers a TQSplineGraph under Name.
void RegisterQSplineGraph(const core::UString& Name);

}  // namespace scene
