#include "graphics/codecs/gif_video_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/tests/test_support.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/codecs/tests/gif_test_files.h"
#include "graphics/raster/pixel_format.h"
#include "os/file_stream.h"
#include "tests/support/test_paths.h"

namespace codecs {
namespace {

using testing::StreamOf;
using testing::TGifBuilder;

const std::vector<uint8_t> kGifColors{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

// The GIFs of make_gif_files.sh, made once per build tree (read only).
const std::string& GifFolder() {
  static const std::string folder = test_support::FixtureDir("gif_files");
  return folder;
}

std::vector<uint8_t> ReadFixtureBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

core::TRef<TGifVideoSource> OpenSource(const std::vector<uint8_t>& Bytes) {
  auto source = core::New<TGifVideoSource>(StreamOf(Bytes).Get(), false, u"x.gif");
  if (!source->Valid() || !source->Prepare()) return nullptr;
  return source;
}

// Compares a composed screen with ImageMagick's R, G, B, A bytes; a pixel of
// alpha 0 has no colour, so only its alpha counts.
::testing::AssertionResult SameAsReference(raster::TDirectBitmap* Ours, const std::vector<uint8_t>& Rgba) {
  const int32_t w = Ours->Width(), h = Ours->Height();
  if (Rgba.size() != size_t(w) * size_t(h) * 4)
    return ::testing::AssertionFailure() << "reference size " << Rgba.size();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* ref = &Rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      const uint32_t ours = Ours->Lines32(y)[x];
      const uint32_t expected =
          uint32_t(ref[3]) << 24 | uint32_t(ref[0]) << 16 | uint32_t(ref[1]) << 8 | ref[2];
      const bool same = ref[3] == 0 ? (ours >> 24) == 0 : ours == expected;
      if (!same)
        return ::testing::AssertionFailure()
               << "pixel " << x << "," << y << ": ours " << std::hex << ours << ", reference " << expected;
    }
  return ::testing::AssertionSuccess();
}

struct TFixture {
  const char* Name;
  int32_t LoopCount;
};
const TFixture kFixtures[] = {{"im_disposal", 0}, {"im_interlaced", 3}, {"im_loop_max", 65534},
                              {"gs_disposal", 0}, {"gs_loop3", 3},      {"gs_loop65535", 0}};

class GifReference : public ::testing::TestWithParam<TFixture> {};

// Every frame in order, then in a scrambled order (keyframe resumption and
// restore-to-previous on random access), equals ImageMagick's coalesced frames.
TEST_P(GifReference, FramesEqualImageMagick) {
  const std::string& dir = GifFolder();
  ASSERT_FALSE(dir.empty());
  const std::string base = dir + GetParam().Name;
  auto source = OpenSource(ReadFixtureBytes(base + ".gif"));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->LoopCount(), GetParam().LoopCount);
  const int32_t count = int32_t(source->Frames().size());
  std::ifstream info(base + ".info");
  int32_t imCount = 0, imWidth = 0, imHeight = 0;
  info >> imCount >> imWidth >> imHeight;
  ASSERT_EQ(count, imCount);
  ASSERT_EQ(source->ScreenWidth(), imWidth);
  auto out = core::New<raster::TDirectBitmap>(imWidth, imHeight, raster::pfA8R8G8B8.Get());
  std::vector<int32_t> order;
  for (int32_t i = 0; i < count; ++i) order.push_back(i);
  for (int32_t i = count - 1; i >= 0; i -= 2) order.push_back(i);
  for (int32_t i = 0; i < count; i += 3) order.push_back(i);
  for (int32_t i : order) {
    ASSERT_TRUE(source->RenderFrame(out.Get(), i)) << i;
    EXPECT_TRUE(SameAsReference(out.Get(), ReadFixtureBytes(base + "-" + std::to_string(i) + ".rgba")))
        << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, GifReference, ::testing::ValuesIn(kFixtures),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(GifVideoSource, StillGifIsNoVideo) {
  const std::string& dir = GifFolder();
  ASSERT_FALSE(dir.empty());
  EXPECT_FALSE(OpenSource(ReadFixtureBytes(dir + "still.gif")));
  EXPECT_FALSE(IsAnimatedGifFile(core::UTF8ToUTF16(dir + "still.gif")));
  EXPECT_TRUE(IsAnimatedGifFile(core::UTF8ToUTF16(dir + "im_disposal.gif")));
  EXPECT_FALSE(IsAnimatedGifFile(core::UTF8ToUTF16(dir + "missing.gif")));
  // The fixture folder is shared by every run of the tree: the renamed copy goes elsewhere.
  const core::test_support::TTempFolder scratch;
  ASSERT_FALSE(scratch.Path().empty());
  std::filesystem::copy_file(dir + "p0.gif", scratch / "renamed.txt");
  EXPECT_FALSE(IsAnimatedGifFile(core::UTF8ToUTF16(scratch / "renamed.txt")));
}

TEST(GifVideoSource, FactoryOpensGifNamesOnly) {
  EnsureCodecUnits();
  auto bytes =
      TGifBuilder().Header(1, 1, 2, kGifColors).Loop(0).Image(0, 0, 1, 1, {1}).Image(0, 0, 1, 1, {2}).End();
  auto gif = CreateFrameSource(StreamOf(bytes).Get(), false, u"clip.GIF");
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->VideoParams().Codec, "GIF");
  auto still = TGifBuilder().Header(1, 1, 2, kGifColors).Image(0, 0, 1, 1, {1}).End();
  EXPECT_FALSE(CreateFrameSource(StreamOf(still).Get(), false, u"still.gif"));
}

// The video file filter as the units install it: the GIF test at the head,
// nothing before it.
TEST(GifVideoFileFilter, InstalledAtStartAndAcceptsEveryName) {
  EnsureCodecUnits();
  EXPECT_EQ(GetVideoFileFilter(), &GifVideoFileFilter);
  struct TCase {
    const char16_t* Name;
    const char* Why;
  };
  for (const TCase& c : {TCase{u"Anim.GIF", "case does not matter"},
                         TCase{u"c:\\clips.old\\anim.gif", "a dot in a folder does not count"},
                         TCase{u"/clips.old/anim.gif", "nor in a POSIX folder"},
                         TCase{u"clip.mp4", "no earlier test"}, TCase{u".mp4", "nor for a bare extension"},
                         TCase{u"clip", "no extension"},
                         TCase{u"c:\\clips.old\\anim", "no extension after the folder's dot"},
                         TCase{u"", "empty"}}) {
    EXPECT_TRUE(GifVideoFileFilter(c.Name)) << c.Why;
    EXPECT_TRUE(VideoFileFilter(c.Name)) << c.Why;
  }
}

bool RefuseEveryName(const core::UString&) { return false; }

// Behind an earlier test that refuses everything, the GIF test still claims
// GIF names and hands the others on.
TEST(GifVideoFileFilter, HandsOtherNamesToTheEarlierTest) {
  EnsureCodecUnits();
  const TVideoFileFilter before = SetVideoFileFilter(&RefuseEveryName);
  InstallGifVideoFileFilter();
  EXPECT_EQ(GetVideoFileFilter(), &GifVideoFileFilter);
  InstallGifVideoFileFilter();  // a second install keeps the earlier test
  EXPECT_TRUE(VideoFileFilter(u"a.gif"));
  EXPECT_TRUE(VideoFileFilter(u".gif"));
  EXPECT_FALSE(VideoFileFilter(u".avi"));
  EXPECT_TRUE(VideoFileFilter(u"c:\\clips.avi\\a.GIF"));
  EXPECT_FALSE(VideoFileFilter(u"a.avi"));
  EXPECT_FALSE(VideoFileFilter(u"c:\\clips.gif\\a"));

  // The opener refuses before the factory and releases a stream it was handed.
  auto bytes =
      TGifBuilder().Header(1, 1, 2, kGifColors).Loop(0).Image(0, 0, 1, 1, {1}).Image(0, 0, 1, 1, {2}).End();
  auto stream = StreamOf(bytes);
  core::AddRef(stream.Get());  // the reference handed over
  EXPECT_FALSE(CreateFrameSource(stream.Get(), true, u"clip.avi"));
  EXPECT_EQ(stream->RefCount(), 1);
  core::AddRef(stream.Get());
  EXPECT_TRUE(CreateFrameSource(stream.Get(), true, u"clip.gif"));
  EXPECT_EQ(stream->RefCount(), 1);

  // Back as the units left it: nothing before the GIF test.
  SetVideoFileFilter(before == &GifVideoFileFilter ? nullptr : before);
  InstallGifVideoFileFilter();
  EXPECT_TRUE(VideoFileFilter(u"a.avi"));
}

TEST(GifVideoSource, ParamsFromDelays) {
  auto build = [](uint16_t Loop) {
    return TGifBuilder()
        .Header(2, 2, 2, kGifColors)
        .Loop(Loop)
        .Control(0, -1, 0)
        .Image(0, 0, 2, 2, {0, 0, 0, 0})
        .Control(0, -1, 5)
        .Image(0, 0, 2, 2, {1, 1, 1, 1})
        .Control(0, -1, 10)
        .Image(0, 0, 2, 2, {2, 2, 2, 2})
        .End();
  };
  auto endless = OpenSource(build(0));
  ASSERT_TRUE(endless);
  EXPECT_DOUBLE_EQ(endless->VideoParams().FrameRate, 20);
  EXPECT_EQ(endless->VideoParams().PassDuration, 200);
  EXPECT_EQ(endless->VideoParams().FrameCount, 1000000);
  EXPECT_EQ(endless->VideoParams().RGB, 1);
  auto once = OpenSource(build(1));
  EXPECT_EQ(once->VideoParams().FrameCount, 4);
  // 20 frames a second: position 1 is 50 ms (frame 1), 4 the end of the
  // pass (the last frame), 5 the next pass's 50 ms for the endless one.
  EXPECT_EQ(endless->FrameIndexAt(0), 0);
  EXPECT_EQ(endless->FrameIndexAt(1), 1);
  EXPECT_EQ(endless->FrameIndexAt(2), 2);
  EXPECT_EQ(endless->FrameIndexAt(4), 2);
  EXPECT_EQ(endless->FrameIndexAt(5), 1);
  EXPECT_EQ(once->FrameIndexAt(5), 2);
  // The end of every pass shows the last frame, not only the first pass's:
  // positions 8 and 12 are 2 and 3 passes; 9 is 50 ms into the third.
  auto thrice = OpenSource(build(3));
  ASSERT_TRUE(thrice);
  for (TGifVideoSource* source : {endless.Get(), thrice.Get()}) {
    EXPECT_EQ(source->FrameIndexAt(8), 2);
    EXPECT_EQ(source->FrameIndexAt(12), 2);
  }
  EXPECT_EQ(endless->FrameIndexAt(9), 1);
  EXPECT_EQ(thrice->FrameIndexAt(9), 1);
  EXPECT_EQ(thrice->FrameIndexAt(13), 2);  // past the last pass: the last frame stays
}

TEST(GifVideoSource, SeekDecodesFromNearestKeyframe) {
  TGifBuilder builder;
  builder.Header(1, 1, 2, kGifColors).Loop(0);
  for (int32_t i = 0; i < 30; ++i) builder.Image(0, 0, 1, 1, {uint8_t(i % 4)});
  auto source = OpenSource(builder.End());
  ASSERT_TRUE(source);
  auto out = core::New<raster::TDirectBitmap>(1, 1, raster::pfA8R8G8B8.Get());
  int64_t before = source->DecodedFrames();
  ASSERT_TRUE(source->RenderFrame(out.Get(), 25));
  EXPECT_EQ(source->DecodedFrames() - before, 25);
  before = source->DecodedFrames();
  ASSERT_TRUE(source->RenderFrame(out.Get(), 12));
  EXPECT_EQ(source->DecodedFrames() - before, 2);
  before = source->DecodedFrames();
  ASSERT_TRUE(source->RenderFrame(out.Get(), 27));
  EXPECT_EQ(source->DecodedFrames() - before, 7);
  EXPECT_EQ(out->Lines32(0)[0], 0xFFFFFFFFu);  // index 27 % 4 = 3: white
}

// A long animation on a big screen: the cached keyframe states stay within
// their budget, and frames resumed after states were dropped still come out
// the same as on a first pass.
TEST(GifVideoSource, KeyframeCacheStaysWithinBudget) {
  TGifBuilder builder;
  builder.Header(1024, 1024, 2, kGifColors).Loop(0);
  for (int32_t i = 0; i < 400; ++i) builder.Image(uint16_t(i), 0, 1, 1, {uint8_t(i % 4)});
  const std::vector<uint8_t> bytes = builder.End();
  auto source = OpenSource(bytes);
  ASSERT_TRUE(source);
  auto out = core::New<raster::TDirectBitmap>(1024, 1024, raster::pfA8R8G8B8.Get());
  ASSERT_TRUE(source->RenderFrame(out.Get(), 399));
  EXPECT_LE(source->CachedStateBytes(), kGifKeyframeCacheBytes);
  EXPECT_GT(source->CachedStateBytes(), 0);
  auto fresh = OpenSource(bytes);
  auto expected = core::New<raster::TDirectBitmap>(1024, 1024, raster::pfA8R8G8B8.Get());
  for (int32_t i : {25, 3, 215}) {
    ASSERT_TRUE(source->RenderFrame(out.Get(), i));
    ASSERT_TRUE(fresh->RenderFrame(expected.Get(), i));
    for (int32_t x = 0; x < 400; ++x) ASSERT_EQ(out->Lines32(0)[x], expected->Lines32(0)[x]) << i << " " << x;
  }
  EXPECT_LE(source->CachedStateBytes(), kGifKeyframeCacheBytes);
}

// Restore-to-previous of a frame that lies partly off the screen: the part on
// the screen goes back, nothing outside it is touched.
TEST(GifCompositor, RestorePreviousClippedToScreen) {
  TGifCompositor compositor(4, 2);
  auto red = core::New<raster::TDirectBitmap>(4, 2, raster::pfA8R8G8B8.Get());
  auto blue = core::New<raster::TDirectBitmap>(3, 3, raster::pfA8R8G8B8.Get());
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) red->Lines32(y)[x] = 0xFFFF0000u;
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) blue->Lines32(y)[x] = 0xFF0000FFu;
  compositor.AddFrame(red.Get(), 0, 0, 4, 2, 1);
  compositor.AddFrame(blue.Get(), 2, 1, 3, 3, 3);
  EXPECT_EQ(compositor.Canvas()->Lines32(1)[3], 0xFF0000FFu);
  EXPECT_EQ(compositor.Canvas()->Lines32(0)[3], 0xFFFF0000u);
  compositor.AddFrame(nullptr, 0, 0, 1, 1, 0);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(compositor.Canvas()->Lines32(y)[x], 0xFFFF0000u) << x << "," << y;
  // A frame wholly off the screen, and one at a negative-free far offset.
  compositor.AddFrame(blue.Get(), 60000, 60000, 3, 3, 2);
  compositor.AddFrame(nullptr, 0, 0, 0, 0, 0);
  EXPECT_EQ(compositor.Canvas()->Lines32(1)[1], 0xFFFF0000u);
}

// Background disposal clears the frame's rectangle for the next frame.
TEST(GifCompositor, BackgroundDisposalClearsRectangle) {
  TGifCompositor compositor(3, 1);
  auto white = core::New<raster::TDirectBitmap>(3, 1, raster::pfA8R8G8B8.Get());
  auto green = core::New<raster::TDirectBitmap>(1, 1, raster::pfA8R8G8B8.Get());
  for (int32_t x = 0; x < 3; ++x) white->Lines32(0)[x] = 0xFFFFFFFFu;
  green->Lines32(0)[0] = 0xFF00FF00u;
  compositor.AddFrame(white.Get(), 0, 0, 3, 1, 0);
  compositor.AddFrame(green.Get(), 1, 0, 2, 1, 2);
  compositor.AddFrame(nullptr, 0, 0, 0, 0, 0);
  EXPECT_EQ(compositor.Canvas()->Lines32(0)[0], 0xFFFFFFFFu);
  EXPECT_EQ(compositor.Canvas()->Lines32(0)[1], 0u);
  EXPECT_EQ(compositor.Canvas()->Lines32(0)[2], 0u);
}

}  // namespace
}  // namespace codecs
