/*
 * Checks ApplyColorLut and TintBitmap pixel by pixel on small bitmaps, with expected values worked
 * out in the tests by integer arithmetic. The lookup tests build a seeded random image and a map,
 * then compare the result with a copy or with the source itself. The tint tests use hand-picked
 * pixels whose lightness L and colourfulness S are noted beside them. Reference counts are checked
 * too, so a call that keeps or drops a reference to its source fails.
 */
#include "graphics/codecs/skin_colors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "graphics/raster/pixel_format.h"

namespace codecs {
namespace {

using raster::TFColor;

// Fills each row's RowBytes, so a four-byte format gets random alpha as well. Detach gives up the
// local reference as the bitmap goes to the image.
core::TRef<raster::TImage> MakeImage(int32_t W, int32_t H, raster::TPixelFormat* Format, uint32_t Seed) {
  core::TRef<raster::TDirectBitmap> b = core::New<raster::TDirectBitmap>(W, H, Format);
  std::srand(Seed);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < b->RowBytes(); ++x) b->Lines8(y)[x] = uint8_t(std::rand());
  return raster::CreateImageFromBitmapVia(b.Detach(), true, u"skin.png");
}

// The entry for value v sits at 255 - v, and each channel gets a different function of F(v), so
// swapped channels show up. With F(v) = 3v + 1, v = 10 gives Table[245] = {31, 30, 224, 0}.
TColorMap ReversedMap(uint8_t (*F)(int)) {
  TColorMap map;
  map.Enabled = true;
  for (int v = 0; v < 256; ++v) {
    const uint8_t c = F(v);
    map.Table[size_t(255 - v)] = raster::TFColorA{c, uint8_t(c ^ 1), uint8_t(255 - c), 0};
  }
  return map;
}

TEST(SkinColors, ColorLutMapsEveryChannelThroughTheReversedTable) {
  for (raster::TPixelFormat* format : {raster::pfR8G8B8.Get(), raster::pfA8R8G8B8.Get()}) {
    core::TRef<raster::TImage> image = MakeImage(9, 5, format, 7);
    // The expected values come from this copy, so they hold whether or not the call writes into
    // its source.
    core::TRef<raster::TDirectBitmap> before = raster::TDirectBitmap::TryCreate(9, 5, format);
    raster::CopyWholeBitmap(before.Get(), image->GetBitmap());
    const TColorMap map = ReversedMap([](int V) { return uint8_t(V * 3 + 1); });
    core::TRef<raster::TImage> out = ApplyColorLut(map, image);
    EXPECT_EQ(image->RefCount(), 1);  // the call released its own reference only
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Params().Name, u"skin.png");
    raster::TDirectBitmap* after = out->GetDirectBitmap();
    const int32_t step = format->BytesPerPixel();
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        const uint8_t* a = before->Lines8(y) + x * step;
        const uint8_t* b = after->Lines8(y) + x * step;
        EXPECT_EQ(b[0], uint8_t(a[0] * 3 + 1));
        EXPECT_EQ(b[1], uint8_t((a[1] * 3 + 1) ^ 1));
        EXPECT_EQ(b[2], uint8_t(255 - uint8_t(a[2] * 3 + 1)));
        if (step == 4) {
          EXPECT_EQ(b[3], a[3]);
        }
      }
  }
}

TEST(SkinColors, IdentityOrDisabledMapLeavesThePicture) {
  core::TRef<raster::TImage> image = MakeImage(4, 3, raster::pfR8G8B8, 3);
  TColorMap map;
  map.Enabled = true;
  for (int v = 0; v < 256; ++v)
    map.Table[size_t(255 - v)] = raster::TFColorA{uint8_t(v), uint8_t(v), uint8_t(v), 0};
  core::TRef<raster::TImage> out = ApplyColorLut(map, image);
  raster::TDirectBitmap* a = image->GetDirectBitmap();
  raster::TDirectBitmap* b = out->GetDirectBitmap();
  // 12 bytes are four pixels of three bytes; any row padding stays out of the comparison.
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(a->Lines8(y), b->Lines8(y), 12), 0);
  map.Enabled = false;
  // A disabled map returns the same image object, not an equal copy.
  EXPECT_EQ(ApplyColorLut(map, image).Get(), image.Get());
  EXPECT_FALSE(ApplyColorLut(map, nullptr));
}

TEST(SkinColors, TintKeepsGreyAndGivesTheMostColourfulPixelTheTint) {
  core::TRef<raster::TDirectBitmap> b = core::New<raster::TDirectBitmap>(3, 1, raster::pfA8R8G8B8);
  b->Lines32(0)[0] = raster::MakeFColorA(90, 90, 90, 200);
  // The noted values fit L = (R + 2G + B) / 4 and S = the largest distance of a channel from L:
  // 416 / 4 = 104, 200 - 104 = 96.
  b->Lines32(0)[1] = raster::MakeFColorA(200, 72, 72, 255);   // L = 104, S = 96
  b->Lines32(0)[2] = raster::MakeFColorA(100, 150, 100, 10);  // L = 125, S = 25
  core::TRef<raster::TImage> image = raster::CreateImageFromBitmapVia(b.Get(), false, u"t");
  const TFColor tint{200, 40, 10};  // blue, green, red
  core::TRef<raster::TDirectBitmap> out = TintBitmap(image.Get(), tint);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->PixelFormat(), raster::pfA8R8G8B8.Get());
  EXPECT_EQ(out->Lines32(0)[0], raster::MakeFColorA(90, 90, 90, 200));
  // The most colourful pixel: S = 96 * (65536 div 96) shr 8 = 255.
  auto mix = [](int L, int T, int S) { return uint8_t(L + (T - L) * S / 256); };
  // The division truncates toward zero, giving red 11, green 41, blue 199: close to the tint, not
  // equal to it.
  EXPECT_EQ(out->Lines32(0)[1],
            raster::MakeFColorA(mix(104, 10, 255), mix(104, 40, 255), mix(104, 200, 255), 255));
  // 65536 / 96 is 682 and 25 * 682 >> 8 is 66, so the pixel becomes 96, 104, 144 with its alpha of
  // 10 kept.
  const int s = 25 * (65536 / 96) >> 8;
  EXPECT_EQ(out->Lines32(0)[2], raster::MakeFColorA(mix(125, 10, s), mix(125, 40, s), mix(125, 200, s), 10));
  EXPECT_EQ(image->RefCount(), 1);

  // With no colour anywhere the largest S is 0, which cannot serve as a divisor; the result must
  // equal the plain conversion.
  core::TRef<raster::TImage> grey = MakeImage(5, 5, raster::pfY8, 1);
  core::TRef<raster::TDirectBitmap> greyOut = TintBitmap(grey.Get(), tint);
  core::TRef<raster::TDirectBitmap> plain = raster::TDirectBitmap::TryCreate(5, 5, raster::pfA8R8G8B8);
  raster::CopyWholeBitmap(plain.Get(), grey->GetBitmap());
  for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(std::memcmp(plain->Lines8(y), greyOut->Lines8(y), 20), 0);
}

TEST(SkinColors, HalfColourfulPeakTakesTheTintAlmostFully) {
  core::TRef<raster::TDirectBitmap> b = core::New<raster::TDirectBitmap>(1, 1, raster::pfA8R8G8B8);
  b->Lines32(0)[0] = raster::MakeFColorA(234, 64, 64, 255);  // L = 106, S = 128
  core::TRef<raster::TImage> image = raster::CreateImageFromBitmapVia(b.Detach(), true, u"t");
  core::TRef<raster::TDirectBitmap> out = TintBitmap(image.Get(), TFColor{0, 0, 255});
  // S = 128 * (65536 div 128) shr 8 = 256, limited to 255.
  EXPECT_EQ(out->Lines32(0)[0],
            raster::MakeFColorA(uint8_t(106 + (255 - 106) * 255 / 256), uint8_t(106 - 106 * 255 / 256),
                                uint8_t(106 - 106 * 255 / 256), 255));
}

}  // namespace
}  // namespace codecs
