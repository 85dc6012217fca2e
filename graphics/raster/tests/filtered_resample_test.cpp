/*
 * Checks ResampleFiltered on 8-bit grey bitmaps against a slow reference built here from the
 * filter formulas. Kernel and kSupports feed Convolve1, which ReferenceResample runs over the rows
 * and then the columns; the library may differ from that result by at most one grey level. Further
 * tests cover the lookup table for the output, equal bytes at three SIMD levels, the progress
 * callback with its abort flag, and the assertions for unusable sources and scales.
 */
#include "graphics/raster/filtered_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "core/simd_level.h"
#include "graphics/raster/tests/raster_test_support.h"

namespace raster {
namespace {

core::TRef<TDirectBitmap> RandomGray(int W, int H, uint32_t Seed) {
  core::TRef<TDirectBitmap> b = core::New<TDirectBitmap>(W, H, pfA8.Get());
  std::mt19937 random(Seed);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b->Lines8(y)[x] = uint8_t(random() % 256);
  return b;
}

// The published kernels, written out again here in double precision.
double Kernel(int F, double x) {
  const double a = std::fabs(x);
  auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v); };
  switch (F) {
    case 0:
      // Half-open, so a centre exactly between two samples takes one of them: at c = 0.5 sample 0
      // gives x = 0.5 and counts, sample 1 gives x = -0.5 and does not.
      return (x > -0.5 && x <= 0.5) ? 1 : 0;
    case 1:
      return a < 1 ? 1 - a : 0;
    case 2:
      return a < 1 ? 2 * a * a * a - 3 * a * a + 1 : 0;
    case 3:
      return a < 0.5 ? 0.75 - a * a : a < 1.5 ? 0.5 * (a - 1.5) * (a - 1.5) : 0;
    case 4:
      return a < 1 ? a * a * a / 2 - a * a + 2.0 / 3 : a < 2 ? std::pow(2 - a, 3) / 6 : 0;
    case 5:
      return a < 3 ? sinc(a) * sinc(a / 3) : 0;
    default: {
      // The cubic with B = C = 1/3; its two pieces meet at a = 1, where both give 1/18.
      const double b = 1.0 / 3, c = 1.0 / 3;
      if (a < 1) return ((12 - 9 * b - 6 * c) * a * a * a + (-18 + 12 * b + 6 * c) * a * a + (6 - 2 * b)) / 6;
      if (a < 2)
        return ((-b - 6 * c) * a * a * a + (6 * b + 30 * c) * a * a + (-12 * b - 48 * c) * a +
                (8 * b + 24 * c)) /
               6;
      return 0;
    }
  }
}
// Radius of each kernel at scale 1, indexed by the same filter number as the cases of Kernel; too
// small an entry would cut off weights.
const double kSupports[] = {0.5, 1, 1, 1.5, 2, 3, 2};

// One axis of the convolution: out[i] = sum of w * in[mirror(j)], limited to 0 .. 255.
std::vector<double> Convolve1(const std::vector<double>& In, int OutSize, int F, double Scale) {
  const int n = int(In.size());
  // Shrinking stretches the kernel over more source samples and f lowers the weights to match, so
  // that their sum stays near 1: filter 5 at scale 0.5 has width 6 and f 0.5. Enlarging leaves the
  // kernel as it is.
  const double width = Scale >= 1 ? kSupports[F] : kSupports[F] / Scale, f = Scale >= 1 ? 1 : Scale;
  std::vector<double> out(static_cast<size_t>(OutSize));
  for (int i = 0; i < OutSize; ++i) {
    const double c = i / Scale;
    double sum = 0;
    for (int j = int(std::floor(c - width)); j <= int(std::ceil(c + width)); ++j) {
      // The two edges mirror differently: -1 reads sample 1, without repeating the edge, while
      // with n = 23 index 23 reads 22, repeating it.
      int k = j < 0 ? -j : j;
      if (k >= n) k = 2 * n - k - 1;
      // One reflection is not enough when the window is wider than the picture: n = 2 and k = 5
      // give -2, which becomes 0.
      k = std::clamp(k, 0, n - 1);
      sum += Kernel(F, (c - j) * f) * f * In[size_t(k)];
    }
    // Limited after each axis, so overshoot from the rows is already cut off before the columns
    // are summed.
    out[size_t(i)] = std::clamp(sum, 0.0, 255.0);
  }
  return out;
}

// The rows are resampled to DW first, then each column of that result to DH. Values stay doubles
// between the passes and are rounded once at the end, into a row-major array of DW x DH.
std::vector<int> ReferenceResample(TDirectBitmap* S, int DW, int DH, int F, double Scale) {
  std::vector<std::vector<double>> rows;
  for (int y = 0; y < S->Height(); ++y) {
    std::vector<double> in(S->Lines8(y), S->Lines8(y) + S->Width());
    rows.push_back(Convolve1(in, DW, F, Scale));
  }
  std::vector<int> out(size_t(DW) * size_t(DH));
  for (int x = 0; x < DW; ++x) {
    std::vector<double> column;
    for (int y = 0; y < S->Height(); ++y) column.push_back(rows[size_t(y)][size_t(x)]);
    const std::vector<double> v = Convolve1(column, DH, F, Scale);
    for (int y = 0; y < DH; ++y) out[size_t(y * DW + x)] = int(std::lround(v[size_t(y)]));
  }
  return out;
}

TEST(FilteredResampleTest, EveryFilterMatchesADoublePrecisionConvolutionWithinOne) {
  core::TRef<TDirectBitmap> source = RandomGray(37, 23, 3);
  // A smooth part too, so that not every sum is clipped.
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 12; ++x) source->Lines8(y)[x] = uint8_t(x * 20 + y);
  const float scales[] = {0.37f, 0.5f, 1.0f, 1.7f};
  for (int f = 0; f < kResampleFilterCount; ++f)
    for (float scale : scales) {
      // lround takes halves away from zero: 37 x 23 at 0.5 becomes 19 x 12, at 0.37 it becomes 14
      // x 9.
      const int dw = int(std::lround(37 * scale)), dh = int(std::lround(23 * scale));
      core::TRef<TDirectBitmap> dest = core::New<TDirectBitmap>(dw, dh, pfA8.Get());
      ResampleFiltered(source.Get(), dest.Get(), TResampleFilter(f),
                       ResampleFilterSupport(TResampleFilter(f)), scale, nullptr, {}, {});
      const std::vector<int> reference = ReferenceResample(source.Get(), dw, dh, f, scale);
      int worst = 0;
      for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
          worst = std::max(worst, std::abs(int(dest->Lines8(y)[x]) - reference[size_t(y * dw + x)]));
      EXPECT_LE(worst, 1) << "filter " << f << " scale " << scale;
    }
}

TEST(FilteredResampleTest, FilterWeightsAreThePublishedOnes) {
  for (int f = 0; f < kResampleFilterCount; ++f) {
    EXPECT_FLOAT_EQ(ResampleFilterSupport(TResampleFilter(f)), float(kSupports[f]));
    // Steps of 0.125 are exact in binary, so x lands precisely on the breaks of the kernels, such
    // as the box's -0.5 and 0.5, and the range runs past the largest support of 3.
    for (double x = -3.5; x <= 3.5; x += 0.125)
      EXPECT_NEAR(ResampleFilterWeight(TResampleFilter(f), x), Kernel(f, x), 1e-12) << f << " at " << x;
  }
}

TEST(FilteredResampleTest, OutputTableMapsTheSixteenBitResult) {
  core::TRef<TDirectBitmap> source = RandomGray(19, 17, 5);
  std::vector<uint8_t> inverse(4096);
  // Sixteen neighbouring entries share a value, from 255 at index 0 down to 0 at 4095.
  for (int i = 0; i < 4096; ++i) inverse[size_t(i)] = uint8_t(255 - i / 16);
  core::TRef<TDirectBitmap> plain = core::New<TDirectBitmap>(19, 17, pfA8.Get());
  core::TRef<TDirectBitmap> mapped = core::New<TDirectBitmap>(19, 17, pfA8.Get());
  ResampleFiltered(source.Get(), plain.Get(), TResampleFilter::Box, 0.5f, 1, nullptr, {}, {});
  ResampleFiltered(source.Get(), mapped.Get(), TResampleFilter::Box, 0.5f, 1, nullptr, inverse, {});
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 19; ++x) {
      // The box at scale 1 copies: value v is stored as round(v * 256.96), read as v.
      const int v = source->Lines8(y)[x];
      ASSERT_EQ(plain->Lines8(y)[x], v);
      // For v = 128 the word is 32891, the table index 2055 and the mapped byte 255 - 128 = 127.
      const int word = int(std::nearbyint(float(v) * 256.9607849121094f));
      ASSERT_EQ(mapped->Lines8(y)[x], inverse[size_t(std::nearbyint(float(word) * (4095.0f / 65535.0f)))]);
    }
}

TEST(FilteredResampleTest, EverySimdLevelGivesTheScalarBytes) {
  core::TRef<TDirectBitmap> source = RandomGray(301, 173, 9);
  std::vector<uint8_t> table(4096);
  // Adjacent entries differ, so an index off by one in a vector path changes the output byte.
  for (int i = 0; i < 4096; ++i) table[size_t(i)] = uint8_t((i * 7) % 256);
  // The widths 301, 517 and 9 are no multiples of 16, so vector code has a remainder to handle at
  // the end of a row; the scales shrink, keep and enlarge.
  struct TCase {
    int W, H;
    float Scale;
    bool Table;
  } cases[] = {{160, 97, 0.53f, false}, {301, 173, 1, true}, {517, 300, 1.73f, false}, {9, 5, 0.03f, true}};
  for (const TCase& c : cases)
    for (int f = 0; f < kResampleFilterCount; ++f) {
      std::vector<std::vector<uint8_t>> results;
      for (core::TSimdLevel level :
           {core::TSimdLevel::Scalar, core::TSimdLevel::SSE2, core::TSimdLevel::AVX2}) {
        core::TSimdLevelScope scope(level);
        core::TRef<TDirectBitmap> dest = core::New<TDirectBitmap>(c.W, c.H, pfA8.Get());
        ResampleFiltered(source.Get(), dest.Get(), TResampleFilter(f),
                         ResampleFilterSupport(TResampleFilter(f)), c.Scale, nullptr,
                         c.Table ? std::span<const uint8_t>(table) : std::span<const uint8_t>(), {});
        std::vector<uint8_t> bytes;
        // Only the W pixel bytes of each row are gathered, so padding cannot cause a difference.
        for (int y = 0; y < c.H; ++y) bytes.insert(bytes.end(), dest->Lines8(y), dest->Lines8(y) + c.W);
        results.push_back(bytes);
      }
      EXPECT_EQ(results[1], results[0]) << "sse2, filter " << f << ", " << c.W;
      EXPECT_EQ(results[2], results[0]) << "avx2, filter " << f << ", " << c.W;
    }
}

TEST(FilteredResampleTest, ProgressIsCalledAndAnAbortStopsTheWork) {
  core::TRef<TDirectBitmap> source = RandomGray(20, 10, 1);
  core::TRef<TDirectBitmap> dest = core::New<TDirectBitmap>(10, 5, pfA8.Get());
  int calls = 0;
  core::TRefObject* seen = nullptr;
  ResampleFiltered(source.Get(), dest.Get(), TResampleFilter::Triangle, 1, 0.5f, dest.Get(), {},
                   [&](core::TRefObject* Sender, bool&) {
                     seen = Sender;
                     ++calls;
                   });
  // Contributors of 10 columns, 10 source rows, contributors of 5 rows, 5 rows.
  EXPECT_EQ(calls, 10 + 10 + 5 + 5);
  EXPECT_EQ(seen, dest.Get());
  core::TRef<TDirectBitmap> untouched = core::New<TDirectBitmap>(10, 5, pfA8.Get());
  FillBitmapRect(untouched.Get(), {0, 0, 10, 5}, 0x77777777);
  calls = 0;
  // Calls 1 to 10 belong to the column contributors, so call 12 falls in the source rows, before a
  // destination row is written; the 0x77 fill must survive.
  ResampleFiltered(source.Get(), untouched.Get(), TResampleFilter::Triangle, 1, 0.5f, nullptr, {},
                   [&](core::TRefObject*, bool& Abort) { Abort = ++calls == 12; });
  EXPECT_EQ(calls, 12);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(untouched->Lines8(y)[x], 0x77);
}

TEST(FilteredResampleTest, SourcesBelowTwoByTwoAreRefused) {
  core::TRef<TDirectBitmap> thin = core::New<TDirectBitmap>(1, 10, pfA8.Get());
  core::TRef<TDirectBitmap> dest = core::New<TDirectBitmap>(4, 4, pfA8.Get());
  EXPECT_NE(testing::AssertionText([&] {
              ResampleFiltered(thin.Get(), dest.Get(), TResampleFilter::Box, 0.5f, 1, nullptr, {}, {});
            }).find("Source bitmap too small"),
            std::string::npos);
  // Large enough in size, so the refusal comes from the 32-bit format; the text of the assertion
  // is left open.
  core::TRef<TDirectBitmap> colour = core::New<TDirectBitmap>(4, 4, pfA8R8G8B8.Get());
  EXPECT_NE(testing::AssertionText([&] {
              ResampleFiltered(colour.Get(), dest.Get(), TResampleFilter::Box, 0.5f, 1, nullptr, {}, {});
            }),
            "(no assertion)");
}

TEST(FilteredResampleTest, ScalesNearZeroAreRefusedInsteadOfTakingMinutes) {
  // A 2 x 2 source into one pixel at a scale of 1e-7 would take forty million
  // taps for that pixel; a scale that maps the source onto it still works.
  core::TRef<TDirectBitmap> source = RandomGray(2, 2, 3);
  core::TRef<TDirectBitmap> dest = core::New<TDirectBitmap>(1, 1, pfA8.Get());
  EXPECT_NE(testing::AssertionText([&] {
              ResampleFiltered(source.Get(), dest.Get(), TResampleFilter::BSpline, 2, 1e-7f, nullptr, {}, {});
            }).find("Resampling window too large"),
            std::string::npos);
  EXPECT_EQ(testing::AssertionText([&] {
              ResampleFiltered(source.Get(), dest.Get(), TResampleFilter::Lanczos3, 3, 0.5f, nullptr, {}, {});
            }),
            "(no assertion)");
  // A 65536-wide row into one pixel at 1 / 65536.
  core::TRef<TDirectBitmap> wide = RandomGray(65536, 2, 4);
  // The window here reaches 3 * 65536 = 196608 samples to each side, and must still be accepted.
  EXPECT_EQ(testing::AssertionText([&] {
              ResampleFiltered(wide.Get(), dest.Get(), TResampleFilter::Lanczos3, 3, 1.0f / 65536, nullptr,
                               {}, {});
            }),
            "(no assertion)");
}

}  // namespace
}  // namespace raster
