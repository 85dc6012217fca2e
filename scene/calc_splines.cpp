/*
 * Answers the height of an easing curve at an abscissa, either by solving the curve afresh on each
 * call or, when the control points are constant, through a one-parameter replacement that owns a
 * curve prepared once. Both paths take the second control point off the stack first, since it was
 * pushed last.
 */
#include "scene/calc_splines.h"

#include <cmath>

#include "core/utf8.h"

namespace scene {

namespace {

bool IsFinitePoint(const core::TFloatPoint& P) { return std::isfinite(P.X) && std::isfinite(P.Y); }

core::UString OptName(const core::TFloatPoint& P1, const core::TFloatPoint& P2) {
  return core::UTF8ToUTF16("QSplineGraph-opt(" + FormatSplinePoint(P1) + ";" + FormatSplinePoint(P2) + ")");
}

}  // namespace

std::string FormatSplinePoint(const core::TFloatPoint& P) {
  return std::string(core::FloatToByteString(P.X, 5).View()) + ":" +
         std::string(core::FloatToByteString(P.Y, 5).View());
}

TQSplineGraph::TQSplineGraph(const core::UString& Name) : TMathFunc(Name, 5, true) {}

// With x, x1, y1, x2, y2 on the stack, the two pops leave x in Top, where the ordinate then
// overwrites it: five values become one.
void TQSplineGraph::Execute(TCalcStack& Stack) {
  TBezierPoints curve;
  curve.P2 = Stack.PopPoint();
  curve.P1 = Stack.PopPoint();
  curve.P3 = {1, 1};
  Stack.Top = FindCurveY(curve, 0, 1, Stack.Top, kSplineEps);
}

bool TQSplineGraph::Optimize(TCalcStack& Stack, core::TRef<TCalcFunc>& Replacement) {
  if (Stack.Count < 4) return false;
  const core::TFloatPoint p2 = Stack.PopPoint();
  const core::TFloatPoint p1 = Stack.PopPoint();
  // A flattened curve of such points would only be the depth bound's worth of
  // pieces of NaN; the call then stays and fails when it runs.
  if (!IsFinitePoint(p1) || !IsFinitePoint(p2)) return false;
  core::TRef<TCubicBezier> curve = core::New<TCubicBezier>();
  curve->P0 = {0, 0};
  curve->P1 = p1;
  curve->P2 = p2;
  curve->P3 = {1, 1};
  // Prepare works from the points, so all four must be set before it.
  curve->Prepare(0, 1, kSplineEps);
  Replacement = core::New<TQSplineGraph_opt>(curve.Detach());
  return true;
}

TQSplineGraph_opt::TQSplineGraph_opt(TCubicBezier* Curve)
    : TCalcFunc(OptName(Curve->P1, Curve->P2), 1, true), Curve_(Curve) {}

void TQSplineGraph_opt::Dispose() {
  core::FreeAndNilObj(Curve_);
  TCalcFunc::Dispose();
}

void RegisterQSplineGraph(const core::UString& Name) {
  // The registry takes a reference of its own, so the function outlives this local one.
  core::TRef<TQSplineGraph> graph = core::New<TQSplineGraph>(Name);
  RegisterCalcFunction(graph.Get());
}

}  // namespace scene
