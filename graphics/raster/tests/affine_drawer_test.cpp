/*
 * Checks bilinear affine drawing, resizing and thumbnails by comparing whole pixel buffers or a
 * few hand-computed pixels. Two drawers are exercised: the cell drawer, which takes SetSource,
 * then Prepare, then Draw and here paints 24-bit targets, and DrawAffine, which here paints
 * premultiplied 32-bit targets inside an outline from BuildAffineOutline. Expected bytes come from
 * the source itself, from ffmpeg, from a resize reference written out here, or from the same draw
 * at another SIMD level. The helpers fill bitmaps from packed bytes and read them back packed, so
 * buffers of different origin compare byte for byte.
 */
#include "graphics/raster/affine_drawer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "ffmpeg_reference.h"
#include "graphics/raster/affine_draw.h"
#include "graphics/raster/bitmap_resize.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_image.h"
#include "graphics/raster/thumbnail_dib.h"
#include "raster_test_support.h"

namespace raster {
namespace {

class AffineTest : public ::testing::Test {
 protected:
  // The test bodies read the pf format globals, which are set at run time by
  // InitStandardPixelFormats, so this call has to come before them.
  void SetUp() override { EnsureRasterUnits(); }
};

// Bytes, when given, must hold W * H whole pixels with no gap between rows, since nothing here
// checks its length. Left empty, the bitmap keeps the content it was created with, and many tests
// below count on that being zero.
core::TRef<TSysDirectWrapper> Bitmap(int W, int H, TPixelFormat* F, const std::vector<uint8_t>& Bytes = {}) {
  core::TRef<TSysDirectWrapper> b = CreateWrappedBitmap(W, H, F);
  // Rows are copied one at a time by their pixel bytes alone, so the bitmap's own distance between
  // rows does not matter: 37 pixels of 3 bytes make 111 bytes.
  const size_t row = size_t(W * F->BytesPerPixel());
  if (!Bytes.empty())
    for (int y = 0; y < H; ++y) std::memcpy(b->ScanLines8(y), Bytes.data() + row * size_t(y), row);
  return b;
}

// Returns the rows top to bottom with any padding dropped, the same layout that Bitmap takes. A 29
// x 17 bitmap of 3-byte pixels gives 1479 bytes.
std::vector<uint8_t> BytesOf(TSysBitmap* B) {
  std::vector<uint8_t> out;
  const size_t row = size_t(B->Width() * B->BytesPerPixel());
  for (int y = 0; y < B->Height(); ++y) out.insert(out.end(), B->ScanLines8(y), B->ScanLines8(y) + row);
  return out;
}

// Source pixel (x, y) lands on destination pixel (H - 1 - y, x): the clockwise
// quarter turn.
struct TQuarterTurn {
  // The origin is the height, not the height less one, because it is the corner of the image and
  // not a pixel. With V pointing left, source row y covers x from H - y - 1 to H - y: for H = 17,
  // row 0 fills column 16.
  core::TFloatPoint Origin;
  core::TFlatVector U{0, 1}, V{-1, 0};
  explicit TQuarterTurn(int SourceHeight) : Origin{float(SourceHeight), 0} {}
};

// Draws at the drawer's default opacity into a fresh 24-bit bitmap. The clip is the whole bitmap,
// so pixels outside the transformed source show what the drawer leaves alone.
core::TRef<TSysDirectWrapper> DrawWithCells(TSysBitmap* Source, int W, int H, core::TFloatPoint O,
                                            core::TFlatVector U, core::TFlatVector V,
                                            TAffineDrawer** Out = nullptr) {
  core::TRef<TSysDirectWrapper> d = Bitmap(W, H, pfR8G8B8);
  core::TRef<TBilinearDrawer> drawer = core::New<TBilinearDrawer>(8, 8);
  drawer->SetSource(Source, false);
  drawer->Prepare({0, 0, W, H}, O, U, V);
  drawer->Draw(d.Get());
  // Detach gives up the reference without releasing it, so a caller that passes Out must call Free
  // on the drawer. Without Out the drawer goes away with this function.
  if (Out) *Out = drawer.Detach();
  return d;
}

// Neither side is a multiple of the 8-pixel cell (37 = 4 * 8 + 5, 21 = 2 * 8 + 5), so cut-off
// cells at the right and bottom have to be exact too.
TEST_F(AffineTest, IdentityCopiesTheSourceExactly) {
  const std::vector<uint8_t> pixels = testing::RandomBytes(37 * 21 * 3, 1);
  core::TRef<TSysDirectWrapper> s = Bitmap(37, 21, pfR8G8B8, pixels);
  core::TRef<TSysDirectWrapper> d = DrawWithCells(s.Get(), 37, 21, {0, 0}, {1, 0}, {0, 1});
  EXPECT_EQ(BytesOf(d.Get()), pixels);
}

TEST_F(AffineTest, QuarterTurnEqualsFfmpegTranspose) {
  const int w = 29, h = 17;
  const std::vector<uint8_t> pixels = testing::RandomBytes(size_t(w * h * 3), 2);
  // transpose=1 is ffmpeg's clockwise quarter turn. Its output is 17 wide and 29 high, which is
  // why the draws below swap w and h for the destination.
  const std::vector<uint8_t> theirs = testing::FfmpegRaw(pixels, w, h, "bgr24", "bgr24", "transpose=1");
  // Must stop the test on a mismatch: the loop further down indexes this buffer up to w * h
  // pixels.
  ASSERT_EQ(theirs.size(), pixels.size());
  core::TRef<TSysDirectWrapper> s = Bitmap(w, h, pfR8G8B8, pixels);
  const TQuarterTurn t(h);
  core::TRef<TSysDirectWrapper> d = DrawWithCells(s.Get(), h, w, t.Origin, t.U, t.V);
  EXPECT_EQ(BytesOf(d.Get()), theirs);

  // The premultiplied drawer turns the same way.
  core::TRef<TSysDirectWrapper> p = Bitmap(h, w, pfA8r8g8b8);
  TAffineOutline outline;
  ASSERT_TRUE(BuildAffineOutline(outline, w, h, t.Origin, t.U, t.V));
  DrawAffine(outline, p.Get(), s.Get(), {0, 0, h, w}, 255);
  const std::vector<uint8_t> bgra = BytesOf(p.Get());
  // Both buffers are packed, so pixel i starts at byte 4 * i in one and 3 * i in the other. A
  // 24-bit source counts as opaque, hence alpha 255 and unscaled colour.
  for (size_t i = 0; i < size_t(w * h); ++i) {
    ASSERT_EQ(bgra[4 * i + 3], 255);
    ASSERT_EQ(std::memcmp(&bgra[4 * i], &theirs[3 * i], 3), 0) << i;
  }
}

// With the origin at the right edge and U pointing left, source column x lands on column w - 1 -
// x, so column 0 goes to 23.
TEST_F(AffineTest, MirrorUsesEdgeCellsOnlyAndEqualsFfmpegHflip) {
  const int w = 24, h = 16;
  const std::vector<uint8_t> pixels = testing::RandomBytes(size_t(w * h * 3), 3);
  const std::vector<uint8_t> theirs = testing::FfmpegRaw(pixels, w, h, "bgr24", "bgr24", "hflip");
  core::TRef<TSysDirectWrapper> s = Bitmap(w, h, pfR8G8B8, pixels);
  TAffineDrawer* drawer = nullptr;
  core::TRef<TSysDirectWrapper> d = DrawWithCells(s.Get(), w, h, {float(w), 0}, {-1, 0}, {0, 1}, &drawer);
  EXPECT_EQ(BytesOf(d.Get()), theirs);
  // The cells are read after the draw, which is why the helper hands the drawer out. Kind 1 is the
  // edge kind, and one cell of another kind fails the test.
  for (int r = 0; r < drawer->CellRowCount; ++r)
    for (int k = 0; k < drawer->CellRows[size_t(r)].CellCount; ++k)
      ASSERT_EQ(drawer->CellRows[size_t(r)].Cells[size_t(k)].Kind, 1);
  drawer->Free();
}

TEST_F(AffineTest, InnerCellsAreUsedForOrdinaryScales) {
  core::TRef<TSysDirectWrapper> s = Bitmap(32, 32, pfR8G8B8, testing::RandomBytes(32 * 32 * 3, 4));
  TAffineDrawer* drawer = nullptr;
  DrawWithCells(s.Get(), 64, 64, {0, 0}, {2, 0}, {0, 2}, &drawer);
  // Despite its name this counts cells of Kind 3, the inner kind, whatever the alpha of the
  // source.
  int opaque = 0;
  for (int r = 0; r < drawer->CellRowCount; ++r)
    for (int k = 0; k < drawer->CellRows[size_t(r)].CellCount; ++k)
      opaque += drawer->CellRows[size_t(r)].Cells[size_t(k)].Kind == 3;
  // The 64 x 64 target has 8 x 8 = 64 cells. The outermost ring touches column or row 0 or 63 and
  // drops out, leaving 6 * 6 = 36.
  EXPECT_EQ(opaque, 36);  // the 8 x 8 cells wholly inside (1, 1) - (63, 63)
  drawer->Free();
}

// A single pixel has no neighbour to interpolate with, so the colour must be flat. Scaled by 3
// from (2, 2) it covers 2 up to 5 on both axes: (3, 3), (4, 2) and (2, 2) are inside, (6, 6) and
// (1, 1) outside.
TEST_F(AffineTest, OnePixelSourceFillsWhatItCovers) {
  core::TRef<TSysDirectWrapper> s = Bitmap(1, 1, pfR8G8B8, {10, 20, 30});
  core::TRef<TSysDirectWrapper> d = DrawWithCells(s.Get(), 8, 8, {2, 2}, {3, 0}, {0, 3});
  EXPECT_EQ(d->ScanLines24(3)[3].G, 20);
  EXPECT_EQ(d->ScanLines24(2)[4].R, 30);
  EXPECT_EQ(d->ScanLines24(6)[6].B, 0);
  EXPECT_EQ(d->ScanLines24(1)[1].B, 0);
  EXPECT_EQ(d->ScanLines24(2)[2].G, 20);  // the enlargement's first row and column are drawn
}

// One drawer is prepared again and again, so a Prepare that finds nothing must also leave no cells
// behind from an earlier one.
TEST_F(AffineTest, TransformMissingTheClipPreparesNothing) {
  core::TRef<TSysDirectWrapper> s = Bitmap(4, 4, pfR8G8B8);
  core::TRef<TBilinearDrawer> drawer = core::New<TBilinearDrawer>(8, 8);
  drawer->SetSource(s.Get(), false);
  drawer->Prepare({0, 0, 16, 16}, {100, 100}, {1, 0}, {0, 1});
  EXPECT_EQ(drawer->CellRowCount, 0);
  EXPECT_FALSE(drawer->Prepared);
  // The determinant is 1 * 2 - 1 * 2 = 0, so no inverse exists to lead from a destination pixel
  // back to the source.
  drawer->Prepare({0, 0, 16, 16}, {0, 0}, {1, 1}, {2, 2});  // parallel axes
  EXPECT_EQ(drawer->CellRowCount, 0);
  // A clip that starts left of column 0 is a caller's error and asserts; it is not cut to fit.
  EXPECT_THROW(drawer->Prepare({-1, 0, 4, 4}, {0, 0}, {1, 0}, {0, 1}), core::EAssertionFailed);
  core::TRef<TSysDirectWrapper> y8 = Bitmap(2, 2, pfY8);
  EXPECT_THROW(drawer->SetSource(y8.Get(), false), core::EAssertionFailed);
}

// Bytes run B, G, R, A. The second pixel carries colour 9 under alpha 0, so any trace of that
// colour in the result would show.
TEST_F(AffineTest, StraightAlphaSourcesBlendOverTheDestination) {
  core::TRef<TSysDirectWrapper> s = Bitmap(2, 1, pfA8R8G8B8, {200, 200, 200, 128, 9, 9, 9, 0});
  core::TRef<TSysDirectWrapper> d = Bitmap(2, 1, pfR8G8B8, {100, 100, 100, 50, 50, 50});
  core::TRef<TBilinearDrawer> drawer = core::New<TBilinearDrawer>(8, 8);
  drawer->SetSource(s.Get(), false);
  drawer->Prepare({0, 0, 2, 1}, {0, 0}, {1, 0}, {0, 1});
  drawer->Draw(d.Get());
  EXPECT_EQ(d->ScanLines24(0)[0].B, 150);  // 100 + floor(128 * 100 / 256)
  EXPECT_EQ(d->ScanLines24(0)[1].B, 50);   // alpha 0 leaves the destination
}

TEST_F(AffineTest, ResizeWritesOnlyVisibleColumnsAndBackgroundForTransparency) {
  core::TRef<TSysDirectWrapper> s =
      Bitmap(4, 1, pfA8R8G8B8, {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 0, 4, 4, 4, 255});
  core::TRef<TSysDirectWrapper> d = Bitmap(3, 1, pfA8R8G8B8);
  // Destination rectangle (-1, 0, 3, 1): source column j lands on column j - 1.
  ResizeBitmap32(d.Get(), s.Get(), {-1, 0, 3, 1}, {0, 0, 4, 1}, 0x11223344);
  // The source's column 0 falls on column -1 and is dropped, so the first visible pixel is the
  // second source pixel. Column 1 takes the third one, whose alpha 0 turns into the background.
  EXPECT_EQ(d->ScanLines32(0)[0], 0xFF020202u);
  EXPECT_EQ(d->ScanLines32(0)[1], 0x11223344u);
  EXPECT_EQ(d->ScanLines32(0)[2], 0xFF040404u);
  core::TRef<TSysDirectWrapper> d24 = Bitmap(4, 1, pfR8G8B8, std::vector<uint8_t>(12, 77));
  ResizeBitmap32To24(d24.Get(), s.Get(), {0, 0, 4, 1}, {0, 0, 4, 1});
  EXPECT_EQ(d24->ScanLines24(0)[1].B, 2);
  EXPECT_EQ(d24->ScanLines24(0)[2].B, 77);  // transparent: unchanged
  // Same size: an exact copy.
  const std::vector<uint8_t> px = testing::RandomBytes(9 * 7 * 4, 5);
  core::TRef<TSysDirectWrapper> a = Bitmap(9, 7, pfA8R8G8B8, px), b = Bitmap(9, 7, pfA8R8G8B8);
  // An alpha of 0 would come back as the background and spoil the comparison, so it is raised to
  // 1. A row is 9 * 4 = 36 bytes: i = 39 is byte 3 of row 1.
  for (size_t i = 3; i < px.size(); i += 4)
    if (px[i] == 0) a->ScanLines8(int(i / 36))[i % 36] = 1;
  ResizeBitmap32(b.Get(), a.Get(), {0, 0, 9, 7}, {0, 0, 9, 7}, 0);
  EXPECT_EQ(BytesOf(b.Get()), BytesOf(a.Get()));
}

// The bilinear stretch written out apart, in long double: positions t = j *
// (source width - 1) / (destination width - 1), taps clamped to the source
// rectangle, weights nearest(frac(t) * 65536 - 0.5), each lerp's quotient
// toward zero; alpha 0 becomes the background.
std::vector<uint8_t> ReferenceResize(TSysBitmap* S, int DW, int DH, core::TRect SR, uint32_t Background) {
  struct TTap {
    int I0, I1;
    long W;
  };
  // Gives one tap per destination column or row. Stretching 2 source pixels to 3 puts them at t =
  // 0, 0.5 and 1: the middle one mixes pixels 0 and 1 with weight 32768, the last takes pixel 1
  // with weight 0.
  auto axis = [](int DLen, int SLeft, int SLen, int SSize) {
    std::vector<TTap> taps;
    // The last pixel that exists within the rectangle, which may reach past the bitmap. Both taps
    // are held to it.
    const int last = std::min(SLeft + SLen, SSize) - 1;
    for (int j = 0; j < DLen; ++j) {
      // A single destination pixel would divide by zero, so it takes the first source pixel.
      const long double t = DLen < 2 ? 0.0L : (long double)j * (SLen - 1) / (DLen - 1);
      const long double whole = std::floor(t);
      const int i0 = std::clamp(int(whole) + SLeft, 0, last);
      // For a fraction of 0 the value is -0.5, which lrint in its default mode rounds to the even
      // 0, so a position on a source pixel takes that pixel unmixed.
      const long w = std::lrint(double((t - whole) * 65536.0L - 0.5L));
      taps.push_back({i0, std::min(i0 + 1, last), std::clamp(w, 0L, 65535L)});
    }
    return taps;
  };
  // From 10 to 7 at half weight the step is -1.5, cut to -1, giving 9; flooring would give 8.
  auto lerp = [](long A, long B, long W) { return A + (B - A) * W / 65536; };  // C++ divides toward zero
  const std::vector<TTap> cols = axis(DW, SR.Left, SR.Right - SR.Left, S->Width());
  const std::vector<TTap> rows = axis(DH, SR.Top, SR.Bottom - SR.Top, S->Height());
  std::vector<uint8_t> out;
  for (const TTap& r : rows)
    for (const TTap& c : cols) {
      uint8_t px[4];
      for (int k = 0; k < 4; ++k) {
        auto at = [&](int Y, int X) { return long(S->ScanLines8(Y)[X * 4 + k]); };
        // Across the columns first, then between the rows. The order counts because each lerp
        // drops its fraction: 0, 3 above 2, 3 with column weight 1/2 and row weight 3/4 gives 1
        // this way and 2 the other way round.
        px[k] = uint8_t(
            lerp(lerp(at(r.I0, c.I0), at(r.I0, c.I1), c.W), lerp(at(r.I1, c.I0), at(r.I1, c.I1), c.W), r.W));
      }
      // Tested on the interpolated alpha, so a pixel also becomes background when small alphas
      // round down to 0.
      if (px[3] == 0) std::memcpy(px, &Background, 4);
      out.insert(out.end(), px, px + 4);
    }
  return out;
}

TEST_F(AffineTest, ResizeEqualsABilinearReferenceAndCopiesAtEqualSizes) {
  // A photo-sized source: at equal sizes every channel must come back as it
  // was (9 x 7 happens to be exact even in floating point; 720 x 477 is not).
  const int w = 720, h = 477;
  std::vector<uint8_t> px = testing::RandomBytes(size_t(w * h * 4), 31);
  // No alpha may be 0 here, or the equal-size resize would write its background of 0 over the
  // colour.
  for (size_t i = 3; i < px.size(); i += 4) px[i] = px[i] == 0 ? 1 : px[i];
  core::TRef<TSysDirectWrapper> s = Bitmap(w, h, pfA8R8G8B8, px);
  core::TRef<TSysDirectWrapper> same = Bitmap(w, h, pfA8R8G8B8);
  ResizeBitmap32(same.Get(), s.Get(), {0, 0, w, h}, {0, 0, w, h}, 0);
  EXPECT_EQ(BytesOf(same.Get()), px);
  struct TCase {
    int DW, DH;
    core::TRect Source;
  };
  // The third case copies at equal size from an offset. The fourth reaches 40 columns and 43 rows
  // past the 720 x 477 source: positions are still spread over the full 60 x 50, and those beyond
  // the bitmap repeat its last column or row.
  const TCase cases[] = {{517, 311, {0, 0, w, h}},
                         {1001, 600, {0, 0, w, h}},
                         {300, 200, {100, 50, 400, 250}},
                         {64, 48, {700, 470, 760, 520}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.DW) + "x" + std::to_string(c.DH));
    core::TRef<TSysDirectWrapper> d = Bitmap(c.DW, c.DH, pfA8R8G8B8);
    ResizeBitmap32(d.Get(), s.Get(), {0, 0, c.DW, c.DH}, c.Source, 0x11223344);
    EXPECT_EQ(BytesOf(d.Get()), ReferenceResize(s.Get(), c.DW, c.DH, c.Source, 0x11223344));
  }
}

// Widths such as INT32_MAX - INT32_MIN do not fit in 32 bits, and the second rectangle is inside
// out. Each of the 16 pairings must return and keep to the two bitmaps.
TEST_F(AffineTest, ResizeWithRectanglesAtTheInt32ExtremesStaysInBounds) {
  core::TRef<TSysDirectWrapper> s = Bitmap(4, 4, pfA8R8G8B8, std::vector<uint8_t>(64, 200));
  const core::TRect extremes[] = {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                                  {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
                                  {-3, -3, INT32_MAX, INT32_MAX},
                                  {INT32_MIN, 0, 4, 4}};
  for (const core::TRect& d : extremes)
    for (const core::TRect& src : extremes) {
      core::TRef<TSysDirectWrapper> out = Bitmap(4, 4, pfA8R8G8B8);
      ResizeBitmap32(out.Get(), s.Get(), d, src, 0);
      // The source is 200 in every byte, so any mix of its pixels is 200 again. Anything other
      // than that or the background 0 would have come from elsewhere.
      for (uint8_t b : BytesOf(out.Get())) ASSERT_TRUE(b == 0 || b == 200);
    }
}

TEST_F(AffineTest, OpaqueStraightSourcesKeepEveryLevel) {
  // White stays 255 and an identity draw copies the colour: premultiplying an
  // opaque pixel changes nothing, in runs and at the clamped edges alike.
  std::vector<uint8_t> px = testing::RandomBytes(5 * 4 * 4, 41);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  // Makes the first pixel pure white, the value that a premultiply by 255 / 256 would lower to
  // 254.
  px[0] = px[1] = px[2] = 255;
  core::TRef<TSysDirectWrapper> s = Bitmap(5, 4, pfA8R8G8B8, px);
  core::TRef<TSysDirectWrapper> d = Bitmap(5, 4, pfA8r8g8b8);
  TAffineOutline outline;
  ASSERT_TRUE(BuildAffineOutline(outline, 5, 4, {0, 0}, {1, 0}, {0, 1}));
  DrawAffine(outline, d.Get(), s.Get(), {0, 0, 5, 4}, 255);
  EXPECT_EQ(BytesOf(d.Get()), px);
  core::TRef<TSysDirectWrapper> white = Bitmap(3, 3, pfA8R8G8B8, std::vector<uint8_t>(36, 255));
  core::TRef<TSysDirectWrapper> big = Bitmap(7, 7, pfA8r8g8b8);
  // Turned and enlarged so that sampling falls between pixels and the outline cuts the target at a
  // slant. Results of only 0 or 255 also mean that border pixels are drawn whole or not at all.
  ASSERT_TRUE(BuildAffineOutline(outline, 3, 3, {0, 0}, {2.3f, 0.4f}, {-0.4f, 2.3f}));
  DrawAffine(outline, big.Get(), white.Get(), {0, 0, 7, 7}, 255);
  for (uint8_t b : BytesOf(big.Get())) ASSERT_TRUE(b == 0 || b == 255) << int(b);
}

// The opacities take in both ends of the partial range, 1 and 254.
TEST_F(AffineTest, OpacityBelowFullBlendsTwentyFourBitSources) {
  // An identity draw samples each source pixel exactly; at opacity o every
  // channel becomes d + o * (s - d) / 256, the quotient toward zero at edge
  // cells and floored at inner cells, so the two differ only below d.
  const int w = 29, h = 21;
  const std::vector<uint8_t> src = testing::RandomBytes(size_t(w * h * 3), 51);
  const std::vector<uint8_t> dst = testing::RandomBytes(size_t(w * h * 3), 52);
  for (int opacity : {1, 100, 254}) {
    core::TRef<TSysDirectWrapper> s = Bitmap(w, h, pfR8G8B8, src), d = Bitmap(w, h, pfR8G8B8, dst);
    core::TRef<TBilinearDrawer> drawer = core::New<TBilinearDrawer>(8, 8);
    drawer->SetSource(s.Get(), false);
    // Set ahead of Prepare, as in the SIMD test of this drawer below.
    drawer->Opacity = opacity;
    drawer->Prepare({0, 0, w, h}, {0, 0}, {1, 0}, {0, 1});
    drawer->Draw(d.Get());
    const std::vector<uint8_t> out = BytesOf(d.Get());
    for (size_t i = 0; i < out.size(); ++i) {
      const int diff = int(src[i]) - int(dst[i]);
      // For a source of 47 over 50 at opacity 100, the change is -300 / 256: cut toward zero it is
      // -1 and gives 49, floored it is -2 and gives 48. The test accepts either, as it does not
      // look up the kind of cell.
      const int towardZero = dst[i] + opacity * diff / 256;
      const int floored = dst[i] + int(std::floor(opacity * diff / 256.0));
      ASSERT_TRUE(out[i] == towardZero || out[i] == floored) << opacity << " at " << i << ": " << int(out[i]);
    }
  }
}

TEST_F(AffineTest, EveryLevelDrawsWhatTheScalarCodeDraws) {
  // Random sources of each kind (premultiplied ones not always valid, where
  // stores must wrap alike), random transforms and opacities, at every level.
  std::mt19937 random(77);
  // The generator starts from a fixed seed, so with the same standard library the failing i
  // printed by the assertion names the same draw again.
  std::uniform_real_distribution<float> unit(0, 1);
  TPixelFormat* formats[3] = {pfR8G8B8, pfA8R8G8B8, pfA8r8g8b8};
  for (int i = 0; i < 300; ++i) {
    const int sw = 2 + int(unit(random) * 40), sh = 2 + int(unit(random) * 30);
    TPixelFormat* f = formats[i % 3];
    std::vector<uint8_t> src = testing::RandomBytes(size_t(sw * sh * f->BytesPerPixel()), uint32_t(i + 100));
    // Makes every seventh pixel opaque in the 4-byte formats, so opaque and translucent pixels
    // meet in one source. The size test in the condition skips 3-byte sources, where byte 3 is no
    // alpha.
    for (size_t p = 3; f->BytesPerPixel() == 4 && p < src.size(); p += 4 * 7) src[p] = 255;
    const std::vector<uint8_t> dst = testing::RandomBytes(48 * 40 * 4, uint32_t(i + 9000));
    const float angle = unit(random) * 6.2831853f, scale = 0.4f + unit(random) * 2;
    const core::TFlatVector u{scale * std::cos(angle), scale * std::sin(angle)};
    // V is U turned a quarter, with each component scaled by its own factor of 0.6 to 1.6, so most
    // draws are sheared. The determinant is a sum of squares times positive factors and never 0,
    // so building the outline must succeed.
    const core::TFlatVector v{-u.Y * (0.6f + unit(random)), u.X * (0.6f + unit(random))};
    const core::TFloatPoint origin{unit(random) * 48, unit(random) * 40};
    // Partial opacity comes every fifth draw and the format changes every third, so each format
    // meets both kinds of opacity.
    const int opacity = i % 5 == 0 ? 1 + int(unit(random) * 254) : 255;
    core::TRef<TSysDirectWrapper> s = Bitmap(sw, sh, f, src);
    TAffineOutline outline;
    ASSERT_TRUE(BuildAffineOutline(outline, sw, sh, origin, u, v));
    const auto results = testing::AtEverySimdLevel([&] {
      // A new target for each level: drawing blends with what is there, so a shared one would
      // carry one level's result into the next.
      core::TRef<TSysDirectWrapper> d = Bitmap(48, 40, pfA8r8g8b8, dst);
      DrawAffine(outline, d.Get(), s.Get(), {0, 0, 48, 40}, opacity);
      return BytesOf(d.Get());
    });
    for (size_t level = 1; level < results.size(); ++level) ASSERT_EQ(results[level], results[0]) << i;
  }
}

TEST_F(AffineTest, EveryLevelOfTheCellDrawerDrawsWhatTheScalarCodeDraws) {
  std::mt19937 random(78);
  std::uniform_real_distribution<float> unit(0, 1);
  for (int i = 0; i < 200; ++i) {
    const int sw = 2 + int(unit(random) * 60), sh = 2 + int(unit(random) * 40);
    TPixelFormat* f = i % 2 ? pfR8G8B8.Get() : pfA8R8G8B8.Get();
    core::TRef<TSysDirectWrapper> s =
        Bitmap(sw, sh, f, testing::RandomBytes(size_t(sw * sh * f->BytesPerPixel()), uint32_t(i + 300)));
    const std::vector<uint8_t> dst = testing::RandomBytes(64 * 48 * 3, uint32_t(i + 700));
    const float angle = unit(random) * 6.2831853f, scale = 0.4f + unit(random) * 2;
    const core::TFlatVector u{scale * std::cos(angle), scale * std::sin(angle)};
    const core::TFlatVector v{-u.Y * (0.6f + unit(random)), u.X * (0.6f + unit(random))};
    const core::TFloatPoint origin{unit(random) * 64, unit(random) * 48};
    const int opacity = i % 3 == 0 ? 1 + int(unit(random) * 254) : 255;
    const auto results = testing::AtEverySimdLevel([&] {
      core::TRef<TSysDirectWrapper> d = Bitmap(64, 48, pfR8G8B8, dst);
      // The drawer is made inside the lambda as well, so Prepare and not just Draw runs at the
      // level under test.
      core::TRef<TBilinearDrawer> drawer = core::New<TBilinearDrawer>(8, 8);
      drawer->SetSource(s.Get(), false);
      drawer->Opacity = opacity;
      drawer->Prepare({0, 0, 64, 48}, origin, u, v);
      drawer->Draw(d.Get());
      return BytesOf(d.Get());
    });
    for (size_t level = 1; level < results.size(); ++level) ASSERT_EQ(results[level], results[0]) << i;
  }
}

// In a premultiplied pixel no colour byte may exceed the alpha. Blending can only keep that rule
// if source and target both obey it at the start, so the random bytes are first made to fit.
// Straight sources stay random, since the drawer premultiplies them.
TEST_F(AffineTest, PremultipliedDrawsKeepColourWithinAlpha) {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> unit(0, 1);
  TPixelFormat* formats[3] = {pfR8G8B8, pfA8R8G8B8, pfA8r8g8b8};
  for (int i = 0; i < 1000; ++i) {
    const int sw = 1 + int(unit(random) * 12), sh = 1 + int(unit(random) * 12);
    TPixelFormat* f = formats[i % 3];
    std::vector<uint8_t> src = testing::RandomBytes(size_t(sw * sh * f->BytesPerPixel()), uint32_t(i));
    // Scales colour by alpha: 200 under alpha 100 becomes 200 * 100 / 255 = 78. Alpha itself is
    // left alone, as all three colours read it.
    if (f == pfA8r8g8b8)
      for (size_t p = 0; p < src.size(); p += 4)
        for (int c = 0; c < 3; ++c) src[p + c] = uint8_t(src[p + c] * src[p + 3] / 255);
    core::TRef<TSysDirectWrapper> s = Bitmap(sw, sh, f, src);
    std::vector<uint8_t> dst = testing::RandomBytes(24 * 24 * 4, uint32_t(i + 5000));
    // The target only needs the rule to hold, so its colours are capped at the alpha: 200 under
    // alpha 50 becomes 50.
    for (size_t p = 0; p < dst.size(); p += 4)
      for (int c = 0; c < 3; ++c) dst[p + c] = std::min(dst[p + c], dst[p + 3]);
    core::TRef<TSysDirectWrapper> d = Bitmap(24, 24, pfA8r8g8b8, dst);
    const float angle = unit(random) * 6.2831853f, scale = 0.3f + unit(random) * 3;
    const core::TFlatVector u{scale * std::cos(angle), scale * std::sin(angle)};
    const core::TFlatVector v{-u.Y * (0.5f + unit(random)), u.X * (0.5f + unit(random))};
    TAffineOutline outline;
    ASSERT_TRUE(BuildAffineOutline(outline, sw, sh, {unit(random) * 24, unit(random) * 24}, u, v));
    const int opacity = i % 4 == 0 ? 1 + int(unit(random) * 254) : 255;
    DrawAffine(outline, d.Get(), s.Get(), {0, 0, 24, 24}, opacity);
    const std::vector<uint8_t> out = BytesOf(d.Get());
    for (size_t p = 0; p < out.size(); p += 4)
      for (int c = 0; c < 3; ++c) ASSERT_LE(out[p + c], out[p + 3]) << "draw " << i << " pixel " << p / 4;
  }
}

TEST_F(AffineTest, PremultipliedDrawEdgeCases) {
  // A 2 x 2 premultiplied source scaled by 2 onto a transparent destination.
  core::TRef<TSysDirectWrapper> s =
      Bitmap(2, 2, pfA8r8g8b8, {10, 20, 30, 40, 50, 50, 50, 255, 0, 0, 0, 0, 100, 0, 100, 200});
  core::TRef<TSysDirectWrapper> d = Bitmap(4, 4, pfA8r8g8b8);
  TAffineOutline outline;
  ASSERT_TRUE(BuildAffineOutline(outline, 2, 2, {0, 0}, {2, 0}, {0, 2}));
  DrawAffine(outline, d.Get(), s.Get(), {0, 0, 4, 4}, 255);
  const std::vector<uint8_t> out = BytesOf(d.Get());
  for (size_t p = 0; p < out.size(); p += 4)
    for (int c = 0; c < 3; ++c) ASSERT_LE(out[p + c], out[p + 3]);
  // Column 0 of row 3 maps back to the first pixel of the second source row, which is zero
  // throughout.
  EXPECT_EQ(d->ScanLines32(3)[0], 0u);  // a fully transparent sample leaves the pixel
  // Identity from a premultiplied source onto a transparent destination is exact.
  core::TRef<TSysDirectWrapper> e = Bitmap(2, 2, pfA8r8g8b8);
  ASSERT_TRUE(BuildAffineOutline(outline, 2, 2, {0, 0}, {1, 0}, {0, 1}));
  DrawAffine(outline, e.Get(), s.Get(), {0, 0, 2, 2}, 255);
  EXPECT_EQ(BytesOf(e.Get()), BytesOf(s.Get()));
  // An outline missing the clip draws nothing.
  core::TRef<TSysDirectWrapper> f = Bitmap(4, 4, pfA8r8g8b8);
  // Building succeeds because an outline knows nothing of the clip; only the draw finds that there
  // is nothing to paint.
  ASSERT_TRUE(BuildAffineOutline(outline, 2, 2, {40, 40}, {1, 0}, {0, 1}));
  DrawAffine(outline, f.Get(), s.Get(), {0, 0, 4, 4}, 255);
  EXPECT_EQ(BytesOf(f.Get()), std::vector<uint8_t>(64, 0));
  EXPECT_FALSE(BuildAffineOutline(outline, 2, 2, {0, 0}, {1, 1}, {2, 2}));
  int32_t l = 0, r = 0;
  // The outline runs from x = 0.5 to 4.5 and from y = 0 to 4, so row 1 crosses it and row 4 lies
  // just below.
  ASSERT_TRUE(BuildAffineOutline(outline, 4, 4, {0.5f, 0}, {1, 0}, {0, 1}));
  EXPECT_TRUE(OutlineRowSpan(outline, 1, l, r));
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 4);
  EXPECT_FALSE(OutlineRowSpan(outline, 4, l, r));
}

TEST_F(AffineTest, EdgesBeyondTheIntegerRangeGiveEmptySpans) {
  // An edge left of every representable pixel: its span ends before it
  // starts, instead of wrapping round to the far right.
  TAffineOutlineEdge edge;
  // An upright edge at x = -3,000,000,000, below INT32_MIN at -2,147,483,648, so its column has to
  // be clamped before it is stored in 32 bits.
  InitOutlineEdge(edge, {-3.0e9f, 0}, {-3.0e9f, 10});
  int32_t l = 0, r = 0;
  ASSERT_TRUE(EdgeRowSpan(edge, 2, 3, l, r));
  EXPECT_EQ(l, INT32_MIN);
  EXPECT_LT(r, l + 1);
  // A layer moved that far draws nothing into a small target, in bounded time.
  core::TRef<TSysDirectWrapper> s = Bitmap(8, 8, pfA8R8G8B8, std::vector<uint8_t>(256, 255));
  core::TRef<TSysDirectWrapper> d = Bitmap(16, 16, pfA8r8g8b8);
  TAffineOutline outline;
  // One origin lies too far left, the other too far right and too far up. Floats of this size are
  // 256 apart, so the layer's 8-pixel sides are lost in the rounding if they are added in float.
  for (const core::TFloatPoint origin : {core::TFloatPoint{-3.0e9f, 3}, core::TFloatPoint{3.0e9f, -3.0e9f}}) {
    ASSERT_TRUE(BuildAffineOutline(outline, 8, 8, origin, {1, 0.1f}, {-0.1f, 1}));
    // The clip spans the whole int32 range, so the draw itself has to cut it down to the 16 x 16
    // target.
    DrawAffine(outline, d.Get(), s.Get(), {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 255);
  }
  EXPECT_EQ(BytesOf(d.Get()), std::vector<uint8_t>(16 * 16 * 4, 0));
}

// Kind follows from the axes of the latest call and does not build up: a plain scale gives 1, the
// identity 0, and swapped axes 2.
TEST_F(AffineTest, LinearTransformKinds) {
  core::TAxisTransform t;
  SetLinearTransform(t, {2, 0}, {0, 3});
  EXPECT_EQ(t.Kind, 1);
  SetLinearTransform(t, {1, 0}, {0, 1});
  EXPECT_EQ(t.Kind, 0);
  SetLinearTransform(t, {0, 1}, {-1, 0});
  EXPECT_EQ(t.Kind, 2);
  TranslateLinearTransform(t, 2, 3);
  ResetLinearTransform(t);
  EXPECT_EQ(t.Kind, 0);
  // Reset restores the axes but keeps the offset. The value 2 also shows that the translation is
  // added as given: taken through the turned axes, (2, 3) would have become (-3, 2).
  EXPECT_FLOAT_EQ(t.Offset.X, 2);
  EXPECT_FLOAT_EQ(t.AxisY.Y, 1);
}

TEST_F(AffineTest, ThumbnailsFitTheBox) {
  core::TRef<TSysDirectWrapper> opaque = Bitmap(40, 20, pfR8G8B8, testing::RandomBytes(40 * 20 * 3, 6));
  core::TRef<TImage> image = CreateImageFromBitmap(opaque.Get(), false, u"opaque");
  // The longer side decides: 40 x 20 into a 20 x 20 box scales by a half and gives 20 x 10. An
  // image without alpha yields 24 bits.
  core::TRef<TFastDIB> dib = CreateThumbnailDib(image.Get(), 20, 20, {0, 0, 0}, false, false);
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->Width(), 20);
  EXPECT_EQ(dib->AbsHeight(), 10);
  EXPECT_EQ(dib->BitCount(), 24);
  // No bytes are passed, so the test relies on the new bitmap being transparent throughout.
  core::TRef<TSysDirectWrapper> alpha = Bitmap(8, 8, pfA8R8G8B8);
  core::TRef<TImage> clear = CreateImageFromBitmap(alpha.Get(), false, u"clear");
  core::TRef<TFastDIB> over = CreateThumbnailDib(clear.Get(), 16, 16, {1, 2, 3}, true, false);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->BitCount(), 32);
  EXPECT_EQ(over->Width(), 8);                             // NoEnlarge
  EXPECT_EQ(over->Rows32(0)[0], MakeFColorA(3, 2, 1, 0));  // background where transparent
  // The same clear image with the last two arguments swapped: the result now has 24 bits and no
  // alpha, so the background has to be painted in.
  core::TRef<TFastDIB> flat = CreateThumbnailDib(clear.Get(), 16, 16, {1, 2, 3}, false, true);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->BitCount(), 24);
  EXPECT_EQ(flat->Rows24(5)[5].B, 1);  // the colour shows through
  // A null image gives an empty reference and no assertion.
  EXPECT_FALSE(CreateThumbnailDib(nullptr, 4, 4, {}, false, false));
}

}  // namespace
}  // namespace raster
