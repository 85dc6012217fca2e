// Grid descriptions and cell rectangles; the rectangles against numpy's
// single-precision rounding of the same formula.
#include "scene/grid_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace scene {
namespace {

TEST(GridCells, TheCellOfTheExample) {
  // Columns and rows count from zero, so column 2 of 3 over width 100 runs from 2 * 33.33 = 66.67
  // to 3 * 33.33 = 100, and row 1 of 2 over height 50 runs from 25 to 50.
  const core::TFloatRect r = GridCellRect(100, 50, 3, 2, 2, 1);
  // The exact comparison holds only if the product is formed in double and rounded to float once,
  // at the end.
  EXPECT_EQ(r.Left, float(2 * (100.0 / 3)));
  EXPECT_NEAR(r.Left, 66.67f, 0.005f);
  EXPECT_EQ(r.Top, 25.0f);
  EXPECT_EQ(r.Right, 100.0f);
  EXPECT_EQ(r.Bottom, 50.0f);
}

struct TCellCase {
  double W, H;
  int32_t Columns, Rows, Column, Row;
};

TEST(GridCells, RectanglesEqualNumpysSinglePrecision) {
  // Indices outside the grid are not clamped: column 5 of 3 over width 640 has to start at 5 *
  // 213.33 = 1066.67, and column -1 lies left of zero.
  std::vector<TCellCase> cases = {
      {100, 50, 3, 2, 2, 1},           {1920, 1080, 7, 9, 6, 8}, {1, 1, 3, 3, 1, 2},
      {1000.5, 333.25, 13, 11, 12, 0}, {4096, 4096, 1, 1, 0, 0}, {640, 480, 3, 3, 5, 7},
      {640, 480, 3, 3, -1, -2},        {0.1, 0.7, 3, 7, 2, 6},   {1e7, 3e6, 999, 997, 998, 996}};
  const std::string dir = testing::TempDir();
  const std::string in = dir + "xyl_grid_in.txt", out = dir + "xyl_grid_out.txt";
  {
    std::ofstream file(in);
    // Seventeen significant digits carry a double through text unchanged, so Python divides the
    // very values that GridCellRect is given.
    file.precision(17);
    for (const TCellCase& c : cases)
      file << c.W << " " << c.H << " " << c.Columns << " " << c.Rows << " " << c.Column << " " << c.Row
           << "\n";
  }
  // The right edge is (i + 1) * cw rather than left plus width, so neighbouring cells share an
  // edge bit for bit. The repr of the rounded value is read back as a double, and the cast to
  // float in the comparison then loses nothing.
  const std::string script =
      "import sys, numpy as np\n"
      "for line in open(sys.argv[1]):\n"
      "  w, h, c, r, i, j = line.split(); w = float(w); h = float(h); c, r, i, j = map(int, (c, r, i, j))\n"
      "  cw = w / c; ch = h / r\n"
      "  print(*[repr(float(np.float32(v))) for v in (i * cw, j * ch, (i + 1) * cw, (j + 1) * ch)])\n";
  const std::string command = "/usr/bin/python3 -c '" + script + "' " + in + " > " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream answers(out);
  for (const TCellCase& c : cases) {
    double l, t, r, b;
    ASSERT_TRUE(answers >> l >> t >> r >> b);
    const core::TFloatRect got = GridCellRect(c.W, c.H, c.Columns, c.Rows, c.Column, c.Row);
    EXPECT_EQ(got.Left, float(l)) << c.W << " " << c.Column;
    EXPECT_EQ(got.Top, float(t)) << c.H << " " << c.Row;
    EXPECT_EQ(got.Right, float(r)) << c.W << " " << c.Column;
    EXPECT_EQ(got.Bottom, float(b)) << c.H << " " << c.Row;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST(GridCells, NoColumnsOrRowsGiveTheEmptyRectangle) {
  // A zero or negative count on either axis empties the whole rectangle, even when the other axis
  // is valid.
  for (auto [columns, rows] : {std::pair{0, 2}, std::pair{3, 0}, std::pair{-1, 2}, std::pair{0, 0}}) {
    const core::TFloatRect r = GridCellRect(100, 50, columns, rows, 1, 1);
    EXPECT_TRUE(r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0) << columns << " " << rows;
  }
}

TEST(GridSpecs, EqualOnlyWhenEveryFieldIs) {
  // A row that expects false differs from this base in a single field, so a field left out of
  // SameGridSpec fails on its own rows.
  const TGridSpec base{1, 3, 2, 4, {10, 20, 30}, 7, 0.5};
  struct {
    TGridSpec Other;
    bool Same;
  } cases[] = {
      {base, true},
      {{2, 3, 2, 4, {10, 20, 30}, 7, 0.5}, false},
      {{1, 4, 2, 4, {10, 20, 30}, 7, 0.5}, false},
      {{1, 3, 1, 4, {10, 20, 30}, 7, 0.5}, false},
      {{1, 3, 2, 5, {10, 20, 30}, 7, 0.5}, false},
      {{1, 3, 2, 4, {10, 20, 30}, 8, 0.5}, false},
      {{1, 3, 2, 4, {10, 20, 30}, 7, 0.25}, false},
      {{1, 3, 2, 4, {10, 20}, 7, 0.5}, false},  // only the length differs
      {{1, 3, 2, 4, {10, 20, 30, 0}, 7, 0.5}, false},
      {{1, 3, 2, 4, {10, 21, 30}, 7, 0.5}, false},
      {{1, 3, 2, 4, {10, 20, 30}, 7, -0.0 + 0.5}, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(SameGridSpec(base, cases[i].Other), cases[i].Same) << i;
  TGridSpec nan = base;
  nan.Ratio = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(SameGridSpec(nan, nan));  // NaN equals nothing, itself included
  // The two zeros differ in their sign bit, so a bytewise comparison would tell these specs apart.
  TGridSpec zero = base, negativeZero = base;
  zero.Ratio = 0;
  negativeZero.Ratio = -0.0;
  EXPECT_TRUE(SameGridSpec(zero, negativeZero));  // compared as numbers
}

}  // namespace
}  // namespace scene
