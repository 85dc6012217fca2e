// Single-precision geometry shared by drawing, the scene objects and the 3D
// drawer: points, vectors, rectangles, 3D points and affine frames.
//
// Every function is pure: results come back by value or through an out
// parameter; nothing allocates and nothing raises. Divisions are guarded by
// IsNonZero, so a degenerate input gives the documented fall-back instead of an
// infinity (the frame conversions of a singular frame answer zeros).
#pragma once

#include <cmath>
#include <cstdint>

#include "core/types.h"

namespace core {

class TRefObject;

struct TFloatPoint {
  float X = 0, Y = 0;
};
// A 2D vector; laid out like TFloatPoint.
struct TFlatVector {
  float X = 0, Y = 0;
};
// Empty when Right <= Left or Bottom <= Top.
struct TFloatRect {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
};
struct T3DPoint {
  float X = 0, Y = 0, Z = 0;
};
// world = Origin + U * a + V * b; InvDet is 1 / (U.X * V.Y - V.X * U.Y), or 0
// when the axes are parallel.
struct TFlatBasis {
  TFloatPoint Origin;
  TFlatVector U, V;
  double InvDet = 0;
};
// world = Origin + U * a + V * b + W * c; InvDet is 1 / det[U V W].
struct T3DBasis {
  T3DPoint Origin, U, V, W;
  double InvDet = 0;
};
// The drawing transform of a drawn image. Kind: 0 identity, 1 scale only,
// 2 general. Link is borrowed: the transform never frees it.
struct TAxisTransform {
  TFloatPoint Offset;
  TFlatVector AxisX, AxisY;
  uint8_t Kind = 0;
  TRefObject* Link = nullptr;
  float Scale = 1.0f;
  bool Flag = false;
};

// Magnitudes at or below this count as zero (1 / 3.4e38).
constexpr double FloatZeroLimit = 1.0 / 3.4e38;
// What IntersectFloatRect answers for an empty intersection: Left = Top =
// 3.4e38, Right = Bottom = the smallest positive single. A union with it gives
// the other rectangle.
extern const TFloatRect EmptyFloatRectSentinel;

// --- construction and conversion ---
TFloatRect FloatRect(float L, float T, float R, float B);
// (L, T, L + W, T + H).
TFloatRect FloatBounds(float L, float T, float W, float H);
TFloatRect RectToFloatRect(const TRect& R);
// (0, 0, Width, Height).
TFloatRect SizeToFloatRect(const TPoint& Size);
TFloatPoint PointToFloatPoint(const TPoint& P);
// The centre; the edge sums are taken in 64 bits so no rectangle overflows.
TFloatPoint RectCenterPoint(const TRect& R);
TFloatPoint FloatSize(float W, float H);
TFloatPoint FloatPoint(float X, float Y);
TFlatVector FlatVector(float X, float Y);
T3DPoint Point3D(float X, float Y, float Z);
void Set3DPoint(T3DPoint& P, float X, float Y, float Z);
T3DPoint Point3DFromFlat(const TFloatPoint& P, float Z);
T3DPoint Vector3DFromFlat(const TFlatVector& V, float Z);

// --- rectangles ---
// A comparison with NaN does not make a rectangle empty.
bool IsFloatRectEmpty(const TFloatRect& R);
// Every component exactly equal; NaN is never equal.
bool SameFloatRect(const TFloatRect& A, const TFloatRect& B);
bool SameFloatPoint(const TFloatPoint& A, const TFloatPoint& B);
// InvDet is not compared.
bool Same3DBasis(const T3DBasis& A, const T3DBasis& B);
float FloatRectWidth(const TFloatRect& R);
float FloatRectHeight(const TFloatRect& R);
// Left and top edges inside, right and bottom edges outside.
bool PtInFloatRect(const TFloatRect& R, const TFloatPoint& P);
// Each edge moved; sums in double, stored back as single. Always true.
bool OffsetFloatRect(TFloatRect& R, double DX, double DY);
// R := the intersection, or the sentinel when it is empty; true when not empty.
bool IntersectFloatRect(TFloatRect& R, const TFloatRect& A, const TFloatRect& B);

// --- scalars ---
// B when either is NaN.
float MinSingle(float A, float B);
float MaxSingle(float A, float B);
// Lo when Lo > V; else V when V <= Hi; else Hi.
float ClampSingle(float V, float Lo, float Hi);
// |X| above FloatZeroLimit.
inline bool IsNonZero(double X) { return std::fabs(X) > FloatZeroLimit; }

// --- 2D points and vectors ---
TFloatPoint OffsetFloatPoint(const TFloatPoint& P, float DX, float DY);
TFloatPoint AddFloatPoints(const TFloatPoint& A, const TFloatPoint& B);
TFlatVector AddFlatVectors(const TFlatVector& A, const TFlatVector& B);
TFloatPoint AddFloatPointVector(const TFloatPoint& A, const TFlatVector& B);
TFloatPoint ScaleFloatPoint(const TFloatPoint& P, float F);
TFlatVector ScaleFlatVector(const TFlatVector& V, float F);
TFloatPoint MidFloatPoint(const TFloatPoint& A, const TFloatPoint& B);
// B - A.
TFlatVector FlatVectorBetween(const TFloatPoint& A, const TFloatPoint& B);
float FlatVectorLength(const TFlatVector& V);
// V scaled to length L; a zero vector comes back unchanged.
TFlatVector SetFlatVectorLength(const TFlatVector& V, float L);
TFlatVector NormalizeFlatVector(const TFlatVector& V);
// V / D; V unchanged when D is zero.
TFlatVector DivFlatVector(const TFlatVector& V, float D);
// V / max(|X|, |Y|); V unchanged when both are zero.
TFlatVector NormalizeByMaxComponent(const TFlatVector& V);
float FlatDotProduct(const TFlatVector& A, const TFlatVector& B);
// (-Y, X).
TFlatVector FlatVectorRotate90(const TFlatVector& V);
// (Y, -X).
TFlatVector FlatVectorRotate270(const TFlatVector& V);
// A when B is strictly longer than A, else B.
TFlatVector ShorterFlatVector(const TFlatVector& A, const TFlatVector& B);
// A * Wa + B * Wb.
TFlatVector CombineFlatVectors(const TFlatVector& A, const TFlatVector& B, float Wa, float Wb);

// --- 3D points and vectors ---
T3DPoint Offset3DPoint(const T3DPoint& P, float DX, float DY, float DZ);
T3DPoint Add3DPoints(const T3DPoint& A, const T3DPoint& B);
T3DPoint Add3DVectors(const T3DPoint& A, const T3DPoint& B);
T3DPoint Mid3DPoint(const T3DPoint& A, const T3DPoint& B);
// B - A.
T3DPoint Vector3DBetween(const T3DPoint& A, const T3DPoint& B);
float Distance3D(const T3DPoint& A, const T3DPoint& B);
T3DPoint Scale3DPoint(const T3DPoint& P, float F);
// D := V / |V|, or V when its length is zero.
void Normalize3DVector(T3DPoint& D, const T3DPoint& V);
T3DPoint CrossProduct3D(const T3DPoint& A, const T3DPoint& B);
// A * Wa + B * Wb.
T3DPoint Blend3DPoints(const T3DPoint& A, const T3DPoint& B, float Wa, float Wb);
// A * Wa + B * Wb + C * Wc.
T3DPoint Combine3DVectors(const T3DPoint& A, const T3DPoint& B, const T3DPoint& C, float Wa, float Wb,
                          float Wc);

// --- frames ---
// True when the frame is invertible; otherwise InvDet is 0.
bool InitFlatBasis(TFlatBasis& B, const TFloatPoint& Origin, const TFlatVector& U, const TFlatVector& V);
// det[U V W] with the vectors as columns, in double precision, in the term
// order every frame conversion uses.
inline double Determinant3D(const T3DPoint& U, const T3DPoint& V, const T3DPoint& W) {
  return double(U.X) * V.Y * W.Z + double(V.X) * W.Y * U.Z + double(W.X) * U.Y * V.Z -
         double(U.X) * W.Y * V.Z - double(V.X) * U.Y * W.Z - double(W.X) * V.Y * U.Z;
}
// True when invertible (InvDet = 1 / det); otherwise InvDet holds the zero det.
// Inline: the scene places every object of a slide through it each frame.
inline bool Init3DBasis(T3DBasis& B, const T3DPoint& Origin, const T3DPoint& U, const T3DPoint& V,
                        const T3DPoint& W) {
  B.Origin = Origin;
  B.U = U;
  B.V = V;
  B.W = W;
  const double det = Determinant3D(U, V, W);
  if (!IsNonZero(det)) {
    B.InvDet = det;
    return false;
  }
  B.InvDet = 1.0 / det;
  return true;
}
// U a + V b, with (a, b) the frame coordinates.
TFlatVector FlatBasisToVector(const TFlatBasis& B, const TFloatPoint& AB);
// Origin + U a + V b.
TFloatPoint FlatBasisToPoint(const TFlatBasis& B, const TFloatPoint& AB);
T3DPoint Basis3DToVector(const T3DBasis& B, const T3DPoint& ABC);
T3DPoint Basis3DToPoint(const T3DBasis& B, const T3DPoint& ABC);
// The frame coordinates of a world vector / point; zeros for a singular frame.
TFloatPoint VectorToFlatBasis(const TFlatBasis& B, const TFlatVector& D);
TFloatPoint PointToFlatBasis(const TFlatBasis& B, const TFloatPoint& P);
T3DPoint VectorTo3DBasis(const T3DBasis& B, const T3DPoint& D);
T3DPoint PointTo3DBasis(const T3DBasis& B, const T3DPoint& P);
// PointTo3DBasis of (P.X, P.Y, P.Z / S); a zero S leaves Z unscaled.
T3DPoint PointTo3DBasisZScaled(const T3DBasis& B, const T3DPoint& P, double S);

// Offset (0, 0), axes (1, 0) and (0, 1), Kind 0, no Link, Scale 1, Flag false.
void InitIdentityTransform2D(TAxisTransform& T);
// Adds (DX, DY) to the offset.
void TranslateTransform(TAxisTransform& T, float DX, float DY);
// Axes (1, 0) and (0, 1), Kind 0; the offset and the rest are kept.
void ResetTransformAxes(TAxisTransform& T);
// The whole-pixel bounds of (0, 0, Width, Height) placed by T: kind 0 moves
// it by the offset, kind 1 scales it by AxisX.X and AxisY.Y (a negative scale
// flips the range), any other kind takes the four corners through both axes.
// Edges are floored / ceiled and clamped to the 32-bit range; a NaN
// coordinate counts as 0.
TRect TransformedBounds(const TAxisTransform& T, int32_t Width, int32_t Height);
// Widens R to take in the pixel grid around (X, Y): floor on the low sides,
// ceiling on the high ones. An empty R (Right <= Left or Bottom <= Top)
// becomes (floor X, floor Y, ceil X, ceil Y). Same clamping as TransformedBounds.
void ExtendRectToPoint(TRect& R, double X, double Y);
// Releases the object linked to T (one reference) and clears the link.
void ReleaseOwnedObject(TAxisTransform& T);

}  // namespace core
