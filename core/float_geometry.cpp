/*
 * Arithmetic on small float structs: rectangles, flat and 3D points and vectors, bases, and a
 * transform with two axes and an offset. Larger operations are composed from the simple ones, and
 * divisions are guarded by IsNonZero, with degenerate input returned unchanged or mapped to zero.
 * Converting into a basis multiplies by its stored InvDet, so that has to be set for the current
 * axes first; InitFlatBasis does it for flat ones. Integer bounds are gathered in double, rounded
 * outward and clamped to the int32_t range.
 */
#include "core/float_geometry.h"

#include <bit>
#include <cmath>

#include "core/ref_object.h"

namespace core {

// Given as bit patterns so the values are exact. Left and Top are huge while Right and Bottom are
// the smallest positive float, so IsFloatRectEmpty holds for it.
const TFloatRect EmptyFloatRectSentinel = {
    std::bit_cast<float>(0x7F7FC99Eu), std::bit_cast<float>(0x7F7FC99Eu), std::bit_cast<float>(0x00000001u),
    std::bit_cast<float>(0x00000001u)};

TFloatRect FloatRect(float L, float T, float R, float B) { return {L, T, R, B}; }
TFloatRect FloatBounds(float L, float T, float W, float H) { return {L, T, L + W, T + H}; }
TFloatRect RectToFloatRect(const TRect& R) {
  return {float(R.Left), float(R.Top), float(R.Right), float(R.Bottom)};
}
TFloatRect SizeToFloatRect(const TPoint& Size) { return {0, 0, float(Size.X), float(Size.Y)}; }
TFloatPoint PointToFloatPoint(const TPoint& P) { return {float(P.X), float(P.Y)}; }
TFloatPoint RectCenterPoint(const TRect& R) {
  // Summed in 64 bits because two int32_t edges can overflow. Edges 0 and 5 give 2.5; the half is
  // kept.
  const int64_t sx = int64_t(R.Left) + R.Right, sy = int64_t(R.Top) + R.Bottom;
  return {float(double(sx) * 0.5), float(double(sy) * 0.5)};
}
TFloatPoint FloatSize(float W, float H) { return {W, H}; }
TFloatPoint FloatPoint(float X, float Y) { return {X, Y}; }
TFlatVector FlatVector(float X, float Y) { return {X, Y}; }
T3DPoint Point3D(float X, float Y, float Z) { return {X, Y, Z}; }
void Set3DPoint(T3DPoint& P, float X, float Y, float Z) { P = {X, Y, Z}; }
T3DPoint Point3DFromFlat(const TFloatPoint& P, float Z) { return {P.X, P.Y, Z}; }
T3DPoint Vector3DFromFlat(const TFlatVector& V, float Z) { return {V.X, V.Y, Z}; }

// Zero width or height counts as empty. A NaN edge makes its comparison false, so it does not by
// itself make a rectangle empty.
bool IsFloatRectEmpty(const TFloatRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }
// Compares exactly, without tolerance; a rectangle holding a NaN differs even from itself.
bool SameFloatRect(const TFloatRect& A, const TFloatRect& B) {
  return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}
bool SameFloatPoint(const TFloatPoint& A, const TFloatPoint& B) { return A.X == B.X && A.Y == B.Y; }
static bool Same3DPoint(const T3DPoint& A, const T3DPoint& B) {
  return A.X == B.X && A.Y == B.Y && A.Z == B.Z;
}
bool Same3DBasis(const T3DBasis& A, const T3DBasis& B) {
  return Same3DPoint(A.Origin, B.Origin) && Same3DPoint(A.U, B.U) && Same3DPoint(A.V, B.V) &&
         Same3DPoint(A.W, B.W);
}
float FloatRectWidth(const TFloatRect& R) { return R.Right - R.Left; }
float FloatRectHeight(const TFloatRect& R) { return R.Bottom - R.Top; }
// Left and top edges belong to the rectangle, right and bottom do not, so of two rectangles
// sharing an edge just one claims a point on it.
bool PtInFloatRect(const TFloatRect& R, const TFloatPoint& P) {
  return R.Left <= P.X && P.X < R.Right && R.Top <= P.Y && P.Y < R.Bottom;
}
// The additions run in double and are rounded to float once. The result is true for any input.
bool OffsetFloatRect(TFloatRect& R, double DX, double DY) {
  R = {float(R.Left + DX), float(R.Top + DY), float(R.Right + DX), float(R.Bottom + DY)};
  return true;
}
// R may be the same object as A but not as B, since R is overwritten before B is read. {0,0,10,10}
// and {5,5,20,20} give {5,5,10,10}; rectangles that merely touch give the sentinel and false.
bool IntersectFloatRect(TFloatRect& R, const TFloatRect& A, const TFloatRect& B) {
  R = A;
  if (B.Left > R.Left) R.Left = B.Left;
  if (B.Top > R.Top) R.Top = B.Top;
  if (B.Right < R.Right) R.Right = B.Right;
  if (B.Bottom < R.Bottom) R.Bottom = B.Bottom;
  if (!IsFloatRectEmpty(R)) return true;
  R = EmptyFloatRectSentinel;
  return false;
}

// Written so that a NaN on either side falls to B.
float MinSingle(float A, float B) { return B > A ? A : B; }
float MaxSingle(float A, float B) { return A > B ? A : B; }
// A NaN fails both tests and yields Hi. If Lo exceeds Hi, values below Lo give Lo and the others
// Hi.
float ClampSingle(float V, float Lo, float Hi) {
  if (Lo > V) return Lo;
  return V <= Hi ? V : Hi;
}

TFloatPoint OffsetFloatPoint(const TFloatPoint& P, float DX, float DY) { return {P.X + DX, P.Y + DY}; }
TFloatPoint AddFloatPoints(const TFloatPoint& A, const TFloatPoint& B) { return {A.X + B.X, A.Y + B.Y}; }
TFlatVector AddFlatVectors(const TFlatVector& A, const TFlatVector& B) { return {A.X + B.X, A.Y + B.Y}; }
TFloatPoint AddFloatPointVector(const TFloatPoint& A, const TFlatVector& B) { return {A.X + B.X, A.Y + B.Y}; }
TFloatPoint ScaleFloatPoint(const TFloatPoint& P, float F) { return {P.X * F, P.Y * F}; }
TFlatVector ScaleFlatVector(const TFlatVector& V, float F) { return {V.X * F, V.Y * F}; }
TFloatPoint MidFloatPoint(const TFloatPoint& A, const TFloatPoint& B) {
  return {(A.X + B.X) * 0.5f, (A.Y + B.Y) * 0.5f};
}
TFlatVector FlatVectorBetween(const TFloatPoint& A, const TFloatPoint& B) { return {B.X - A.X, B.Y - A.Y}; }
float FlatVectorLength(const TFlatVector& V) { return std::sqrt(V.X * V.X + V.Y * V.Y); }
// Rescales V along its own direction: (3, 4) with L = 10 has length 5, so it is doubled to (6, 8).
// A vector without usable length has no direction and comes back unchanged, so callers cannot
// count on the result having length L.
TFlatVector SetFlatVectorLength(const TFlatVector& V, float L) {
  const float length = FlatVectorLength(V);
  if (!IsNonZero(length)) return V;
  return ScaleFlatVector(V, L / length);
}
TFlatVector NormalizeFlatVector(const TFlatVector& V) { return SetFlatVectorLength(V, 1.0f); }
TFlatVector DivFlatVector(const TFlatVector& V, float D) {
  if (!IsNonZero(D)) return V;
  return ScaleFlatVector(V, 1.0f / D);
}
// Brings the larger component to 1 or -1 without a square root: (3, -4) is divided by 4 and
// becomes (0.75, -1).
TFlatVector NormalizeByMaxComponent(const TFlatVector& V) {
  return DivFlatVector(V, MaxSingle(std::fabs(V.X), std::fabs(V.Y)));
}
float FlatDotProduct(const TFlatVector& A, const TFlatVector& B) { return A.X * B.X + A.Y * B.Y; }
// Takes (1, 0) to (0, 1); FlatVectorRotate270 undoes it.
TFlatVector FlatVectorRotate90(const TFlatVector& V) { return {-V.Y, V.X}; }
TFlatVector FlatVectorRotate270(const TFlatVector& V) { return {V.Y, -V.X}; }
// Compares squared lengths, which order the same way as lengths and need no root. Equal lengths
// give B.
TFlatVector ShorterFlatVector(const TFlatVector& A, const TFlatVector& B) {
  return FlatDotProduct(B, B) > FlatDotProduct(A, A) ? A : B;
}
TFlatVector CombineFlatVectors(const TFlatVector& A, const TFlatVector& B, float Wa, float Wb) {
  return {A.X * Wa + B.X * Wb, A.Y * Wa + B.Y * Wb};
}

T3DPoint Offset3DPoint(const T3DPoint& P, float DX, float DY, float DZ) {
  return {P.X + DX, P.Y + DY, P.Z + DZ};
}
T3DPoint Add3DPoints(const T3DPoint& A, const T3DPoint& B) { return {A.X + B.X, A.Y + B.Y, A.Z + B.Z}; }
T3DPoint Add3DVectors(const T3DPoint& A, const T3DPoint& B) { return Add3DPoints(A, B); }
T3DPoint Mid3DPoint(const T3DPoint& A, const T3DPoint& B) { return Scale3DPoint(Add3DPoints(A, B), 0.5f); }
T3DPoint Vector3DBetween(const T3DPoint& A, const T3DPoint& B) { return {B.X - A.X, B.Y - A.Y, B.Z - A.Z}; }
static float Length3D(const T3DPoint& V) { return std::sqrt(V.X * V.X + V.Y * V.Y + V.Z * V.Z); }
float Distance3D(const T3DPoint& A, const T3DPoint& B) { return Length3D(Vector3DBetween(A, B)); }
T3DPoint Scale3DPoint(const T3DPoint& P, float F) { return {P.X * F, P.Y * F, P.Z * F}; }
// D and V may be the same object, since the length and the scaled copy are complete before D is
// written. A zero vector is copied as it is.
void Normalize3DVector(T3DPoint& D, const T3DPoint& V) {
  const float length = Length3D(V);
  D = IsNonZero(length) ? Scale3DPoint(V, 1.0f / length) : V;
}
// The order of the arguments sets the sign: (1,0,0) with (0,1,0) gives (0,0,1), swapped it gives
// (0,0,-1). Parallel vectors give zero.
T3DPoint CrossProduct3D(const T3DPoint& A, const T3DPoint& B) {
  return {A.Y * B.Z - B.Y * A.Z, A.Z * B.X - B.Z * A.X, A.X * B.Y - B.X * A.Y};
}
T3DPoint Blend3DPoints(const T3DPoint& A, const T3DPoint& B, float Wa, float Wb) {
  return {A.X * Wa + B.X * Wb, A.Y * Wa + B.Y * Wb, A.Z * Wa + B.Z * Wb};
}
T3DPoint Combine3DVectors(const T3DPoint& A, const T3DPoint& B, const T3DPoint& C, float Wa, float Wb,
                          float Wc) {
  return Add3DPoints(Blend3DPoints(A, B, Wa, Wb), Scale3DPoint(C, Wc));
}

// Fills B even when it answers false. Parallel or zero axes have no inverse; InvDet is then 0, and
// for finite input VectorToFlatBasis returns (0, 0) instead of dividing by zero. Axes (2, 0) and
// (0, 4) give a determinant of 8 and InvDet 0.125.
bool InitFlatBasis(TFlatBasis& B, const TFloatPoint& Origin, const TFlatVector& U, const TFlatVector& V) {
  B.Origin = Origin;
  B.U = U;
  B.V = V;
  const double det = double(U.X) * V.Y - double(V.X) * U.Y;
  B.InvDet = IsNonZero(det) ? 1.0 / det : 0.0;
  return B.InvDet != 0.0;
}

TFlatVector FlatBasisToVector(const TFlatBasis& B, const TFloatPoint& AB) {
  return CombineFlatVectors(B.U, B.V, AB.X, AB.Y);
}
// Points take the origin into account, vectors do not; the inverse pair below keeps the same
// split.
TFloatPoint FlatBasisToPoint(const TFlatBasis& B, const TFloatPoint& AB) {
  return AddFloatPointVector(B.Origin, FlatBasisToVector(B, AB));
}
T3DPoint Basis3DToVector(const T3DBasis& B, const T3DPoint& ABC) {
  return Combine3DVectors(B.U, B.V, B.W, ABC.X, ABC.Y, ABC.Z);
}
T3DPoint Basis3DToPoint(const T3DBasis& B, const T3DPoint& ABC) {
  return Add3DPoints(B.Origin, Basis3DToVector(B, ABC));
}
// Inverse of FlatBasisToVector. With U = (2, 0), V = (0, 4) and D = (6, 8), the results are (6 *
// 4) * 0.125 = 3 and (8 * 2) * 0.125 = 2, and 3U + 2V is D again. The products are taken in double
// because their difference can lose most of a float's digits.
TFloatPoint VectorToFlatBasis(const TFlatBasis& B, const TFlatVector& D) {
  return {float((double(D.X) * B.V.Y - double(D.Y) * B.V.X) * B.InvDet),
          float((double(D.Y) * B.U.X - double(D.X) * B.U.Y) * B.InvDet)};
}
TFloatPoint PointToFlatBasis(const TFlatBasis& B, const TFloatPoint& P) {
  return VectorToFlatBasis(B, FlatVectorBetween(B.Origin, P));
}
// Cramer's rule: each coordinate is det with D in place of its axis.
T3DPoint VectorTo3DBasis(const T3DBasis& B, const T3DPoint& D) {
  // InvDet has to be the reciprocal of the determinant of U, V and W in this order; change an axis
  // and it must be computed again.
  return {float(Determinant3D(D, B.V, B.W) * B.InvDet), float(Determinant3D(B.U, D, B.W) * B.InvDet),
          float(Determinant3D(B.U, B.V, D) * B.InvDet)};
}
T3DPoint PointTo3DBasis(const T3DBasis& B, const T3DPoint& P) {
  return VectorTo3DBasis(B, Vector3DBetween(B.Origin, P));
}
T3DPoint PointTo3DBasisZScaled(const T3DBasis& B, const T3DPoint& P, double S) {
  // Undoes a scale along Z before the conversion: Z = 10 with S = 2 enters as 5. A zero S leaves Z
  // alone.
  const float z = IsNonZero(S) ? float(P.Z / S) : P.Z;
  return PointTo3DBasis(B, {P.X, P.Y, z});
}

// Replaces the whole struct, so an object still owned through Link has to be released with
// ReleaseOwnedObject beforehand.
void InitIdentityTransform2D(TAxisTransform& T) {
  T = TAxisTransform{{0, 0}, {1, 0}, {0, 1}, 0, nullptr, 1.0f, false};
}

void TranslateTransform(TAxisTransform& T, float DX, float DY) {
  T.Offset.X += DX;
  T.Offset.Y += DY;
}

void ResetTransformAxes(TAxisTransform& T) {
  T.AxisX = {1, 0};
  T.AxisY = {0, 1};
  // Kind must agree with the axes, because TransformedBounds picks its formula by Kind and does
  // not read the axes when it is 0. The offset is kept.
  T.Kind = 0;
}

namespace {

// Converting an out-of-range double to int32_t is undefined, hence the limits first. A NaN would
// slip through both tests, which is why Add replaces it with 0.
int32_t ClampEdge(double V) {
  if (V <= double(INT32_MIN)) return INT32_MIN;
  if (V >= double(INT32_MAX)) return INT32_MAX;
  return int32_t(V);
}

// The bounds of a set of points, floored and ceiled.
struct TEdgeBounds {
  // The inverted infinities let the first point set all four edges. Rect is meaningful once at
  // least one point has been added.
  double Left = INFINITY, Top = INFINITY, Right = -INFINITY, Bottom = -INFINITY;
  void Add(double X, double Y) {
    if (std::isnan(X)) X = 0;
    if (std::isnan(Y)) Y = 0;
    Left = std::fmin(Left, X), Right = std::fmax(Right, X);
    Top = std::fmin(Top, Y), Bottom = std::fmax(Bottom, Y);
  }
  // Rounds outward so the result covers every point: 1.2 to 3.1 becomes 1 to 4.
  TRect Rect() const {
    return {ClampEdge(std::floor(Left)), ClampEdge(std::floor(Top)), ClampEdge(std::ceil(Right)),
            ClampEdge(std::ceil(Bottom))};
  }
};

}  // namespace

TRect TransformedBounds(const TAxisTransform& T, int32_t Width, int32_t Height) {
  const double ox = T.Offset.X, oy = T.Offset.Y, w = Width, h = Height;
  TEdgeBounds b;
  switch (T.Kind) {
    case 0:
      b.Add(ox, oy), b.Add(ox + w, oy + h);
      break;
    case 1:
      // Two opposite corners suffice for a scale without rotation. A negative factor works too, as
      // Add sorts the edges: offset 10, width 5 and factor -1 span 5 to 10.
      b.Add(ox, oy), b.Add(ox + w * T.AxisX.X, oy + h * T.AxisY.Y);
      break;
    default:
      // With general axes any corner can be the extreme one, so all four are added. A 10 by 20
      // area with AxisX = (0, 1), AxisY = (-1, 0) and no offset gives {-20, 0, 0, 10}.
      for (const double a : {0.0, w})
        for (const double c : {0.0, h}) b.Add(ox + a * T.AxisX.X + c * T.AxisY.X, oy + a * T.AxisX.Y + c * T.AxisY.Y);
  }
  return b.Rect();
}

void ExtendRectToPoint(TRect& R, double X, double Y) {
  TEdgeBounds b;
  // An empty R adds nothing, so its corner does not pull the bounds: {0,0,0,0} with the point
  // (5.5, 7.2) becomes {5,7,6,8}.
  if (R.Right > R.Left && R.Bottom > R.Top) b.Add(R.Left, R.Top), b.Add(R.Right, R.Bottom);
  b.Add(X, Y);
  R = b.Rect();
}

// Touches Link alone; offset, axes and Kind stay usable for TransformedBounds.
void ReleaseOwnedObject(TAxisTransform& T) {
  FreeAndNilObj(T.Link);
}

}  // namespace core
