/*
 * Checks the headless event loop and the factory setting behind NewEventLoop. Messages carry their
 * own number in Message or WParam, so what comes out of a loop shows order, loss and repeats
 * directly. Most of it runs on one thread; one test posts from four threads while the test's
 * thread reads. The factory test installs a counting factory and takes it out again at its end, so
 * that later users of NewEventLoop do not get it.
 */
#include "platform/window/event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(HeadlessEventLoop, DeliversInPostOrder) {
  auto loop = NewHeadlessEventLoop();
  for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(loop->PostMessage({LM_USER, i, -int64_t(i)}));
  TLoopMessage message;
  for (uint32_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(loop->PeekMessage(message));
    EXPECT_EQ(message.Message, LM_USER);
    EXPECT_EQ(message.WParam, i);
    EXPECT_EQ(message.LParam, -int64_t(i));
  }
  EXPECT_FALSE(loop->PeekMessage(message));
}

// A matching take passes over what it does not want; those messages stay
// first, in their order, and a limited wait for a match ends on time.
TEST(HeadlessEventLoop, AMatchingTakeKeepsThePassedOverMessagesFirstInOrder) {
  auto loop = NewHeadlessEventLoop();
  for (uint32_t i = 0; i < 6; ++i) ASSERT_TRUE(loop->PostMessage({LM_USER + i}));
  const auto odd = [](const TLoopMessage& M) { return (M.Message - LM_USER) % 2 == 1; };
  const auto none = [](const TLoopMessage&) { return false; };
  TLoopMessage m;
  // Passes over 0 and takes 1; the next take passes over 0 and 2 and takes 3.
  ASSERT_TRUE(loop->WaitMatching(m, odd, -1));
  EXPECT_EQ(m.Message, LM_USER + 1);
  ASSERT_TRUE(loop->PeekMatching(m, odd, false));
  EXPECT_EQ(m.Message, LM_USER + 3);
  EXPECT_FALSE(loop->PeekMatching(m, none, true));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loop->WaitMatching(m, none, 30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  // Posted behind the passed-over messages: the drain must give 0, 2, 4 and 5 before it.
  ASSERT_TRUE(loop->PostMessage({LM_USER + 6}));
  std::vector<uint32_t> rest;
  while (loop->PeekMessage(m)) rest.push_back(m.Message - LM_USER);
  EXPECT_EQ(rest, (std::vector<uint32_t>{0, 2, 3, 4, 5, 6}));
}

TEST(HeadlessEventLoop, WaitEndsWithoutMessageWhenTheTimeRunsOut) {
  auto loop = NewHeadlessEventLoop();
  TLoopMessage message;
  EXPECT_FALSE(loop->WaitMessage(message, 0));
  EXPECT_FALSE(loop->WaitMessage(message, 5));
}

TEST(HeadlessEventLoop, ClosedLoopRefusesPostsButKeepsWhatIsQueued) {
  auto loop = NewHeadlessEventLoop();
  ASSERT_TRUE(loop->PostMessage({LM_USER, 1, 0}));
  loop->Close();
  EXPECT_FALSE(loop->PostMessage({LM_USER, 2, 0}));
  TLoopMessage message;
  ASSERT_TRUE(loop->PeekMessage(message));
  EXPECT_EQ(message.WParam, 1u);
  EXPECT_FALSE(loop->PeekMessage(message));
}

// Every poster's messages arrive in its own order, and a reader waiting without
// limit is woken by each burst.
TEST(HeadlessEventLoop, WakesTheWaitingReaderAndKeepsEachPostersOrder) {
  constexpr uint32_t kPosters = 4, kEach = 20000;
  auto loop = NewHeadlessEventLoop();
  std::vector<std::thread> posters;
  for (uint32_t p = 0; p < kPosters; ++p)
    posters.emplace_back([&, p] {
      for (uint32_t i = 0; i < kEach; ++i) loop->PostMessage({LM_USER + p, i, 0});
    });
  std::vector<uint64_t> next(kPosters, 0);
  // Ends at the exact total, 4 * 20000 = 80000. The wait has no limit, so a lost message or wake
  // shows as a hang, not as a failed check.
  for (uint32_t got = 0; got < kPosters * kEach; ++got) {
    TLoopMessage message;
    ASSERT_TRUE(loop->WaitMessage(message, -1));
    const uint32_t poster = message.Message - LM_USER;
    ASSERT_LT(poster, kPosters);
    // Posters may interleave freely; a gap, repeat or swap within one poster's numbers fails here.
    ASSERT_EQ(message.WParam, next[poster]++);
  }
  for (std::thread& poster : posters) poster.join();
}

// Global because the factory is a plain function and cannot carry a counter.
int g_Made = 0;
std::unique_ptr<TEventLoop> CountingFactory() {
  ++g_Made;
  return NewHeadlessEventLoop();
}

TEST(EventLoopFactory, InstalledBackendIsUsedUntilReset) {
  SetEventLoopFactory(CountingFactory);
  EXPECT_NE(NewEventLoop(), nullptr);
  EXPECT_EQ(g_Made, 1);
  SetEventLoopFactory(nullptr);
  EXPECT_NE(NewEventLoop(), nullptr);
  // Still 1: the second loop was made without CountingFactory.
  EXPECT_EQ(g_Made, 1);
}

}  // namespace
}  // namespace platform
