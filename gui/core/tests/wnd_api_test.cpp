/*
 * These tests drive the window layer through the global WndAPI object and the static hook
 * functions of TWndAPI, using a window class whose procedure writes to a shared log. Hooks write
 * to the same log before passing a message on, so the order of its entries shows the path a
 * message took. The fixture registers the class before a test and afterwards checks that it can be
 * unregistered and that no hook is left. The last test installs its own message queue and posts
 * into it, partly from a second thread, to see which message each filter takes.
 */
#include "gui/core/wnd_api.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/system_info.h"

namespace gui {
namespace {

std::vector<std::string> g_WndApiLog;

// Only WM_USER (1024) and WM_DESTROY (2) are logged. Whatever else creating or showing a window
// sends stays out, so tests can compare the whole log exactly.
intptr_t OriginalProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  if (Msg == platform::WM_USER || Msg == platform::WM_DESTROY)
    g_WndApiLog.push_back("original " + std::to_string(Msg));
  return platform::DefWindowProc(Window, Msg, WParam, LParam);
}

// The hook method is bound to this object's address, so a THooker must stay in place for as long
// as its hook can be called. Previous must be stored before the first message arrives, because
// Hook forwards through it.
struct THooker {
  std::string Name;
  HWND Window = 0;
  TWndProc Previous = nullptr;
  int32_t Hook(TWindowMessage& M) {
    if (M.Msg == platform::WM_USER || M.Msg == platform::WM_DESTROY)
      g_WndApiLog.push_back(Name + " " + std::to_string(M.Msg));
    return int32_t(WndAPI->CallWindowProc(Previous, M.Window, M.Msg, M.WParam, M.LParam));
  }
  // Each call builds a new value, yet unhooking finds the hook by it, so two values for the same
  // object must count as equal.
  TWndHookMethod Method() { return TWndHookMethod::Of<&THooker::Hook>(this); }
};

class WndApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_WndApiLog.clear();
    ASSERT_NE(WndAPI->RegisterClass({u"TWndApiTest", 0, &OriginalProc}), 0);
  }
  void TearDown() override {
    EXPECT_TRUE(WndAPI->UnregisterClass(u"TWndApiTest"));
    EXPECT_EQ(WindowHookCount(), 0);
  }
  // The window covers 10,20 to 310,220, since right is 10 + 300 and bottom is 20 + 200. Style 0
  // leaves out the visible flag, so it starts hidden.
  HWND Make(uint32_t Style = 0) {
    TWndCreateParams p;
    p.ClassName = u"TWndApiTest";
    p.Style = Style;
    p.X = 10;
    p.Y = 20;
    p.Width = 300;
    p.Height = 200;
    return WndAPI->CreateWindow(p, nullptr);
  }
};

TEST_F(WndApiTest, TheLaterHookRunsFirstAndTheEarlierOneRemovedCleansUpAtDestroy) {
  const HWND w = Make();
  THooker first{"first", w}, second{"second", w};
  first.Previous = TWndAPI::HookWindow(w, first.Method());
  second.Previous = TWndAPI::HookWindow(w, second.Method());
  EXPECT_EQ(first.Previous, &OriginalProc);
  WndAPI->SendMessage(w, platform::WM_USER, 0, 0);
  EXPECT_EQ(g_WndApiLog, (std::vector<std::string>{"second 1024", "first 1024", "original 1024"}));
  g_WndApiLog.clear();
  // The second hook still holds the first one's procedure as its Previous. Putting OriginalProc
  // back on the window here would cut the second hook off, so the first entry has to stay as a
  // link in the chain.
  TWndAPI::UnhookWindow(w, first.Method(), first.Previous);
  EXPECT_EQ(WindowHookCount(), 2);  // it forwards until the window goes
  WndAPI->SendMessage(w, platform::WM_USER, 0, 0);
  EXPECT_EQ(g_WndApiLog, (std::vector<std::string>{"second 1024", "original 1024"}));
  g_WndApiLog.clear();
  WndAPI->DestroyWindow(w);
  EXPECT_EQ(g_WndApiLog, (std::vector<std::string>{"second 2", "original 2"}));
  EXPECT_EQ(WindowHookCount(), 0);
}

TEST_F(WndApiTest, UnhookingTheOnlyHookPutsTheProcedureBack) {
  const HWND w = Make();
  THooker only{"only", w};
  only.Previous = TWndAPI::HookWindow(w, only.Method());
  TWndAPI::UnhookWindow(w, only.Method(), only.Previous);
  EXPECT_EQ(WindowHookCount(), 0);
  // With nothing hooked on top, the window's procedure can be restored directly, and no forwarding
  // entry has to wait for the window's end.
  EXPECT_EQ(WndAPI->GetWindowLongPtr(w, platform::GWLP_WNDPROC), reinterpret_cast<intptr_t>(&OriginalProc));
  WndAPI->DestroyWindow(w);
}

TEST_F(WndApiTest, NotImmediateShowOfAHiddenWindowChangesOnlyItsPlacement) {
  const HWND w = Make();
  EXPECT_TRUE(WndAPI->ShowWindow(w, 2, false));  // minimise
  EXPECT_FALSE(platform::IsWindowShown(w));
  platform::TWindowPlacement placement;
  ASSERT_TRUE(platform::GetWindowPlacement(w, placement));
  // The placement reports 6 although the command given was 2, so the stored value is not simply
  // the argument.
  EXPECT_EQ(placement.ShowCmd, 6u);
  const platform::TWindowRect bounds = WndAPI->GetWindowBounds(w);
  EXPECT_EQ(bounds.Left, 10);
  EXPECT_EQ(bounds.Bottom, 220);
  WndAPI->ShowWindow(w, 4, true);
  EXPECT_TRUE(platform::IsWindowShown(w));
  WndAPI->DestroyWindow(w);
}

TEST_F(WndApiTest, BoundWindowsReachTheirMethod) {
  const HWND w = Make();
  struct TSink {
    intptr_t Handle(TWindowMessage& M) { return M.Msg == platform::WM_USER ? 7 : 0; }
  } sink;
  const TWndProc proc = BindWindowMethod(w, TBoundWindowMethod::Of<&TSink::Handle>(&sink));
  // Binding only supplies a procedure; messages reach the sink once it is installed on the window.
  WndAPI->SetWindowLongPtr(w, platform::GWLP_WNDPROC, reinterpret_cast<intptr_t>(proc));
  EXPECT_EQ(WndAPI->SendMessage(w, platform::WM_USER, 0, 0), 7);
  EXPECT_TRUE(UnbindWindowMethod(w));
  EXPECT_FALSE(UnbindWindowMethod(w));
  // The bound procedure is still installed after unbinding, and must answer 0 without reaching the
  // sink.
  EXPECT_EQ(WndAPI->SendMessage(w, platform::WM_USER, 0, 0), 0);
  WndAPI->SetWindowLongPtr(w, platform::GWLP_WNDPROC, reinterpret_cast<intptr_t>(&OriginalProc));
  WndAPI->DestroyWindow(w);
}

TEST_F(WndApiTest, AReplacementObjectServesTheDefaultProcedure) {
  struct TFake : TWndAPI {
    intptr_t DefWindowProc(HWND, uint32_t Msg, uint64_t, int64_t) override { return Msg == 99 ? 5 : 0; }
  } fake;
  TWndAPI* saved = WndAPI;
  WndAPI = &fake;
  EXPECT_EQ(DefaultWindowProc(0, 99, 0, 0), 5);
  // The real object has to be back before the fake leaves scope, as TearDown calls through WndAPI.
  // The check above is an EXPECT, so its failure cannot skip this line.
  WndAPI = saved;
  EXPECT_EQ(WndAPI->RegisterWindowMessage(u"MSWHEEL_ROLLMSG"),
            WndAPI->RegisterWindowMessage(u"MSWHEEL_ROLLMSG"));
  EXPECT_GE(WndAPI->RegisterWindowMessage(u"TaskbarButtonCreated"), kFirstRegisteredMessage);
}

// Filtered takes: the oldest message that passes; those passed over stay
// queued in their order for the next take.
TEST_F(WndApiTest, GetAndPeekMessageTakeTheOldestMessageThatPassesTheirFilter) {
  std::unique_ptr<platform::TEventLoop> queue = platform::NewHeadlessEventLoop();
  // The thread is given a plain pointer while the unique_ptr keeps ownership, so the queue is
  // detached at the end, before it is destroyed.
  platform::SetThreadQueue(queue.get());
  const HWND top = Make(), other = Make();
  TWndCreateParams p;
  p.ClassName = u"TWndApiTest";
  p.Style = platform::WS_CHILD;
  p.Parent = top;
  const HWND child = WndAPI->CreateWindow(p, nullptr);
  p.Parent = child;
  const HWND grandchild = WndAPI->CreateWindow(p, nullptr);
  ASSERT_TRUE(top && other && child && grandchild);
  const uint32_t user = platform::WM_USER;
  ASSERT_TRUE(platform::PostThreadMessage(platform::CurrentThreadId(), user + 1, 0, 0));
  ASSERT_TRUE(WndAPI->PostMessage(other, user + 2, 0, 0));
  ASSERT_TRUE(WndAPI->PostMessage(grandchild, user + 3, 0, 0));
  ASSERT_TRUE(WndAPI->PostMessage(top, platform::WM_PAINT, 0, 0));
  ASSERT_TRUE(WndAPI->PostMessage(top, user + 4, 0, 0));
  TMsg m;
  // A window takes its own and its descendants' messages.
  ASSERT_TRUE(WndAPI->GetMessage(m, top, 0, 0));
  // The two older messages are passed over: user + 1 has no window, and user + 2 belongs to a
  // window outside top's tree.
  EXPECT_EQ(m.Message, user + 3);
  EXPECT_EQ(m.Window, grandchild);
  // The thread's own, looked at and left, then taken.
  ASSERT_TRUE(WndAPI->PeekMessage(m, kThreadMessages, 0, 0, 0));
  EXPECT_EQ(m.Message, user + 1);
  ASSERT_TRUE(WndAPI->PeekMessage(m, kThreadMessages, 0, 0, 1));
  EXPECT_EQ(m.Message, user + 1);
  EXPECT_FALSE(WndAPI->PeekMessage(m, kThreadMessages, 0, 0, 1));
  // A range of numbers, inclusive.
  ASSERT_TRUE(WndAPI->GetMessage(m, 0, platform::WM_PAINT, platform::WM_PAINT));
  EXPECT_EQ(m.Message, platform::WM_PAINT);
  // What remains is for other and for top. A parent's messages do not pass its child's filter.
  EXPECT_FALSE(WndAPI->PeekMessage(m, child, 0, 0, 1));
  EXPECT_FALSE(WndAPI->PeekMessage(m, 0, user + 5, user + 9, 1));
  // The rest in the order they were posted.
  ASSERT_TRUE(WndAPI->GetMessage(m, 0, 0, 0));
  EXPECT_EQ(m.Message, user + 2);
  ASSERT_TRUE(WndAPI->PeekMessage(m, 0, 0, 0, 0));
  EXPECT_EQ(m.Message, user + 4);
  ASSERT_TRUE(WndAPI->PeekMessage(m, 0, user + 4, user, 1));  // Min above Max: every number
  EXPECT_EQ(m.Message, user + 4);
  // A filter waits past what does not pass; posts from another thread arrive meanwhile.
  std::thread poster([&] {
    // This one is posted first and does not pass the filter on child, so the waiting call must go
    // on until user + 6 arrives.
    WndAPI->PostMessage(other, user + 5, 0, 0);
    WndAPI->PostMessage(child, user + 6, 0, 0);
  });
  ASSERT_TRUE(WndAPI->GetMessage(m, child, 0, 0));
  poster.join();
  EXPECT_EQ(m.Message, user + 6);
  ASSERT_TRUE(WndAPI->PeekMessage(m, 0, 0, 0, 1));
  EXPECT_EQ(m.Message, user + 5);
  // WM_QUIT passes every filter and ends GetMessage.
  ASSERT_TRUE(WndAPI->PostMessage(other, user + 7, 0, 0));
  ASSERT_TRUE(platform::PostQuitMessage(0));
  // WM_QUIT gets through although it matches neither the window nor the range, and m is filled in
  // even though the result is false. The older user + 7 stays queued.
  EXPECT_FALSE(WndAPI->GetMessage(m, top, user, user));
  EXPECT_EQ(m.Message, platform::WM_QUIT);
  // A filter window that does not exist fails at once.
  EXPECT_FALSE(WndAPI->GetMessage(m, HWND(0x7FFFFFF0), 0, 0));
  EXPECT_FALSE(WndAPI->PeekMessage(m, HWND(0x7FFFFFF0), 0, 0, 1));
  ASSERT_TRUE(WndAPI->PeekMessage(m, 0, 0, 0, 1));
  // Neither the quit nor the two failed calls removed this message.
  EXPECT_EQ(m.Message, user + 7);
  // Destroying top also destroys child and grandchild, so only the two top-level windows are
  // named.
  WndAPI->DestroyWindow(top);
  WndAPI->DestroyWindow(other);
  platform::SetThreadQueue(nullptr);
}

}  // namespace
}  // namespace gui
