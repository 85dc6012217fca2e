// Boxes: opacity rules, the gradient table, box corners on the fake device,
// parallelograms and the four bars of a border.
#include "render3d/box_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render3d/draw_screen.h"
#include "render3d/tests/fake_renderer.h"
#include "render3d/tests/render3d_test_support.h"

namespace render3d {
namespace {

using testing_support::Fake;
using testing_support::TFakeScreenFixture;
using testing_support::TLogCapture;

// Checks the box drawing code in two stages. The first tests call the pure helpers for alpha,
// corner colours and border bars and need no device. The TBoxTest cases then send whole shapes
// through a T3DDrawer inside an open scene and read back the draw calls and vertices that the fake
// renderer recorded. Expected numbers are worked out by hand, so a change to rounding, corner
// order or the sign of an offset shows up here.
TEST(Opacity, VertexAlphaRoundsAndClamps) {
  // One per cent is 2.55 and gives 3, and 99.9 is 254.745 and gives 255, but the halfway case of
  // 50 (127.5) must give 127. Not-a-number counts as fully opaque.
  const struct {
    double Opacity;
    uint8_t Alpha;
  } cases[] = {{100, 255}, {50, 127}, {120, 255}, {0, 0}, {-5, 0}, {1, 3}, {99.9, 255}, {std::nan(""), 255}};
  for (const auto& c : cases) EXPECT_EQ(OpacityAlpha(c.Opacity), c.Alpha) << c.Opacity;
}

TEST(Opacity, ApplyOpacityTruncatesAlpha) {
  // Only the top byte changes: 0xFF at 50 is 127.5, cut to 0x7F, and 0x80 becomes 0x40. At zero or
  // below the colour bits stay, and not-a-number returns the colour untouched.
  const struct {
    uint32_t Colour;
    double Opacity;
    uint32_t Result;
  } cases[] = {{0xFF102030u, 100, 0xFF102030u},         {0xFF102030u, 120, 0xFF102030u},
               {0xFF102030u, 50, 0x7F102030u},          {0x80102030u, 50, 0x40102030u},
               {0xFF102030u, 0, 0x00102030u},           {0xFF102030u, -3, 0x00102030u},
               {0xFF102030u, std::nan(""), 0xFF102030u}};
  for (const auto& c : cases) EXPECT_EQ(ApplyOpacity(c.Colour, c.Opacity), c.Result) << c.Opacity;
}

TEST(BoxGradient, Table) {
  // Each channel is averaged rounding down: (255 + 0) / 2 gives 0x7F, while two alphas of 0xFF
  // stay 0xFF.
  const uint32_t c1 = 0xFFFF0000u, c2 = 0xFF0000FFu, avg = 0xFF7F007Fu;
  // Kinds 0 to 3 run along a diagonal, with the average in the two corners off it. Kinds 4 to 7
  // run straight between opposite sides, and kind 8 is solid Colour1.
  const struct {
    uint8_t Kind;
    uint32_t TL, TR, BR, BL;
  } cases[] = {{0, c1, avg, c2, avg}, {1, avg, c1, avg, c2}, {2, c2, avg, c1, avg},
               {3, avg, c2, avg, c1}, {4, c2, c2, c1, c1},   {5, c1, c1, c2, c2},
               {6, c1, c2, c2, c1},   {7, c2, c1, c1, c2},   {8, c1, c1, c1, c1}};
  for (const auto& c : cases) {
    TBoxParams p;
    p.Gradient = c.Kind;
    p.Colour1 = c1;
    p.Colour2 = c2;
    const TBoxCorners k = BoxCornerColours(p);
    EXPECT_EQ(k.TopLeft, c.TL) << int(c.Kind);
    EXPECT_EQ(k.TopRight, c.TR) << int(c.Kind);
    EXPECT_EQ(k.BottomRight, c.BR) << int(c.Kind);
    EXPECT_EQ(k.BottomLeft, c.BL) << int(c.Kind);
  }
}

TEST(BoxGradient, HalfOpacityHalvesBothAlphas) {
  TBoxParams p;
  p.Gradient = 5;
  p.Colour1 = 0xFFFF0000u;
  p.Colour2 = 0xFF0000FFu;
  p.Opacity = 50;
  const TBoxCorners k = BoxCornerColours(p);
  EXPECT_EQ(k.TopLeft, 0x7FFF0000u);
  EXPECT_EQ(k.BottomRight, 0x7F0000FFu);
}

TEST(BoxGradient, UnknownKindDrawsSolidAndIsLoggedOnce) {
  TLogCapture log;
  TBoxParams p;
  p.Colour1 = 0xFF112233u;
  p.Colour2 = 0xFF445566u;
  p.Gradient = 9;
  const TBoxCorners k = BoxCornerColours(p);
  EXPECT_EQ(k.TopLeft, p.Colour1);
  EXPECT_EQ(k.BottomRight, p.Colour1);
  // The second unknown kind must differ from the first, so that the log shows which of the two
  // calls wrote the message.
  p.Gradient = 200;
  BoxCornerColours(p);
  EXPECT_TRUE(log.Contains("unknown gradient kind 9"));
  EXPECT_FALSE(log.Contains("unknown gradient kind 200"));
}

TEST(BorderBars, FourBarsMeetingWithoutOverlap) {
  TBorderBar bars[4];
  ASSERT_TRUE(BorderBars({0, 0}, {5, 3}, {100, 40}, 0xFF000000u, 100, true, bars));
  // Offsets are subtracted from the origin, so -95 puts the right bar at x = 100 - 5 and -37 puts
  // the bottom bar at y = 40 - 3. The side bars take the full height and the other two only the 90
  // between them, so no corner is painted twice, which would show with a translucent colour. Edge
  // flags are set on outer sides only, not where bars meet.
  const struct {
    float X, Y, W, H;
    uint8_t L, T, R, B;
  } want[] = {{0, 0, 5, 40, 1, 1, 0, 1},
              {-95, 0, 5, 40, 0, 1, 1, 1},
              {-5, 0, 90, 3, 0, 1, 0, 0},
              {-5, -37, 90, 3, 0, 0, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    const TBorderBar& b = bars[i];
    EXPECT_FLOAT_EQ(b.Offset.X, want[i].X) << i;
    EXPECT_FLOAT_EQ(b.Offset.Y, want[i].Y) << i;
    EXPECT_FLOAT_EQ(b.Params.Width, want[i].W) << i;
    EXPECT_FLOAT_EQ(b.Params.Height, want[i].H) << i;
    EXPECT_EQ(b.Params.EdgeLeft, want[i].L) << i;
    EXPECT_EQ(b.Params.EdgeTop, want[i].T) << i;
    EXPECT_EQ(b.Params.EdgeRight, want[i].R) << i;
    EXPECT_EQ(b.Params.EdgeBottom, want[i].B) << i;
  }
  // One bad thickness on either axis, whether zero, negative or not-a-number, rejects the whole
  // border.
  EXPECT_FALSE(BorderBars({0, 0}, {0, 5}, {100, 40}, 0xFF000000u, 100, true, bars));
  EXPECT_FALSE(BorderBars({0, 0}, {5, -1}, {100, 40}, 0xFF000000u, 100, true, bars));
  EXPECT_FALSE(BorderBars({0, 0}, {std::nanf(""), 5}, {100, 40}, 0xFF000000u, 100, true, bars));
}

class TBoxTest : public TFakeScreenFixture {
 protected:
  void SetUp() override {
    TFakeScreenFixture::SetUp();
    Drawer = core::New<T3DDrawer>(Screen.Get());
    Screen->BeginScene();
    ASSERT_TRUE(Screen->IsDeviceReady());
  }
  void TearDown() override {
    // The scene is closed while the drawer still exists, and the drawer is released before the
    // base fixture tears down.
    Screen->EndScene(false);
    Drawer = nullptr;
    TFakeScreenFixture::TearDown();
  }
  core::TRef<T3DDrawer> Drawer;
};

TEST_F(TBoxTest, BoxCornersFromOriginOffsetAndAxes) {
  TBoxParams p;
  p.Gradient = 6;
  p.Colour1 = 0xFFFF0000u;
  p.Colour2 = 0xFF00FF00u;
  p.Width = 10;
  p.Height = 4;
  const int before = Fake().DrawCalls;
  // The offset is measured along the axes: left is 20 - 2 * 1 = 18 and top is 10 - 1 * 2 = 8.
  // Width 10 then reaches x = 28, and height 4 on the doubled V axis reaches y = 16.
  DrawBox(*Drawer, {20, 10, 0}, {2, 1}, {1, 0, 0}, {0, 2, 0}, p);
  ASSERT_EQ(Fake().DrawCalls, before + 1);
  const auto& v = Fake().DrawVertices.back();
  ASSERT_EQ(v.size(), 6u);
  // Corner order of the quad: top-left, top-right, bottom-left, (top-right,) bottom-right, (bottom-left).
  const core::T3DPoint tl{18, 8, 0}, tr{28, 8, 0}, bl{18, 16, 0}, br{28, 16, 0};
  const core::T3DPoint points[6] = {tl, tr, bl, tr, br, bl};
  const uint32_t colours[6] = {p.Colour1, p.Colour2, p.Colour1, p.Colour2, p.Colour2, p.Colour1};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].Position.X, points[i].X) << i;
    EXPECT_FLOAT_EQ(v[i].Position.Y, points[i].Y) << i;
    EXPECT_EQ(v[i].Diffuse, colours[i]) << i;
  }
}

TEST_F(TBoxTest, NothingAtNoOpacityOrNoThickness) {
  const int before = Fake().DrawCalls;
  TBoxParams p;
  p.Opacity = 0;
  DrawBox(*Drawer, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, p);
  // A box with this opacity adds no draw call, although OpacityAlpha alone turns not-a-number into
  // 255.
  p.Opacity = std::nanf("");
  DrawBox(*Drawer, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, p);
  core::T3DBasis basis;
  basis.U = {1, 0, 0};
  basis.V = {0, 1, 0};
  DrawBorder(*Drawer, basis, {0, 0}, {0, 5}, {20, 20}, 0xFF000000u, 100, false);
  EXPECT_EQ(Fake().DrawCalls, before);
  // With both thicknesses positive the same call draws, one draw call for each bar.
  DrawBorder(*Drawer, basis, {0, 0}, {2, 5}, {20, 20}, 0xFF000000u, 100, false);
  EXPECT_EQ(Fake().DrawCalls, before + 4);
}

TEST_F(TBoxTest, NotANumberAndInfiniteGeometryIsHarmless) {
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  Drawer->InEffect = 1;  // the drawn bounds are followed too
  // 3.4e38 is just below the largest float, so doubling it already overflows to infinity.
  const float values[] = {nan, inf, -inf, 3.4e38f, -3.4e38f};
  core::T3DBasis basis;
  basis.U = {1, 0, 0};
  basis.V = {0, 1, 0};
  for (const float v : values) {
    TBoxParams p;
    p.EdgeLeft = p.EdgeBottom = 1;
    p.Width = v;
    p.Height = v;
    p.Opacity = v;
    DrawBox(*Drawer, {v, 0, v}, {v, 1}, {1, v, 0}, {0, 1, v}, p);
    // A valid opacity here keeps the bad geometry from being skipped on account of opacity alone.
    p.Opacity = 50;
    DrawBox(*Drawer, {0, v, 0}, {1, v}, {v, 0, 0}, {0, v, 0}, p);
    DrawParallelogram(*Drawer, {v, 0}, {1, v}, {v, v}, 0x80FF0000u);
    DrawBorder(*Drawer, basis, {v, 0}, {v, v}, {v, 20}, 0xFF000000u, v, true);
    DrawBorder(*Drawer, basis, {0, 0}, {2, 2}, {v, v}, 0xFF000000u, 50, false);
  }
  const TRect& d = Drawer->DrawnBounds;
  EXPECT_LE(d.Left, d.Right);
  EXPECT_LE(d.Top, d.Bottom);
}

TEST_F(TBoxTest, ParallelogramOfOneColour) {
  DrawParallelogram(*Drawer, {1, 2}, {11, 2}, {3, 8}, 0x80FF0000u);
  const auto& v = Fake().DrawVertices.back();
  ASSERT_EQ(v.size(), 6u);
  // Vertex 4 is the corner opposite the first point and the only one not given by the caller: x is
  // 11 + 3 - 1 and y is 2 + 8 - 2.
  EXPECT_FLOAT_EQ(v[4].Position.X, 13);  // q + r - p
  EXPECT_FLOAT_EQ(v[4].Position.Y, 8);
  for (const auto& x : v) EXPECT_EQ(x.Diffuse, 0x80FF0000u);
}

}  // namespace
}  // namespace render3d
