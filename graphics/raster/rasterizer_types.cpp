/*
 * Builds paths by appending points tagged with a command kind, finds their bounds, and makes,
 * combines and applies 3 x 3 matrices. Every shape builder appends through AddPathPoint, so a
 * shape extends what the path already holds and several shapes can share one path. Each shape
 * begins with its own move, so it does not depend on where the path left off.
 */
#include "graphics/raster/rasterizer_types.h"

#include <algorithm>

namespace raster {

int32_t AddPathPoint(TPath& Path, float X, float Y, int32_t Kind) {
  // Slots from Count on are spare and simply overwritten. The first point gives an empty vector 16
  // slots, the 17th doubles them to 32.
  if (Path.Points.size() <= size_t(Path.Count))
    Path.Points.resize(std::max<size_t>(16, Path.Points.size() * 2));
  Path.Points[size_t(Path.Count)] = {X, Y, Kind};
  return Path.Count++;
}

void AddRectPath(TPath& Path, float X, float Y, float W, float H) {
  AddPathPoint(Path, X, Y, pkMoveTo);
  AddPathPoint(Path, X + W, Y, pkLineTo);
  AddPathPoint(Path, X + W, Y + H, pkLineTo);
  AddPathPoint(Path, X, Y + H, pkLineTo);
  AddPathPoint(Path, X, Y, pkLineTo);
}

void AddFramePath(TPath& Path, float X, float Y, float W, float H, float E) {
  AddRectPath(Path, X - E, Y - E, W + 2 * E, H + 2 * E);
  AddPathPoint(Path, X + E, Y - E, pkMoveTo);
  AddPathPoint(Path, X + E, Y + H - E, pkLineTo);
  AddPathPoint(Path, X + W - E, Y + H - E, pkLineTo);
  AddPathPoint(Path, X + W - E, Y + E, pkLineTo);
  AddPathPoint(Path, X + E, Y + E, pkLineTo);
}

namespace {

void AddCubic(TPath& Path, float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  AddPathPoint(Path, X1, Y1, pkCubic);
  AddPathPoint(Path, X2, Y2, pkCubic);
  AddPathPoint(Path, X3, Y3, pkCubic);
}

void AddQuadratic(TPath& Path, float X1, float Y1, float X2, float Y2) {
  AddPathPoint(Path, X1, Y1, pkQuadratic);
  AddPathPoint(Path, X2, Y2, pkQuadratic);
}

}  // namespace

void AddEllipsePath(TPath& Path, float CX, float CY, float RX, float RY) {
  // 0.552 of the radius makes a cubic follow a quarter ellipse closely: RX 100 puts the controls
  // 55.2 from the centre line. The arcs run from the right end through the bottom, left and top.
  const float kx = 0.552f * RX, ky = 0.552f * RY;
  AddPathPoint(Path, CX + RX, CY, pkMoveTo);
  AddCubic(Path, CX + RX, CY + ky, CX + kx, CY + RY, CX, CY + RY);
  AddCubic(Path, CX - kx, CY + RY, CX - RX, CY + ky, CX - RX, CY);
  AddCubic(Path, CX - RX, CY - ky, CX - kx, CY - RY, CX, CY - RY);
  AddCubic(Path, CX + kx, CY - RY, CX + RX, CY - ky, CX + RX, CY);
}

void AddRoundRectPathQ(TPath& Path, float X, float Y, float W, float H, float R) {
  const float right = X + W, bottom = Y + H;
  // R is not limited here: above half a side, right - R falls left of X + R and the straight edges
  // run backwards.
  AddPathPoint(Path, X + R, Y, pkMoveTo);
  AddPathPoint(Path, right - R, Y, pkLineTo);
  AddQuadratic(Path, right, Y, right, Y + R);
  AddPathPoint(Path, right, bottom - R, pkLineTo);
  AddQuadratic(Path, right, bottom, right - R, bottom);
  AddPathPoint(Path, X + R, bottom, pkLineTo);
  AddQuadratic(Path, X, bottom, X, bottom - R);
  AddPathPoint(Path, X, Y + R, pkLineTo);
  AddQuadratic(Path, X, Y, X + R, Y);
}

void AddRoundRectPath(TPath& Path, float X, float Y, float W, float H, float R) {
  // 0.448 is 1 - 0.552, measured from the corner instead of the arc's end: with R 10 the controls
  // lie 4.48 from the corner.
  const float right = X + W, bottom = Y + H, k = 0.448f * R;
  AddPathPoint(Path, X + R, Y, pkMoveTo);
  AddPathPoint(Path, right - R, Y, pkLineTo);
  AddCubic(Path, right - k, Y, right, Y + k, right, Y + R);
  AddPathPoint(Path, right, bottom - R, pkLineTo);
  AddCubic(Path, right, bottom - k, right - k, bottom, right - R, bottom);
  AddPathPoint(Path, X + R, bottom, pkLineTo);
  AddCubic(Path, X + k, bottom, X, bottom - k, X, bottom - R);
  AddPathPoint(Path, X, Y + R, pkLineTo);
  AddCubic(Path, X, Y + k, X + k, Y, X + R, Y);
}

core::TFloatRect PathBounds(const TPath& Path) {
  int32_t i = 0;
  while (i < Path.Count && Path.Points[size_t(i)].Kind == pkBreak) ++i;
  if (i >= Path.Count) return {};
  const TPathPoint& first = Path.Points[size_t(i)];
  core::TFloatRect r{first.X, first.Y, first.X, first.Y};
  // Control points count like end points, so the box can be larger than the drawn curve.
  for (; i < Path.Count && Path.Points[size_t(i)].Kind != pkBreak; ++i) {
    const TPathPoint& p = Path.Points[size_t(i)];
    r.Left = std::min(r.Left, p.X), r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X), r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}

TMatrix MakeTranslateMatrix(float TX, float TY) { return {{1, 0, 0, 0, 1, 0, TX, TY, 1}}; }

TMatrix MakeScaleMatrix(float SX, float SY) { return {{SX, 0, 0, 0, SY, 0, 0, 0, 1}}; }

// Order matters: scale by 2 times translate by 10 takes x 3 to 16, the reverse product takes it to
// 26.
TMatrix MultiplyMatrix(const TMatrix& A, const TMatrix& B) {
  TMatrix c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      c.M[3 * i + j] = A.M[3 * i] * B.M[j] + A.M[3 * i + 1] * B.M[3 + j] + A.M[3 * i + 2] * B.M[6 + j];
  return c;
}

// The third column is not read and nothing is divided by it, so only affine matrices are applied
// correctly.
core::TFloatPoint TransformByMatrix(const TMatrix& M, float X, float Y) {
  return core::FloatPoint(M.M[0] * X + M.M[3] * Y + M.M[6], M.M[1] * X + M.M[4] * Y + M.M[7]);
}

}  // namespace raster
