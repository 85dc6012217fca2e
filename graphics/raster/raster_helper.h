// TRasterHelper, the drawing context that paints paths into one 32-bit
// bitmap: paint colour or colour ramp, transform, clip, fill and stroke,
// curve flattening, and the compositing of the rasterizer's coverage runs.
//
// A helper is idle or painting (between BeginPaint and EndPaint); DrawPath and
// StrokePath need painting. Misuse (painting twice, ending without painting,
// an unknown point kind, a wrong bitmap format, a zero size) is an assertion.
// Coordinates are limited to +-67108864 after the transform.
#pragma once

#include <cstdint>
#include <vector>

#include "core/float_geometry.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/rasterizer.h"
#include "graphics/raster/rasterizer_types.h"

namespace raster {

// A linear colour ramp: the ramp position of pixel (x, y) is
// round(((x - Origin.x) * Direction.y - (y - Origin.y) * Direction.x) * Scale)
// limited to 0 .. 1024.
struct TColourRamp {
  core::TFloatPoint Origin;
  core::TFlatVector Direction;
  double Scale = 1;
  TColor32 Colours[1025];
};

using TTransformPointFunc = core::TMethod<core::TFloatPoint(core::TFloatPoint)>;

class TRasterHelper : public core::TRefObject {
 public:
  TRasterHelper();

  TMatrix Matrix{};
  bool HasMatrix = false;
  int32_t StrokeMode = 0;  // 0 fill, 1 stroke closed polylines, 2 stroke open polylines
  float LineWidth = 1;
  TColor32 Colour = 0xFFFFFFFF;             // straight alpha
  const TColourRamp* ColourRamp = nullptr;  // borrowed; painted instead of Colour when set
  // Empty: the identity (or the matrix after SetMatrix). A caller's mapping
  // must outlive its use.
  TTransformPointFunc TransformPoint;
  int32_t ClipLeft = 0, ClipTop = 0, ClipRight = INT32_MAX, ClipBottom = INT32_MAX;

  // Paints into Bitmap ("A8R8G8B8", "A8B8G8R8" or "A8r8g8b8"), borrowed.
  void BeginPaint(TDirectBitmap* Bitmap);
  // Paints into a new "A8R8G8B8" bitmap filled with Color (Colour at alpha 0
  // when not given). Asserted: Width, Height >= 1 and an allowed size.
  void BeginPaint(int32_t Width, int32_t Height);
  void BeginPaint(int32_t Width, int32_t Height, TColor32 Color);
  // Ends the painting; answers the bitmap (a reference of the caller's own).
  core::TRef<TDirectBitmap> EndPaint();
  TDirectBitmap* Bitmap() const { return Bitmap_; }
  bool Painting() const { return Bitmap_ != nullptr; }

  void SetMatrix(const TMatrix& M);
  void ResetMatrix();

  // Fills (StrokeMode 0) or strokes the path. False for a path that does not
  // begin with a move or a curve missing its points (nothing is painted).
  bool DrawPath(const TPath& Path, int32_t EvenOdd);
  bool StrokePath(const TPath& Path, float Width, bool Closed);
  // The edges the last path became (for tests: curves are flattened finely
  // only where they can reach the clip).
  int32_t OutlineEdgeCount() const { return Outline_->EdgeCount; }

 protected:
  void Dispose() override;

 private:
  core::TFloatPoint Transform(core::TFloatPoint P);
  core::TFloatPoint MatrixPoint(core::TFloatPoint P);
  void Move(core::TFloatPoint P);
  void Line(core::TFloatPoint P);
  void AddStrokePoint(core::TFloatPoint P);
  void FlushStroke();
  void StrokeWalk(bool Backwards);
  // Inside: every control point lies within the cull box, so no piece can
  // lie outside it and the pieces' hulls need no test.
  void FlattenQuadratic(const core::TFloatPoint* C, float T0, core::TFloatPoint P0, float T1,
                        core::TFloatPoint P1, int32_t Depth, bool Inside);
  void FlattenCubic(const core::TFloatPoint* C, float T0, core::TFloatPoint P0, float T1,
                    core::TFloatPoint P1, int32_t Depth, bool Inside);
  void PaintSpan(int32_t Row, int32_t First, int32_t Last, const int16_t* Coverage);

  core::TRef<TRasterizer> Rasterizer_;
  core::TRef<TOutline> Outline_;
  TDirectBitmap* Bitmap_ = nullptr;
  bool OwnsBitmap_ = false;
  int32_t StrokeCount_ = 0;
  std::vector<core::TFloatPoint> StrokePoints_;
  // The clip of the path being drawn, widened by what a stroke adds: a curve
  // piece whose control points all lie on one side outside it becomes its
  // chord, which changes nothing inside.
  double CullLeft_ = 0, CullTop_ = 0, CullRight_ = 0, CullBottom_ = 0;
  bool OutsideCull(const core::TFloatPoint* Hull, int32_t Count) const;
  bool InsideCull(const core::TFloatPoint* Points, int32_t Count) const;
};

// One coordinate of a quadratic or cubic curve at T, in double precision;
// CubicPointSingle takes single-precision control values.
double QuadraticPoint(double A, double B, double C, double T);
double CubicPoint(double A, double B, double C, double D, double T);
float CubicPointSingle(float A, float B, float C, float D, float T);

}  // namespace raster
