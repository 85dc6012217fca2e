// The anti-aliased scan-line rasterizer: TOutline collects the edges of
// polygons in 28.4 fixed point, TRasterizer scans them with 16 sub-scan-lines
// per pixel row and 16 sub-pixels per pixel, counting coverage from 0 to 256
// per pixel, and hands each finished row to a span callback as runs of
// covered pixels.
//
// Coverage is counted, not computed: each sub-scan-line samples the edges at
// its centre, and a sub-pixel is inside when the winding number there is
// non-zero (EvenOdd 0) or odd. Nothing left of column 0, above row 0, right of
// the width or below the height is covered. Coordinates are limited to
// +-2147483647 in 28.4 instead of overflowing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/float_geometry.h"
#include "core/method.h"
#include "core/ref_object.h"

namespace raster {

struct TFixed4Point {
  int32_t X = 0, Y = 0;
};

// V * 16 rounded to nearest (ties to even), limited to +-2147483647.
int32_t FloatToFixed4(float V);

struct TOutlineEdge {
  int32_t StartX, StartY;  // the upper end, 28.4
  int32_t DY;              // lower y minus upper y, negative for an upward contour
  float Slope;             // x change per unit of y
};

// Receives the coverage of one pixel row: pixels First .. Last (inclusive) of
// Coverage (indexed by column) are non-zero.
using TSpanCallback = core::TMethod<void(int32_t Row, int32_t First, int32_t Last, const int16_t* Coverage)>;

class TOutline : public core::TRefObject {
 public:
  TOutline();

  std::vector<TOutlineEdge> Edges;  // the first EdgeCount are used
  int32_t EdgeCount = 0;
  bool Closed = true;  // no contour is open
  core::TFloatPoint StartPoint;
  TFixed4Point LastPoint;
  std::vector<int32_t> Order;  // edge indices by StartY, then index
  int32_t EvenOdd = 0;         // 0: non-zero winding; other: even-odd
  TSpanCallback SpanCallback;

  void Reset();
  // Closes an open contour with a line to its start, then opens a new one.
  void MoveTo(const core::TFloatPoint& Point);
  // Asserted: a contour is open. Horizontal edges are dropped.
  void LineTo(const core::TFloatPoint& Point);
  // Closes an open contour and orders the edges for scanning.
  void Sort();

 private:
  void AddEdge(TFixed4Point P, TFixed4Point Q);
};

class TRasterizer : public core::TRefObject {
 public:
  // Rows that every sub-scan-line sees alike are counted in one pass (the
  // same coverage); off, every sub-scan-line is walked on its own.
  bool RowBatching = true;

  // Scans pixel rows 0 .. Height - 1 and columns 0 .. Width - 1; nothing
  // without a span callback or edges.
  void Rasterize(TOutline* Outline, int32_t Width, int32_t Height);

 private:
  void Activate(int32_t Y, int32_t& Next);
  bool SortActive();  // True when it moved edges
  void Accumulate();
  void ComputeX(int32_t Y);
  bool BatchRow(int32_t Y, int32_t Next);
  int32_t EdgeX(int32_t I, int32_t Y) const;
  // The intersections of active edge I with the 16 sub-scan-lines from Y.
  void RowIntersections(int32_t I, int32_t Y, int32_t* Out) const;
  void Flush(int32_t Row);

  // The active edges as parallel arrays (the layout the intersections of
  // four edges at a time read), kept in x order.
  struct TActiveList {
    std::vector<int32_t> StartX, StartY;
    std::vector<float> Slope;
    std::vector<int32_t> Direction;  // -1 upwards, +1 downwards
    std::vector<int64_t> End;        // the first sub-scan-line below the edge
    std::vector<int32_t> X;          // at the current sub-scan-line
    void Reserve(int32_t Count);
    void Move(int32_t From, int32_t To);
    void Exchange(int32_t I, int32_t J);
  };

  TOutline* Outline_ = nullptr;
  TActiveList Active_;
  bool Small_ = false;
  int64_t FirstEnd_ = 0;  // the smallest End of the active edges
  int32_t ActiveCount_ = 0;
  int32_t Mask_ = -1;
  std::vector<int16_t> Coverage_;
  // The row being counted: end-pixel shares and whole-pixel steps, summed
  // into Coverage_ when the row is flushed.
  std::vector<int32_t> Cells_, Steps_;
  std::vector<int32_t> RowX_;  // the intersections of a batched row, 16 per edge
  int32_t MinPixel_ = INT32_MAX, MaxPixel_ = 0;
  int32_t RightLimit_ = 0;
};

}  // namespace raster
