// The drawing back end of the transition filters: an effect controller
// covers the slide rectangle with a grid of tiles; a filter hands triangles
// either to the controller's multi-tile, which cuts them along the grid lines
// and passes the parts to the tile of each cell, or to the tiles one by one.
// The tiles turn triangles into device drawing (d3d_effects.h).
//
// A triangle point is a TPointInfo: x, y in pixels and a third value that is
// the alpha (0 .. 255) of mask triangles and the brightness (0 .. 255) of
// textured ones. High is the index of the last point (2 for a triangle).
//
// Misuse (a cell outside the grid, a nil controller, an operation the
// multi-tile does not take) is an assertion failure.
// Threads: the drawing thread of the controller's screen.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "effects/polygon_separator.h"
#include "graphics/raster/color_types.h"

namespace effects {

class TEffController;
class TMultiTile;

// A vertex of 3D triangles: x, y, z are the position (W is carried along).
struct T3DVertex {
  float X = 0, Y = 0, Z = 0, W = 1;
};

struct TTileCell {
  int32_t Col = 0, Row = 0;
};

class TEffTile : public core::TRefObject {
 public:
  TEffTile(TEffController* Controller, const core::TRect& CellRect, TTileCell Cell)
      : Controller(Controller), CellRect(CellRect), Cell(Cell) {}

  // Opens a batch: Textured draws the slide picture, else flat colour;
  // ForceBlend asks for the blended mode (vertex colours modulate).
  virtual void Begin(bool Textured, bool ForceBlend) = 0;
  // Points (x, y, alpha): the picture through the alpha.
  virtual void AddTriangle(const TPointInfo* Points, int32_t High) = 0;
  // Flat points in three vertex colours.
  virtual void AddColorTriangle(const TPointInfo* Points, int32_t High, const raster::TFColorA* Colors) = 0;
  // Texture points (x, y, brightness) drawn at Positions.
  virtual void AddTexturedTriangle(const TPointInfo* TexPoints, int32_t High, const TPointInfo* Positions) = 0;
  virtual void AddColorTriangle3D(const T3DVertex* Points, int32_t High, const raster::TFColorA* Colors) = 0;
  virtual void AddTexturedTriangle3D(const TPointInfo* TexPoints, int32_t High, const T3DVertex* Points) = 0;
  virtual void End() = 0;

  TEffController* Controller;  // borrowed
  core::TRect CellRect;
  TTileCell Cell;
};

class TEffController : public core::TRefObject {
 public:
  // Frees all tiles and the multi-tile; the grid has HighX columns between
  // XEdges[0 .. HighX] and HighY rows between YEdges[0 .. HighY] (ascending).
  void SetGrid(const float* XEdges, int32_t HighX, const float* YEdges, int32_t HighY);
  // The tile of cell (Col, Row), made on first use (an index outside the grid
  // is an assertion failure).
  TEffTile* GetTile(int32_t Col, int32_t Row);
  // Made on first use; nil while the grid has no cells.
  TMultiTile* GetMultiTile();
  // The rectangle the filters that move the picture keep within.
  virtual void GetClipRect(core::TRect& Rect) = 0;

  int32_t ColCount = 0, RowCount = 0;
  std::vector<float> XEdges, YEdges;

 protected:
  virtual TEffTile* CreateTile(const core::TRect& CellRect, TTileCell Cell) = 0;
  void Dispose() override;

 private:
  void FreeTiles();

  TMultiTile* MultiTile_ = nullptr;  // owned
  std::vector<TEffTile*> Tiles_;     // owned, column-major: [Col * RowCount + Row]
};

// Takes mask triangles over the whole grid and deals their parts to the
// cells' tiles when the batch ends.
class TMultiTile : public TEffTile {
 public:
  // Controller asserted non-nil, with at least one cell.
  explicit TMultiTile(TEffController* Controller);

  void Begin(bool Textured, bool ForceBlend) override;
  // The triangle of the first three points (High is not used).
  void AddTriangle(const TPointInfo* Points, int32_t High) override;
  void AddColorTriangle(const TPointInfo*, int32_t, const raster::TFColorA*) override;
  void AddTexturedTriangle(const TPointInfo*, int32_t, const TPointInfo*) override;
  void AddColorTriangle3D(const T3DVertex*, int32_t, const raster::TFColorA*) override;
  void AddTexturedTriangle3D(const TPointInfo*, int32_t, const T3DVertex*) override;
  // Every cell's tile is begun, given its parts fanned into triangles and
  // ended (also when empty); then the separator is cleared.
  void End() override;

  T2DSeparator* Separator = nullptr;  // owned

 protected:
  void Dispose() override;
};

}  // namespace effects
