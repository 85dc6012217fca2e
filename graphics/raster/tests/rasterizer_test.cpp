/*
 * Checks the coverage TRasterizer computes, against exact values for simple shapes and against
 * FreeType for random ones. Scan sends a path of straight lines through TOutline and TRasterizer
 * and gathers the spans into a grid of 0 to 256, while PaintedCoverage sends paths with curves
 * through TRasterHelper and reads back alpha of 0 to 255. MaxCoverageDifference brings either
 * scale together with FreeType's. The bounds on the difference are 0 for pixel-aligned shapes, 16
 * where edges cross pixels and 32 where flattened curves meet true ones.
 */
#include "graphics/raster/rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "freetype_reference.h"
#include "graphics/raster/raster_helper.h"
#include "graphics/raster/rasterizer_types.h"

namespace raster {
namespace {

// Coverage 0 .. 256 per pixel of a line-only path, scanned by TRasterizer.
struct TCoverage {
  int Width, Height;
  std::vector<int> Cells;
  // Row by row, without a range check; callers keep X and Y inside the area.
  int At(int X, int Y) const { return Cells[size_t(Y * Width + X)]; }
};

// Takes any point that is not pkMoveTo as the end of a line, so a path with curves would be
// scanned along its control points. RowBatching chooses between two ways of counting that must
// agree exactly.
TCoverage Scan(const TPath& Path, int Width, int Height, bool EvenOdd, bool RowBatching = true) {
  TCoverage result{Width, Height, std::vector<int>(size_t(Width * Height), 0)};
  int rowsOutside = 0;
  auto callback = [&](int32_t Row, int32_t First, int32_t Last, const int16_t* Coverage) {
    // Last is inclusive. A span outside the area is counted and dropped, which keeps the write
    // below inside Cells and lets the test fail with a message instead of corrupting memory.
    if (Row < 0 || Row >= Height || First < 0 || Last >= Width) {
      ++rowsOutside;
      return;
    }
    // Coverage is indexed by the column itself, not by its distance from First. Adding instead of
    // assigning makes a pixel that is reported twice show up as too large a value.
    for (int32_t x = First; x <= Last; ++x) result.Cells[size_t(Row * Width + x)] += Coverage[x];
  };
  core::TRef<TOutline> outline = core::New<TOutline>();
  core::TRef<TRasterizer> rasterizer = core::New<TRasterizer>();
  // The callback refers to locals of this function, so the outline must not be scanned after Scan
  // returns.
  outline->SpanCallback = callback;
  outline->EvenOdd = EvenOdd ? 1 : 0;
  rasterizer->RowBatching = RowBatching;
  for (int32_t i = 0; i < Path.Count; ++i) {
    const TPathPoint& p = Path.Points[size_t(i)];
    if (p.Kind == pkMoveTo) {
      outline->MoveTo(core::FloatPoint(p.X, p.Y));
    } else {
      outline->LineTo(core::FloatPoint(p.X, p.Y));
    }
  }
  rasterizer->Rasterize(outline.Get(), Width, Height);
  EXPECT_EQ(rowsOutside, 0);
  return result;
}

// Coverage 0 .. 255 of a path painted opaque white by the drawing context
// (curves flattened by it) onto a transparent bitmap: the alpha it leaves.
std::vector<int> PaintedCoverage(const TPath& Path, int Width, int Height) {
  core::TRef<TRasterHelper> helper = core::New<TRasterHelper>();
  helper->BeginPaint(Width, Height, 0);
  // Relies on the helper's default colour being opaque white; a translucent one would scale the
  // alpha read below.
  EXPECT_TRUE(helper->DrawPath(Path, 0));
  core::TRef<TDirectBitmap> bitmap = helper->EndPaint();
  std::vector<int> alpha(size_t(Width * Height));
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) alpha[size_t(y * Width + x)] = int(bitmap->Lines32(y)[x] >> 24);
  return alpha;
}

// Vertices on the 1/16 grid: the rasterizer rounds every vertex to 28.4, so
// the reference is given the outline the scan actually sees.
float Snap(float V) { return std::nearbyint(V * 16) / 16; }

// The largest difference from FreeType, on the 0 .. 255 scale.
int MaxCoverageDifference(const std::vector<int>& Ours256, const std::vector<uint8_t>& Theirs) {
  int worst = 0;
  for (size_t i = 0; i < Theirs.size(); ++i) {
    // Full coverage is 256 here and 255 in FreeType, so the cap makes full pixels agree. Lower
    // values are compared unscaled, which adds at most one level. Ours256 must be at least as long
    // as Theirs.
    worst = std::max(worst, std::abs(std::min(Ours256[i], 255) - int(Theirs[i])));
  }
  return worst;
}

// A simple polygon: vertices at increasing angles around a centre, no two
// neighbours half a turn or more apart, so no edge crosses another (where
// edges cross inside a pixel FreeType's area sums are not exact coverage).
TPath RandomPolygon(std::mt19937& Random, float Size) {
  std::uniform_real_distribution<float> unit(0, 1);
  // Gives 3 to 12 vertices. Two would never pass the loop below, since two gaps that add up to a
  // full turn cannot both be under half of one.
  const int n = 3 + int(unit(Random) * 10);
  std::vector<float> angles(static_cast<size_t>(n));
  for (bool simple = false; !simple;) {
    for (float& a : angles) a = unit(Random) * 6.2831853f;
    std::sort(angles.begin(), angles.end());
    // The gap from the last angle round to the first needs the full turn added. The limit of 3.1
    // lies just below half a turn, and one gap that is too wide has all angles drawn again.
    simple = angles.front() + 6.2831853f - angles.back() < 3.1f;
    for (int i = 1; i < n; ++i) simple = simple && angles[size_t(i)] - angles[size_t(i - 1)] < 3.1f;
  }
  const float cx = Size * (0.2f + 0.6f * unit(Random)), cy = Size * (0.2f + 0.6f * unit(Random));
  TPath path;
  for (int i = 0; i < n; ++i) {
    // The radius reaches 0.55 of Size around a centre between 0.2 and 0.8, so vertices may lie
    // from -0.35 to 1.35 of Size and many shapes are clipped as well.
    const float r = Size * (0.05f + 0.5f * unit(Random));
    AddPathPoint(path, Snap(cx + r * std::cos(angles[size_t(i)])), Snap(cy + r * std::sin(angles[size_t(i)])),
                 i == 0 ? pkMoveTo : pkLineTo);
  }
  return path;
}

TEST(RasterizerTest, PixelAlignedRectangleIsExactlyFullInsideAndEmptyOutside) {
  TPath path;
  AddRectPath(path, 3, 2, 5, 4);
  const TCoverage c = Scan(path, 12, 10, false);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      // The builder takes left, top, width and height, so the shape ends before column 8 and row
      // 6.
      const bool inside = x >= 3 && x < 8 && y >= 2 && y < 6;
      ASSERT_EQ(c.At(x, y), inside ? 256 : 0) << x << "," << y;
    }
}

TEST(RasterizerTest, HalfPixelRectangleCoversHalfOfTwoColumns) {
  TPath path;
  // Runs from x = 0.5 to 1.5, which takes half of column 0 and half of column 1: 128 of 256 each.
  AddRectPath(path, 0.5f, 0, 1, 1);
  const TCoverage c = Scan(path, 4, 2, false);
  EXPECT_EQ(c.At(0, 0), 128);
  EXPECT_EQ(c.At(1, 0), 128);
  EXPECT_EQ(c.At(2, 0), 0);
  EXPECT_EQ(c.At(0, 1), 0);
}

TEST(RasterizerTest, OverlapIsFilledByNonZeroAndEmptyByEvenOdd) {
  TPath path;
  AddRectPath(path, 0, 0, 6, 6);
  AddRectPath(path, 3, 3, 6, 6);  // the same direction
  const TCoverage nonZero = Scan(path, 10, 10, false);
  const TCoverage evenOdd = Scan(path, 10, 10, true);
  // Pixel (4, 4) lies in both squares and is wound twice: not zero, but even. Pixels (1, 1) and
  // (7, 7) lie in one square each and are filled under either rule.
  EXPECT_EQ(nonZero.At(4, 4), 256);
  EXPECT_EQ(evenOdd.At(4, 4), 0);
  EXPECT_EQ(evenOdd.At(1, 1), 256);
  EXPECT_EQ(evenOdd.At(7, 7), 256);
  // FreeType agrees on both rules.
  EXPECT_LE(MaxCoverageDifference(nonZero.Cells, testing::FreeTypeCoverage(path, 10, 10, false)), 0);
  EXPECT_LE(MaxCoverageDifference(evenOdd.Cells, testing::FreeTypeCoverage(path, 10, 10, true)), 0);
}

TEST(RasterizerTest, ShapesOutsideTheAreaAreClippedWithoutSpans) {
  TPath path;
  // Runs from -5.25 to 2.75 across and from -3.5 to 2.5 down. The parts cut off at the left and
  // top must still count towards the winding of the pixels inside.
  AddRectPath(path, -5.25f, -3.5f, 8, 6);  // partly left of and above
  const TCoverage c = Scan(path, 8, 8, false);
  EXPECT_LE(MaxCoverageDifference(c.Cells, testing::FreeTypeCoverage(path, 8, 8, false)), 16);
  EXPECT_EQ(c.At(1, 1), 256);
  EXPECT_EQ(c.At(2, 2), 96);  // 0.75 x 0.5 of the pixel
  EXPECT_EQ(c.At(3, 0), 0);

  TPath right;
  AddRectPath(right, 20, 1, 4, 4);  // wholly right of the area
  const TCoverage none = Scan(right, 8, 8, false);
  for (int v : none.Cells) ASSERT_EQ(v, 0);
}

TEST(RasterizerTest, HorizontalSegmentsAddNoEdgeAndOpenContoursAreClosed) {
  core::TRef<TOutline> outline = core::New<TOutline>();
  outline->MoveTo(core::FloatPoint(0, 0));
  outline->LineTo(core::FloatPoint(4, 0));
  // A horizontal line crosses no scan line, so it moves the current point without storing an edge.
  EXPECT_EQ(outline->EdgeCount, 0);
  outline->LineTo(core::FloatPoint(4, 4));
  outline->LineTo(core::FloatPoint(0, 4));
  // Of the two new lines only (4, 0) - (4, 4) has height; the one along y = 4 adds nothing.
  EXPECT_EQ(outline->EdgeCount, 1);
  outline->Sort();  // closes with the line (0, 4) - (0, 0)
  EXPECT_EQ(outline->EdgeCount, 2);
  EXPECT_TRUE(outline->Closed);
  // Four pixels are 64 units of 1/16, negative because the closing line runs from y = 4 back up to
  // y = 0.
  EXPECT_EQ(outline->Edges[1].DY, -64);
}

TEST(RasterizerTest, LineWithoutStartPointIsAnAssertion) {
  core::TRef<TOutline> outline = core::New<TOutline>();
  EXPECT_THROW(outline->LineTo(core::FloatPoint(1, 1)), core::EAssertionFailed);
}

TEST(RasterizerTest, FixedPointConversionRoundsToEvenAndSaturates) {
  EXPECT_EQ(FloatToFixed4(1.03125f), 16);  // 16.5 -> 16
  EXPECT_EQ(FloatToFixed4(1.09375f), 18);  // 17.5 -> 18
  EXPECT_EQ(FloatToFixed4(1e30f), 2147483647);
  // The lower limit mirrors the upper one instead of being -2147483648, so a saturated value can
  // be negated without overflow.
  EXPECT_EQ(FloatToFixed4(-1e30f), -2147483647);
}

TEST(RasterizerTest, HugeCoordinatesDoNotOverflow) {
  TPath path;
  AddPathPoint(path, -1e30f, -1e30f, pkMoveTo);
  AddPathPoint(path, 1e30f, 2, pkLineTo);
  AddPathPoint(path, 3, 1e30f, pkLineTo);
  // The pixel values are left open. What has to hold is that the scan ends and that Scan's own
  // check sees no span outside the area.
  const TCoverage c = Scan(path, 16, 16, false);
  EXPECT_EQ(c.Cells.size(), 256u);
}

TEST(RasterizerTest, RectanglesMatchFreeType) {
  std::mt19937 random(7);
  // Left and top start at up to 4 pixels outside and the far sides reach up to 66, so rectangles
  // cross all four borders of the 40 x 40 area.
  std::uniform_real_distribution<float> pos(-4, 36), size(0.3f, 30);
  for (int i = 0; i < 200; ++i) {
    TPath path;
    AddRectPath(path, pos(random), pos(random), size(random), size(random));
    const TCoverage c = Scan(path, 40, 40, false);
    ASSERT_LE(MaxCoverageDifference(c.Cells, testing::FreeTypeCoverage(path, 40, 40, false)), 16) << i;
  }
}

TEST(RasterizerTest, RandomPolygonsMatchFreeType) {
  std::mt19937 random(11);
  for (int i = 0; i < 1000; ++i) {
    const TPath path = RandomPolygon(random, 48);
    // Switches the fill rule on odd rounds. A polygon that does not cross itself has the same area
    // under both, so the same bound applies.
    const bool evenOdd = (i & 1) != 0;
    const TCoverage c = Scan(path, 48, 48, evenOdd);
    ASSERT_LE(MaxCoverageDifference(c.Cells, testing::FreeTypeCoverage(path, 48, 48, evenOdd)), 16) << i;
  }
}

TEST(RasterizerTest, BatchedRowsCountExactlyAsSubScanLinesDo) {
  std::mt19937 random(13);
  std::uniform_real_distribution<float> unit(-8, 72);
  for (int i = 0; i < 2000; ++i) {
    TPath path;
    const int n = 3 + i % 10;
    // These polygons may cross themselves, which is fine here because the two counting modes are
    // compared with each other and not with FreeType.
    for (int k = 0; k < n; ++k) AddPathPoint(path, unit(random), unit(random), k == 0 ? pkMoveTo : pkLineTo);
    // Width and height may come out negative, which turns the rectangle's direction round and lets
    // windings cancel as well as add up. Every third round falls on both fill rules in turn.
    if (i % 3 == 0) AddRectPath(path, unit(random), unit(random), unit(random), unit(random));
    const bool evenOdd = (i & 1) != 0;
    // No tolerance: batching rows is a shortcut and may not change a single count.
    ASSERT_EQ(Scan(path, 64, 48, evenOdd, true).Cells, Scan(path, 64, 48, evenOdd, false).Cells) << i;
  }
}

TEST(RasterizerTest, EllipsesMatchFreeType) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> centre(10, 54), radius(0.5f, 24);
  for (int i = 0; i < 200; ++i) {
    // The same 256-gon for both rasterizers.
    const float cx = centre(random), cy = centre(random), rx = radius(random), ry = radius(random);
    TPath path;
    for (int k = 0; k < 256; ++k) {
      const float a = float(k) * 6.2831853f / 256;
      AddPathPoint(path, Snap(cx + rx * std::cos(a)), Snap(cy + ry * std::sin(a)),
                   k == 0 ? pkMoveTo : pkLineTo);
    }
    const TCoverage c = Scan(path, 64, 64, false);
    ASSERT_LE(MaxCoverageDifference(c.Cells, testing::FreeTypeCoverage(path, 64, 64, false)), 16) << i;
  }
}

TEST(RasterizerTest, FlattenedEllipsesStayCloseToFreeTypesCurves) {
  std::mt19937 random(5);
  // With these ranges the ellipses span at most 0 to 64, so none is clipped and the difference
  // comes from the curves alone.
  std::uniform_real_distribution<float> centre(20, 44), radius(12, 20);
  for (int i = 0; i < 50; ++i) {
    TPath path;
    AddEllipsePath(path, centre(random), centre(random), radius(random), radius(random));
    const std::vector<int> ours = PaintedCoverage(path, 64, 64);
    // FreeType renders the same cubic arcs exactly; the flattening's chords (up
    // to 2 pixels, a sagitta of about 0.04 pixel at these radii) and the 28.4
    // vertices add up to about 0.1 pixel of the curve's position.
    ASSERT_LE(MaxCoverageDifference(ours, testing::FreeTypeCoverage(path, 64, 64, false)), 32) << i;
  }
}

TEST(RasterizerTest, ShapeBuildersAndBounds) {
  TPath path;
  AddFramePath(path, 2, 2, 10, 10, 1);
  const TCoverage frame = Scan(path, 16, 16, false);
  // Column 1 lies left of the rectangle's edge at x = 2, so the frame's width extends outwards.
  EXPECT_EQ(frame.At(1, 6), 256);  // in the frame
  EXPECT_EQ(frame.At(6, 6), 0);    // inside the inner rectangle
  EXPECT_LE(MaxCoverageDifference(frame.Cells, testing::FreeTypeCoverage(path, 16, 16, false)), 0);

  TPath round;
  // The breaks at (0, 0) and the closing move to (100, 100) draw nothing and must not widen the
  // bounds; counted, they would make Left 0 and Right 100.
  AddPathPoint(round, 0, 0, pkBreak);
  AddRoundRectPath(round, 1, 2, 10, 6, 2);
  AddPathPoint(round, 0, 0, pkBreak);
  AddPathPoint(round, 100, 100, pkMoveTo);
  const core::TFloatRect b = PathBounds(round);
  EXPECT_FLOAT_EQ(b.Left, 1);
  EXPECT_FLOAT_EQ(b.Top, 2);
  EXPECT_FLOAT_EQ(b.Right, 11);
  EXPECT_FLOAT_EQ(b.Bottom, 8);
  EXPECT_TRUE(core::IsFloatRectEmpty(PathBounds(TPath{})));

  TPath quad;
  AddRoundRectPathQ(quad, 4, 4, 40, 30, 8);
  // Goes through PaintedCoverage because this path holds curves, which Scan would take for
  // straight lines.
  EXPECT_LE(
      MaxCoverageDifference(PaintedCoverage(quad, 48, 40), testing::FreeTypeCoverage(quad, 48, 40, false)),
      16);
}

TEST(RasterizerTest, MatrixProductAppliesTheFirstMatrixFirst) {
  // Moving first gives (11, 1), then doubling gives (22, 2). The other order would give x = 12.
  const TMatrix m = MultiplyMatrix(MakeTranslateMatrix(10, 0), MakeScaleMatrix(2, 2));
  const core::TFloatPoint p = TransformByMatrix(m, 1, 1);
  EXPECT_FLOAT_EQ(p.X, 22);
  EXPECT_FLOAT_EQ(p.Y, 2);
}

}  // namespace
}  // namespace raster
