// The loops every frame of a show runs, against pixman doing the same work in
// the same run (ratio: our time / pixman's; below 1 is faster):
// - a 1920 x 1080 premultiplied layer rotated 30 degrees about its centre with
//   bilinear filtering, composited onto a premultiplied 1920 x 1080 target
//   (DrawAffine; pixman: OVER with a bilinear transform);
// - the same rotation of an opaque 24-bit picture into a 24-bit target by the
//   cell drawer (TBilinearDrawer; pixman: SRC r8g8b8 with a bilinear
//   transform);
// - a full-frame OVER blend (BlendOver32, straight alpha; pixman: OVER of the
//   premultiplied equivalent), blended again and again into one destination,
//   which soon becomes opaque (the frame under a layer), and again with the
//   translucent destination copied back before each blend (the copy is timed
//   on both sides).
// Each of ours also runs with the vector loops switched off (the scalar
// level); its ratio to the same pixman run is printed after the table.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_pictures.h"
#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/simd_level.h"
#include "graphics/raster/affine_draw.h"
#include "graphics/raster/affine_drawer.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_bitmap_utils.h"

namespace {

using namespace raster;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kAngle = 30.0 * 3.14159265358979323846 / 180.0;

// A photo-like picture with a varying alpha (premultiplied when asked).
uint8_t PictureByte(int X, int Y, int C) { return bench::GradientPictureByte(X, Y, C, kWidth, kHeight); }

core::TRef<TSysDirectWrapper> Picture(TPixelFormat* Format, bool Premultiply) {
  core::TRef<TSysDirectWrapper> b = CreateWrappedBitmap(kWidth, kHeight, Format);
  const int d = Format->BytesPerPixel();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = b->ScanLines8(y) + x * d;
      for (int c = 0; c < d; ++c) p[c] = PictureByte(x, y, c);
      if (Premultiply && d == 4)
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] * p[3] / 255);
    }
  return b;
}

// The rotation about the centre: destination = origin + x U + y V.
struct TRotation {
  core::TFlatVector U, V;
  core::TFloatPoint Origin;
  TRotation() {
    const float c = float(std::cos(kAngle)), s = float(std::sin(kAngle));
    U = core::FlatVector(c, s);
    V = core::FlatVector(-s, c);
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f;
    Origin = core::FloatPoint(cx - (c * cx - s * cy), cy - (s * cx + c * cy));
  }
};

// --- Ours -------------------------------------------------------------------------

void OursRotate(benchmark::State& State, core::TSimdLevel Level) {
  const core::TSimdLevelScope level(Level);
  core::TRef<TSysDirectWrapper> source = Picture(pfA8r8g8b8, true);
  core::TRef<TSysDirectWrapper> dest = Picture(pfA8r8g8b8, true);
  const TRotation r;
  TAffineOutline outline;
  BuildAffineOutline(outline, kWidth, kHeight, r.Origin, r.U, r.V);
  for (auto _ : State) {
    DrawAffine(outline, dest.Get(), source.Get(), {0, 0, kWidth, kHeight}, 255);
    benchmark::DoNotOptimize(dest->ScanLines8(kHeight / 2)[kWidth * 2]);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kWidth * kHeight);
}
void BM_Ours_Rotate(benchmark::State& S) { OursRotate(S, core::MaxSimdLevel()); }
void BM_Ours_RotateScalar(benchmark::State& S) { OursRotate(S, core::TSimdLevel::Scalar); }

void OursRotateDrawer(benchmark::State& State, core::TSimdLevel Level) {
  const core::TSimdLevelScope level(Level);
  core::TRef<TSysDirectWrapper> source = Picture(pfR8G8B8, false);
  core::TRef<TSysDirectWrapper> dest = Picture(pfR8G8B8, false);
  const TRotation r;
  core::TRef<TBilinearDrawer> drawer = core::New<TBilinearDrawer>(8, 8);
  drawer->SetSource(source.Get(), false);
  drawer->Prepare({0, 0, kWidth, kHeight}, r.Origin, r.U, r.V);
  for (auto _ : State) {
    drawer->Draw(dest.Get());
    benchmark::DoNotOptimize(dest->ScanLines8(kHeight / 2)[kWidth]);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kWidth * kHeight);
}
void BM_Ours_RotateDrawer(benchmark::State& S) { OursRotateDrawer(S, core::MaxSimdLevel()); }
void BM_Ours_RotateDrawerScalar(benchmark::State& S) { OursRotateDrawer(S, core::TSimdLevel::Scalar); }

// Reset: the destination gets its first (translucent) bytes back before each
// blend, as pixman's does; without it the repeated blends make it opaque.
void OursBlend(benchmark::State& State, core::TSimdLevel Level, bool Reset = false) {
  const core::TSimdLevelScope level(Level);
  core::TRef<TSysDirectWrapper> source = Picture(pfA8R8G8B8, false);
  core::TRef<TSysDirectWrapper> dest = Picture(pfA8R8G8B8, false);
  core::TRef<TSysDirectWrapper> first = Picture(pfA8R8G8B8, false);
  for (auto _ : State) {
    if (Reset)
      for (int y = 0; y < kHeight; ++y)
        std::memcpy(dest->ScanLines8(y), first->ScanLines8(y), size_t(kWidth) * 4);
    BlendOver32(dest.Get(), 0, 0, kWidth, kHeight, source.Get(), 0, 0);
    benchmark::DoNotOptimize(dest->ScanLines8(kHeight / 2)[kWidth * 2]);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kWidth * kHeight);
}
void BM_Ours_Blend(benchmark::State& S) { OursBlend(S, core::MaxSimdLevel()); }
void BM_Ours_BlendScalar(benchmark::State& S) { OursBlend(S, core::TSimdLevel::Scalar); }
void BM_Ours_BlendTranslucent(benchmark::State& S) { OursBlend(S, core::MaxSimdLevel(), true); }
void BM_Ours_BlendTranslucentScalar(benchmark::State& S) { OursBlend(S, core::TSimdLevel::Scalar, true); }

// --- pixman -------------------------------------------------------------------------

// A pixman image over a copy of our picture's bytes (kept alive by Bytes).
pixman_image_t* PixmanPicture(pixman_format_code_t Format, TPixelFormat* Ours, bool Premultiply,
                              std::vector<uint32_t>& Bytes) {
  core::TRef<TSysDirectWrapper> b = Picture(Ours, Premultiply);
  const int d = Ours->BytesPerPixel();
  const int stride = (kWidth * d + 3) / 4 * 4;
  Bytes.assign(size_t(stride) * kHeight / 4, 0);
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(reinterpret_cast<uint8_t*>(Bytes.data()) + size_t(y) * stride, b->ScanLines8(y),
                size_t(kWidth) * d);
  return pixman_image_create_bits(Format, kWidth, kHeight, Bytes.data(), stride);
}

// Pixman's transform maps destination to source: the inverse rotation.
void SetPixmanRotation(pixman_image_t* Source) {
  pixman_f_transform f;
  pixman_f_transform_init_identity(&f);
  pixman_f_transform_translate(&f, nullptr, -kWidth / 2.0, -kHeight / 2.0);
  pixman_f_transform_rotate(&f, nullptr, std::cos(-kAngle), std::sin(-kAngle));
  pixman_f_transform_translate(&f, nullptr, kWidth / 2.0, kHeight / 2.0);
  pixman_transform t;
  pixman_transform_from_pixman_f_transform(&t, &f);
  pixman_image_set_transform(Source, &t);
  pixman_image_set_filter(Source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
}

void PixmanRun(benchmark::State& State, pixman_op_t Op, pixman_format_code_t Format, TPixelFormat* Ours,
               bool Premultiply, bool Rotate, bool Reset = false) {
  std::vector<uint32_t> sourceBytes, destBytes;
  pixman_image_t* source = PixmanPicture(Format, Ours, Premultiply, sourceBytes);
  pixman_image_t* dest = PixmanPicture(Format, Ours, Premultiply, destBytes);
  const std::vector<uint32_t> first = destBytes;
  if (Rotate) SetPixmanRotation(source);
  for (auto _ : State) {
    if (Reset) std::memcpy(destBytes.data(), first.data(), first.size() * 4);
    pixman_image_composite32(Op, source, nullptr, dest, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(destBytes[destBytes.size() / 2]);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kWidth * kHeight);
  pixman_image_unref(source);
  pixman_image_unref(dest);
}
void BM_Pixman_Rotate(benchmark::State& S) {
  PixmanRun(S, PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, pfA8r8g8b8, true, true);
}
void BM_Pixman_RotateDrawer(benchmark::State& S) {
  PixmanRun(S, PIXMAN_OP_SRC, PIXMAN_r8g8b8, pfR8G8B8, false, true);
}
void BM_Pixman_Blend(benchmark::State& S) {
  PixmanRun(S, PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, pfA8r8g8b8, true, false);
}
void BM_Pixman_BlendTranslucent(benchmark::State& S) {
  PixmanRun(S, PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, pfA8r8g8b8, true, false, true);
}

BENCHMARK(BM_Ours_Rotate)->Name("Rotate30Bilinear1080p/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_RotateScalar)->Name("Rotate30Bilinear1080pScalar/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_Rotate)->Name("Rotate30Bilinear1080p/pixman")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_RotateDrawer)->Name("DrawerRotate30Rgb24/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_RotateDrawerScalar)->Name("DrawerRotate30Rgb24Scalar/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_RotateDrawer)->Name("DrawerRotate30Rgb24/pixman")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Blend)->Name("OverBlend1080p/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_BlendScalar)->Name("OverBlend1080pScalar/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_Blend)->Name("OverBlend1080p/pixman")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_BlendTranslucent)->Name("OverBlendTranslucent1080p/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_BlendTranslucentScalar)
    ->Name("OverBlendTranslucent1080pScalar/xyl")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_BlendTranslucent)
    ->Name("OverBlendTranslucent1080p/pixman")
    ->Unit(benchmark::kMillisecond);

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
  for (const char* work :
       {"Rotate30Bilinear1080p", "DrawerRotate30Rgb24", "OverBlend1080p", "OverBlendTranslucent1080p"})
    reporter.PrintRatio(std::string(work) + "Scalar/xyl", std::string(work) + "/pixman",
                        std::string(work) + " (scalar)");
  benchmark::Shutdown();
  return 0;
}
