// Paths (points with command kinds), shape builders, path bounds and 3 x 3
// affine matrices for the rasterizer.
//
// Coordinates are pixels (single precision), y down. Matrices apply to row
// vectors: x' = m0 x + m3 y + m6, y' = m1 x + m4 y + m7, so a point
// transformed by A x B is transformed by A first.
#pragma once

#include <cstdint>
#include <vector>

#include "core/float_geometry.h"

namespace raster {

// Point kinds.
constexpr int32_t pkMoveTo = 0;  // starts a sub-path
constexpr int32_t pkLineTo = 1;
constexpr int32_t pkQuadratic = 2;  // control point; the next point is the end
constexpr int32_t pkCubic = 3;      // first control; the next two: second control, end
constexpr int32_t pkBreak = 9;      // the next point must be a move

struct TPathPoint {
  float X, Y;
  int32_t Kind;
};

struct TPath {
  std::vector<TPathPoint> Points;  // the first Count are used
  int32_t Count = 0;
};

struct TMatrix {
  float M[9];
};

// Appends a point (capacity from 16, doubling); answers its index.
int32_t AddPathPoint(TPath& Path, float X, float Y, int32_t Kind);
// Move to (X, Y), lines around clockwise back to (X, Y).
void AddRectPath(TPath& Path, float X, float Y, float W, float H);
// The rectangle grown by E (clockwise) and the rectangle shrunk by E
// (counter-clockwise): filled non-zero, a frame of width 2E.
void AddFramePath(TPath& Path, float X, float Y, float W, float H, float E);
// Four cubic arcs, control points 0.552 of the radii from the ends.
void AddEllipsePath(TPath& Path, float CX, float CY, float RX, float RY);
// Rounded rectangles: quadratic corners controlled at the rectangle's corners,
// or cubic corners with controls 0.448 R from the corner along the sides.
void AddRoundRectPathQ(TPath& Path, float X, float Y, float W, float H, float R);
void AddRoundRectPath(TPath& Path, float X, float Y, float W, float H, float R);
// Bounds of the points from the first non-break point to the next break; the
// empty rectangle when there is none.
core::TFloatRect PathBounds(const TPath& Path);

TMatrix MakeTranslateMatrix(float TX, float TY);
TMatrix MakeScaleMatrix(float SX, float SY);
TMatrix MultiplyMatrix(const TMatrix& A, const TMatrix& B);
core::TFloatPoint TransformByMatrix(const TMatrix& M, float X, float Y);

}  // namespace raster
