#include "graphics/raster/svg_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "graphics/raster/raster_helper.h"
#include "graphics/raster/tests/freetype_reference.h"

namespace raster {
namespace {

struct TPt {
  float X, Y;
  int32_t Kind;
};

std::vector<TPt> Points(const TPath& Path) {
  std::vector<TPt> out;
  for (int32_t i = 0; i < Path.Count; ++i)
    out.push_back({Path.Points[size_t(i)].X, Path.Points[size_t(i)].Y, Path.Points[size_t(i)].Kind});
  return out;
}

void ExpectPoints(const core::UString& Text, bool Chained, const std::vector<TPt>& Expected) {
  TPath path;
  ASSERT_EQ(ParseSvgPath(Text, path, Chained), 0);
  const std::vector<TPt> got = Points(path);
  ASSERT_EQ(got.size(), Expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_FLOAT_EQ(got[i].X, Expected[i].X) << i;
    EXPECT_FLOAT_EQ(got[i].Y, Expected[i].Y) << i;
    EXPECT_EQ(got[i].Kind, Expected[i].Kind) << i;
  }
}

TEST(SvgPathTest, RepeatedPairsRepeatTheCommand) {
  ExpectPoints(u"M0,0 L10,0 10,10", false, {{0, 0, 0}, {10, 0, 1}, {10, 10, 1}});
  // After a move the repetition is a line.
  ExpectPoints(u"m 1,1 1,-1 -2,0", false, {{1, 1, 0}, {2, 0, 1}, {0, 0, 1}});
  ExpectPoints(u"m 1,1 1,-1 -2,0", true, {{1, 1, 0}, {2, 0, 1}, {0, 0, 1}});
  ExpectPoints(u"M0 0L1 1", false, {{0, 0, 0}, {1, 1, 1}});
  ExpectPoints(u"M1,2 H5 v3 h-1 V0", false, {{1, 2, 0}, {5, 2, 1}, {5, 5, 1}, {4, 5, 1}, {4, 0, 1}});
}

TEST(SvgPathTest, RelativeCurvesFollowTheChainingRule) {
  ExpectPoints(u"m 0,0 c 1,0 1,1 0,1", false, {{0, 0, 0}, {1, 0, 3}, {1, 1, 2}, {0, 1, 1}});
  ExpectPoints(u"m 0,0 c 1,0 1,1 0,1", true, {{0, 0, 0}, {1, 0, 3}, {2, 1, 2}, {2, 2, 1}});
  ExpectPoints(u"M0,0 q 2,2 4,0", false, {{0, 0, 0}, {2, 2, 2}, {4, 0, 1}});
}

TEST(SvgPathTest, SmoothCurvesReflectThePointBeforeTheCurrentOne) {
  // After a cubic: the second control (2, 2) reflected about (3, 0).
  ExpectPoints(u"M0,0 C1,1 2,2 3,0 S 5,1 6,0", false,
               {{0, 0, 0}, {1, 1, 3}, {2, 2, 2}, {3, 0, 1}, {4, -2, 3}, {5, 1, 2}, {6, 0, 1}});
  // After a line: the previous end point reflected.
  ExpectPoints(u"M0,0 L2,1 T4,1", false, {{0, 0, 0}, {2, 1, 1}, {4, 2, 2}, {4, 1, 1}});
}

TEST(SvgPathTest, ClosingKeepsTheCurrentPointAndNeedsAMoveNext) {
  ExpectPoints(u"M1,1 L5,1 5,5 z m 1,1 l 1,0", false,
               {{1, 1, 0}, {5, 1, 1}, {5, 5, 1}, {6, 6, 0}, {7, 6, 1}});
  TPath path;
  EXPECT_EQ(ParseSvgPath(u"M1,1 L5,1 Z L2,2", path, false), 14);  // just after the "L"
  EXPECT_EQ(ParseSvgPath(u"M1,1 Z 3,3", path, false), 8);         // a number where a move must come
}

TEST(SvgPathTest, FailuresReportTheStopPositionAndKeepThePointsRead) {
  struct TCase {
    const char16_t* Text;
    int32_t Stop;
    int32_t Points;
  } cases[] = {
      {u"L1,1", 2, 0},             // the first command must be a move
      {u"M 0,0 S 1,1 2,2", 8, 1},  // no curve or line before the "S"
      {u"M 0,0 T 1,1", 8, 1},
      {u"M0,0 L1-2", 8, 1},  // "1-2" is one invalid number: stops at the "-"
      {u"M0,0 L1,x", 9, 1},
      {u"M0,0 L1,1 #", 11, 2},
      {u"M0,0 L1,1 A 1 1 0 0 0 2 2", 11, 2},  // arcs are not a command of ours
      {u"M0,0 L1e,2", 8, 1},
      {u"", 0, 0},
      {u"  \t\r\n", 0, 0},
  };
  for (const TCase& c : cases) {
    TPath path;
    EXPECT_EQ(ParseSvgPath(c.Text, path, false), c.Stop)
        << std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text));
    EXPECT_EQ(path.Count, c.Points);
  }
}

TEST(SvgPathTest, NumbersSkipSeparatorsAndOneComma) {
  core::UString text = u"  -1.5e1 ,\t+2 , ,3";
  int32_t pos = 1;
  float v = 0;
  ASSERT_TRUE(ParseSvgNumber(text, pos, v));
  EXPECT_FLOAT_EQ(v, -15);
  ASSERT_TRUE(ParseSvgNumber(text, pos, v));
  EXPECT_FLOAT_EQ(v, 2);
  EXPECT_FALSE(ParseSvgNumber(text, pos, v));  // a second comma
  EXPECT_EQ(pos, 17);
  float x, y;
  pos = 1;
  ASSERT_TRUE(ParseSvgPair(u"3 4", pos, x, y));
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  // Positions past the end of the text find no number there.
  for (int32_t start : {3, 4, 100, INT32_MAX}) {
    pos = start;
    EXPECT_FALSE(ParseSvgNumber(u"12", pos, v)) << start;
    EXPECT_EQ(pos, 3) << start;
  }
}

int MaxBitmapDifference(TDirectBitmap* B, const std::vector<uint8_t>& Reference) {
  int worst = 0;
  for (int y = 0; y < B->Height(); ++y)
    for (int x = 0; x < B->Width(); ++x)
      worst =
          std::max(worst, std::abs(int(B->Lines32(y)[x] >> 24) - int(Reference[size_t(y * B->Width() + x)])));
  return worst;
}

// FreeType's coverage of the path drawn 16 times larger, averaged over each
// 16 x 16 block. FreeType's cells assume one winding per pixel and its own
// curve flattening is coarse; at 16 times the size both errors shrink below
// one level of coverage, leaving a reference of the exact area.
std::vector<uint8_t> FineFreeTypeCoverage(const TPath& Path, int W, int H, bool EvenOdd) {
  constexpr int kScale = 16;
  TPath big = Path;
  for (TPathPoint& p : big.Points) {
    p.X *= kScale;
    p.Y *= kScale;
  }
  const std::vector<uint8_t> fine = testing::FreeTypeCoverage(big, W * kScale, H * kScale, EvenOdd);
  std::vector<uint8_t> out(static_cast<size_t>(W * H));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int sum = 0;
      for (int j = 0; j < kScale; ++j)
        for (int i = 0; i < kScale; ++i) sum += fine[size_t((y * kScale + j) * W * kScale + x * kScale + i)];
      out[size_t(y * W + x)] = uint8_t((sum + kScale * kScale / 2) / (kScale * kScale));
    }
  return out;
}

// Paths with curves, arcs drawn as cubic quarter circles, holes and
// self-crossings, each filled by both rules, against FreeType's rasterizer.
TEST(SvgPathTest, FillsMatchFreeTypeWithinSixteenOf256) {
  const char16_t* paths[] = {
      u"M4,4 C44,4 44,44 4,44 Z",
      u"M24,4 C35.05,4 44,12.95 44,24 C44,35.05 35.05,44 24,44 C12.95,44 4,35.05 4,24 C4,12.95 12.95,4 24,4 "
      u"Z "
      u"M24,12 C30.6,12 36,17.4 36,24 C36,30.6 30.6,36 24,36 C17.4,36 12,30.6 12,24 C12,17.4 17.4,12 24,12 Z",
      u"M4,30 Q14,2 24,30 T44,30 L44,44 L4,44 Z",
      u"m 8,24 c 4,-16 12,-16 16,0 s 12,16 16,0 l 0,16 l -32,0 z",
      u"M24,2 L38,44 L2,16 L46,16 L10,44 Z",
      u"M4 4 H44 V44 H4 Z M14 14 V34 H34 V14 Z",
      u"M3.5,7.25 L40.75,3.5 l -5,35 q -30,8 -32,-20 z M20,20 c 20,0 20,20 0,20 c -20,0 -20,-20 0,-20 z",
  };
  for (const char16_t* text : paths) {
    TPath path;
    ASSERT_EQ(ParseSvgPath(text, path, false), 0);
    for (int evenOdd = 0; evenOdd < 2; ++evenOdd) {
      core::TRef<TRasterHelper> painter = core::New<TRasterHelper>();
      painter->Colour = 0xFFFFFFFF;
      painter->BeginPaint(48, 48, 0);
      painter->DrawPath(path, evenOdd);
      core::TRef<TDirectBitmap> b = painter->EndPaint();
      EXPECT_LE(MaxBitmapDifference(b.Get(), FineFreeTypeCoverage(path, 48, 48, evenOdd != 0)), 16)
          << std::string(text, text + 20) << " even-odd " << evenOdd;
    }
  }
}

TEST(SvgPathTest, DrawPathTextFitStretchesThePathToTheRectangle) {
  core::TRef<TDirectBitmap> b = core::New<TDirectBitmap>(20, 12, pfA8R8G8B8.Get());
  // A 2 x 1 rectangle stretched into (4, 2) - (14, 10), its aspect not kept.
  ASSERT_TRUE(DrawPathTextFit(b.Get(), u"M10,10 h2 v1 h-2 z", {4, 2, 14, 10}, 0xFF102030, false));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 4 && x < 14 && y >= 2 && y < 10;
      ASSERT_EQ(b->Lines32(y)[x], inside ? 0xFF102030u : 0u) << x << "," << y;
    }
}

TEST(SvgPathTest, DrawPathTextFitRefusesWhatItCannotPaint) {
  core::TRef<TDirectBitmap> b = core::New<TDirectBitmap>(10, 10, pfA8R8G8B8.Get());
  core::TRef<TDirectBitmap> gray = core::New<TDirectBitmap>(10, 10, pfA8.Get());
  const core::UString ok = u"M0,0 L1,0 1,1 z";
  EXPECT_FALSE(DrawPathTextFit(nullptr, ok, {0, 0, 5, 5}, 0xFFFFFFFF, false));
  EXPECT_FALSE(DrawPathTextFit(gray.Get(), ok, {0, 0, 5, 5}, 0xFFFFFFFF, false));
  EXPECT_FALSE(DrawPathTextFit(b.Get(), ok, {0, 0, 0, 5}, 0xFFFFFFFF, false));
  EXPECT_FALSE(DrawPathTextFit(b.Get(), ok, {-1, 0, 5, 5}, 0xFFFFFFFF, false));
  EXPECT_FALSE(DrawPathTextFit(b.Get(), ok, {0, 0, 11, 5}, 0xFFFFFFFF, false));
  EXPECT_FALSE(DrawPathTextFit(b.Get(), u"M0,0 L1,", {0, 0, 5, 5}, 0xFFFFFFFF, false));
  EXPECT_FALSE(DrawPathTextFit(b.Get(), u"M0,0 L5,0", {0, 0, 5, 5}, 0xFFFFFFFF, false));  // no height
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(b->Lines32(y)[x], 0u);
}

TEST(SvgPathTest, CreatePathIconAnswersAnImageEvenWhenNothingWasPainted) {
  core::TRef<TImage> icon = CreatePathIcon(u"not a path", 7, 5, 0xFF000000, true);
  ASSERT_TRUE(icon);
  TDirectBitmap* b = icon->GetDirectBitmap();
  EXPECT_EQ(b->Width(), 7);
  EXPECT_EQ(b->Height(), 5);
  core::TRef<TImage> filled = CreatePathIcon(u"m 0,0 1,0 0,1 -1,0", 4, 4, 0xFF00FF00, true);
  EXPECT_EQ(filled->GetDirectBitmap()->Lines32(2)[2], 0xFF00FF00u);
}

}  // namespace
}  // namespace raster
