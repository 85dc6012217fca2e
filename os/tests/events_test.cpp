#include "os/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- small cases --------------------------------------------------------

struct TCall {
  int32_t Handler, Tag;
  intptr_t Param;
  core::TRefObject* Sender;
  bool operator==(const TCall&) const = default;
};

class TLogHandler : public os::TEventHandler {
 public:
  TLogHandler(int32_t Id, std::vector<TCall>* Log) : Id(Id), Log(Log) {}
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override {
    Log->push_back({Id, Tag, intptr_t(Param), Sender});
    if (OnEvent) OnEvent(this, Tag);
  }
  const int32_t Id;
  std::vector<TCall>* Log;
  std::function<void(TLogHandler*, int32_t)> OnEvent;
};

class TCountingEvents : public os::TEvents {
 public:
  using TEvents::TEvents;
  int32_t ChangedCount = 0;

 protected:
  void Changed() override { ++ChangedCount; }
};

class TOwner : public core::TRefObject {};

TEST(EventsTest, NewestSubscriptionFirstTwiceSubscribedTwoCallsRemoveTakesNewest) {
  core::TRef<TOwner> owner = core::New<TOwner>();
  core::TRef<TCountingEvents> list = core::New<TCountingEvents>(owner.Get(), 16);
  std::vector<TCall> log;
  core::TRef<TLogHandler> a = core::New<TLogHandler>(1, &log), b = core::New<TLogHandler>(2, &log);
  list->Add(5, a.Get());
  list->AddTagged(5, 77, b.Get());
  list->Add(5, a.Get());
  EXPECT_EQ(list->ChangedCount, 3);
  EXPECT_TRUE(list->Notify(5, reinterpret_cast<void*>(9)));
  const std::vector<TCall> want = {{1, 5, 9, owner.Get()}, {2, 77, 9, owner.Get()}, {1, 5, 9, owner.Get()}};
  EXPECT_EQ(log, want);
  log.clear();
  EXPECT_TRUE(list->Remove(5, a.Get()));
  list->Notify(5, nullptr);
  EXPECT_EQ(log, (std::vector<TCall>{{2, 77, 0, owner.Get()}, {1, 5, 0, owner.Get()}}));
  EXPECT_FALSE(list->Remove(6, a.Get()));
  EXPECT_FALSE(list->Notify(6, nullptr));
  EXPECT_TRUE(list->FindFirst(5));
  EXPECT_FALSE(list->FindFirst(6));
}

TEST(EventsTest, NotifyAsPutsTheOwnerBackAlsoWhenAHandlerRaises) {
  core::TRef<TOwner> owner = core::New<TOwner>(), other = core::New<TOwner>();
  core::TRef<os::TEvents> list = core::New<os::TEvents>(owner.Get(), 4);
  std::vector<TCall> log;
  core::TRef<TLogHandler> a = core::New<TLogHandler>(1, &log);
  list->Add(1, a.Get());
  a->OnEvent = [](TLogHandler*, int32_t) { throw std::runtime_error("x"); };
  EXPECT_THROW(list->NotifyAs(other.Get(), 1, nullptr), std::runtime_error);
  a->OnEvent = nullptr;
  list->Notify(1, nullptr);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Sender, other.Get());
  EXPECT_EQ(log[1].Sender, owner.Get());
}

// A handler raising in Notify ends that walk and its hold: the next walk
// (outermost or nested) starts afresh from the newest subscription, and a list
// the raising handler freed goes as the exception leaves.
TEST(EventsTest, AHandlerRaisingInNotifyEndsTheWalkAndItsHold) {
  class TDisposeCounting : public os::TEvents {
   public:
    TDisposeCounting(core::TRefObject* Owner, int* Disposals) : TEvents(Owner, 4), Disposals_(Disposals) {}

   protected:
    void Dispose() override {
      ++*Disposals_;
      TEvents::Dispose();
    }

   private:
    int* Disposals_;
  };
  core::TRef<TOwner> owner = core::New<TOwner>();
  int disposals = 0;
  auto* list = core::Create<TDisposeCounting>(owner.Get(), &disposals);
  std::vector<TCall> log;
  core::TRef<TLogHandler> a = core::New<TLogHandler>(1, &log), b = core::New<TLogHandler>(2, &log);
  list->Add(3, a.Get());
  list->Add(3, b.Get());
  b->OnEvent = [](TLogHandler*, int32_t) { throw std::runtime_error("x"); };
  for (int round = 0; round < 2; ++round) EXPECT_THROW(list->Notify(3, nullptr), std::runtime_error);
  // Raising inside a nested walk: the outer walk sees the exception too.
  a->OnEvent = [&](TLogHandler*, int32_t Tag) {
    if (Tag == 4) list->Notify(3, nullptr);
  };
  list->Add(4, a.Get());
  EXPECT_THROW(list->Notify(4, nullptr), std::runtime_error);
  b->OnEvent = nullptr;
  EXPECT_TRUE(list->Notify(3, nullptr));
  EXPECT_EQ(log, (std::vector<TCall>{{2, 3, 0, owner.Get()},
                                     {2, 3, 0, owner.Get()},
                                     {1, 4, 0, owner.Get()},
                                     {2, 3, 0, owner.Get()},
                                     {2, 3, 0, owner.Get()},
                                     {1, 3, 0, owner.Get()}}));
  b->OnEvent = [&](TLogHandler*, int32_t) {
    list->Free();
    EXPECT_EQ(disposals, 0);
    throw std::runtime_error("x");
  };
  EXPECT_THROW(list->Notify(3, nullptr), std::runtime_error);
  EXPECT_EQ(disposals, 1);
  b->OnEvent = nullptr;
  a->OnEvent = nullptr;
}

TEST(EventsTest, ArrayGrowsByDoublingAndReusesFreedItems) {
  core::TRef<TOwner> owner = core::New<TOwner>();
  core::TRef<os::TEvents> list = core::New<os::TEvents>(owner.Get(), 16);
  std::vector<TCall> log;
  core::TRef<TLogHandler> a = core::New<TLogHandler>(1, &log);
  list->AddCodes({}, a.Get());
  EXPECT_EQ(list->Capacity(), 0);
  std::vector<int32_t> capacities;
  for (int32_t i = 0; i < 17; ++i) {
    list->Add(i, a.Get());
    capacities.push_back(list->Capacity());
  }
  EXPECT_EQ(capacities.front(), 4);
  EXPECT_EQ(capacities[4], 8);
  EXPECT_EQ(capacities[8], 16);
  EXPECT_EQ(capacities.back(), 32);
  for (int32_t i = 0; i < 10; ++i) EXPECT_TRUE(list->Remove(i, a.Get()));
  for (int32_t i = 0; i < 10; ++i) list->Add(100 + i, a.Get());
  EXPECT_EQ(list->Capacity(), 32);
}

TEST(EventsTest, FreeingAHandlerOfTenListsLeavesThemConsistent) {
  core::TRef<TOwner> owner = core::New<TOwner>();
  std::vector<core::TRef<TCountingEvents>> lists;
  std::vector<TCall> log;
  core::TRef<TLogHandler> keep = core::New<TLogHandler>(2, &log);
  auto* dying = core::Create<TLogHandler>(1, &log);
  for (int32_t i = 0; i < 10; ++i) {
    lists.push_back(core::New<TCountingEvents>(owner.Get(), 3));
    lists.back()->Add(i, dying);
    lists.back()->Add(i, keep.Get());
    lists.back()->Add(i + 1, dying);
    lists.back()->ChangedCount = 0;
  }
  dying->Free();
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(lists[size_t(i)]->ChangedCount, 2);
    EXPECT_FALSE(lists[size_t(i)]->FindFirst(i + 1));
    lists[size_t(i)]->Notify(i, nullptr);
  }
  EXPECT_EQ(log.size(), 10u);
  EXPECT_TRUE(std::all_of(log.begin(), log.end(), [](const TCall& C) { return C.Handler == 2; }));
}

TEST(EventsTest, HandlerFreeingItsCountedListMidNotifyIsSafe) {
  core::TRef<TOwner> owner = core::New<TOwner>();
  auto* list = core::Create<os::TEvents>(owner.Get(), 16);
  std::vector<TCall> log;
  core::TRef<TLogHandler> a = core::New<TLogHandler>(1, &log), b = core::New<TLogHandler>(2, &log);
  list->Add(3, a.Get());
  list->Add(3, b.Get());
  b->OnEvent = [&](TLogHandler*, int32_t) { list->Free(); };
  EXPECT_TRUE(list->Notify(3, nullptr));
  EXPECT_EQ(log.size(), 2u);
  // The handlers' chains no longer mention the freed list.
  b.Reset();
  a.Reset();
}

// A code's only subscriber changing the list in its call: it removes itself
// and subscribes another handler to the code, notifies again from inside,
// and then raises. Its walk ends with its call, a nested walk of another
// code inside it runs whole, and the list is left consistent for the next.
TEST(EventsTest, AnOnlySubscriberChangingTheListInItsCallEndsItsWalk) {
  core::TRef<TOwner> owner = core::New<TOwner>();
  core::TRef<os::TEvents> list = core::New<os::TEvents>(owner.Get(), 16);
  std::vector<TCall> log;
  core::TRef<TLogHandler> a = core::New<TLogHandler>(1, &log), b = core::New<TLogHandler>(2, &log),
                          c = core::New<TLogHandler>(3, &log);
  list->Add(7, a.Get());
  list->Add(8, c.Get());
  list->Add(8, b.Get());
  a->OnEvent = [&](TLogHandler*, int32_t) {
    EXPECT_TRUE(list->Remove(7, a.Get()));
    list->Add(7, b.Get());
    EXPECT_TRUE(list->Notify(8, reinterpret_cast<void*>(2)));
    throw std::runtime_error("handler failed");
  };
  EXPECT_THROW(list->Notify(7, reinterpret_cast<void*>(1)), std::runtime_error);
  EXPECT_EQ(log, (std::vector<TCall>{{1, 7, 1, owner.Get()}, {2, 8, 2, owner.Get()}, {3, 8, 2, owner.Get()}}));
  log.clear();
  EXPECT_TRUE(list->Notify(7, reinterpret_cast<void*>(3)));
  EXPECT_TRUE(list->Notify(8, reinterpret_cast<void*>(4)));
  EXPECT_EQ(log, (std::vector<TCall>{{2, 7, 3, owner.Get()}, {2, 8, 4, owner.Get()}, {3, 8, 4, owner.Get()}}));
}

// Codes at both ends of the small codes, past them and negative, sharing one
// chain or not: a code's subscribers taken away one by one (newest, oldest,
// between) down to one and none, then added again; both ways to notify call
// the ones left, newest first, after every step.
TEST(EventsTest, SubscribersTakenDownToOneAndAddedAgainAreCalledAlikeByBothNotifies) {
  core::TRef<TOwner> owner = core::New<TOwner>();
  for (const int32_t buckets : {1, 16})
    for (const int32_t code : {0, 31, 32, -5}) {
      core::TRef<os::TEvents> list = core::New<os::TEvents>(owner.Get(), buckets);
      std::vector<TCall> log;
      std::vector<core::TRef<TLogHandler>> handlers;
      for (int32_t i = 0; i < 6; ++i) handlers.push_back(core::New<TLogHandler>(i, &log));
      const int32_t other = code == 0 ? 1 : code - 1;
      std::vector<int32_t> subscribed;  // handler ids, oldest first
      const auto add = [&](int32_t H) {
        list->Add(code, handlers[size_t(H)].Get());
        list->Add(other, handlers[size_t(H)].Get());
        subscribed.push_back(H);
      };
      const auto remove = [&](int32_t H) {
        ASSERT_TRUE(list->Remove(code, handlers[size_t(H)].Get()));
        subscribed.erase(std::find(subscribed.begin(), subscribed.end(), H));
      };
      const auto check = [&](const char* Step) {
        std::vector<TCall> expected;
        for (auto it = subscribed.rbegin(); it != subscribed.rend(); ++it) expected.push_back({*it, code, 9, owner.Get()});
        for (const bool compact : {false, true}) {
          log.clear();
          const bool any = compact ? list->NotifyCompact(code, reinterpret_cast<void*>(9))
                                   : list->Notify(code, reinterpret_cast<void*>(9));
          EXPECT_EQ(any, !subscribed.empty()) << Step;
          EXPECT_EQ(log, expected) << Step << " code " << code << " buckets " << buckets << " compact " << compact;
        }
        EXPECT_EQ(list->FindFirst(code), !subscribed.empty()) << Step;
      };
      for (int32_t i = 0; i < 5; ++i) add(i);
      check("five");
      remove(2);
      check("between gone");
      remove(4);
      check("newest gone");
      remove(0);
      check("oldest gone");
      remove(3);
      check("one left");
      add(5);
      check("two again");
      remove(1);
      check("the older of two gone");
      remove(5);
      check("none");
      add(0);
      check("one again");
    }
}

// A lone subscriber that, in its call, subscribes a second handler to its
// code and notifies the code again, then takes itself away: the nested walk
// calls both, the outer one ends, and the second is then alone.
TEST(EventsTest, ALoneSubscriberAddingAnotherAndNotifyingAgainInItsCallIsCalledAlikeByBothNotifies) {
  core::TRef<TOwner> owner = core::New<TOwner>();
  for (const int32_t code : {0, 31, 32, -5})
    for (const bool compact : {false, true}) {
      core::TRef<os::TEvents> list = core::New<os::TEvents>(owner.Get(), 16);
      std::vector<TCall> log;
      core::TRef<TLogHandler> a = core::New<TLogHandler>(1, &log), b = core::New<TLogHandler>(2, &log);
      const auto notify = [&](intptr_t Param) {
        return compact ? list->NotifyCompact(code, reinterpret_cast<void*>(Param))
                       : list->Notify(code, reinterpret_cast<void*>(Param));
      };
      list->Add(code, a.Get());
      bool nested = false;
      a->OnEvent = [&](TLogHandler*, int32_t) {
        if (nested) return;
        nested = true;
        list->Add(code, b.Get());
        EXPECT_TRUE(notify(2));
        EXPECT_TRUE(list->Remove(code, a.Get()));
      };
      EXPECT_TRUE(notify(1));
      EXPECT_TRUE(notify(3));
      EXPECT_EQ(log, (std::vector<TCall>{{1, code, 1, owner.Get()},
                                         {2, code, 2, owner.Get()},
                                         {1, code, 2, owner.Get()},
                                         {2, code, 3, owner.Get()}}))
          << "code " << code << " compact " << compact;
    }
}

// A nested walk (one or two levels down, of other codes) that removes the
// outer walk's next subscription, and may subscribe again into the index it
// freed (under another code or the same one): the outer walk ends, and no
// handler of the new subscription is called by it. When the nested walk
// removes a later subscription only, the outer walk goes on to its next one.
// One bucket, so that every code shares one chain; entered both by Notify
// and by NotifyAs.
TEST(EventsTest, ANestedWalkRemovingTheOuterWalksNextSubscriptionEndsTheOuterWalk) {
  enum TChange { kNone, kRemoveOnly, kReuseOtherCode, kReuseSameCode, kRemoveLater };
  struct TCase {
    TChange Change;
    int32_t Depth;
    std::vector<int32_t> Want;  // the handlers called, in order
  };
  // 3, 2, 1 subscribe to code 1 (3 newest); 10 to code 2, 11 to code 3; 20 is new.
  const TCase cases[] = {
      {kNone, 1, {3, 10, 2, 1}},           {kNone, 2, {3, 10, 11, 2, 1}},
      {kRemoveOnly, 1, {3, 10}},           {kRemoveOnly, 2, {3, 10, 11}},
      {kReuseOtherCode, 1, {3, 10}},       {kReuseOtherCode, 2, {3, 10, 11}},
      {kReuseSameCode, 1, {3, 10}},        {kReuseSameCode, 2, {3, 10, 11}},
      {kRemoveLater, 1, {3, 10, 2}},       {kRemoveLater, 2, {3, 10, 11, 2}},
  };
  for (const TCase& c : cases)
    for (const bool as : {false, true}) {
      SCOPED_TRACE(testing::Message() << "change " << c.Change << ", depth " << c.Depth << ", as " << as);
      core::TRef<TOwner> owner = core::New<TOwner>();
      core::TRef<os::TEvents> list = core::New<os::TEvents>(owner.Get(), 1);
      std::vector<TCall> log;
      std::map<int32_t, core::TRef<TLogHandler>> h;
      for (int32_t id : {1, 2, 3, 10, 11, 20}) h[id] = core::New<TLogHandler>(id, &log);
      list->Add(3, h[11].Get());
      list->Add(2, h[10].Get());
      for (int32_t id : {1, 2, 3}) list->Add(1, h[id].Get());
      const int32_t capacity = list->Capacity();
      auto change = [&] {
        switch (c.Change) {
          case kNone: break;
          case kRemoveOnly: EXPECT_TRUE(list->Remove(1, h[2].Get())); break;
          case kReuseOtherCode:
          case kReuseSameCode:
            EXPECT_TRUE(list->Remove(1, h[2].Get()));
            list->Add(c.Change == kReuseOtherCode ? 2 : 1, h[20].Get());
            EXPECT_EQ(list->Capacity(), capacity);  // no growth: the freed index is taken again
            break;
          case kRemoveLater: EXPECT_TRUE(list->Remove(1, h[1].Get())); break;
        }
      };
      h[3]->OnEvent = [&](TLogHandler*, int32_t Tag) {
        if (Tag == 1) {
          EXPECT_TRUE(list->Notify(2, nullptr));
        }
      };
      h[10]->OnEvent = [&](TLogHandler*, int32_t) {
        if (c.Depth == 2) {
          EXPECT_TRUE(list->Notify(3, nullptr));
        } else {
          change();
        }
      };
      h[11]->OnEvent = [&](TLogHandler*, int32_t) { change(); };
      EXPECT_TRUE(as ? list->NotifyAs(owner.Get(), 1, nullptr) : list->Notify(1, nullptr));
      std::vector<int32_t> called;
      for (const TCall& call : log) called.push_back(call.Handler);
      EXPECT_EQ(called, c.Want);
      // The list is whole afterwards: a fresh walk of code 1 calls what is subscribed.
      for (auto& [id, handler] : h) handler->OnEvent = nullptr;
      log.clear();
      list->Notify(1, nullptr);
      called.clear();
      for (const TCall& call : log) called.push_back(call.Handler);
      std::vector<int32_t> now = {3, 2, 1};
      if (c.Change == kReuseSameCode) now = {20, 3, 1};
      if (c.Change == kRemoveOnly || c.Change == kReuseOtherCode) now = {3, 1};
      if (c.Change == kRemoveLater) now = {3, 2};
      EXPECT_EQ(called, now);
    }
}

// The list freed from a handler of NotifyAs, and from a nested Notify: the
// walks in progress finish, the owner is put back while the list still
// lives, and the list goes when the outermost walk ends.
TEST(EventsTest, HandlerFreeingItsListInNotifyAsOrANestedNotifyIsSafe) {
  core::TRef<TOwner> owner = core::New<TOwner>(), sender = core::New<TOwner>();
  std::vector<TCall> log;
  core::TRef<TLogHandler> a = core::New<TLogHandler>(1, &log), b = core::New<TLogHandler>(2, &log);
  auto* list = core::Create<os::TEvents>(owner.Get(), 16);
  list->Add(3, a.Get());
  list->Add(3, b.Get());
  b->OnEvent = [&](TLogHandler*, int32_t) { list->Free(); };
  EXPECT_TRUE(list->NotifyAs(sender.Get(), 3, nullptr));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].Sender, sender.Get());
  log.clear();
  list = core::Create<os::TEvents>(owner.Get(), 16);
  list->Add(3, a.Get());
  list->Add(4, b.Get());
  a->OnEvent = [&](TLogHandler*, int32_t) { list->Notify(4, nullptr); };
  EXPECT_TRUE(list->Notify(3, nullptr));
  EXPECT_EQ(log.size(), 2u);
  a->OnEvent = nullptr;
  b.Reset();
  a.Reset();
}

// Walks nested deeper than the memory holds go (255): the deeper ones hold
// the list by a reference instead, and the innermost freeing the list still
// leaves every walk to finish before it goes.
TEST(EventsTest, WalksNestedPastTheMemoryHoldsKeepTheList) {
  core::TRef<TOwner> owner = core::New<TOwner>();
  std::vector<TCall> log;
  core::TRef<TLogHandler> a = core::New<TLogHandler>(1, &log);
  auto* list = core::Create<os::TEvents>(owner.Get(), 16);
  list->Add(3, a.Get());
  int32_t depth = 0, deepest = 0;
  a->OnEvent = [&](TLogHandler*, int32_t) {
    deepest = std::max(deepest, ++depth);
    if (depth < 300)
      list->Notify(3, nullptr);
    else
      list->Free();
    --depth;
  };
  EXPECT_TRUE(list->Notify(3, nullptr));
  EXPECT_EQ(deepest, 300);
  EXPECT_EQ(log.size(), 300u);
  a->OnEvent = nullptr;
}

// References to a list taken and dropped on another thread while the list's
// thread walks it (holds it, nested too): the count is atomic and the hold
// is read only by a last release, which stays on the list's thread. Run
// under ThreadSanitizer as well (the suite is labelled threads).
TEST(EventsThreads, ReferencesTakenOnAnotherThreadDuringWalksAreSafe) {
  core::TRef<TOwner> owner = core::New<TOwner>();
  core::TRef<os::TEvents> list = core::New<os::TEvents>(owner.Get(), 4);
  std::vector<TCall> log;
  core::TRef<TLogHandler> a = core::New<TLogHandler>(1, &log);
  list->Add(1, a.Get());
  list->Add(2, a.Get());
  a->OnEvent = [&](TLogHandler*, int32_t Tag) {
    if (Tag == 1) list->Notify(2, nullptr);
  };
  std::atomic<bool> stop{false};
  os::TEvents* shared = list.Get();
  std::thread other([&] {
    while (!stop.load()) {
      core::TRef<os::TEvents> held(shared);
    }
  });
  for (int32_t i = 0; i < 20000; ++i) list->Notify(1, nullptr);
  stop.store(true);
  other.join();
  EXPECT_EQ(log.size(), 40000u);
  EXPECT_EQ(list->RefCount(), 1);
  a->OnEvent = nullptr;
}

TEST(EventsTest, MethodHandlersOfExistingCallersAreOwnedByTheList) {
  core::TRef<TOwner> owner = core::New<TOwner>();
  core::TRef<os::TEvents> list = core::New<os::TEvents>(owner.Get(), 16);
  struct TSink {
    int32_t Calls = 0;
    void Handle(core::TRefObject*, uint32_t Id, core::TRefObject*) { Calls += int32_t(Id); }
  } sink, other;
  const auto method = core::TEventHandler::Of<&TSink::Handle>(&sink);
  list->AddCodes({1, 2}, method);
  list->AddCodes({2}, core::TEventHandler::Of<&TSink::Handle>(&other));
  list->Notify(2, nullptr);
  EXPECT_EQ(sink.Calls, 2);
  EXPECT_EQ(other.Calls, 2);
  EXPECT_TRUE(list->Remove(2, method));
  EXPECT_FALSE(list->Remove(2, method));
  list->Notify(2, nullptr);
  EXPECT_EQ(sink.Calls, 2);
  EXPECT_EQ(other.Calls, 4);
}

// ---- the reference model --------------------------------------------------
//
// Random Add, Remove, RemoveHandler, Notify and frees on a few lists and
// handlers, whose handlers react by unsubscribing, subscribing, freeing
// themselves or their list, notifying again and (when Raise is set)
// raising; the same steps run on the lists and on a plain model of what
// they promise, and the two call logs must agree.

constexpr int32_t kCodes = 6;
constexpr int32_t kMaxDepth = 3;

class TWorld {
 public:
  explicit TWorld(uint32_t Seed) : Rng_(Seed) {}
  virtual ~TWorld() = default;
  std::vector<std::string> Log;

  virtual int32_t NewList() = 0;
  virtual int32_t NewHandler() = 0;
  virtual void Add(int32_t List, int32_t Code, int32_t Tag, int32_t Handler) = 0;
  virtual bool Remove(int32_t List, int32_t Code, int32_t Handler) = 0;
  virtual bool RemoveHandler(int32_t List, int32_t Handler) = 0;
  virtual bool Notify(int32_t List, int32_t Code, int32_t Param) = 0;
  virtual void FreeHandler(int32_t Handler) = 0;
  virtual void FreeList(int32_t List) = 0;

  uint32_t Rand(uint32_t Range) { return std::uniform_int_distribution<uint32_t>(0, Range - 1)(Rng_); }
  int32_t AnyLiveList() { return LiveLists.empty() ? -1 : LiveLists[Rand(uint32_t(LiveLists.size()))]; }
  int32_t AnyLiveHandler() {
    return LiveHandlers.empty() ? -1 : LiveHandlers[Rand(uint32_t(LiveHandlers.size()))];
  }
  static void Drop(std::vector<int32_t>& V, int32_t X) {
    V.erase(std::remove(V.begin(), V.end(), X), V.end());
  }

  // One step of the driver (Depth 0) or of a handler's reaction.
  void Step(int32_t Depth) {
    const uint32_t r = Rand(100);
    const int32_t l = AnyLiveList(), h = AnyLiveHandler();
    if (r < 3 || l < 0) {
      if (LiveLists.size() < 5) LiveLists.push_back(NewList());
    } else if (r < 6 || h < 0) {
      if (LiveHandlers.size() < 8) LiveHandlers.push_back(NewHandler());
    } else if (r < 36) {
      const int32_t code = CodeBase + int32_t(Rand(kCodes));
      Add(l, code, Rand(4) == 0 ? int32_t(100 + Rand(10)) : code, h);
    } else if (r < 50) {
      Log.push_back("R" + std::to_string(Remove(l, CodeBase + int32_t(Rand(kCodes)), h)));
    } else if (r < 55) {
      Log.push_back("H" + std::to_string(RemoveHandler(l, h)));
    } else if (r < 97) {
      if (Depth < kMaxDepth) {
        try {
          Log.push_back("N" + std::to_string(Notify(l, CodeBase + int32_t(Rand(kCodes)), int32_t(Rand(1000)))));
        } catch (const std::runtime_error&) {
          // Caught here, or passed on to the walk around this step.
          Log.push_back("caught");
          if (Depth > 0 && Rand(2) == 0) throw;
        }
      }
    } else if (r < 99 && Depth == 0) {
      Drop(LiveHandlers, h);
      FreeHandler(h);
    } else if (Depth == 0) {
      Drop(LiveLists, l);
      FreeList(l);
    }
  }

  // A handler's reaction to a call.
  void React(int32_t List, int32_t Handler, int32_t Tag, int32_t Param, int32_t Depth) {
    Log.push_back("call L" + std::to_string(List) + " h" + std::to_string(Handler) + " t" +
                  std::to_string(Tag) + " p" + std::to_string(Param));
    if (std::find(LiveHandlers.begin(), LiveHandlers.end(), Handler) == LiveHandlers.end()) return;
    const uint32_t r = Rand(100);
    if (r < 55) return;
    if (r < 65) {
      Log.push_back("r" + std::to_string(Remove(List, Tag < 100 ? Tag : CodeBase + Tag % kCodes, Handler)));
    } else if (r < 68) {
      Log.push_back("rh" + std::to_string(RemoveHandler(List, Handler)));
    } else if (r < 70) {
      Drop(LiveHandlers, Handler);
      FreeHandler(Handler);
    } else if (r < 71) {
      if (std::find(LiveLists.begin(), LiveLists.end(), List) != LiveLists.end()) {
        Drop(LiveLists, List);
        FreeList(List);
      }
    } else if (Raise && r < 75) {
      Log.push_back("raise");
      throw std::runtime_error("handler failed");
    } else {
      Step(Depth + 1);
    }
  }

  std::vector<int32_t> LiveLists, LiveHandlers;
  int32_t Depth = 0;     // the nesting of running Notify calls
  bool Raise = false;    // handlers may raise
  int32_t CodeBase = 0;  // the codes are CodeBase .. CodeBase + kCodes - 1 (tags of 100 and up are none)

 private:
  std::mt19937 Rng_;
};

// The lists themselves.
class TRealWorld final : public TWorld {
 public:
  class TListOfWorld final : public os::TEvents {
   public:
    TListOfWorld(TRealWorld* World, int32_t Id, core::TRefObject* Owner)
        : TEvents(Owner, 3), World(World), Id(Id) {}
    TRealWorld* World;
    const int32_t Id;

   protected:
    void Changed() override { World->Log.push_back("C" + std::to_string(Id)); }
  };
  class THandlerOfWorld final : public os::TEventHandler {
   public:
    THandlerOfWorld(TRealWorld* World, int32_t Id) : World(World), Id(Id) {}
    void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override {
      const auto* param = static_cast<const std::pair<int32_t, int32_t>*>(Param);
      ASSERT_EQ(Sender, World->Owner.Get());
      World->React(param->first, Id, Tag, param->second, World->Depth);
    }
    TRealWorld* World;
    const int32_t Id;
  };

  using TWorld::TWorld;
  ~TRealWorld() override {
    for (int32_t h : LiveHandlers) Handlers[h]->Free();
    for (int32_t l : LiveLists) Lists[l]->Free();
  }

  int32_t NewList() override {
    Lists[NextList_] = core::Create<TListOfWorld>(this, NextList_, Owner.Get());
    return NextList_++;
  }
  int32_t NewHandler() override {
    Handlers[NextHandler_] = core::Create<THandlerOfWorld>(this, NextHandler_);
    return NextHandler_++;
  }
  void Add(int32_t L, int32_t Code, int32_t Tag, int32_t H) override {
    Lists[L]->AddTagged(Code, Tag, Handlers[H]);
  }
  bool Remove(int32_t L, int32_t Code, int32_t H) override { return Lists[L]->Remove(Code, Handlers[H]); }
  bool RemoveHandler(int32_t L, int32_t H) override { return Lists[L]->RemoveHandler(Handlers[H]); }
  bool Notify(int32_t L, int32_t Code, int32_t Param) override {
    std::pair<int32_t, int32_t> param{L, Param};
    ++Depth;
    struct TOut {
      int32_t& Depth;
      ~TOut() { --Depth; }
    } out{Depth};
    return Compact ? Lists[L]->NotifyCompact(Code, &param) : Lists[L]->Notify(Code, &param);
  }
  bool Compact = false;  // NotifyCompact instead of Notify
  void FreeHandler(int32_t H) override { Handlers[H]->Free(); }
  void FreeList(int32_t L) override { Lists[L]->Free(); }

  core::TRef<TOwner> Owner = core::New<TOwner>();
  std::map<int32_t, TListOfWorld*> Lists;
  std::map<int32_t, THandlerOfWorld*> Handlers;

 private:
  int32_t NextList_ = 0, NextHandler_ = 0;
};

// What the lists promise, written plainly: subscriptions in the order they
// were made, each walk with a cursor on the next subscription to call.
class TModelWorld final : public TWorld {
 public:
  using TWorld::TWorld;
  struct TSub {
    uint64_t Serial;
    int32_t List, Code, Tag, Handler;
  };
  struct TListState {
    uint64_t Cursor = 0;  // serial of the next subscription to call; 0: none
    int32_t Walks = 0;
    bool Freed = false;
  };

  int32_t NewList() override {
    ListStates[NextList_] = {};
    return NextList_++;
  }
  int32_t NewHandler() override { return NextHandler_++; }
  void Add(int32_t L, int32_t Code, int32_t Tag, int32_t H) override {
    Subs.push_back({++Serial_, L, Code, Tag, H});
    Log.push_back("C" + std::to_string(L));
  }
  // The live subscription of List and Code made last before Serial.
  const TSub* Next(int32_t List, int32_t Code, uint64_t Before) const {
    const TSub* best = nullptr;
    for (const TSub& s : Subs)
      if (s.List == List && s.Code == Code && s.Serial < Before && (!best || s.Serial > best->Serial))
        best = &s;
    return best;
  }
  void Erase(uint64_t Serial, bool Notifying) {
    auto it = std::find_if(Subs.begin(), Subs.end(), [&](const TSub& S) { return S.Serial == Serial; });
    const TSub s = *it;
    TListState& state = ListStates[s.List];
    if (state.Cursor == Serial) {
      const TSub* n = Next(s.List, s.Code, Serial);
      state.Cursor = n ? n->Serial : 0;
    }
    Subs.erase(it);
    if (Notifying) Log.push_back("C" + std::to_string(s.List));
  }
  bool Remove(int32_t L, int32_t Code, int32_t H) override {
    for (const TSub* s = Next(L, Code, UINT64_MAX); s; s = Next(L, Code, s->Serial))
      if (s->Handler == H) {
        Erase(s->Serial, true);
        return true;
      }
    return false;
  }
  bool RemoveHandler(int32_t L, int32_t H) override {
    std::vector<uint64_t> serials;
    for (const TSub& s : Subs)
      if (s.List == L && s.Handler == H) serials.push_back(s.Serial);
    for (uint64_t s : serials) Erase(s, false);
    if (!serials.empty()) Log.push_back("C" + std::to_string(L));
    return !serials.empty();
  }
  bool Notify(int32_t L, int32_t Code, int32_t Param) override {
    const TSub* first = Next(L, Code, UINT64_MAX);
    if (!first) return false;
    TListState& state = ListStates[L];
    ++state.Walks;
    ++Depth;
    // The walk's end, also when a handler raises: the outer walk's cursor
    // back while its subscription lives, a list freed meanwhile disposed.
    struct TEnd {
      TModelWorld* World;
      int32_t List;
      uint64_t Outer;
      ~TEnd() {
        --World->Depth;
        TListState& after = World->ListStates[List];
        const bool alive = std::any_of(World->Subs.begin(), World->Subs.end(),
                                       [&](const TSub& S) { return S.Serial == Outer; });
        after.Cursor = alive ? Outer : 0;
        if (--after.Walks == 0 && after.Freed) World->DisposeList(List);
      }
    } end{this, L, state.Cursor};
    for (const TSub* current = first; current;) {
      const TSub* n = Next(L, Code, current->Serial);
      state.Cursor = n ? n->Serial : 0;
      const int32_t h = current->Handler, tag = current->Tag;
      React(L, h, tag, Param, Depth);
      current = nullptr;
      for (const TSub& s : Subs)
        if (s.Serial == ListStates[L].Cursor) current = &s;
    }
    return true;
  }
  void DisposeHandler(int32_t H) {
    std::vector<uint64_t> serials;
    for (const TSub& s : Subs)
      if (s.Handler == H) serials.push_back(s.Serial);
    std::sort(serials.rbegin(), serials.rend());  // the handler's newest first
    for (uint64_t s : serials) Erase(s, true);
  }
  void DisposeList(int32_t L) {
    std::vector<uint64_t> serials;
    for (const TSub& s : Subs)
      if (s.List == L) serials.push_back(s.Serial);
    for (uint64_t s : serials) Erase(s, false);
  }
  // A handler goes at once, also from inside its own call.
  void FreeHandler(int32_t H) override { DisposeHandler(H); }
  void FreeList(int32_t L) override {
    ListStates[L].Freed = true;
    if (ListStates[L].Walks == 0) DisposeList(L);
  }

  std::vector<TSub> Subs;
  std::map<int32_t, TListState> ListStates;

 private:
  uint64_t Serial_ = 0;
  int32_t NextList_ = 0, NextHandler_ = 0;
};

// Runs both worlds 25000 steps and expects the same call log of at least
// 30000 entries; Label names the run in a failure.
void ExpectLogOfTheModel(TRealWorld& Real, TModelWorld& Model, const std::string& Label) {
  for (int32_t i = 0; i < 25000; ++i) {
    Real.Step(0);
    Model.Step(0);
  }
  ASSERT_GT(Real.Log.size(), 30000u) << Label;
  const auto diff = std::mismatch(Real.Log.begin(), Real.Log.end(), Model.Log.begin(), Model.Log.end());
  ASSERT_TRUE(diff.first == Real.Log.end() && diff.second == Model.Log.end())
      << Label << ": first difference at entry " << (diff.first - Real.Log.begin()) << ": "
      << (diff.first == Real.Log.end() ? "(end)" : *diff.first) << " vs "
      << (diff.second == Model.Log.end() ? "(end)" : *diff.second);
}

TEST(EventsTest, RandomStepsGiveTheCallLogOfTheModel) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    TRealWorld real(seed);
    TModelWorld model(seed);
    ASSERT_NO_FATAL_FAILURE(ExpectLogOfTheModel(real, model, "seed " + std::to_string(seed)));
  }
}

// The same with handlers that raise now and then: the exception leaves every
// walk it passes as its end would, caught by a step or passed further out.
TEST(EventsTest, RandomStepsWithRaisingHandlersGiveTheCallLogOfTheModel) {
  for (uint32_t seed : {5u, 6u, 7u, 8u}) {
    TRealWorld real(seed);
    TModelWorld model(seed);
    real.Raise = model.Raise = true;
    ASSERT_NO_FATAL_FAILURE(ExpectLogOfTheModel(real, model, "seed " + std::to_string(seed)));
    ASSERT_GT(std::count(real.Log.begin(), real.Log.end(), "raise"), 100);
  }
}

// Both ways to notify, with codes that the list finds by its table (below
// 32), by its cache, and both in one list, handlers raising or not.
TEST(EventsTest, RandomStepsGiveTheCallLogOfTheModelForBothNotifiesAndEveryCodeRange) {
  for (const bool compact : {false, true})
    for (const int32_t base : {0, 29, 40})
      for (uint32_t seed : {11u, 12u}) {
        TRealWorld real(seed);
        TModelWorld model(seed);
        real.Compact = compact;
        real.CodeBase = model.CodeBase = base;
        real.Raise = model.Raise = seed % 2 == 0;
        ASSERT_NO_FATAL_FAILURE(ExpectLogOfTheModel(real, model,
                                                    "compact " + std::to_string(compact) + " base " +
                                                        std::to_string(base) + " seed " + std::to_string(seed)));
      }
}

}  // namespace
