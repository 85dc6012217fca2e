/*
 * Compares the bitmap operations with independent models: plain loops for the halving filter and
 * the tiles, FFmpeg for the rotations, the table's own entries for the blend rows, and numbers
 * worked out by hand for the rest. Many inputs go in as packed bytes and results come out the same
 * way, which keeps row padding out of the comparisons. The halving and blend-row tests repeat one
 * input at each SIMD level and expect identical bytes, with lengths that leave partial blocks. The
 * blend tests call InitBlendTable before they read an entry or blend a row.
 */
#include "graphics/raster/sys_bitmap_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/exceptions.h"
#include "ffmpeg_reference.h"
#include "raster_test_support.h"

namespace raster {
namespace {

// Bytes holds the rows back to back without padding and must contain at least W * H pixels.
// Copying row by row lets the bitmap have a stride of its own.
core::TRef<TSysDirectWrapper> FromBytes(int32_t W, int32_t H, TPixelFormat* Format,
                                        const std::vector<uint8_t>& Bytes) {
  core::TRef<TSysDirectWrapper> b = CreateWrappedBitmap(W, H, Format);
  const size_t row = size_t(W * Format->BytesPerPixel());
  for (int32_t y = 0; y < H; ++y) std::memcpy(b->ScanLines8(y), &Bytes[size_t(y) * row], row);
  return b;
}

// The inverse of FromBytes: rows are packed without padding, so two results can be compared as
// plain vectors.
std::vector<uint8_t> ToBytes(TSysBitmap* B) {
  const size_t row = size_t(B->Width() * B->BytesPerPixel());
  std::vector<uint8_t> out(row * size_t(B->Height()));
  for (int32_t y = 0; y < B->Height(); ++y) std::memcpy(&out[size_t(y) * row], B->ScanLines8(y), row);
  return out;
}

// The filter written plainly from its definition, clamping every neighbour.
std::vector<uint8_t> NaiveHalve(const std::vector<uint8_t>& In, int32_t W, int32_t H, int32_t D) {
  // Odd sides round up: 5 columns become 3, the last one centred on source column 4.
  const int32_t dw = (W + 1) / 2, dh = (H + 1) / 2;
  std::vector<uint8_t> out(size_t(dw * dh * D));
  // Used in both directions, the weights add up to 4 * 4 = 16, the divisor below. A sum is at most
  // 255 * 16, so the result fits a byte.
  const int weight[3] = {1, 2, 1};
  for (int32_t y = 0; y < dh; ++y)
    for (int32_t x = 0; x < dw; ++x)
      for (int32_t c = 0; c < D; ++c) {
        int sum = 0;
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 3; ++i) {
            // The window is centred on source pixel (2x, 2y). At x = 0 it reads columns 0, 0 and
            // 1; with W = 5 and x = 2 it reads 3, 4 and 4.
            const int sx = std::clamp(2 * x - 1 + i, 0, W - 1), sy = std::clamp(2 * y - 1 + j, 0, H - 1);
            sum += In[size_t((sy * W + sx) * D + c)] * weight[i] * weight[j];
          }
        // The division cuts off the fraction, and the tested functions must do the same because
        // the comparison is exact.
        out[size_t((y * dw + x) * D + c)] = uint8_t(sum / 16);
      }
  return out;
}

// The parameter is the SIMD level, so each level is reported as a test of its own.
class HalveBitmapLevels : public ::testing::TestWithParam<core::TSimdLevel> {};
INSTANTIATE_TEST_SUITE_P(EveryLevel, HalveBitmapLevels, ::testing::ValuesIn(testing::kSimdLevels),
                         testing::SimdLevelParamName);

TEST_P(HalveBitmapLevels, EqualsTheFilterDefinition) {
  // Must live until the end of the test, since the level is meant to hold for each call in the
  // loops.
  const core::TSimdLevelScope level(GetParam());
  // Odd and even sides, rows longer and shorter than the vector blocks.
  const int32_t sizes[][2] = {{5, 3}, {101, 51}, {1, 1}, {2, 7}, {64, 2}, {13, 13}, {4, 4}, {6, 5}, {333, 9}};
  for (const auto& s : sizes) {
    for (int32_t d : {3, 4}) {
      SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]) + " d" + std::to_string(d));
      const std::vector<uint8_t> in = testing::RandomBytes(size_t(s[0] * s[1] * d), uint32_t(s[0] + d));
      // The filter treats the channels alike, so the formats matter here for their pixel size of 3
      // or 4 bytes.
      TPixelFormat* f = d == 3 ? pfR8G8B8.Get() : pfA8r8g8b8.Get();
      core::TRef<TSysDirectWrapper> source = FromBytes(s[0], s[1], f, in);
      core::TRef<TSysDirectWrapper> dest = CreateWrappedBitmap((s[0] + 1) / 2, (s[1] + 1) / 2, f);
      EXPECT_TRUE(d == 3 ? HalveBitmap24(source.Get(), dest.Get()) : HalveBitmap32(source.Get(), dest.Get()));
      EXPECT_EQ(ToBytes(dest.Get()), NaiveHalve(in, s[0], s[1], d));
    }
  }
}

TEST(HalveBitmap, UniformStaysUniformAndProgressStops) {
  core::TRef<TSysDirectWrapper> source = CreateWrappedBitmap(9, 9, pfA8R8G8B8);
  // Equal neighbours give 16 * v / 16 = v, so a flat colour must survive exactly, at the clamped
  // borders too.
  source->FillRect({0, 0, 9, 9}, 0x80C86432);
  core::TRef<TSysDirectWrapper> dest = CreateWrappedBitmap(5, 5, pfA8R8G8B8);
  HalveBitmap32(source.Get(), dest.Get());
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) ASSERT_EQ(dest->ScanLines32(y)[x], 0x80C86432u);
  // The handler that can stop the work is the one on the source, not on the destination.
  source->OnProgress = [](float) { return false; };
  EXPECT_FALSE(HalveBitmap32(source.Get(), dest.Get()));
  // The 24-bit variant asserts its pixel size and so refuses these 4-byte bitmaps.
  EXPECT_THROW(HalveBitmap24(source.Get(), dest.Get()), core::EAssertionFailed);
}

struct TRotationCase {
  const char* Name;
  const char* Filter;
  int Turn;  // 1 clockwise, 2 counter-clockwise, 3 half
};

TEST(RotateBitmap, EqualsFfmpegTransposeAndFlips) {
  const TRotationCase cases[] = {{"clockwise", "transpose=1", 1},
                                 {"counter-clockwise", "transpose=2", 2},
                                 {"half turn", "hflip,vflip", 3}};
  // Sides beyond the 32-pixel write tiles, neither a multiple of them.
  const int32_t w = 77, h = 45;
  for (const TRotationCase& c : cases) {
    for (int32_t d : {3, 4}) {
      SCOPED_TRACE(std::string(c.Name) + (d == 3 ? " bgr24" : " bgra"));
      const char* ffmpegFormat = d == 3 ? "bgr24" : "bgra";
      TPixelFormat* f = d == 3 ? pfR8G8B8.Get() : pfA8R8G8B8.Get();
      // The seed differs for each turn and pixel size: clockwise with 3 bytes uses 13, the half
      // turn with 4 bytes uses 34.
      const std::vector<uint8_t> in = testing::RandomBytes(size_t(w * h * d), uint32_t(c.Turn * 10 + d));
      const std::vector<uint8_t> reference =
          testing::FfmpegRaw(in, w, h, ffmpegFormat, ffmpegFormat, c.Filter);
      // Without FFmpeg output there is nothing to compare with, so the test fails here and does
      // not go on to the rotations.
      ASSERT_FALSE(reference.empty());
      core::TRef<TSysDirectWrapper> source = FromBytes(w, h, f, in);
      // The half turn works in place: the source itself holds the result, and no second bitmap is
      // needed.
      if (c.Turn == 3) {
        if (d == 3)
          Rotate180Bitmap24(source.Get());
        else
          Rotate180Bitmap32(source.Get());
        EXPECT_EQ(ToBytes(source.Get()), reference);
        continue;
      }
      // A quarter turn swaps the sides, so the 77 x 45 source needs a destination 45 wide and 77
      // high.
      core::TRef<TSysDirectWrapper> dest = CreateWrappedBitmap(h, w, f);
      if (c.Turn == 1)
        (d == 3 ? RotateClockwise24 : RotateClockwise32)(source.Get(), dest.Get());
      else
        (d == 3 ? RotateCounterClockwise24 : RotateCounterClockwise32)(source.Get(), dest.Get());
      EXPECT_EQ(ToBytes(dest.Get()), reference);
    }
  }
}

TEST(RotateBitmap, SmallCases) {
  core::TRef<TSysDirectWrapper> row = FromBytes(5, 1, pfA8R8G8B8, testing::RandomBytes(20, 9));
  const std::vector<uint8_t> before = ToBytes(row.Get());
  // In a single row of odd length pixel x moves to 4 - x, and the middle pixel has to stay where
  // it is.
  Rotate180Bitmap32(row.Get());
  for (int x = 0; x < 5; ++x)
    EXPECT_EQ(std::memcmp(&before[size_t(x * 4)], row->ScanLines8(0) + (4 - x) * 4, 4), 0);
  core::TRef<TSysDirectWrapper> pair = FromBytes(2, 1, pfR8G8B8, {1, 2, 3, 4, 5, 6});
  core::TRef<TSysDirectWrapper> turned = CreateWrappedBitmap(1, 2, pfR8G8B8);
  RotateClockwise24(pair.Get(), turned.Get());
  EXPECT_EQ(ToBytes(turned.Get()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));  // a on top
  // This destination has the source's own 2 x 1 shape and not the swapped 1 x 2, so the rotation
  // asserts.
  core::TRef<TSysDirectWrapper> wrong = CreateWrappedBitmap(2, 1, pfR8G8B8);
  EXPECT_THROW(RotateClockwise24(pair.Get(), wrong.Get()), core::EAssertionFailed);
}

TEST(BitmapUtils, ScaleNearest) {
  core::TRef<TSysDirectWrapper> source = FromBytes(4, 2, pfA8R8G8B8, testing::RandomBytes(32, 2));
  core::TRef<TSysDirectWrapper> dest = CreateWrappedBitmap(8, 3, pfA8R8G8B8);
  ScaleNearest32(source.Get(), dest.Get());
  // Steps 0.5 and 2/3: row 2 reads source row 1, column 5 reads column 2.
  EXPECT_EQ(dest->ScanLines32(2)[5], source->ScanLines32(1)[2]);
  // Source positions are cut down, not rounded: column 1 is at 0.5 and row 1 at 2/3, and both read
  // index 0. Column 7 is at 3.5 and reads column 3.
  EXPECT_EQ(dest->ScanLines32(1)[1], source->ScanLines32(0)[0]);
  EXPECT_EQ(dest->ScanLines32(2)[7], source->ScanLines32(1)[3]);
}

TEST(BitmapUtils, LuminanceToAlpha) {
  core::TRef<TSysDirectWrapper> b =
      FromBytes(3, 1, pfA8R8G8B8, {128, 128, 128, 0, 0, 0, 255, 0, 100, 120, 140, 0});
  // Alpha becomes the largest of the three colour channels, and the colour moves towards white by
  // a share that shrinks as the channels differ. Grey has no differences and turns fully white;
  // pure red has differences of 255, so its share is 0.
  LuminanceToAlpha(b.Get());
  EXPECT_EQ(b->ScanLines32(0)[0], 0x80FFFFFFu);  // grey: white with alpha 128
  EXPECT_EQ(b->ScanLines32(0)[1], 0xFFFF0000u);  // pure red keeps its colour
  // (100, 120, 140): d = 20, 20, 40; w = 235 * 235 * 215.
  const int64_t w = 235LL * 235 * 215;
  const uint8_t* p = b->ScanLines8(0) + 8;
  EXPECT_EQ(p[0], 100 + w * 155 / 16581375);
  EXPECT_EQ(p[2], 140 + w * 115 / 16581375);
  EXPECT_EQ(p[3], 140);
  // Only straight alpha is accepted; the premultiplied format asserts.
  core::TRef<TSysDirectWrapper> premultiplied = CreateWrappedBitmap(1, 1, pfA8r8g8b8);
  EXPECT_THROW(LuminanceToAlpha(premultiplied.Get()), core::EAssertionFailed);
}

TEST(BitmapUtils, AlphaAndGrey) {
  core::TRef<TSysDirectWrapper> b =
      FromBytes(2, 2, pfA8R8G8B8, {10, 20, 30, 255, 1, 2, 3, 255, 9, 9, 9, 255, 6, 6, 6, 255});
  EXPECT_TRUE(IsOpaque(b.Get()));
  // The rectangle is clipped to the single pixel (1, 1). Its alpha is byte 7 of row 1, while byte
  // 7 of row 0 must keep 255.
  SetAlphaInRect(b.Get(), {1, 1, 5, 5}, 7);
  EXPECT_FALSE(IsOpaque(b.Get()));
  EXPECT_EQ(b->ScanLines8(1)[7], 7);
  EXPECT_EQ(b->ScanLines8(0)[7], 255);
  GrayscaleFadeBitmap32(b.Get());
  EXPECT_EQ(b->ScanLines32(0)[0], 0x3F141414u);  // (10 + 20 + 30) div 3, alpha 255 shr 2
  // A null bitmap counts as not opaque, whereas a format without alpha counts as opaque whatever
  // its pixels hold.
  EXPECT_FALSE(IsOpaque(nullptr));
  core::TRef<TSysDirectWrapper> rgb = CreateWrappedBitmap(1, 1, pfR8G8B8);
  EXPECT_TRUE(IsOpaque(rgb.Get()));
  GrayscaleBitmap32(rgb.Get());  // not 4 bytes: nothing
}

TEST(BitmapUtils, BlendOver24) {
  core::TRef<TSysDirectWrapper> dest = FromBytes(2, 1, pfR8G8B8, {200, 100, 0, 10, 10, 10});
  core::TRef<TSysDirectWrapper> source = FromBytes(1, 1, pfA8R8G8B8, {0, 200, 255, 128});
  // The rectangle reaches beyond both bitmaps and is cut to the one source pixel, so the second
  // destination pixel keeps its 10s.
  BlendOver24(dest.Get(), source.Get(), {0, 0, 5, 5}, {0, 0});
  // 200 + (-200 * 128) div 256 = 100; 100 + (100 * 128) div 256 = 150; 0 + 127 = 127.
  EXPECT_EQ(ToBytes(dest.Get()), (std::vector<uint8_t>{100, 150, 127, 10, 10, 10}));
}

TEST(BitmapUtils, TileCoversTheClipFromThePhase) {
  core::TRef<TSysDirectWrapper> tile = FromBytes(3, 2, pfA8R8G8B8, testing::RandomBytes(24, 8));
  core::TRef<TSysDirectWrapper> dest = CreateWrappedBitmap(10, 7, pfA8R8G8B8);
  // The phase shifts the tile grid from the clip's corner. Column 1 lies just left of the origin
  // at 2, so it shows the tile's last column: (-1 % 3 + 3) % 3 = 2.
  TileSysBitmap(dest.Get(), tile.Get(), {1, 1, 9, 6}, {0, 0, 3, 2}, {1, 1});
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const bool inside = x >= 1 && x < 9 && y >= 1 && y < 6;
      // Tiles start at clip corner + phase - size, so the origin lies at (2, 2).
      const uint32_t expected = inside ? tile->ScanLines32(((y - 2) % 2 + 2) % 2)[((x - 2) % 3 + 3) % 3] : 0;
      ASSERT_EQ(dest->ScanLines32(y)[x], expected) << x << "," << y;
    }
  core::TRef<TSysDirectWrapper> untouched = CreateWrappedBitmap(4, 4, pfA8R8G8B8);
  // The clip begins where the rectangle ends, so they share no pixel and nothing may be painted.
  TileSysBitmapClipped(untouched.Get(), tile.Get(), {0, 0, 2, 2}, {0, 0, 3, 2}, {2, 2, 4, 4});
  EXPECT_EQ(untouched->ScanLines32(2)[2], 0u);
}

TEST(BitmapUtils, TilesFollowAnyPhaseAndHugeClipsCostOnlyTheDestination) {
  // Source pixel of destination (x, y): the tile column (x - clip left -
  // phase x) mod width, the row likewise, from the source rectangle.
  core::TRef<TSysDirectWrapper> source = FromBytes(5, 4, pfA8R8G8B8, testing::RandomBytes(80, 9));
  const core::TRect sourceRect{1, 1, 4, 3};
  // In C++ the remainder takes the sign of the dividend, so -1 % 3 is -1. Adding B and reducing
  // again gives 2, the column wanted left of an origin.
  auto mod = [](int64_t A, int64_t B) { return ((A % B) + B) % B; };
  struct TCase {
    core::TRect Clip;
    core::TPoint Phase;
  };
  // The phases are negative or larger than a tile, and the clips partly outside the bitmap or far
  // larger than it. Walking the billion-wide clips tile by tile would not finish in useful time.
  // In the last case the clip's width no longer fits 32 bits.
  const TCase cases[] = {{{1, 1, 9, 6}, {-1, -7}},
                         {{-3, -2, 12, 9}, {-10, 4}},
                         {{2, 0, 5, 3}, {-3, -2}},
                         {{-1000000000, -1000000000, 1000000000, 1000000000}, {-7, 5}},
                         {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Clip.Left) + " phase " + std::to_string(c.Phase.X));
    core::TRef<TSysDirectWrapper> dest = CreateWrappedBitmap(10, 7, pfA8R8G8B8);
    TileSysBitmap(dest.Get(), source.Get(), c.Clip, sourceRect, c.Phase);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        const bool inside = x >= c.Clip.Left && x < c.Clip.Right && y >= c.Clip.Top && y < c.Clip.Bottom;
        // The sum needs 64 bits: with the clip's left and the phase both at INT32_MIN, column 0
        // gives 2^32, which is 1 mod 3, so source column 2 is read. The literals 3 and 2 are the
        // width and height of sourceRect and must change with it.
        const int64_t sx = sourceRect.Left + mod(int64_t(x) - c.Clip.Left - c.Phase.X, 3);
        const int64_t sy = sourceRect.Top + mod(int64_t(y) - c.Clip.Top - c.Phase.Y, 2);
        const uint32_t expected = inside ? source->ScanLines32(int32_t(sy))[sx] : 0;
        ASSERT_EQ(dest->ScanLines32(y)[x], expected) << x << "," << y;
      }
  }
}

TEST(BitmapUtils, ClippedTilesOfRectanglesAtTheIntegerExtremesKeepTheirPhase) {
  // The clip's distance from the rectangle's corner passes 32 bits; the
  // tiles still start at the corner: column SourceRect.Left + (x - Left) mod 3.
  core::TRef<TSysDirectWrapper> source = FromBytes(5, 4, pfA8R8G8B8, testing::RandomBytes(80, 19));
  const core::TRect sourceRect{1, 1, 4, 3}, clip{2, 1, 10, 7};
  auto mod = [](int64_t A, int64_t B) { return ((A % B) + B) % B; };
  // The second rectangle ends at column 9, one short of the clip, so column 9 must stay zero
  // there.
  for (const core::TRect& rect : {core::TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                                  core::TRect{INT32_MIN + 1, -5, 9, INT32_MAX}}) {
    SCOPED_TRACE(rect.Left);
    core::TRef<TSysDirectWrapper> dest = CreateWrappedBitmap(10, 7, pfA8R8G8B8);
    TileSysBitmapClipped(dest.Get(), source.Get(), rect, sourceRect, clip);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        // Of the rectangle's edges only the right one can cut into the clip; in both cases the
        // other three lie outside it.
        const bool inside =
            x >= clip.Left && x < std::min(clip.Right, rect.Right) && y >= clip.Top && y < clip.Bottom;
        // For Left = INT32_MIN and x = 2 the distance is 2^31 + 2, which is 1 mod 3, so source
        // column 2 is read.
        const int64_t sx = sourceRect.Left + mod(int64_t(x) - rect.Left, 3);
        const int64_t sy = sourceRect.Top + mod(int64_t(y) - rect.Top, 2);
        const uint32_t expected = inside ? source->ScanLines32(int32_t(sy))[sx] : 0;
        ASSERT_EQ(dest->ScanLines32(y)[x], expected) << x << "," << y;
      }
  }
}

// The row blend written out from the table's entries.
uint32_t TableBlend(uint32_t S, uint32_t D) {
  // The alphas 0 and 255 and a transparent destination are settled before the table is consulted:
  // the result is then one of the two pixels unchanged, down to the last bit.
  const uint32_t a = S >> 24, b = D >> 24;
  if (a == 0) return D;
  if (a == 255 || b == 0) return S;
  // The destination's alpha comes first and the source's second; swapping them would pick another
  // entry.
  const TBlendEntry& e = BlendTableEntry(uint8_t(b), uint8_t(a));
  uint32_t out = e.Alpha << 24;
  // Runs over shifts 0, 8 and 16, the three colour channels; alpha comes straight from the entry.
  // Each channel is a weighted sum multiplied by a 20-bit fixed-point reciprocal in place of a
  // division, then capped at 255.
  for (int shift = 0; shift < 24; shift += 8) {
    const uint64_t mixed =
        uint64_t(((D >> shift) & 255) * e.Weight + a * ((S >> shift) & 255)) * e.Reciprocal20;
    out |= uint32_t(std::min<uint64_t>(mixed >> 20, 255)) << shift;
  }
  return out;
}

TEST(BlendTable, RowsEqualTheTableAtEveryLevelForEveryPairOfAlphas) {
  InitBlendTable();
  // Every (source alpha, destination alpha) pair with random colours, in rows
  // of odd length so the vector loops leave tails.
  const std::vector<uint8_t> colours = testing::RandomBytes(65536 * 8, 61);
  std::vector<uint32_t> source(65536), dest(65536), expected(65536);
  // The low byte of i becomes the source alpha and the high byte the destination alpha, so 65536
  // pixels cover 256 * 256 pairs. The pixel at 0x4080 has source alpha 128 and destination alpha
  // 64.
  for (uint32_t i = 0; i < 65536; ++i) {
    uint32_t s = 0, d = 0;
    std::memcpy(&s, &colours[i * 8], 4);
    std::memcpy(&d, &colours[i * 8 + 4], 4);
    source[i] = (s & 0xFFFFFF) | (i & 255) << 24;
    dest[i] = (d & 0xFFFFFF) | (i >> 8) << 24;
  }
  // Stretches of opaque and of transparent source pixels, whole vector
  // blocks among them.
  for (uint32_t i = 40000; i < 40100; ++i) source[i] |= 0xFF000000u;
  for (uint32_t i = 50000; i < 50100; ++i) source[i] &= 0x00FFFFFFu;
  // Has to follow the two loops that overwrite source alphas, or the expected values would belong
  // to other pixels.
  for (uint32_t i = 0; i < 65536; ++i) expected[i] = TableBlend(source[i], dest[i]);
  for (core::TSimdLevel level : testing::kSimdLevels) {
    const core::TSimdLevelScope scope(level);
    // BlendRow32 writes over its destination, so each level starts from a new copy.
    std::vector<uint32_t> out = dest;
    // Gives 64 rows of 1021 pixels and a last one of 192; the minimum keeps that one inside the
    // vectors.
    for (uint32_t at = 0; at < 65536; at += 1021)
      BlendRow32(out.data() + at, source.data() + at, int32_t(std::min<uint32_t>(1021, 65536 - at)));
    for (uint32_t i = 0; i < 65536; ++i)
      ASSERT_EQ(out[i], expected[i]) << core::SimdLevelName(level) << " alphas " << (i & 255) << "/"
                                     << (i >> 8);
  }
}

TEST(BlendTable, RowsOverOpaqueDestinationsEqualTheTableAtEveryLevel) {
  // The frame under a layer is opaque: whole vector blocks of opaque
  // destination pixels under every source alpha, rows of odd length.
  InitBlendTable();
  const std::vector<uint8_t> colours = testing::RandomBytes(4096 * 8, 67);
  std::vector<uint32_t> source(4096), dest(4096), expected(4096);
  for (uint32_t i = 0; i < 4096; ++i) {
    std::memcpy(&source[i], &colours[i * 8], 4);
    std::memcpy(&dest[i], &colours[i * 8 + 4], 4);
    // Each source alpha is held for 16 pixels in a row, and 4096 / 16 = 256 runs cover the alphas
    // from 0 to 255.
    source[i] = (source[i] & 0xFFFFFF) | (i / 16 & 255) << 24;
    dest[i] |= 0xFF000000u;
    expected[i] = TableBlend(source[i], dest[i]);
  }
  for (core::TSimdLevel level : testing::kSimdLevels) {
    const core::TSimdLevelScope scope(level);
    std::vector<uint32_t> out = dest;
    // Rows of 37 start at shifting places within the runs of equal alpha; the last one has 4096 -
    // 110 * 37 = 26 pixels.
    for (uint32_t at = 0; at < 4096; at += 37)
      BlendRow32(out.data() + at, source.data() + at, int32_t(std::min<uint32_t>(37, 4096 - at)));
    EXPECT_EQ(out, expected) << core::SimdLevelName(level);
  }
}

TEST(BlendTable, EntriesAndRows) {
  InitBlendTable();
  const TBlendEntry& e = BlendTableEntry(255, 0);
  EXPECT_EQ(e.Alpha, 255u);
  // This is 2^20 / 255 = 4112.06 rounded up. Rounding down would lose a level: 255 * 255 * 4112
  // shr 20 is 254, while 4113 gives 255.
  EXPECT_EQ(e.Reciprocal20, 4113u);
  EXPECT_EQ(BlendTableEntry(0, 0).Alpha, 0u);

  uint32_t dest[3] = {0x00123456, 0xFF000000, 0x80FFFFFF};
  const uint32_t source[3] = {0x80FF0000, 0x80FF0000, 0x00000000};
  BlendRow32(dest, source, 3);
  EXPECT_EQ(dest[0], 0x80FF0000u);  // over transparent: copied
  EXPECT_EQ(dest[1] >> 24, 0xFFu);  // over opaque: opaque
  // Red 255 at alpha 128 over opaque black is 255 * 128 / 255 = 128, with one level allowed for
  // rounding.
  EXPECT_NEAR(int(dest[1] >> 16 & 255), 128, 1);
  EXPECT_EQ(dest[2], 0x80FFFFFFu);  // alpha 0 source: unchanged

  core::TRef<TSysDirectWrapper> a = CreateWrappedBitmap(4, 4, pfA8R8G8B8);
  core::TRef<TSysDirectWrapper> b = CreateWrappedBitmap(2, 2, pfA8R8G8B8);
  // The position (10, 10) is outside the 4 x 4 destination, so nothing is blended and the answer
  // is false.
  EXPECT_FALSE(BlendOver32(a.Get(), 10, 10, 2, 2, b.Get(), 0, 0));
  b->FillRect({0, 0, 2, 2}, 0xFF0000FF);
  // Of the 2 x 2 block at (3, 3) a single pixel lands inside. It is opaque and therefore copied,
  // and the row above stays zero.
  EXPECT_TRUE(BlendOver32(a.Get(), 3, 3, 2, 2, b.Get(), 0, 0));
  EXPECT_EQ(a->ScanLines32(3)[3], 0xFF0000FFu);
  EXPECT_EQ(a->ScanLines32(2)[3], 0u);
}

}  // namespace
}  // namespace raster
