// The video frame extractor: frame indexes and ranges, the pool rules with a
// scripted frame source (nearest take, prefetch, requests of held frames,
// invalidated buffers decoded again), clips refused for their parameters, a
// source that cannot reach frames, stopping during a decode; and frames of
// ffmpeg-made clips against the frames ffmpeg selects, byte for byte.
#include "engine/video_extractor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/tests/test_support.h"
#include "core/tests/worker_test_support.h"
#include "core/utf8.h"
#include "engine/tests/engine_test_support.h"
#include "graphics/raster/sys_bitmap.h"
#include "media/ffmpeg_video_source.h"
#include "os/tests/unprivileged.h"
#include "platform/kernel/thread.h"
#include "render3d/yuv_image.h"
#include "scene/tests/scene_render_support.h"
#include "tests/support/log_capture.h"

namespace engine {
namespace {

using core::testing_support::Eventually;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Three planes of 4:2:0 in memory.
class TMemoryYuv : public codecs::TYUVImage {
 public:
  TMemoryYuv(int32_t W, int32_t H) : TYUVImage(W, H) {
    const int32_t sizes[3][2] = {{W, H}, {(W + 1) / 2, (H + 1) / 2}, {(W + 1) / 2, (H + 1) / 2}};
    for (int i = 0; i < 3; ++i) {
      const int32_t w = sizes[i][0], h = sizes[i][1];
      Memory_[i].assign(size_t(w) * size_t(h), 0);
      raster::TScanLines rows;
      for (int32_t y = 0; y < h; ++y) rows.push_back(Memory_[i].data() + size_t(y) * size_t(w));
      Planes_[i] = core::New<raster::TSysBitmap>(raster::TSize{w, h}, raster::pfY8.Get(), rows, w);
    }
  }
  raster::TSysBitmap* GetPlane(int32_t I) override { return I >= 0 && I < 3 ? Planes_[I].Get() : nullptr; }
  bool IsPlaneBitmap(int32_t I, raster::TSysBitmap* B) override {
    return I >= 0 && I < 3 && B == Planes_[I].Get();
  }
  void FrameUpdated() override {}
  std::string Packed() const {
    std::string out;
    for (int i = 0; i < 3; ++i) out.append(Memory_[i].begin(), Memory_[i].end());
    return out;
  }
  // The scripted source writes the frame number into the first byte.
  uint8_t First() const { return Memory_[0][0]; }
  uint8_t* Data() { return Memory_[0].data(); }

 private:
  std::vector<uint8_t> Memory_[3];
  core::TRef<raster::TSysBitmap> Planes_[3];
};

// Frames whose first luma byte is their number. Seeks to frames in Broken
// fail; a decode may be held back on Gate.
class TScriptedSource : public codecs::TFrameSource {
 public:
  TScriptedSource(double Rate, int32_t Count, bool Loop = false) {
    VideoParams_.Width = 4;
    VideoParams_.Height = 4;
    VideoParams_.FrameRate = Rate;
    VideoParams_.FrameCount = Count;
    VideoParams_.Loop = Loop;
  }
  bool SeekFrame(int32_t Index) override {
    if (SeekGate) {
      InSeek.store(true);
      SeekGate->WaitFor(core::kInfinite);
    }
    Seeks.fetch_add(1);
    std::lock_guard<std::mutex> g(Lock);
    for (int32_t b : Broken)
      if (b == Index) return false;
    Current_ = Index;
    return true;
  }
  bool ReadFrame(codecs::TYUVImage* Image) override {
    if (Gate) {
      InDecode.store(true);
      Gate->WaitFor(core::kInfinite);
    }
    Reads.fetch_add(1);
    // A device loss while the frame is written: the textures went, the
    // decode itself went through.
    if (Image && LoseDuringDecode.exchange(false)) Image->Invalidate();
    // Device frames are left as they are: only their turn is counted.
    if (auto* m = dynamic_cast<TMemoryYuv*>(Image)) m->Data()[0] = uint8_t(Current_);
    return Image != nullptr;
  }
  bool ReadFrameBitmap(raster::TDirectBitmap*) override { return false; }

  std::mutex Lock;
  std::vector<int32_t> Broken;  // under Lock
  std::atomic<int> Seeks{0}, Reads{0};
  std::atomic<bool> InDecode{false}, InSeek{false}, LoseDuringDecode{false};
  core::TRef<core::TEvent> Gate, SeekGate;  // set before the extractor is made or while it idles

 private:
  int32_t Current_ = 0;
};

struct TVideoExtractorRig {
  core::TRef<TScriptedSource> Source;
  core::TRef<TXylVideoExtractor> E;
  std::vector<core::TRef<TMemoryYuv>> Buffers;
  TVideoExtractorRig(int32_t Buffers = 2, double Rate = 25, int32_t Count = 100, bool Loop = false) {
    Source = core::New<TScriptedSource>(Rate, Count, Loop);
    E = core::New<TXylVideoExtractor>(Source.Get(), true);
    for (int32_t i = 0; i < Buffers; ++i) {
      this->Buffers.push_back(core::New<TMemoryYuv>(4, 4));
      E->AddBuffer(this->Buffers.back().Get());
    }
  }
  ~TVideoExtractorRig() {
    E->StopAndClear();
    E->WaitFor();
  }
  double TimeOf(int32_t Frame) const { return Frame * 40.0; }
};

TEST(VideoExtractor, FrameIndexesAndRanges) {
  TVideoExtractorRig rig;
  struct TCase {
    double Time;
    int32_t Want;
  } cases[] = {
      {1019, 25}, {1021, 26}, {1020, 26},  // 25.5: the even neighbour
      {980, 24},                           // 24.5: the even neighbour
      {0, 0},     {-500, 0},  {kNaN, 0},   {3999, 99}, {4000, 99}, {1e12, 99}, {kInf, 99},
  };
  for (const TCase& c : cases) EXPECT_EQ(rig.E->FrameIndexOf(c.Time), c.Want) << c.Time;
  double s = 0, e = 0;
  rig.E->FrameTimeRange(25, s, e);
  EXPECT_DOUBLE_EQ(s, 980);
  EXPECT_DOUBLE_EQ(e, 1020);
}

TEST(VideoExtractor, ALoopingClipWrapsPastItsEnd) {
  TVideoExtractorRig rig(2, 25, 100, true);
  EXPECT_EQ(rig.E->FrameIndexOf(4000), 0);
  EXPECT_EQ(rig.E->FrameIndexOf(4000 + 37 * 40), 37);
  EXPECT_EQ(rig.E->FrameIndexOf(3 * 4000 + 99 * 40), 99);
  // Times no loop count reaches still name a frame of the clip.
  for (double t : {kInf, 1e300, std::numeric_limits<double>::max()}) {
    const int32_t f = rig.E->FrameIndexOf(t);
    EXPECT_TRUE(f >= 0 && f < 100) << t << " ms gives frame " << f;
  }
  TVideoExtractorRig fast(2, 1e306, 100, true);
  const int32_t f = fast.E->FrameIndexOf(1e6);
  EXPECT_TRUE(f >= 0 && f < 100) << "1e306 fps gives frame " << f;
}

TEST(VideoExtractor, BadParametersAreRefused) {
  struct TCase {
    double Rate;
    int32_t Count;
  } cases[] = {{0, 100}, {-25, 100}, {kNaN, 100}, {kInf, 100}, {25, 0}, {25, -3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rate) + " fps, " + std::to_string(c.Count) + " frames");
    auto source = core::New<TScriptedSource>(c.Rate, c.Count);
    auto e = core::New<TXylVideoExtractor>(source.Get(), true);
    EXPECT_TRUE(e->Refused());
    auto buffer = core::New<TMemoryYuv>(4, 4);
    e->AddBuffer(buffer.Get());
    EXPECT_EQ(e->FrameIndexOf(1000), 0);
    double s = 1, t = 1;
    e->FrameTimeRange(5, s, t);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(t, 0);
    e->RequestFrame(1000, true);  // returns at once: nothing decodes
    TExtractorItem item;
    EXPECT_FALSE(e->TakeFrame(item, 1000, 60));
    EXPECT_EQ(item.Image, nullptr);
    EXPECT_EQ(source->Seeks.load(), 0);
    EXPECT_EQ(CreateThreadedVideoExtractor(source.Get(), false), nullptr);
    e->StopAndClear();
  }
}

TEST(VideoExtractor, TakeNearestBelowOnATie) {
  TVideoExtractorRig rig;
  rig.E->RequestFrame(rig.TimeOf(10), true);
  rig.E->RequestFrame(rig.TimeOf(12), true);
  ASSERT_EQ(rig.E->PoolCount(), 2);
  TExtractorItem item;
  EXPECT_FALSE(rig.E->TakeFrame(item, rig.TimeOf(11), 0));
  ASSERT_NE(item.Image, nullptr);
  EXPECT_EQ(item.Frame, 10);
  EXPECT_EQ(item.AskedFrame, 11);
  EXPECT_EQ(static_cast<TMemoryYuv*>(item.Image.Get())->First(), 10);
  // The next frame (12) is pooled already: nothing is asked for.
  EXPECT_EQ(rig.E->RequestedFrame(), kNoFrame);
  rig.E->ReturnFrame(item);
  EXPECT_EQ(item.Image, nullptr);
  EXPECT_EQ(item.Frame, kNoFrame);
  EXPECT_EQ(rig.E->PoolCount(), 2);
}

TEST(VideoExtractor, ExactTakeAndPrefetchOfTheNextTick) {
  TVideoExtractorRig rig(3);
  rig.E->RequestFrame(rig.TimeOf(20), true);
  TExtractorItem item;
  // At 50 Hz the next tick (20 ms on) is still frame 20: the frame after it is asked.
  EXPECT_TRUE(rig.E->TakeFrame(item, rig.TimeOf(20), 50));
  EXPECT_EQ(item.Frame, 20);
  ASSERT_TRUE(Eventually([&] {
    for (int32_t i = 0; i < rig.E->PoolCount(); ++i)
      if (rig.E->PoolFrame(i) == 21) return true;
    return false;
  }));
  rig.E->ReturnFrame(item);
  // 820 ms is frame 20 (20.5 to even); at 10 Hz the next tick, 100 ms on, is frame 23.
  EXPECT_TRUE(rig.E->TakeFrame(item, rig.TimeOf(20) + 20, 10));
  ASSERT_TRUE(Eventually([&] {
    for (int32_t i = 0; i < rig.E->PoolCount(); ++i)
      if (rig.E->PoolFrame(i) == 23) return true;
    return false;
  }));
  rig.E->ReturnFrame(item);
}

TEST(VideoExtractor, RequestOfAHeldFrameLeavesTheRequest) {
  TVideoExtractorRig rig;
  rig.E->RequestFrame(rig.TimeOf(30), true);
  const int32_t reads = rig.Source->Reads.load();
  rig.E->RequestFrame(rig.TimeOf(30), false);
  EXPECT_EQ(rig.E->RequestedFrame(), kNoFrame);
  rig.E->RequestFrame(rig.TimeOf(30), true);
  EXPECT_EQ(rig.Source->Reads.load(), reads);
}

TEST(VideoExtractor, AnInvalidatedBufferIsDecodedAgain) {
  TVideoExtractorRig rig(1);
  rig.E->RequestFrame(rig.TimeOf(7), true);
  ASSERT_EQ(rig.E->PoolFrame(0), 7);
  const int32_t reads = rig.Source->Reads.load();
  rig.Buffers[0]->Data()[0] = 0xEE;  // the content is gone
  rig.Buffers[0]->Invalidate();      // as a device loss tells it
  ASSERT_TRUE(Eventually([&] { return rig.Source->Reads.load() == reads + 1 && rig.E->PoolFrame(0) == 7; }));
  EXPECT_EQ(rig.Buffers[0]->First(), 7);
  EXPECT_FALSE(rig.Buffers[0]->Invalid.load());
}

TEST(VideoExtractor, InvalidBuffersAreMarkedAtTheNextRequestAndRecycledFirst) {
  TVideoExtractorRig rig(2);
  rig.E->RequestFrame(rig.TimeOf(3), true);
  rig.E->RequestFrame(rig.TimeOf(4), true);
  // Frame 3's buffer lost, unannounced: the next request marks it and decodes into it.
  int32_t lost = rig.Buffers[0]->First() == 3 ? 0 : 1;
  rig.Buffers[size_t(lost)]->Invalid.store(true);
  rig.E->RequestFrame(rig.TimeOf(5), true);
  EXPECT_EQ(rig.Buffers[size_t(lost)]->First(), 5);
  EXPECT_EQ(rig.Buffers[size_t(1 - lost)]->First(), 4);
}

// The fault mended: an empty pool with a stop pending answered true with an
// item that was not there.
// The client asks for a frame while the worker seeks one that turns up in
// the pool meanwhile (the client gave it back): the client's request stays.
TEST(VideoExtractor, ARequestMadeDuringASeekIsNotDropped) {
  TVideoExtractorRig rig(2);
  rig.E->RequestFrame(rig.TimeOf(5), true);
  TExtractorItem item;
  ASSERT_TRUE(rig.E->TakeFrame(item, rig.TimeOf(5), 0));  // asks for 6
  ASSERT_TRUE(Eventually([&] { return rig.E->Decodes() == 2 && rig.E->RequestedFrame() < 0; }));
  rig.Source->SeekGate = core::New<core::TEvent>();
  rig.E->RequestFrame(rig.TimeOf(5), false);  // 5 is out with the client
  ASSERT_TRUE(Eventually([&] { return rig.Source->InSeek.load(); }));
  rig.E->ReturnFrame(item);  // 5 is pooled again while the worker seeks it
  std::thread waiter([&] { rig.E->RequestFrame(rig.TimeOf(20), true); });
  ASSERT_TRUE(Eventually([&] { return rig.E->RequestedFrame() == 20; }));
  rig.Source->SeekGate->SetEvent();
  waiter.join();
  bool held = false;
  for (int32_t i = 0; i < rig.E->PoolCount(); ++i) held = held || rig.E->PoolFrame(i) == 20;
  EXPECT_TRUE(held) << "the waiting request for frame 20 was dropped";
}

// A loss lands while the worker writes the frame (the buffer is out of the
// pool then): the frame must not be handed out as good, and is decoded again.
TEST(VideoExtractor, ALossDuringTheDecodeLeavesTheBufferInvalid) {
  TVideoExtractorRig rig(2);
  rig.Source->LoseDuringDecode = true;
  rig.E->RequestFrame(rig.TimeOf(5), true);
  TExtractorItem item;
  rig.E->TakeFrame(item, rig.TimeOf(5), 0);
  ASSERT_NE(item.Image, nullptr);
  EXPECT_TRUE(item.Image->Invalid.load()) << "a frame whose textures went is handed out as good";
  rig.E->ReturnFrame(item);
  rig.E->RequestFrame(rig.TimeOf(5), true);  // the lost one is marked and decoded again
  EXPECT_TRUE(rig.E->TakeFrame(item, rig.TimeOf(5), 0));
  ASSERT_NE(item.Image, nullptr);
  EXPECT_FALSE(item.Image->Invalid.load());
  rig.E->ReturnFrame(item);
}

TEST(VideoExtractor, TakeFromAnEmptyPoolWhileStoppingGivesNothing) {
  TVideoExtractorRig rig(1);
  rig.E->StopAndClear();
  TExtractorItem item;
  item.Frame = 5;
  EXPECT_FALSE(rig.E->TakeFrame(item, 400, 60));
  EXPECT_EQ(item.Image, nullptr);
  EXPECT_EQ(item.Frame, kNoFrame);
  rig.E->ReturnFrame(item);  // nil image: nothing
  EXPECT_EQ(rig.E->PoolCount(), 0);
}

// The fault mended: frames that cannot be reached (a stream refusing packets
// up to its next key frame) no longer take a buffer each: the last frame is
// held, each request costs one seek, and the log has one line.
TEST(VideoExtractor, UnreachableFramesHoldTheLastFrame) {
  ::test_support::TLogCapture log;
  TVideoExtractorRig rig(2);
  rig.E->RequestFrame(rig.TimeOf(9), true);
  rig.E->RequestFrame(rig.TimeOf(10), true);
  {
    std::lock_guard<std::mutex> g(rig.Source->Lock);
    for (int32_t f = 11; f < 30; ++f) rig.Source->Broken.push_back(f);
  }
  const int32_t seeks = rig.Source->Seeks.load();
  for (int32_t f = 11; f < 20; ++f) {
    rig.E->RequestFrame(rig.TimeOf(f), true);
    EXPECT_EQ(rig.E->RequestedFrame(), kNoFrame) << f;  // served by giving up
  }
  EXPECT_EQ(rig.Source->Seeks.load() - seeks, 9);
  EXPECT_EQ(rig.E->FailedSeeks(), 9);
  // Both buffers still hold decoded frames; the nearest to 19 is frame 10.
  TExtractorItem item;
  EXPECT_FALSE(rig.E->TakeFrame(item, rig.TimeOf(19), 0));
  ASSERT_NE(item.Image, nullptr);
  EXPECT_EQ(item.Frame, 10);
  EXPECT_EQ(static_cast<TMemoryYuv*>(item.Image.Get())->First(), 10);
  rig.E->ReturnFrame(item);
  EXPECT_EQ(log.Count("could not be reached"), 1);
}

// The worker starts a step below its creator and comes back after its first
// decode; where the system refuses the raise it stays down, told once.
// Answers 0 when all held, else the number of the check that failed.
int PriorityChecks(bool ExpectRaise) {
  ::test_support::TLogCapture log;
  const int normal = platform::CurrentThreadPriority();
  // At the end of the range (a program started at nice 19) the step down
  // keeps the nice value, and coming back changes nothing: that is permitted.
  const bool raised =
      ExpectRaise || platform::NiceForThreadPriority(normal - 1) == platform::NiceForThreadPriority(normal);
  for (int round = 0; round < 2; ++round) {
    TVideoExtractorRig rig(1);
    if (!Eventually([&] { return rig.E->Thread() && rig.E->Thread()->GetPriority() == normal - 1; })) return 1;
    rig.E->RequestFrame(0, true);
    if (rig.E->Decodes() != 1) return 2;
    const int want = raised ? normal : normal - 1;
    if (!Eventually([&] { return rig.E->Thread()->GetPriority() == want; })) return 3;
  }
  if (log.Count("one priority step down") != (raised ? 0 : 1)) return 4;
  return 0;
}

TEST(VideoExtractor, PriorityStepAsRootAndAsNobody) {
  if (::geteuid() == 0) {
    EXPECT_EQ(PriorityChecks(true), 0);
  }
  EXPECT_EQ(os::test_support::RunUnprivileged([] { return PriorityChecks(false); }), 0);
}

// A show plays with the process raised: the worker steps below its
// creator's own priority, not the raised nice value, and comes back to it.
TEST(VideoExtractor, PriorityStepCountsFromTheCreatorApartFromTheRaise) {
  if (::geteuid() != 0) GTEST_SKIP() << "raising the process needs the privilege";
  const int before = platform::CurrentThreadPriority();
  ASSERT_TRUE(platform::RaiseProcessPriority(10));
  const int checks = PriorityChecks(true);
  platform::RestoreProcessPriority();
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(platform::CurrentThreadPriority(), before);
}

TEST(VideoExtractor, StopAndClearDuringADecode) {
  TVideoExtractorRig rig(2);
  rig.Source->Gate = core::New<core::TEvent>();
  rig.E->RequestFrame(rig.TimeOf(40), false);
  ASSERT_TRUE(Eventually([&] { return rig.Source->InDecode.load(); }));
  rig.E->StopAndClear();
  EXPECT_EQ(rig.E->PoolCount(), 0);
  rig.Buffers.clear();  // the test's references go; the decoding buffer lives on
  rig.Source->Gate->SetEvent();
  ASSERT_TRUE(Eventually([&] { return rig.E->Finished(); }));
  EXPECT_EQ(rig.E->PoolCount(), 0);
}

TEST(VideoExtractor, ReturnAfterStopReleasesTheBuffer) {
  TVideoExtractorRig rig(1);
  rig.E->RequestFrame(0, true);
  TExtractorItem item;
  rig.E->TakeFrame(item, 0, 0);
  ASSERT_NE(item.Image, nullptr);
  rig.E->StopAndClear();
  rig.E->ReturnFrame(item);
  EXPECT_EQ(rig.E->PoolCount(), 0);
  EXPECT_EQ(item.Image, nullptr);
}

// The scene's face: the installed creator and its frames.
TEST(VideoExtractor, InstalledAsTheScenesExtractor) {
  auto source = core::New<TScriptedSource>(25, 100);
  core::TRef<scene::TXylVideoExtractor> e = scene::CreateVideoExtractor(source.Get(), false);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->FrameAt(1019), 25);
  // Two slots, as the scene gives: each take asks for the next frame, which
  // goes into the other slot (with one, the worker would take the only slot
  // back from the pool to decode frame 6 while the test asks for frame 5).
  auto slot = core::New<render3d::T3DYUV>(4, 4);
  auto spare = core::New<render3d::T3DYUV>(4, 4);
  e->AddFrameSlot(slot.Get());
  e->AddFrameSlot(spare.Get());
  e->RequestFrame(200, true);  // frame 5, decoded before the call returns
  ASSERT_EQ(e->QueuedCount(), 1);
  EXPECT_EQ(e->QueuedFrame(0)->Index, 5);
  EXPECT_EQ(e->QueuedFrame(1), nullptr);
  for (int round = 0; round < 3; ++round) {
    scene::TExtractedFrame* f = nullptr;
    ASSERT_TRUE(e->GetFrame(f, 200, 0));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Index, 5);
    EXPECT_FALSE(f->Invalid);
    EXPECT_EQ(f->Image, slot.Get());
    EXPECT_DOUBLE_EQ(f->Start, 180);
    EXPECT_DOUBLE_EQ(f->End, 220);
    e->ReleaseFrame(f);
  }
  e->Stop();
  scene::TExtractedFrame* none = nullptr;
  EXPECT_FALSE(e->GetFrame(none, 200, 0));
  EXPECT_EQ(none, nullptr);
}

// A device loss takes the frame buffer's textures: the extractor learns of it
// through the buffer and decodes the frame again.
class VideoExtractorGl : public scene::test_support::TRenderFixture {};

TEST_F(VideoExtractorGl, ADeviceLossDecodesTheFrameAgain) {
  MakeScreen(64, 48);
  auto source = core::New<TScriptedSource>(25, 100);
  auto e = core::New<TXylVideoExtractor>(source.Get(), true);
  {
    auto buffer = core::TRef<render3d::T3DYUV>::Adopt(Drawer->CreateYUV(4, 4, 0));
    ASSERT_NE(buffer, nullptr);
    e->AddBuffer(buffer.Get());
  }
  e->RequestFrame(7 * 40, true);
  ASSERT_EQ(e->PoolFrame(0), 7);
  ASSERT_EQ(source->Reads.load(), 1);
  Screen->ReleaseDeviceObjects();
  // The loss takes every plane; the frame is decoded again (once, unless the
  // decode fell between two planes' releases).
  ASSERT_TRUE(Eventually([&] { return source->Reads.load() >= 2 && e->PoolFrame(0) == 7; }))
      << source->Reads.load() << " reads, frame " << e->PoolFrame(0);
  EXPECT_LE(source->Reads.load(), 4);
  e->StopAndClear();
  e->WaitFor();
}

// ---- clips made by ffmpeg ----

std::string Quote(const std::string& S) { return "'" + S + "'"; }

class TCounterClip {
 public:
  static TCounterClip& Get() {
    static TCounterClip clip;
    return clip;
  }
  // Frame K as ffmpeg selects it, raw 4:2:0.
  std::string Frame(int32_t K) const {
    return test_support::CommandOutput("ffmpeg -hide_banner -loglevel error -i " + Quote(Path) +
                                       " -vf 'select=eq(n\\," + std::to_string(K) +
                                       ")' -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
  }
  core::TRef<codecs::TFrameSource> Open() const {
    return media::CreateFFmpegVideoSource(core::test_support::StreamOf(core::test_support::ReadFileBytes(Path)).Detach(),
                                          true, core::UTF8ToUTF16(Path), false, false);
  }
  core::test_support::TTempFolder Dir;
  std::string Path;

 private:
  TCounterClip() {
    Path = Dir.Path() + "/counter.mkv";
    // 25 fps, 50 frames, each showing its number (testsrc draws a counter).
    test_support::CommandOutput("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25:d=2 "
                                "-c:v ffv1 -pix_fmt yuv420p " +
                                Quote(Path) + " 2>&1");
  }
};

class VideoExtractorClips : public ::testing::Test {
 protected:
  void SetUp() override {
    Source = TCounterClip::Get().Open();
    ASSERT_NE(Source, nullptr) << "ffmpeg or the FFmpeg libraries missing";
    ASSERT_EQ(Source->VideoParams().FrameCount, 50);
    E = core::New<TXylVideoExtractor>(Source.Get(), true);
    for (int i = 0; i < 3; ++i) {
      Buffers.push_back(core::New<TMemoryYuv>(64, 48));
      E->AddBuffer(Buffers.back().Get());
    }
  }
  void TearDown() override {
    if (E) {
      E->StopAndClear();
      E->WaitFor();
    }
  }
  // The packed frame of the buffer taken for Time. A waiting request comes
  // back at once while the worker holds every buffer (decoding the frame
  // asked for after the last take), so the frame is asked for again until
  // a buffer holds it exactly (bounded: then the nearest one is answered).
  std::string FrameAt(double Time, int32_t& Index) {
    for (int32_t attempt = 0;; ++attempt) {
      E->RequestFrame(Time, true);
      TExtractorItem item;
      const bool exact = E->TakeFrame(item, Time, 0);
      Index = item.Frame;
      std::string out = item.Image ? static_cast<TMemoryYuv*>(item.Image.Get())->Packed() : std::string();
      E->ReturnFrame(item);
      if (exact || attempt == 200) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  core::TRef<codecs::TFrameSource> Source;
  core::TRef<TXylVideoExtractor> E;
  std::vector<core::TRef<TMemoryYuv>> Buffers;
};

TEST_F(VideoExtractorClips, FramesAtTheirTimesMatchFfmpeg) {
  const TCounterClip& clip = TCounterClip::Get();
  struct TCase {
    double Time;
    int32_t Frame;
  } cases[] = {{1019, 25}, {1021, 26}, {0, 0}, {1960, 49}, {9000, 49} /* held end */, {520, 13}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Time);
    int32_t index = -1;
    const std::string got = FrameAt(c.Time, index);
    EXPECT_EQ(index, c.Frame);
    const std::string want = clip.Frame(c.Frame);
    ASSERT_EQ(want.size(), size_t(64 * 48 * 3 / 2));
    EXPECT_TRUE(got == want) << "frame " << c.Frame << " differs from ffmpeg's";
  }
}

TEST_F(VideoExtractorClips, PlayedInOrderEveryFrameIsFfmpegs) {
  const TCounterClip& clip = TCounterClip::Get();
  for (int32_t f = 0; f < 50; f += 7) {
    int32_t index = -1;
    const std::string got = FrameAt(f * 40.0 + 3, index);
    EXPECT_EQ(index, f);
    EXPECT_TRUE(got == clip.Frame(f)) << "frame " << f;
  }
}

// A clip with key frames every 8 and reordered frames: reading ahead and
// seeking back must never label a buffer with a frame it does not hold.
TEST(VideoExtractorGopClip, PlayedWithReadingAheadEveryFrameIsFfmpegs) {
  core::test_support::TTempFolder dir;
  const std::string path = dir.Path() + "/gop.mp4";
  test_support::CommandOutput("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25:d=2 "
                              "-c:v libx264 -g 8 -bf 2 -pix_fmt yuv420p " + Quote(path) + " 2>&1");
  // Every frame as ffmpeg decodes it, in one call.
  const size_t frameBytes = 64 * 48 * 3 / 2;
  const std::string all = test_support::CommandOutput("ffmpeg -hide_banner -loglevel error -i " + Quote(path) +
                                                      " -f rawvideo -pix_fmt yuv420p -");
  ASSERT_EQ(all.size(), 50 * frameBytes);
  auto source = media::CreateFFmpegVideoSource(
      core::test_support::StreamOf(core::test_support::ReadFileBytes(path)).Detach(), true,
      core::UTF8ToUTF16(path), false, false);
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->VideoParams().FrameCount, 50);
  auto e = core::New<TXylVideoExtractor>(source.Get(), true);
  std::vector<core::TRef<TMemoryYuv>> buffers;
  for (int i = 0; i < 3; ++i) {
    buffers.push_back(core::New<TMemoryYuv>(64, 48));
    e->AddBuffer(buffers.back().Get());
  }
  int32_t labelled = 0;
  // Forwards at the clip's rate, a jump back, forwards again; no waits but
  // the first: what is taken is whatever the worker has read ahead.
  std::vector<double> times;
  for (int32_t f = 0; f < 30; ++f) times.push_back(f * 40.0);
  for (int32_t f = 5; f < 50; ++f) times.push_back(f * 40.0 + 7);
  e->RequestFrame(0, true);
  for (double t : times) {
    TExtractorItem item;
    e->TakeFrame(item, t, 25);
    if (item.Image && item.Frame >= 0 && !item.Image->Invalid.load()) {
      ++labelled;
      const std::string got = static_cast<TMemoryYuv*>(item.Image.Get())->Packed();
      EXPECT_TRUE(got == all.substr(size_t(item.Frame) * frameBytes, frameBytes))
          << "buffer labelled " << item.Frame << " at " << t << " ms";
    }
    e->ReturnFrame(item);
    core::SleepMs(2);
  }
  EXPECT_GT(labelled, 0);
  // Paused at frame 20: reading ahead stops within a decode per buffer.
  e->RequestFrame(800, true);
  const auto paused = [&] {
    TExtractorItem item;
    e->TakeFrame(item, 800, 25);
    e->ReturnFrame(item);
  };
  for (int i = 0; i < 20; ++i) paused(), core::SleepMs(2);
  const int32_t settled = e->Decodes();
  for (int i = 0; i < 50; ++i) paused(), core::SleepMs(2);
  EXPECT_LE(e->Decodes() - settled, 0);
  e->StopAndClear();
  e->WaitFor();
}

// Odd and broken clips through the real source: each is refused, or gives
// frames of the clip (held ends, nothing past them), never a hang.
TEST(VideoExtractorHostileClips, OddSizesRatesAndCutFiles) {
  core::test_support::TTempFolder dir;
  struct TCase {
    const char* Name;
    const char* Make;  // ffmpeg arguments after the input
    int32_t W, H;
    int64_t KeepBytes;  // the file cut to this many bytes; -1 whole
  } cases[] = {
      {"one.mkv", "-f lavfi -i color=c=red:size=2x2:rate=25:d=1 -vf scale=1:1 -c:v ffv1 -pix_fmt yuv444p", 1, 1, -1},
      {"wide.mkv", "-f lavfi -i testsrc=size=16384x16:rate=25:d=1 -c:v ffv1 -pix_fmt yuv420p", 16384, 16, -1},
      {"fast.mkv", "-f lavfi -i testsrc=size=32x32:rate=1000:d=0.1 -c:v ffv1 -pix_fmt yuv420p", 32, 32, -1},
      {"slow.mkv", "-f lavfi -i testsrc=size=32x32:rate=1/1000:d=3000 -frames:v 2 -c:v ffv1 -pix_fmt yuv420p", 32,
       32, -1},
      {"cut.mp4", "-f lavfi -i testsrc=size=64x48:rate=25:d=2 -c:v libx264 -g 8 -pix_fmt yuv420p", 64, 48, 6000},
      {"cut.mkv", "-f lavfi -i testsrc=size=64x48:rate=25:d=2 -c:v ffv1 -pix_fmt yuv420p", 64, 48, 20000},
      {"empty.mkv", "-f lavfi -i testsrc=size=32x32:rate=25:d=1 -frames:v 0 -c:v ffv1 -pix_fmt yuv420p", 32, 32, -1},
      {"header.mkv", "-f lavfi -i testsrc=size=64x48:rate=25:d=2 -c:v ffv1 -pix_fmt yuv420p", 64, 48, 600},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.Path() + "/" + c.Name;
    test_support::CommandOutput(std::string("ffmpeg -hide_banner -loglevel error -y ") + c.Make + " " + Quote(path) +
                                " 2>&1");
    if (c.KeepBytes >= 0) test_support::CommandOutput("truncate -s " + std::to_string(c.KeepBytes) + " " + Quote(path));
    auto source = media::CreateFFmpegVideoSource(
        core::test_support::StreamOf(core::test_support::ReadFileBytes(path)).Detach(), true,
        core::UTF8ToUTF16(path), false, false);
    if (!source) continue;  // refused at opening: fine
    auto e = core::New<TXylVideoExtractor>(source.Get(), true);
    std::vector<core::TRef<TMemoryYuv>> buffers;
    for (int i = 0; i < 2; ++i) {
      buffers.push_back(core::New<TMemoryYuv>(c.W, c.H));
      e->AddBuffer(buffers.back().Get());
    }
    const int32_t count = source->VideoParams().FrameCount;
    for (double t : {-100.0, 0.0, 40.0, 1e9, kNaN, kInf, -kInf, 500.0}) {
      e->RequestFrame(t, true);
      TExtractorItem item;
      e->TakeFrame(item, t, 60);
      if (item.Image && item.Frame >= 0) {
        EXPECT_LT(item.Frame, count) << t;
      }
      e->ReturnFrame(item);
    }
    e->StopAndClear();
    e->WaitFor();
  }
}

TEST_F(VideoExtractorClips, StopAndClearWhileDecoding) {
  // Requests run ahead of the worker; the stop lands somewhere in a decode.
  for (int32_t f = 0; f < 30; ++f) E->RequestFrame(f * 40.0, false);
  E->StopAndClear();
  Buffers.clear();
  ASSERT_TRUE(Eventually([&] { return E->Finished(); }));
  EXPECT_EQ(E->PoolCount(), 0);
}

}  // namespace
}  // namespace engine
