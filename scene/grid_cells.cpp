/*
 * Compares grid descriptions and computes cell rectangles.
 */
#include "scene/grid_cells.h"

namespace scene {

bool SameGridSpec(const TGridSpec& A, const TGridSpec& B) {
  return A.Kind == B.Kind && A.Columns == B.Columns && A.Rows == B.Rows && A.Spacing == B.Spacing &&
         A.Flags == B.Flags && A.Ratio == B.Ratio && A.Sizes == B.Sizes;
}

core::TFloatRect GridCellRect(double Width, double Height, int32_t Columns, int32_t Rows, int32_t Column,
                              int32_t Row) {
  if (Columns < 1 || Rows < 1) return {0, 0, 0, 0};
  const double cellW = Width / Columns, cellH = Height / Rows;
  // The indices widen to double before 1 is added, so the largest int32_t cannot overflow. Column
  // 1 of 4 over width 100 spans 25 to 50.
  return {float(Column * cellW), float(Row * cellH), float((double(Column) + 1) * cellW),
          float((double(Row) + 1) * cellH)};
}

}  // namespace scene
