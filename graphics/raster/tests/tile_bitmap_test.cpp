/*
 * Checks a view that shows a source bitmap as tiles with one-pixel gutters repeating the tile
 * edges. The tests fill a TDirectBitmap, wrap it in a TTileBitmap and read runs of one row back,
 * passing the buffer, an offset into it, the start column, the row and a pixel count. In the
 * 32-bit views a gutter pixel keeps its neighbour's colour with alpha 0, while the 8-bit views
 * repeat the plain value. Expected rows are written by hand, except in the last test, which
 * computes them from the column formula.
 */
#include "graphics/raster/tile_bitmap.h"

#include <gtest/gtest.h>

#include "graphics/raster/tests/raster_test_support.h"

namespace raster {
namespace {

// A 4 x 2 source: row y, column x holds a, b, c, d (+ 16 y) in blue, opaque.
core::TRef<TDirectBitmap> Source32() {
  core::TRef<TDirectBitmap> s = core::New<TDirectBitmap>(4, 2, pfA8R8G8B8.Get());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) s->Lines32(y)[x] = 0xFF000000u | uint32_t(0xA + x + 16 * y);
  return s;
}

TEST(TileBitmapTest, GuttersRepeatTheTileEdges) {
  core::TRef<TDirectBitmap> source = Source32();
  // Two tiles across and one down. Each tile adds two gutter columns and two gutter rows, so 4 x 2
  // becomes 4 + 2 * 2 = 8 wide and 2 + 2 * 1 = 4 high.
  core::TRef<TTileBitmap> view = core::New<TTileBitmap>(source.Get(), 2, 1, false);
  ASSERT_EQ(view->Width(), 8);
  ASSERT_EQ(view->Height(), 4);
  EXPECT_EQ(view->PixelFormat(), source->PixelFormat());
  const std::vector<uint8_t> gutters{1, 0, 0, 1, 1, 0, 0, 1};
  EXPECT_EQ(view->GutterColumns(), gutters);
  // Source row 0 = (a, b, c, d); view rows 0 and 1 show it, rows 2 and 3 row 1.
  const uint32_t cols[] = {0xA, 0xA, 0xB, 0xB, 0xC, 0xC, 0xD, 0xD};
  for (int y = 0; y < 4; ++y) {
    std::vector<uint32_t> row(8);
    view->GetPixels32(row, 0, 0, y, 8);
    const bool gutterRow = y == 0 || y == 3;
    for (int x = 0; x < 8; ++x) {
      const uint32_t colour = cols[x] + (y >= 2 ? 16 : 0);
      // One gutter direction is enough to clear alpha: in row 1, column 3 reads 0x0000000B, but
      // column 2, inside the tile, reads 0xFF00000B.
      const bool clear = gutterRow || gutters[size_t(x)];
      EXPECT_EQ(row[size_t(x)], clear ? colour : 0xFF000000u | colour) << x << "," << y;
    }
  }
}

TEST(TileBitmapTest, RequestsStartingInAGutterAndPastTheRowEnd) {
  core::TRef<TDirectBitmap> source = Source32();
  core::TRef<TTileBitmap> view = core::New<TTileBitmap>(source.Get(), 2, 1, false);
  std::vector<uint32_t> three(3);
  view->GetPixels32(three, 0, 3, 1, 3);  // right gutter of tile 0, then tile 1
  EXPECT_EQ(three, (std::vector<uint32_t>{0xB, 0xC, 0xFF00000Cu}));
  std::vector<uint8_t> bytes(64, 0xEE);
  // From column 6 just two of the 8 columns are left, so the ten pixels asked for shrink to 2 * 4
  // = 8 bytes, the return value. They fill bytes 4 to 11, and byte 12 must keep its 0xEE.
  EXPECT_EQ(view->GetPixels(bytes, 4, 6, 1, 10), 8);  // only to the row end
  EXPECT_EQ(bytes[4], 0xD);
  EXPECT_EQ(bytes[7], 0xFF);
  EXPECT_EQ(bytes[8], 0xD);
  EXPECT_EQ(bytes[11], 0x00);  // column 7 is a gutter
  EXPECT_EQ(bytes[12], 0xEE);
}

TEST(TileBitmapTest, EightBitViewsCopyThroughTheSourceRows) {
  core::TRef<TDirectBitmap> source = core::New<TDirectBitmap>(6, 3, pfA8.Get());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) source->Lines8(y)[x] = uint8_t(10 * y + x);
  core::TRef<TTileBitmap> view = core::New<TTileBitmap>(source.Get(), 3, 1, false);
  ASSERT_EQ(view->Width(), 12);
  std::vector<uint8_t> row(12);
  // View row 0 is the top gutter, so row 2 shows source row 1, whose values run from 10 to 15.
  view->GetPixels(row, 0, 0, 2, 12);
  EXPECT_EQ(row, (std::vector<uint8_t>{10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15}));
}

TEST(TileBitmapTest, RemainderColumnsMapByTheSameFormula) {
  core::TRef<TDirectBitmap> source = core::New<TDirectBitmap>(5, 2, pfA8.Get());
  for (int x = 0; x < 5; ++x) source->Lines8(0)[x] = source->Lines8(1)[x] = uint8_t(x);
  core::TRef<TTileBitmap> view = core::New<TTileBitmap>(source.Get(), 2, 1, false);
  // The period is 5 / 2 + 2 = 4 columns. Column 8 starts a third period as its left gutter and
  // shows source column 8 - 4 = 4.
  ASSERT_EQ(view->Width(), 9);
  std::vector<uint8_t> row(9);
  view->GetPixels(row, 0, 0, 1, 9);
  EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 1, 1, 2, 2, 3, 3, 4}));
}

TEST(TileBitmapTest, MisuseIsAnAssertionWithTheClassName) {
  core::TRef<TDirectBitmap> source = Source32();
  core::TRef<TTileBitmap> view = core::New<TTileBitmap>(source.Get(), 2, 1, false);
  // Room for a single 32-bit pixel, so the two-pixel request below is too long, while the other
  // two calls fail on position or offset alone.
  std::vector<uint8_t> small(4);
  EXPECT_EQ(testing::AssertionText([&] { view->GetPixels(small, 0, 8, 0, 1); }),
            "TTileBitmap.GetPixels (X,Y) out of Bitmap.Size");
  EXPECT_EQ(testing::AssertionText([&] { view->GetPixels(small, -1, 0, 0, 1); }),
            "TTileBitmap.GetPixels - Offset out of Bounds");
  EXPECT_EQ(testing::AssertionText([&] { view->GetPixels(small, 0, 0, 0, 2); }),
            "TTileBitmap.GetPixels - Not Enought Pixel Buffer Space");
}

TEST(TileBitmapTest, OwnedSourcesAreReleasedWithTheView) {
  core::TRef<TDirectBitmap> source = Source32();
  source->_AddRef();  // the reference the view takes over
  {
    core::TRef<TTileBitmap> view = core::New<TTileBitmap>(source.Get(), 1, 1, true);
    // Still 2: the view took over the added reference without adding its own, and gives it back
    // when it goes.
    EXPECT_EQ(source->RefCount(), 2);
  }
  EXPECT_EQ(source->RefCount(), 1);
}

TEST(TileBitmapTest, RemainderTilesMapByTheClassFormulaFromAnyStart) {
  // Sources that are not multiples of the tile counts: every run read from
  // any start column matches the class formula, written out here apart.
  for (int w = 1; w <= 13; ++w)
    for (int tiles = 1; tiles <= w; ++tiles) {
      core::TRef<TDirectBitmap> source = core::New<TDirectBitmap>(w, 2, pfA8.Get());
      for (int x = 0; x < w; ++x) source->Lines8(0)[x] = uint8_t(x);
      core::TRef<TTileBitmap> view = core::New<TTileBitmap>(source.Get(), tiles, 1, false);
      const int p = w / tiles + 2, width = w + 2 * tiles;
      ASSERT_EQ(view->Width(), width);
      for (int start = 0; start < width; ++start) {
        std::vector<uint8_t> row(size_t(width - start));
        // Row 1 lies just below the top gutter and shows source row 0, the row filled above.
        view->GetPixels8(row, 0, start, 1, width - start);
        for (int x = start; x < width; ++x) {
          // c is what the gutters add to the column: a left gutter looks one column ahead, a right
          // gutter one back. For 5 columns in 3 tiles p is 3, and the leftover columns 9 and 10
          // give 9 - 6 = 3 and 10 - 7 = 3.
          const int k = x / p, m = x % p, c = m == 0 ? 2 * k : m == p - 1 ? 2 * k + 2 : 2 * k + 1;
          ASSERT_EQ(row[size_t(x - start)], x - c)
              << w << " wide, " << tiles << " tiles, from " << start << " column " << x;
        }
      }
    }
}

}  // namespace
}  // namespace raster
