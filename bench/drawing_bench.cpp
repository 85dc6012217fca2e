// The drawing routines against the libraries that do the same work, in the
// same run: ResizeBitmap32 from 4000 x 3000 to 1920 x 1080 against swscale's
// bilinear and area scalers, and the rasterizer on 10,000 random polygons
// against FreeType's smooth rasterizer. After the table the ratios (our time /
// theirs; below 1 is faster) are printed by the shared reporter.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_pictures.h"
#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "graphics/raster/bitmap_resize.h"
#include "graphics/raster/rasterizer.h"
#include "graphics/raster/sys_bitmap.h"

namespace {

using namespace raster;

// The two axes shrink by different factors, 4000 / 1920 = 2.08 across and 3000 / 1080 = 2.78 down,
// so the picture is squeezed rather than scaled evenly.
constexpr int kSourceWidth = 4000, kSourceHeight = 3000, kDestWidth = 1920, kDestHeight = 1080;
constexpr int kPolygons = 10000, kCanvas = 64;

// A photo-like picture: gradients with noise, opaque.
uint8_t PictureByte(int X, int Y, int C) {
  const uint32_t noise = bench::PictureNoise(X, Y, C);
  if (C == 3) return 255;
  // The gradients stay within a byte by themselves, the diagonal one reaching (3999 + 2999) / 28 =
  // 249. Adding noise can pass 255, and the cast then wraps, so 260 is stored as 4.
  return uint8_t((C == 0 ? X * 255 / kSourceWidth : C == 1 ? Y * 255 / kSourceHeight : (X + Y) / 28) + noise);
}

// Built on the first call and held by the static handle, so callers borrow the pointer and must
// not free it. Both resizing benchmarks call this before their loops, which keeps the twelve
// million pixels of set-up out of the timing.
TSysDirectWrapper* Picture() {
  static core::TRef<TSysDirectWrapper> picture = [] {
    core::TRef<TSysDirectWrapper> b = CreateWrappedBitmap(kSourceWidth, kSourceHeight, pfA8R8G8B8);
    for (int y = 0; y < kSourceHeight; ++y)
      for (int x = 0; x < kSourceWidth; ++x)
        for (int c = 0; c < 4; ++c) b->ScanLines8(y)[x * 4 + c] = PictureByte(x, y, c);
    return b;
  }();
  return picture.Get();
}

void BM_Ours_ResizeBitmap32(benchmark::State& State) {
  TSysDirectWrapper* source = Picture();
  // One destination serves all passes, so its allocation is not timed.
  core::TRef<TSysDirectWrapper> dest = CreateWrappedBitmap(kDestWidth, kDestHeight, pfA8R8G8B8);
  for (auto _ : State) {
    ResizeBitmap32(dest.Get(), source, {0, 0, kDestWidth, kDestHeight}, {0, 0, kSourceWidth, kSourceHeight},
                   0);
    benchmark::DoNotOptimize(dest->ScanLines8(0)[0]);
  }
}

// Shared body of the two swscale runs; Flags alone selects the scaler.
void Swscale(benchmark::State& State, int Flags) {
  TSysDirectWrapper* source = Picture();
  // swscale gets one contiguous frame of the same picture.
  std::vector<uint8_t> in(size_t(kSourceWidth) * kSourceHeight * 4),
      out(size_t(kDestWidth) * kDestHeight * 4);
  // Copied row by row, so nothing is assumed about how the bitmap spaces its rows; in the copy row
  // y starts at byte y * 16000.
  for (int y = 0; y < kSourceHeight; ++y)
    std::memcpy(&in[size_t(y) * kSourceWidth * 4], source->ScanLines8(y), size_t(kSourceWidth) * 4);
  // The context, with its filter tables, is prepared once outside the loop, so only the scaling
  // itself is measured.
  SwsContext* context = sws_getContext(kSourceWidth, kSourceHeight, AV_PIX_FMT_BGRA, kDestWidth, kDestHeight,
                                       AV_PIX_FMT_BGRA, Flags, nullptr, nullptr, nullptr);
  const uint8_t* src[1] = {in.data()};
  const int srcStride[1] = {kSourceWidth * 4};
  uint8_t* dst[1] = {out.data()};
  const int dstStride[1] = {kDestWidth * 4};
  for (auto _ : State) {
    // Passes the whole frame as a single slice, starting at row 0 with all 3000 rows.
    sws_scale(context, src, srcStride, 0, kSourceHeight, dst, dstStride);
    benchmark::DoNotOptimize(out[0]);
  }
  sws_freeContext(context);
}

void BM_Sws_Bilinear(benchmark::State& State) { Swscale(State, SWS_BILINEAR); }
void BM_Sws_Area(benchmark::State& State) { Swscale(State, SWS_AREA); }

// --- rasterizing -------------------------------------------------------------------

struct TPolygon {
  std::vector<core::TFloatPoint> Points;
};

const std::vector<TPolygon>& Polygons() {
  static const std::vector<TPolygon> polygons = [] {
    // The fixed seed makes the set repeatable, and both rasterizers read this same static list.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<TPolygon> all(kPolygons);
    for (TPolygon& p : all) {
      // The cast drops the fraction: a draw of 0.37 gives 3 + 3 = 6 points, one of 0.95 gives 3 +
      // 9 = 12.
      const int n = 3 + int(unit(random) * 10);
      // The points are independent and unsorted, so edges may cross one another.
      for (int i = 0; i < n; ++i) p.Points.push_back({unit(random) * kCanvas, unit(random) * kCanvas});
    }
    return all;
  }();
  return polygons;
}

void BM_Ours_Rasterize(benchmark::State& State) {
  std::vector<uint8_t> canvas(kCanvas * kCanvas);
  auto paint = [&](int32_t Row, int32_t First, int32_t Last, const int16_t* Coverage) {
    uint8_t* row = &canvas[size_t(Row) * kCanvas];
    // Last is inclusive, and Coverage is indexed by the canvas column, not from First. The clamp
    // matters because a value of 256 would become 0 in a byte. Pixels are overwritten, not
    // blended, and the canvas is never cleared between polygons.
    for (int32_t x = First; x <= Last; ++x) row[x] = uint8_t(std::min<int>(Coverage[x], 255));
  };
  core::TRef<TOutline> outline = core::New<TOutline>();
  core::TRef<TRasterizer> rasterizer = core::New<TRasterizer>();
  // Set once for all polygons, so the loop relies on Reset leaving the callback in place.
  outline->SpanCallback = paint;
  for (auto _ : State) {
    for (const TPolygon& p : Polygons()) {
      // The outline object is reused, so the previous polygon's path has to be dropped before the
      // next one is added.
      outline->Reset();
      outline->MoveTo(p.Points[0]);
      for (size_t i = 1; i < p.Points.size(); ++i) outline->LineTo(p.Points[i]);
      rasterizer->Rasterize(outline.Get(), kCanvas, kCanvas);
    }
    benchmark::DoNotOptimize(canvas[0]);
  }
}

void BM_FreeType_Rasterize(benchmark::State& State) {
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  // Outlines in 26.6, y mirrored, made before timing.
  std::vector<std::vector<FT_Vector>> points;
  std::vector<std::vector<char>> tags;
  for (const TPolygon& p : Polygons()) {
    points.emplace_back();
    // 26.6 coordinates count 64ths of a pixel: the point (10.5, 10.5) becomes 672 across and (64 -
    // 10.5) * 64 = 3424 up.
    for (const core::TFloatPoint& q : p.Points)
      points.back().push_back({FT_Pos(std::lround(q.X * 64)), FT_Pos(std::lround((kCanvas - q.Y) * 64))});
    // Every point is marked as lying on the curve, so FreeType joins them with straight edges.
    tags.emplace_back(p.Points.size(), char(FT_CURVE_TAG_ON));
  }
  std::vector<uint8_t> canvas(kCanvas * kCanvas);
  FT_Bitmap bitmap{};
  bitmap.rows = kCanvas;
  bitmap.width = kCanvas;
  // A positive pitch means the buffer starts with the top row, while outline y grows upward; the
  // mirrored y above makes the two agree.
  bitmap.pitch = kCanvas;
  bitmap.buffer = canvas.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  for (auto _ : State) {
    for (size_t i = 0; i < points.size(); ++i) {
      // FreeType wants the index of each contour's last point, not a count, so 7 points give 6.
      // The outline keeps only a pointer to this local, which must live until the render call
      // returns.
      short end = short(points[i].size() - 1);
      FT_Outline outline{};
      outline.n_points = short(points[i].size());
      outline.n_contours = 1;
      // The outline borrows the prepared arrays, so no points are copied inside the timed loop.
      outline.points = points[i].data();
      outline.tags = tags[i].data();
      outline.contours = &end;
      FT_Raster_Params params{};
      params.target = &bitmap;
      params.source = &outline;
      // Asks for anti-aliased coverage, which matches the 256 gray levels set on the bitmap.
      params.flags = FT_RASTER_FLAG_AA;
      FT_Outline_Render(library, &outline, &params);
    }
    benchmark::DoNotOptimize(canvas[0]);
  }
  FT_Done_FreeType(library);
}

// Each of our runs is "<work>/xyl", the reference's "<work>/<reference>", so
// the shared reporter pairs them.
BENCHMARK(BM_Ours_ResizeBitmap32)->Name("Resize4000x3000To1920x1080/xyl")->Unit(benchmark::kMillisecond);
// The part before the slash must equal that of our run. Both swscale runs share it, so the one
// resize of ours is measured against each.
BENCHMARK(BM_Sws_Bilinear)->Name("Resize4000x3000To1920x1080/bilinear")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sws_Area)->Name("Resize4000x3000To1920x1080/area")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Rasterize)->Name("Rasterize10kPolygons/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeType_Rasterize)->Name("Rasterize10kPolygons/freetype")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  // These must match the endings after the slash in the reference names registered above; a new
  // reference needs its ending added here.
  bench::TRatioReporter reporter({"bilinear", "area", "freetype"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "(resizing against swscale's SWS_BILINEAR and SWS_AREA; rasterizing 64x64 coverage of %d random\n"
      "polygons of 3 to 12 points against FreeType's smooth rasterizer)\n",
      kPolygons);
  // Comes after the run, since the reporter has no times to compare until the benchmarks have
  // reported to it.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
