/*
 * Runs the windowed application on the test's own thread and checks its message loop, its hidden
 * window and its shutdown. All tests but one hold the application in TApp; Run, ShowModal or
 * ProcessMessages then take messages from the thread's queue, and PostCall brings work in from
 * this thread or another. Terminate puts a quit in that queue, and Run leaves the application
 * finalised when it ends. The application, the timer and the postman are shared by the whole
 * process, so a test frees them before the next one starts.
 */
#include "gui/core/win_application.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/exceptions.h"
#include "core/multi_timer.h"
#include "gui/core/forms.h"
#include "gui/core/tests/applying_controller.h"
#include "platform/kernel/system_info.h"
#include "platform/window/clipboard_notices.h"

namespace gui {
namespace {

// The application for one test, finalised and freed at its end.
class TApp {
 public:
  TApp() : App_(core::Create<TWinApplication>()) { App_->Initialize(); }
  // Run finalises the application itself and one test calls Finalize by hand, so it is called here
  // only when still due. The timer and the postman go after the application.
  ~TApp() {
    if (!App_->Finalised()) App_->Finalize();
    App_->Free();
    core::FreeMultiTimer();
    core::FreePostman();
  }
  TWinApplication* operator->() const { return App_; }

 private:
  TWinApplication* App_;
};

struct TOrderCheck {
  static constexpr int32_t kWorkers = 8, kPosts = 10000;
  std::vector<int32_t> Last = std::vector<int32_t>(kWorkers, -1);
  std::atomic<int32_t> Calls{0};
  std::atomic<bool> OffThread{false}, OutOfOrder{false};
  void Call(void* Param1, int32_t Param2, core::TRefObject*) {
    if (!core::IsMainThread()) OffThread = true;
    const auto worker = size_t(reinterpret_cast<intptr_t>(Param1));
    // Wants exactly the next number, so a lost or repeated post is caught as well as a swapped
    // one: after 4 only 5 passes. Last starts at -1, which lets a worker's first post, 0, through.
    if (Param2 != Last[worker] + 1) OutOfOrder = true;
    Last[worker] = Param2;
    ++Calls;
  }
};

TEST(WinApplicationThreads, PostsOfEightWorkersRunInOrderOnTheGuiThreadAndTerminateFromAWorkerEndsRun) {
  TApp app;
  TOrderCheck check;
  const auto proc = core::TCallHandle::TProc::Of<&TOrderCheck::Call>(&check);
  std::vector<std::thread> workers;
  for (intptr_t w = 0; w < TOrderCheck::kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int32_t i = 0; i < TOrderCheck::kPosts; ++i) {
        // The handle's reference goes when the call has run.
        ASSERT_NE(app->PostCall(proc, reinterpret_cast<void*>(w), i, nullptr), nullptr);
      }
    });
  // Terminate waits for all 80000 calls (8 workers of 10000), since a quit let in earlier could
  // end Run with posts still queued and the count short. Call raises Calls as its last step, so
  // the checks are done by then too.
  std::thread stopper([&] {
    for (auto& w : workers) w.join();
    while (check.Calls.load() < TOrderCheck::kWorkers * TOrderCheck::kPosts)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    app->Terminate();
  });
  app->Run();
  stopper.join();
  EXPECT_EQ(check.Calls.load(), TOrderCheck::kWorkers * TOrderCheck::kPosts);
  EXPECT_FALSE(check.OffThread.load());
  EXPECT_FALSE(check.OutOfOrder.load());
  EXPECT_TRUE(app->Finalised());
}

// The program body's creation call: the factory of this layer replaces a
// generic application by the windowed one and leaves a windowed one alone.
TEST(WinApplication, TheCreationHookMakesTheWindowedApplicationOnce) {
  EXPECT_EQ(core::ApplicationFactory.load(), &CreateWinApplication);
  std::atomic<int> disposed{0};
  struct TGeneric final : core::TCustomWinApplication {
    explicit TGeneric(std::atomic<int>* Disposed) : Disposed(Disposed) {}
    std::atomic<int>* Disposed;
    void Dispose() override {
      Disposed->fetch_add(1);
      core::TCustomWinApplication::Dispose();
    }
  };
  // The pointer is dropped because CreateApplication finds the current application by itself and
  // disposes of it; Dispose counts that.
  core::Create<TGeneric>(&disposed);
  core::TApplication* app = core::CreateApplication();
  EXPECT_EQ(disposed.load(), 1);
  ASSERT_NE(CurrentWinApp(), nullptr);
  EXPECT_EQ(app, static_cast<core::TApplication*>(CurrentWinApp()));
  EXPECT_EQ(core::Application.load(), app);
  EXPECT_NE(CurrentWinApp()->GetHandle(), 0u);  // initialised
  EXPECT_EQ(core::CreateApplication(), app);
  TWinApplication* win = CurrentWinApp();
  win->Finalize();
  win->Free();
  EXPECT_EQ(core::Application.load(), nullptr);
  core::FreeMultiTimer();
  core::FreePostman();
}

TEST(WinApplicationThreads, AnIdleLoopDoesNotWakeWithoutTimers) {
  TApp app;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    app->Terminate();
  });
  // This clock counts the CPU time of the calling thread alone, so time asleep and the stopper's
  // work stay out of the sum.
  timespec before{}, after{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
  app->Run();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
  stopper.join();
  // Seconds and nanoseconds are subtracted apart, and a negative nanosecond part comes right in
  // the sum: from 1 s 900 ms to 2 s 100 ms is 1000 - 800 = 200 ms.
  const double cpuMs =
      double(after.tv_sec - before.tv_sec) * 1e3 + double(after.tv_nsec - before.tv_nsec) / 1e6;
  // Waiting 2 s: a loop waking every few ms would spend far more.
  EXPECT_LT(cpuMs, 50.0);
}

// The calling thread's context switches so far (voluntary and not).
long ThreadContextSwitches() {
  // thread-self is the thread doing the reading, so both readings of a measurement must be taken
  // on the thread being measured.
  std::ifstream status("/proc/thread-self/status");
  long sum = 0;
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
      sum += std::stol(line.substr(line.find(':') + 1));
  return sum;
}

// A modal form with nothing to do sleeps in the loop's wait: a second of it
// wakes the GUI thread a few times, where a 1 ms poll wakes it about a
// thousand. A call posted from another thread still ends the run.
TEST(WinApplicationThreads, AnIdleModalFormSleepsUntilAMessageEndsIt) {
  TApp app;
  TKrForm* form = core::Create<TKrForm>(&fixture::MakeApplying);
  // Runs on the GUI thread, as a posted call, while ShowModal is looping; hiding the form is what
  // ends the modal run.
  struct THide {
    TKrForm* Form;
    void Call(void*, int32_t, core::TRefObject*) { Form->Hide(); }
  } hide{form};
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    app->PostCall(core::TCallHandle::TProc::Of<&THide::Call>(&hide), nullptr, 0, nullptr);
  });
  const long before = ThreadContextSwitches();
  const auto start = std::chrono::steady_clock::now();
  form->ShowModal(nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  const long switches = ThreadContextSwitches() - before;
  poster.join();
  EXPECT_FALSE(form->Visible());
  // Less than the full second, because the poster may begin its sleep before start is read.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LE(switches, 50);
  form->Free();
}

TEST(WinApplication, TheHiddenWindowIsNeverShownAndCarriesTheWakeMessage) {
  TApp app;
  const HWND window = app->GetHandle();
  ASSERT_NE(window, 0u);
  EXPECT_FALSE(platform::IsWindowShown(window));
  EXPECT_EQ(platform::GetWindowClassName(window), "TWinApplication");
  EXPECT_EQ(platform::GetWindowLongPtr(window, platform::GWL_EXSTYLE), intptr_t(platform::WS_EX_TOOLWINDOW));
  app->SetTitle(u"Title");
  EXPECT_EQ(platform::GetWindowText(window), u"Title");
  std::vector<uint32_t> seen;
  struct TSpy {
    std::vector<uint32_t>* Seen;
    void Hook(core::TRefObject*, THookMessage& M, bool&) { Seen->push_back(M.Msg); }
  } spy{&seen};
  const auto hook = THookMethod::Of<&TSpy::Hook>(&spy);
  HookManager()->AddGlobalHook(app.operator->(), hook);
  int32_t calls = 0;
  struct TSite {
    int32_t* Calls;
    void Call(void*, int32_t, core::TRefObject*) { ++*Calls; }
  } site{&calls};
  // A post from the GUI thread itself sends a wake message too; the spy must see that one message
  // and no other.
  app->PostCall(core::TCallHandle::TProc::Of<&TSite::Call>(&site), nullptr, 0, nullptr);
  app->ProcessMessages();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, std::vector<uint32_t>{TWinApplication::WakeMessageId()});
  EXPECT_GE(TWinApplication::WakeMessageId(), kFirstPrivateMessage);
  // The spy is a local object, so its hook comes off before the test ends.
  HookManager()->RemoveGlobalHook(app.operator->(), hook);
  app->Finalize();
  EXPECT_FALSE(platform::IsWindow(window));
  EXPECT_FALSE(app->WakeUp(1));
}

TEST(WinApplication, TerminateTwiceBeforeRunPostsOneQuit) {
  TApp app;
  app->Terminate();
  app->Terminate();
  app->Run();
  EXPECT_TRUE(app->GetTerminated());
  platform::TLoopMessage m;
  ASSERT_NE(platform::ThreadQueue(), nullptr);
  // Run took the one quit. A second would still be queued here and would meet the next loop on
  // this thread.
  EXPECT_FALSE(platform::ThreadQueue()->PeekMessage(m));
}

TEST(WinApplication, AQuitMetInANestedProcessMessagesEndsTheOuterRun) {
  TApp app;
  struct TSite {
    TWinApplication* App;
    bool EndedNested = false;
    void Call(void*, int32_t, core::TRefObject*) {
      App->Terminate();
      // The nested loop takes the quit out of the queue, so the outer Run never gets that message.
      // It has to end because the application remembers being terminated; otherwise it would go on
      // waiting.
      App->ProcessMessages();  // meets the quit
      EndedNested = App->GetTerminated();
    }
  } site{app.operator->()};
  app->PostCall(core::TCallHandle::TProc::Of<&TSite::Call>(&site), nullptr, 0, nullptr);
  app->Run();
  EXPECT_TRUE(site.EndedNested);
  EXPECT_TRUE(app->Finalised());
}

intptr_t WheelProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam);
// Global because a window procedure is a plain function with no parameter for the test's own data;
// the test clears it before use.
std::vector<HWND> g_Wheeled;
intptr_t WheelProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  if (Msg == platform::WM_MOUSEWHEEL) g_Wheeled.push_back(Window);
  return platform::DefWindowProc(Window, Msg, WParam, LParam);
}

TEST(WinApplication, TheWheelGoesToTheWindowOfThisThreadUnderThePointer) {
  TApp app;
  g_Wheeled.clear();
  ASSERT_NE(WndAPI->RegisterClass({u"TWheelTest", 0, &WheelProc}), 0);
  TWndCreateParams p;
  p.ClassName = u"TWheelTest";
  p.Style = platform::WS_VISIBLE | platform::WS_POPUP;
  p.Width = p.Height = 100;
  const HWND focused = WndAPI->CreateWindow(p, nullptr);
  p.X = 500;
  const HWND under = WndAPI->CreateWindow(p, nullptr);
  // Over the second window, then over no window of ours.
  WndAPI->PostMessage(focused, platform::WM_MOUSEWHEEL, uint64_t(120) << 16,
                      platform::MakePointParam(550, 50));
  WndAPI->PostMessage(focused, platform::WM_MOUSEWHEEL, uint64_t(120) << 16,
                      platform::MakePointParam(900, 50));
  // Terminate may come before Run: the two messages queued ahead of the quit are still dispatched.
  app->Terminate();
  app->Run();
  EXPECT_EQ(g_Wheeled, (std::vector<HWND>{under, focused}));
  WndAPI->DestroyWindow(focused);
  WndAPI->DestroyWindow(under);
  EXPECT_TRUE(WndAPI->UnregisterClass(u"TWheelTest"));
}

TEST(WinApplication, TheFirstNotifierListensTheLastStopsAndAChangeCallsEachOnceOldestFirst) {
  TApp app;
  EXPECT_EQ(platform::ClipboardListenerCount(), 0);
  std::vector<int32_t> calls;
  struct TSink {
    std::vector<int32_t>* Calls;
    int32_t Id;
    void Notified(TClipbrdNotifier*) { Calls->push_back(Id); }
  } a{&calls, 1}, b{&calls, 2};
  auto* first = core::Create<TClipbrdNotifier>();
  first->OnNotify = TClipbrdNotifier::TNotifyMethod::Of<&TSink::Notified>(&a);
  EXPECT_EQ(platform::ClipboardListenerCount(), 1);
  auto* second = core::Create<TClipbrdNotifier>();
  second->OnNotify = TClipbrdNotifier::TNotifyMethod::Of<&TSink::Notified>(&b);
  EXPECT_EQ(platform::ClipboardListenerCount(), 1);
  // The calls are checked right after this line with no message processed between, so the
  // notifiers run inside ClipboardChanged.
  platform::ClipboardChanged();
  EXPECT_EQ(calls, (std::vector<int32_t>{1, 2}));
  first->Free();
  EXPECT_EQ(platform::ClipboardListenerCount(), 1);
  second->Free();
  EXPECT_EQ(platform::ClipboardListenerCount(), 0);
}

}  // namespace
}  // namespace gui
