// Colour management on a 4000 x 3000 picture: the single-colour lattice of a
// profile (sRGB to Adobe RGB) over every pixel against Little CMS's own
// cmsDoTransform of the same pixels, and the picture transform (made and
// run per picture) against the library's transform made and run the same way.
// Ratios are printed by the shared reporter after the table.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/simd_level.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/codecs/icc_color_profile.h"
#include "graphics/raster/builtin_profiles.h"
#include "graphics/raster/color_profile.h"

namespace {

// Converts one picture of 12 million pixels from sRGB to a second profile, in two pairs of
// benchmarks. The lattice pair prepares its conversion before timing and measures only the pixels,
// reading Picture and writing to a separate buffer. The picture pair works on a bitmap copy and
// makes its transform anew in each iteration, so the setup is part of the result. Picture and
// Target are made on first use and shared, which gives both libraries the same input and the same
// profile data.
constexpr int32_t kWidth = 4000, kHeight = 3000;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

const std::vector<raster::TFColor>& Picture() {
  static const std::vector<raster::TFColor> picture = [] {
    std::vector<raster::TFColor> p(kPixels);
    // The fixed seed makes the same noise, and so the same picture, in every run.
    std::mt19937 random(7);
    // A photo-like picture: smooth gradients with noise.
    for (size_t i = 0; i < kPixels; ++i) {
      const size_t x = i % kWidth, y = i / kWidth;
      const uint32_t n = random() & 15;
      // Noise of 0 to 15 is added before the cut to 8 bits, so the brightest parts of the first
      // two gradients wrap: at x = 3999 the gradient is 254, and 254 + 15 = 269 becomes 13. The
      // diagonal one peaks at 222 and stays below 256.
      p[i] = raster::TFColor{uint8_t((x * 255 / kWidth + n) & 255), uint8_t((y * 255 / kHeight + n) & 255),
                             uint8_t(((x + y) * 127 / kWidth + n) & 255)};
    }
    return p;
  }();
  return picture;
}

raster::TColorProfile* Target() {
  // The static reference keeps the profile alive, so callers may use the plain pointer without
  // holding a reference of their own.
  static core::TRef<raster::TColorProfile> target =
      raster::NewColorProfile(raster::kAdobeRGBProfile, u"adobe");
  return target.Get();
}

void BM_Lattice(benchmark::State& State, core::TSimdLevel Level) {
  // The level asked for is capped at what the machine supports, so the "best" entry still runs on
  // a processor without AVX2. The scope object is named so that it lasts for the whole function; a
  // temporary would end on this line.
  core::TSimdLevelScope scope(std::min(Level, core::MaxSimdLevel()));
  std::vector<raster::TFColor> out(kPixels);
  raster::TColorProfile::ConvertColors(Target(), out.data(), Picture().data(), 1);  // builds the lattice
  for (auto _ : State) {
    raster::TColorProfile::ConvertColors(Target(), out.data(), Picture().data(), int32_t(kPixels));
    benchmark::DoNotOptimize(out.data());
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(kPixels));
}

// Little CMS gets the same profile bytes our side uses. Both profiles can be closed as soon as the
// transform exists, as it doesn't need them afterwards; the caller owns the transform and must
// delete it.
cmsHTRANSFORM MakeLcmsTransform() {
  const core::TByteDynArray& srgb = raster::SRGBColorProfile()->Data;
  cmsHPROFILE in = cmsOpenProfileFromMem(srgb.Data(), cmsUInt32Number(srgb.Length()));
  cmsHPROFILE out = cmsOpenProfileFromMem(Target()->Data.Data(), cmsUInt32Number(Target()->Data.Length()));
  // TYPE_BGR_8 is three bytes a pixel without padding, which is how the TFColor arrays are passed
  // in.
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return t;
}

void BM_LcmsDoTransform(benchmark::State& State) {
  std::vector<raster::TFColor> out(kPixels);
  // Made before the loop, to match the lattice that BM_Lattice builds ahead of its own timing.
  cmsHTRANSFORM t = MakeLcmsTransform();
  for (auto _ : State) {
    cmsDoTransform(t, Picture().data(), out.data(), cmsUInt32Number(kPixels));
    benchmark::DoNotOptimize(out.data());
  }
  cmsDeleteTransform(t);
  State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(kPixels));
}

core::TRef<raster::TDirectBitmap> PictureBitmap() {
  core::TRef<raster::TDirectBitmap> b = core::New<raster::TDirectBitmap>(kWidth, kHeight, raster::pfR8G8B8);
  // Row by row through Lines24, so the copy doesn't depend on how the bitmap pads or orders its
  // rows. Row y starts at pixel y * 4000 of the picture.
  for (int32_t y = 0; y < kHeight; ++y)
    std::copy_n(Picture().data() + size_t(y) * kWidth, kWidth, b->Lines24(y));
  return b;
}

void BM_PictureTransform(benchmark::State& State) {
  core::TRef<raster::TDirectBitmap> b = PictureBitmap();
  for (auto _ : State) {
    // Made inside the loop on purpose: this pair measures what a single picture costs, setup
    // included.
    core::TRef<raster::TColorTransform> t = raster::GetColorTransform(nullptr, Target());
    benchmark::DoNotOptimize(t->TransformBitmap(b.Get()));
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(kPixels));
}

void BM_LcmsPicture(benchmark::State& State) {
  core::TRef<raster::TDirectBitmap> b = PictureBitmap();
  for (auto _ : State) {
    cmsHTRANSFORM t = MakeLcmsTransform();
    // Source and destination are the same row, which works because both formats take three bytes a
    // pixel. Going by rows keeps any padding between them out of the conversion.
    for (int32_t y = 0; y < kHeight; ++y) cmsDoTransform(t, b->Lines24(y), b->Lines24(y), kWidth);
    cmsDeleteTransform(t);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(kPixels));
}

// The same function is registered twice with different levels; only the names tell the two results
// apart.
BENCHMARK_CAPTURE(BM_Lattice, best, core::TSimdLevel::AVX2)->Name("Lattice4000x3000/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lattice, scalar, core::TSimdLevel::Scalar)
    ->Name("Lattice4000x3000/xyl_scalar")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LcmsDoTransform)->Name("Lattice4000x3000/lcms")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureTransform)->Name("Picture4000x3000/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LcmsPicture)->Name("Picture4000x3000/lcms")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  codecs::EnsureCodecUnits();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"lcms"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%dx%d, 8-bit blue-green-red, sRGB to an Adobe RGB-compatible profile, perceptual)\n", kWidth,
              kHeight);
  reporter.PrintRatios();
  // Asked for by name, so that the scalar level is measured against the same Little CMS result as
  // the fast one.
  reporter.PrintRatio("Lattice4000x3000/xyl_scalar", "Lattice4000x3000/lcms", "Lattice4000x3000 scalar");
  std::printf("The lattice loop runs eight colours at a time on AVX2 (trilinear over 8 grid points, 16-bit\n"
              "weights), one at a time on the scalar level; both give the same bytes.\n");
  benchmark::Shutdown();
  return 0;
}
