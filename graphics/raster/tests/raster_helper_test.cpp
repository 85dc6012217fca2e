/*
 * Paints small paths through TRasterHelper and checks the pixels, return values and assertions
 * that come back. A painting runs from BeginPaint through the drawing calls to EndPaint, which
 * hands over the bitmap. Paint wraps that sequence for a fresh bitmap, while other tests drive the
 * helper by hand to supply their own bitmap, read the edge count or break the call order. An
 * incomplete path is expected to give false, whereas a wrong call order, bitmap or point kind is
 * expected to throw EAssertionFailed.
 */
#include "graphics/raster/raster_helper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/exceptions.h"

namespace raster {
namespace {

uint32_t Alpha(TDirectBitmap* B, int X, int Y) { return B->Lines32(Y)[X] >> 24; }

// Compares whole pixels, so colour left under zero alpha fails too. ASSERT_EQ leaves this function
// only; the calling test goes on.
void ExpectEmpty(TDirectBitmap* B) {
  for (int y = 0; y < B->Height(); ++y)
    for (int x = 0; x < B->Width(); ++x) ASSERT_EQ(B->Lines32(y)[x], 0u) << x << "," << y;
}

// Body runs between BeginPaint and EndPaint, so it may set colour, clip and matrix before it
// draws. The helper is gone once this returns, and the returned reference is what callers hold the
// bitmap by.
core::TRef<TDirectBitmap> Paint(int W, int H, const std::function<void(TRasterHelper&)>& Body) {
  core::TRef<TRasterHelper> helper = core::New<TRasterHelper>();
  helper->BeginPaint(W, H, 0);
  Body(*helper);
  return helper->EndPaint();
}

TEST(RasterHelperTest, PathNotStartingWithAMoveFailsAndPaintsNothing) {
  TPath path;
  AddPathPoint(path, 1, 1, pkLineTo);
  AddPathPoint(path, 5, 5, pkLineTo);
  // Starts as the opposite of the expected answer, so a body that never ran would fail the test.
  bool result = true;
  core::TRef<TDirectBitmap> b = Paint(8, 8, [&](TRasterHelper& H) { result = H.DrawPath(path, 0); });
  EXPECT_FALSE(result);
  ExpectEmpty(b.Get());
}

// A quadratic takes its marked point and the next one, a cubic its marked point and the next two.
// Both paths here end one point short.
TEST(RasterHelperTest, CurveMissingItsPointsFails) {
  TPath quad;
  AddPathPoint(quad, 1, 1, pkMoveTo);
  AddPathPoint(quad, 5, 5, pkQuadratic);
  TPath cubic;
  AddPathPoint(cubic, 1, 1, pkMoveTo);
  AddPathPoint(cubic, 5, 5, pkCubic);
  AddPathPoint(cubic, 6, 5, pkCubic);
  Paint(8, 8, [&](TRasterHelper& H) {
    EXPECT_FALSE(H.DrawPath(quad, 0));
    EXPECT_FALSE(H.DrawPath(cubic, 0));
  });
}

// A stroke too thin to matter is not an error: the call answers true and leaves the bitmap
// untouched.
TEST(RasterHelperTest, ThinStrokeDrawsNothingAndSucceeds) {
  TPath path;
  AddRectPath(path, 1, 1, 5, 5);
  bool result = false;
  core::TRef<TDirectBitmap> b =
      Paint(8, 8, [&](TRasterHelper& H) { result = H.StrokePath(path, 0.00005f, true); });
  EXPECT_TRUE(result);
  ExpectEmpty(b.Get());
}

TEST(RasterHelperTest, OpenTwoPointStrokeIsOneSquareCutRectangle) {
  TPath path;
  AddPathPoint(path, 2, 4, pkMoveTo);
  AddPathPoint(path, 10, 4, pkLineTo);
  core::TRef<TDirectBitmap> b =
      Paint(12, 8, [&](TRasterHelper& H) { EXPECT_TRUE(H.StrokePath(path, 2, false)); });
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) {
      // Width 2 around y = 4 reaches from 3 to 5, which is rows 3 and 4. The ends are cut at x = 2
      // and x = 10 without a cap, so columns 2 to 9 are full and no pixel is partly covered.
      const bool inside = x >= 2 && x < 10 && y >= 3 && y < 5;
      ASSERT_EQ(Alpha(b.Get(), x, y), inside ? 255u : 0u) << x << "," << y;
    }
}

TEST(RasterHelperTest, ClosedSquareStrokeIsARingWithAnEmptyInside) {
  TPath path;
  // The square runs from 4 to 12. Width 2 puts one pixel on either side of its outline, so the
  // ring lies between an outer square of 3 to 13 and an inner one of 5 to 11.
  AddRectPath(path, 4, 4, 8, 8);
  core::TRef<TDirectBitmap> b =
      Paint(16, 16, [&](TRasterHelper& H) { EXPECT_TRUE(H.StrokePath(path, 2, true)); });
  EXPECT_EQ(Alpha(b.Get(), 3, 8), 255u);  // on the left side
  EXPECT_EQ(Alpha(b.Get(), 4, 8), 255u);
  EXPECT_EQ(Alpha(b.Get(), 8, 3), 255u);    // on the top side
  EXPECT_EQ(Alpha(b.Get(), 8, 8), 0u);      // inside
  EXPECT_EQ(Alpha(b.Get(), 1, 8), 0u);      // outside
  EXPECT_EQ(Alpha(b.Get(), 11, 11), 255u);  // bottom-right corner
}

TEST(RasterHelperTest, ZeroClipPaintsNothingAndSucceeds) {
  TPath path;
  AddRectPath(path, 0, 0, 8, 8);
  // Round 0 zeroes the right bound and round 1 the bottom one. Zero has to count as a real bound
  // that leaves no column or row, not as "no limit".
  for (int which = 0; which < 2; ++which) {
    core::TRef<TDirectBitmap> b = Paint(8, 8, [&](TRasterHelper& H) {
      (which == 0 ? H.ClipRight : H.ClipBottom) = 0;
      EXPECT_TRUE(H.DrawPath(path, 0));
    });
    EXPECT_EQ(b->Lines32(3)[3], 0u);
  }
}

TEST(RasterHelperTest, HalfCoverageGivesHalfAlphaAndClipLeftTopHold) {
  TPath path;
  // Spans x from 0.5 to 3.5, so column 0 is half covered and column 1 fully. On the transparent
  // bitmap half coverage lowers the alpha but leaves the colour channels at 10, 20, 30.
  AddRectPath(path, 0.5f, 0, 3, 4);
  core::TRef<TDirectBitmap> b = Paint(8, 8, [&](TRasterHelper& H) {
    H.Colour = MakeFColorA(10, 20, 30, 255);
    // Row 0 lies inside the rectangle, so its staying empty can only come from this bound.
    H.ClipTop = 1;
    EXPECT_TRUE(H.DrawPath(path, 0));
  });
  EXPECT_EQ(b->Lines32(1)[0], MakeFColorA(10, 20, 30, 127));  // (255 * 128) shr 8
  EXPECT_EQ(b->Lines32(1)[1], MakeFColorA(10, 20, 30, 255));
  EXPECT_EQ(b->Lines32(0)[1], 0u);  // above ClipTop
}

TEST(RasterHelperTest, MatrixAndColourRampApply) {
  TPath path;
  AddRectPath(path, 0, 0, 2, 2);
  static TColourRamp ramp;
  // Red rises by one every four entries, which lets a pixel's red value tell which entry was
  // looked up.
  for (int i = 0; i <= 1024; ++i) ramp.Colours[i] = MakeFColorA(uint8_t(i / 4), 0, 0, 255);
  ramp.Origin = core::FloatPoint(0, 0);
  ramp.Direction = core::FlatVector(0, 1);  // position grows with x
  ramp.Scale = 64;
  core::TRef<TDirectBitmap> b = Paint(16, 8, [&](TRasterHelper& H) {
    // The first factor is applied first. Swapped, the move would be scaled as well and the shape
    // would start at x = 16, outside the bitmap.
    H.SetMatrix(MultiplyMatrix(MakeScaleMatrix(4, 2), MakeTranslateMatrix(4, 1)));
    H.ColourRamp = &ramp;
    EXPECT_TRUE(H.DrawPath(path, 0));
  });
  // (0, 0, 2, 2) scaled to (0, 0, 8, 4) and moved to (4, 1, 12, 5).
  EXPECT_EQ(Alpha(b.Get(), 3, 2), 0u);
  EXPECT_EQ(Alpha(b.Get(), 4, 1), 255u);
  EXPECT_EQ(Alpha(b.Get(), 11, 4), 255u);
  EXPECT_EQ(Alpha(b.Get(), 12, 4), 0u);
  // The ramp is looked up by bitmap position, not by path position: x = 5 times 64 is entry 320,
  // whose red is 80. Taken back through the matrix, x would be 0.25 and give entry 16, red 4.
  EXPECT_EQ((b->Lines32(2)[5] >> 16) & 0xFF, uint32_t(5 * 64 / 4));
}

TEST(RasterHelperTest, MisuseIsAnAssertion) {
  core::TRef<TRasterHelper> helper = core::New<TRasterHelper>();
  EXPECT_THROW(helper->EndPaint(), core::EAssertionFailed);
  EXPECT_THROW(helper->BeginPaint(0, 4), core::EAssertionFailed);
  EXPECT_THROW(helper->BeginPaint(nullptr), core::EAssertionFailed);
  core::TRef<TDirectBitmap> wrong = core::New<TDirectBitmap>(2, 2, pfR8G8B8);
  EXPECT_THROW(helper->BeginPaint(wrong.Get()), core::EAssertionFailed);
  TPath path;
  AddRectPath(path, 0, 0, 1, 1);
  EXPECT_THROW(helper->DrawPath(path, 0), core::EAssertionFailed);
  // Succeeds only if the refused calls above left the helper idle, since starting during a
  // painting is itself an assertion, as the next line checks.
  helper->BeginPaint(2, 2);
  EXPECT_THROW(helper->BeginPaint(2, 2), core::EAssertionFailed);
  TPath unknown;
  AddPathPoint(unknown, 0, 0, pkMoveTo);
  // 5 is not a kind the helper knows. Unlike a missing curve point, this throws instead of
  // answering false.
  AddPathPoint(unknown, 1, 1, 5);
  EXPECT_THROW(helper->DrawPath(unknown, 0), core::EAssertionFailed);
  // The failed calls must not have ended or damaged the open painting, which still yields its
  // bitmap.
  EXPECT_TRUE(helper->EndPaint());
}

TEST(RasterHelperTest, CallersBitmapIsPaintedAndHandedBack) {
  core::TRef<TDirectBitmap> mine = core::New<TDirectBitmap>(4, 4, pfA8R8G8B8);
  core::TRef<TRasterHelper> helper = core::New<TRasterHelper>();
  helper->BeginPaint(mine.Get());
  TPath path;
  AddRectPath(path, 1, 1, 2, 2);
  EXPECT_TRUE(helper->DrawPath(path, 0));
  EXPECT_EQ(helper->EndPaint().Get(), mine.Get());
  // No colour was set, so this also fixes the default as opaque white.
  EXPECT_EQ(mine->Lines32(1)[1], 0xFFFFFFFFu);
}

TEST(RasterHelperTest, CurvePointsEvaluateInDoublePrecision) {
  // With evenly spaced control values a curve is linear in its parameter, so the results are 2 *
  // 0.5 = 1 and 3 * 0.25 = 0.75. The last case gives 3 * 0.125 + 0.125 = 0.5.
  EXPECT_DOUBLE_EQ(QuadraticPoint(0, 1, 2, 0.5), 1.0);
  EXPECT_DOUBLE_EQ(CubicPoint(0, 1, 2, 3, 0.25), 0.75);
  EXPECT_FLOAT_EQ(CubicPointSingle(0, 0, 1, 1, 0.5f), 0.5f);
}

TEST(RasterHelperTest, HostileCurveIsFlattenedOnlyNearTheClip) {
  // Within the allowed coordinates, a curve 10^8 pixels long; only the pieces
  // that can reach the 16 x 16 bitmap are worth subdividing.
  TPath path;
  AddPathPoint(path, -6.0e7f, 8, pkMoveTo);
  AddPathPoint(path, 8, -6.0e7f, pkQuadratic);
  AddPathPoint(path, 6.0e7f, 8, pkLineTo);
  // Halfway along, this cubic passes through (0, 2), right at the bitmap, so it cannot be skipped
  // as a whole. The quadratic before it is about 3 * 10^7 pixels above the bitmap at its middle.
  AddPathPoint(path, 6.0e7f, 6.0e7f, pkCubic);
  AddPathPoint(path, -6.0e7f, -6.0e7f, pkLineTo);
  AddPathPoint(path, -6.0e7f, 8, pkLineTo);
  for (bool stroke : {false, true}) {
    core::TRef<TRasterHelper> helper = core::New<TRasterHelper>();
    helper->BeginPaint(16, 16, 0);
    EXPECT_TRUE(stroke ? helper->StrokePath(path, 3, false) : helper->DrawPath(path, 0));
    // Chords of a few pixels along the full length would make millions of edges.
    EXPECT_LT(helper->OutlineEdgeCount(), 20000) << stroke;
    helper->EndPaint();
  }
}

// The top-left corner of a painting of Path into a W x W bitmap.
std::vector<uint32_t> Corner(const TPath& Path, int W, bool Stroke) {
  core::TRef<TRasterHelper> helper = core::New<TRasterHelper>();
  helper->BeginPaint(W, W, 0);
  helper->Colour = MakeFColorA(200, 100, 50, 255);
  EXPECT_TRUE(Stroke ? helper->StrokePath(Path, 2.5f, false) : helper->DrawPath(Path, 0));
  core::TRef<TDirectBitmap> b = helper->EndPaint();
  std::vector<uint32_t> corner;
  // Copies 16 x 16 pixels whatever W is, so W must be at least 16.
  for (int y = 0; y < 16; ++y) corner.insert(corner.end(), b->Lines32(y), b->Lines32(y) + 16);
  return corner;
}

TEST(RasterHelperTest, CurvesLeavingTheClipPaintTheSameInside) {
  // Curves that wander far outside a 16 x 16 bitmap and come back: painted
  // into it, they give the pixels a large bitmap has in that corner.
  TPath path;
  AddPathPoint(path, 2, 2, pkMoveTo);
  AddPathPoint(path, 300, -200, pkCubic);
  AddPathPoint(path, -200, 300, pkLineTo);
  AddPathPoint(path, 14, 13, pkLineTo);
  AddPathPoint(path, 90, 5, pkQuadratic);
  AddPathPoint(path, 3, 15, pkLineTo);
  for (bool stroke : {false, true}) EXPECT_EQ(Corner(path, 16, stroke), Corner(path, 400, stroke)) << stroke;
}

TEST(RasterHelperTest, SpansTakeTheBitmapsChannelOrderAndAlphaRule) {
  // Half coverage of opaque red: straight alpha 127; premultiplied, the
  // colour is 255 * 127 shr 8 like every straight-to-premultiplied copy.
  struct TCase {
    TPixelFormat* Format;
    uint8_t Bytes[4];  // in memory order
  };
  const TCase cases[] = {
      {pfA8R8G8B8, {0, 0, 255, 127}}, {pfA8B8G8R8, {255, 0, 0, 127}}, {pfA8r8g8b8, {0, 0, 126, 127}}};
  TPath path;
  AddRectPath(path, 0.5f, 0, 3, 4);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Format->Name().View());
    // The expected bytes rely on a new bitmap starting out transparent.
    core::TRef<TDirectBitmap> b = core::New<TDirectBitmap>(4, 4, c.Format);
    core::TRef<TRasterHelper> helper = core::New<TRasterHelper>();
    helper->BeginPaint(b.Get());
    helper->Colour = MakeFColorA(255, 0, 0, 255);
    EXPECT_TRUE(helper->DrawPath(path, 0));
    helper->EndPaint();
    uint8_t got[4];
    std::memcpy(got, b->Lines32(0), 4);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(c.Bytes, c.Bytes + 4));
    // Painted again: premultiplied colour stays at or below its alpha.
    helper->BeginPaint(b.Get());
    // At half coverage alpha 200 acts as 200 * 128 shr 8 = 100 over the stored 127. Rounding
    // colour and alpha separately in that blend could push a channel above its alpha, which no
    // premultiplied pixel may have.
    helper->Colour = MakeFColorA(255, 255, 255, 200);
    EXPECT_TRUE(helper->DrawPath(path, 0));
    helper->EndPaint();
    std::memcpy(got, b->Lines32(0), 4);
    if (c.Format->Premultiplied()) {
      for (int k = 0; k < 3; ++k) EXPECT_LE(got[k], got[3]);
    }
  }
}

TEST(RasterHelperTest, PremultipliedPaintingKeepsOpaquePixelsOpaque) {
  // Colours of every alpha over an opaque premultiplied picture: alpha stays
  // 255 and each channel is within 2 levels of s + d (255 - a) / 255 worked
  // out in floating point (s the colour premultiplied as c a shr 8).
  const uint8_t dest[4] = {10, 120, 250, 255};
  for (uint32_t alpha = 1; alpha < 256; ++alpha) {
    SCOPED_TRACE(alpha);
    core::TRef<TDirectBitmap> b = core::New<TDirectBitmap>(2, 2, pfA8r8g8b8);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) std::memcpy(b->Lines32(y) + x, dest, 4);
    core::TRef<TRasterHelper> helper = core::New<TRasterHelper>();
    helper->BeginPaint(b.Get());
    helper->Colour = alpha << 24 | 0xC86432;  // straight (R, G, B) = (200, 100, 50)
    TPath path;
    // Covers the whole bitmap, so coverage is full and the colour's own alpha alone decides the
    // blend.
    AddRectPath(path, 0, 0, 2, 2);
    EXPECT_TRUE(helper->DrawPath(path, 0));
    helper->EndPaint();
    uint8_t got[4];
    std::memcpy(got, b->Lines32(1) + 1, 4);
    EXPECT_EQ(got[3], 255);
    const uint32_t colour[3] = {50, 100, 200};  // B, G, R in memory order
    for (int k = 0; k < 3; ++k) {
      // Opaque colour is taken unscaled, because 200 * 255 shr 8 would give 199. For alpha 128,
      // red is 200 * 128 shr 8 = 100, and over 250 the exact result is 100 + 250 * 127 / 255 =
      // 224.5.
      const uint32_t s = alpha == 255 ? colour[k] : colour[k] * alpha >> 8;
      const double exact = s + dest[k] * (255.0 - alpha) / 255.0;
      EXPECT_NEAR(got[k], exact, 2.0) << k;
    }
  }
}

}  // namespace
}  // namespace raster
