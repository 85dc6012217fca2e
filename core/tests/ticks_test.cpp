/*
 * A fake 32-bit counter is fed to GetCurrentTicks to check that it is extended to 64 bits across
 * wraps, from one thread and from several. The remaining tests use the real clock and the buffer
 * accessors. The fake reading is a global shared by all threads.
 */
#include "core/ticks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/types.h"

namespace core {
namespace {

std::atomic<uint32_t> g_TicksNow{0};
uint32_t FakeTickSource() { return g_TicksNow.load(); }

struct TFakeClock {
  // Each test counts wraps from zero, so installing a source is expected to drop the count of the
  // one before.
  TFakeClock() { SetTickSource32(FakeTickSource); }
  ~TFakeClock() { SetTickSource32(nullptr); }
};

TEST(Ticks, ExtendsTheCounterAcrossItsWrap) {
  TFakeClock clock;
  struct TStep {
    uint32_t Reading;
    uint64_t Ticks;
  } steps[] = {
      {4294967280u, 4294967280u},
      {16, 4294967296u + 16},  // wrapped: 32 ms later
      {11, 4294967296u + 11},  // 5 ms back is not a wrap
      {2147483660u, 4294967296u + 2147483660u},
      {5, 2 * 4294967296ull + 5},  // second wrap
  };
  for (const TStep& step : steps) {
    g_TicksNow = step.Reading;
    EXPECT_EQ(GetCurrentTicks(), step.Ticks) << "reading " << step.Reading;
  }
}

TEST(Ticks, ThreadsCountOneWrapOnce) {
  TFakeClock clock;
  // This is 296 ticks before the wrap. The call below records it before any thread starts.
  g_TicksNow = 4294967000u;
  GetCurrentTicks();
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  std::vector<uint64_t> last(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!go) {
      }
      for (int i = 0; i < 2000; ++i) {
        const uint64_t now = GetCurrentTicks();
        EXPECT_GE(now, last[t]);
        last[t] = now;
      }
    });
  }
  go = true;
  for (uint32_t r = 4294967000u; r != 600u; ++r) g_TicksNow = r;  // runs across the wrap
  for (std::thread& thread : threads) thread.join();
  // The last reading is 599, after one wrap. Four threads crossing it together must not add
  // 4294967296 more than once.
  EXPECT_EQ(GetCurrentTicks(), 4294967296ull + 599);
}

TEST(Ticks, RealClockAdvancesWithSleep) {
  const uint64_t before = GetCurrentTicks();
  SleepMs(20);
  // One less than the sleep, to allow for whole-millisecond rounding.
  EXPECT_GE(GetCurrentTicks() - before, 19u);
  EXPECT_EQ(TimeBeginPeriod(1), 0u);
  EXPECT_NE(TimeBeginPeriod(0), 0u);
}

TEST(Types, BufferAccessorsAndCeil) {
  uint8_t b[12] = {0x78, 0x56, 0x34, 0x12, 0xDE, 0xAD, 0xBE, 0xEF};
  EXPECT_EQ(ReadUInt32(b, 0), 0x12345678u);
  EXPECT_EQ(ReadUInt32BE(b, 4), 0xDEADBEEFu);
  // The odd offsets test unaligned access; -2 is stored as 0xFFFFFFFE.
  WriteInt32(b, 1, -2);
  EXPECT_EQ(ReadUInt32(b, 1), 0xFFFFFFFEu);
  WriteSingle(b, 3, 1.25f);
  EXPECT_EQ(ReadSingle(b, 3), 1.25f);
  WritePointer(b, 2, &b[5]);
  EXPECT_EQ(ReadPointer(b, 2), &b[5]);
  struct {
    float In;
    int32_t Out;
  } ceil[] = {{-1.5f, -1}, {2.0f, 2}, {2.25f, 3}, {0.0f, 0}, {-0.5f, 0}};
  for (auto c : ceil) EXPECT_EQ(Ceil(c.In), c.Out) << c.In;
}

}  // namespace
}  // namespace core
