/*
 * Flattens a curve into straight pieces and answers lookups from them. Prepare has to run before
 * Evaluate, which takes a piece from FindSegment and applies its line. Each lookup starts at the
 * piece the previous one left in Cursor, so neighbouring abscissas cost few steps.
 */
#include "scene/curve_interpolation.h"

#include <algorithm>

#include "core/exceptions.h"

namespace scene {

void TCurveSeparator::Dispose() {
  if (Segments) {
    Segments->FreeItems();
    core::FreeAndNilObj(Segments);
  }
  TRefObject::Dispose();
}

void TCurveSeparator::Prepare(double A, double B, double Eps) {
  if (Segments)
    Segments->FreeItems();
  else
    Segments = core::Create<core::TList>();
  Cursor.store(0, std::memory_order_relaxed);
  Subdivide(A, B, Eps, 0);
}

void TCurveSeparator::Subdivide(double A, double B, double Eps, int32_t Depth) {
  core::TFloatPoint pa, pb, pm;
  if (IsFlatRange(*this, A, B, Eps, pa, pb, pm) || Depth >= kMaxSubdivideDepth) {
    TKusochek* piece = core::Create<TKusochek>();
    piece->X0 = pa.X;
    piece->X1 = pb.X;
    piece->Slope = pb.X == pa.X ? 0.0f : (pb.Y - pa.Y) / (pb.X - pa.X);
    piece->Y0 = pa.Y;
    Segments->Add(piece);
    return;
  }
  const double m = (A + B) / 2;
  // The left half goes first, so pieces are appended in parameter order, which the walk in
  // FindSegment relies on.
  Subdivide(A, m, Eps, Depth + 1);
  Subdivide(m, B, Eps, Depth + 1);
}

double TCurveSeparator::FindY(double A, double B, double X, double Eps) const {
  return FindCurveY(*this, A, B, X, Eps);
}

TKusochek* TCurveSeparator::FindSegment(double X) {
  XYL_ASSERT(Segments != nullptr, "TCurveSeparator: the curve was never prepared");
  const int32_t count = Segments->Count();
  if (count == 0) return nullptr;
  // The cursor is just a starting hint that another thread may move at any time, so relaxed order
  // is enough; the clamp keeps it inside the list.
  int32_t i = std::clamp(Cursor.load(std::memory_order_relaxed), 0, count - 1);
  void* const* items = Segments->List();
  auto piece = [items](int32_t I) { return static_cast<TKusochek*>(items[I]); };
  if (X < piece(i)->X0) {
    while (i > 0 && X < piece(i)->X0) --i;
  } else if (X > piece(i)->X1) {
    while (i < count - 1 && X > piece(i)->X1) ++i;
  }
  Cursor.store(i, std::memory_order_relaxed);
  return piece(i);
}

double TCurveSeparator::Evaluate(double X) {
  const TKusochek* piece = FindSegment(X);
  return piece ? (X - piece->X0) * piece->Slope + piece->Y0 : X;
}

}  // namespace scene
