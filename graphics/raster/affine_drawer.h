// Affine drawing of a bitmap into a 24-bit bitmap with bilinear sampling in
// 16.16 fixed point.
//
// A drawer is prepared once for a transform (origin and axes: destination
// from source) and a clip rectangle. Preparation splits the destination into
// cells of CellWidth x CellHeight pixels and classifies each: edge cells check
// every sample, inner cells (wholly inside the source's interior) run a tight
// loop, opaque inner cells copy. Every cell restarts its fixed-point walk from
// a position computed in floating point, which bounds the stepping error.
//
// Sources: "R8G8B8" or "A8R8G8B8" (straight alpha), smaller than 32,768
// pixels per side (larger ones prepare nothing). Destinations: 24 bits per
// pixel. Parallel axes, an empty source or a transform missing the clip
// prepare nothing, and Draw then does nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/fixed_point.h"
#include "graphics/raster/sys_bitmap.h"

namespace raster {

class TAffineDrawer;

struct TAffineCell {
  int32_t Left, Top, Right, Bottom;  // destination pixels, right and bottom exclusive
  float SourceX, SourceY;            // sample position of the top-left pixel
  int32_t FixedX, FixedY;            // the same in 16.16
  int32_t Kind;                      // 0 empty, 1 edge, 2 inner, 3 opaque inner
};

struct TAffineCellRow {
  int32_t FirstCell = 0;
  int32_t CellCount = 0;
  std::vector<TAffineCell> Cells;
};

using TCellProc = void (*)(const TAffineDrawer& Drawer, const TAffineCell& Cell, TSysBitmap* Dest);

class TAffineDrawer : public core::TRefObject {
 public:
  TAffineDrawer(int32_t CellWidth, int32_t CellHeight);

  int32_t SourceWidth = 0, SourceHeight = 0;
  int32_t Opacity = 255;  // 0 to 255
  core::TFlatBasis Basis;
  int32_t CellWidth, CellHeight;
  double InvCellWidth;
  core::TRect SourceRect, InnerRect, OpaqueRect, DrawRect, Bounds;
  int32_t FirstCellRow = 0;
  int32_t CellRowCount = 0;
  std::vector<TAffineCellRow> CellRows;
  bool Prepared = false;
  TFixedPoint StepX, StepY;
  TCellProc EdgeProc = nullptr, InnerProc = nullptr, OpaqueProc = nullptr;

  // Builds the cell grid. Asserted: Clip.Left >= 0 and Clip.Top >= 0.
  void Prepare(const core::TRect& Clip, const core::TFloatPoint& Origin, const core::TFlatVector& U,
               const core::TFlatVector& V);
  // When prepared: asserts that Dest covers DrawRect, then runs every cell.
  virtual void Draw(TSysBitmap* Dest);

 protected:
  // Chooses the cell procedures; False when nothing can be drawn.
  virtual bool PrepareSampler() = 0;

 private:
  bool RebuildBasis(const core::TFloatPoint& Origin, const core::TFlatVector& U, const core::TFlatVector& V);
  void BuildCellRow(int32_t Index, const core::TFloatPoint* Corners, const core::TRect& Clip);
  void MarkCells(const core::TRect& R, int32_t Kind);
};

class TImageDrawer : public TAffineDrawer {
 public:
  using TAffineDrawer::TAffineDrawer;
  TSysBitmap* Source() const { return Source_; }
  bool OwnsSource() const { return OwnsSource_; }
  // Asserted format "R8G8B8" or "A8R8G8B8" ("Unsupported PixelFormat").
  // Releases an owned previous source; with Owns the drawer takes over one
  // reference the caller holds. Unprepares the drawer.
  virtual void SetSource(TSysBitmap* Bitmap, bool Owns);

 protected:
  void Dispose() override;

  TSysBitmap* Source_ = nullptr;
  bool OwnsSource_ = false;
};

class TBilinearDrawer : public TImageDrawer {
 public:
  using TImageDrawer::TImageDrawer;

 protected:
  bool PrepareSampler() override;
};

// The destination point of source sample position (X, Y): Basis applied to
// (X + 0.5, Y + 0.5).
core::TFloatPoint TransformSamplePoint(const core::TFlatBasis& Basis, float X, float Y);
// Of (left, top), (right, top), (right, bottom), (left, bottom).
void TransformRectCorners(const core::TFlatBasis& Basis, const core::TRect& R, core::TFloatPoint* Corners,
                          int32_t Count);

// Edge-safe samples with clamped taps; False (nothing written) outside the
// source (positions below -0.5 included) and, for 32 bits, at alpha 0.
bool SampleBilinear24(const TSysBitmap* Source, TFixedPoint Position, TFColor& Pixel);
bool SampleBilinear32(const TSysBitmap* Source, TFixedPoint Position, TFColorA& Pixel);

}  // namespace raster
