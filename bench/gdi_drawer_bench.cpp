// The GDI drawer's per-pixel blend, BlendAlpha24: a 1920 x 1080 picture with
// straight alpha onto a 24-bit DIB, against pixman's OVER composite of a
// 32-bit picture onto a 24-bit image of the same size in the same run
// (ratio: our time / pixman's; goal <= 1). Each vector level runs, and the
// scalar one.
#include <pixman.h>

#include <cstdio>
#include <vector>

#include "bench/bench_pictures.h"
#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/simd_level.h"
#include "graphics/raster/fast_dib.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_bitmap.h"
#include "render3d/blend24.h"

namespace {

// Times BlendAlpha24 over a full frame at three SIMD settings, and pixman's OVER composite on
// source bytes from the same generator. Each side builds its source and 24-bit target before the
// timing and then blends into that same target in every round, without refilling it. Ours takes
// the level as a parameter, and three thin wrappers choose it. main prints the ratios once all
// runs are done.
constexpr int kWidth = 1920, kHeight = 1080;

// A photo-like picture whose alpha varies across the frame.
uint8_t PictureByte(int X, int Y, int C) { return bench::GradientPictureByte(X, Y, C, kWidth, kHeight); }

void Ours(benchmark::State& State, core::TSimdLevel Level) {
  raster::EnsureRasterUnits();
  // The scope object lives until the return, so the chosen level covers the whole timed loop.
  const core::TSimdLevelScope level(Level);
  core::TRef<raster::TSysDirectWrapper> source =
      raster::CreateWrappedBitmap(kWidth, kHeight, raster::pfA8R8G8B8);
  // Channel c of a pixel is byte 4 * x + c; BM_Pixman builds the same layout with shifts.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 4; ++c) source->ScanLines8(y)[4 * x + c] = PictureByte(x, y, c);
  core::TRef<raster::TDibBitmap> dib = raster::CreateDibBitmap(kWidth, kHeight, 24);
  dib->FillRect({0, 0, kWidth, kHeight}, 0xFF406080);
  for (auto _ : State) {
    render3d::BlendAlpha24(dib.Get(), source.Get(), {0, 0, kWidth, kHeight}, {0, 0}, 256);
    benchmark::DoNotOptimize(dib->ScanLines8(kHeight / 2)[0]);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kWidth * kHeight);
}
void BM_Ours(benchmark::State& S) { Ours(S, core::MaxSimdLevel()); }
void BM_OursSse2(benchmark::State& S) { Ours(S, core::TSimdLevel::SSE2); }
void BM_OursScalar(benchmark::State& S) { Ours(S, core::TSimdLevel::Scalar); }

void BM_Pixman(benchmark::State& State) {
  std::vector<uint32_t> sourceBytes(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t p = 0;
      // Channel c goes to bits 8 * c, so on a little-endian machine the bytes in memory match
      // those Ours writes, and c = 3 lands in the alpha byte of a8r8g8b8.
      for (int c = 0; c < 4; ++c) p |= uint32_t(PictureByte(x, y, c)) << (8 * c);
      sourceBytes[size_t(y) * kWidth + x] = p;
    }
  // Rounds a row up to whole 32-bit words, as pixman needs. 1920 * 3 = 5760 is already a multiple
  // of 4; a width of 1921 would go from 5763 to 5764.
  const int destStride = (kWidth * 3 + 3) & ~3;
  std::vector<uint32_t> destBytes(size_t(destStride / 4) * kHeight, 0x80604080u);
  // pixman works directly in the vectors' memory and does not own it, so both vectors must outlive
  // the images and must not be resized while these exist.
  pixman_image_t* source =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, sourceBytes.data(), kWidth * 4);
  pixman_image_t* dest =
      pixman_image_create_bits(PIXMAN_r8g8b8, kWidth, kHeight, destBytes.data(), destStride);
  for (auto _ : State) {
    pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, dest, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(destBytes[destBytes.size() / 2]);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kWidth * kHeight);
  pixman_image_unref(source);
  pixman_image_unref(dest);
}

BENCHMARK(BM_Ours)->Name("BlendAlpha24_1080p/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursSse2)->Name("BlendAlpha24_1080pSse2/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursScalar)->Name("BlendAlpha24_1080pScalar/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman)->Name("BlendAlpha24_1080p/pixman")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"pixman"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%dx%d; highest vector level here: %s)\n", kWidth, kHeight,
              core::SimdLevelName(core::MaxSimdLevel()));
  reporter.PrintRatios();
  // The SSE2 and scalar runs have no pixman entry under their own names, so each is paired by hand
  // with the single pixman time.
  reporter.PrintRatio("BlendAlpha24_1080pSse2/xyl", "BlendAlpha24_1080p/pixman", "BlendAlpha24 (sse2)");
  reporter.PrintRatio("BlendAlpha24_1080pScalar/xyl", "BlendAlpha24_1080p/pixman", "BlendAlpha24 (scalar)");
  benchmark::Shutdown();
  return 0;
}
