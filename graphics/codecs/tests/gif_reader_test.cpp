#include "graphics/codecs/gif_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "graphics/codecs/tests/gif_test_files.h"

namespace codecs {
namespace {

using testing::StreamOf;
using testing::LzwRunOfZeros;
using testing::TGifBuilder;

// Red, green, blue, white as R, G, B triples.
const std::vector<uint8_t> kColors{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

struct TRead {
  core::TRef<TFPReaderGif> Reader = core::New<TFPReaderGif>();
  core::TRef<core::TStream> Stream;
  core::TRef<raster::TDirectBitmap> First;
  explicit TRead(const std::vector<uint8_t>& Bytes) : Stream(StreamOf(Bytes)) {
    EXPECT_TRUE(Reader->CheckFormat(Stream.Get()));
    First = Reader->ReadFirstFrame(Stream.Get());
  }
};

TEST(GifReader, StillWithoutLoopBlockIsNotAnimated) {
  TRead r(TGifBuilder().Header(2, 1, 2, kColors).Image(0, 0, 2, 1, {0, 1}).End());
  ASSERT_TRUE(r.First);
  EXPECT_FALSE(r.Reader->Animated());
  EXPECT_EQ(r.Reader->LoopCount(), 1);
  EXPECT_EQ(r.First->Lines32(0)[0], 0xFFFF0000u);
  EXPECT_EQ(r.First->Lines32(0)[1], 0xFF00FF00u);
  EXPECT_EQ(r.Reader->LastStatus(), gfsComplete);
}

TEST(GifReader, LoopCounts) {
  const struct {
    uint16_t Stored;
    int32_t Expected;
  } cases[] = {{0, 0}, {3, 3}, {65535, 0}, {1, 1}};
  for (auto c : cases) {
    TRead r(TGifBuilder().Header(1, 1, 2, kColors).Loop(c.Stored).Image(0, 0, 1, 1, {2}).End());
    EXPECT_TRUE(r.Reader->Animated()) << c.Stored;
    EXPECT_EQ(r.Reader->LoopCount(), c.Expected) << c.Stored;
  }
}

// Without a graphic-control extension nothing is transparent, whatever the
// header's background index (index 2 here).
TEST(GifReader, TransparencyOnlyFromGraphicControl) {
  TRead r(TGifBuilder().Header(3, 1, 2, kColors, 2).Image(0, 0, 3, 1, {0, 1, 2}).End());
  ASSERT_TRUE(r.First);
  EXPECT_EQ(r.First->Lines32(0)[2], 0xFF0000FFu);
  TRead t(TGifBuilder().Header(3, 1, 2, kColors, 2).Control(0, 1).Image(0, 0, 3, 1, {0, 1, 2}).End());
  EXPECT_EQ(t.First->Lines32(0)[1] >> 24, 0u);
  EXPECT_EQ(t.First->Lines32(0)[2], 0xFF0000FFu);
}

// Control blocks longer or shorter than 4 bytes: the fields are the first 4
// bytes of the block, and the block's other bytes are never taken for the
// image that follows.
TEST(GifReader, ControlBlockOfOddSizeKeepsTheImage) {
  struct TCase {
    std::initializer_list<uint8_t> Block;
    bool Transparent;
  };
  const TCase cases[] = {{{'!', 0xF9, 5, 1, 0, 0, 1, 7, 0}, true},
                         {{'!', 0xF9, 6, 1, 0, 0, 1, 7, 9, 2, 3, 4, 0}, true},
                         {{'!', 0xF9, 2, 1, 7, 0}, false}};
  for (const TCase& c : cases) {
    TRead r(TGifBuilder().Header(2, 1, 2, kColors).Raw(c.Block).Image(0, 0, 2, 1, {0, 1}).End());
    ASSERT_TRUE(r.First);
    EXPECT_EQ(r.Reader->LastStatus(), gfsComplete);
    EXPECT_EQ(r.First->Lines32(0)[0], 0xFFFF0000u);
    EXPECT_EQ(r.First->Lines32(0)[1] >> 24, c.Transparent ? 0u : 0xFFu);
  }
}

TEST(GifReader, SecondFrameOwnControlAndPaletteEntryOpaqueAgain) {
  TRead r(TGifBuilder()
              .Header(2, 1, 2, kColors)
              .Control(0, 0, 7)
              .Image(0, 0, 2, 1, {0, 1})
              .Control(2, -1, 9)
              .Image(0, 0, 2, 1, {0, 1})
              .End());
  EXPECT_TRUE(r.Reader->Animated());
  EXPECT_EQ(r.First->Lines32(0)[0] >> 24, 0u);
  EXPECT_EQ(int(r.Reader->GraphicControl().Delay), 7);
  auto second = r.Reader->ReadNextFrame(r.Stream.Get());
  ASSERT_TRUE(second);
  EXPECT_EQ(int(r.Reader->GraphicControl().Delay), 9);
  EXPECT_EQ((r.Reader->GraphicControl().Packed >> 2) & 7, 2);
  EXPECT_EQ(second->Lines32(0)[0], 0xFFFF0000u);
  EXPECT_FALSE(r.Reader->ReadNextFrame(r.Stream.Get()));
  EXPECT_EQ(r.Reader->LastStatus(), gfsNoFrame);
}

TEST(GifReader, InterlacedRowsLandInPassOrder) {
  // Index row i holds the value i % 4; image rows 0, 4, 2, 6, 1, 3, 5, 7.
  std::vector<uint8_t> indexes;
  for (int32_t row = 0; row < 8; ++row) indexes.push_back(uint8_t(row % 4));
  TRead r(TGifBuilder().Header(1, 8, 2, kColors).Image(0, 0, 1, 8, indexes, 2, 0, {}, true).End());
  ASSERT_TRUE(r.First);
  const int32_t imageRowOf[8] = {0, 4, 2, 6, 1, 3, 5, 7};
  const uint32_t colors[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  for (int32_t row = 0; row < 8; ++row)
    EXPECT_EQ(r.First->Lines32(imageRowOf[row])[0], colors[row % 4]) << row;
}

TEST(GifReader, UnknownExtensionSkipped) {
  TRead r(TGifBuilder()
              .Header(1, 1, 2, kColors)
              .Raw({'!', 0x02, 3, 'a', 'b', 'c', 2, 'd', 'e', 0})
              .Image(0, 0, 1, 1, {3})
              .End());
  ASSERT_TRUE(r.First);
  EXPECT_EQ(r.First->Lines32(0)[0], 0xFFFFFFFFu);
}

TEST(GifReader, FrameWithoutColorTableFailsBlank) {
  TRead r(TGifBuilder().Header(2, 1, 0, {}).Image(0, 0, 2, 1, {0, 1}).End());
  ASSERT_TRUE(r.First);
  EXPECT_EQ(r.Reader->LastStatus(), gfsNoColorTable);
  EXPECT_EQ(r.First->Lines32(0)[0], 0u);
  EXPECT_EQ(r.First->Lines32(0)[1], 0u);
}

TEST(GifReader, IndexPastTableFailsBlank) {
  // A 2-entry table, and data that uses index 3.
  TRead r(TGifBuilder().Header(2, 1, 1, kColors).Image(0, 0, 2, 1, {0, 3}).End());
  ASSERT_TRUE(r.First);
  EXPECT_EQ(r.Reader->LastStatus(), gfsBadIndex);
  EXPECT_EQ(r.First->Lines32(0)[0], 0u);
  EXPECT_EQ(r.First->Lines32(0)[1], 0u);
}

TEST(GifReader, HugeFrameFromTinyDataIsRefused) {
  // Past the frame cap, and within it but far more than its data can fill.
  for (uint16_t side : {uint16_t(65535), uint16_t(8000)}) {
    TRead r(TGifBuilder().Header(1, 1, 2, kColors).Image(0, 0, side, side, {0}).End());
    EXPECT_FALSE(r.First) << side;
    EXPECT_EQ(r.Reader->LastStatus(), gfsTooLarge) << side;
  }
}

// The descriptor of a frame whose image data is given whole.
std::vector<uint8_t> FrameOfData(uint16_t L, uint16_t T, uint16_t W, uint16_t H, const std::vector<uint8_t>& Data) {
  std::vector<uint8_t> b = {',', uint8_t(L), uint8_t(L >> 8), uint8_t(T), uint8_t(T >> 8), uint8_t(W),
                            uint8_t(W >> 8), uint8_t(H), uint8_t(H >> 8), 0};
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

// A file of a few dozen kilobytes may claim an 8000 x 8000 frame on a 16 x 16
// screen: the frame is clipped to the screen before decoding, so its bitmap
// (and the cost) is what the screen shows.
TEST(GifReader, FrameIsClippedToTheScreenBeforeDecoding) {
  const std::vector<uint8_t> data = LzwRunOfZeros(int64_t(8000) * 8000);
  ASSERT_LT(data.size(), size_t(48) << 10);
  for (const auto& [left, top, w, h] : std::vector<std::array<int, 4>>{{0, 0, 16, 16}, {10, 12, 6, 4}, {40, 3, 1, 13}}) {
    SCOPED_TRACE(std::to_string(left) + "," + std::to_string(top));
    TGifBuilder b;
    b.Header(16, 16, 2, kColors);
    const auto frame = FrameOfData(uint16_t(left), uint16_t(top), 8000, 8000, data);
    b.Bytes.insert(b.Bytes.end(), frame.begin(), frame.end());
    TRead r(b.End());
    ASSERT_TRUE(r.First);
    EXPECT_EQ(r.Reader->LastStatus(), gfsComplete);
    EXPECT_EQ(r.First->Width(), w);
    EXPECT_EQ(r.First->Height(), h);
    EXPECT_EQ(int(r.Reader->Descriptor().Width), 8000);  // the file's own descriptor
    EXPECT_EQ(int(r.Reader->Descriptor().Left), left);
    for (int y = 0; y < r.First->Height(); ++y)
      for (int x = 0; x < r.First->Width(); ++x) ASSERT_EQ(r.First->Lines32(y)[x], 0xFFFF0000u) << x << "," << y;
  }
}

// The kept part of a clipped frame, interlaced or not, holds exactly the
// pixels the whole frame has there.
TEST(GifReader, ClippedFramesKeepTheirPixels) {
  constexpr int W = 37, H = 29;
  std::vector<uint8_t> indexes;
  for (int i = 0; i < W * H; ++i) indexes.push_back(uint8_t((i * 7 + i / W) % 4));
  for (bool interlaced : {false, true})
    for (const auto& [sw, sh] : std::vector<std::pair<int, int>>{{20, 11}, {37, 5}, {3, 29}, {36, 28}}) {
      SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + (interlaced ? " interlaced" : ""));
      TRead whole(TGifBuilder().Header(W, H, 2, kColors).Image(0, 0, W, H, indexes, 2, 0, {}, interlaced).End());
      TRead clipped(TGifBuilder()
                        .Header(uint16_t(sw), uint16_t(sh), 2, kColors)
                        .Image(0, 0, W, H, indexes, 2, 0, {}, interlaced)
                        .End());
      ASSERT_TRUE(whole.First && clipped.First);
      EXPECT_EQ(clipped.Reader->LastStatus(), gfsComplete);
      ASSERT_EQ(clipped.First->Width(), sw);
      ASSERT_EQ(clipped.First->Height(), sh);
      for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
          ASSERT_EQ(clipped.First->Lines32(y)[x], whole.First->Lines32(y)[x]) << x << "," << y;
    }
}

// An interlaced frame keeps rows from all four passes, so its decoding runs
// through half its data even for a 16-row screen; the strings landing
// wholly in dropped rows are never written out, so what is written stays
// near what is kept (a row of the frame for each kept row, and the strings
// reaching them), not half of 64 megapixels. A frame whose rows are narrow
// (strings spanning many rows) keeps its pixels as well.
TEST(GifReader, InterlacedFrameFarLargerThanTheScreenWritesWhatIsKept) {
  const std::vector<uint8_t> data = LzwRunOfZeros(int64_t(8000) * 8000);
  for (const auto& [left, top] : std::vector<std::pair<int, int>>{{0, 0}, {7, 9}}) {
    SCOPED_TRACE(std::to_string(left) + "," + std::to_string(top));
    TGifBuilder b;
    b.Header(16, 16, 2, kColors);
    auto frame = FrameOfData(uint16_t(left), uint16_t(top), 8000, 8000, data);
    frame[9] = 0x40;  // interlaced
    b.Bytes.insert(b.Bytes.end(), frame.begin(), frame.end());
    TRead r(b.End());
    ASSERT_TRUE(r.First);
    EXPECT_EQ(r.Reader->LastStatus(), gfsComplete);
    ASSERT_EQ(r.First->Width(), 16 - left);
    ASSERT_EQ(r.First->Height(), 16 - top);
    for (int y = 0; y < r.First->Height(); ++y)
      for (int x = 0; x < r.First->Width(); ++x) ASSERT_EQ(r.First->Lines32(y)[x], 0xFFFF0000u) << x << "," << y;
    EXPECT_LE(r.Reader->LastFrameIndexesWritten(), int64_t(16 - top) * (8000 + 2 * 4096));
  }
  // 3 x 4000 in runs of 1 to 700 indexes, interlaced or not, on screens
  // 2 wide: most strings span rows, some end or start in a kept one.
  constexpr int W = 3, H = 4000;
  std::vector<uint8_t> indexes;
  for (int run = 0; indexes.size() < size_t(W) * H; ++run)
    indexes.insert(indexes.end(), size_t(1 + run * 37 % 700), uint8_t(run % 4));
  indexes.resize(size_t(W) * H);
  const std::vector<uint8_t> frameData = testing::LzwPacked(indexes, 2);
  for (bool interlaced : {false, true})
    for (int sh : {1, 40, 3999}) {
      SCOPED_TRACE(std::to_string(sh) + (interlaced ? " interlaced" : ""));
      auto read = [&](uint16_t SW, uint16_t SH) {
        TGifBuilder b;
        b.Header(SW, SH, 2, kColors);
        auto f = FrameOfData(0, 0, W, H, frameData);
        f[9] = interlaced ? 0x40 : 0;
        b.Bytes.insert(b.Bytes.end(), f.begin(), f.end());
        return b.End();
      };
      TRead whole(read(W, H));
      TRead clipped(read(2, uint16_t(sh)));
      ASSERT_TRUE(whole.First && clipped.First);
      ASSERT_EQ(whole.Reader->LastStatus(), gfsComplete);
      ASSERT_EQ(clipped.Reader->LastStatus(), gfsComplete);
      ASSERT_EQ(clipped.First->Width(), 2);
      ASSERT_EQ(clipped.First->Height(), sh);
      for (int y = 0; y < sh; ++y)
        for (int x = 0; x < 2; ++x)
          ASSERT_EQ(clipped.First->Lines32(y)[x], whole.First->Lines32(y)[x]) << x << "," << y;
    }
}

// A screen with a side of 0 (either side) shows nothing and bounds nothing:
// its users show the frame alone, so the frame keeps its own size on both
// axes, not a strip as tall or as wide as the other side.
TEST(GifReader, ScreenWithASideOfZeroKeepsTheWholeFrame) {
  constexpr int W = 9, H = 7;
  std::vector<uint8_t> indexes;
  for (int i = 0; i < W * H; ++i) indexes.push_back(uint8_t(i % 4));
  for (bool interlaced : {false, true})
    for (const auto& [sw, sh] : std::vector<std::pair<int, int>>{{0, 0}, {0, 3}, {4, 0}}) {
      SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + (interlaced ? " interlaced" : ""));
      TRead r(TGifBuilder()
                  .Header(uint16_t(sw), uint16_t(sh), 2, kColors)
                  .Image(0, 0, W, H, indexes, 2, 0, {}, interlaced)
                  .End());
      TRead whole(TGifBuilder().Header(W, H, 2, kColors).Image(0, 0, W, H, indexes, 2, 0, {}, interlaced).End());
      ASSERT_TRUE(r.First && whole.First);
      EXPECT_EQ(r.Reader->LastStatus(), gfsComplete);
      ASSERT_EQ(r.First->Width(), W);
      ASSERT_EQ(r.First->Height(), H);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(r.First->Lines32(y)[x], whole.First->Lines32(y)[x]) << x << "," << y;
    }
}

// The bound follows the widths codes really take: 1 KB of 3-bit-and-wider
// codes can never fill a million pixels.
TEST(GifReader, FrameBeyondWhatGrowingCodesCanFillIsRefused) {
  TRead r(
      TGifBuilder().Header(1, 1, 2, kColors).Image(0, 0, 1000, 1000, std::vector<uint8_t>(2720, 0)).End());
  EXPECT_FALSE(r.First);
  EXPECT_EQ(r.Reader->LastStatus(), gfsTooLarge);
}

// Code size 9: a literal code of 257 is no colour index (it would wrap to 1).
TEST(GifReader, LiteralPastByteRangeIsBadIndex) {
  const uint32_t codes = 512u | 257u << 10 | 513u << 20;  // clear, 257, end; 10 bits each
  TRead r(TGifBuilder()
              .Header(1, 1, 2, kColors)
              .Raw({',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 9, 4, uint8_t(codes), uint8_t(codes >> 8),
                    uint8_t(codes >> 16), uint8_t(codes >> 24), 0})
              .End());
  ASSERT_TRUE(r.First);
  EXPECT_EQ(r.Reader->LastStatus(), gfsBadIndex);
  EXPECT_EQ(r.First->Lines32(0)[0], 0u);
}

TEST(GifReader, EarlyEndCodeLeavesFrameBlank) {
  TRead r(TGifBuilder().Header(4, 1, 2, kColors).Image(0, 0, 4, 1, {1, 1}).End());
  ASSERT_TRUE(r.First);
  EXPECT_EQ(r.Reader->LastStatus(), gfsBroken);
  EXPECT_EQ(r.First->Lines32(0)[0], 0u);
}

TEST(GifReader, CheckFormat) {
  for (const char* text : {"GIF87a", "GIF89a", "GIF90a", "PNG", ""}) {
    std::vector<uint8_t> bytes(text, text + std::strlen(text));
    bytes.resize(13, 0);
    if (!*text) bytes.resize(3);
    auto stream = StreamOf(bytes);
    auto reader = core::New<TFPReaderGif>();
    bool expected = std::string(text) == "GIF87a" || std::string(text) == "GIF89a";
    EXPECT_EQ(reader->CheckFormat(stream.Get()), expected) << text;
    EXPECT_EQ(stream->GetPosition(), 0);
  }
}

TEST(GifReader, SkipToNextImageReadsDescriptorAndControl) {
  auto bytes = TGifBuilder()
                   .Header(4, 4, 2, kColors)
                   .Image(0, 0, 4, 4, std::vector<uint8_t>(16, 1))
                   .Control(3, -1, 4)
                   .Image(1, 2, 3, 2, std::vector<uint8_t>(6, 2))
                   .End();
  TRead r(bytes);
  EXPECT_TRUE(r.Reader->SkipToNextImage(r.Stream.Get()));
  EXPECT_EQ(int(r.Reader->Descriptor().Left), 1);
  EXPECT_EQ(int(r.Reader->Descriptor().Height), 2);
  EXPECT_EQ(int(r.Reader->GraphicControl().Delay), 4);
  EXPECT_FALSE(r.Reader->SkipToNextImage(r.Stream.Get()));
}

}  // namespace
}  // namespace codecs
