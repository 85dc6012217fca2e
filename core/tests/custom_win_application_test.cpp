/*
 * Runs the application's message loop and its final drain against calls and events posted from the
 * test's own thread and from workers. The usual course is to make a TTestApplication, post work,
 * call Terminate, which queues a quit, and then Run, which handles messages up to the quit and
 * finalises. Finalising still serves queued work and waits for registered pending objects until a
 * time limit; after it, posts are refused. The last part puts a gate into the event loop to hold a
 * worker inside a post while the application is being freed.
 */
#include "core/custom_win_application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/tests/worker_test_support.h"
#include "platform/kernel/system_info.h"
#include "platform/window/event_loop.h"

namespace core {
namespace {

using testing_support::Eventually;
using testing_support::TCounted;
using testing_support::TTestApplication;

// Target of posted calls that counts them and notes the thread. Every post of it here passes its
// own address, 42 and an object, and Call checks that they arrive. Proc binds this, so a call must
// have run or been cancelled before its site goes out of scope.
struct TCallSite {
  std::atomic<int> Calls{0};
  std::atomic<bool> OnMainThread{false};
  void Call(void* Param1, int32_t Param2, TRefObject* Obj) {
    OnMainThread = IsMainThread();
    EXPECT_EQ(Param1, this);
    EXPECT_EQ(Param2, 42);
    EXPECT_NE(Obj, nullptr);
    // Counted last, so a thread that sees the new count also sees OnMainThread set.
    ++Calls;
  }
  TCallHandle::TProc Proc() { return TCallHandle::TProc::Of<&TCallSite::Call>(this); }
};

TEST(Application, PostedCallFromAWorkerRunsOnTheGuiThreadAndTerminateFromAWorkerEndsTheLoop) {
  TTestApplication app;
  TCallSite site;
  std::atomic<int> disposed{0};
  std::thread worker([&] {
    EXPECT_NE(app->PostCall(site.Proc(), &site, 42, Create<TCounted>(&disposed)), nullptr);
    // Terminate waits for the call, so that the running loop handles it and not the drain.
    Eventually([&] { return site.Calls.load() == 1; });
    app->Terminate();
  });
  app->Run();
  worker.join();
  EXPECT_EQ(site.Calls.load(), 1);
  EXPECT_TRUE(site.OnMainThread.load());
  EXPECT_EQ(disposed.load(), 1);
  EXPECT_TRUE(app->GetTerminated());
  EXPECT_TRUE(app->Finalised());
}

TEST(Application, CancelledCallDoesNotRunAndItsObjectIsFreed) {
  TTestApplication app;
  TCallSite site;
  std::atomic<int> disposed{0};
  TCallHandle* handle = app->PostCall(site.Proc(), &site, 42, Create<TCounted>(&disposed));
  ASSERT_NE(handle, nullptr);
  handle->Free();  // cancelled before it ran
  app->ProcessMessages();
  EXPECT_EQ(site.Calls.load(), 0);
  EXPECT_EQ(disposed.load(), 1);
}

TEST(Application, TerminateActsOnceAndBeforeRunEndsTheLoopAtOnce) {
  TTestApplication app;
  int terminated = 0;
  auto onTerminate = [&](TApplication* sender) {
    EXPECT_EQ(sender, app.Get());
    ++terminated;
  };
  app->OnTerminate = TApplication::TTerminateEvent(onTerminate);
  app->Terminate();
  app->Terminate();
  EXPECT_EQ(terminated, 1);
  // Terminated is true from the request on; GetTerminated turns true when the loop takes the quit
  // from its queue.
  EXPECT_TRUE(app->Terminated());
  EXPECT_FALSE(app->GetTerminated());  // the loop has not seen the quit yet
  app->Run();
  EXPECT_TRUE(app->GetTerminated());
}

TEST(Application, ProcessMessagesThatMeetsTheQuitStopsThere) {
  TTestApplication app;
  TCallSite site;
  app->Terminate();
  ASSERT_NE(app->PostCall(site.Proc(), &site, 42, Create<TCounted>(nullptr)), nullptr);
  app->ProcessMessages();
  EXPECT_TRUE(app->GetTerminated());
  EXPECT_EQ(site.Calls.load(), 0);  // behind the quit: left for the drain
  app->Finalize();
  EXPECT_EQ(site.Calls.load(), 1);
}

TEST(Application, AfterFinalizePostsAreRefusedAndTheirDataReleased) {
  TTestApplication app;
  app->Finalize();
  EXPECT_FALSE(app->WakeUp(0));
  std::atomic<int> disposed{0};
  // Post takes over the object even when it refuses it, so the caller must not free it; the count
  // goes to 1 here and to 2 with PostCall below.
  EXPECT_FALSE(app->Post(app->CallHandlerId(), Create<TCounted>(&disposed)));
  EXPECT_EQ(disposed.load(), 1);
  TCallSite site;
  EXPECT_EQ(app->PostCall(site.Proc(), &site, 42, Create<TCounted>(&disposed)), nullptr);
  EXPECT_EQ(disposed.load(), 2);
  EXPECT_EQ(app->QueuedCount(), 0);
}

TEST(Application, OnlyOneApplicationExists) {
  TTestApplication app;
  EXPECT_EQ(Application.load(), app.Get());
  EXPECT_EQ(CurrentWinApplication(), app.Get());
  EXPECT_THROW(Create<TCustomWinApplication>(), EAssertionFailed);
}

TEST(Application, LoopEndEventReachesIdZeroOnce) {
  TTestApplication app;
  int ended = 0;
  auto onEnd = [&](TRefObject* sender, uint32_t id, TRefObject*) {
    EXPECT_EQ(sender, app.Get());
    EXPECT_EQ(id, 0u);
    ++ended;
  };
  app->AddItem(0, TEventHandler(onEnd));
  app->Terminate();
  app->Run();
  EXPECT_EQ(ended, 1);
  // The handler refers to locals of this test that are gone before app is destroyed, so it is
  // taken out first.
  app->RemoveItem(0, TEventHandler(onEnd));
}

XYL_DECLARE_EXCEPTION(ECallFailed, TCommonException);

TEST(Application, RaisingCallIsReportedAndTheLoopGoesOn) {
  TTestApplication app;
  struct TThrower {
    void Call(void*, int32_t, TRefObject*) { throw ECallFailed("call failed"); }
  } thrower;
  TCallSite site;
  // Posted ahead of the counted call: an exception that escaped would end Run before that one was
  // handled.
  app->PostCall(TCallHandle::TProc::Of<&TThrower::Call>(&thrower), nullptr, 0, nullptr);
  app->PostCall(site.Proc(), &site, 42, Create<TCounted>(nullptr));
  app->Terminate();
  app->Run();
  EXPECT_EQ(site.Calls.load(), 1);
  EXPECT_EQ(TTestApplication::Reported(), "call failed\n");
}

TEST(Application, DrainWaitsForPendingObjectsAndHandlesWhatTheyPost) {
  TTestApplication app;
  TCallSite site;
  TRef<TCounted> worker_object = New<TCounted>(nullptr);
  app->AddPendingObject(worker_object.Get());
  EXPECT_EQ(app->PendingObjectCount(), 1);
  std::thread worker([&] {
    SleepMs(30);
    app->PostCall(site.Proc(), &site, 42, Create<TCounted>(nullptr));
    // Removed only after the post, since the drain may finish as soon as nothing is pending and
    // would then refuse the call.
    app->RemovePendingObject(worker_object.Get());
  });
  app->Terminate();
  app->Run();
  worker.join();
  EXPECT_EQ(site.Calls.load(), 1);
  EXPECT_EQ(app->PendingObjectCount(), 0);
}

TEST(Application, WaitingSenderIsServedByTheDrain) {
  TTestApplication app;
  int handled = 0;
  auto handler = [&](TRefObject*, uint32_t, TRefObject*) { ++handled; };
  const uint32_t id = app->Add(TEventHandler(handler));
  TRef<TCounted> worker_object = New<TCounted>(nullptr);
  app->AddPendingObject(worker_object.Get());
  bool ran = false;
  std::thread worker([&] {
    SleepMs(20);  // the GUI thread is in the drain by now, or soon
    // Blocks the worker until the GUI thread has run the handler. A drain that only waited for
    // pending objects would leave each thread waiting for the other.
    ran = app->PostAndWait(id, nullptr);
    app->RemovePendingObject(worker_object.Get());
  });
  app->Terminate();
  app->Run();
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(handled, 1);
}

TEST(Application, DrainGivesUpAfterItsTimeLimit) {
  TTestApplication app;
  TRef<TCounted> stuck = New<TCounted>(nullptr);
  app->AddPendingObject(stuck.Get());
  app->FinalizeTimeoutMs = 50;
  try {
    app->Finalize();
    ADD_FAILURE() << "the drain did not give up";
  } catch (const EAssertionFailed& e) {
    // The owner that did not stop its worker is named.
    EXPECT_NE(e.Text().find("pending objects left after the drain: TCounted"), std::string::npos) << e.Text();
  }
  EXPECT_TRUE(app->Finalised());
  EXPECT_THROW(app->RemovePendingObject(New<TCounted>(nullptr).Get()), EAssertionFailed);
  // The failed drain left the object registered, so it can still be removed, while the unknown one
  // above is refused by an assertion.
  app->RemovePendingObject(stuck.Get());
}

// The loop's end with a drain that gives up: the process ends with its exit
// code, and never with 0 when none was set.
void RunWithAStalledDrain(int32_t Code) {
  ExitCode.store(Code);
  TCustomWinApplication* app = Create<TCustomWinApplication>();
  // Nobody removes this object, so the drain in Run has to reach its 50 ms limit.
  app->AddPendingObject(Create<TCounted>(nullptr));
  app->FinalizeTimeoutMs = 50;
  app->Terminate();
  app->Run();
  std::fprintf(stderr, "[Run returned]");
  // Reached only if Run returns. Exit code 0 matches neither expectation of the death test, so it
  // fails.
  std::_Exit(0);
}

TEST(ApplicationDeathTest, AStalledDrainEndsTheProcessNonZero) {
  // Threadsafe style starts the program anew for the child process instead of going on from a
  // fork, which would carry over just the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunWithAStalledDrain(0), testing::ExitedWithCode(1),
              testing::HasSubstr("pending objects left after the drain: TCounted"));
  EXPECT_EXIT(RunWithAStalledDrain(3), testing::ExitedWithCode(3), testing::HasSubstr("TCounted"));
}

TEST(Application, TheCreationHookWithoutAFactoryMakesTheLoopApplicationOnce) {
  ASSERT_EQ(ApplicationFactory.load(), nullptr);  // no windowing layer in this program
  TApplication* app = CreateApplication();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(static_cast<TApplication*>(CurrentWinApplication()), app);
  EXPECT_EQ(CreateApplication(), app);
  CurrentWinApplication()->Finalize();
  app->Free();
  EXPECT_EQ(Application.load(), nullptr);
  FreeMultiTimer();
  FreePostman();
}

TEST(Application, TheFinalDrainRunsWhatWasQueuedBeforePostsAreRefused) {
  TTestApplication app;
  TCallSite site;
  app->PostCall(site.Proc(), &site, 42, Create<TCounted>(nullptr));
  // No time for the drain loop: only the last drain, after the flag, runs it.
  app->FinalizeTimeoutMs = 0;
  app->Finalize();
  EXPECT_EQ(site.Calls.load(), 1);
}

TEST(Application, ACallRaisingSomethingNotAnExceptionIsReportedAndTheLoopGoesOn) {
  TTestApplication app;
  struct TThrower {
    void Call(void*, int32_t, TRefObject*) { throw 42; }
  } thrower;
  TCallSite site;
  app->PostCall(TCallHandle::TProc::Of<&TThrower::Call>(&thrower), nullptr, 0, nullptr);
  app->PostCall(site.Proc(), &site, 42, Create<TCounted>(nullptr));
  app->Terminate();
  app->Run();
  EXPECT_EQ(site.Calls.load(), 1);
  EXPECT_EQ(TTestApplication::Reported(), "unknown exception\n");
}
// A headless loop whose posts from one chosen thread wait until the process's
// application pointer is cleared, that is, until the application is being
// disposed: the post then returns into a wake-up of an application whose
// Dispose has begun.
class TGatedLoop : public platform::TEventLoop {
 public:
  static inline std::atomic<bool> Armed{false};
  static inline std::atomic<bool> Entered{false};
  static inline std::thread::id Gated;

  bool PostMessage(const platform::TLoopMessage& Message) override {
    // Gated is a plain thread id: the test writes it before setting Armed, and Armed is read first
    // here, so the id is complete when it is compared.
    if (Armed.load() && std::this_thread::get_id() == Gated) {
      Entered.store(true);
      Eventually([] { return Application.load() == nullptr; });
    }
    return Inner_->PostMessage(Message);
  }
  bool WaitNext(platform::TLoopMessage& Message, int32_t TimeoutMs) override {
    return Inner_->WaitMessage(Message, TimeoutMs);
  }
  bool PeekNext(platform::TLoopMessage& Message) override { return Inner_->PeekMessage(Message); }
  void Close() override { Inner_->Close(); }
  static std::unique_ptr<platform::TEventLoop> New() { return std::make_unique<TGatedLoop>(); }

 private:
  std::unique_ptr<platform::TEventLoop> Inner_ = platform::NewHeadlessEventLoop();
};

TEST(Application, AWakeUpUnderWayWhenTheApplicationGoesFindsItsWakeEventAlive) {
  platform::SetEventLoopFactory(&TGatedLoop::New);
  TGatedLoop::Entered.store(false);
  std::thread worker;
  std::atomic<bool> ran{false};
  {
    TTestApplication app;
    TCustomWinApplication* target = app.Get();
    auto handler = [](TRefObject*, uint32_t, TRefObject*) {};
    const uint32_t id = target->Add(TEventHandler(handler));
    std::atomic<bool> idSet{false};
    // target is captured by value because the worker still uses it after the inner scope, and the
    // local pointer with it, has ended.
    worker = std::thread([&, target, id] {
      while (!idSet.load()) SleepMs(1);
      // A synchronous sender, as the post box's Send is one.
      target->AddUser();
      ran = target->PostAndWait(id, nullptr);
      target->ReleaseUser();
    });
    TGatedLoop::Gated = worker.get_id();
    TGatedLoop::Armed.store(true);
    // The thread's id is known only once it has started, so the worker waits on this until Gated
    // and Armed are set; otherwise its post could slip past the gate.
    idSet.store(true);
    // The worker's event is queued and its wake-up is past the "finalised"
    // check; the application now finalises (the drain serves the event) and
    // is freed while that wake-up has yet to touch the wake event.
    EXPECT_TRUE(Eventually([] { return TGatedLoop::Entered.load(); }));
  }
  // Joined outside the scope: the worker waits for the application pointer to be cleared, and a
  // join inside would hold that up.
  worker.join();
  TGatedLoop::Armed.store(false);
  // The factory is shared by the whole process, so later tests need it put back.
  platform::SetEventLoopFactory(nullptr);
  EXPECT_TRUE(ran.load());
}
}  // namespace
}  // namespace core
