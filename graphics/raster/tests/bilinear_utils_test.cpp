/*
 * Checks bilinear resampling of 8-, 24- and 32-bit bitmaps against same-size copies, a
 * double-precision reference and one-pixel shapes whose answer is known. Random source bitmaps are
 * wrapped in parameter views, the routine for the depth writes through the destination view, and
 * the bytes are then read back from the bitmap itself. Further tests cover the column map, clipped
 * views, alpha derived from renderings on black and on white, fitted sizes and drawing from mip
 * levels.
 */
#include "graphics/raster/bilinear_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "ffmpeg_reference.h"
#include "graphics/raster/bitmap_alpha_utils.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/scaled_image.h"
#include "graphics/raster/sys_image.h"

namespace raster {
namespace {

class BilinearTest : public ::testing::Test {
 protected:
  // Runs before each test in the same process, so the call has to tolerate repetition.
  void SetUp() override { EnsureRasterUnits(); }
};

// Any count other than 1 or 3 yields the 32-bit format; a wrong count is not caught here.
TPixelFormat* FormatOfBytes(int Bytes) {
  return Bytes == 1 ? pfY8.Get() : Bytes == 3 ? pfR8G8B8.Get() : pfA8R8G8B8.Get();
}

core::TRef<TDirectBitmap> RandomBitmapOfDepth(int W, int H, int Bytes, uint32_t Seed) {
  core::TRef<TDirectBitmap> b = core::New<TDirectBitmap>(W, H, FormatOfBytes(Bytes));
  const std::vector<uint8_t> bytes = testing::RandomBytes(size_t(W * H * Bytes), Seed);
  // The random bytes are packed without padding, and copying by row address keeps this independent
  // of the bitmap's own row spacing.
  for (int y = 0; y < H; ++y)
    std::memcpy(b->Lines8(y), bytes.data() + size_t(y * W * Bytes), size_t(W * Bytes));
  return b;
}

// The routine is chosen by Bytes, not by the bitmaps' formats, so both must really have that
// depth. With any other count Dest stays as it was.
void Resample(TDirectBitmap* Dest, TDirectBitmap* Source, int Bytes) {
  TBitmapParams d, s;
  GetDirectBitmapParams(d, Dest);
  GetDirectBitmapParams(s, Source);
  if (Bytes == 1) ResampleBitmap8(d, s);
  if (Bytes == 3) ResampleBitmap24(d, s);
  if (Bytes == 4) ResampleBitmap32(d, s);
}

// Corner-aligned bilinear interpolation in double precision.
double Reference(TDirectBitmap* S, int Bytes, int C, double X, double Y) {
  // Both neighbours are clamped to the last pixel. At X = 4 in a 5-pixel row, x0 and x1 are both 4
  // and fx is 0, so nothing is read past the row.
  const int x0 = std::min(int(X), S->Width() - 1), y0 = std::min(int(Y), S->Height() - 1);
  const int x1 = std::min(x0 + 1, S->Width() - 1), y1 = std::min(y0 + 1, S->Height() - 1);
  const double fx = X - x0, fy = Y - y0;
  auto at = [&](int x, int y) { return double(S->Lines8(y)[x * Bytes + C]); };
  return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
         (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

// Rounds the fraction to 1/256 as the weights are: 0.3 * 256 = 76.8 becomes 77/256. A fraction of
// 0.999 rounds to 256/256 and carries into the next whole position, which equals full weight on
// the right neighbour.
double Quantized(double V) { return std::trunc(V) + std::nearbyint((V - std::trunc(V)) * 256) / 256; }

// With equal sides the step is 12/12 = 1, so positions fall on whole pixels and no blending may
// alter a byte.
TEST_F(BilinearTest, SameSizeIsExact) {
  for (int bytes : {1, 3, 4}) {
    core::TRef<TDirectBitmap> s = RandomBitmapOfDepth(13, 7, bytes, 1),
                              d = core::New<TDirectBitmap>(13, 7, FormatOfBytes(bytes));
    Resample(d.Get(), s.Get(), bytes);
    for (int y = 0; y < 7; ++y)
      ASSERT_EQ(std::memcmp(d->Lines8(y), s->Lines8(y), size_t(13 * bytes)), 0) << bytes;
  }
}

// The two passes each round toward zero or minus infinity, after weights
// rounded to 1/256: against the continuous bilinear value at the rounded
// positions a result lies in (ref - 2, ref + 1), and against the exact
// positions the weight rounding adds up to half a level per pass.
TEST_F(BilinearTest, FollowsADoublePrecisionCornerAlignedReference) {
  std::mt19937 random(2);
  // Sides start at 2 because the positions below divide by dw - 1 and dh - 1.
  std::uniform_int_distribution<int> side(2, 60);
  int withinOne = 0, total = 0;
  for (int round = 0; round < 60; ++round) {
    const int bytes = round % 3 == 0 ? 1 : round % 3 == 1 ? 3 : 4;
    const int sw = side(random), sh = side(random), dw = side(random), dh = side(random);
    core::TRef<TDirectBitmap> s = RandomBitmapOfDepth(sw, sh, bytes, uint32_t(round)),
                              d = core::New<TDirectBitmap>(dw, dh, FormatOfBytes(bytes));
    Resample(d.Get(), s.Get(), bytes);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x)
        for (int c = 0; c < bytes; ++c) {
          // Corner alignment maps the first pixel to the first and the last to the last: from 3 to
          // 5 pixels, x = 1 lies at 1 * 2 / 4 = 0.5 and x = 4 at 2.
          const double sx = x * double(sw - 1) / (dw - 1), sy = y * double(sh - 1) / (dh - 1);
          const int ours = d->Lines8(y)[x * bytes + c];
          const double exact = Reference(s.Get(), bytes, c, sx, sy);
          const double rounded = Reference(s.Get(), bytes, c, Quantized(sx), Quantized(sy));
          ASSERT_GT(ours, rounded - 2)
              << sw << "x" << sh << " -> " << dw << "x" << dh << " at " << x << "," << y;
          ASSERT_LT(ours, rounded + 1)
              << sw << "x" << sh << " -> " << dw << "x" << dh << " at " << x << "," << y;
          // The bound is the 2 levels lost by rounding down plus half a level of weight error for
          // each of the two passes.
          ASSERT_LT(std::fabs(ours - exact), 3.0);
          withinOne += std::fabs(ours - exact) <= 1.0;
          ++total;
        }
  }
  // Most values (measured: 73 %) are within one level.
  EXPECT_GT(withinOne, total * 2 / 3);
}

TEST_F(BilinearTest, DegenerateShapes) {
  core::TRef<TDirectBitmap> s = RandomBitmapOfDepth(9, 6, 3, 4);
  // One destination row: the source's top row resampled.
  core::TRef<TDirectBitmap> row = core::New<TDirectBitmap>(9, 1, pfR8G8B8);
  Resample(row.Get(), s.Get(), 3);
  EXPECT_EQ(std::memcmp(row->Lines8(0), s->Lines8(0), 27), 0);
  // One destination column: each row's last pixel.
  core::TRef<TDirectBitmap> col = core::New<TDirectBitmap>(1, 6, pfR8G8B8);
  Resample(col.Get(), s.Get(), 3);
  // Byte 24 is pixel 8 of 9 at 3 bytes each. The heights are equal, so rows correspond one to one
  // and only the choice of column is tested.
  for (int y = 0; y < 6; ++y) EXPECT_EQ(std::memcmp(col->Lines8(y), s->Lines8(y) + 24, 3), 0);
  // A one-row source: every row the same.
  core::TRef<TDirectBitmap> line = RandomBitmapOfDepth(5, 1, 4, 5),
                            tall = core::New<TDirectBitmap>(8, 4, pfA8R8G8B8);
  Resample(tall.Get(), line.Get(), 4);
  for (int y = 1; y < 4; ++y) EXPECT_EQ(std::memcmp(tall->Lines8(y), tall->Lines8(0), 32), 0);
  // Pixel 7 of 8 against pixel 4 of 5, at 4 bytes each: 28 and 16.
  EXPECT_EQ(std::memcmp(tall->Lines8(0) + 28, line->Lines8(0) + 16, 4), 0);  // last column exact
  // A one-pixel source and a one-pixel-wide source fill their rows.
  core::TRef<TDirectBitmap> dot = RandomBitmapOfDepth(1, 1, 1, 6),
                            filled = core::New<TDirectBitmap>(4, 3, pfY8);
  Resample(filled.Get(), dot.Get(), 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(filled->Lines8(y)[x], dot->Lines8(0)[0]);
  core::TRef<TDirectBitmap> thin = RandomBitmapOfDepth(1, 3, 1, 7),
                            wide = core::New<TDirectBitmap>(5, 3, pfY8);
  Resample(wide.Get(), thin.Get(), 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(wide->Lines8(y)[x], thin->Lines8(y)[0]);
}

TEST_F(BilinearTest, ColumnMapIsCornerAligned) {
  TMap map[5];
  // The step is (3 - 1) / (5 - 1), giving positions 0, 0.5, 1, 1.5 and 2.
  BuildColumnMap(map, 5, 3);  // step 0.5
  EXPECT_EQ(map[0].Index, 0);
  EXPECT_EQ(map[0].Weight, 0);
  EXPECT_EQ(map[1].Weight, 128);
  EXPECT_EQ(map[2].Index, 1);
  // Position 2 is stored as index 1 with weight 256, not as index 2 with weight 0, so that Index +
  // 1 still names a pixel of the 3-pixel source.
  EXPECT_EQ(map[4].Index, 1);
  EXPECT_EQ(map[4].Weight, 256);
  uint8_t out[6];
  const uint8_t next[6] = {255, 0, 100, 7, 9, 200}, cur[6] = {0, 255, 50, 7, 1, 100};
  // The weight belongs to the first row passed: 256 gives next unchanged, 0 gives cur.
  BlendRows(out, next, cur, 6, 256);
  EXPECT_EQ(std::memcmp(out, next, 6), 0);
  BlendRows(out, next, cur, 6, 0);
  EXPECT_EQ(std::memcmp(out, cur, 6), 0);
  // Half weight averages the rows: (100 + 50) / 2 = 75 and (200 + 100) / 2 = 150. Both are whole,
  // so the rounding direction plays no part.
  BlendRows(out, next, cur, 6, 128);
  EXPECT_EQ(out[2], 75);
  EXPECT_EQ(out[5], 150);
}

TEST_F(BilinearTest, ResampleBitmapNeedsOneFormatAndAKnownDepth) {
  core::TRef<TDirectBitmap> a = RandomBitmapOfDepth(4, 4, 3, 8), b = RandomBitmapOfDepth(4, 4, 4, 9);
  EXPECT_FALSE(ResampleBitmap(a.Get(), b.Get()));
  core::TRef<TDirectBitmap> c = core::New<TDirectBitmap>(2, 2, pfR8G8B8);
  EXPECT_TRUE(ResampleBitmap(c.Get(), a.Get()));
  EXPECT_EQ(std::memcmp(c->Lines8(0), a->Lines8(0), 3), 0);
  core::TRef<TDirectBitmap> w1 = core::New<TDirectBitmap>(2, 2, pfR5G6B5),
                            w2 = core::New<TDirectBitmap>(3, 3, pfR5G6B5);
  // The formats agree here, but there is no resampling for two-byte pixels.
  EXPECT_FALSE(ResampleBitmap(w1.Get(), w2.Get()));
  // A source beyond the column map's range is left alone.
  core::TRef<TDirectBitmap> huge = core::New<TDirectBitmap>(65537, 2, pfY8),
                            small = core::New<TDirectBitmap>(3, 2, pfY8);
  // A marker: the source is zeroed, so resampling it would overwrite 42 with 0. The call still
  // answers true, which therefore does not prove that pixels were written.
  small->Lines8(0)[0] = 42;
  EXPECT_TRUE(ResampleBitmap(small.Get(), huge.Get()));
  EXPECT_EQ(small->Lines8(0)[0], 42);
}

TEST_F(BilinearTest, RectangleViewsAreCut) {
  core::TRef<TDirectBitmap> b = RandomBitmapOfDepth(6, 5, 3, 10);
  TBitmapParams v;
  // Cut to the 6 x 5 bitmap, columns 0 to 4 and rows 3 to 5 remain. The view's first row is the
  // bitmap's own row 3, not a copy, so the bitmap must outlive the view.
  GetDirectBitmapParamsRect(v, b.Get(), {-2, 3, 4, 9});
  EXPECT_EQ(v.Width, 4);
  EXPECT_EQ(v.Height, 2);
  EXPECT_EQ(v.ScanLines[0], b->Lines8(3));
  // Starting right of the last column empties both dimensions, although two rows would overlap.
  GetDirectBitmapParamsRect(v, b.Get(), {7, 0, 9, 2});
  EXPECT_EQ(v.Width, 0);
  EXPECT_EQ(v.Height, 0);
  std::vector<uint8_t> buffer;
  // A negative width becomes 0 and a depth of 0 bits becomes 1.
  AllocBitmapParams(v, -3, 2, 0, buffer);
  EXPECT_EQ(v.Width, 0);
  EXPECT_EQ(v.BitsPerPixel, 1);
}

TEST_F(BilinearTest, AlphaFromTwoRenderings) {
  core::TRef<TDirectBitmap> black = core::New<TDirectBitmap>(3, 1, pfA8R8G8B8),
                            white = core::New<TDirectBitmap>(3, 1, pfR8G8B8);
  // Alpha is 255 minus the difference between the renderings: 255 - (255 - 0) = 0 here, and 255 -
  // (191 - 64) = 128 for the third pixel. TFColor lists blue first, hence the reversed order in
  // the opaque pixel.
  black->Lines32(0)[0] = 0x00000000, white->Lines24(0)[0] = {255, 255, 255};     // transparent
  black->Lines32(0)[1] = 0x00102030, white->Lines24(0)[1] = {0x30, 0x20, 0x10};  // opaque
  black->Lines32(0)[2] = 0x00404040, white->Lines24(0)[2] = {191, 191, 191};     // a = 128
  core::TRef<TDirectBitmap> copy = core::New<TDirectBitmap>(3, 1, pfA8R8G8B8);
  // Taken before DeriveAlpha, which writes its result over the black rendering.
  CopyWholeBitmap(copy.Get(), black.Get());
  DeriveAlpha(black.Get(), white.Get(), 0x12345678);
  EXPECT_EQ(black->Lines32(0)[0], 0x12345678u);
  EXPECT_EQ(black->Lines32(0)[1], 0xFF102030u);
  // 65280 is 255 * 256, so 65280 div 128 = 510 and 64 * 510 = 32640, which div 256 gives 127.
  EXPECT_EQ(black->Lines32(0)[2], 0x807F7F7Fu);  // 64 * (65280 div 128) div 256 = 127
  DeriveAlphaPremultiplied(copy.Get(), white.Get());
  EXPECT_EQ(copy->Lines32(0)[0], 0u);
  EXPECT_EQ(copy->Lines32(0)[2], 0x80404040u);
  bool empty = false;
  EXPECT_TRUE(HasAlphaChannel(copy.Get(), empty));
  EXPECT_FALSE(empty);
  // Dividing the alpha back out must give the same straight colours as DeriveAlpha, with the given
  // filler where alpha is 0.
  UnpremultiplyAlpha(copy.Get(), 0x01020304);
  EXPECT_EQ(copy->Lines32(0)[0], 0x01020304u);
  EXPECT_EQ(copy->Lines32(0)[2], 0x807F7F7Fu);
  // A new bitmap is zeroed, so its alpha bytes are all 0: no alpha channel, reported as empty.
  core::TRef<TDirectBitmap> none = core::New<TDirectBitmap>(2, 2, pfA8R8G8B8);
  EXPECT_FALSE(HasAlphaChannel(none.Get(), empty));
  EXPECT_TRUE(empty);
}

TEST_F(BilinearTest, FitSizeAndScaledImages) {
  // The tighter side sets the scale: 50 / 200 turns 200 x 100 into 50 x 25.
  EXPECT_EQ(FitSize(200, 100, 50, 50), (TSize{50, 25}));
  EXPECT_EQ(FitSize(100, 200, 50, 50), (TSize{25, 50}));
  EXPECT_EQ(FitSize(0, 0, 50, 50), (TSize{50, 33}));  // the missing picture's 3:2
  // Fitted means touching the box on a side: 50 x 20 fills the width, 40 x 20 reaches neither
  // edge.
  EXPECT_TRUE(IsFittedSize({50, 20}, {50, 50}));
  EXPECT_FALSE(IsFittedSize({40, 20}, {50, 50}));

  core::TRef<TDirectBitmap> b = RandomBitmapOfDepth(10, 10, 3, 11);
  core::TRef<TImage> image = CreateImageFromBitmap(b.Get(), false, u"pic");
  ASSERT_TRUE(image);
  // With the fifth argument true a picture smaller than the box keeps its size; with false, below,
  // it is enlarged.
  core::TRef<TImage> same = CreateScaledImage(image.Get(), false, 100, 100, true, u"small");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->Params().Size, (TSize{10, 10}));
  core::TRef<TImage> big = CreateScaledImage(image.Get(), false, 100, 100, false, u"big");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->Params().Size, (TSize{100, 100}));
  EXPECT_FALSE(CreateScaledImage(image.Get(), false, 0, 100, false, u""));
  EXPECT_FALSE(CreateScaledImage(nullptr, false, 10, 10, false, u""));
  // Already fitted: the image itself, the caller's reference passed on.
  image->_AddRef();
  // 10 x 10 already fills the width of 10. The variable image keeps its own reference, so the one
  // handed over had to be added first.
  core::TRef<TImage> itself = CreateScaledImage(image.Get(), true, 10, 40, false, u"");
  EXPECT_EQ(itself.Get(), image.Get());
}

TEST_F(BilinearTest, SourceRectanglesAreScaledToTheMipLevel) {
  // Quadrants of four colours; the right half drawn small comes from a mip
  // level, where the rectangle must cover the same half.
  core::TRef<TDirectBitmap> b = core::New<TDirectBitmap>(64, 64, pfR8G8B8);
  const TFColor colours[4] = {{10, 20, 30}, {200, 210, 220}, {40, 50, 60}, {90, 100, 110}};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) b->Lines24(y)[x] = colours[(y / 32) * 2 + x / 32];
  core::TRef<TImage> image = CreateImageFromBitmap(b.Get(), false, u"quadrants");
  ASSERT_TRUE(image);
  core::TRef<TDirectBitmap> d = core::New<TDirectBitmap>(4, 8, pfR8G8B8);
  // Both directions shrink by 8 (32 to 4 and 64 to 8). On a 32 x 32 level the same half is {16, 0,
  // 32, 32}; the unscaled rectangle would start at that level's right edge.
  DrawImageScaled24(d.Get(), image.Get(), {0, 0, 4, 8}, {32, 0, 64, 64}, true);
  // Away from the seams (where the mip filter mixes neighbours) each pixel is
  // its quadrant's colour.
  for (int y : {0, 1, 6, 7})
    for (int x = 2; x < 4; ++x) {
      // Rows 0 and 1 take colour 1, rows 6 and 7 colour 3, the two right-hand quadrants.
      const TFColor want = colours[(y / 4) * 2 + 1], got = d->Lines24(y)[x];
      EXPECT_TRUE(got.R == want.R && got.G == want.G && got.B == want.B)
          << x << "," << y << " " << int(got.R);
    }
}

}  // namespace
}  // namespace raster
