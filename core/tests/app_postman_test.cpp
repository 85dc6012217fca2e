#include "core/app_postman.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/worker_test_support.h"

namespace core {
namespace {

using testing_support::Eventually;
using testing_support::ProcessUntil;
using testing_support::TCounted;
using testing_support::TTestApplication;

// The GUI side of a box: records what it is handed.
class TReceiver {
 public:
  void Handle(int32_t Id, TRefObject* Data) {
    EXPECT_TRUE(IsMainThread());
    auto* counted = dynamic_cast<TCounted*>(Data);
    // Appended piece by piece: GCC 12 warns wrongly on chained string sums here.
    Log.append(std::to_string(Id))
        .append(":")
        .append(std::to_string(counted ? counted->Value : -1))
        .append(" ");
    ++Calls;
    if (Action) std::exchange(Action, nullptr)();
  }
  TAppPostBox::THandler Handler() { return TAppPostBox::THandler::Of<&TReceiver::Handle>(this); }

  std::string Log;
  std::atomic<int> Calls{0};
  std::function<void()> Action;
};

// A box for one test, closed and freed at the end of the scope.
struct TBox {
  explicit TBox(TReceiver& Receiver) : Box(NewPostBox(Postman(), Receiver.Handler())) {}
  ~TBox() {
    Box->Close();
    Box->Free();
  }
  TAppPostBox* operator->() const { return Box; }
  TAppPostBox* Box;
};

// An application, a box and a disposal count for one test.
class AppPostBoxTest : public ::testing::Test {
 protected:
  TTestApplication app;
  TReceiver receiver;
  TBox box{receiver};
  std::atomic<int> disposed{0};
};

TEST_F(AppPostBoxTest, PostFromAWorkerArrivesOnTheGuiThreadAndItsDataGoesAfterTheHandler) {
  receiver.Action = [&] { EXPECT_EQ(disposed.load(), 0); };
  std::thread worker([&] { EXPECT_TRUE(box->Post(7, Create<TCounted>(&disposed, 70))); });
  worker.join();
  EXPECT_EQ(Postman()->PendingCount(), 1);
  app->ProcessMessages();
  EXPECT_EQ(receiver.Log, "7:70 ");
  EXPECT_EQ(disposed.load(), 1);
  EXPECT_EQ(Postman()->PendingCount(), 0);
}

TEST_F(AppPostBoxTest, ClosedBoxRefusesPostsAndDropsWhatIsOnItsWay) {
  EXPECT_TRUE(box->Post(1, Create<TCounted>(&disposed, 1)));
  box->Close();
  EXPECT_FALSE(box->Post(2, Create<TCounted>(&disposed, 2)));
  EXPECT_EQ(disposed.load(), 1);  // refused: released at once
  app->ProcessMessages();
  EXPECT_EQ(receiver.Calls.load(), 0);
  EXPECT_EQ(disposed.load(), 2);
  EXPECT_FALSE(box->Send(3, Create<TCounted>(&disposed, 3)));
  EXPECT_EQ(disposed.load(), 3);
}

TEST_F(AppPostBoxTest, SendOnTheGuiThreadRunsTheHandlerBeforeReturning) {
  EXPECT_TRUE(box->Send(5, Create<TCounted>(&disposed, 50)));
  EXPECT_EQ(receiver.Log, "5:50 ");
  EXPECT_EQ(disposed.load(), 1);
}

TEST_F(AppPostBoxTest, SendFromAWorkerReturnsOnlyAfterTheHandlerRanOnTheGuiThread) {
  std::atomic<bool> returned{false};
  bool handled = false;
  receiver.Action = [&] { EXPECT_FALSE(returned.load()); };
  std::thread worker([&] {
    handled = box->Send(9, Create<TCounted>(&disposed, 90));
    // The handler ran, and the data went when the call ended.
    EXPECT_EQ(receiver.Calls.load(), 1);
    EXPECT_EQ(disposed.load(), 1);
    returned = true;
  });
  ASSERT_TRUE(ProcessUntil(app, [&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(handled);
  EXPECT_EQ(receiver.Log, "9:90 ");
}

TEST(AppPostBox, PostsAreRefusedWithoutARunningApplication) {
  TReceiver receiver;
  TBox box(receiver);
  std::atomic<int> disposed{0};
  EXPECT_FALSE(box->Post(1, Create<TCounted>(&disposed)));  // no application
  EXPECT_FALSE(box->Send(1, Create<TCounted>(&disposed)));
  EXPECT_EQ(disposed.load(), 2);
  {
    TTestApplication app;
    app->Terminate();
    app->ProcessMessages();  // the loop sees the quit
    EXPECT_FALSE(box->Post(1, Create<TCounted>(&disposed)));
    std::thread worker([&] { EXPECT_FALSE(box->Send(1, Create<TCounted>(&disposed))); });
    worker.join();
    EXPECT_EQ(disposed.load(), 4);
  }
  EXPECT_EQ(receiver.Calls.load(), 0);
  EXPECT_EQ(box->Postman()->PendingCount(), 0);
}

// The application is finalised but its loop never saw a quit: the postman
// still posts, and the wake-up is refused.
TEST_F(AppPostBoxTest, FailedWakeUpLeavesNoPendingEntryAndAnswersFalse) {
  app->Finalize();
  EXPECT_FALSE(box->Post(1, Create<TCounted>(&disposed)));
  EXPECT_EQ(disposed.load(), 1);
  EXPECT_EQ(Postman()->PendingCount(), 0);
  std::thread worker([&] { EXPECT_FALSE(box->Send(2, Create<TCounted>(&disposed))); });
  worker.join();
  EXPECT_EQ(disposed.load(), 2);
  EXPECT_EQ(receiver.Calls.load(), 0);
}

XYL_DECLARE_EXCEPTION(EHandlerFailed, TCommonException);

TEST(PostmanEventNotifier, SeesEveryDeliveryBetweenCodesOneAndTwoAlsoWhenTheHandlerRaises) {
  TTestApplication app;
  TReceiver receiver;
  TBox box(receiver);
  std::string log;
  auto notify = [&](int32_t code, void*) { log.append("n").append(std::to_string(code)).append(" "); };
  TRef<TPostmanEventNotifier> notifier =
      New<TPostmanEventNotifier>(Postman(), TCallbackNotifyItem::TCallback(notify));
  receiver.Action = [&] {
    log += "h ";
    throw EHandlerFailed("handler failed");
  };
  box->Post(1, nullptr);
  box->Post(2, nullptr);
  app->ProcessMessages();
  EXPECT_EQ(log, "n1 h n2 n1 n2 ");
  EXPECT_EQ(TTestApplication::Reported(), "handler failed\n");
  EXPECT_THROW(New<TPostmanEventNotifier>(nullptr, TCallbackNotifyItem::TCallback(notify)), EAssertionFailed);
}

// Posts Count numbered items, then ends.
class TCountingMonitor : public TAppPostMonitor {
 public:
  TCountingMonitor(int32_t Worker, int32_t Count, std::atomic<int>* Disposed, std::atomic<int>* Received,
                   int32_t Total)
      : TAppPostMonitor(true),
        Worker_(Worker),
        Count_(Count),
        Disposed_(Disposed),
        Received_(Received),
        Total_(Total) {}
  bool InOrder = true;

 protected:
  void Execute() override {
    for (int32_t i = 0; i < Count_ && !StopRequested(); ++i)
      if (!PostBox()->Post(Worker_, core::Create<TCounted>(Disposed_, i))) ADD_FAILURE() << "post refused";
  }
  void HandleMessage(int32_t Id, TRefObject* Data) override {
    auto* item = static_cast<TCounted*>(Data);
    if (Id != Worker_ || item->Value != Next_++) InOrder = false;
    if (Received_->fetch_add(1) + 1 == Total_) Application.load()->Terminate();
  }

 private:
  const int32_t Worker_, Count_;
  std::atomic<int>* Disposed_;
  std::atomic<int>* Received_;
  const int32_t Total_;
  int32_t Next_ = 0;
};

TEST(AppPostMonitor, EightWorkersPostsArriveInOrderAndEachItemGoesOnce) {
  constexpr int32_t kEach = 100000;
  constexpr int32_t kWorkers = 8;
  TTestApplication app;
  std::atomic<int> disposed{0}, received{0};
  std::vector<TCountingMonitor*> monitors;
  for (int32_t w = 0; w < kWorkers; ++w)
    monitors.push_back(Create<TCountingMonitor>(w, kEach, &disposed, &received, kWorkers * kEach));
  app->Run();  // the last item terminates; the drain waits for the workers
  EXPECT_EQ(received.load(), kWorkers * kEach);
  EXPECT_EQ(disposed.load(), kWorkers * kEach);
  EXPECT_EQ(app->PendingObjectCount(), 0);
  for (TCountingMonitor* monitor : monitors) {
    EXPECT_TRUE(monitor->InOrder);
    EXPECT_EQ(monitor->State(), TActiveMonitor::stDone);
    TerminateAndFree(monitor);
  }
  EXPECT_EQ(Postman()->PendingCount(), 0);
}

// Posts until stopped.
class TEndlessMonitor : public TAppPostMonitor {
 public:
  explicit TEndlessMonitor(std::atomic<int>* Disposed) : TAppPostMonitor(false), Disposed_(Disposed) {}
  std::atomic<int> Posted{0};
  std::atomic<int> Handled{0};

 protected:
  void Execute() override {
    while (!StopRequested()) {
      if (PostBox()->Post(1, core::Create<TCounted>(Disposed_))) ++Posted;
      SleepMs(1);
    }
  }
  void HandleMessage(int32_t, TRefObject*) override { ++Handled; }

 private:
  std::atomic<int>* Disposed_;
};

TEST(AppPostMonitor, TerminateAndFreeStopsTheWorkerAndDropsItsUndeliveredItems) {
  TTestApplication app;
  std::atomic<int> disposed{0};
  auto* monitor = Create<TEndlessMonitor>(&disposed);
  ASSERT_TRUE(monitor->Start());
  EXPECT_FALSE(monitor->Start());
  ASSERT_TRUE(Eventually([&] { return monitor->Posted.load() > 10; }));
  app->ProcessMessages();
  const int handled = monitor->Handled.load();
  EXPECT_GT(handled, 0);
  TerminateAndFree(monitor);
  EXPECT_EQ(app->PendingObjectCount(), 0);
  app->ProcessMessages();  // what was on its way meets a closed box
  EXPECT_EQ(Postman()->PendingCount(), 0);
  EXPECT_EQ(app->QueuedCount(), 0);
  EXPECT_GE(disposed.load(), handled);
}

TEST_F(AppPostBoxTest, SendWhoseBoxClosesBeforeDeliveryAnswersFalseAndRunsNoHandler) {
  bool answered = true;
  std::thread worker([&] { answered = box->Send(3, Create<TCounted>(&disposed, 30)); });
  ASSERT_TRUE(Eventually([&] { return app->QueuedCount() == 1; }));
  box->Close();
  app->ProcessMessages();
  worker.join();
  EXPECT_FALSE(answered) << "no handler ran, so the item is not done";
  EXPECT_EQ(receiver.Calls.load(), 0);
  EXPECT_EQ(disposed.load(), 1);
}

TEST_F(AppPostBoxTest, ItemDroppedWithoutDeliveryLeavesThePendingList) {
  ASSERT_TRUE(box->Post(4, Create<TCounted>(&disposed, 40)));
  EXPECT_EQ(Postman()->PendingCount(), 1);
  // Nobody handles the event any more: the queue frees the item undelivered.
  app->Clear();
  app->ProcessMessages();
  EXPECT_EQ(receiver.Calls.load(), 0);
  EXPECT_EQ(disposed.load(), 1);
  EXPECT_EQ(Postman()->PendingCount(), 0);
}
}  // namespace
}  // namespace core
