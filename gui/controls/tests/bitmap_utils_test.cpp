// The shared image and array utilities: resizing to a size and by a factor
// (who owns what afterwards, the sizes the bitmap rules refuse, the factor
// near 0 and near 1), releasing the head of an object array, and emptying a
// nine-patch list.
#include "gui/controls/bitmap_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_image.h"

namespace controls {
namespace {

constexpr uint32_t kFlat = 0xFF3366CCu;

// A 40 x 20 "A8R8G8B8" image of one colour.
core::TRef<raster::TImage> FlatImage(int32_t W = 40, int32_t H = 20) {
  raster::EnsureRasterUnits();
  core::TRef<raster::TDirectBitmap> bitmap = raster::TDirectBitmap::TryCreate(W, H, raster::pfA8R8G8B8);
  raster::FillBitmapRect(bitmap.Get(), {0, 0, W, H}, kFlat);
  return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"flat");
}

raster::TSize SizeOf(raster::TImage* Image) { return Image ? Image->Params().Size : raster::TSize{}; }

TEST(BitmapUtils, ResizeKeepsTheImageOnlyWhenItMayAndNeedNot) {
  core::TRef<raster::TImage> image = FlatImage();
  // Without FreeSource the caller keeps its image and always gets a new one.
  core::TRef<raster::TImage> copy = ResizeBitmap(image.Get(), 40, 20, false);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.Get(), image.Get());
  EXPECT_EQ(image->RefCount(), 1);
  // With FreeSource and the same size: the very same object, the caller's
  // reference handed back.
  raster::TImage* raw = core::TRef<raster::TImage>(image).Detach();
  core::TRef<raster::TImage> same = ResizeBitmap(raw, 40, 20, true);
  EXPECT_EQ(same.Get(), image.Get());
  EXPECT_EQ(image->RefCount(), 2);
  same.Reset();
  // Another size with FreeSource: a new image, the source's reference dropped.
  raw = core::TRef<raster::TImage>(image).Detach();
  core::TRef<raster::TImage> half = ResizeBitmap(raw, 20, 10, true);
  ASSERT_TRUE(half);
  EXPECT_EQ(image->RefCount(), 1);
  EXPECT_EQ(SizeOf(half.Get()), (raster::TSize{20, 10}));
  EXPECT_EQ(half->Params().PixelFormat, image->Params().PixelFormat);
  raster::TDirectBitmap* bits = half->GetDirectBitmap();
  ASSERT_TRUE(bits);
  EXPECT_EQ(bits->Lines32(5)[10], kFlat);  // one colour stays that colour
  EXPECT_FALSE(ResizeBitmap(nullptr, 10, 10, true));
}

// The bitmap rules refuse a side below 1 and more than 1 GiB of pixels: the
// answer is nil (with FreeSource the source is still released), never an
// assertion.
TEST(BitmapUtils, ResizeToARefusedSizeGivesNil) {
  core::TRef<raster::TImage> image = FlatImage();
  const struct {
    int32_t W, H;
  } refused[] = {{0, 10}, {10, 0},          {-4, 5},
                 {5, -4}, {100000, 100000}, {std::numeric_limits<int32_t>::max(), 2}};
  for (const auto& c : refused) {
    EXPECT_FALSE(ResizeBitmap(image.Get(), c.W, c.H, false)) << c.W << " x " << c.H;
    raster::TImage* raw = core::TRef<raster::TImage>(image).Detach();
    EXPECT_FALSE(ResizeBitmap(raw, c.W, c.H, true)) << c.W << " x " << c.H;
    EXPECT_EQ(image->RefCount(), 1) << c.W << " x " << c.H;
  }
}

TEST(BitmapUtils, ScaleByAFactor) {
  core::TRef<raster::TImage> image = FlatImage();
  const struct {
    double Factor;
    bool FreeSource;
    bool Same;  // the image itself comes back
    raster::TSize Size;
  } cases[] = {
      {1, true, true, {40, 20}},      {1.00005, true, true, {40, 20}}, {0.99995, true, true, {40, 20}},
      {1, false, false, {40, 20}},    {0.5, false, false, {20, 10}},   {0.5, true, false, {20, 10}},
      {0.00001, true, false, {1, 1}}, {0.00001, false, false, {1, 1}}, {0, true, false, {1, 1}},
      {-2, false, false, {1, 1}},     {2.5, false, false, {100, 50}},  {0.0625, false, false, {2, 1}},
      {0.1875, false, false, {8, 4}}, {1.001, true, true, {40, 20}},
  };
  for (const auto& c : cases) {
    raster::TImage* arg = c.FreeSource ? core::TRef<raster::TImage>(image).Detach() : image.Get();
    core::TRef<raster::TImage> scaled = ScaleBitmap(arg, c.Factor, c.FreeSource);
    ASSERT_TRUE(scaled) << c.Factor;
    EXPECT_EQ(scaled.Get() == image.Get(), c.Same) << c.Factor;
    EXPECT_EQ(SizeOf(scaled.Get()), c.Size) << c.Factor;
    scaled.Reset();
    EXPECT_EQ(image->RefCount(), 1) << c.Factor;
  }
  // A factor that is no finite number, or one past the bitmap rules: nil.
  for (double f : {std::nan(""), std::numeric_limits<double>::infinity(), 1e12}) {
    EXPECT_FALSE(ScaleBitmap(image.Get(), f, false)) << f;
    raster::TImage* raw = core::TRef<raster::TImage>(image).Detach();
    EXPECT_FALSE(ScaleBitmap(raw, f, true)) << f;
    EXPECT_EQ(image->RefCount(), 1) << f;
  }
  EXPECT_EQ(ScaledSide(5, 0.5), 2);  // 2.5: halves go to the even integer
  EXPECT_EQ(ScaledSide(7, 0.5), 4);  // 3.5
}

TEST(BitmapUtils, FreeObjectRangeReleasesTheHead) {
  const struct {
    int32_t High, Max, Freed;
  } cases[] = {{4, 3, 3}, {1, 10, 2}, {4, 5, 5}, {4, 0, 0}, {4, -1, 0}, {-1, 3, 0}, {-7, 3, 0}};
  for (const auto& c : cases) {
    core::TRefObject* items[5];
    core::TRef<core::TRefObject> watch[5];
    for (int32_t i = 0; i < 5; ++i) {
      items[i] = core::Create<core::TRefObject>();
      watch[i] = core::TRef<core::TRefObject>(items[i]);
    }
    EXPECT_EQ(FreeObjectRange(items, c.High, c.Max), c.Freed) << c.High << " " << c.Max;
    for (int32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(items[i] == nullptr, i < c.Freed) << i;
      EXPECT_EQ(watch[i]->RefCount(), i < c.Freed ? 1 : 2) << i;
      if (items[i]) items[i]->Free();
    }
  }
  core::TRef<core::TRefObject> refs[3] = {core::New<core::TRefObject>(), core::New<core::TRefObject>(),
                                          core::New<core::TRefObject>()};
  EXPECT_EQ(FreeObjectRange(refs, 1, 5), 2);
  EXPECT_FALSE(refs[0]);
  EXPECT_FALSE(refs[1]);
  EXPECT_TRUE(refs[2]);
  EXPECT_EQ(FreeObjectRange(static_cast<core::TRefObject**>(nullptr), 3, 3), 0);
}

TEST(BitmapUtils, ClearNinePatchListEmptiesEveryEntry) {
  core::TRef<raster::TImage> image = FlatImage(12, 12);
  raster::T9PatchList list;
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t at = raster::Add9PatchEntry(list);
    ASSERT_TRUE(raster::Init9Patch(list.Items[size_t(at)], image->GetDirectBitmap(), 3, 3, 3, 3));
  }
  ASSERT_EQ(list.Count, 3);
  ASSERT_TRUE(list.Items[2].Bitmap);
  ClearNinePatchList(list);
  EXPECT_EQ(list.Count, 0);
  for (const raster::T9Patch& p : list.Items) EXPECT_FALSE(p.Bitmap);
  ClearNinePatchList(list);  // an empty list stays empty
  EXPECT_EQ(list.Count, 0);
}

}  // namespace
}  // namespace controls
