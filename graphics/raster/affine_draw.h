// Affine drawing onto 32-bit premultiplied bitmaps without a preparation
// object: an outline of the transformed source (its four edges and bounds)
// gives the destination span of every row; inside a span, runs whose samples
// need no clamping take a tight loop and the rest are sampled one by one with
// clamped taps. Sampling is bilinear in 16.16 fixed point; the source is
// composited over the destination, so colour never exceeds alpha when it did
// not in the inputs.
//
// Sources: 24-bit, or 32-bit with straight or premultiplied alpha, smaller
// than 32,768 pixels per side. Formats and sizes are asserted.
#pragma once

#include <cstdint>

#include "core/float_geometry.h"
#include "core/types.h"
#include "graphics/raster/sys_bitmap.h"

namespace raster {

struct TAffineOutlineEdge {
  core::TFloatPoint Start;  // the upper end
  float SlopeX = 0;         // x change per unit of y; 0 when horizontal
  int32_t MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};

struct TAffineOutline {
  int32_t SourceWidth = 0, SourceHeight = 0;
  core::TFlatBasis Basis;  // destination from source
  // Corner i to corner i + 1 of (0, 0), (W, 0), (W, H), (0, H).
  TAffineOutlineEdge Edges[4];
  core::TRect Bounds;
};

// False when the axes are parallel (the outline is then unusable).
bool BuildAffineOutline(TAffineOutline& Outline, int32_t SourceWidth, int32_t SourceHeight,
                        const core::TFloatPoint& Origin, const core::TFlatVector& U,
                        const core::TFlatVector& V);
void InitOutlineEdge(TAffineOutlineEdge& Edge, const core::TFloatPoint& A, const core::TFloatPoint& B);
// The destination pixels (Left .. Right inclusive) the edge touches within
// rows Y0 .. Y1 (exclusive); False when it touches none.
bool EdgeRowSpan(const TAffineOutlineEdge& Edge, int32_t Y0, int32_t Y1, int32_t& Left, int32_t& Right);
// The pixels of row Y inside the outline; False outside Bounds (and for a row
// no edge meets).
bool OutlineRowSpan(const TAffineOutline& Outline, int32_t Y, int32_t& Left, int32_t& Right);

// Draws Source through Outline into Clip of Dest. Opacity below 1 draws
// nothing; 255 composites as the sample's alpha says; values between scale
// the premultiplied sample by Opacity / 256 first.
void DrawAffine(const TAffineOutline& Outline, TSysBitmap* Dest, TSysBitmap* Source, const core::TRect& Clip,
                int32_t Opacity);

// The linear transform of frame controls: Offset, AxisX, AxisY and Kind
// (0 identity, 1 axis-aligned scale, 2 general) of a TAxisTransform.
void ResetLinearTransform(core::TAxisTransform& T);
void SetLinearTransform(core::TAxisTransform& T, const core::TFlatVector& AxisX,
                        const core::TFlatVector& AxisY);
void TranslateLinearTransform(core::TAxisTransform& T, float DX, float DY);

}  // namespace raster
