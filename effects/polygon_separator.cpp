/*
 * Cuts a convex outline at edge lines by walking its vertices in order and handing each vertex and
 * crossing to the cells it touches. ZoneOf numbers a place along the axis, odd on an edge and even
 * between two; Walk steps through the zones and adds a crossing at each edge passed, and Emit
 * turns a zone into cells. The grid is itself a separator along y, whose row parts go on to one x
 * separator per row.
 */
#include "effects/polygon_separator.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/exceptions.h"

namespace effects {
namespace {

// The sentinels below and above every edge (the largest magnitudes a search
// can meet: coordinates are limited to them).
const float kBelow = std::bit_cast<float>(0xFF7FC99Eu);
const float kAbove = std::bit_cast<float>(0x7F7FC99Eu);

// NaN compares false with every edge, so ZoneOf would take it for a point on an edge; a bad A
// would spread through the interpolation.
bool IsFinitePoint(const TPointInfo& P) { return std::isfinite(P.X) && std::isfinite(P.Y) && std::isfinite(P.A); }

TPointInfo Limited(const TPointInfo& P) {
  return {std::clamp(P.X, kBelow, kAbove), std::clamp(P.Y, kBelow, kAbove), P.A};
}

// Points[First .. Last] without the non-finite points, coordinates limited
// to the sentinels, into Out.
void CopyFinite(const TPointInfo* Points, int32_t First, int32_t Last, std::vector<TPointInfo>& Out) {
  Out.clear();
  for (int32_t i = First; i <= Last; ++i)
    if (IsFinitePoint(Points[i])) Out.push_back(Limited(Points[i]));
}

}  // namespace

// ---- one axis ---------------------------------------------------------------------------

TXSeparator::TXSeparator(const float* Edges, int32_t High, TAxis Axis) : Count_(High), Axis_(Axis) {
  XYL_ASSERT(High >= 1 && Edges != nullptr, "krTriangler2: fewer than two edges");
  Edges_.resize(size_t(High) + 3);
  Edges_[0] = kBelow;
  for (int32_t i = 0; i <= High; ++i) Edges_[size_t(i) + 1] = std::clamp(Edges[i], kBelow, kAbove);
  Edges_[size_t(High) + 2] = kAbove;
  Cells_.resize(size_t(High));
  LastEnds_.assign(size_t(High), 0);
}

void TXSeparator::Clear() {
  for (TSepCell& c : Cells_) c.PointCount = c.EndCount = 0;
  // Reset with the counts: a stale end of 4 would make the next polygon's 4 points in that cell
  // look like an untouched cell, left unclosed.
  std::fill(LastEnds_.begin(), LastEnds_.end(), 0);
}

int32_t TXSeparator::ZoneOf(float C, int32_t& I) const {
  while (Edges_[size_t(I + 1)] > C) {
    --I;
    XYL_ASSERT(I >= -1, "krTriangler2: zone search below the sentinel");
  }
  while (Edges_[size_t(I + 2)] < C) {
    ++I;
    XYL_ASSERT(I <= Count_, "krTriangler2: zone search above the sentinel");
  }
  if (C == Edges_[size_t(I + 1)]) return 2 * I + 1;
  if (C < Edges_[size_t(I + 2)]) return 2 * I + 2;
  return 2 * I + 3;
}

void TXSeparator::AddPolygon(const TPointInfo* Points, int32_t First, int32_t Last) {
  if (!Points || Last < First) return;
  std::vector<TPointInfo>& finite = Finite_;
  CopyFinite(Points, First, Last, finite);
  if (finite.empty()) return;
  Emitted_ = 0;
  int32_t i = Count_ / 2;
  int32_t firstZone = 0;
  for (size_t k = 0; k < finite.size(); ++k) {
    const int32_t zone = ZoneOf(Coordinate(finite[k]), i);
    if (k == 0) firstZone = zone;
    Walk(finite[k], zone, false);
  }
  // The side from the last vertex back to the first gives crossings only; the first vertex is in
  // its cells already.
  Walk(finite[0], firstZone, true);
  if (Axis_ != AxisX) return;
  for (size_t c = 0; c < Cells_.size(); ++c) {
    TSepCell& cell = Cells_[c];
    if (cell.PointCount == LastEnds_[c]) continue;
    if (size_t(cell.EndCount) >= cell.Ends.size()) cell.Ends.resize(std::max<size_t>(8, cell.Ends.size() * 2));
    cell.Ends[size_t(cell.EndCount++)] = cell.PointCount;
    LastEnds_[c] = cell.PointCount;
  }
}

void TXSeparator::Walk(const TPointInfo& V, int32_t M, bool Closing) {
  if (Emitted_ > 0 && M != CurrentZone_) {
    int32_t c = CurrentZone_;
    const int32_t d = c < M ? 1 : -1;
    // An end on an edge moves to the even zone facing the other end, since that vertex is emitted
    // by itself and must not come again as a crossing. From 5 (zone 2) to 15 (zone 4) with edges
    // 0, 10, 20, only zone 3 is visited, at t = 0.5.
    if (c & 1) c += d;
    const int32_t e = (M & 1) ? M - d : M;
    if (c != e) {
      // Measured from the lower end whichever way the side runs, so two triangles sharing a side
      // get identical crossing points.
      const bool currentLower = Coordinate(Current_) <= Coordinate(V);
      const TPointInfo l = currentLower ? Current_ : V, u = currentLower ? V : Current_;
      // In double: the span of two far points may be past a single's range.
      const double lc = Coordinate(l), span = double(Coordinate(u)) - lc;
      const double f = 1.0 / span;
      while (c != e) {
        c += d;
        const float edge = Edges_[size_t((c + 1) / 2)];
        const double t = (double(edge) - lc) * f;
        TPointInfo p;
        if (Axis_ == AxisX) {
          p.X = edge;
          p.Y = float(l.Y + (double(u.Y) - l.Y) * t);
        } else {
          p.Y = edge;
          p.X = float(l.X + (double(u.X) - l.X) * t);
        }
        p.A = float(l.A + (double(u.A) - l.A) * t);
        Current_ = p;
        CurrentZone_ = c;
        Emit(c);
        c += d;
      }
    }
  }
  if (Closing) return;
  Current_ = V;
  CurrentZone_ = M;
  Emit(M);
}

void TXSeparator::Emit(int32_t Zone) {
  // Counted even when no cell takes the point: a vertex outside the grid still starts the next
  // side.
  ++Emitted_;
  if (Zone & 1) {
    Append((Zone - 1) / 2 - 1);
    Append((Zone + 1) / 2 - 1);
  } else {
    Append(Zone / 2 - 1);
  }
}

void TXSeparator::Append(int32_t CellIndex) {
  if (CellIndex < 0 || CellIndex >= Count_) return;
  TSepCell& cell = Cells_[size_t(CellIndex)];
  if (size_t(cell.PointCount) >= cell.Points.size())
    cell.Points.resize(std::max<size_t>(32, cell.Points.size() * 2));
  cell.Points[size_t(cell.PointCount++)] = Current_;
}

// ---- the grid ---------------------------------------------------------------------------

T2DSeparator::T2DSeparator(const float* XEdges, int32_t HighX, const float* YEdges, int32_t HighY)
    : TXSeparator(YEdges, HighY, AxisY), HighX_(HighX), HighY_(HighY) {
  Rows_.reserve(size_t(HighY));
  for (int32_t r = 0; r < HighY; ++r) Rows_.push_back(core::Create<TXSeparator>(XEdges, HighX, AxisX));
}

void T2DSeparator::Dispose() {
  for (TXSeparator*& row : Rows_) core::FreeAndNilObj(row);
  TXSeparator::Dispose();
}

void T2DSeparator::AddPolygon(const TPointInfo* Points, int32_t First, int32_t Last) {
  TXSeparator::AddPolygon(Points, First, Last);
  for (int32_t r = 0; r < HighY_; ++r) {
    const TSepCell& part = Cell(r);
    if (part.PointCount > 0) Rows_[size_t(r)]->AddPolygon(part.Points.data(), 0, part.PointCount - 1);
  }
  // The base's Clear only: the row parts are used up, while this class's own Clear would also wipe
  // the finished cells.
  TXSeparator::Clear();
}

const TSepCell& T2DSeparator::GetCell(int32_t Col, int32_t Row) const {
  XYL_ASSERT(uint32_t(Col) < uint32_t(HighX_) && uint32_t(Row) < uint32_t(HighY_), "krTriangler2: no such cell");
  return Rows_[size_t(Row)]->Cell(Col);
}

void T2DSeparator::Clear() {
  TXSeparator::Clear();
  for (TXSeparator* row : Rows_) row->Clear();
}

}  // namespace effects
