/*
 * Splits the slide rectangle into a grid of lazily made tiles and deals mask triangles out to
 * them. SetGrid has to come first, as it fixes the edges and drops the tiles of the former grid.
 * The multi-tile collects triangles in its separator between Begin and End, and End passes the cut
 * parts to the tile of each cell.
 */
#include "effects/tri_controller.h"

#include <cmath>

#include "core/exceptions.h"

namespace effects {
namespace {

// Truncated toward zero; values past the integer range are limited to it.
int32_t TruncEdge(float V) {
  // The negated test also catches NaN, which becomes 0. Both limits are needed because converting
  // a float outside the integer range is undefined.
  if (!(V > -2147483648.0f)) return std::isnan(V) ? 0 : INT32_MIN;
  if (!(V < 2147483648.0f)) return INT32_MAX;
  return int32_t(V);
}

core::TRect GridRect(const TEffController& C) {
  // Without cells the edge lists are empty, and front and back must not be called on them.
  if (C.ColCount < 1 || C.RowCount < 1) return {};
  return {TruncEdge(C.XEdges.front()), TruncEdge(C.YEdges.front()), TruncEdge(C.XEdges.back()),
          TruncEdge(C.YEdges.back())};
}

}  // namespace

// ---- the controller ---------------------------------------------------------------------

void TEffController::FreeTiles() {
  for (TEffTile*& t : Tiles_) core::FreeAndNilObj(t);
  Tiles_.clear();
  core::FreeAndNilObj(MultiTile_);
}

void TEffController::Dispose() {
  FreeTiles();
  TRefObject::Dispose();
}

void TEffController::SetGrid(const float* X, int32_t HighX, const float* Y, int32_t HighY) {
  // Pointers to tiles handed out earlier are dead after this.
  FreeTiles();
  // A bad size or a null list on either axis empties both, so there is never a grid with columns
  // but no rows.
  if (HighX < 1 || HighY < 1 || !X || !Y) HighX = HighY = 0;
  ColCount = HighX;
  RowCount = HighY;
  XEdges.assign(X, X + (HighX ? HighX + 1 : 0));
  YEdges.assign(Y, Y + (HighY ? HighY + 1 : 0));
  Tiles_.assign(size_t(ColCount) * size_t(RowCount), nullptr);
}

TEffTile* TEffController::GetTile(int32_t Col, int32_t Row) {
  // The unsigned casts turn a negative index into a huge one, so one comparison checks both ends.
  XYL_ASSERT(uint32_t(Col) < uint32_t(ColCount) && uint32_t(Row) < uint32_t(RowCount),
             "krTriController: tile index outside the grid");
  // A reference to the slot, so the new tile is stored in the list. With 3 rows, column 2 and row
  // 1 give 2 * 3 + 1 = 7.
  TEffTile*& t = Tiles_[size_t(Col) * size_t(RowCount) + size_t(Row)];
  if (!t) {
    const core::TRect cell{TruncEdge(XEdges[size_t(Col)]), TruncEdge(YEdges[size_t(Row)]),
                           TruncEdge(XEdges[size_t(Col) + 1]), TruncEdge(YEdges[size_t(Row) + 1])};
    t = CreateTile(cell, {Col, Row});
  }
  return t;
}

TMultiTile* TEffController::GetMultiTile() {
  if (!MultiTile_ && ColCount > 0 && RowCount > 0) MultiTile_ = core::Create<TMultiTile>(this);
  return MultiTile_;
}

// ---- the multi-tile ---------------------------------------------------------------------

TMultiTile::TMultiTile(TEffController* C) : TEffTile(C, {}, {0, 0}) {
  XYL_ASSERT(C != nullptr, "krTriController: no controller");
  XYL_ASSERT(C->ColCount > 0 && C->RowCount > 0, "krTriController: a grid without cells");
  CellRect = GridRect(*C);
  Separator = core::Create<T2DSeparator>(C->XEdges.data(), C->ColCount, C->YEdges.data(), C->RowCount);
}

void TMultiTile::Dispose() {
  core::FreeAndNilObj(Separator);
  TEffTile::Dispose();
}

void TMultiTile::Begin(bool, bool) { Separator->Clear(); }

void TMultiTile::AddTriangle(const TPointInfo* Points, int32_t) { Separator->AddPolygon(Points, 0, 2); }

void TMultiTile::AddColorTriangle(const TPointInfo*, int32_t, const raster::TFColorA*) {
  XYL_ASSERT(false, "Not Supported Yet");
}
void TMultiTile::AddTexturedTriangle(const TPointInfo*, int32_t, const TPointInfo*) {
  XYL_ASSERT(false, "Not Supported Yet");
}
void TMultiTile::AddColorTriangle3D(const T3DVertex*, int32_t, const raster::TFColorA*) {
  XYL_ASSERT(false, "Not Supported Yet");
}
void TMultiTile::AddTexturedTriangle3D(const TPointInfo*, int32_t, const T3DVertex*) {
  XYL_ASSERT(false, "Not Supported Yet");
}

void TMultiTile::End() {
  for (int32_t r = 0; r < Controller->RowCount; ++r)
    for (int32_t c = 0; c < Controller->ColCount; ++c) {
      const TSepCell& cell = Separator->GetCell(c, r);
      TEffTile* tile = Controller->GetTile(c, r);
      // The tiles are opened as textured and unblended, whatever was passed to the multi-tile's
      // own Begin.
      tile->Begin(true, false);
      int32_t from = 0;
      for (int32_t k = 0; k < cell.EndCount; ++k) {
        // The parts lie back to back in Points, and Ends holds the index just past each one.
        const int32_t to = cell.Ends[size_t(k)];
        // Fans the part from its first point: points 0 .. 4 give (0, 1, 2), (0, 2, 3) and (0, 3,
        // 4). Fewer than three points give nothing.
        for (int32_t i = from + 1; i + 1 < to; ++i) {
          const TPointInfo tri[3] = {cell.Points[size_t(from)], cell.Points[size_t(i)], cell.Points[size_t(i) + 1]};
          tile->AddTriangle(tri, 2);
        }
        from = to;
      }
      tile->End();
    }
  Separator->Clear();
}

}  // namespace effects
