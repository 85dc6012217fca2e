// The raster effects against the libraries that do the same work, in the same
// run: ResampleFiltered with Lanczos 3 from 4000 x 3000 to 1920 x 1080 (one
// byte per pixel, the scale of the shorter side on both axes) against
// swscale's SWS_LANCZOS on GRAY8 and ImageMagick's -filter Lanczos -resize
// (a process started per iteration, reading and writing raw gray files in
// /tmp), at each instruction-set level; and the drop shadow of a 1920 x 1080
// layer against the same shrink-and-enlarge done by swscale's bicubic scaler.
// After the table the ratios (our time / theirs; below 1 is faster) follow.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/simd_level.h"
#include "graphics/raster/drop_shadow.h"
#include "graphics/raster/filtered_resample.h"

namespace {

using namespace raster;

// The float cast keeps the division from being done on integers, which would give 0. The scale is
// 1080 / 3000 = 0.36, and applied to the width it gives 4000 x 0.36 = 1440 columns.
constexpr int kSourceWidth = 4000, kSourceHeight = 3000, kDestWidth = 1920, kDestHeight = 1080;
constexpr float kScale = float(kDestHeight) / kSourceHeight;
constexpr int kLayerWidth = 1920, kLayerHeight = 1080;
constexpr double kShadowRadius = 8;

// A photo-like gray picture: gradients with noise.
TDirectBitmap* Picture() {
  // Built on the first call and kept by the static reference, so the raw pointer returned below
  // stays valid for later benchmarks.
  static core::TRef<TDirectBitmap> picture = [] {
    core::TRef<TDirectBitmap> b = core::New<TDirectBitmap>(kSourceWidth, kSourceHeight, pfA8.Get());
    for (int y = 0; y < kSourceHeight; ++y)
      for (int x = 0; x < kSourceWidth; ++x) {
        // The products wrap modulo 2^32, which is defined for unsigned values. The shift by 27
        // leaves the top five bits, a value from 0 to 31.
        const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 27;
        // Multiplying before dividing keeps the integer gradients from collapsing to 0: x = 2000
        // gives 2000 * 200 / 4000 = 100 and y = 1500 gives 1500 * 50 / 3000 = 25.
        b->Lines8(y)[x] = uint8_t((x * 200 / kSourceWidth + y * 50 / kSourceHeight) + noise);
      }
    return b;
  }();
  return picture.Get();
}

// Copies row by row through Lines8, so the result has no gap between rows whatever the bitmap's
// own layout. Both the stride passed in Swscale and the headerless file read by convert depend on
// that.
std::vector<uint8_t> Contiguous(TDirectBitmap* B) {
  std::vector<uint8_t> out(size_t(B->Width()) * size_t(B->Height()));
  for (int y = 0; y < B->Height(); ++y)
    std::memcpy(&out[size_t(y) * size_t(B->Width())], B->Lines8(y), size_t(B->Width()));
  return out;
}

void Resample(benchmark::State& State, core::TSimdLevel Level) {
  // A named object, so the level holds until the function returns and spans the timed loop.
  core::TSimdLevelScope scope(Level);
  TDirectBitmap* source = Picture();
  // Allocated before the loop, so the time covers resampling into an existing bitmap; Swscale
  // prepares its output buffer the same way.
  core::TRef<TDirectBitmap> dest = core::New<TDirectBitmap>(kDestWidth, kDestHeight, pfA8.Get());
  for (auto _ : State) {
    ResampleFiltered(source, dest.Get(), TResampleFilter::Lanczos3, 3, kScale, nullptr, {}, {});
    benchmark::DoNotOptimize(dest->Lines8(0)[0]);
  }
}
void BM_Ours_Resample(benchmark::State& State) { Resample(State, core::MaxSimdLevel()); }
void BM_Ours_ResampleScalar(benchmark::State& State) { Resample(State, core::TSimdLevel::Scalar); }

// In must hold SW * SH bytes with rows packed tightly, because the source stride is SW. The
// context is created once before the loop, which keeps its setup out of the measured time.
void Swscale(benchmark::State& State, int SW, int SH, int DW, int DH, int Flags,
             const std::vector<uint8_t>& In) {
  std::vector<uint8_t> out(size_t(DW) * size_t(DH));
  SwsContext* context =
      sws_getContext(SW, SH, AV_PIX_FMT_GRAY8, DW, DH, AV_PIX_FMT_GRAY8, Flags, nullptr, nullptr, nullptr);
  const uint8_t* src[1] = {In.data()};
  const int srcStride[1] = {SW};
  uint8_t* dst[1] = {out.data()};
  const int dstStride[1] = {DW};
  for (auto _ : State) {
    // The slice starts at row 0 and has SH rows, so one call scales the whole picture.
    sws_scale(context, src, srcStride, 0, SH, dst, dstStride);
    benchmark::DoNotOptimize(out[0]);
  }
  sws_freeContext(context);
}

void BM_Sws_Lanczos(benchmark::State& State) {
  // The library may call this function several times while it settles the iteration count; the
  // static copy is made once.
  static const std::vector<uint8_t> in = Contiguous(Picture());
  Swscale(State, kSourceWidth, kSourceHeight, kDestWidth, kDestHeight, SWS_LANCZOS, in);
}

void BM_ImageMagick_Resize(benchmark::State& State) {
  const std::string input = "/tmp/xyl_effects_bench_in.gray", output = "/tmp/xyl_effects_bench_out.gray";
  {
    const std::vector<uint8_t> in = Contiguous(Picture());
    FILE* f = std::fopen(input.c_str(), "wb");
    // A null file short-circuits before fwrite, and a short write takes the same error path, which
    // closes the file only if it was opened.
    if (!f || std::fwrite(in.data(), 1, in.size(), f) != in.size()) {
      State.SkipWithError("cannot write the input file");
      if (f) std::fclose(f);
      return;
    }
    // Closing flushes the buffered bytes, so it has to come before convert opens the file by name.
    std::fclose(f);
  }
  // Raw gray data has no header, so depth and size are given ahead of the input. The "!" forces
  // the exact size; without it convert keeps the proportions and would produce 1440x1080.
  const std::string command = "convert -depth 8 -size " + std::to_string(kSourceWidth) + "x" +
                              std::to_string(kSourceHeight) + " gray:" + input + " -filter Lanczos -resize " +
                              std::to_string(kDestWidth) + "x" + std::to_string(kDestHeight) +
                              "! gray:" + output;
  for (auto _ : State)
    if (std::system(command.c_str()) != 0) {
      // SkipWithError does not leave the loop by itself. Breaking instead of returning lets the
      // two files still be removed.
      State.SkipWithError("convert failed");
      break;
    }
  std::remove(input.c_str());
  std::remove(output.c_str());
}

// A layer with an opaque rounded shape in the middle and transparent margins.
TDirectBitmap* Layer() {
  static core::TRef<TDirectBitmap> layer = [] {
    core::TRef<TDirectBitmap> b = core::New<TDirectBitmap>(kLayerWidth, kLayerHeight, pfA8.Get());
    for (int y = 0; y < kLayerHeight; ++y)
      for (int x = 0; x < kLayerWidth; ++x) {
        // Scaled so that 1 is reached 40% of the layer's size from the centre: 768 columns or 432
        // rows.
        const double dx = (x - kLayerWidth / 2.0) / (kLayerWidth * 0.4),
                     dy = (y - kLayerHeight / 2.0) / (kLayerHeight * 0.4);
        // Fourth powers make a rectangle with rounded corners. On the middle row x = 192 gives dx
        // = -1, and 1 < 1 fails, so it is transparent while x = 193 is opaque. At dx = dy = 0.8
        // the sum is 0.82, still inside, where a circle would already have ended.
        b->Lines8(y)[x] = dx * dx * dx * dx + dy * dy * dy * dy < 1 ? 255 : 0;
      }
    return b;
  }();
  return layer.Get();
}

void DropShadow(benchmark::State& State, core::TSimdLevel Level) {
  core::TSimdLevelScope scope(Level);
  core::TRef<TDropShadow> shadow = core::New<TDropShadow>();
  // Set before the first Compute and outside the loop, as the radius is the same for each
  // iteration.
  shadow->SetRadius(kShadowRadius);
  for (auto _ : State) {
    shadow->Compute(Layer());
    benchmark::DoNotOptimize(shadow->Mask->Lines8(0)[0]);
  }
}
void BM_Ours_DropShadow(benchmark::State& State) { DropShadow(State, core::MaxSimdLevel()); }
void BM_Ours_DropShadowScalar(benchmark::State& State) { DropShadow(State, core::TSimdLevel::Scalar); }

// The same two resamplings through swscale's bicubic scaler: the margin
// bitmap shrunk by radius + 1 and enlarged back.
void BM_Sws_DropShadow(benchmark::State& State) {
  // The radius of 8 gives ceil(9 * 2.5) = ceil(22.5) = 23 pixels on each side.
  const int m = int(std::ceil((kShadowRadius + 1) * 2.5));
  // 1920 + 46 = 1966 by 1080 + 46 = 1126.
  const int w = kLayerWidth + 2 * m, h = kLayerHeight + 2 * m;
  // 1966 / 9 rounds to 218 and 1126 / 9 to 125; with one added the small picture is 219 x 126.
  const int sw = int(std::lround(w / (kShadowRadius + 1))) + 1,
            sh = int(std::lround(h / (kShadowRadius + 1))) + 1;
  std::vector<uint8_t> framed(size_t(w) * size_t(h)), small(size_t(sw) * size_t(sh)),
      mask(size_t(w) * size_t(h));
  // A context is tied to its source and destination sizes, so shrinking and enlarging need one
  // each.
  SwsContext* down = sws_getContext(w, h, AV_PIX_FMT_GRAY8, sw, sh, AV_PIX_FMT_GRAY8, SWS_BICUBIC, nullptr,
                                    nullptr, nullptr);
  SwsContext* up = sws_getContext(sw, sh, AV_PIX_FMT_GRAY8, w, h, AV_PIX_FMT_GRAY8, SWS_BICUBIC, nullptr,
                                  nullptr, nullptr);
  for (auto _ : State) {
    // The copy into the margin bitmap is part of the work on both sides.
    std::memset(framed.data(), 0, framed.size());
    // Layer row y lands in row y + m from column m on, leaving the cleared margin around it. The
    // first byte goes to 23 * 1966 + 23 = 45241.
    for (int y = 0; y < kLayerHeight; ++y)
      std::memcpy(&framed[size_t(y + m) * size_t(w) + size_t(m)], Layer()->Lines8(y), kLayerWidth);
    const uint8_t* src1[1] = {framed.data()};
    const int stride1[1] = {w};
    uint8_t* dst1[1] = {small.data()};
    const int dstride1[1] = {sw};
    sws_scale(down, src1, stride1, 0, h, dst1, dstride1);
    const uint8_t* src2[1] = {small.data()};
    const int stride2[1] = {sw};
    uint8_t* dst2[1] = {mask.data()};
    const int dstride2[1] = {w};
    // Reads the small picture the first call has just filled, so the two calls cannot be swapped;
    // the slice height is now sh.
    sws_scale(up, src2, stride2, 0, sh, dst2, dstride2);
    benchmark::DoNotOptimize(mask[0]);
  }
  sws_freeContext(down);
  sws_freeContext(up);
}

// main looks these entries up by their full names, so a renamed benchmark must be renamed in the
// PrintRatio calls too.
BENCHMARK(BM_Ours_Resample)->Name("ResampleLanczos3/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ResampleScalar)->Name("ResampleLanczos3/xyl_scalar")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sws_Lanczos)->Name("ResampleLanczos3/swscale")->Unit(benchmark::kMillisecond);
// Changing the fixed count of 3 also changes the reported name, which main spells out with its
// iterations suffix.
BENCHMARK(BM_ImageMagick_Resize)
    ->Name("ResampleLanczos3/imagemagick")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Ours_DropShadow)->Name("DropShadow1080p/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_DropShadowScalar)->Name("DropShadow1080p/xyl_scalar")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sws_DropShadow)->Name("DropShadow1080p/swscale")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"swscale", "imagemagick"});
  // Running through this reporter hands it the times, so the ratios are printed after this call.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "(Lanczos 3, 4000x3000 -> 1920x1080 one byte per pixel, against swscale's SWS_LANCZOS on GRAY8 and\n"
      "ImageMagick's convert -filter Lanczos -resize, whose time includes starting the process and the file\n"
      "reads and writes; drop shadow of radius 8 of a 1920x1080 layer against the same shrink and enlarge "
      "by\n"
      "swscale's SWS_BICUBIC)\n");
  reporter.PrintRatios();
  // A fixed iteration count shows in the name.
  reporter.PrintRatio("ResampleLanczos3/xyl", "ResampleLanczos3/imagemagick/iterations:3",
                      "ResampleLanczos3 (imagemagick)");
  reporter.PrintRatio("ResampleLanczos3/xyl_scalar", "ResampleLanczos3/swscale", "ResampleLanczos3 (scalar)");
  reporter.PrintRatio("DropShadow1080p/xyl_scalar", "DropShadow1080p/swscale", "DropShadow1080p (scalar)");
  benchmark::Shutdown();
  return 0;
}
