// The preview frame's conversion in memory (the picture an editor shows of a
// video file) against ffmpeg's exact BT.601 conversion: within 3 on every
// pixel of its test patterns and of every studio-range chroma pair.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/tests/external_tool.h"
#include "graphics/codecs/video_preview.h"
#include "graphics/raster/bitmap.h"

namespace codecs {
namespace {

std::vector<uint8_t> ReadPreviewFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool RunPreviewTool(const std::string& Command) {
  std::string ignored;
  return core::testing_tools::RunTool(Command, "", ignored);
}

// yuv420p planes of W x H: every studio-range chroma pair (16 .. 240) in
// turn, luma stepping through the whole range.
std::vector<uint8_t> PreviewChromaPairs(int32_t W, int32_t H) {
  const int32_t cw = (W + 1) / 2, ch = (H + 1) / 2;
  std::vector<uint8_t> planes(size_t(W) * H + 2 * size_t(cw) * ch);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) planes[size_t(y) * W + size_t(x)] = uint8_t((x * 7 + y * 3) % 256);
  uint8_t* u = planes.data() + size_t(W) * H;
  uint8_t* v = u + size_t(cw) * ch;
  for (size_t i = 0; i < size_t(cw) * ch; ++i) {
    u[i] = uint8_t(16 + i % 225);
    v[i] = uint8_t(16 + i / 225 % 225);
  }
  return planes;
}

struct TPreviewColourCase {
  const char* Source;  // an ffmpeg test source, or "" for every chroma pair
  int32_t W, H;
};

TEST(YuvPreviewColours, WithinThreeOfFfmpegOnEveryPixel) {
  if (!core::testing_tools::ToolAvailable("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  const TPreviewColourCase cases[] = {{"smptebars", 640, 360}, {"testsrc2", 640, 360}, {"", 960, 540}, {"", 961, 541}};
  char dir[] = "/tmp/xyl_preview_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string yuv = std::string(dir) + "/f.yuv", rgb = std::string(dir) + "/f.bgra";
  for (const TPreviewColourCase& c : cases) {
    SCOPED_TRACE(std::string(*c.Source ? c.Source : "every chroma pair") + " " + std::to_string(c.W));
    const int32_t cw = (c.W + 1) / 2, ch = (c.H + 1) / 2;
    const std::string even = std::to_string(2 * cw) + "x" + std::to_string(2 * ch);
    std::vector<uint8_t> planes;
    if (*c.Source) {
      ASSERT_TRUE(RunPreviewTool("ffmpeg -v error -y -f lavfi -i " + std::string(c.Source) + "=size=" + even +
                      " -frames:v 1 -vf scale=" + std::to_string(c.W) + ":" + std::to_string(c.H) +
                      ":flags=neighbor -pix_fmt yuv420p -f rawvideo " + yuv));
      planes = ReadPreviewFile(yuv);
    } else {
      planes = PreviewChromaPairs(c.W, c.H);
    }
    ASSERT_EQ(planes.size(), size_t(c.W) * c.H + 2 * size_t(cw) * ch);
    // ffmpeg's exact conversion (full chroma interpolation, accurate rounding)
    // of the frame padded to even sides, where its nearest chroma sample is
    // the pixel pair's; cut back to W x H.
    {
      std::ofstream padded(yuv, std::ios::binary);
      for (int32_t y = 0; y < 2 * ch; ++y) {
        const char* row = reinterpret_cast<const char*>(planes.data()) + size_t(std::min(y, c.H - 1)) * c.W;
        padded.write(row, c.W);
        if (2 * cw > c.W) padded.write(row + c.W - 1, 1);
      }
      padded.write(reinterpret_cast<const char*>(planes.data()) + size_t(c.W) * c.H, 2 * std::streamsize(cw) * ch);
    }
    ASSERT_TRUE(RunPreviewTool("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + even + " -i " + yuv +
                    " -vf scale=in_color_matrix=bt601:in_range=tv:flags=neighbor+full_chroma_int+accurate_rnd,"
                    "format=bgra,crop=" +
                    std::to_string(c.W) + ":" + std::to_string(c.H) + ":0:0 -f rawvideo " + rgb));
    const std::vector<uint8_t> want = ReadPreviewFile(rgb);
    ASSERT_EQ(want.size(), size_t(c.W) * c.H * 4);

    TVideoParams params;
    params.Width = c.W;
    params.Height = c.H;
    auto image = core::New<TDirectYUVImage>(params);
    const uint8_t* from = planes.data();
    for (int32_t p = 0; p < 3; ++p) {
      raster::TSysBitmap* plane = image->GetPlane(p);
      ASSERT_NE(plane, nullptr);
      const int32_t w = p ? cw : c.W, h = p ? ch : c.H;
      for (int32_t y = 0; y < h; ++y) std::memcpy(plane->ScanLines8(y), from + size_t(y) * w, size_t(w));
      from += size_t(w) * h;
    }
    core::TRef<raster::TDirectBitmap> got = image->ToBitmap();
    ASSERT_NE(got, nullptr);
    int worst = 0;
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) {
        const uint32_t px = got->Lines32(y)[x];
        const uint8_t* ref = &want[(size_t(y) * c.W + size_t(x)) * 4];
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(px >> (8 * k) & 255) - int(ref[k])));
      }
    EXPECT_LE(worst, 3);
  }
  RunPreviewTool("rm -rf " + std::string(dir));
}

}  // namespace
}  // namespace codecs
