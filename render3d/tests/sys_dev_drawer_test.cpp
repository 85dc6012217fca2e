// The GDI drawer's bookkeeping, its failure paths and the 24-bit blends (its
// paint cases are in the table both drawers share, dev_drawer_paint_test.cpp).
#include "render3d/sys_dev_drawer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/simd_level.h"
#include "graphics/raster/affine_draw.h"
#include "graphics/raster/affine_drawer.h"
#include "graphics/raster/fast_dib.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_image.h"
#include "render3d/blend24.h"
#include "render3d/tests/paint_case_support.h"
#include "render3d_test_support.h"

namespace render3d {
namespace {

using raster::TSysBitmap;

using testing_support::GradientImage;
using testing_support::Placement;

// --- the drawer's own rules ------------------------------------------------------

class SysDevDrawer : public ::testing::Test {
 protected:
  void SetUp() override { raster::EnsureRasterUnits(); }
};

TEST_F(SysDevDrawer, InvalidateUnitesAndIgnoresEmpty) {
  core::TRef<TMemoryDevDrawer> d = core::New<TMemoryDevDrawer>();
  d->InvalidateRect({5, 5, 5, 9});
  EXPECT_EQ(d->DirtyRect, TRect{});
  d->InvalidateRect({10, 10, 20, 20});
  d->InvalidateRect({3, 3, 3, 3});
  EXPECT_EQ(d->DirtyRect, (TRect{10, 10, 20, 20}));
  d->InvalidateRect({0, 15, 12, 30});
  EXPECT_EQ(d->DirtyRect, (TRect{0, 10, 20, 30}));
  TRect r;
  d->EndPaint(r);
  EXPECT_EQ(r, (TRect{0, 10, 20, 30}));
  EXPECT_EQ(d->DirtyRect, TRect{});
}

TEST_F(SysDevDrawer, SetupKeepsTheAreaAndItsBitmap) {
  core::TRef<TMemoryDevDrawer> d = core::New<TMemoryDevDrawer>();
  d->Setup(7, {10, 20, 110, 70});
  EXPECT_EQ(d->WindowHandle, 7u);
  EXPECT_EQ(d->GetBoundsRect(), (TRect{10, 20, 110, 70}));
  ASSERT_TRUE(d->DIB());
  EXPECT_EQ(d->DIB()->Width(), 100);
  EXPECT_EQ(d->DIB()->PixelFormat(), raster::pfR8G8B8.Get());
  TSysBitmap* first = d->DIB();
  d->Setup(7, {10, 20, 110, 70});
  EXPECT_EQ(d->DIB(), first);  // unchanged bounds keep the bitmap
  d->Setup(7, {0, 0, 0, 10});
  EXPECT_FALSE(d->DIB());
  EXPECT_FALSE(d->IsAccelerated());
  EXPECT_FALSE(d->Present(nullptr));
}

// A window too large for memory: no bitmap, a log line, and every call draws nothing.
TEST_F(SysDevDrawer, AreaTooLargeDrawsNothing) {
  testing_support::TLogCapture log;
  core::TRef<TMemoryDevDrawer> d = core::New<TMemoryDevDrawer>();
  EXPECT_NO_THROW(d->Setup(1, {0, 0, 200000, 200000}));
  EXPECT_FALSE(d->DIB());
  EXPECT_TRUE(log.Contains("GDI drawer: no bitmap"));
  core::TRef<raster::TImage> image = GradientImage(4, 4, false);
  TDrawTransform t = Placement(0, 0);
  d->InvalidateRect({0, 0, 100, 100});
  EXPECT_NO_THROW(d->FillRect({0, 0, 10, 10}, 0xFF000000));
  EXPECT_NO_THROW(d->FillRect({0, 0, 10, 10}, 0x80000000));
  EXPECT_NO_THROW(d->DrawBitmap(image.Get(), {0, 0, 100, 100}, t));
}

class WrongFormatDrawer : public TSysDevDrawer {
 protected:
  core::TRef<TSysBitmap> CreateDIB(int32_t W, int32_t H) override {
    return raster::CreateWrappedBitmap(W, H, raster::pfA8R8G8B8);
  }
};

TEST_F(SysDevDrawer, OtherFormatIsAnInternalError) {
  core::TRef<WrongFormatDrawer> d = core::New<WrongFormatDrawer>();
  EXPECT_THROW(d->Setup(0, {0, 0, 4, 4}), core::EAssertionFailed);
  EXPECT_EQ(AlphaFormatOf(raster::pfR8G8B8), raster::pfA8R8G8B8.Get());
  EXPECT_EQ(AlphaFormatOf(raster::pfB8G8R8), raster::pfA8B8G8R8.Get());
  EXPECT_THROW(AlphaFormatOf(raster::pfA8R8G8B8), core::EAssertionFailed);
}

class BgrDrawer : public TSysDevDrawer {
 protected:
  core::TRef<TSysBitmap> CreateDIB(int32_t W, int32_t H) override {
    return raster::CreateWrappedBitmap(W, H, raster::pfB8G8R8);
  }
};

// A half fill on a "B8G8R8" bitmap blends in that byte order (R, G, B in memory).
TEST_F(SysDevDrawer, HalfFillBlendsOnBgrBitmaps) {
  core::TRef<BgrDrawer> d = core::New<BgrDrawer>();
  d->Setup(0, {0, 0, 4, 2});
  d->FillRect({0, 0, 4, 2}, 0xFF000000);
  d->FillRect({1, 0, 3, 1}, 0x80FF4020);  // red FF, green 40, blue 20
  const uint8_t* p = d->DIB()->ScanLines8(0) + 3;
  EXPECT_EQ(p[0], 0xFF * 128 / 256);  // red first in memory
  EXPECT_EQ(p[1], 0x40 * 128 / 256);
  EXPECT_EQ(p[2], 0x20 * 128 / 256);
  EXPECT_EQ(d->DIB()->ScanLines8(1)[3], 0);  // outside the fill
}

// Turned and mirrored pictures on a "B8G8R8" bitmap are drawn as on an
// "R8G8B8" one, byte order aside: none of them loses its turn.
TEST_F(SysDevDrawer, TurnedPicturesOnBgrBitmapsMatchTheRgbDrawing) {
  const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  struct TCase {
    bool Alpha;
    core::TFlatVector X, Y;
    float Opacity;
  };
  const TCase cases[] = {{false, {c, s}, {-s, c}, 1},
                         {true, {c, s}, {-s, c}, 0.5f},
                         {false, {-1, 0}, {0, 1}, 1},
                         {true, {2, 0}, {0, -1}, 1},
                         {false, {0, 1}, {1, 0}, 0.7f}};
  for (const TCase& k : cases) {
    core::TRef<TMemoryDevDrawer> rgb = core::New<TMemoryDevDrawer>();
    core::TRef<BgrDrawer> bgr = core::New<BgrDrawer>();
    core::TRef<raster::TImage> image = GradientImage(16, 12, k.Alpha);
    for (TSysDevDrawer* d :
         {static_cast<TSysDevDrawer*>(rgb.Get()), static_cast<TSysDevDrawer*>(bgr.Get())}) {
      d->Setup(0, {0, 0, 40, 30});
      d->InvalidateRect({0, 0, 40, 30});
      d->FillRect({0, 0, 40, 30}, 0xFF305070);
      TDrawTransform t = Placement(20, 8, k.X, k.Y, k.Opacity);
      d->DrawBitmap(image.Get(), {3, 2, 37, 28}, t);
      core::Free(t.Link);
    }
    int32_t changed = 0, differ = 0;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        const uint8_t* a = rgb->DIB()->ScanLines8(y) + 3 * x;
        const uint8_t* b = bgr->DIB()->ScanLines8(y) + 3 * x;
        changed += a[0] != 0x70 || a[1] != 0x50 || a[2] != 0x30;
        differ += a[0] != b[2] || a[1] != b[1] || a[2] != b[0];
      }
    EXPECT_GT(changed, 40) << k.X.X << " " << k.X.Y;
    EXPECT_EQ(differ, 0) << k.X.X << " " << k.X.Y;
  }
}

// A 100 x 50 picture with axes (2, 0) and (0, -1) at (10, 100) covers (10, 50, 210, 100).
TEST_F(SysDevDrawer, MirroredStretchCoversItsRectangle) {
  core::TRef<TMemoryDevDrawer> d = core::New<TMemoryDevDrawer>();
  d->Setup(0, {0, 0, 240, 120});
  d->InvalidateRect({0, 0, 240, 120});
  d->FillRect({0, 0, 240, 120}, 0xFF000000);
  core::TRef<raster::TImage> image = GradientImage(100, 50, false);
  TDrawTransform t = Placement(10, 100, {2, 0}, {0, -1});
  d->DrawBitmap(image.Get(), {0, 0, 240, 120}, t);
  TRect drawn{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 240; ++x)
      if (d->DIB()->ScanLines8(y)[3 * x + 2] != 0)  // red is 100 or more in the picture
        drawn =
            UniteDrawRects(drawn.Left == INT32_MAX ? TRect{x, y, x + 1, y + 1} : drawn, {x, y, x + 1, y + 1});
  EXPECT_EQ(drawn, (TRect{10, 50, 210, 100}));
  core::Free(t.Link);
}

// A stretch keeps one scaled copy in the link; another object there is replaced.
TEST_F(SysDevDrawer, StretchKeepsOneScaledCopy) {
  core::TRef<TMemoryDevDrawer> d = core::New<TMemoryDevDrawer>();
  d->Setup(0, {0, 0, 100, 100});
  d->InvalidateRect({0, 0, 100, 100});
  core::TRef<raster::TImage> image = GradientImage(10, 10, false);
  TDrawTransform t = Placement(0, 0, {3, 0}, {0, 2});
  t.Link = core::Create<core::TRefObject>();
  d->DrawBitmap(image.Get(), {0, 0, 100, 100}, t);
  auto* tag = dynamic_cast<TSysImageTag*>(t.Link);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->Image.Get(), image.Get());
  ASSERT_TRUE(tag->Bitmap);
  EXPECT_EQ(tag->Bitmap->Width(), 30);
  EXPECT_EQ(tag->Bitmap->Height(), 20);
  TSysBitmap* copy = tag->Bitmap;
  d->DrawBitmap(image.Get(), {0, 0, 100, 100}, t);
  EXPECT_EQ(tag->Bitmap, copy);  // the same size: not resampled again
  core::Free(t.Link);
}

// The scaled copy belongs to its picture: while the copy is kept the picture
// stays alive, so no later picture can take its address and be shown as the
// old copy; another picture at the same size is resampled.
TEST_F(SysDevDrawer, AScaledCopyIsKeyedByItsPictureNotItsAddress) {
  core::TRef<TMemoryDevDrawer> d = core::New<TMemoryDevDrawer>();
  d->Setup(0, {0, 0, 40, 40});
  d->InvalidateRect({0, 0, 40, 40});
  TDrawTransform t = Placement(0, 0, {2, 0}, {0, 2});
  raster::TImage* first = nullptr;
  {
    core::TRef<raster::TImage> image = GradientImage(10, 10, false);
    first = image.Get();
    d->DrawBitmap(image.Get(), {0, 0, 40, 40}, t);
    EXPECT_EQ(image->RefCount(), 2);  // the caller's and the copy's
  }
  auto* tag = dynamic_cast<TSysImageTag*>(t.Link);
  ASSERT_TRUE(tag);
  ASSERT_EQ(tag->Image.Get(), first);  // still alive: its address is not free
  core::TRef<raster::TImage> other = GradientImage(10, 10, true);
  EXPECT_NE(other.Get(), first);
  d->DrawBitmap(other.Get(), {0, 0, 40, 40}, t);
  EXPECT_EQ(tag->Image.Get(), other.Get());
  EXPECT_EQ(other->RefCount(), 2);
  core::Free(t.Link);
  EXPECT_EQ(other->RefCount(), 1);
}

// Opacities outside 0 .. 1, NaN and huge positions draw safely.
TEST_F(SysDevDrawer, OddTransformsAreSafe) {
  core::TRef<TMemoryDevDrawer> d = core::New<TMemoryDevDrawer>();
  d->Setup(0, {0, 0, 20, 20});
  d->InvalidateRect({0, 0, 20, 20});
  core::TRef<raster::TImage> image = GradientImage(8, 8, true);
  for (float v : {NAN, -1.0f, 7.0f, INFINITY, 3e38f}) {
    TDrawTransform t = Placement(v, 2, {1, 0}, {0, 1}, v);
    EXPECT_NO_THROW(d->DrawBitmap(image.Get(), {0, 0, 20, 20}, t));
    TDrawTransform s = Placement(2, 2, {v, 0}, {0, 1}, 1);
    EXPECT_NO_THROW(d->DrawBitmap(image.Get(), {0, 0, 20, 20}, s));
    core::Free(s.Link);
  }
  EXPECT_EQ(RoundHalfEven(2.5f), 2);
  EXPECT_EQ(RoundHalfEven(3.5f), 4);
  EXPECT_EQ(RoundHalfEven(NAN), 0);
  EXPECT_EQ(RoundHalfEven(-1e30f), INT32_MIN);
}

// Turned placements with axes that are NaN, infinite or huge go through the
// affine drawer: nothing to fear, and nothing outside the clip changes.
TEST_F(SysDevDrawer, TurnedOddAxesAreSafe) {
  core::TRef<TMemoryDevDrawer> d = core::New<TMemoryDevDrawer>();
  d->Setup(0, {0, 0, 20, 20});
  d->InvalidateRect({0, 0, 20, 20});
  d->FillRect({0, 0, 20, 20}, 0xFF102030);
  core::TRef<raster::TImage> image = GradientImage(8, 8, true);
  const float odd[] = {NAN, INFINITY, -INFINITY, 3e38f, -3e38f, 1e-30f};
  for (float v : odd) {
    for (const auto& axes : {std::pair<core::TFlatVector, core::TFlatVector>{{0.8f, v}, {-0.6f, 0.8f}},
                             std::pair<core::TFlatVector, core::TFlatVector>{{v, 0.6f}, {-0.6f, v}},
                             std::pair<core::TFlatVector, core::TFlatVector>{{v, v}, {v, v}}}) {
      TDrawTransform t = Placement(5, 5, axes.first, axes.second, 1);
      EXPECT_NO_THROW(d->DrawBitmap(image.Get(), {2, 2, 12, 12}, t)) << v;
      core::Free(t.Link);
    }
  }
  TSysBitmap* dib = d->DIB();
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x)
      if (x < 2 || x >= 12 || y < 2 || y >= 12) {
        ASSERT_EQ(dib->ScanLines8(y)[3 * x], 0x30) << x << "," << y;
      }
}

class TSysDevDrawerTestForm : public TDrawnForm {
 public:
  TWindowHandle FormWindow() const override { return 77; }
  TPoint FormClientToScreen(TPoint P) const override { return {P.X + 5, P.Y + 6}; }
};

bool g_HookCalled = false;
TFormDrawerHook g_Previous = nullptr;
bool TestHook(TDrawnForm* Form, bool Accelerated) {
  g_HookCalled = true;
  return g_Previous ? g_Previous(Form, Accelerated) : false;
}

TEST(DrawDevice2, TakesTheFormsWindowAndHooksChain) {
  TSysDevDrawerTestForm form;
  core::TRef<TDrawDevice2> device = core::New<TDrawDevice2>(&form);
  EXPECT_EQ(device->WindowHandle, 77u);
  EXPECT_EQ(device->Form, &form);
  const TFormDrawerHook before = FormDrawerHook();
  g_Previous = InstallFormDrawerHook(&TestHook);
  EXPECT_EQ(g_Previous, before);
  EXPECT_EQ(FormDrawerHook(), &TestHook);
  FormDrawerHook()(&form, false);
  EXPECT_TRUE(g_HookCalled);
  InstallFormDrawerHook(before);
}

// --- the blends -----------------------------------------------------------------

TEST(Blend24, PartValues) {
  raster::EnsureRasterUnits();
  core::TRef<raster::TSysDirectWrapper> dest = raster::CreateWrappedBitmap(1, 1, raster::pfR8G8B8);
  core::TRef<raster::TSysDirectWrapper> src = raster::CreateWrappedBitmap(1, 1, raster::pfR8G8B8);
  src->FillRect({0, 0, 1, 1}, 0xFFFFFFFF);
  BlendConst24(dest.Get(), src.Get(), {0, 0, 1, 1}, {0, 0}, 128);
  EXPECT_EQ(dest->ScanLines8(0)[0], 127);
  core::TRef<raster::TSysDirectWrapper> dest2 = raster::CreateWrappedBitmap(1, 1, raster::pfR8G8B8);
  core::TRef<raster::TSysDirectWrapper> src32 = raster::CreateWrappedBitmap(1, 1, raster::pfA8R8G8B8);
  src32->FillRect({0, 0, 1, 1}, 0xFFFFFFFF);
  BlendAlpha24(dest2.Get(), src32.Get(), {0, 0, 1, 1}, {0, 0}, 256);  // k = 255
  EXPECT_EQ(dest2->ScanLines8(0)[1], 254);
  EXPECT_THROW(BlendConst24(dest.Get(), src.Get(), {0, 0, 2, 1}, {0, 0}, 128), core::EAssertionFailed);
  EXPECT_THROW(BlendAlpha24(dest2.Get(), src32.Get(), {0, 0, 1, 1}, {1, 0}, 128), core::EAssertionFailed);
}

// Every level gives the scalar bytes, over every weight and odd lengths.
TEST(Blend24, EveryLevelMatchesScalar) {
  std::vector<uint8_t> source(4 * 300), base(3 * 300);
  uint32_t seed = 12345;
  auto next = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
  for (auto& v : source) v = next();
  for (auto& v : base) v = next();
  for (int i = 0; i < 40; ++i) source[4 * i + 3] = i < 20 ? 0 : 255;  // the k = 0 and opaque pixels
  for (int32_t d : {0, 1, 64, 127, 128, 200, 255, 256}) {
    for (int32_t count : {0, 1, 15, 16, 17, 31, 32, 33, 47, 64, 100, 300}) {
      std::vector<uint8_t> want = base, wantConst = base;
      {
        const core::TSimdLevelScope level(core::TSimdLevel::Scalar);
        BlendAlphaRow24(want.data(), source.data(), count, d);
        BlendConstRow24(wantConst.data(), source.data(), count, d);
      }
      for (core::TSimdLevel l : {core::TSimdLevel::SSE2, core::TSimdLevel::AVX2}) {
        if (l > core::MaxSimdLevel()) continue;
        const core::TSimdLevelScope level(l);
        std::vector<uint8_t> got = base, gotConst = base;
        BlendAlphaRow24(got.data(), source.data(), count, d);
        BlendConstRow24(gotConst.data(), source.data(), count, d);
        EXPECT_EQ(got, want) << core::SimdLevelName(l) << " alpha d=" << d << " count=" << count;
        EXPECT_EQ(gotConst, wantConst) << core::SimdLevelName(l) << " const d=" << d << " count=" << count;
      }
    }
  }
}

// Rows holding runs of fully transparent pixels (whole vector steps of them
// write nothing) and every length up to a few steps, so that each short row
// end is seen: every level gives the scalar bytes and nothing past the row.
TEST(Blend24, TransparentRunsAndEveryRowEndMatchScalar) {
  constexpr int32_t kPixels = 200;
  std::vector<uint8_t> source(4 * kPixels), base(3 * kPixels + 16);
  uint32_t seed = 4242;
  auto next = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
  for (auto& v : source) v = next();
  for (auto& v : base) v = next();
  // Transparent runs: one over a whole aligned step, one across two steps,
  // one ending a step early; single transparent pixels elsewhere.
  for (int32_t i = 0; i < kPixels; ++i)
    if ((i >= 32 && i < 64) || (i >= 80 && i < 130) || (i >= 160 && i < 191) || i % 7 == 0)
      source[4 * i + 3] = 0;
  for (int32_t d : {1, 128, 255, 256}) {
    for (int32_t start : {0, 1, 5, 32}) {
      for (int32_t count = 0; start + count <= kPixels && count <= 100; ++count) {
        std::vector<uint8_t> want = base;
        {
          const core::TSimdLevelScope level(core::TSimdLevel::Scalar);
          BlendAlphaRow24(want.data(), source.data() + 4 * start, count, d);
        }
        for (core::TSimdLevel l : {core::TSimdLevel::SSE2, core::TSimdLevel::AVX2}) {
          if (l > core::MaxSimdLevel()) continue;
          const core::TSimdLevelScope level(l);
          std::vector<uint8_t> got = base;
          BlendAlphaRow24(got.data(), source.data() + 4 * start, count, d);
          ASSERT_EQ(got, want) << core::SimdLevelName(l) << " d=" << d << " start=" << start
                               << " count=" << count;
        }
      }
    }
  }
}

// Rows that end exactly where their memory ends, starting at an odd address:
// the vector steps and the overlapping last step must not touch a byte past
// either row (the sanitizer builds see a stray read or write), and every
// length gives the scalar bytes.
TEST(Blend24, RowsEndingWhereTheirMemoryEndsAtEveryLevel) {
  uint32_t seed = 9001;
  auto next = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
  for (int32_t count = 0; count <= 100; ++count) {
    // One spare byte in front, so the rows start unaligned and end at the end.
    std::vector<uint8_t> source(4 * size_t(count) + 1), base(3 * size_t(count) + 1);
    for (auto& v : source) v = next();
    for (auto& v : base) v = next();
    for (int32_t i = 0; i < count; i += 3) source[1 + 4 * i + 3] = 0;
    for (int32_t d : {0, 100, 256}) {
      std::vector<uint8_t> want = base, wantConst = base;
      {
        const core::TSimdLevelScope level(core::TSimdLevel::Scalar);
        BlendAlphaRow24(want.data() + 1, source.data() + 1, count, d);
        BlendConstRow24(wantConst.data() + 1, source.data() + 1 + count, count, d);
      }
      for (core::TSimdLevel l : {core::TSimdLevel::SSE2, core::TSimdLevel::AVX2}) {
        if (l > core::MaxSimdLevel()) continue;
        const core::TSimdLevelScope level(l);
        std::vector<uint8_t> got = base, gotConst = base;
        BlendAlphaRow24(got.data() + 1, source.data() + 1, count, d);
        BlendConstRow24(gotConst.data() + 1, source.data() + 1 + count, count, d);
        ASSERT_EQ(got, want) << core::SimdLevelName(l) << " alpha d=" << d << " count=" << count;
        ASSERT_EQ(gotConst, wantConst) << core::SimdLevelName(l) << " const d=" << d << " count=" << count;
      }
    }
  }
}

// Values computed apart (python3, integer arithmetic): per channel
// p + sign(s - p) * ((k * |s - p|) div 256), k the weight of the blend.
TEST(Blend24, ValuesComputedApart) {
  struct TCase {
    int32_t P, S, Alpha, D, WantAlpha, WantConst;  // WantConst -1: no constant blend
  };
  const TCase cases[] = {
      {0, 255, 255, 128, 126, 127}, {255, 0, 255, 128, 129, 128}, {200, 13, 77, 256, 144, 13},
      {13, 200, 77, 255, 68, 199},  {90, 91, 255, 256, 90, 91},   {91, 90, 255, 255, 91, 91},
      {250, 3, 1, 256, 250, 3},     {3, 250, 128, 1, 3, 3},       {17, 240, 200, 300, 191, -1},
  };
  for (core::TSimdLevel l : {core::TSimdLevel::Scalar, core::TSimdLevel::SSE2, core::TSimdLevel::AVX2}) {
    if (l > core::MaxSimdLevel()) continue;
    const core::TSimdLevelScope level(l);
    for (const TCase& c : cases) {
      // 40 equal pixels: the vector blocks and the scalar tail both see it.
      std::vector<uint8_t> dest(3 * 40, uint8_t(c.P)), src32(4 * 40, uint8_t(c.S)),
          src24(3 * 40, uint8_t(c.S));
      for (int i = 0; i < 40; ++i) src32[4 * i + 3] = uint8_t(c.Alpha);
      std::vector<uint8_t> destConst = dest;
      BlendAlphaRow24(dest.data(), src32.data(), 40, c.D);
      EXPECT_EQ(dest, std::vector<uint8_t>(3 * 40, uint8_t(c.WantAlpha)))
          << core::SimdLevelName(l) << " p=" << c.P << " s=" << c.S << " a=" << c.Alpha << " d=" << c.D;
      if (c.WantConst < 0) continue;
      BlendConstRow24(destConst.data(), src24.data(), 40, c.D);
      EXPECT_EQ(destConst, std::vector<uint8_t>(3 * 40, uint8_t(c.WantConst)))
          << core::SimdLevelName(l) << " p=" << c.P << " s=" << c.S << " d=" << c.D;
    }
  }
}

// Whole bitmaps at every level: DIB rows padded to 4 bytes, widths 0 .. 33,
// rectangles and source offsets at odd columns (rows start unaligned). Each
// result is the formula worked out per pixel here; everything outside the
// rectangle, the row padding included, stays as it was.
TEST(Blend24, PaddedRowsOddWidthsAndOffsetsAtEveryLevel) {
  raster::EnsureRasterUnits();
  uint32_t seed = 777;
  auto next = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
  auto fill = [&](raster::TDibBitmap* b) {
    uint8_t* base = b->Dib()->Bits();
    for (int64_t i = 0; i < int64_t(b->Dib()->Stride()) * b->Height(); ++i) base[i] = next();
  };
  auto mix = [](int32_t P, int32_t S, int32_t K) {
    return uint8_t(P + int32_t(std::trunc(K * (S - P) / 256.0)));
  };
  for (core::TSimdLevel l : {core::TSimdLevel::Scalar, core::TSimdLevel::SSE2, core::TSimdLevel::AVX2}) {
    if (l > core::MaxSimdLevel()) continue;
    const core::TSimdLevelScope level(l);
    for (int32_t w = 0; w <= 33; ++w) {
      for (int32_t d : {0, 77, 128, 255, 256, 999}) {
        for (const bool alpha : {false, true}) {
          if (!alpha && d > 256) continue;
          const int32_t destW = w + 3, srcW = w + 2, h = 3;
          core::TRef<raster::TDibBitmap> dest = raster::CreateDibBitmap(destW, h, 24);
          core::TRef<raster::TDibBitmap> src = raster::CreateDibBitmap(srcW, h, alpha ? 32 : 24);
          ASSERT_TRUE(dest && src);
          fill(dest.Get());
          fill(src.Get());
          const int64_t bytes = int64_t(dest->Dib()->Stride()) * h;
          const std::vector<uint8_t> before(dest->Dib()->Bits(), dest->Dib()->Bits() + bytes);
          const core::TRect rect{1, 1, 1 + w, 3};
          const core::TPoint offset{1, 0};
          if (alpha)
            BlendAlpha24(dest.Get(), src.Get(), rect, offset, d);
          else
            BlendConst24(dest.Get(), src.Get(), rect, offset, d);
          // The expected bytes: the old ones, with the rectangle worked out.
          std::vector<uint8_t> want = before;
          const uint8_t* base = dest->Dib()->Bits();
          for (int32_t y = rect.Top; y < rect.Bottom; ++y) {
            const uint8_t* s = src->ScanLines8(offset.Y + y - rect.Top) + src->BytesPerPixel() * offset.X;
            uint8_t* p = want.data() + (dest->ScanLines8(y) - base) + 3 * rect.Left;
            for (int32_t x = 0; x < w; ++x, p += 3, s += src->BytesPerPixel()) {
              const int32_t k = !alpha ? d : d > 255 ? s[3] : s[3] * d / 256;
              if (k == 0) continue;
              for (int c = 0; c < 3; ++c) p[c] = mix(p[c], s[c], k);
            }
          }
          const std::vector<uint8_t> got(base, base + bytes);
          ASSERT_EQ(got, want) << core::SimdLevelName(l) << " w=" << w << " d=" << d << " alpha=" << alpha;
        }
      }
    }
  }
}

}  // namespace
}  // namespace render3d
