#include "publish/encoder/render_pool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/utf8.h"
#include "graphics/raster/pixel_format.h"
#include "publish/encoder/tests/helpers/frame_pattern.h"
#include "publish/encoder/tests/peer_process.h"
#include "tests/support/log_capture.h"

namespace publish {
namespace {

constexpr raster::TSize kFrame{6, 4};

core::TRef<raster::TSysBitmap> NewFrame(raster::TSize Size = kFrame) {
  return raster::CreateSysBitmap(Size, raster::pfR8G8B8);
}

// Puts frames From .. To-1 as the frame server does, following seeks; with
// Say, tells the pool its frame count (To) first and its end last.
void Produce(TRenderPool& Pool, int32_t From, int32_t To, bool Say = false) {
  if (Say) Pool.BeginFrames(To);
  core::TRef<raster::TSysBitmap> frame = NewFrame();
  int32_t index = From;
  while (index < To) {
    Pool.SyncFrameIndex(index);
    if (index >= To) break;
    test_helpers::FillFrame(frame.Get(), index);
    if (!Pool.PutFrame(frame.Get(), core::TRect{0, 0, kFrame.Width, kFrame.Height})) break;
    ++index;
  }
  if (Say) Pool.EndFrames();
}

// GetFrame's answer and how long it took. A call still waiting after 3 s is
// ended by stopping the pool (then Hung is set): the test tells a wait that
// would never end instead of hanging with it.
struct TAnswer {
  bool Got = false;
  bool Hung = false;
  std::chrono::milliseconds Took{0};
};
TAnswer AnswerOf(TRenderPool& Pool, int32_t Index, raster::TSysBitmap* Dest,
                 std::chrono::steady_clock::time_point From = std::chrono::steady_clock::now()) {
  std::atomic<int> result{-1};
  std::atomic<int64_t> tookMs{0};
  std::thread consumer([&] {
    const bool got = Pool.GetFrame(Index, Dest);
    tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - From)
                 .count();
    result = got ? 1 : 0;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (result.load() < 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  TAnswer answer;
  answer.Hung = result.load() < 0;
  if (answer.Hung) Pool.Stop();
  consumer.join();
  answer.Got = result.load() == 1;
  answer.Took = std::chrono::milliseconds(tookMs.load());
  return answer;
}

int32_t Field(const TRenderPool& Pool, int32_t Offset) {
  int32_t value;
  std::memcpy(&value, Pool.Block() + Offset, 4);
  return value;
}

// Waits, bounded, until the pool's slots all hold frames.
bool WaitSlotsFull(TRenderPool& Pool) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    bool full = true;
    for (int32_t i = 0; i < Pool.SlotCount(); ++i) full = full && Pool.SlotIndex(i) >= 0;
    if (full) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(RenderPool, SlotCountsAreClamped) {
  const struct { int32_t Asked, Got; } cases[] = {{0, 1}, {5, 3}, {-1, 1}, {1, 1}, {2, 2}, {3, 3}};
  for (const auto& c : cases) {
    core::TRef<TThreadRenderPool> pool = core::New<TThreadRenderPool>(kFrame, c.Asked);
    EXPECT_EQ(pool->SlotCount(), c.Got) << c.Asked;
    EXPECT_EQ(pool->BlockSize(), c.Got * pool->FrameBytes() + 17 + kPoolTrailerSize) << c.Asked;
  }
}

TEST(RenderPool, StridesAreRowsOfFourBytes) {
  const struct { int32_t Width, Stride; } cases[] = {{1, 4}, {4, 12}, {5, 16}, {1920, 5760}};
  for (const auto& c : cases) {
    core::TRef<TThreadRenderPool> pool = core::New<TThreadRenderPool>(raster::TSize{c.Width, 3}, 1);
    EXPECT_EQ(pool->Stride(), c.Stride) << c.Width;
    EXPECT_EQ(pool->FrameBytes(), 3 * c.Stride) << c.Width;
  }
}

TEST(RenderPool, StartsWithFreeSlotsOfVideoBlack) {
  core::TRef<TThreadRenderPool> pool = core::New<TThreadRenderPool>(raster::TSize{5, 2}, 2);
  EXPECT_EQ(pool->Block()[kPoolStop], 0);
  EXPECT_EQ(Field(*pool, kPoolSeekRequest), -1);
  EXPECT_EQ(Field(*pool, kPoolSlotIndex), -1);
  EXPECT_EQ(Field(*pool, kPoolSlotIndex + 4), -1);
  for (int32_t s = 0; s < 2; ++s) {
    const uint8_t* slot = pool->Block() + kPoolHeaderSize + s * pool->FrameBytes();
    EXPECT_EQ(pool->Slot(s)->ScanLines8(0), slot);
    EXPECT_EQ(pool->Slot(s)->ScanLines8(1), slot + 16);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        const uint8_t* p = slot + y * 16 + 3 * x;
        EXPECT_EQ(p[0], 128);  // Cr
        EXPECT_EQ(p[1], 128);  // Cb
        EXPECT_EQ(p[2], 16);   // Y
      }
  }
  EXPECT_FALSE(pool->IsStopped());
}

TEST(RenderPool, FramesInOrderPassWithoutALogLine) {
  test_support::TLogCapture log;
  core::TRef<TThreadRenderPool> pool = core::New<TThreadRenderPool>(kFrame, 2);
  std::thread producer([&] { Produce(*pool, 0, 6); });
  core::TRef<raster::TSysBitmap> got = NewFrame();
  for (int32_t i = 0; i < 6; ++i) {
    ASSERT_TRUE(pool->GetFrame(i, got.Get()));
    EXPECT_TRUE(test_helpers::HoldsFrame(got.Get(), i)) << i;
  }
  producer.join();
  EXPECT_EQ(Field(*pool, kPoolSeekRequest), -1);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(RenderPool, ReadFrameHandsTheSlotItselfAndFreesItAfterwards) {
  core::TRef<TThreadRenderPool> pool = core::New<TThreadRenderPool>(kFrame, 2);
  std::thread producer([&] { Produce(*pool, 0, 5, true); });
  for (int32_t i = 0; i < 5; ++i) {
    int32_t calls = 0;
    ASSERT_TRUE(pool->ReadFrame(i, [&](raster::TSysBitmap& Frame) {
      ++calls;
      // The slot's own pixels, held for the reader while it reads.
      bool inSlot = false;
      for (int32_t s = 0; s < pool->SlotCount(); ++s)
        if (&Frame == pool->Slot(s) && pool->SlotIndex(s) == i) inSlot = true;
      EXPECT_TRUE(inSlot) << i;
      EXPECT_GE(Frame.ScanLines8(0), pool->Block());
      EXPECT_LT(Frame.ScanLines8(0), pool->Block() + pool->BlockSize());
      EXPECT_TRUE(test_helpers::HoldsFrame(&Frame, i)) << i;
    }));
    EXPECT_EQ(calls, 1) << i;
    for (int32_t s = 0; s < pool->SlotCount(); ++s) EXPECT_NE(pool->SlotIndex(s), i) << i;
  }
  producer.join();
  // A frame that can no longer come is answered false without a call.
  bool called = false;
  EXPECT_FALSE(pool->ReadFrame(5, [&](raster::TSysBitmap&) { called = true; }));
  EXPECT_FALSE(called);
}

TEST(RenderPool, ASeekSkipsTheFrameCarriedAndDeliversTheOneAsked) {
  test_support::TLogCapture log;
  core::TRef<TThreadRenderPool> pool = core::New<TThreadRenderPool>(kFrame, 3);
  std::thread producer([&] { Produce(*pool, 0, 11); });
  ASSERT_TRUE(WaitSlotsFull(*pool));  // 0, 1, 2; the producer waits with 3
  core::TRef<raster::TSysBitmap> got = NewFrame();
  ASSERT_TRUE(pool->GetFrame(10, got.Get()));
  EXPECT_TRUE(test_helpers::HoldsFrame(got.Get(), 10));
  producer.join();
  EXPECT_EQ(log.Count("seek idx 10"), 1);
  EXPECT_EQ(log.Count("Seek found 10"), 1);
  EXPECT_EQ(log.Count("Skip frame"), 1);
  EXPECT_EQ(log.Count("Skip frame 3"), 1);
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("seek idx 10"), std::string::npos);
}

// A seek to the very frame the producer carries frees every slot; the frame
// is stored in one of them.
TEST(RenderPool, ASeekToTheFrameCarriedStoresIt) {
  core::TRef<TThreadRenderPool> pool = core::New<TThreadRenderPool>(kFrame, 1);
  core::TRef<raster::TSysBitmap> got = NewFrame();
  std::thread producer([&] { Produce(*pool, 0, 3); });
  ASSERT_TRUE(pool->GetFrame(0, got.Get()));
  ASSERT_TRUE(WaitSlotsFull(*pool));  // 1 stored, the producer waits with 2
  ASSERT_TRUE(pool->GetFrame(2, got.Get()));
  EXPECT_TRUE(test_helpers::HoldsFrame(got.Get(), 2));
  producer.join();
}

// Frame indexes start at 0. A negative one is no frame: it neither hands out
// a free slot (whose field is -1) as a frame nor waits for ever for a frame
// that no producer delivers.
TEST(RenderPool, ANegativeFrameIndexAnswersFalseAtOnce) {
  test_support::TLogCapture log;
  core::TRef<TThreadRenderPool> pool = core::New<TThreadRenderPool>(kFrame, 2);
  core::TRef<raster::TSysBitmap> got = NewFrame();
  std::atomic<bool> back{false};
  std::thread watchdog([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!back && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!back) pool->Stop();  // ends a wait that would not end otherwise
  });
  const bool minusOne = pool->GetFrame(-1, got.Get());
  const bool minusFive = pool->GetFrame(-5, got.Get());
  back = true;
  watchdog.join();
  EXPECT_FALSE(minusOne);
  EXPECT_FALSE(minusFive);
  EXPECT_FALSE(pool->IsStopped());
  pool->Seek(-3);
  EXPECT_EQ(Field(*pool, kPoolSeekRequest), -1);
  EXPECT_TRUE(log.Lines().empty());

  std::thread producer([&] { Produce(*pool, 0, 2); });
  EXPECT_TRUE(pool->GetFrame(0, got.Get()) && test_helpers::HoldsFrame(got.Get(), 0));
  EXPECT_TRUE(pool->GetFrame(1, got.Get()) && test_helpers::HoldsFrame(got.Get(), 1));
  pool->Stop();
  producer.join();
}

TEST(RenderPool, StopEndsAWaitingConsumerAndLaterProducers) {
  core::TRef<TThreadRenderPool> pool = core::New<TThreadRenderPool>(kFrame, 2);
  std::atomic<int> result{-1};
  core::TRef<raster::TSysBitmap> got = NewFrame();
  std::thread consumer([&] { result = pool->GetFrame(0, got.Get()) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result.load(), -1);
  pool->Stop();
  consumer.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(pool->IsStopped());
  core::TRef<raster::TSysBitmap> frame = NewFrame();
  test_helpers::FillFrame(frame.Get(), 0);
  EXPECT_FALSE(pool->PutFrame(frame.Get(), core::TRect{0, 0, kFrame.Width, kFrame.Height}));
  EXPECT_EQ(pool->Slot(0)->ScanLines8(0)[2], 16);  // not copied
}

TEST(RenderPool, StopEndsAWaitingProducer) {
  core::TRef<TThreadRenderPool> pool = core::New<TThreadRenderPool>(kFrame, 1);
  std::thread producer([&] { Produce(*pool, 0, 5); });
  ASSERT_TRUE(WaitSlotsFull(*pool));
  pool->Stop();
  producer.join();
  core::TRef<raster::TSysBitmap> got = NewFrame();
  EXPECT_FALSE(pool->GetFrame(0, got.Get()));
}

// The producer says how many frames it delivers: a frame at or past that
// count is answered false at once, before or after the producer got there,
// and without a seek (which would free the slots); so is any frame the slots
// do not hold once the producer said it ended.
TEST(RenderPool, FramesThatCanNoLongerComeAnswerFalseAtOnce) {
  struct TCase {
    const char* What;
    int32_t Count;       // said by the producer (-1: not said)
    int32_t TakeFirst;   // frames taken in order before the asking
    bool AfterTheEnd;    // asked once the producer ended
    int32_t Asked;
    bool Got;
  } cases[] = {
      {"one past the end, the producer working", 5, 0, false, 5, false},
      {"two past the end, the producer working", 5, 2, false, 6, false},
      {"one past the end, the producer ended", 5, 5, true, 5, false},
      {"a frame taken already, the producer ended", 5, 5, true, 2, false},
      {"no count, one past the end, the producer ended", -1, 5, true, 5, false},
      {"the last frame, the producer working", 5, 0, false, 4, true},
      {"a frame held, the producer ended", 5, 2, true, 4, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    test_support::TLogCapture log;
    core::TRef<TThreadRenderPool> pool = core::New<TThreadRenderPool>(kFrame, 3);
    core::TRef<raster::TSysBitmap> got = NewFrame();
    std::thread producer([&] {
      if (c.Count < 0) {
        pool->BeginFrames(-1);
        Produce(*pool, 0, 5);
        pool->EndFrames();
      } else {
        Produce(*pool, 0, c.Count, true);
      }
    });
    for (int32_t i = 0; i < c.TakeFirst; ++i) ASSERT_TRUE(pool->GetFrame(i, got.Get())) << i;
    if (c.AfterTheEnd) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (pool->ProducerState() != psEnded && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(pool->ProducerState(), psEnded);
    } else {
      ASSERT_TRUE(WaitSlotsFull(*pool));
    }
    const TAnswer a = AnswerOf(*pool, c.Asked, got.Get());
    EXPECT_FALSE(a.Hung);
    EXPECT_EQ(a.Got, c.Got);
    if (c.Got) {
      EXPECT_TRUE(test_helpers::HoldsFrame(got.Get(), c.Asked));
    }
    EXPECT_LT(a.Took.count(), 1000);
    if (!c.Got && c.Count >= 0 && c.Asked >= c.Count) {
      EXPECT_EQ(log.Count("seek idx"), 0);
    }
    pool->Stop();
    producer.join();
  }
}

TEST(RenderPool, TheProducersRecord) {
  core::TRef<TThreadRenderPool> pool = core::New<TThreadRenderPool>(kFrame, 2);
  EXPECT_EQ(pool->FrameCount(), -1);
  EXPECT_EQ(pool->ProducerState(), psNotBegun);
  pool->EndFrames();  // nothing before the beginning
  EXPECT_EQ(pool->ProducerState(), psNotBegun);
  pool->BeginFrames(7);
  EXPECT_EQ(pool->FrameCount(), 7);
  EXPECT_EQ(pool->ProducerState(), psProducing);
  pool->EndFrames();
  EXPECT_EQ(pool->ProducerState(), psEnded);
  const uint8_t* record = pool->Block() + 17 + 2 * pool->FrameBytes();
  EXPECT_EQ(Field(*pool, 17 + 2 * pool->FrameBytes() + kPoolFrameCount), 7);
  EXPECT_EQ(record[kPoolProducerState], psEnded);
  EXPECT_EQ(record[kPoolLayout], kPoolLayoutVersion);
}

TEST(SharedRenderPool, WithoutABlockHasNoSlotsAndAnswersFalse) {
  core::TRef<TSharedRenderPool> pool =
      core::New<TSharedRenderPool>(u"{00000000-0000-0000-0000-00000000DEAD}", kFrame, 2);
  EXPECT_EQ(pool->Monitor(), nullptr);
  EXPECT_EQ(pool->SlotCount(), 0);
  EXPECT_FALSE(pool->LastError().empty());
  core::TRef<raster::TSysBitmap> frame = NewFrame();
  EXPECT_FALSE(pool->GetFrame(0, frame.Get()));
  EXPECT_FALSE(pool->PutFrame(frame.Get(), core::TRect{0, 0, 1, 1}));
  pool->Stop();
  EXPECT_FALSE(pool->IsStopped());
}

// Frames whose block would pass a 32-bit size get no block, not a wrapped size.
TEST(RenderPool, FramesTooLargeForOneBlockGiveNoSlots) {
  core::TRef<TThreadRenderPool> pool = core::New<TThreadRenderPool>(raster::TSize{40000, 40000}, 3);
  EXPECT_EQ(pool->SlotCount(), 0);
  EXPECT_EQ(pool->Block(), nullptr);
  core::TRef<raster::TSysBitmap> frame = NewFrame();
  EXPECT_FALSE(pool->GetFrame(0, frame.Get()));
  core::TRef<TSharedRenderPool> shared =
      core::New<TSharedRenderPool>(core::UString(), raster::TSize{40000, 40000}, 1);
  EXPECT_EQ(shared->Monitor(), nullptr);
  EXPECT_FALSE(shared->LastError().empty());
}

// Frame sizes at the edges of 32 bits: no arithmetic wraps, and a frame
// without bytes costs no table of rows.
TEST(RenderPool, FrameSizesAtTheEdgesNeitherOverflowNorCost) {
  const struct {
    raster::TSize Size;
    bool Block;
  } cases[] = {
      {{INT32_MAX, 1}, false},                                   // the stride alone passes 32 bits
      {{715827882, 1}, false},                                   // a stride of exactly 2^31
      {{INT32_MAX, 0}, false},                                   // no rows, but a stride past 32 bits
      {{INT32_MAX, INT32_MAX}, false}, {{100000000, 8}, false},  // the block passes 32 bits
      {{0, 50000000}, true},                                     // rows of no bytes: the header alone
      {{-5, 50000000}, true},
  };
  for (const auto& c : cases) {
    core::TRef<TThreadRenderPool> pool = core::New<TThreadRenderPool>(c.Size, 3);
    const std::string what = std::to_string(c.Size.Width) + " x " + std::to_string(c.Size.Height);
    EXPECT_EQ(pool->SlotCount(), c.Block ? 3 : 0) << what;
    EXPECT_EQ(pool->BlockSize(), c.Block ? 17 + kPoolTrailerSize : 0) << what;
    EXPECT_EQ(pool->Stride(), 0) << what;
    if (c.Block) {
      EXPECT_EQ(pool->Slot(0)->Height(), 0) << what;
    }
  }
  EXPECT_EQ(TRenderPool::StrideOf(INT32_MAX), int64_t(6442450944));
  EXPECT_EQ(TRenderPool::StrideOf(-1), 0);
}

TEST(SharedRenderPool, FramesFromAProducerProcess) {
  test_support::TLogCapture log;
  core::TRef<TSharedRenderPool> pool = core::New<TSharedRenderPool>(core::UString(), kFrame, 3);
  ASSERT_NE(pool->Monitor(), nullptr) << pool->LastError();
  EXPECT_TRUE(pool->Monitor()->Owner());
  test_helpers::TPeerProcess producer(
      {test_helpers::PeerProgram(), "producer", core::UTF16ToUTF8(pool->Monitor()->Name()),
       std::to_string(kFrame.Width), std::to_string(kFrame.Height), "3", "40"});
  core::TRef<raster::TSysBitmap> got = NewFrame();
  for (int32_t i : {0, 1, 2, 3, 20, 21, 22, 5, 6, 39}) {
    ASSERT_TRUE(pool->GetFrame(i, got.Get())) << i;
    EXPECT_TRUE(test_helpers::HoldsFrame(got.Get(), i)) << i;
  }
  int status = 0;
  ASSERT_TRUE(producer.WaitEnd(status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(log.Count("seek idx 20"), 1);
  EXPECT_EQ(log.Count("seek idx 5"), 1);
  EXPECT_EQ(log.Count("seek idx 39"), 1);
}

// An opener whose frame size or slot count differs from the maker's would
// look for the producer's record in the middle of a slot: it is refused, and
// so is a block whose record names another layout.
TEST(SharedRenderPool, AnOpenerOfAnotherShapeOrLayoutIsRefused) {
  core::TRef<TSharedRenderPool> maker = core::New<TSharedRenderPool>(core::UString(), kFrame, 3);
  ASSERT_NE(maker->Monitor(), nullptr) << maker->LastError();
  const core::UString name = maker->Monitor()->Name();
  const struct {
    raster::TSize Size;
    int32_t Slots;
    bool Opens;
  } cases[] = {{kFrame, 3, true}, {kFrame, 1, false}, {{6, 2}, 3, false}, {{2, 2}, 2, false}};
  for (const auto& c : cases) {
    core::TRef<TSharedRenderPool> opener = core::New<TSharedRenderPool>(name, c.Size, c.Slots);
    EXPECT_EQ(opener->Monitor() != nullptr, c.Opens) << c.Size.Width << " x " << c.Size.Height << " " << c.Slots;
    EXPECT_EQ(opener->SlotCount(), c.Opens ? 3 : 0);
    if (!c.Opens) {
      EXPECT_NE(opener->LastError().find("another layout"), std::string::npos) << opener->LastError();
    }
  }
  maker->Block()[17 + 3 * maker->FrameBytes() + kPoolLayout] = 1;
  core::TRef<TSharedRenderPool> older = core::New<TSharedRenderPool>(name, kFrame, 3);
  EXPECT_EQ(older->Monitor(), nullptr);
}

// The producer process said it delivers 3 frames: asking a fourth or fifth
// answers false at once, before and after the producer's end.
TEST(SharedRenderPool, FramesPastTheProducersEndAnswerFalseAtOnce) {
  core::TRef<TSharedRenderPool> pool = core::New<TSharedRenderPool>(core::UString(), kFrame, 3);
  ASSERT_NE(pool->Monitor(), nullptr) << pool->LastError();
  test_helpers::TPeerProcess producer(
      {test_helpers::PeerProgram(), "producer", core::UTF16ToUTF8(pool->Monitor()->Name()),
       std::to_string(kFrame.Width), std::to_string(kFrame.Height), "3", "3"});
  ASSERT_TRUE(WaitSlotsFull(*pool));
  core::TRef<raster::TSysBitmap> got = NewFrame();
  TAnswer a = AnswerOf(*pool, 3, got.Get());
  EXPECT_FALSE(a.Hung);
  EXPECT_FALSE(a.Got);
  EXPECT_LT(a.Took.count(), 1000);
  for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(pool->GetFrame(i, got.Get())) << i;
  int status = 0;
  ASSERT_TRUE(producer.WaitEnd(status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int32_t i : {3, 4, 1}) {
    a = AnswerOf(*pool, i, got.Get());
    EXPECT_FALSE(a.Hung) << i;
    EXPECT_FALSE(a.Got) << i;
    EXPECT_LT(a.Took.count(), 1000) << i;
  }
}

// The producer process is killed with SIGKILL in the middle of a frame,
// outside the pool's lock: a consumer waiting for that frame is answered
// false within a second, and so is the next ask; frames it had put before
// are still there.
TEST(SharedRenderPool, AProducerKilledMidFrameAnswersFalseWithinASecond) {
  core::TRef<TSharedRenderPool> pool = core::New<TSharedRenderPool>(core::UString(), kFrame, 3);
  ASSERT_NE(pool->Monitor(), nullptr) << pool->LastError();
  test_helpers::TPeerProcess producer(
      {test_helpers::PeerProgram(), "stall", core::UTF16ToUTF8(pool->Monitor()->Name()),
       std::to_string(kFrame.Width), std::to_string(kFrame.Height), "3", "10", "2"});
  ASSERT_EQ(producer.ReadLine(), "rendering");
  core::TRef<raster::TSysBitmap> got = NewFrame();
  ASSERT_TRUE(pool->GetFrame(0, got.Get()));
  std::atomic<int> result{-1};
  std::atomic<int64_t> afterKillMs{-1};
  std::chrono::steady_clock::time_point killedAt{};
  std::atomic<bool> killed{false};
  std::thread consumer([&] {
    const bool ok = pool->GetFrame(2, got.Get());
    if (killed.load())
      afterKillMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          killedAt)
                        .count();
    result = ok ? 1 : 0;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(result.load(), -1);  // still waiting for the live producer
  killedAt = std::chrono::steady_clock::now();
  killed = true;
  producer.Kill();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (result.load() < 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const bool hung = result.load() < 0;
  if (hung) pool->Stop();
  consumer.join();
  ASSERT_FALSE(hung) << "GetFrame still waited 3 s after its producer was killed";
  EXPECT_EQ(result.load(), 0);
  EXPECT_GE(afterKillMs.load(), 0);
  EXPECT_LT(afterKillMs.load(), 1000);
  // Not stopped: the producer held no lock when it died.
  EXPECT_FALSE(pool->IsStopped());
  const TAnswer next = AnswerOf(*pool, 3, got.Get());
  EXPECT_FALSE(next.Hung);
  EXPECT_FALSE(next.Got);
  EXPECT_LT(next.Took.count(), 1000);
  test_helpers::RemoveSharedBlock(core::UTF16ToUTF8(pool->Monitor()->Name()));
}

// The other process is killed while it holds the pool's lock: the consumer
// that waits for a frame comes back, and the pool counts as stopped.
TEST(SharedRenderPool, APeerKilledHoldingTheLockStopsThePool) {
  core::TRef<TSharedRenderPool> pool = core::New<TSharedRenderPool>(core::UString(), kFrame, 2);
  ASSERT_NE(pool->Monitor(), nullptr);
  test_helpers::TPeerProcess peer(
      {test_helpers::PeerProgram(), "hold", core::UTF16ToUTF8(pool->Monitor()->Name())});
  ASSERT_EQ(peer.ReadLine(), "held");
  std::atomic<int> result{-1};
  core::TRef<raster::TSysBitmap> got = NewFrame();
  const auto start = std::chrono::steady_clock::now();
  std::thread consumer([&] { result = pool->GetFrame(0, got.Get()) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result.load(), -1);
  peer.Kill();
  consumer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(pool->IsStopped());
  core::TRef<raster::TSysBitmap> frame = NewFrame();
  EXPECT_FALSE(pool->PutFrame(frame.Get(), core::TRect{0, 0, 1, 1}));
}

// IsStopped is read from any thread without the lock, also while the thread
// that waits in the pool learns that the peer died.
TEST(SharedRenderPoolThreads, IsStoppedReadWhileAWaiterLearnsOfADeadPeer) {
  core::TRef<TSharedRenderPool> pool = core::New<TSharedRenderPool>(core::UString(), kFrame, 1);
  ASSERT_NE(pool->Monitor(), nullptr);
  test_helpers::TPeerProcess peer(
      {test_helpers::PeerProgram(), "hold", core::UTF16ToUTF8(pool->Monitor()->Name())});
  ASSERT_EQ(peer.ReadLine(), "held");
  std::atomic<bool> done{false};
  core::TRef<raster::TSysBitmap> got = NewFrame();
  std::thread consumer([&] {
    EXPECT_FALSE(pool->GetFrame(0, got.Get()));
    done = true;
  });
  std::thread watcher([&] {
    while (!done) {
      if (pool->IsStopped()) break;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  peer.Kill();
  consumer.join();
  watcher.join();
  EXPECT_TRUE(pool->IsStopped());
}

// Stop may come from any thread: it ends a consumer that waits on the same
// pool object for a frame that the producer in the other process never
// delivers.
TEST(SharedRenderPoolThreads, StopFromAnotherThreadEndsAWaitingConsumer) {
  core::TRef<TSharedRenderPool> pool = core::New<TSharedRenderPool>(core::UString(), kFrame, 1);
  ASSERT_NE(pool->Monitor(), nullptr);
  test_helpers::TPeerProcess producer(
      {test_helpers::PeerProgram(), "producer", core::UTF16ToUTF8(pool->Monitor()->Name()),
       std::to_string(kFrame.Width), std::to_string(kFrame.Height), "1", "2"});
  core::TRef<raster::TSysBitmap> got = NewFrame();
  ASSERT_TRUE(pool->GetFrame(0, got.Get()));
  std::atomic<int> result{-1};
  std::thread consumer([&] {
    result = pool->GetFrame(1, got.Get()) && test_helpers::HoldsFrame(got.Get(), 1) ? 1 : 0;
    if (result == 1) result = pool->GetFrame(2, got.Get()) ? 2 : 3;
  });
  int status = 0;
  ASSERT_TRUE(producer.WaitEnd(status, 10000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pool->Stop();
  consumer.join();
  EXPECT_EQ(result.load(), 3);
}

// A pool larger than the shared-memory folder's room fails with a message;
// the process making it is not killed by a signal.
TEST(SharedRenderPool, APoolLargerThanTheFolderFailsClearly) {
  std::string pattern = (std::filesystem::temp_directory_path() / "xyl_shm_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  // The small folder is mounted in a mount namespace of the child's own, so
  // it goes away with it whatever happens here.
  std::vector<std::string> argv = {"unshare", "--mount"};
  if (::geteuid() != 0) argv.insert(argv.begin() + 1, "--map-root-user");
  for (const char* a :
       {"sh", "-c",
        "mount -t tmpfs -o size=1m xyl_shm \"$1\" && XYL_SHM_FOLDER=\"$1\" exec \"$2\" makepool 1920 1080 3",
        "sh"})
    argv.push_back(a);
  argv.push_back(pattern);
  argv.push_back(test_helpers::PeerProgram());
  test_helpers::TPeerProcess maker(argv);
  const std::string message = maker.ReadLine();
  int status = 0;
  ASSERT_TRUE(maker.WaitEnd(status));
  std::filesystem::remove(pattern);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_NE(message.find("Not enough room in \"" + pattern + "\""), std::string::npos) << message;

  // A pool that fits the same folder is made.
  std::vector<std::string> fits = argv;
  fits[fits.size() - 4] =
      "mount -t tmpfs -o size=1m xyl_shm \"$1\" && XYL_SHM_FOLDER=\"$1\" exec \"$2\" makepool 320 240 3";
  std::string pattern2 = (std::filesystem::temp_directory_path() / "xyl_shm_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern2.data()), nullptr);
  fits[fits.size() - 2] = pattern2;
  test_helpers::TPeerProcess small(fits);
  ASSERT_TRUE(small.WaitEnd(status));
  std::filesystem::remove(pattern2);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace publish
