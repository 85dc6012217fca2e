// The pixel loops of the raster library against libswscale doing the same work
// on the same 4000 x 3000 picture, in the same run (ratio: our time / theirs;
// below 1 is faster).
//
// Our side runs through the system's own paths: TSysBitmap::CopyFrom between
// bitmaps of the two formats (converter per row, progress per row) and
// HalveBitmap32 for the mip filter. swscale gets contiguous frames.
// Ratios are printed by the shared reporter after the table.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_pictures.h"
#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/simd_level.h"
#include "graphics/raster/pixel_rows.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_bitmap_utils.h"

namespace {

using namespace raster;

// Even dimensions, so halving gives exactly 2000 x 1500, and one 4-byte picture is 48,000,000
// bytes.
constexpr int kWidth = 4000, kHeight = 3000;

// A photo-like picture: gradients with noise and an alpha that varies, with
// opaque columns and clear pixels.
uint8_t PictureByte(int X, int Y, int C) {
  // Alpha is fully opaque in the first 30 of every 300 columns. Elsewhere it climbs by one every 7
  // columns and every 5 rows and wraps at 256: X = 35, Y = 0 gives 5, while X = 1792, Y = 0 gives
  // 256 & 255 = 0, a clear pixel. Channel 3 is only asked for by 4-byte formats.
  if (C == 3) return uint8_t(X % 300 < 30 ? 255 : (X / 7 + Y / 5) & 255);
  return bench::GradientPictureByte(X, Y, C, kWidth, kHeight);
}

// Builds the source for our side in any format whose pixels are whole bytes. The same byte values
// go in by position whatever the format's channel order, so a format with the same pixel size gets
// identical memory.
core::TRef<TSysDirectWrapper> Picture(TPixelFormat* Format) {
  core::TRef<TSysDirectWrapper> b = CreateWrappedBitmap(kWidth, kHeight, Format);
  const int d = Format->BytesPerPixel();
  // Rows are reached through ScanLines8 and not by one running pointer, so nothing here depends on
  // how the bitmap lays its rows out in memory.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < d; ++c) b->ScanLines8(y)[x * d + c] = PictureByte(x, y, c);
  return b;
}

// The bytes of Picture again, but packed with no padding between rows, so the stride is exactly
// kWidth * BytesPerPixel, as SwsRun tells swscale.
std::vector<uint8_t> Frame(int BytesPerPixel) {
  std::vector<uint8_t> f(size_t(kWidth) * kHeight * size_t(BytesPerPixel));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < BytesPerPixel; ++c)
        f[(size_t(y) * kWidth + x) * BytesPerPixel + c] = PictureByte(x, y, c);
  return f;
}

// Throughput counts source bytes only, so both sides of a pair report comparable rates even when
// the target pixel is larger. The cast comes first to keep the product in 64 bits: at 48,000,000
// bytes an iteration, a 32-bit product would overflow at the 45th.
void SetRate(benchmark::State& State, int SourceBytes) {
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * SourceBytes);
}

// --- Ours -------------------------------------------------------------------------

void OursCopy(benchmark::State& State, TPixelFormat* From, TPixelFormat* To, bool Avx2) {
  // The scope has to be a named local: a temporary would end with this statement, before the timed
  // loop runs.
  const core::TSimdLevelScope level(Avx2 ? core::MaxSimdLevel() : core::TSimdLevel::SSE2);
  core::TRef<TSysDirectWrapper> source = Picture(From);
  core::TRef<TSysDirectWrapper> dest = CreateWrappedBitmap(kWidth, kHeight, To);
  for (auto _ : State) {
    // Only the loop is timed; building the picture and allocating the target happen before it. The
    // target is reused, so allocation of the bitmap is not part of the result.
    dest->CopyFrom(source.Get());
    // Reading a byte of the last row makes the copy's result count as used, so the compiler cannot
    // treat the work as dead.
    benchmark::DoNotOptimize(dest->ScanLines8(kHeight - 1)[0]);
  }
  SetRate(State, From->BytesPerPixel());
}

void BM_Ours_BgraToRgba(benchmark::State& S) { OursCopy(S, pfA8R8G8B8, pfA8B8G8R8, true); }
void BM_Ours_BgraToRgba_Sse2(benchmark::State& S) { OursCopy(S, pfA8R8G8B8, pfA8B8G8R8, false); }
void BM_Ours_Bgr24ToBgra(benchmark::State& S) { OursCopy(S, pfR8G8B8, pfA8R8G8B8, true); }
void BM_Ours_Bgr24ToBgra_Sse2(benchmark::State& S) { OursCopy(S, pfR8G8B8, pfA8R8G8B8, false); }
// The two formats differ only in the case of the colour letters. The lower-case one is the
// premultiplied target, so this copy multiplies colour by alpha where the runs above only move
// bytes.
void BM_Ours_Premultiply(benchmark::State& S) { OursCopy(S, pfA8R8G8B8, pfA8r8g8b8, true); }

void BM_Ours_Halve(benchmark::State& State) {
  core::TRef<TSysDirectWrapper> source = Picture(pfA8r8g8b8);
  // Rounds up, so an odd size would keep its last column or row: 5 pixels would give 3.
  // HalveBitmap32 gets the target already sized.
  core::TRef<TSysDirectWrapper> dest = CreateWrappedBitmap((kWidth + 1) / 2, (kHeight + 1) / 2, pfA8r8g8b8);
  for (auto _ : State) {
    HalveBitmap32(source.Get(), dest.Get());
    benchmark::DoNotOptimize(dest->ScanLines8(0)[0]);
  }
  SetRate(State, 4);
}

// The 24-bit mip filter (the JPEG path), at the highest level and scalar.
void OursHalve24(benchmark::State& State, core::TSimdLevel Level) {
  // Also in force while the picture is built, which does not matter to the result because that
  // part is not timed.
  const core::TSimdLevelScope level(Level);
  core::TRef<TSysDirectWrapper> source = Picture(pfR8G8B8);
  core::TRef<TSysDirectWrapper> dest = CreateWrappedBitmap((kWidth + 1) / 2, (kHeight + 1) / 2, pfR8G8B8);
  for (auto _ : State) {
    HalveBitmap24(source.Get(), dest.Get());
    benchmark::DoNotOptimize(dest->ScanLines8(0)[0]);
  }
  SetRate(State, 3);
}
void BM_Ours_Halve24(benchmark::State& S) { OursHalve24(S, core::MaxSimdLevel()); }
void BM_Ours_Halve24Scalar(benchmark::State& S) { OursHalve24(S, core::TSimdLevel::Scalar); }

// An export frame of 1080p (bytes Cr, Cb, Y) into BT.709 4:2:0 planes, rows
// paired as the video encoder pairs them (chroma the mean of each block).
constexpr int kFrameWidth = 1920, kFrameHeight = 1080;

// Splits an interleaved 3-byte frame into three planes, one row per call, and times a whole frame
// per iteration. Level is the only difference between the vector and the scalar run.
void OursFramePlanes(benchmark::State& State, core::TSimdLevel Level) {
  const core::TSimdLevelScope level(Level);
  std::vector<uint8_t> frame(size_t(kFrameWidth) * kFrameHeight * 3);
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x)
      for (int c = 0; c < 3; ++c) frame[(size_t(y) * kFrameWidth + x) * 3 + c] = PictureByte(x, y, c);
  const int cw = kFrameWidth / 2;
  // Full-size luma plus two quarter-size chroma planes in one block: 2,073,600 + 2 * 518,400 =
  // 3,110,400 bytes. The first chroma plane therefore starts at 2,073,600 and the second at
  // 2,592,000.
  std::vector<uint8_t> planes(size_t(kFrameWidth) * kFrameHeight * 3 / 2);
  uint8_t* u = planes.data() + size_t(kFrameWidth) * kFrameHeight;
  uint8_t* v = u + size_t(cw) * (kFrameHeight / 2);
  const TYcbcrPlaneRow layout{true, 2, false};
  for (auto _ : State) {
    for (int y = 0; y < kFrameHeight; ++y) {
      const uint8_t* row = frame.data() + size_t(y) * kFrameWidth * 3;
      // The row below is passed along for the chroma mean, and is null after the last row so that
      // nothing past the frame is read. The flag is true on even rows, the first of each pair.
      // Rows 0 and 1 both point at chroma row 0, rows 2 and 3 at chroma row 1, because y / 2
      // rounds down.
      YcbcrRowToPlanes(layout, row, y + 1 < kFrameHeight ? row + kFrameWidth * 3 : nullptr, kFrameWidth,
                       y % 2 == 0, planes.data() + size_t(y) * kFrameWidth, u + size_t(cw) * (y / 2),
                       v + size_t(cw) * (y / 2));
    }
    benchmark::DoNotOptimize(planes.back());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kFrameWidth * kFrameHeight * 3);
}
void BM_Ours_FramePlanes(benchmark::State& S) { OursFramePlanes(S, core::MaxSimdLevel()); }
void BM_Ours_FramePlanesScalar(benchmark::State& S) { OursFramePlanes(S, core::TSimdLevel::Scalar); }

// --- swscale ------------------------------------------------------------------------

void SwsRun(benchmark::State& State, SwsContext* Context, AVPixelFormat From, int FromBytes, int OutWidth,
            int OutHeight, int ToBytes) {
  // A null context is how callers report a failed setup. Returning here leaves nothing to free and
  // skips building the large buffers.
  if (!Context) {
    State.SkipWithError("swscale refused the conversion");
    return;
  }
  const std::vector<uint8_t> in = Frame(FromBytes);
  std::vector<uint8_t> out(size_t(OutWidth) * OutHeight * size_t(ToBytes));
  // swscale takes arrays of plane pointers and strides. Packed formats use only the first entry,
  // and the rest stay null or zero.
  const uint8_t* src[4] = {in.data(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {kWidth * FromBytes, 0, 0, 0};
  uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {OutWidth * ToBytes, 0, 0, 0};
  (void)From;
  for (auto _ : State) {
    sws_scale(Context, src, srcStride, 0, kHeight, dst, dstStride);
    benchmark::DoNotOptimize(out.back());
  }
  SetRate(State, FromBytes);
  // SwsRun owns the context it is given and frees it here, so a caller must neither free it nor
  // use it afterwards.
  sws_freeContext(Context);
}

void SwsSame(benchmark::State& State, AVPixelFormat From, int FromBytes, AVPixelFormat To, int ToBytes) {
  // Source and target have the same size, so no pixels need interpolating and the cheapest filter
  // flag will do.
  SwsContext* c =
      sws_getContext(kWidth, kHeight, From, kWidth, kHeight, To, SWS_POINT, nullptr, nullptr, nullptr);
  SwsRun(State, c, From, FromBytes, kWidth, kHeight, ToBytes);
}

// The same frame's size from 24-bit RGB into 4:2:0 planes: what an encode of
// RGB frames through ffmpeg's own conversion pays for the step.
void BM_Sws_FramePlanes(benchmark::State& State) {
  SwsContext* c = sws_getContext(kFrameWidth, kFrameHeight, AV_PIX_FMT_BGR24, kFrameWidth, kFrameHeight,
                                 AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!c) {
    State.SkipWithError("swscale refused the conversion");
    return;
  }
  std::vector<uint8_t> in(size_t(kFrameWidth) * kFrameHeight * 3, 0);
  // Turns a flat byte index back into column, row and channel: i = 5763 is pixel 1921, which is
  // column 1 of row 1, channel 0.
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = PictureByte(int(i / 3 % kFrameWidth), int(i / 3 / kFrameWidth), int(i % 3));
  std::vector<uint8_t> out(size_t(kFrameWidth) * kFrameHeight * 3 / 2);
  const uint8_t* src[4] = {in.data(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {kFrameWidth * 3, 0, 0, 0};
  // The plane offsets match those in OursFramePlanes: luma at 0, then chroma at w * h and at w * h
  // * 5 / 4, that is 2,073,600 and 2,592,000.
  uint8_t* dst[4] = {out.data(), out.data() + kFrameWidth * kFrameHeight,
                     out.data() + kFrameWidth * kFrameHeight * 5 / 4, nullptr};
  const int dstStride[4] = {kFrameWidth, kFrameWidth / 2, kFrameWidth / 2, 0};
  for (auto _ : State) {
    sws_scale(c, src, srcStride, 0, kFrameHeight, dst, dstStride);
    benchmark::DoNotOptimize(out.back());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kFrameWidth * kFrameHeight * 3);
  sws_freeContext(c);
}

void BM_Sws_BgraToRgba(benchmark::State& S) { SwsSame(S, AV_PIX_FMT_BGRA, 4, AV_PIX_FMT_RGBA, 4); }
void BM_Sws_Bgr24ToBgra(benchmark::State& S) { SwsSame(S, AV_PIX_FMT_BGR24, 3, AV_PIX_FMT_BGRA, 4); }

// swscale has no premultiply of its own; its nearest work is blending the
// alpha away onto a uniform background when the target has no alpha, which
// multiplies every colour byte by its alpha as premultiplying does.
void BM_Sws_Premultiply(benchmark::State& State) {
  // Allocated by hand and not through sws_getContext, because that call initialises at once, and
  // the alphablend option has to be set before initialisation.
  SwsContext* c = sws_alloc_context();
  av_opt_set_int(c, "srcw", kWidth, 0);
  av_opt_set_int(c, "srch", kHeight, 0);
  av_opt_set_int(c, "src_format", AV_PIX_FMT_BGRA, 0);
  av_opt_set_int(c, "dstw", kWidth, 0);
  av_opt_set_int(c, "dsth", kHeight, 0);
  // The target still has 4 bytes a pixel, but its fourth byte is not alpha. That is what makes the
  // alpha blend apply; with an alpha channel in the target, alpha would be carried over.
  av_opt_set_int(c, "dst_format", AV_PIX_FMT_BGR0, 0);
  av_opt_set_int(c, "sws_flags", SWS_POINT, 0);
  av_opt_set(c, "alphablend", "uniform_color", 0);
  // On failure the context is freed here and set to null, so SwsRun reports the refusal and does
  // not touch freed memory.
  if (sws_init_context(c, nullptr, nullptr) < 0) {
    sws_freeContext(c);
    c = nullptr;
  }
  SwsRun(State, c, AV_PIX_FMT_BGRA, 4, kWidth, kHeight, 4);
}

// Flags chooses the scaling filter, which lets one function supply both the area and the bilinear
// reference for the same halving.
void SwsHalve(benchmark::State& State, int Flags) {
  const int w = (kWidth + 1) / 2, h = (kHeight + 1) / 2;
  SwsContext* c = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_BGRA, Flags, nullptr,
                                 nullptr, nullptr);
  SwsRun(State, c, AV_PIX_FMT_BGRA, 4, w, h, 4);
}
void BM_Sws_Halve_Area(benchmark::State& S) { SwsHalve(S, SWS_AREA); }
void BM_Sws_Halve24_Area(benchmark::State& State) {
  const int w = (kWidth + 1) / 2, h = (kHeight + 1) / 2;
  SwsContext* c = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_BGR24, SWS_AREA, nullptr,
                                 nullptr, nullptr);
  SwsRun(State, c, AV_PIX_FMT_BGR24, 3, w, h, 3);
}
void BM_Sws_Halve_Bilinear(benchmark::State& S) { SwsHalve(S, SWS_BILINEAR); }

// Each of our runs is "<work>/xyl", swscale's "<work>/swscale" (or the filter
// name), so the shared reporter pairs them; the baseline-loop runs get their
// own swscale run to be compared with.
BENCHMARK(BM_Ours_BgraToRgba)->Name("BgraToRgba/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sws_BgraToRgba)->Name("BgraToRgba/swscale")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_BgraToRgba_Sse2)->Name("BgraToRgbaSse2Only/xyl")->Unit(benchmark::kMillisecond);
// The same swscale function is registered a second time under the Sse2Only name. PrintRatios pairs
// runs by the text before the last slash, so without this the SSE2 run would find no partner.
BENCHMARK(BM_Sws_BgraToRgba)->Name("BgraToRgbaSse2Only/swscale")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Bgr24ToBgra)->Name("Bgr24ToBgra/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sws_Bgr24ToBgra)->Name("Bgr24ToBgra/swscale")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Bgr24ToBgra_Sse2)->Name("Bgr24ToBgraSse2Only/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sws_Bgr24ToBgra)->Name("Bgr24ToBgraSse2Only/swscale")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Premultiply)->Name("Premultiply/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sws_Premultiply)->Name("Premultiply/swscale")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Halve)->Name("Halve2x/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sws_Halve_Area)->Name("Halve2x/area")->Unit(benchmark::kMillisecond);
// A second reference under the same base name, so Halve2x gets two ratio lines, one for each
// filter.
BENCHMARK(BM_Sws_Halve_Bilinear)->Name("Halve2x/bilinear")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Halve24)->Name("Halve2x24/xyl")->Unit(benchmark::kMillisecond);
// No reference shares this base name, so PrintRatios passes over it; main pairs it with
// Halve2x24/area explicitly.
BENCHMARK(BM_Ours_Halve24Scalar)->Name("Halve2x24Scalar/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sws_Halve24_Area)->Name("Halve2x24/area")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_FramePlanes)->Name("FramePlanes1080p/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_FramePlanesScalar)->Name("FramePlanes1080pScalar/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sws_FramePlanes)->Name("FramePlanes1080p/swscale")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  // The names are the suffixes PrintRatios looks for after the base name. A new kind of reference
  // needs its suffix added here, or its ratio is left out without a message.
  bench::TRatioReporter reporter({"swscale", "area", "bilinear"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%dx%d; swscale's premultiply is its alpha blend-away onto a uniform colour)\n", kWidth,
              kHeight);
  // Has to follow the run, since the reporter collects its times while the benchmarks report.
  // Pairs with a missing side, for example after a filter on the command line, print nothing.
  reporter.PrintRatios();
  // The scalar runs borrow the reference of the vector runs, and the third argument labels the
  // line.
  reporter.PrintRatio("Halve2x24Scalar/xyl", "Halve2x24/area", "Halve2x24 (scalar)");
  reporter.PrintRatio("FramePlanes1080pScalar/xyl", "FramePlanes1080p/swscale", "FramePlanes1080p (scalar)");
  std::printf(
      "Vectorised: 3/4-byte to 4-byte shuffles, premultiply and un-premultiply (AVX2, else SSE2; "
      "highest level here: %s), halving interior (32-bit SSE2; 24-bit SSE2 and AVX2); other converters "
      "scalar.\n",
      core::SimdLevelName(core::MaxSimdLevel()));
  benchmark::Shutdown();
  return 0;
}
