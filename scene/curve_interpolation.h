// Easing curves: a cubic Bezier that can be evaluated at a parameter, solved
// for an abscissa by halving its parameter range, or flattened once into a
// list of linear segments for fast repeated lookups.
//
// The curve's abscissa is taken to grow with the parameter (true for control
// points inside the unit square between (0, 0) and (1, 1)); an abscissa outside
// the curve is extrapolated along its first or last flat piece.
//
// Bounds: the halving stops at a fixed depth, so control points that never
// give a flat range (NaN, infinities, huge values) cost a bounded amount of work
// and answer NaN or an extrapolation, never a deep recursion; a piece of zero
// width has slope 0.
//
// Threads: GetPoint and FindY only read; Prepare belongs to the curve's owner;
// Evaluate writes only the lookup cursor (atomically), so a prepared curve may
// be evaluated from several threads at once.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "core/float_geometry.h"
#include "core/list.h"
#include "core/ref_object.h"
#include "graphics/raster/bezier.h"

namespace scene {

// A + (B - A) * T per coordinate, in single precision.
inline core::TFloatPoint LerpFloatPoint(const core::TFloatPoint& A, const core::TFloatPoint& B, float T) {
  return {A.X + (B.X - A.X) * T, A.Y + (B.Y - A.Y) * T};
}

// One linear piece of a flattened curve, from abscissa X0 (ordinate Y0) to X1.
class TKusochek : public core::TRefObject {
 public:
  double X0 = 0, X1 = 0, Slope = 0, Y0 = 0;
};

// The deepest halving of FindY and of Subdivide. A flattened curve has at most
// 2^10 pieces: easing curves with control points within +-100 of the unit
// square need fewer (about 500 at most), while points that never flatten
// (huge ones) would otherwise cost each compiled call a piece per step of a
// deeper bound.
constexpr int32_t kMaxFindDepth = 48;
constexpr int32_t kMaxSubdivideDepth = 10;

class TCurveSeparator : public core::TRefObject {
 public:
  // The pieces in parameter order, made by the first Prepare (the list owns
  // them); nil before.
  core::TList* Segments = nullptr;
  // The piece found by the last lookup.
  std::atomic<int32_t> Cursor{0};

  virtual core::TFloatPoint GetPoint(double T) const = 0;

  // Flattens the parameter range [A, B] into pieces that stay within sqrt(Eps)
  // of the curve (halving until flat or at the depth bound).
  void Prepare(double A, double B, double Eps);
  // The ordinate at abscissa X by halving [A, B]; no pieces are needed.
  double FindY(double A, double B, double X, double Eps) const;
  // The piece for X, starting from the cursor and walking one piece at a time;
  // a curve never prepared fails an assertion.
  TKusochek* FindSegment(double X);
  // (X - X0) * Slope + Y0 on the piece for X; X itself when there is none.
  double Evaluate(double X);

  int32_t SegmentCount() const { return Segments ? Segments->Count() : 0; }
  TKusochek* Segment(int32_t I) const { return static_cast<TKusochek*>(Segments->GetItem(I)); }

 protected:
  void Dispose() override;

 private:
  void Subdivide(double A, double B, double Eps, int32_t Depth);
};

// The flatness test of a parameter range: the curve at a quarter, half and
// three quarters of [A, B] lies within Eps (squared, single precision) of the
// chord from Pa to Pb at the same fractions.
template <class TCurve>
bool IsFlatRange(const TCurve& Curve, double A, double B, double Eps, core::TFloatPoint& Pa,
                 core::TFloatPoint& Pb, core::TFloatPoint& Pm) {
  Pa = Curve.GetPoint(A);
  Pb = Curve.GetPoint(B);
  Pm = Curve.GetPoint((A + B) / 2);
  const core::TFloatPoint pq = Curve.GetPoint(0.75 * A + 0.25 * B);
  const core::TFloatPoint pr = Curve.GetPoint(0.25 * A + 0.75 * B);
  auto near = [&Pa, &Pb, Eps](const core::TFloatPoint& P, float T) {
    const core::TFloatPoint c = LerpFloatPoint(Pa, Pb, T);
    const float dx = P.X - c.X, dy = P.Y - c.Y;
    return dx * dx + dy * dy <= float(Eps);
  };
  return near(Pm, 0.5f) && near(pq, 0.25f) && near(pr, 0.75f);
}

// FindY over any curve with GetPoint (the spline function uses it on control
// points of its own call).
template <class TCurve>
double FindCurveY(const TCurve& Curve, double A, double B, double X, double Eps) {
  core::TFloatPoint pa, pb, pm;
  for (int32_t depth = 0;; ++depth) {
    if (IsFlatRange(Curve, A, B, Eps, pa, pb, pm) || depth >= kMaxFindDepth) {
      if (pb.X == pa.X) return pa.Y;  // zero width: slope 0
      return (double(pb.Y) - pa.Y) * (X - pa.X) / (double(pb.X) - pa.X) + pa.Y;
    }
    const double m = (A + B) / 2;
    if (X > pm.X)
      A = m;
    else
      B = m;
  }
}

// The four control points of a cubic Bezier and its point at a parameter.
struct TBezierPoints {
  core::TFloatPoint P0, P1, P2, P3;
  core::TFloatPoint GetPoint(double T) const {
    return {float(raster::BezierValue(P0.X, P1.X, P2.X, P3.X, T)),
            float(raster::BezierValue(P0.Y, P1.Y, P2.Y, P3.Y, T))};
  }
};

class TCubicBezier : public TCurveSeparator {
 public:
  core::TFloatPoint P0, P1, P2, P3;
  core::TFloatPoint GetPoint(double T) const override { return TBezierPoints{P0, P1, P2, P3}.GetPoint(T); }
};

}  // namespace scene
