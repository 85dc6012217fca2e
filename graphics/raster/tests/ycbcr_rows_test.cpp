// The YCbCr rows into planes: every instruction-set level gives the scalar
// bytes on every layout, width and kind of content, writes nothing past a
// row's samples, and the BT.709 turn agrees with ffmpeg's colour-space
// filter on the same pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

TRowOut RunRow(const TYcbcrPlaneRow& L, const std::vector<uint8_t>& Source, bool Chroma) {
  const int32_t count = int32_t(Source.size() / 3);
  const size_t chroma = size_t(ChromaSamples(L, count)) * (L.Interleaved ? 2 : 1);
  TRowOut out{std::vector<uint8_t>(size_t(count) + kSlack, kGuard),
              std::vector<uint8_t>(chroma + kSlack, kGuard), std::vector<uint8_t>(chroma + kSlack, kGuard)};
  YcbcrRowToPlanes(L, Source.data(), count, Chroma, out.Y.data(), out.U.data(),
                   L.Interleaved ? nullptr : out.V.data());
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
            for (const bool chroma : {true, false}) {
              const TYcbcrPlaneRow layout{bt709, step, interleaved};
              const std::vector<uint8_t> source = RowOf(content, count, uint32_t(count * 7 + content));
              const auto results = testing::AtEverySimdLevel([&] { return RunRow(layout, source, chroma); });
              const std::string what = LayoutName(layout) + ", " + std::to_string(count) +
                                       " pixels, content " + std::to_string(content) +
                                       (chroma ? ", chroma" : ", luma only");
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

TEST(YcbcrRows, WithoutTheTurnTheBytesAreKept) {
  const std::vector<uint8_t> source = RowOf(kRandom, 37, 5);
  for (const auto& L : {TYcbcrPlaneRow{false, 2, false}, TYcbcrPlaneRow{false, 2, true}}) {
    const TRowOut r = RunRow(L, source, true);
    for (int32_t x = 0; x < 37; ++x) {
      const uint8_t* s = source.data() + 3 * x;
      EXPECT_EQ(r.Y[size_t(x)], s[2]) << x;
      if (x % 2 != 0) continue;
      const size_t c = size_t(x / 2);
      EXPECT_EQ(L.Interleaved ? r.U[2 * c] : r.U[c], s[1]) << x;
      EXPECT_EQ(L.Interleaved ? r.U[2 * c + 1] : r.V[c], s[0]) << x;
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

}  // namespace
}  // namespace raster
