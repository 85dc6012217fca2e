#include "graphics/raster/drop_shadow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/raster/sys_image.h"

namespace raster {
namespace {

// A Side x Side opaque square at (Offset, Offset) of an "A8" bitmap.
core::TRef<TDirectBitmap> Square(int Size, int Offset, int Side) {
  core::TRef<TDirectBitmap> b = core::New<TDirectBitmap>(Size, Size, pfA8.Get());
  FillBitmapRect(b.Get(), {Offset, Offset, Offset + Side, Offset + Side}, 0xFFFFFFFF);
  return b;
}

// The square blurred by a Gaussian of Sigma, at pixel centres.
double GaussianSquare(double X, double Y, double Lo, double Hi, double Sigma) {
  auto axis = [&](double V) {
    return 0.5 *
           (std::erf((Hi - V) / (Sigma * std::sqrt(2.0))) - std::erf((Lo - V) / (Sigma * std::sqrt(2.0))));
  };
  return 255 * axis(X) * axis(Y);
}

TEST(DropShadowTest, ShadowOfASquareIsItsGaussianBlur) {
  // Shrinking with the widened B-spline and enlarging with the B-spline each
  // add the variance (radius + 1)^2 / 3: sigma = (radius + 1) * sqrt(2 / 3).
  for (double radius : {2.0, 4.0, 7.0}) {
    core::TRef<TDropShadow> shadow = core::New<TDropShadow>();
    shadow->SetRadius(radius);
    EXPECT_DOUBLE_EQ(shadow->GetRadius(), radius);
    core::TRef<TDirectBitmap> source = Square(48, 12, 24);
    shadow->Compute(source.Get());
    const int m = int(std::ceil((radius + 1) * 2.5));
    ASSERT_TRUE(shadow->Mask);
    ASSERT_EQ(shadow->Mask->Width(), 48 + 2 * m);
    ASSERT_EQ(shadow->Mask->Height(), 48 + 2 * m);
    const double sigma = (radius + 1) * std::sqrt(2.0 / 3.0);
    const double lo = m + 12 - 0.5, hi = m + 36 - 0.5;
    double worst = 0;
    for (int y = 0; y < shadow->Mask->Height(); ++y)
      for (int x = 0; x < shadow->Mask->Width(); ++x)
        worst = std::max(worst, std::fabs(shadow->Mask->Lines8(y)[x] - GaussianSquare(x, y, lo, hi, sigma)));
    EXPECT_LE(worst, 12.0) << "radius " << radius;
  }
}

TEST(DropShadowTest, RadiusZeroSoftensSlightlyWithinAThreePixelMargin) {
  core::TRef<TDropShadow> shadow = core::New<TDropShadow>();
  shadow->SetRadius(0);
  core::TRef<TDirectBitmap> source = Square(10, 0, 10);
  shadow->Compute(source.Get());
  ASSERT_EQ(shadow->Mask->Width(), 16);
  EXPECT_EQ(shadow->Mask->Lines8(8)[8], 255);
  EXPECT_EQ(shadow->Mask->Lines8(0)[0], 0);
  EXPECT_GT(shadow->Mask->Lines8(8)[2], 0);    // just outside: a little shadow
  EXPECT_LT(shadow->Mask->Lines8(8)[3], 255);  // the edge pixel softened
}

TEST(DropShadowTest, ContourPresetReshapesTheMask) {
  core::TRef<TDirectBitmap> source = Square(40, 0, 40);
  core::TRef<TDropShadow> linear = core::New<TDropShadow>();
  core::TRef<TDropShadow> inverted = core::New<TDropShadow>();
  inverted->Curves.LoadPreset(2);  // "Cone - Inverted"
  linear->Compute(source.Get());
  inverted->Compute(source.Get());
  const TDirectBitmap* a = linear->Mask.Get();
  const TDirectBitmap* b = inverted->Mask.Get();
  int middles = 0;
  for (int x = 0; x < a->Width(); ++x) {
    const int v = a->Lines8(a->Height() / 2)[x], w = b->Lines8(a->Height() / 2)[x];
    if (v == 255) {
      EXPECT_GE(w, 250);
    }
    if (v == 0) {
      EXPECT_GE(w, 250);
    }
    if (v > 100 && v < 155) {
      EXPECT_LT(w, 80) << x;
      ++middles;
    }
  }
  EXPECT_GT(middles, 0);
}

// The contour table interpolates the curve linearly over 4096 entries. Two
// models computed apart: exact rational arithmetic (p = i * 255 div 4095,
// the weights 17i - 273p and 273q - 17i over 273), and single precision
// throughout. Where they agree the table must give that entry; where they
// part (a value within float error of a half, a few entries of arbitrary
// curves) either is the rule's answer. Every preset and some arbitrary curves.
TEST(DropShadowTest, CurveTableInterpolatesTheCurveExactly) {
  auto exact = [](const TCurvesData& C, int I) {
    const int p = I * 255 / 4095, q = std::min(p + 1, 255);
    const int64_t n = int64_t(17 * I - 273 * p) * C.Value(q) + int64_t(273 * q - 17 * I) * C.Value(p);
    return int(std::clamp<int64_t>((2 * n + 273) / 546, 0, 255));
  };
  auto single = [](const TCurvesData& C, int I) {
    const float down = 255.0f / 4095.0f, up = 4095.0f / 255.0f, i = float(I);
    const int p = std::min(int(i * down), 255), q = std::min(p + 1, 255);
    const float a = i - float(p) * up, b = float(q) * up - i;
    const float v = (a * float(C.Value(q)) + b * float(C.Value(p))) * down;
    return int(std::clamp(std::nearbyint(v), 0.0f, 255.0f));
  };
  std::vector<TCurvesData> curves;
  for (int preset = 1; preset <= 9; ++preset) {
    curves.emplace_back();
    curves.back().LoadPreset(preset);
  }
  uint32_t x = 5;
  for (int k = 0; k < 6; ++k) {
    TCurvesData c;
    c.PresetIndex = -1;
    for (auto& v : c.Table) v = uint8_t((x = x * 1103515245u + 12345) >> 24);
    if (k % 2) std::sort(c.Table.begin(), c.Table.end());
    curves.push_back(c);
  }
  int agreed = 0, parted = 0;
  for (size_t n = 0; n < curves.size(); ++n) {
    const std::vector<uint8_t> table = DropShadowCurveTable(curves[n]);
    ASSERT_EQ(table.size(), 4096u);
    for (int i = 0; i < 4096; ++i) {
      const int e = exact(curves[n], i), f = single(curves[n], i), got = table[size_t(i)];
      if (e == f) {
        ++agreed;
        ASSERT_EQ(got, e) << "curve " << n << " entry " << i;
      } else {
        ++parted;
        ASSERT_TRUE(got == e || got == f) << "curve " << n << " entry " << i << ": " << got << " not " << e << "/" << f;
      }
    }
    // Entry 4095 lies at p = q = 255, where both weights are 0.
    EXPECT_EQ(table[4095], 0) << n;
    // Each multiple of 273 is the curve's own value at a seventeenth step.
    for (int k = 0; k < 15; ++k) EXPECT_EQ(table[size_t(273 * k)], curves[n].Value(17 * k)) << n << " " << k;
  }
  EXPECT_GT(agreed, 100 * parted);
}

TEST(DropShadowTest, ProducerColoursTheMaskAndKeepsTheName) {
  core::TRef<TDirectBitmap> picture = core::New<TDirectBitmap>(20, 10, pfA8R8G8B8.Get());
  FillBitmapRect(picture.Get(), {5, 2, 15, 8}, 0xFF00FF00);
  core::TRef<TImage> image = CreateImageFromBitmap(picture.Detach(), true, u"pic.png");
  core::TRef<TShadowProducer> producer = core::New<TShadowProducer>();
  producer->Colour = MakeFColorA(200, 100, 50, 128);
  producer->Radius = 1;
  core::TRef<TImage> shadow = producer->MakeShadow(image.Get());
  ASSERT_TRUE(shadow);
  EXPECT_EQ(shadow->Params().Name, u"pic.png");
  TDirectBitmap* b = shadow->GetDirectBitmap();
  TDirectBitmap* mask = producer->DropShadow()->Mask.Get();
  ASSERT_EQ(b->Width(), 20 + 2 * 5);
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) {
      const int v = mask->Lines8(y)[x];
      ASSERT_EQ(b->Lines32(y)[x], MakeFColorA(200, 100, 50, uint8_t(v * 128 / 255))) << x << "," << y;
    }
  int rows = 0;
  producer->Progress = [&](core::TRefObject*, bool& Abort) { Abort = ++rows == 3; };
  EXPECT_FALSE(producer->MakeShadow(image.Get()));
}

}  // namespace
}  // namespace raster
