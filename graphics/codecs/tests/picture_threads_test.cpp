// The picture loaders from several threads at once: the slide loader, the
// thumbnail pool and the publishing worker open and write pictures side by
// side. Run under ThreadSanitizer too (labelled threads).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/codecs/gfx_image.h"
#include "graphics/codecs/tests/picture_samples.h"
#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"

namespace codecs {
namespace {

using core::test_support::StreamOf;
using testing::TBytes;

struct TSample {
  const char16_t* Name;
  TBytes Data;
  int32_t Levels;  // levels asked for, from 0
};

// Every pixel of every level asked for, one value each.
std::vector<uint32_t> PixelsOf(const TSample& Sample) {
  std::vector<uint32_t> pixels;
  core::TRef<raster::TImage> image =
      raster::LoadImageStream(StreamOf(Sample.Data).Detach(), Sample.Name, true);
  if (!image) return pixels;
  for (int32_t level = 0; level < Sample.Levels; ++level) {
    raster::TBitmap* bitmap = image->Store()->GetMipLevel(level);
    pixels.push_back(uint32_t(bitmap->Width()) << 16 | uint32_t(bitmap->Height()));
    for (int32_t y = 0; y < bitmap->Height(); ++y)
      for (int32_t x = 0; x < bitmap->Width(); ++x) pixels.push_back(testing::PixelAt(bitmap, x, y));
  }
  return pixels;
}

// A picture with a transparent block, written as a cached-graphics file.
TBytes WrittenGfx() {
  auto bitmap = testing::GradientBitmap(23, 17, raster::pfA8R8G8B8);
  for (int32_t y = 5; y < 17; ++y)
    for (int32_t x = 9; x < 23; ++x) bitmap->Lines32(y)[x] &= 0x00FFFFFFu;
  return testing::BytesOf(SaveGfx(bitmap.Get(), u"t.png").Get());
}

class PictureLoadersOnThreads : public ::testing::Test {
 protected:
  void SetUp() override { EnsureCodecUnits(); }
};

TEST_F(PictureLoadersOnThreads, EveryThreadGetsThePicturesAndFilesOneThreadGets) {
  const std::vector<TSample> samples{{u"a.jpg", testing::SampleJpeg(48, 32), 5},
                                     {u"a.png", testing::SamplePng(40, 24), 3},
                                     {u"a.bmp", testing::SampleBmp(30, 20, raster::pfA8R8G8B8), 2},
                                     {u"a.krgfx", testing::SampleGfx(25, 15), 2},
                                     {u"a.gif|framesatlas", testing::SampleAnimatedGif({3, 4, 5}), 1},
                                     {u"a.gif", testing::SampleAnimatedGif({3, 4}), 1}};
  std::vector<std::vector<uint32_t>> expected;
  for (const TSample& sample : samples) {
    expected.push_back(PixelsOf(sample));
    ASSERT_FALSE(expected.back().empty()) << core::UTF16ToUTF8(sample.Name);
  }
  const TBytes written = WrittenGfx();

  constexpr int kThreads = 4, kRounds = 6;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        for (size_t i = 0; i < samples.size(); ++i) {
          const size_t k = (i + size_t(t)) % samples.size();  // each thread in its own order
          if (PixelsOf(samples[k]) != expected[k]) ++wrong;
          if (k == 0 && WrittenGfx() != written) ++wrong;
        }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace codecs
