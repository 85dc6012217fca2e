/*
 * Drives the GDI layer through its public calls and checks the outcome in two ways: raw bytes in
 * the section's memory, and colour references from GetPixel. Info builds a bitmap description, and
 * TSection turns one into a selected bitmap whose memory a test can write and read directly. Tests
 * usually plant known bytes, run one blit and compare the destination, including pixels the blit
 * must leave alone. Refusals are checked beside the successful calls.
 */
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Value-initialised, so the other header fields keep their defaults and the colour table is zero.
// A negative H asks for top-down rows.
TBitmapInfo Info(int32_t W, int32_t H, uint16_t Bits) {
  TBitmapInfo info{};
  info.Header.Width = W;
  info.Header.Height = H;
  info.Header.BitCount = Bits;
  return info;
}

// A memory DC with a new DIB section selected; both freed at scope end.
struct TSection {
  THdc Dc = nullptr;
  THBitmap Bitmap = nullptr;
  uint8_t* Bits = nullptr;
  int32_t Stride = 0, Height = 0;
  explicit TSection(const TBitmapInfo& I) {
    void* bits = nullptr;
    Bitmap = CreateDIBSection(&I, &bits);
    Bits = static_cast<uint8_t*>(bits);
    Dc = CreateCompatibleDC(nullptr);
    SelectObject(Dc, Bitmap);
    Stride = DibStride(I.Header.Width, I.Header.BitCount);
    Height = I.Header.Height < 0 ? -I.Header.Height : I.Header.Height;
  }
  // Bits here is the bit count, which hides the member pointer of the same name.
  TSection(int32_t W, int32_t H, uint16_t Bits) : TSection(Info(W, H, Bits)) {}
  ~TSection() {
    // The context goes first: DeleteObject refuses a bitmap that is still selected.
    DeleteDC(Dc);
    DeleteObject(Bitmap);
  }
  // Top-down row Y of a bottom-up section.
  uint8_t* Row(int32_t Y) const { return Bits + (Height - 1 - Y) * Stride; }
};

TEST(GdiTest, DibSectionsRefuseWhatTheyCannotHold) {
  // Starts non-null, so the null check below proves that the failing call cleared it.
  void* bits = reinterpret_cast<void*>(1);
  // 70000 * 4 * 70000 is about 19.6 billion bytes, far over the 1 GiB limit and beyond 32-bit
  // arithmetic.
  TBitmapInfo huge = Info(70000, 70000, 32);
  EXPECT_EQ(CreateDIBSection(&huge, &bits), nullptr);
  EXPECT_EQ(bits, nullptr);
  TBitmapInfo odd = Info(4, 4, 7);
  EXPECT_EQ(CreateDIBSection(&odd, &bits), nullptr);
  TBitmapInfo rle = Info(4, 4, 8);
  rle.Header.Compression = kBiRle8;
  EXPECT_EQ(CreateDIBSection(&rle, &bits), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, &bits), nullptr);
  // 240 bits are 30 bytes, padded to 32; 10 bits take 2 bytes, padded to 4; 36 bits take 5, padded
  // to 8.
  EXPECT_EQ(DibStride(10, 24), 32);
  EXPECT_EQ(DibStride(10, 1), 4);
  EXPECT_EQ(DibStride(9, 4), 8);
}

TEST(GdiTest, BitBltConvertsAndClips) {
  TSection src(4, 3, 24), dst(5, 5, 32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = src.Row(y) + 3 * x;
      // Blue holds the column and green the row, so a copied pixel tells where it came from.
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 200;
    }
  // A filler no source pixel contains marks the bytes the blit did not touch.
  std::memset(dst.Bits, 0xEE, size_t(dst.Stride) * 5);
  // Starts left of the destination: only columns 1.. of the block land.
  EXPECT_TRUE(BitBlt(dst.Dc, -1, 3, 4, 3, src.Dc, 0, 0, kSrcCopy));
  EXPECT_EQ(dst.Row(3)[0], 1);  // source column 1
  EXPECT_EQ(dst.Row(3)[2], 200);
  EXPECT_EQ(dst.Row(4)[1], 1);  // source row 1
  EXPECT_EQ(dst.Row(2)[0], 0xEE);
  EXPECT_EQ(dst.Row(4)[4 * 3], 0xEE);  // column 3 was beyond the block
  EXPECT_EQ(GetPixel(dst.Dc, 0, 3), 200u | 0 << 8 | 1 << 16);
  EXPECT_FALSE(BitBlt(dst.Dc, 0, 0, 1, 1, src.Dc, 0, 0, 0x00EE0086));
  EXPECT_FALSE(BitBlt(dst.Dc, 0, 0, 1, 1, nullptr, 0, 0, kSrcCopy));
}

// Source and destination overlap by four rows. Copying top to bottom in place would overwrite row
// 1 before it is read and spread row 0 downwards.
TEST(GdiTest, BitBltOntoItselfReadsBeforeWriting) {
  TSection s(1, 6, 32);
  for (int y = 0; y < 6; ++y) s.Row(y)[0] = uint8_t(y);
  EXPECT_TRUE(BitBlt(s.Dc, 0, 1, 1, 5, s.Dc, 0, 0, kSrcCopy));
  for (int y = 1; y < 6; ++y) EXPECT_EQ(s.Row(y)[0], y - 1);
}

TEST(GdiTest, StretchDIBitsReadsPalettesAndRowOrders) {
  TBitmapInfo info = Info(2, -2, 8);  // top-down
  info.Colors[1] = {10, 20, 30, 0};
  info.Colors[2] = {40, 50, 60, 0};
  const uint8_t bits[8] = {1, 2, 0, 0, 2, 1, 0, 0};
  TSection dst(4, 4, 24);
  // Doubling gives each source pixel a 2 x 2 square: (1, 1) still reads index 1 from (0, 0), while
  // (0, 3) reads index 2 from the second row.
  EXPECT_EQ(StretchDIBits(dst.Dc, 0, 0, 4, 4, 0, 0, 2, 2, bits, &info, kDibRgbColors, kSrcCopy), 4);
  EXPECT_EQ(GetPixel(dst.Dc, 0, 0), 30u | 20 << 8 | 10 << 16);
  EXPECT_EQ(GetPixel(dst.Dc, 1, 1), 30u | 20 << 8 | 10 << 16);
  EXPECT_EQ(GetPixel(dst.Dc, 2, 0), 60u | 50 << 8 | 40 << 16);
  EXPECT_EQ(GetPixel(dst.Dc, 0, 3), 60u | 50 << 8 | 40 << 16);
  // Mirrored by a negative width.
  EXPECT_EQ(StretchDIBits(dst.Dc, 1, 0, -2, 1, 0, 0, 2, 1, bits, &info, kDibRgbColors, kSrcCopy), 1);
  // From X = 1 a width of -2 covers columns 1 and 0, so source column 0 lands on 1 and source
  // column 1 on 0.
  EXPECT_EQ(GetPixel(dst.Dc, 0, 0), 60u | 50 << 8 | 40 << 16);
  EXPECT_EQ(GetPixel(dst.Dc, 1, 0), 30u | 20 << 8 | 10 << 16);
}

// Extents and positions at the ends of 32 bits (a window sized out of all
// proportion fills its background this way): only what lands on the surface
// is drawn, at once, and mirrored extents of INT32_MIN are exact too.
TEST(GdiTest, StretchDIBitsOfAnyExtentDrawsOnlyWhatLandsOnTheSurface) {
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  struct TCase {
    const char* Name;
    int32_t X, Y, W, H;
    // Counts vertical coverage only: the two cases that miss the surface sideways still answer 4
    // with nothing filled.
    int32_t Rows;                      // the answer: rows of the surface the extent covers
    int32_t Left, Top, Right, Bottom;  // what is filled on the 4 x 4 surface
  };
  // INT32_MIN has no positive counterpart in 32 bits, so mirroring cannot simply negate it. In the
  // last case the exclusive right edge is INT32_MIN + INT32_MAX = -1, just left of the surface.
  const TCase cases[] = {
      {"mirrored from the far left", 3, 0, kMin, 2, 2, 0, 0, 4, 2},
      {"mirrored from the far top", 1, 3, 2, kMin, 4, 1, 0, 3, 4},
      {"widest from the origin", 0, 1, kMax, 2, 2, 0, 1, 4, 3},
      {"widest from far left", -1000000000, 0, kMax, kMax, 4, 0, 0, 4, 4},
      {"wide, starting right of the surface", 4, 0, kMax, 4, 4, 0, 0, 0, 0},
      {"wide, ending left of the surface", kMin, 0, kMax, 4, 4, 0, 0, 0, 0},
  };
  TBitmapInfo info = Info(1, -1, 32);
  const uint32_t pixel = 0x00336699;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSection dst(4, 4, 32);
    EXPECT_EQ(StretchDIBits(dst.Dc, c.X, c.Y, c.W, c.H, 0, 0, 1, 1, &pixel, &info, kDibRgbColors, kSrcCopy),
              c.Rows);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) {
        const bool filled = x >= c.Left && x < c.Right && y >= c.Top && y < c.Bottom;
        // The pixel's bytes in memory are 99 66 33 00, blue first, which as a colour reference
        // with red lowest is 0x996633. Unfilled pixels read 0 because the new section is zeroed.
        EXPECT_EQ(GetPixel(dst.Dc, x, y), filled ? 0x996633u : 0u) << x << "," << y;
      }
  }
}

TEST(GdiTest, SixteenBitPixelsUseTheirMasks) {
  TBitmapInfo info = Info(1, 1, 16);
  info.Header.Compression = kBiBitFields;
  const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
  // With bit fields the first three colour table entries hold the red, green and blue masks.
  std::memcpy(info.Colors, masks, sizeof(masks));
  TSection s(info);
  EXPECT_TRUE(SetPixel(s.Dc, 0, 0, 0xFFFFFF));
  EXPECT_EQ(s.Bits[0] | s.Bits[1] << 8, 0xFFFF);
  EXPECT_EQ(GetPixel(s.Dc, 0, 0), 0xFFFFFFu);
  // Green 100 becomes 25 of 63 in six bits, and 25 * 255 / 63 widens to 101.
  EXPECT_TRUE(SetPixel(s.Dc, 0, 0, 100 << 8));
  EXPECT_EQ((GetPixel(s.Dc, 0, 0) >> 8) & 0xFF, 101u);  // 6 bits of green, widened
}

TEST(GdiTest, AlphaBlendCompositesPremultipliedPixels) {
  TSection src(1, 1, 32), dst(1, 1, 32);
  const uint8_t s[4] = {0, 64, 128, 128};  // premultiplied
  std::memcpy(src.Bits, s, 4);
  const uint8_t d[4] = {200, 200, 200, 255};
  std::memcpy(dst.Bits, d, 4);
  EXPECT_TRUE(AlphaBlend(dst.Dc, 0, 0, 1, 1, src.Dc, 0, 0, 1, 1, {0, 0, 255, kAcSrcAlpha}));
  // s + d * (255 - 128) / 255, rounded.
  EXPECT_EQ(dst.Bits[0], 100);
  // The source is already multiplied by its alpha, so it is added unscaled; 200 * 127 / 255 = 99.6
  // must round to 100, not truncate to 99.
  EXPECT_EQ(dst.Bits[1], 64 + 100);
  EXPECT_EQ(dst.Bits[2], 128 + 100);
  EXPECT_EQ(dst.Bits[3], 128 + 127);
  // A rectangle two pixels wide leaves the 1 x 1 destination: refused, not clipped as BitBlt
  // would.
  EXPECT_FALSE(AlphaBlend(dst.Dc, 0, 0, 2, 1, src.Dc, 0, 0, 1, 1, {0, 0, 255, kAcSrcAlpha}));
}

TEST(GdiTest, TransparentBltLeavesTheKeyColourOut) {
  TSection src(2, 1, 24), dst(2, 1, 24);
  uint8_t* p = src.Row(0);
  p[0] = 0, p[1] = 0, p[2] = 255;  // pure red: the key
  p[3] = 1, p[4] = 2, p[5] = 3;
  std::memset(dst.Bits, 9, 6);
  // The key is a colour reference with red in the low byte, so 0x0000FF matches the pixel whose
  // third byte is 255.
  EXPECT_TRUE(TransparentBlt(dst.Dc, 0, 0, 2, 1, src.Dc, 0, 0, 2, 1, 0x0000FF));
  EXPECT_EQ(dst.Row(0)[2], 9);
  EXPECT_EQ(dst.Row(0)[3], 1);
}

TEST(GdiTest, SelectedBitmapsAreNotDeletedOrSharedAway) {
  TSection s(1, 1, 32);
  EXPECT_FALSE(DeleteObject(s.Bitmap));
  THdc other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, s.Bitmap), nullptr);
  // The nil answer above could also mean that nothing was selected before, so this confirms that
  // the selection was refused.
  EXPECT_EQ(SelectedBitmap(other), nullptr);
  EXPECT_EQ(SelectedBitmap(s.Dc), s.Bitmap);
  EXPECT_EQ(GetPixel(other, 0, 0), 0xFFFFFFFFu);
  DeleteDC(other);
}

}  // namespace
}  // namespace platform
