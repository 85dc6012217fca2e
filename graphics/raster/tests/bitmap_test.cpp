/*
 * Pins down how bitmaps store, read, copy, fill and convert pixels, and how they refuse sizes they
 * cannot hold. Many tests start from a bitmap holding a byte pattern, so a pixel taken from the
 * wrong row or column shows up as a wrong value. Failed preconditions are compared by their
 * assertion text, while refused sizes from the factory functions come back as null. The last test
 * runs the clipping arithmetic alone, from a table.
 */
#include "graphics/raster/bitmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/exceptions.h"
#include "graphics/raster/sys_bitmap.h"
#include "raster_test_support.h"

namespace raster {
namespace {

using testing::AssertionText;

// Neighbouring bytes differ by 7 modulo 256, so a row repeats only after 256 bytes, and a
// four-byte pixel cannot be zero. A zero pixel in a destination therefore means it was not copied.
core::TRef<TDirectBitmap> Numbered(int32_t W, int32_t H, TPixelFormat* Format) {
  auto b = core::New<TDirectBitmap>(W, H, Format);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t i = 0; i < b->RowBytes(); ++i) b->Lines8(y)[i] = uint8_t(y * 31 + i * 7 + 1);
  return b;
}

TEST(DirectBitmap, RowsAreZeroedAndSizedPerFormat) {
  auto b = core::New<TDirectBitmap>(5, 3, pfA16R16G16B16);
  EXPECT_EQ(b->RowBytes(), 40);
  EXPECT_EQ(b->Lines8(2)[39], 0);
  auto c = Numbered(5, 3, pfA16R16G16B16);
  std::vector<uint8_t> buffer(64);
  // Ten pixels are asked for from x = 3, but the 5-pixel row has two left, so the count is cut and
  // 16 bytes are reported. They are bytes 24 to 39 of the row.
  EXPECT_EQ(c->GetPixels(buffer, 0, 3, 1, 10), 16);  // 2 pixels of 8 bytes as blocks
  EXPECT_EQ(buffer[0], c->Lines8(1)[24]);
  EXPECT_EQ(buffer[15], c->Lines8(1)[39]);
}

TEST(DirectBitmap, RowsLieOneAfterAnotherInOneZeroedBlock) {
  // 3-byte pixels of an odd width: no padding between rows either.
  auto b = core::New<TDirectBitmap>(7, 5, pfR8G8B8);
  ASSERT_EQ(b->RowBytes(), 21);
  for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(b->Lines8(y), b->Lines8(0) + y * 21) << y;
  for (int32_t i = 0; i < 5 * 21; ++i) ASSERT_EQ(b->Lines8(0)[i], 0) << i;
  // A wrapper's rows are the same block, as is a large picture's.
  auto w = CreateSysBitmap({300, 200}, pfA8R8G8B8);
  ASSERT_TRUE(w);
  // 1200 is 300 pixels of 4 bytes.
  for (int32_t y = 1; y < 200; ++y) ASSERT_EQ(w->ScanLines8(y), w->ScanLines8(0) + y * 1200) << y;
  const uint32_t* last = w->ScanLines32(199);
  for (int32_t x = 0; x < 300; ++x) ASSERT_EQ(last[x], 0u) << x;
}

TEST(DirectBitmap, GetPixelsChecks) {
  auto b = Numbered(10, 4, pfR8G8B8);
  std::vector<uint8_t> buffer(100);
  EXPECT_EQ(b->GetPixels(buffer, 0, 8, 0, 10), 6);
  // x = 10 is one past the last column. Only the count is cut at the row's end; a start outside
  // the bitmap is an error.
  EXPECT_EQ(AssertionText([&] { b->GetPixels(buffer, 0, 10, 0, 1); }),
            "TDirectBitmap.GetPixels (X,Y) out of Bitmap.Size");
  EXPECT_EQ(AssertionText([&] { b->GetPixels(buffer, -1, 0, 0, 1); }),
            "TDirectBitmap.GetPixels - Offset out of Bounds");
  // One 3-byte pixel at offset 98 would end at 101, past the 100-byte buffer.
  EXPECT_EQ(AssertionText([&] { b->GetPixels(buffer, 98, 0, 0, 1); }),
            "TDirectBitmap.GetPixels - Not Enought Pixel Buffer Space");
  std::vector<TFColor> colors(20);
  b->GetPixels24(colors, 0, 5, 0, 5);
  // Unlike GetPixels, this does not shorten the count: 5 + 5 just reaches the width of 10, and 5 +
  // 6 fails.
  EXPECT_EQ(AssertionText([&] { b->GetPixels24(colors, 0, 5, 0, 6); }),
            "TDirectBitmap.GetPixels24 out of Bitmap.Size");
  EXPECT_EQ(AssertionText([&] { b->GetPixels24(colors, 16, 0, 0, 5); }),
            "TDirectBitmap.GetPixels24 - Out of Pixel Buffer Bounds");
  std::vector<uint32_t> quads(20);
  EXPECT_EQ(AssertionText([&] { b->GetPixels32(quads, 0, 0, 0, 1); }), "");  // wrong size: no text
}

TEST(DirectBitmap, CreateChecksSizes) {
  // Direct construction throws on bad arguments, whereas the calls below answer null, so callers
  // handling foreign sizes must test the result.
  EXPECT_THROW(core::New<TDirectBitmap>(0, 5, pfR8G8B8), core::EAssertionFailed);
  EXPECT_THROW(core::New<TDirectBitmap>(5, 5, nullptr), core::EAssertionFailed);
  // Sizes read from files are refused, not allocated.
  EXPECT_FALSE(TDirectBitmap::TryCreate(100000, 100000, pfA8R8G8B8));
  EXPECT_FALSE(TDirectBitmap::TryCreate(INT32_MAX, 2, pfA8R8G8B8));
  EXPECT_FALSE(TDirectBitmap::TryCreate(-5, 2, pfA8R8G8B8));
  EXPECT_FALSE(CreateDirectBitmap(70000, 70000, true));
  EXPECT_FALSE(CreateBitmapVia(2, INT32_MAX, pfR8G8B8, TDirectBitmap::StaticClass(), nullptr, {}));
  // 2^20 * 2^12 pixels of 4 bytes are 2^34 bytes, a product that would wrap to 0 in 32 bits.
  EXPECT_FALSE(CreateSysBitmapVia(1 << 20, 1 << 12, pfA8R8G8B8));
  EXPECT_TRUE(BitmapSizeAllowed(4000, 3000, pfA8R8G8B8));
  EXPECT_TRUE(CreateDirectBitmap(3, 2, true));
  // The two 32-bit formats differ only in letter case: pfA8r8g8b8 holds premultiplied colours,
  // pfA8R8G8B8 straight ones.
  EXPECT_EQ(CreateDirectBitmap(3, 2, true)->PixelFormat(), pfA8r8g8b8.Get());
  EXPECT_EQ(CreateDirectBitmap(3, 2, false)->PixelFormat(), pfR8G8B8.Get());
}

TEST(DirectBitmap, CopyRectClipsBothSides) {
  auto source = Numbered(8, 6, pfA8R8G8B8);
  auto dest = core::New<TDirectBitmap>(8, 6, pfA8R8G8B8);
  // Cutting 3 columns and 2 rows off the destination moves the source start from (1, 1) to (4, 3).
  // Six source rows then leave three to copy, 3 to 5.
  dest->CopyRect({-3, -2, 4, 4}, source.Get(), {1, 1});
  EXPECT_EQ(dest->Lines32(0)[0], source->Lines32(3)[4]);  // SourcePos + (3, 2)
  EXPECT_EQ(dest->Lines32(1)[3], source->Lines32(4)[7]);
  EXPECT_EQ(dest->Lines32(2)[0], source->Lines32(5)[4]);
  EXPECT_EQ(dest->Lines32(3)[0], 0u);  // below the source's last row
  EXPECT_EQ(dest->Lines32(0)[4], 0u);  // right of the rectangle

  auto shifted = core::New<TDirectBitmap>(8, 6, pfA8R8G8B8);
  // A negative source start shifts the destination instead: columns 0 to 4 stay untouched and 5 to
  // 7 receive source pixels 0 to 2.
  shifted->CopyRect({0, 0, 8, 1}, source.Get(), {-5, 0});
  EXPECT_EQ(shifted->Lines32(0)[4], 0u);
  EXPECT_EQ(shifted->Lines32(0)[5], source->Lines32(0)[0]);
  EXPECT_EQ(shifted->Lines32(0)[7], source->Lines32(0)[2]);
}

TEST(DirectBitmap, EqualSizesOfDifferentFormatsConvert) {
  auto source = core::New<TDirectBitmap>(1, 1, pfA8R8G8B8);
  source->Lines32(0)[0] = 0x80FF8040;  // straight
  auto dest = core::New<TDirectBitmap>(1, 1, pfA8r8g8b8);
  CopyWholeBitmap(dest.Get(), source.Get());
  // The values agree with colour * 128 div 256: 255 gives 127, 128 gives 64 and 64 gives 32.
  EXPECT_EQ(dest->Lines32(0)[0], 0x807F4020u);  // premultiplied on the way, not copied
}

TEST(DirectBitmap, FillWritesTheFormatsLayout) {
  struct Case {
    TPixelFormat* Format;
    uint32_t Expected;
  };
  // The same opaque red in each layout; in the 8-bit format it becomes the mean (255 + 0 + 0) / 3
  // = 85.
  const Case cases[] = {{pfR5G6B5, 0xF800}, {pfX1R5G5B5, 0x7C00}, {pfY8, 85}, {pfR8G8B8, 0xFF0000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Format->Name().View()));
    auto b = core::New<TDirectBitmap>(3, 2, c.Format);
    // Cut to the 3 x 2 bitmap, only pixels 1 and 2 of row 0 remain. Pixel 0 and row 1 are checked
    // for staying zero.
    FillBitmapRect(b.Get(), {1, -5, 10, 1}, 0xFFFF0000);
    // Both start at 0 because the copies below fill just 1 to 3 of the 4 bytes; the comparison
    // relies on the low byte coming first.
    uint32_t got = 0, untouched = 0;
    std::memcpy(&got, b->Lines8(0) + c.Format->BytesPerPixel(), size_t(c.Format->BytesPerPixel()));
    std::memcpy(&untouched, b->Lines8(1) + c.Format->BytesPerPixel(), size_t(c.Format->BytesPerPixel()));
    EXPECT_EQ(got, c.Expected);
    EXPECT_EQ(untouched, 0u);
    EXPECT_EQ(b->Lines8(0)[0], 0);
  }
  auto straight = core::New<TDirectBitmap>(2, 1, pfA8R8G8B8);
  FillBitmapRect(straight.Get(), {0, 0, 2, 1}, 0x80FF8040);
  EXPECT_EQ(straight->Lines32(0)[1], 0x80FF8040u);
  auto premultiplied = core::New<TDirectBitmap>(2, 1, pfA8r8g8b8);
  FillBitmapRect(premultiplied.Get(), {0, 0, 2, 1}, 0x80FF8040);
  EXPECT_EQ(premultiplied->Lines32(0)[1], 0x807F4020u);
  FillBitmapRect(premultiplied.Get(), {5, 5, 1, 1}, 0xFFFFFFFF);  // empty: nothing
  EXPECT_EQ(premultiplied->Lines32(0)[0], 0x807F4020u);
  // The other channel order premultiplies alike: bytes R, G, B, A.
  auto reversed = core::New<TDirectBitmap>(1, 1, pfA8b8g8r8);
  FillBitmapRect(reversed.Get(), {0, 0, 1, 1}, 0x80FF8040);
  // Bytes 7F, 40, 20, 80 read with the low byte first.
  EXPECT_EQ(reversed->Lines32(0)[0], 0x8020407Fu);
}

TEST(Bitmap, ConvertedAndCompatible) {
  auto b = Numbered(4, 3, pfA8R8G8B8);
  core::TRef<TBitmap> copy = b->CreateCompatible();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->ClassType(), TDirectBitmap::StaticClass());
  EXPECT_EQ(static_cast<TDirectBitmap*>(copy.Get())->Lines32(2)[3], b->Lines32(2)[3]);
  core::TRef<TBitmap> rgb = b->CreateConverted(pfR8G8B8, TBitmap::StaticClass());
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->PixelFormat(), pfR8G8B8.Get());
  // A class that no conversion produces, so the request must give null and not a bitmap of another
  // class.
  static const TBitmapClass kNobodyMakesThis{"TForeign", TBitmap::StaticClass()};
  EXPECT_FALSE(b->CreateConverted(nullptr, &kNobodyMakesThis));
  // Null stands for "any" in either argument, and a base class accepts its descendants; a
  // differing format or an unrelated class is refused.
  EXPECT_TRUE(b->IsCompatible(nullptr, nullptr));
  EXPECT_TRUE(b->IsCompatible(pfA8R8G8B8, TBitmap::StaticClass()));
  EXPECT_FALSE(b->IsCompatible(pfR8G8B8, nullptr));
  EXPECT_FALSE(b->IsCompatible(nullptr, TSysBitmap::StaticClass()));
  int calls = 0;
  // The first call answers 1 < 2 and the second 2 < 2, so Progress must hand the callback's answer
  // through.
  b->OnProgress = [&calls](float) { return ++calls < 2; };
  EXPECT_TRUE(b->Progress(0.5f));
  EXPECT_FALSE(b->Progress(0.5f));
}

TEST(ClipBlitRect, Cases) {
  struct Case {
    const char* Name;
    // Order of the six values: destination x and y, width, height, source x and y.
    int32_t In[6];
    bool Answer;
    int32_t Out[6];
  };
  // Destination and source both 10 x 10.
  const Case cases[] = {
      {"inside", {1, 2, 3, 4, 5, 6}, true, {1, 2, 3, 4, 5, 6}},
      {"right of the destination", {10, 0, 5, 5, 0, 0}, false, {10, 0, 5, 5, 0, 0}},
      {"cut left moves the source", {-3, 0, 5, 5, 0, 0}, true, {0, 0, 2, 5, 3, 0}},
      {"negative source moves the destination", {0, 0, 10, 10, -4, -1}, true, {4, 1, 6, 9, 0, 0}},
      {"cut on both sides", {-2, 0, 5, 5, 6, 0}, true, {0, 0, 2, 5, 8, 0}},
      {"source beyond keeps the first cut", {-2, 0, 5, 5, 8, 0}, false, {0, 0, 3, 5, 10, 0}},
      {"huge sizes do not wrap", {5, 5, INT32_MAX, INT32_MAX, 0, 0}, true, {5, 5, 5, 5, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    int32_t v[6];
    std::copy(c.In, c.In + 6, v);
    // The six values are changed in place, hence the copy of the constant row. On false they may
    // be partly cut: from {-2, 0, 5, 5, 8, 0} the left cut gives width 3 and source x 10, which is
    // past the source. Callers must not draw with them then.
    EXPECT_EQ(ClipBlitRect(v[0], v[1], v[2], v[3], v[4], v[5], {10, 10}, {10, 10}), c.Answer);
    EXPECT_EQ(std::vector<int32_t>(v, v + 6), std::vector<int32_t>(c.Out, c.Out + 6));
  }
}

}  // namespace
}  // namespace raster
