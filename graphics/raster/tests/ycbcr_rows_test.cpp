// The YCbCr rows into planes: every instruction-set level gives the scalar
// bytes on every layout, width and kind of content, with and without a row
// below, writes nothing past a row's samples; chroma is the mean of each
// block; the BT.709 turn agrees with ffmpeg's colour-space filter on the same
// pixels, and a photo's 4:2:0 planes give back RGB as close to the photo as
// ffmpeg's own conversion of it does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/tests/test_support.h"

#include "graphics/raster/pixel_rows.h"
#include "graphics/raster/tests/ffmpeg_reference.h"
#include "graphics/raster/tests/raster_test_support.h"

namespace raster {
namespace {

constexpr uint8_t kGuard = 0xEE;
// Slack after each plane's samples, so a store past them shows.
constexpr size_t kSlack = 64;

struct TRowOut {
  std::vector<uint8_t> Y, U, V;
  bool operator==(const TRowOut&) const = default;
};

int32_t ChromaSamples(const TYcbcrPlaneRow& L, int32_t Count) {
  return (Count + L.ChromaStep - 1) / L.ChromaStep;
}

// Below: the block's second row (as long as Source), or empty for none.
TRowOut RunRow(const TYcbcrPlaneRow& L, const std::vector<uint8_t>& Source, bool Chroma,
               const std::vector<uint8_t>& Below = {}) {
  const int32_t count = int32_t(Source.size() / 3);
  const size_t chroma = size_t(ChromaSamples(L, count)) * (L.Interleaved ? 2 : 1);
  TRowOut out{std::vector<uint8_t>(size_t(count) + kSlack, kGuard),
              std::vector<uint8_t>(chroma + kSlack, kGuard), std::vector<uint8_t>(chroma + kSlack, kGuard)};
  YcbcrRowToPlanes(L, Source.data(), Below.empty() ? nullptr : Below.data(), count, Chroma, out.Y.data(),
                   out.U.data(), L.Interleaved ? nullptr : out.V.data());
  return out;
}

enum TContent { kZeros, kFull, kRandom, kExtremes };

std::vector<uint8_t> RowOf(TContent Content, int32_t Count, uint32_t Seed) {
  std::vector<uint8_t> row = testing::RandomBytes(size_t(3 * Count), Seed);
  for (size_t i = 0; i < row.size(); ++i) {
    if (Content == kZeros) row[i] = 0;
    if (Content == kFull) row[i] = 255;
    // Bytes 0 and 255 mixed with others: the sums' clamps and the packs'
    // saturation at both ends.
    if (Content == kExtremes && row[i] % 3 != 0) row[i] = row[i] % 3 == 1 ? 0 : 255;
  }
  return row;
}

std::string LayoutName(const TYcbcrPlaneRow& L) {
  return std::string(L.Bt709 ? "709" : "601") + " step " + std::to_string(L.ChromaStep) +
         (L.Interleaved ? " pairs" : " planes");
}

TEST(YcbcrRows, EveryLevelGivesTheScalarBytesAndNothingPastTheRow) {
  for (const bool bt709 : {false, true})
    for (const int32_t step : {1, 2})
      for (const bool interleaved : {false, true})
        for (const int32_t count : {0, 1, 2, 15, 16, 17, 31, 33, 47, 1920})
          for (const TContent content : {kZeros, kFull, kRandom, kExtremes})
            for (const bool chroma : {true, false})
              for (const bool withBelow : {false, true}) {
              const TYcbcrPlaneRow layout{bt709, step, interleaved};
              const std::vector<uint8_t> source = RowOf(content, count, uint32_t(count * 7 + content));
              const std::vector<uint8_t> below =
                  withBelow ? RowOf(content, count, uint32_t(count * 13 + content + 1)) : std::vector<uint8_t>{};
              const auto results =
                  testing::AtEverySimdLevel([&] { return RunRow(layout, source, chroma, below); });
              const std::string what = LayoutName(layout) + ", " + std::to_string(count) +
                                       " pixels, content " + std::to_string(content) +
                                       (chroma ? ", chroma" : ", luma only") + (withBelow ? ", row below" : "");
              for (size_t level = 1; level < results.size(); ++level)
                EXPECT_TRUE(results[level] == results[0])
                    << what << ", level " << core::SimdLevelName(testing::kSimdLevels[level]);
              // What the scalar code writes and leaves.
              const TRowOut& r = results[0];
              const size_t samples = size_t(ChromaSamples(layout, count)) * (interleaved ? 2 : 1);
              for (size_t i = size_t(count); i < r.Y.size(); ++i)
                ASSERT_EQ(r.Y[i], kGuard) << what << ", Y " << i;
              for (size_t i = chroma ? samples : 0; i < r.U.size(); ++i)
                ASSERT_EQ(r.U[i], kGuard) << what << ", U " << i;
              for (size_t i = chroma && !interleaved ? samples : 0; i < r.V.size(); ++i)
                ASSERT_EQ(r.V[i], kGuard) << what << ", V " << i;
            }
}

// Without the turn luma is kept and chroma is the rounded mean of each
// block: the run's pixels of both rows, the last pixel of an odd row twice.
// Count BGRA pixels through the BT.601 row into 3-byte pixels, with guard
// bytes after them; in place the row's own buffer is turned.
std::vector<uint8_t> RunBgraRow(const std::vector<uint8_t>& Source, bool InPlace) {
  const int32_t count = int32_t(Source.size() / 4);
  std::vector<uint8_t> out = Source;
  out.resize(Source.size() + kSlack, kGuard);
  if (InPlace) {
    BgraRowToYcbcr601(out.data(), out.data(), count);
    std::fill(out.begin() + std::ptrdiff_t(3 * count), out.begin() + std::ptrdiff_t(Source.size()), kGuard);
  } else {
    std::fill(out.begin(), out.end(), kGuard);
    BgraRowToYcbcr601(out.data(), Source.data(), count);
  }
  return out;
}

TEST(YcbcrRows, BgraRowsGiveTheScalarBytesAtEveryLevelAndNothingPastTheRow) {
  for (const int32_t count : {0, 1, 7, 8, 9, 10, 11, 17, 18, 19, 33, 1920, 1921})
    for (const TContent content : {kZeros, kFull, kRandom, kExtremes})
      for (const bool inPlace : {false, true}) {
        std::vector<uint8_t> source = RowOf(content, count * 4 / 3 + 1, uint32_t(count * 5 + content));
        source.resize(size_t(4 * count), 0x5A);
        const auto results = testing::AtEverySimdLevel([&] { return RunBgraRow(source, inPlace); });
        const std::string what = std::to_string(count) + " pixels, content " + std::to_string(content) +
                                 (inPlace ? ", in place" : "");
        for (size_t level = 1; level < results.size(); ++level)
          EXPECT_TRUE(results[level] == results[0])
              << what << ", level " << core::SimdLevelName(testing::kSimdLevels[level]);
        const size_t end = inPlace ? source.size() : results[0].size();
        for (size_t i = size_t(3 * count); i < end; ++i) ASSERT_EQ(results[0][i], kGuard) << what << ", byte " << i;
      }
}

// Every colour of the cube against the float formula as a GPU's pass writes
// it (the value times 255 rounded to nearest): never more than one step off,
// and off at all only where the value lies next to a rounding boundary.
TEST(YcbcrRows, BgraRowsFollowTheFloatMatrixOfTheGpuPass) {
  const auto unorm = [](double V) { return int32_t(std::lround(std::clamp(V, 0.0, 1.0) * 255.0)); };
  std::vector<uint8_t> row(256 * 4), out(256 * 3);
  int64_t off = 0, total = 0;
  for (int32_t r = 0; r < 256; ++r)
    for (int32_t g = 0; g < 256; ++g) {
      for (int32_t b = 0; b < 256; ++b) {
        row[size_t(4 * b)] = uint8_t(b);
        row[size_t(4 * b + 1)] = uint8_t(g);
        row[size_t(4 * b + 2)] = uint8_t(r);
        row[size_t(4 * b + 3)] = 255;
      }
      BgraRowToYcbcr601(out.data(), row.data(), 256);
      for (int32_t b = 0; b < 256; ++b) {
        const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
        const double y = 0.299 * R + 0.587 * G + 0.114 * B;
        const int32_t want[3] = {unorm((R - y) * 0.6266 + 0.5), unorm((B - y) * 0.4955 + 0.5),
                                 unorm(y * 0.8588 + 0.0625)};
        for (int32_t k = 0; k < 3; ++k) {
          const int32_t got = out[size_t(3 * b + k)];
          ASSERT_LE(std::abs(got - want[k]), 1) << "R " << r << " G " << g << " B " << b << " byte " << k;
          off += got != want[k];
          ++total;
        }
      }
    }
  EXPECT_LT(double(off) / double(total), 0.001) << off << " of " << total;
}

TEST(YcbcrRows, WithoutTheTurnLumaIsKeptAndChromaIsTheBlockMean) {
  constexpr int32_t W = 37;
  const std::vector<uint8_t> source = RowOf(kRandom, W, 5), other = RowOf(kRandom, W, 6);
  for (const auto& L : {TYcbcrPlaneRow{false, 2, false}, TYcbcrPlaneRow{false, 2, true},
                        TYcbcrPlaneRow{false, 1, false}})
    for (const bool withBelow : {false, true}) {
      const std::vector<uint8_t>& below = withBelow ? other : source;
      const TRowOut r = RunRow(L, source, true, withBelow ? other : std::vector<uint8_t>{});
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t* s = source.data() + 3 * x;
        EXPECT_EQ(r.Y[size_t(x)], s[2]) << x;
        if (x % L.ChromaStep != 0) continue;
        const int32_t x1 = std::min(x + L.ChromaStep - 1, W - 1);
        const auto mean = [&](int32_t Byte) {
          const int32_t sum = source[size_t(3 * x + Byte)] + source[size_t(3 * x1 + Byte)] +
                              below[size_t(3 * x + Byte)] + below[size_t(3 * x1 + Byte)];
          return uint8_t((sum + 2) / 4);
        };
        const size_t c = size_t(x / L.ChromaStep);
        const std::string what = LayoutName(L) + (withBelow ? ", row below, x " : ", x ") + std::to_string(x);
        EXPECT_EQ(L.Interleaved ? r.U[2 * c] : r.U[c], mean(1)) << what;
        EXPECT_EQ(L.Interleaved ? r.U[2 * c + 1] : r.V[c], mean(0)) << what;
      }
    }
}

// ffmpeg's colour-space filter turns the same BT.601 pixels (a 4:4:4 picture
// of random bytes, the extremes included) into BT.709 ones in its own
// arithmetic: ours agree within the one step the fixed point may differ by.
TEST(YcbcrRows, Bt709TurnAgreesWithFfmpeg) {
  constexpr int32_t W = 96, H = 64;
  const core::TSimdLevelScope scalar(core::TSimdLevel::Scalar);
  std::vector<uint8_t> pixels = RowOf(kRandom, W * H, 11);
  const std::vector<uint8_t> extremes = RowOf(kExtremes, W * H / 4, 12);
  std::copy(extremes.begin(), extremes.end(), pixels.begin());
  // The picture as ffmpeg's planar 4:4:4: Y, then Cb, then Cr.
  const size_t n = size_t(W * H);
  std::vector<uint8_t> planar(3 * n);
  for (size_t i = 0; i < n; ++i) {
    planar[i] = pixels[3 * i + 2];
    planar[n + i] = pixels[3 * i + 1];
    planar[2 * n + i] = pixels[3 * i];
  }
  const std::vector<uint8_t> want =
      testing::FfmpegRaw(planar, W, H, "yuv444p", "yuv444p", "colorspace=all=bt709:iall=bt601-6-625:fast=1");
  ASSERT_EQ(want.size(), 3 * n) << "ffmpeg failed";
  const TRowOut got = RunRow(TYcbcrPlaneRow{true, 1, false}, pixels, true);
  int32_t worst = 0;
  for (size_t i = 0; i < n; ++i) {
    const int32_t d[3] = {got.Y[i] - want[i], got.U[i] - want[n + i], got.V[i] - want[2 * n + i]};
    for (const int32_t e : d) worst = std::max(worst, e < 0 ? -e : e);
  }
  EXPECT_LE(worst, 1);
}

// A photo-like picture (a plasma with grain, as the export's benchmark photos
// are made) in RGB bytes, by ImageMagick; empty when it failed.
std::vector<uint8_t> PlasmaPhoto(int32_t W, int32_t H) {
  const auto made = core::test_support::RunCommand(
      "convert -size " + std::to_string(W) + "x" + std::to_string(H) +
      " -seed 5 plasma:fractal -attenuate 0.4 +noise Gaussian -depth 8 rgb:- 2>/dev/null");
  if (!made.Ok || made.Output.size() != size_t(3 * W * H)) return {};
  return made.Output;
}

// Full-range RGB to the renderer's studio-range BT.601 pixels (bytes Cr, Cb,
// Y), the frame's last pass's formulas, rounded.
std::vector<uint8_t> RendererPixels(const std::vector<uint8_t>& Rgb) {
  std::vector<uint8_t> out(Rgb.size());
  const auto byte = [](double V) { return uint8_t(std::clamp(std::lround(V * 255.0), 0L, 255L)); };
  for (size_t i = 0; i < Rgb.size(); i += 3) {
    const double r = Rgb[i] / 255.0, g = Rgb[i + 1] / 255.0, b = Rgb[i + 2] / 255.0;
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    out[i] = byte((r - y) * 0.6266 + 0.5);
    out[i + 1] = byte((b - y) * 0.4955 + 0.5);
    out[i + 2] = byte(y * 0.8588 + 0.0625);
  }
  return out;
}

// The pixels as yuv420p (Y, then Cb, then Cr planes), rows paired as the
// video encoder pairs them.
std::vector<uint8_t> Planes420(const std::vector<uint8_t>& Pixels, int32_t W, int32_t H, bool Bt709) {
  const int32_t cw = (W + 1) / 2, ch = (H + 1) / 2;
  std::vector<uint8_t> out(size_t(W * H + 2 * cw * ch));
  uint8_t* u = out.data() + W * H;
  uint8_t* v = u + cw * ch;
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* row = Pixels.data() + 3 * W * y;
    const uint8_t* below = y + 1 < H ? row + 3 * W : nullptr;
    YcbcrRowToPlanes(TYcbcrPlaneRow{Bt709, 2, false}, row, below, W, y % 2 == 0, out.data() + W * y,
                     u + cw * (y / 2), v + cw * (y / 2));
  }
  return out;
}

double RgbPsnr(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  if (A.size() != B.size() || A.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < A.size(); ++i) sum += double(A[i] - B[i]) * double(A[i] - B[i]);
  const double mse = sum / double(A.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The planes of a photo, turned back into RGB by ffmpeg, are as close to the
// photo as ffmpeg's own RGB to 4:2:0 conversion of it, turned back the same
// way: within 0.25 dB of RGB PSNR (the renderer's pixels are rounded to bytes
// once more than ffmpeg's; a block's top-left chroma alone loses 2.5 dB here).
TEST(YcbcrRows, PhotoPlanesGiveBackRgbAsCloseAsFfmpegsConversion) {
  constexpr int32_t W = 320, H = 180;
  const std::vector<uint8_t> photo = PlasmaPhoto(W, H);
  ASSERT_FALSE(photo.empty()) << "ImageMagick failed";
  const std::vector<uint8_t> pixels = RendererPixels(photo);
  for (const bool bt709 : {false, true}) {
    const std::string matrix = bt709 ? "bt709" : "bt601";
    const auto back = [&](const std::vector<uint8_t>& Planes) {
      return testing::FfmpegRaw(Planes, W, H, "yuv420p", "rgb24",
                                "scale=in_color_matrix=" + matrix + ":in_range=tv");
    };
    const std::vector<uint8_t> theirs =
        testing::FfmpegRaw(photo, W, H, "rgb24", "yuv420p", "scale=out_color_matrix=" + matrix + ":out_range=tv");
    ASSERT_EQ(theirs.size(), size_t(W * H * 3 / 2)) << "ffmpeg failed";
    const double theirPsnr = RgbPsnr(photo, back(theirs));
    const double ourPsnr = RgbPsnr(photo, back(Planes420(pixels, W, H, bt709)));
    EXPECT_GT(theirPsnr, 25.0) << matrix;
    EXPECT_GE(ourPsnr, theirPsnr - 0.25) << matrix << ": ours " << ourPsnr << " dB, ffmpeg's " << theirPsnr << " dB";
    std::printf("%s: RGB PSNR ours %.2f dB, ffmpeg's %.2f dB\n", matrix.c_str(), ourPsnr, theirPsnr);
  }
}

}  // namespace
}  // namespace raster
