// Engine notices: the receiver id, request stamps, and the dispatch on the
// GUI thread (started, position of the latest request only, everything else);
// notices posted from engine threads.
#include "engine/engine_types.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/tests/worker_test_support.h"

namespace engine {
namespace {

using core::testing_support::ProcessUntil;
using core::testing_support::TCounted;
using core::testing_support::TTestApplication;

// The smallest engine that can be built: its step asks for termination at once, so the tests
// supply the notices themselves through PostEvent.
class TTestEngine : public TCustomXylEngine {
 public:
  using TCustomXylEngine::TCustomXylEngine;

 protected:
  void Step() override { Terminate(); }
};

// What the handlers saw. A position is kept as {time, length, flag}, without the request stamp
// that leads the posted arguments.
struct TSeen {
  int Started = 0;
  std::vector<int32_t> Events;
  std::vector<std::vector<int32_t>> Positions;
};

// The handlers keep a reference to S, so S must stay alive for as long as notices may be
// delivered.
void Hook(TTestEngine* E, TSeen& S) {
  E->OnStarted = [&S](TCustomXylEngine*) { ++S.Started; };
  E->OnEvent = [&S](TCustomXylEngine*, TXylEventData* D) { S.Events.push_back(D->Id); };
  E->OnPosition = [&S](TCustomXylEngine*, int32_t T, int32_t D, bool F) {
    S.Positions.push_back({T, D, F ? 1 : 0});
  };
}

// The count argument is the highest index, not a length: 1 copies args[0] and args[1], giving {4,
// 5}, and -1 copies nothing.
TEST(EngineNotices, EventDataCopiesArgs) {
  const int32_t args[] = {4, 5, 6};
  auto d = core::New<TXylEventData>(3, args, 1, nullptr, false);
  EXPECT_EQ(d->Args, (std::vector<int32_t>{4, 5}));
  auto none = core::New<TXylEventData>(3, args, -1, nullptr, false);
  EXPECT_TRUE(none->Args.empty());
}

// The last argument decides who frees the value. With true it goes when the data is freed; with
// false the counter stays at 1 and the test frees it.
TEST(EngineNotices, OwnedValueGoesWithTheData) {
  std::atomic<int> disposed{0};
  auto* value = core::Create<TCounted>(&disposed);
  core::Create<TXylEventData>(12, nullptr, -1, value, true)->Free();
  EXPECT_EQ(disposed.load(), 1);
  auto* kept = core::Create<TCounted>(&disposed);
  core::Create<TXylEventData>(12, nullptr, -1, kept, false)->Free();
  EXPECT_EQ(disposed.load(), 1);
  kept->Free();
}

TEST(EngineNotices, CreatingWithoutASourceIsAnAssertion) {
  EXPECT_THROW(core::Create<TTestEngine>(nullptr), core::EAssertionFailed);
}

// Id 2 goes to OnPosition when its first argument equals the latest stamp, and is dropped
// otherwise. Here the latest is 1, so the position stamped 0 disappears.
TEST(EngineNotices, StartedReachesBothAndStalePositionsAreDropped) {
  TTestApplication app;
  auto e = core::New<TTestEngine>(app.Get());
  TSeen seen;
  Hook(e.Get(), seen);
  EXPECT_NE(e->ReceiverId(), 0u);
  e->PostEvent(1, nullptr, -1);
  const int32_t stamp = e->NextRequest();
  EXPECT_EQ(stamp, 1);
  const int32_t fresh[] = {stamp, 1500, 9000, 0};
  const int32_t stale[] = {stamp - 1, 700, 9000, 1};
  e->PostEvent(2, stale, 3);
  e->PostEvent(2, fresh, 3);
  // Posted last on purpose: once 12 has arrived, both positions ahead of it have been dealt with.
  e->PostEvent(12, nullptr, -1, core::Create<TStrValue>(u"caption"), true);
  ASSERT_TRUE(ProcessUntil(app, [&] { return seen.Events.size() == 2; }));
  EXPECT_EQ(seen.Started, 1);
  EXPECT_EQ(seen.Events, (std::vector<int32_t>{1, 12}));  // 1 reaches OnEvent too; 2 never
  ASSERT_EQ(seen.Positions.size(), 1u);
  EXPECT_EQ(seen.Positions[0], (std::vector<int32_t>{1500, 9000, 0}));
}

// The stamp is compared at delivery, not when posting: the notice carries 1, which was current
// when posted, but the counter stands at 2 when it is dispatched.
TEST(EngineNotices, APositionOfAnOlderRequestIsDroppedAtDelivery) {
  TTestApplication app;
  auto e = core::New<TTestEngine>(app.Get());
  TSeen seen;
  Hook(e.Get(), seen);
  const int32_t args[] = {e->NextRequest(), 100, 200, 0};
  e->PostEvent(2, args, 3);
  e->NextRequest();  // a newer request before the notice arrives
  // A marker behind the position; without it an empty Positions could just mean that nothing was
  // delivered yet.
  e->PostEvent(5, nullptr, -1);
  ASSERT_TRUE(ProcessUntil(app, [&] { return !seen.Events.empty(); }));
  EXPECT_TRUE(seen.Positions.empty());
}

// Both engines share one application, so the receiver id has to keep their notices apart.
TEST(EngineNotices, AnotherEnginesNoticesAreNotSeen) {
  TTestApplication app;
  auto a = core::New<TTestEngine>(app.Get());
  auto b = core::New<TTestEngine>(app.Get());
  EXPECT_NE(a->ReceiverId(), b->ReceiverId());
  TSeen sa, sb;
  Hook(a.Get(), sa);
  Hook(b.Get(), sb);
  a->PostEvent(7, nullptr, -1);
  ASSERT_TRUE(ProcessUntil(app, [&] { return !sa.Events.empty(); }));
  EXPECT_TRUE(sb.Events.empty());
}

// Eight threads post 50 notices each, 400 in all, and nothing is dispatched before this thread
// processes messages after the joins.
TEST(EngineThreads, NoticesFromSeveralThreadsAllArrive) {
  TTestApplication app;
  auto e = core::New<TTestEngine>(app.Get());
  TSeen seen;
  Hook(e.Get(), seen);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const int32_t args[] = {t, i};
        e->PostEvent(100 + t, args, 1, core::Create<TStrValue>(u"x"), true);
        // Raised from eight threads at once: an increment that was not atomic could lose counts
        // and end below 400.
        e->NextRequest();
      }
    });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(ProcessUntil(app, [&] { return seen.Events.size() == 400; }));
  EXPECT_EQ(e->RequestCounter(), 400);
}

}  // namespace
}  // namespace engine
