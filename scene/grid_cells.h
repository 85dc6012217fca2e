// Grids laid over a slide: the description of one grid and the rectangle of
// one of its cells. Pure values and functions: any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/float_geometry.h"

namespace scene {

// One grid's description as the project keeps it.
struct TGridSpec {
  uint8_t Kind = 0;
  int32_t Columns = 0, Rows = 0, Spacing = 0;
  std::vector<int32_t> Sizes;  // the cells' own sizes, in order
  int32_t Flags = 0;
  double Ratio = 0;
};

// Every field equal; the arrays equal in length and element by element, the
// doubles as numbers (so a NaN is never equal, not even to itself).
bool SameGridSpec(const TGridSpec& A, const TGridSpec& B);

// The single-precision rectangle of cell (Column, Row) of a Width x Height
// area cut into Columns x Rows cells, each quotient taken in double precision.
// Fewer than one column or row (a project can hold such a grid) gives the
// empty rectangle (0, 0, 0, 0), never an infinite or NaN one.
core::TFloatRect GridCellRect(double Width, double Height, int32_t Columns, int32_t Rows, int32_t Column,
                              int32_t Row);

}  // namespace scene
