/*
 * Exercises event dispatch by id, chains of notifiers, and a queue that carries events from other
 * threads to the dispatching one. Handlers are registered under an id and called by Send; Post
 * queues an event under a sequence number, asks for a wake-up and leaves the handlers to
 * ProcessItem or ProcessAll. Most tests let recorders write to one shared log, so a single string
 * shows both which handlers ran and in what order. Counters of disposed objects show who owns the
 * event data at each point, and the last tests race the release of handler owners against a
 * running dispatch.
 */
#include "core/event_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/worker_test_support.h"

namespace core {
namespace {

using testing_support::Eventually;
using testing_support::TCounted;

// Records the calls it gets as "name:id" and can run an action once.
class TRecorder {
 public:
  // The log is borrowed and must outlive the recorder.
  explicit TRecorder(std::string* Log, const char* Name) : Log_(Log), Name_(Name) {}
  void Handle(TRefObject*, uint32_t Id, TRefObject*) {
    *Log_ += Name_ + ":" + std::to_string(Id) + " ";
    // Action is emptied before it is called, so a nested or later dispatch does not repeat it. The
    // log entry comes first and therefore survives an action that throws.
    if (Action) std::exchange(Action, nullptr)();
  }
  // The handler points at this recorder, which must stay in place while it is registered. Handlers
  // made by separate calls compare equal, which is how RemoveItem finds the entry.
  TEventHandler Handler() { return TEventHandler::Of<&TRecorder::Handle>(this); }
  std::function<void()> Action;

 private:
  std::string* Log_;
  std::string Name_;
};

TEST(EventList, HandlersOfOneIdRunInTheOrderOfRegistration) {
  TRef<TEventList> list = New<TEventList>(16, 1);
  std::string log;
  TRecorder a(&log, "a"), b(&log, "b"), c(&log, "c");
  list->AddItem(5, a.Handler());
  list->AddItem(5, b.Handler());
  list->AddItem(21, c.Handler());  // same bucket, other id
  // Ids 5 and 21 share a bucket because both leave 5 when divided by 16, yet c is not called: the
  // id itself is compared too. Send answers whether a handler was found.
  EXPECT_TRUE(list->Send(list.Get(), 5, nullptr));
  EXPECT_EQ(log, "a:5 b:5 ");
  EXPECT_FALSE(list->Send(list.Get(), 6, nullptr));
}

TEST(EventList, HandlerRemovedDuringADispatchIsNotCalled) {
  TRef<TEventList> list = New<TEventList>(4, 1);
  std::string log;
  TRecorder a(&log, "a"), b(&log, "b");
  list->AddItem(3, a.Handler());
  list->AddItem(3, b.Handler());
  // Runs inside a's handler, after the dispatch has begun and before b's turn, so b must be
  // skipped although it was registered when Send started.
  a.Action = [&] { EXPECT_TRUE(list->RemoveItem(3, b.Handler())); };
  list->Send(list.Get(), 3, nullptr);
  EXPECT_EQ(log, "a:3 ");
  EXPECT_FALSE(list->RemoveItem(3, b.Handler()));
  // A handler may register another while it runs; the new one waits for the next dispatch.
  a.Action = [&] { list->AddItem(3, b.Handler()); };
  log.clear();
  list->Send(list.Get(), 3, nullptr);
  EXPECT_EQ(log, "a:3 ");
  log.clear();
  // The action was used up in the previous dispatch, so b is not registered a second time here.
  list->Send(list.Get(), 3, nullptr);
  EXPECT_EQ(log, "a:3 b:3 ");
}

TEST(EventList, BucketCountIsClamped) {
  // The number asked for is forced into the range 1 to 4096, so zero and negative values still
  // give a usable table.
  const struct {
    int32_t Asked, Used;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {1024, 1024}, {4096, 4096}, {10000, 4096}};
  for (const auto& c : cases) EXPECT_EQ(New<TEventList>(c.Asked, 1)->BucketCount(), c.Used) << c.Asked;
}

TEST(EventList, NewIdCountsFromTheFirstIdAndReusesTheLastRecycled) {
  TRef<TEventList> list = New<TEventList>(8, 100);
  EXPECT_EQ(list->NewId(), 100u);
  EXPECT_EQ(list->NewId(), 101u);
  // Recycled ids form a stack that is emptied before counting goes on: 9, then 7, then 102. They
  // need not have come from NewId.
  list->RecycleId(7);
  list->RecycleId(9);
  EXPECT_EQ(list->NewId(), 9u);
  EXPECT_EQ(list->NewId(), 7u);
  EXPECT_EQ(list->NewId(), 102u);
  std::string log;
  TRecorder a(&log, "a");
  // Add draws its id from the same source as NewId and registers the handler under it in one step.
  EXPECT_EQ(list->Add(a.Handler()), 103u);
  list->Send(list.Get(), 103, nullptr);
  EXPECT_EQ(log, "a:103 ");
}

TEST(Notifiers, NotifyAllCallsTheOldestFirst) {
  std::string log;
  // Notifiers borrow their callables: these live for the whole test.
  const auto x = [&log](int32_t code, void*) { log += "x" + std::to_string(code); };
  const auto y = [&log](int32_t code, void*) { log += "y" + std::to_string(code); };
  const auto z = [&log](int32_t code, void*) { log += "z" + std::to_string(code); };
  std::vector<TRef<TCallbackNotifyItem>> items = {
      New<TCallbackNotifyItem>(TCallbackNotifyItem::TCallback(x)),
      New<TCallbackNotifyItem>(TCallbackNotifyItem::TCallback(y)),
      New<TCallbackNotifyItem>(TCallbackNotifyItem::TCallback(z))};
  TNotifyItem* head = nullptr;
  // Pushing puts an item at the head, so x ends up at the tail. NotifyAll has to work from the
  // tail to reach the oldest first.
  for (const auto& item : items) PushNotifier(item.Get(), head);
  NotifyAll(head, 1, nullptr);
  EXPECT_EQ(log, "x1y1z1");
  EXPECT_TRUE(UnlinkNotifier(items[1].Get(), head));
  // The item has already left the chain, so a second unlink answers false and changes nothing.
  EXPECT_FALSE(UnlinkNotifier(items[1].Get(), head));
  log.clear();
  NotifyAll(head, 2, nullptr);
  EXPECT_EQ(log, "x2z2");
  EXPECT_THROW(PushNotifier(nullptr, head), EAssertionFailed);
}

TEST(Notifiers, AnItemReleasedByAnEarlierNoticeIsStillThereForItsOwn) {
  std::string log;
  TNotifyItem* head = nullptr;
  TRef<TCallbackNotifyItem> later;  // notified after the first: nearer the head
  // The oldest item's notice unlinks and releases the later one, as a form
  // freed by another's repaint lets its notifier go.
  const auto first = [&](int32_t, void*) {
    log += "first ";
    // NotifyAll still visits the released item, so its callback is cleared to keep that visit
    // silent. This has to come before Reset, which empties the reference used to reach it.
    later->Callback = nullptr;
    UnlinkNotifier(later.Get(), head);
    later.Reset();
  };
  const auto second = [&](int32_t, void*) { log += "second "; };
  TRef<TCallbackNotifyItem> oldest = New<TCallbackNotifyItem>(TCallbackNotifyItem::TCallback(first));
  later = New<TCallbackNotifyItem>(TCallbackNotifyItem::TCallback(second));
  PushNotifier(oldest.Get(), head);
  PushNotifier(later.Get(), head);
  NotifyAll(head, 1, nullptr);  // ASan: no use after free
  EXPECT_EQ(log, "first ");
  EXPECT_EQ(head, oldest.Get());
  UnlinkNotifier(oldest.Get(), head);
}

// A post list whose wake-up only records the sequence numbers.
class TRecordingList : public TPostEventListEx {
 public:
  TRecordingList() : TPostEventListEx(64, 1) {}
  // Runs on the posting thread, which may be a worker, hence the lock around Woken. Answering
  // false plays a failed wake-up, on which the list takes the event back.
  bool WakeUp(int32_t Seq) override {
    std::lock_guard<std::mutex> guard(Lock);
    Woken.push_back(Seq);
    return Answer.load();
  }
  using TPostEventListEx::SetNextSeq;
  // Guards Woken while a worker may be posting.
  std::mutex Lock;
  std::vector<int32_t> Woken;
  std::atomic<bool> Answer{true};
};

TEST(PostEventList, PostQueuesAndProcessItemRunsTheHandlersThenReleasesTheData) {
  TRef<TRecordingList> list = New<TRecordingList>();
  std::atomic<int> disposed{0};
  std::string log;
  TRecorder a(&log, "a");
  list->AddItem(4, a.Handler());
  a.Action = [&] { EXPECT_EQ(disposed.load(), 0); };
  // Create hands over a plain pointer with its reference, and Post takes that over: the list
  // releases the data once the event is done.
  EXPECT_TRUE(list->Post(4, Create<TCounted>(&disposed)));
  EXPECT_TRUE(list->Post(4, nullptr));
  ASSERT_EQ(list->Woken.size(), 2u);
  EXPECT_EQ(list->QueuedCount(), 2);
  // Events are found by sequence number, so the second can go first. It carries no data, and
  // disposed stays 0 until the first event has been processed.
  EXPECT_TRUE(list->ProcessItem(list->Woken[1]));  // out of order is fine
  EXPECT_TRUE(list->ProcessItem(list->Woken[0]));
  // A processed event has left the queue, so its number is no longer known.
  EXPECT_FALSE(list->ProcessItem(list->Woken[0]));
  EXPECT_EQ(log, "a:4 a:4 ");
  EXPECT_EQ(disposed.load(), 1);
  EXPECT_EQ(list->QueuedCount(), 0);
}

TEST(PostEventList, FailedWakeUpTakesTheEventBackAndReleasesItsData) {
  TRef<TRecordingList> list = New<TRecordingList>();
  list->Answer = false;
  std::atomic<int> disposed{0};
  EXPECT_FALSE(list->Post(4, Create<TCounted>(&disposed)));
  // The caller gave its reference away on calling Post, so the list must release the data even
  // when posting fails.
  EXPECT_EQ(disposed.load(), 1);
  EXPECT_EQ(list->QueuedCount(), 0);
}

TEST(PostEventList, SequenceNumbersWrapToZero) {
  TRef<TRecordingList> list = New<TRecordingList>();
  list->SetNextSeq(INT32_MAX);
  list->Post(1, nullptr);
  list->Post(1, nullptr);
  // After the largest value the count goes on at 0, so sequence numbers do not turn negative.
  EXPECT_EQ(list->Woken, (std::vector<int32_t>{INT32_MAX, 0}));
  EXPECT_EQ(list->NextSeq(), 1);
  // Events without a registered handler are taken off the queue all the same.
  list->ProcessAll();
  EXPECT_EQ(list->QueuedCount(), 0);
}

TEST(PostEventList, PostAndWaitOnTheDispatchingThreadRunsAtOnce) {
  TRef<TRecordingList> list = New<TRecordingList>();
  std::string log;
  TRecorder a(&log, "a");
  list->AddItem(2, a.Handler());
  std::atomic<int> disposed{0};
  // PostAndWait borrows its data, unlike Post, so the test keeps the reference and disposed
  // remains 0 after the call.
  TRef<TCounted> data = New<TCounted>(&disposed);
  // Waiting for its own queue would block this thread for good, so the handlers run inside the
  // call and no wake-up is asked for.
  EXPECT_TRUE(list->PostAndWait(2, data.Get()));
  EXPECT_EQ(log, "a:2 ");
  EXPECT_TRUE(list->Woken.empty());
  EXPECT_EQ(disposed.load(), 0);  // the caller's
}

TEST(PostEventList, PostAndWaitFromAWorkerReturnsAfterTheHandlerRan) {
  TRef<TRecordingList> list = New<TRecordingList>();
  std::string log;
  TRecorder a(&log, "a");
  list->AddItem(2, a.Handler());
  list->Post(2, nullptr);  // queued before: the waited event still goes first
  std::atomic<int> disposed{0};
  TRef<TCounted> data = New<TCounted>(&disposed);
  std::atomic<bool> returned{false};
  bool ran = false;
  std::thread worker([&] {
    ran = list->PostAndWait(2, data.Get());
    returned = true;
  });
  // Waits until the worker's event is queued beside the first. Processing earlier could miss it
  // and leave the worker waiting, so that join would not return.
  ASSERT_TRUE(Eventually([&] { return list->QueuedCount() == 2; }));
  // Gives a PostAndWait that returns too early the time to show itself.
  SleepMs(10);
  EXPECT_FALSE(returned.load());
  std::vector<int32_t> woken;
  {
    std::lock_guard<std::mutex> guard(list->Lock);
    woken = list->Woken;
  }
  // Runs in the first event processed. As that is the waited one, the worker must still be blocked
  // while the handler runs.
  a.Action = [&] { EXPECT_FALSE(returned.load()); };
  list->ProcessAll();
  // Joining also makes the worker's write to the plain variable ran visible here.
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(log, "a:2 a:2 ");
  EXPECT_EQ(disposed.load(), 0);
}

TEST(PostEventList, PostAndWaitWithFailedWakeUpReturnsWithoutRunning) {
  TRef<TRecordingList> list = New<TRecordingList>();
  list->Answer = false;
  std::string log;
  TRecorder a(&log, "a");
  list->AddItem(2, a.Handler());
  std::atomic<int> disposed{0};
  TRef<TCounted> data = New<TCounted>(&disposed);
  // Starts as true, so the false checked below must come from PostAndWait.
  bool ran = true;
  // Called from a worker because on the dispatching thread no wake-up would be needed and the
  // handler would run at once.
  std::thread worker([&] { ran = list->PostAndWait(2, data.Get()); });
  worker.join();
  EXPECT_FALSE(ran);
  EXPECT_EQ(log, "");
  EXPECT_EQ(list->QueuedCount(), 0);
  EXPECT_EQ(disposed.load(), 0);
}

// A type of its own, so that no other error can satisfy the EXPECT_THROW below.
XYL_DECLARE_EXCEPTION(EListHandlerFailed, TCommonException);

TEST(PostEventList, RaisingHandlerStillEndsTheEventBetweenBothNotifications) {
  TRef<TRecordingList> list = New<TRecordingList>();
  std::string log;
  TRecorder a(&log, "a");
  a.Action = [] { throw EListHandlerFailed("boom"); };
  list->AddItem(2, a.Handler());
  // Kept as a named variable because the notifier borrows the callable. Code 1 arrives before the
  // handlers and code 2 after them.
  auto notify = [&](int32_t code, void*) { log += "n" + std::to_string(code) + " "; };
  TRef<TEventNotifier> notifier = New<TEventNotifier>(list.Get(), TCallbackNotifyItem::TCallback(notify));
  std::atomic<int> disposed{0};
  list->Post(2, Create<TCounted>(&disposed));
  // The exception reaches the caller only after the closing notice was sent, the data released and
  // the event removed from the queue.
  EXPECT_THROW(list->ProcessAll(), EListHandlerFailed);
  EXPECT_EQ(log, "n1 a:2 n2 ");
  EXPECT_EQ(disposed.load(), 1);
  EXPECT_EQ(list->QueuedCount(), 0);
}

TEST(PostEventList, NotifierLeavesItsListAndOutlivesIt) {
  auto notify = [](int32_t, void*) {};
  TRef<TRecordingList> list = New<TRecordingList>();
  TRef<TEventNotifier> first = New<TEventNotifier>(list.Get(), TCallbackNotifyItem::TCallback(notify));
  TRef<TEventNotifier> second = New<TEventNotifier>(list.Get(), TCallbackNotifyItem::TCallback(notify));
  first.Reset();
  EXPECT_EQ(list->Notifiers(), second.Get());
  // The dying list clears the List pointer of the notifier still attached, which would otherwise
  // reach into freed memory when it goes.
  list.Reset();
  EXPECT_EQ(second->List, nullptr);
  second.Reset();  // no list left to leave
}

TEST(PostEventList, UnprocessedEventsGoWithTheList) {
  std::atomic<int> disposed{0};
  {
    TRef<TRecordingList> list = New<TRecordingList>();
    list->Post(1, Create<TCounted>(&disposed));
    list->Post(1, Create<TCounted>(&disposed));
  }
  EXPECT_EQ(disposed.load(), 2);
}

// A handler's owner that removes its registration when it goes, and notes a
// call that came after its disposal began.
class TPinnedOwner : public TRefObject {
 public:
  TPinnedOwner(TEventList* List, uint32_t Id, std::atomic<int>* Late, bool FreesItself = false)
      : List_(List), Id_(Id), Late_(Late), FreesItself_(FreesItself) {
    // A reference of its own, which its handler drops.
    if (FreesItself_) _AddRef();
    // Comes last because another thread may dispatch to this owner from here on, and the handler
    // may at once drop the reference taken above.
    List_->AddPinnedItem(Id_, Handler(), this);
  }
  std::atomic<int> Calls{0};

 protected:
  void Dispose() override {
    // Set before the removal, so that a call slipping in between the two is counted as late. The
    // base disposal follows at the end, as RemoveItem still needs the members.
    Disposing_ = true;
    List_->RemoveItem(Id_, Handler());
    TRefObject::Dispose();
  }

 private:
  TEventHandler Handler() { return TEventHandler::Of<&TPinnedOwner::Handle>(this); }
  void Handle(TRefObject*, uint32_t, TRefObject*) {
    if (Disposing_) Late_->fetch_add(1);
    // Calls is counted just for owners that free themselves. The first call alone drops the
    // reference, since there is one to drop; a second Free would take away somebody else's.
    if (FreesItself_ && Calls.fetch_add(1) == 0) Free();
  }
  // A plain pointer: the list has to outlive its owners, which use it in Dispose.
  TEventList* const List_;
  const uint32_t Id_;
  // Lies outside the owner, so it can be read after the owner is gone.
  std::atomic<int>* const Late_;
  const bool FreesItself_;
  std::atomic<bool> Disposing_{false};
};

TEST(EventList, PinnedOwnerThatFreesItselfInItsHandlerGoesAfterTheHandlerReturned) {
  TRef<TEventList> list = New<TEventList>(4, 1);
  std::atomic<int> late{0};
  TPinnedOwner* owner = Create<TPinnedOwner>(list.Get(), 2, &late, true);
  // Drops the creator's reference and leaves the owner's own. The handler then drops that one
  // during Send, and the pin keeps the object alive until the handler has returned.
  owner->Free();
  EXPECT_TRUE(list->Send(list.Get(), 2, nullptr));
  EXPECT_EQ(late.load(), 0);
  // Gone with its item.
  EXPECT_FALSE(list->Send(list.Get(), 2, nullptr));
}

// Owners made and released on workers while one thread dispatches to them,
// some freeing themselves from their handler: no handler runs once its
// owner's disposal began, and no owner is freed under its running handler.
TEST(EventList, PinnedOwnersReleasedOnOtherThreadsWhileTheirHandlersAreDispatched) {
  TRef<TEventList> list = New<TEventList>(4, 1);
  std::atomic<int> late{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&, w] {
      for (int round = 0; round < 400; ++round) {
        // One round in four, shifted by the worker's number so that the workers do not all take
        // this path in the same round.
        const bool freesItself = (round + w) % 4 == 0;
        TPinnedOwner* owner = Create<TPinnedOwner>(list.Get(), 7, &late, freesItself);
        if (round % 2) std::this_thread::yield();
        if (!freesItself) {
          owner->Free();
        } else {
          // The handler drops its own reference first.
          while (owner->Calls.load() == 0) std::this_thread::yield();
          // The worker's reference is held until here because the loop above reads Calls from the
          // owner.
          owner->Free();
        }
      }
    });
  std::thread dispatcher([&] {
    while (!stop) list->Send(list.Get(), 7, nullptr);
  });
  // The workers end before the dispatcher is stopped: one waiting for its handler to be called
  // would otherwise spin forever.
  for (std::thread& worker : workers) worker.join();
  stop = true;
  dispatcher.join();
  EXPECT_EQ(late.load(), 0);
  EXPECT_FALSE(list->Send(list.Get(), 7, nullptr)) << "every owner removed its item";
}

}  // namespace
}  // namespace core
