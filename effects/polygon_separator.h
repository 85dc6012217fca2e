// Cutting convex polygons along grid lines: each part falls into exactly one
// cell of the grid. The multi-tile of the effect controller spreads mask
// triangles over its tiles with it; page effects spread their triangles over
// columns and rows.
//
// A point carries a third value (alpha or brightness) that crossing points
// interpolate linearly. Parts keep the outline order: the polygon's vertices
// inside the cell plus the crossings on the cell's edges. A vertex lying on
// an edge belongs to both neighbouring cells; points outside the outer edges
// are dropped, which clips the polygon to the grid. Points with a coordinate
// or value that is not finite are dropped before cutting (the outline then
// runs straight past them).
//
// Cells keep their arrays between polygons (Clear resets the counts only), so
// a frame loop allocates nothing once the arrays have grown.
//
// Units: whatever the caller's coordinates are (pixels here).
// Threads: one thread at a time per separator.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"

namespace effects {

struct TPointInfo {
  float X = 0, Y = 0;
  float A = 0;  // alpha or brightness, 0 .. 255
};

// The polygons of one cell: Points[0 .. PointCount), polygon k ending before
// point Ends[k] (k < EndCount).
struct TSepCell {
  std::vector<TPointInfo> Points;
  int32_t PointCount = 0;
  std::vector<int32_t> Ends;
  int32_t EndCount = 0;
};

// Separates along one axis (x or y) by ascending edge coordinates.
class TXSeparator : public core::TRefObject {
 public:
  enum TAxis : uint8_t { AxisX = 0, AxisY = 1 };
  // Edges[0 .. High], ascending; High (the cell count) below 1 is an
  // assertion failure.
  TXSeparator(const float* Edges, int32_t High, TAxis Axis = AxisX);

  // Cuts Points[First .. Last] (a convex outline, closed implicitly) into the
  // cells. Along x every touched cell closes its polygon.
  void AddPolygon(const TPointInfo* Points, int32_t First, int32_t Last);
  // All counts of all cells to 0.
  void Clear();

  int32_t Count() const { return Count_; }
  const TSepCell& Cell(int32_t Index) const { return Cells_[size_t(Index)]; }
  // Edges with the two sentinels: [0] below everything, [Count + 2] above.
  const std::vector<float>& Edges() const { return Edges_; }

 protected:
  float Coordinate(const TPointInfo& P) const { return Axis_ == AxisX ? P.X : P.Y; }

 private:
  int32_t ZoneOf(float C, int32_t& Index) const;
  void Walk(const TPointInfo& V, int32_t Zone, bool Closing);
  void Emit(int32_t Zone);
  void Append(int32_t CellIndex);

  std::vector<float> Edges_;
  std::vector<TSepCell> Cells_;
  int32_t Count_;
  TAxis Axis_;
  TPointInfo Current_;
  int32_t CurrentZone_ = 0;
  int32_t Emitted_ = 0;
  std::vector<int32_t> LastEnds_;  // PointCount at each cell's last closed polygon
  std::vector<TPointInfo> Finite_;  // the polygon without its non-finite points
};

// Separates by rows (y, the row edges) and then each row's part by columns.
class T2DSeparator : public TXSeparator {
 public:
  // Column edges XEdges[0 .. HighX], row edges YEdges[0 .. HighY], ascending.
  T2DSeparator(const float* XEdges, int32_t HighX, const float* YEdges, int32_t HighY);

  // The convex polygon Points[First .. Last] into the cells of the grid.
  void AddPolygon(const TPointInfo* Points, int32_t First, int32_t Last);
  // The polygons of cell (Col, Row) (borrowed until the next change).
  const TSepCell& GetCell(int32_t Col, int32_t Row) const;
  void Clear();

  int32_t ColCount() const { return HighX_; }
  int32_t RowCount() const { return HighY_; }

 protected:
  void Dispose() override;

 private:
  std::vector<TXSeparator*> Rows_;  // owned
  int32_t HighX_, HighY_;
};

}  // namespace effects
