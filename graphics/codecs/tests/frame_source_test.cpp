/*
 * Checks the video parameter arithmetic, the factory and filter hooks behind CreateFrameSource,
 * the process-wide parameter cache and the RGB path of the GIF source. The fixture swaps in
 * TestFactory, which accepts a 12-byte stream and bumps g_Probes, so g_Probes and
 * VideoParamsCacheCount together tell a cached answer from a fresh probe. Nothing here empties the
 * cache, so tests compare its count with one taken at their start. The hooks are global as well:
 * the fixture puts them back after each test, and the GIF test depends on that to reach the real
 * decoder.
 */
#include "graphics/codecs/frame_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/tests/test_support.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/codecs/gif_video_source.h"
#include "graphics/codecs/tests/gif_test_files.h"
#include "graphics/raster/pixel_format.h"

namespace codecs {
namespace {

using core::test_support::TTempFolder;
using core::test_support::WriteAll;

// The cases below show the aspect kinds: 0 keeps the stored width, 1 displays at 4:3 and 2 at
// 16:9.
TVideoParams Sized(int32_t Width, int32_t Height, uint8_t Aspect = 0, int32_t Rotation = 0) {
  TVideoParams p;
  p.Width = Width;
  p.Height = Height;
  p.AspectKind = Aspect;
  p.Rotation = Rotation;
  return p;
}

TEST(VideoParams, EmptyRecord) {
  TVideoParams p;
  EXPECT_EQ(p.Width, 0);
  EXPECT_EQ(p.FrameRateNum, 1);
  EXPECT_EQ(p.FrameRateDen, 1);
  EXPECT_EQ(p.FrameRate, 0);
  EXPECT_TRUE(p.Codec.empty());
}

// 3 frames at 2000 fps last 1.5 ms and give 2, while 5 frames last 2.5 ms and also give 2: a half
// goes to the even neighbour. A zero or negative rate gives 0 instead of a division, and a result
// past the 32-bit range stops at INT32_MAX.
TEST(VideoParams, DurationRoundsHalvesToEven) {
  struct {
    int32_t Frames;
    double Rate;
    int32_t Ms;
  } cases[] = {{250, 25, 10000}, {250, 0, 0},  {250, -5, 0}, {1, 2000, 0}, {3, 2000, 2},
               {5, 2000, 2},     {7, 2000, 4}, {1, 3, 333},  {2, 3, 667},  {INT32_MAX, 0.001, INT32_MAX}};
  for (const auto& c : cases) {
    TVideoParams p;
    p.FrameCount = c.Frames;
    p.FrameRate = c.Rate;
    EXPECT_EQ(VideoParamsDurationMs(p), c.Ms) << c.Frames << " at " << c.Rate;
  }
}

// The result lies in 0..359 for negative input too. INT32_MIN % 360 is -128 in C++, and adding one
// turn gives 232; negating the input first would overflow.
TEST(VideoParams, RotationReducedIntoTurn) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0},    {90, 90},  {-90, 270}, {450, 90},       {360, 0},
                                               {-360, 0}, {-1, 359}, {719, 359}, {INT32_MIN, 232}};
  for (auto [in, out] : cases) EXPECT_EQ(GetVideoRotation(Sized(1, 1, 0, in)), out) << in;
}

TEST(VideoParams, DisplaySize) {
  struct {
    TVideoParams P;
    bool WithRotation;
    int32_t W, H;
  } cases[] = {
      {Sized(720, 576, 2), false, 1024, 576},
      {Sized(720, 576, 2, 270), true, 576, 1024},
      {Sized(720, 576, 2, 270), false, 1024, 576},
      {Sized(720, 576, 1), false, 768, 576},
      {Sized(720, 576, 0, -90), true, 576, 720},
      {Sized(720, 576, 0, 180), true, 720, 576},
      {Sized(720, 577, 1), false, 769, 577},
      {Sized(10, 7, 2), false, 12, 7},
      {Sized(1, INT32_MAX, 2), false, INT32_MAX, INT32_MAX},
  };
  for (const auto& c : cases) {
    auto [w, h] = GetVideoDisplaySize(c.P, c.WithRotation);
    EXPECT_EQ(w, c.W) << c.P.Width << "x" << c.P.Height << " kind " << int(c.P.AspectKind);
    EXPECT_EQ(h, c.H) << c.P.Width << "x" << c.P.Height << " kind " << int(c.P.AspectKind);
  }
}

// The limit is on the pixel count: 1280x720 (921600) is over it and 1024x768 (786432) is not. The
// codec name is compared with case.
TEST(VideoParams, LargeH264) {
  auto coded = [](const char* Codec, int32_t W, int32_t H) {
    TVideoParams p = Sized(W, H);
    p.Codec = Codec;
    return IsLargeH264Video(p);
  };
  EXPECT_TRUE(coded("H264", 1280, 720));
  EXPECT_FALSE(coded("H264", 1024, 768));
  EXPECT_FALSE(coded("h264", 1920, 1080));
  EXPECT_FALSE(coded("HEVC", 1920, 1080));
  // 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits and make the video look small.
  EXPECT_TRUE(coded("H264", 65536, 65536));  // the product does not overflow
}

// A frame source over a made-up format: "TVID", width, height (little-endian
// 32-bit each). Counts the sources made, so tests see when a file is probed.
std::atomic<int32_t> g_Probes{0};

// Decodes nothing: seeks succeed and both reads fail, so tests can rely on its parameters and
// lifetime but not on pictures.
class TTestSource : public TFrameSource {
 public:
  TTestSource(int32_t W, int32_t H) {
    VideoParams_.Width = W;
    VideoParams_.Height = H;
    VideoParams_.Codec = "TEST";
  }
  bool SeekFrame(int32_t) override { return true; }
  bool ReadFrame(TYUVImage*) override { return false; }
  bool ReadFrameBitmap(raster::TDirectBitmap*) override { return false; }
  // Lets the owned-object test see the clean-up.
  using TFrameSource::AddOwnedObject;
};

// Follows the ownership contract of a real factory. With OwnsStream the caller's reference is
// adopted, otherwise one is added; either way `held` has exactly one to release. An early return
// therefore frees a handed-over stream and leaves a borrowed one as it was.
core::TRef<TFrameSource> TestFactory(core::TStream* Stream, bool OwnsStream, const core::UString&, bool,
                                     bool) {
  core::TRef<core::TStream> held =
      OwnsStream ? core::TRef<core::TStream>::Adopt(Stream) : core::TRef<core::TStream>(Stream);
  uint8_t head[12] = {};
  if (held->ReadData(head, 12) != 12 || std::memcmp(head, "TVID", 4) != 0) return nullptr;
  int32_t w, h;
  std::memcpy(&w, head + 4, 4);
  std::memcpy(&h, head + 8, 4);
  // Reached after the header was accepted, so a refused stream is not counted. Tests that must
  // know whether the factory was called at all use CountingFactory.
  ++g_Probes;
  auto source = core::New<TTestSource>(w, h);
  // The reference moves from `held` to the source, which keeps the stream alive until the source
  // itself goes.
  source->AddOwnedObject(held.Detach());
  return source;
}

// A filter returns true to let a name through, so this one turns down names containing "skip".
bool RefuseSkip(const core::UString& Name) { return Name.find(u"skip") == core::UString::npos; }

std::string TestVideo(int32_t W, int32_t H) {
  std::string bytes = "TVID";
  bytes.append(reinterpret_cast<const char*>(&W), 4);
  bytes.append(reinterpret_cast<const char*>(&H), 4);
  return bytes;
}

// ASSERT_EQ returns from this helper alone; the calling test goes on with the failure recorded.
// The times are whole seconds.
void SetWriteTime(const std::string& Path, time_t When) {
  struct utimbuf times {
    When, When
  };
  ASSERT_EQ(::utime(Path.c_str(), &times), 0);
}

// Installs the test factory (and no name filter) for a test, restoring the
// hooks of the codec units afterwards.
class FrameSourceFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the swap, so that the hooks saved below are the codec units' own.
    EnsureCodecUnits();
    PreviousFactory_ = SetFrameSourceFactory(&TestFactory);
    PreviousFilter_ = SetVideoFileFilter(nullptr);
    g_Probes = 0;
  }
  void TearDown() override {
    SetFrameSourceFactory(PreviousFactory_);
    SetVideoFileFilter(PreviousFilter_);
  }
  // Folder_ / name gives a std::string for the C library calls, and Folder_(name) the form the
  // codec functions take.
  TTempFolder Folder_;

 private:
  TFrameSourceFactory PreviousFactory_ = nullptr;
  TVideoFileFilter PreviousFilter_ = nullptr;
};

TEST_F(FrameSourceFactory, NoFactoryGivesNilAndFreesAHandedOverStream) {
  SetFrameSourceFactory(nullptr);
  auto stream = core::test_support::MemoryOf(TestVideo(4, 4));
  core::AddRef(stream.Get());  // the reference handed over
  EXPECT_FALSE(CreateFrameSource(stream.Get(), true, u"a.vid"));
  // The extra reference is used up although no source was made: 2 before the call, 1 after it.
  EXPECT_EQ(stream->RefCount(), 1);
  WriteAll(Folder_ / "a.vid", TestVideo(4, 4));
  EXPECT_EQ(GetVideoFileParams(Folder_("a.vid")), TVideoParams{});
}

TEST_F(FrameSourceFactory, FilterRefusesBeforeTheFactory) {
  SetVideoFileFilter(&RefuseSkip);
  auto stream = core::test_support::MemoryOf(TestVideo(4, 4));
  core::AddRef(stream.Get());
  EXPECT_FALSE(CreateFrameSource(stream.Get(), true, u"skip.vid"));
  EXPECT_EQ(stream->RefCount(), 1);
  // The stream holds valid "TVID" data, so TestFactory would have counted it had it been called.
  EXPECT_EQ(g_Probes, 0);
  auto source = CreateFrameSource(stream.Get(), false, u"take.vid");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->VideoParams().Width, 4);
  EXPECT_EQ(source->GetPixelFormatName(), "PF_BGRA8");
  EXPECT_FALSE(source->IsHardwareDecoding());
}

std::atomic<int32_t> g_Asked{0};

// Counts calls, not successes. /dev/zero would fail the magic check and leave g_Probes at 0 even
// if it had been read, so g_Probes could not show that the factory was left out.
core::TRef<TFrameSource> CountingFactory(core::TStream* Stream, bool OwnsStream, const core::UString& Name,
                                         bool Hardware, bool AllowThreads) {
  ++g_Asked;
  return TestFactory(Stream, OwnsStream, Name, Hardware, AllowThreads);
}

// A device or a pipe under a video name is never handed to a decoder: its
// data may never end (a demuxer buffering /dev/zero grows without bound).
TEST_F(FrameSourceFactory, SpecialFilesAreNeverProbed) {
  SetFrameSourceFactory(&CountingFactory);
  g_Asked = 0;
  ASSERT_EQ(::symlink("/dev/zero", (Folder_ / "zero.mp2").c_str()), 0);
  // Opening a pipe for reading normally blocks until a writer appears, so a probe that merely
  // opened this one could hang the test.
  ASSERT_EQ(::mkfifo((Folder_ / "pipe.mp4").c_str(), 0600), 0);
  for (const char* name : {"zero.mp2", "pipe.mp4"}) {
    EXPECT_EQ(GetVideoFileParams(Folder_(name)), TVideoParams()) << name;
  }
  EXPECT_EQ(g_Asked, 0);
  // The counterpart: a regular file does reach the factory, so the zero above is not due to a hook
  // that was not installed.
  WriteAll(Folder_ / "real.mp4", TestVideo(6, 4));
  EXPECT_EQ(GetVideoFileParams(Folder_("real.mp4")).Width, 6);
  EXPECT_EQ(g_Asked, 1);
}

TEST_F(FrameSourceFactory, OwnedObjectsDieWithTheSource) {
  auto stream = core::test_support::MemoryOf(TestVideo(2, 3));
  auto source = CreateFrameSource(stream.Get(), false, u"x.vid");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->OwnedObjectCount(), 1u);
  // One reference is the test's and the other is the source's owned object.
  EXPECT_EQ(stream->RefCount(), 2);
  source.Reset();
  EXPECT_EQ(stream->RefCount(), 1);
}

TEST_F(FrameSourceFactory, FileParamsAreProbedOncePerWriteTime) {
  const std::string path = Folder_ / "clip.vid";
  WriteAll(path, TestVideo(640, 480));
  SetWriteTime(path, 1700000000);
  const int32_t before = VideoParamsCacheCount();
  TVideoParams first = GetVideoFileParams(Folder_("clip.vid"));
  EXPECT_EQ(first.Width, 640);
  EXPECT_EQ(first.Codec, "TEST");
  EXPECT_EQ(GetVideoFileParams(Folder_("clip.vid")), first);
  EXPECT_EQ(g_Probes, 1);
  EXPECT_EQ(VideoParamsCacheCount(), before + 1);

  // Replaced by another size, same write time: the cached answer stays.
  WriteAll(path, TestVideo(320, 200));
  SetWriteTime(path, 1700000000);
  EXPECT_EQ(GetVideoFileParams(Folder_("clip.vid")).Width, 640);
  EXPECT_EQ(g_Probes, 1);

  // Touched: probed again, both entries kept.
  SetWriteTime(path, 1700000005);
  EXPECT_EQ(GetVideoFileParams(Folder_("clip.vid")).Width, 320);
  EXPECT_EQ(g_Probes, 2);
  EXPECT_EQ(VideoParamsCacheCount(), before + 2);
  // Going back to the first time finds the first entry again: the answer is 640 although the file
  // now holds 320x200, because the key is made of name and time and not of the contents.
  SetWriteTime(path, 1700000000);
  EXPECT_EQ(GetVideoFileParams(Folder_("clip.vid")).Width, 640);
  EXPECT_EQ(g_Probes, 2);
}

TEST_F(FrameSourceFactory, VideoReplacedBehindALinkIsProbedAgain) {
  const std::string real = Folder_ / "real.vid", link = Folder_ / "link.vid";
  WriteAll(real, TestVideo(640, 480));
  SetWriteTime(real, 1700000000);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  EXPECT_EQ(GetVideoFileParams(Folder_("link.vid")).Width, 640);
  WriteAll(real, TestVideo(320, 200));
  SetWriteTime(real, 1700000005);  // the link keeps its own time
  // The key has to use the target's write time. With the link's own, unchanged time the second
  // lookup would hit the first entry and return 640.
  EXPECT_EQ(GetVideoFileParams(Folder_("link.vid")).Width, 320);
  EXPECT_EQ(g_Probes, 2);
}

TEST_F(FrameSourceFactory, KeyIsNameAndLocalWriteTime) {
  const std::string path = Folder_ / "k.vid";
  WriteAll(path, "x");
  SetWriteTime(path, 1700000000);
  // Computed apart from our date code: the C library's local time.
  time_t when = 1700000000;
  struct tm local {};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
  EXPECT_EQ(VideoParamsCacheKey(Folder_("k.vid")), path + ":" + text);
  // An empty key stands for "no such regular file"; a missing file and a folder both give it.
  EXPECT_EQ(VideoParamsCacheKey(Folder_("missing.vid")), "");
  EXPECT_EQ(VideoParamsCacheKey(Folder_("")), "");  // the folder itself
}

TEST_F(FrameSourceFactory, UnknownFilesAreNotCached) {
  WriteAll(Folder_ / "junk.vid", "not a video");
  const int32_t before = VideoParamsCacheCount();
  // "not a video" has 11 bytes, so TestFactory's 12-byte read comes up short and it returns null.
  // A failed probe leaves no entry behind.
  EXPECT_EQ(GetVideoFileParams(Folder_("junk.vid")), TVideoParams{});
  EXPECT_EQ(GetVideoFileParams(Folder_("missing.vid")), TVideoParams{});
  EXPECT_EQ(VideoParamsCacheCount(), before);
}

TEST_F(FrameSourceFactory, CreatingASourceForAFileFillsTheCache) {
  const std::string path = Folder_ / "direct.vid";
  WriteAll(path, TestVideo(12, 34));
  auto stream = core::test_support::MemoryOf(TestVideo(12, 34));
  // The pixels come from the memory stream, but the entry is filed under the name, whose write
  // time is part of the key. That is why a real file of that name is written first.
  ASSERT_TRUE(CreateFrameSource(stream.Get(), false, Folder_("direct.vid")));
  EXPECT_EQ(GetVideoFileParams(Folder_("direct.vid")).Height, 34);
  EXPECT_EQ(g_Probes, 1);
}

// Its own suite: the thread-sanitizer pass runs it.
using FrameSourceThreads = FrameSourceFactory;

TEST_F(FrameSourceThreads, ProbingAtOnceKeepsOneEntry) {
  const std::string path = Folder_ / "shared.vid";
  WriteAll(path, TestVideo(7, 9));
  const int32_t before = VideoParamsCacheCount();
  std::vector<std::thread> threads;
  std::atomic<int32_t> right{0};
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 20; ++k)
        if (GetVideoFileParams(Folder_("shared.vid")).Width == 7) ++right;
    });
  for (auto& t : threads) t.join();
  // 6 threads of 20 lookups each make 120. g_Probes is not checked, as several threads may miss
  // and probe before the first entry is stored; what must hold is that they end up sharing one
  // entry.
  EXPECT_EQ(right, 120);
  EXPECT_EQ(VideoParamsCacheCount(), before + 1);
}

TEST(VideoParamsCache, GrowsPastManyEntriesAndKeepsTheFirst) {
  const int32_t before = VideoParamsCacheCount();
  for (int32_t i = 0; i < 100; ++i) StoreVideoParams("grow:" + std::to_string(i), Sized(i, i));
  StoreVideoParams("grow:5", Sized(99, 99));
  // Storing "grow:5" a second time neither adds an entry nor replaces the old one, so the count
  // rises by 100 and the width below is still 5.
  EXPECT_EQ(VideoParamsCacheCount(), before + 100);
  TVideoParams p;
  ASSERT_TRUE(FindVideoParams("grow:5", p));
  EXPECT_EQ(p.Width, 5);
  ASSERT_TRUE(FindVideoParams("grow:99", p));
  EXPECT_EQ(p.Width, 99);
  EXPECT_FALSE(FindVideoParams("grow:100", p));
}

// A memory image with one RGB plane (plane 4) and no YUV planes.
class TRgbImage : public TYUVImage {
 public:
  TRgbImage(int32_t W, int32_t H)
      : TYUVImage(W, H), Plane_(raster::CreateWrappedBitmap(W, H, raster::pfA8R8G8B8.Get())) {}
  raster::TSysBitmap* GetPlane(int32_t Index) override { return Index == 4 ? Plane_.Get() : nullptr; }
  // Each call is counted, matching or not, so the test can require that a reader hands its plane
  // back exactly once per frame.
  bool IsPlaneBitmap(int32_t Index, raster::TSysBitmap* Bitmap) override {
    ++Ended;
    return Index == 4 && Bitmap == Plane_.Get();
  }
  void FrameUpdated() override { ++Updates; }
  raster::TSysDirectWrapper* Plane() const { return Plane_.Get(); }
  int32_t Ended = 0, Updates = 0;

 private:
  core::TRef<raster::TSysDirectWrapper> Plane_;
};

TEST(FrameSourceGif, ReadFrameFillsTheRgbPlaneAsReadFrameBitmapDoes) {
  // This test has no fixture, so it must see to the codec units itself.
  EnsureCodecUnits();
  const std::vector<uint8_t> colors{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  auto bytes = testing::TGifBuilder()
                   .Header(2, 1, 2, colors)
                   .Loop(0)
                   .Image(0, 0, 2, 1, {0, 1})
                   .Image(0, 0, 2, 1, {2, 3})
                   .End();
  // The stream is a temporary that dies with this statement, so the source has to hold a reference
  // of its own.
  auto source = CreateFrameSource(testing::StreamOf(bytes).Get(), false, u"two.gif");
  ASSERT_TRUE(source);
  ASSERT_EQ(source->VideoParams().RGB, 1);
  for (int32_t frame = 0; frame < 2; ++frame) {
    TRgbImage image(2, 1);
    ASSERT_TRUE(source->SeekFrame(frame));
    ASSERT_TRUE(source->ReadFrame(&image));
    EXPECT_EQ(image.Ended, 1);
    EXPECT_EQ(image.Updates, 1);
    auto direct = core::New<raster::TDirectBitmap>(2, 1, raster::pfA8R8G8B8.Get());
    // There is no seek between the two reads, so ReadFrame must leave the source on the same
    // frame.
    ASSERT_TRUE(source->ReadFrameBitmap(direct.Get()));
    const uint8_t* ours = raster::DirectPixelAddress(image.Plane()->Bitmap(), 0, 0);
    const uint8_t* ref = raster::DirectPixelAddress(direct.Get(), 0, 0);
    // 8 bytes are the two 4-byte pixels of the single row, so row padding plays no part.
    EXPECT_EQ(std::memcmp(ours, ref, 8), 0) << "frame " << frame;
  }
}

}  // namespace
}  // namespace codecs
