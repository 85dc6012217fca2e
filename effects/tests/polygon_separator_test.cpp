// The polygon separator: random convex polygons over random grids, each cell's
// parts checked to lie in the cell and to have the area GEOS (shapely) gives
// the intersection; the third value interpolated linearly; the edge cases of
// vertices and segments on grid lines; non-finite points.
#include "effects/polygon_separator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "effects/tests/effects_test_support.h"

namespace effects {
namespace {

using Points = std::vector<TPointInfo>;

// The polygons of a cell, each as its own list.
std::vector<Points> Polygons(const TSepCell& Cell) {
  // Ends[k] is the index just past polygon k in Points and the start of the next one. With Ends 4
  // and 7, the first polygon takes points 0 to 3 and the second 4 to 6.
  std::vector<Points> out;
  int32_t from = 0;
  for (int32_t k = 0; k < Cell.EndCount; ++k) {
    out.emplace_back(Cell.Points.begin() + from, Cell.Points.begin() + Cell.Ends[size_t(k)]);
    from = Cell.Ends[size_t(k)];
  }
  return out;
}

// Shoelace formula. The modulo joins the last point to the first, and fabs makes the winding
// direction irrelevant. The square from 5, 5 to 10, 10 sums to 50 and gives 25; an empty list
// gives 0.
double Area(const Points& P) {
  double a = 0;
  for (size_t i = 0; i < P.size(); ++i) {
    const TPointInfo &p = P[i], &q = P[(i + 1) % P.size()];
    a += double(p.X) * q.Y - double(q.X) * p.Y;
  }
  return std::fabs(a) / 2;
}

// A convex polygon: points on an ellipse at sorted random angles.
Points RandomConvex(std::mt19937& Rng) {
  std::uniform_real_distribution<double> centre(-1, 11), radius(0.05, 6), unit(0, 1);
  std::uniform_int_distribution<int> count(3, 9);
  const double cx = centre(Rng), cy = centre(Rng), rx = radius(Rng), ry = radius(Rng);
  std::vector<double> angles(size_t(count(Rng)));
  for (double& a : angles) a = unit(Rng) * 2 * std::numbers::pi;
  // In angle order the points follow one another around the ellipse, which makes the polygon
  // convex; unsorted, its sides could cross.
  std::sort(angles.begin(), angles.end());
  Points p;
  for (double a : angles) p.push_back({float(cx + rx * std::cos(a)), float(cy + ry * std::sin(a)), 0});
  return p;
}

std::vector<float> RandomEdges(std::mt19937& Rng) {
  std::uniform_int_distribution<int> cells(1, 6);
  std::uniform_real_distribution<float> at(0, 10);
  std::vector<float> e(size_t(cells(Rng)) + 1);
  for (float& v : e) v = at(Rng);
  // The pass below needs ascending order and carries each shift forward: 3, 3, 3 becomes 3, 3.01,
  // 3.02.
  std::sort(e.begin(), e.end());
  // Distinct edges: a cell of no width has no area to compare.
  for (size_t i = 1; i < e.size(); ++i)
    if (e[i] <= e[i - 1]) e[i] = e[i - 1] + 0.01f;
  return e;
}

// Alpha as a plane over the polygon: crossings interpolate it exactly.
float Plane(float X, float Y) { return 3.0f * X - 2.0f * Y + 40.0f; }

TEST(PolygonSeparator, RandomPolygonsMatchGeosIntersections) {
  std::mt19937 rng(20261218);
  const std::string path =
      std::filesystem::temp_directory_path().string() + "/xyl_separator_" + std::to_string(getpid()) + ".txt";
  std::ofstream out(path);
  // Nine significant digits are enough to restore a float exactly, so the script can work on the
  // same edges and points as the separator.
  out.precision(9);
  int32_t outside = 0, badAlpha = 0;
  for (int n = 0; n < 10000; ++n) {
    const std::vector<float> xs = RandomEdges(rng), ys = RandomEdges(rng);
    const int32_t cols = int32_t(xs.size()) - 1, rows = int32_t(ys.size()) - 1;
    core::TRef<T2DSeparator> sep = core::New<T2DSeparator>(xs.data(), cols, ys.data(), rows);
    Points poly = RandomConvex(rng);
    for (TPointInfo& p : poly) p.A = Plane(p.X, p.Y);
    // The last argument is the index of the final point, not the number of points.
    sep->AddPolygon(poly.data(), 0, int32_t(poly.size()) - 1);
    out << "G " << cols;
    for (float x : xs) out << ' ' << x;
    out << ' ' << rows;
    for (float y : ys) out << ' ' << y;
    out << "\nP " << poly.size();
    for (const TPointInfo& p : poly) out << ' ' << p.X << ' ' << p.Y;
    out << '\n';
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) {
        double area = 0;
        for (const Points& part : Polygons(sep->GetCell(c, r))) {
          area += Area(part);
          for (const TPointInfo& p : part) {
            const float e = 1e-4f;
            if (p.X < xs[size_t(c)] - e || p.X > xs[size_t(c) + 1] + e || p.Y < ys[size_t(r)] - e ||
                p.Y > ys[size_t(r) + 1] + e)
              ++outside;
            // The tolerance is relative above 1 and absolute below it. At 2, 4 the plane is 38, so
            // the alpha there may be off by 0.038.
            if (std::fabs(p.A - Plane(p.X, p.Y)) > 1e-3f * std::max(1.0f, std::fabs(p.A))) ++badAlpha;
          }
        }
        // Written for every cell, with area 0 where the polygon gave it nothing, so a part that
        // was wrongly left out can be noticed as well.
        out << "C " << c << ' ' << r << ' ' << area << '\n';
      }
  }
  // Closing writes out what is still buffered before the script opens the file.
  out.close();
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(badAlpha, 0);
  const std::string verdict = test_support::RunReference("separator_areas.py", "'" + path + "' 1e-3");
  // The output is empty when the command cannot start, and that does not match either, so a
  // machine without the interpreter fails here.
  EXPECT_EQ(verdict.substr(0, 3), "ok ") << verdict;
  std::filesystem::remove(path);
}

struct TGrid {
  // Xs and Ys must stay declared before Sep: members are initialised in that order, and the
  // initialiser of Sep reads both. The grid is two by two cells of 10 by 10.
  std::vector<float> Xs{0, 10, 20}, Ys{0, 10, 20};
  core::TRef<T2DSeparator> Sep = core::New<T2DSeparator>(Xs.data(), 2, Ys.data(), 2);
  Points All(int32_t C, int32_t R) const {
    const TSepCell& cell = Sep->GetCell(C, R);
    return Points(cell.Points.begin(), cell.Points.begin() + cell.PointCount);
  }
  bool Has(int32_t C, int32_t R, float X, float Y) const {
    // Exact comparison works because the tests look for small whole numbers, which a float holds
    // exactly.
    for (const TPointInfo& p : All(C, R))
      if (p.X == X && p.Y == Y) return true;
    return false;
  }
};

TEST(PolygonSeparator, TriangleLeftOfTheGridGivesNothing) {
  TGrid g;
  // Y runs from 1 to 15 and so reaches both rows; only the X range, -5 to -1, keeps the triangle
  // out.
  const Points t = {{-5, 1, 0}, {-1, 2, 0}, {-3, 15, 0}};
  g.Sep->AddPolygon(t.data(), 0, 2);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) EXPECT_EQ(g.Sep->GetCell(c, r).PointCount, 0) << c << ", " << r;
}

TEST(PolygonSeparator, VertexOnARowEdgeBelongsToBothRows) {
  TGrid g;
  const Points t = {{2, 4, 0}, {8, 4, 0}, {5, 10, 0}};
  g.Sep->AddPolygon(t.data(), 0, 2);
  EXPECT_TRUE(g.Has(0, 0, 5, 10));
  EXPECT_TRUE(g.Has(0, 1, 5, 10));
}

TEST(PolygonSeparator, SegmentAlongARowEdgeAddsNoCrossings) {
  TGrid g;
  // The top side lies on the row edge y = 10.
  const Points t = {{2, 10, 0}, {8, 10, 0}, {5, 15, 0}};
  g.Sep->AddPolygon(t.data(), 0, 2);
  EXPECT_TRUE(g.Has(0, 0, 2, 10));
  EXPECT_TRUE(g.Has(0, 0, 8, 10));
  EXPECT_TRUE(g.Has(0, 1, 2, 10));
  EXPECT_TRUE(g.Has(0, 1, 8, 10));
  EXPECT_EQ(g.All(0, 0).size(), 2u);  // only the two ends
  EXPECT_EQ(g.All(0, 1).size(), 3u);
  // Base 6 and height 5 give 15.
  EXPECT_DOUBLE_EQ(Area(g.All(0, 1)), 15.0);
}

TEST(PolygonSeparator, CrossingGridLinesSplitsThePolygon) {
  TGrid g;
  const Points square = {{5, 5, 0}, {15, 5, 0}, {15, 15, 0}, {5, 15, 0}};
  g.Sep->AddPolygon(square.data(), 0, 3);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) {
      const std::vector<Points> parts = Polygons(g.Sep->GetCell(c, r));
      // Must stop the test on a mismatch, because parts[0] is read next.
      ASSERT_EQ(parts.size(), 1u);
      EXPECT_DOUBLE_EQ(Area(parts[0]), 25.0) << c << ", " << r;
    }
  g.Sep->Clear();
  EXPECT_EQ(g.Sep->GetCell(1, 1).PointCount, 0);
  EXPECT_EQ(g.Sep->GetCell(1, 1).EndCount, 0);
}

TEST(PolygonSeparator, NonFinitePointsAreDropped) {
  TGrid g;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // The fifth point has finite X and Y and is dropped for its alpha alone. What remains is 1, 1,
  // then 9, 1, then 5, 9: base 8 and height 8, area 32.
  const Points t = {{1, 1, 0}, {nan, 3, 0}, {9, 1, 0}, {inf, 2, 0}, {5, 9, nan}, {5, 9, 0}};
  EXPECT_NO_THROW(g.Sep->AddPolygon(t.data(), 0, int32_t(t.size()) - 1));
  const std::vector<Points> parts = Polygons(g.Sep->GetCell(0, 0));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_DOUBLE_EQ(Area(parts[0]), 32.0);
  // Only non-finite points: nothing, no failure.
  const Points bad = {{nan, 1, 0}, {inf, -inf, 0}, {1, nan, 0}};
  EXPECT_NO_THROW(g.Sep->AddPolygon(bad.data(), 0, 2));
  // Huge finite coordinates stay within the sentinels.
  const Points huge = {{-3.4028e38f, 5, 0}, {3.4028e38f, 5, 0}, {5, 3.4028e38f, 0}};
  EXPECT_NO_THROW(g.Sep->AddPolygon(huge.data(), 0, 2));
}

TEST(PolygonSeparator, FewerThanTwoEdgesIsAnAssertion) {
  const float e[1] = {0};
  EXPECT_THROW(core::New<TXSeparator>(e, 0), core::EAssertionFailed);
  TGrid g;
  EXPECT_THROW(g.Sep->GetCell(-1, 0), core::EAssertionFailed);
  // Two rows have the indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_THROW(g.Sep->GetCell(0, 2), core::EAssertionFailed);
}

}  // namespace
}  // namespace effects
