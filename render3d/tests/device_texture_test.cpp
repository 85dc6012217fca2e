// Mip levels: the 2 x 2 box of an exact half against ImageMagick's box
// filter, and other sizes resampled.
#include "render3d/device_texture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "render3d/tests/render3d_test_support.h"

namespace render3d {
namespace {

using testing_support::CommandOutput;

// A deterministic opaque picture with detail at every scale.
core::TRef<raster::TDirectBitmap> Pattern(int32_t W, int32_t H, bool Opaque) {
  auto b = core::New<raster::TDirectBitmap>(W, H, raster::pfA8R8G8B8.Get());
  // The seed restarts on each call, so equal sizes give equal pictures. The multiplication wraps
  // modulo 2^32, which unsigned arithmetic defines.
  uint32_t seed = 12345;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t noise = seed >> 16;
      // Red ramps from 0 at the left to 255 at the right, green from top to bottom. The max keeps
      // a side of one pixel from dividing by zero.
      const uint32_t r = uint32_t(x * 255 / std::max(W - 1, 1)), g = uint32_t(y * 255 / std::max(H - 1, 1));
      // Alpha and blue share five noise bits. Colour is not limited by alpha, so a channel may
      // exceed it.
      const uint32_t a = Opaque ? 255u : (noise >> 3) & 255u;
      b->Lines32(y)[x] = a << 24 | r << 16 | g << 8 | (noise & 255u);
    }
  return b;
}

class TTempDir {
 public:
  TTempDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array. Path stays
    // empty when it fails.
    char name[] = "/tmp/xyl_mip_XXXXXX";
    Path = mkdtemp(name) ? name : "";
  }
  // Runs also when an ASSERT leaves the test early.
  ~TTempDir() {
    if (!Path.empty()) CommandOutput("rm -rf '" + Path + "'");
  }
  std::string Path;
};

TEST(DownsampleLevel, HalfMatchesImageMagickBox) {
  auto source = Pattern(512, 512, true);
  auto dest = core::New<raster::TDirectBitmap>(256, 256, raster::pfA8R8G8B8.Get());
  DownsampleLevel(source.Get(), dest.Get());

  TTempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  const std::string in = dir.Path + "/in.bgra", out = dir.Path + "/out.bgra";
  {
    // The inner scope closes the stream, so the whole picture is on disk before convert reads it.
    std::ofstream f(in, std::ios::binary);
    // Rows are fetched one by one, so nothing here assumes that they are adjacent in memory. On a
    // little-endian machine each pixel's bytes lie as B, G, R, A.
    for (int32_t y = 0; y < 512; ++y) f.write(reinterpret_cast<const char*>(source->Lines32(y)), 512 * 4);
  }
  CommandOutput("convert -size 512x512 -depth 8 bgra:'" + in + "' -filter box -resize 50% -depth 8 bgra:'" +
                out + "'");
  std::ifstream f(out, std::ios::binary);
  std::vector<uint8_t> reference((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The loops below index the reference without a bounds check, so a missing or short output must
  // stop the test here.
  ASSERT_EQ(reference.size(), size_t(256 * 256 * 4)) << "convert gave no picture";
  int worst = 0;
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      const uint32_t p = dest->Lines32(y)[x];
      for (int c = 0; c < 4; ++c) {
        const int ours = int(p >> (8 * c) & 255u), theirs = reference[size_t((y * 256 + x) * 4 + c)];
        worst = std::max(worst, std::abs(ours - theirs));
      }
    }
  // One step of difference allows for rounding: a sum of 7 over four pixels is 1.75, which
  // truncates to 1 but rounds to 2.
  EXPECT_LE(worst, 1);
}

TEST(DownsampleLevel, HalfIsTheTruncatedMeanOfEachChannel) {
  // Premultiplied levels are averaged as they are stored.
  auto source = Pattern(8, 6, false);
  auto prem = core::New<raster::TDirectBitmap>(8, 6, raster::pfA8r8g8b8.Get());
  // The words are copied unchanged, with no multiplication by alpha.
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) prem->Lines32(y)[x] = source->Lines32(y)[x];
  auto dest = core::New<raster::TDirectBitmap>(4, 3, raster::pfA8r8g8b8.Get());
  DownsampleLevel(prem.Get(), dest.Get());
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) {
        uint32_t sum = 0;
        // k / 2 picks the row and k % 2 the column: k = 2 reads row 2y + 1, column 2x. Each
        // channel is summed apart, up to 1020, so no carry reaches its neighbour.
        for (int k = 0; k < 4; ++k) sum += prem->Lines32(2 * y + k / 2)[2 * x + k % 2] >> (8 * c) & 255u;
        EXPECT_EQ(dest->Lines32(y)[x] >> (8 * c) & 255u, sum >> 2);
      }
}

TEST(DownsampleLevel, OtherSizesAreResampled) {
  // 7 x 3 to 3 x 1: corner-aligned, so columns 0, 3 and 6 of the first row.
  auto source = Pattern(7, 3, true);
  auto dest = core::New<raster::TDirectBitmap>(3, 1, raster::pfA8R8G8B8.Get());
  DownsampleLevel(source.Get(), dest.Get());
  for (int32_t x = 0; x < 3; ++x)
    for (int c = 0; c < 4; ++c) {
      // Six column steps in the source over two in the level make 3 * x.
      const int expected = int(source->Lines32(0)[3 * x] >> (8 * c) & 255u);
      EXPECT_NEAR(int(dest->Lines32(0)[x] >> (8 * c) & 255u), expected, 1) << x << "/" << c;
    }
}

TEST(DownsampleLevel, RefusesOtherFormats) {
  auto a = core::New<raster::TDirectBitmap>(4, 4, raster::pfA8R8G8B8.Get());
  // 2 x 2 is the exact half of 4 x 4, so the size gives no reason to refuse; the formats alone
  // differ.
  auto b = core::New<raster::TDirectBitmap>(2, 2, raster::pfA8r8g8b8.Get());
  auto c = core::New<raster::TDirectBitmap>(2, 2, raster::pfR8G8B8.Get());
  EXPECT_THROW(DownsampleLevel(a.Get(), b.Get()), core::EAssertionFailed);
  EXPECT_THROW(DownsampleLevel(a.Get(), c.Get()), core::EAssertionFailed);
  EXPECT_THROW(DownsampleLevel(nullptr, a.Get()), core::EAssertionFailed);
}

}  // namespace
}  // namespace render3d
