/*
 * These tests drive the window layer through its public calls on one thread, with window
 * procedures that log or interfere. The fixture registers a class whose procedure appends destroy
 * and focus messages to a shared log, naming windows through a shared map, and the tests compare
 * that log, or the state read back, with what they expect. Each test has to destroy its windows
 * before it ends, because the fixture's teardown expects the class to unregister, which is refused
 * while windows of it live.
 */
#include "platform/window/window_system.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

std::vector<std::string> g_SystemLog;
// Lookups use operator[], so a handle without a name logs as an empty string instead of failing.
std::map<TWindowHandle, std::string> g_Names;

intptr_t LoggingProc(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  if (Message == WM_DESTROY || Message == WM_NCDESTROY)
    g_SystemLog.push_back((Message == WM_DESTROY ? "destroy " : "ncdestroy ") + g_Names[Window]);
  // WParam of a focus message is the other window: the one losing the focus for WM_SETFOCUS, the
  // one gaining it for WM_KILLFOCUS, 0 if there is none.
  if (Message == WM_SETFOCUS || Message == WM_KILLFOCUS)
    g_SystemLog.push_back((Message == WM_SETFOCUS ? "setfocus " : "killfocus ") + g_Names[Window] + " " +
                    g_Names[TWindowHandle(WParam)]);
  // Logged messages are passed on too: the tests rely on default handling, such as WM_CLOSE
  // destroying the window.
  return DefWindowProc(Window, Message, WParam, LParam);
}

class WindowSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    g_SystemLog.clear();
    g_Names.clear();
    ASSERT_NE(RegisterWindowClass({u"TestClass", 0, &LoggingProc}), 0);
  }
  void TearDown() override { EXPECT_TRUE(UnregisterWindowClass(u"TestClass")); }
  TWindowHandle Make(const std::string& Name, TWindowHandle Parent = 0, uint32_t Style = 0) {
    TCreateWindowArgs args;
    args.ClassName = u"TestClass";
    args.Caption = u"caption";
    args.Style = Style | (Parent ? WS_CHILD : 0);
    args.Parent = Parent;
    args.Width = 100;
    args.Height = 50;
    const TWindowHandle w = CreateWindowEx(args);
    // The name is known only once creation has returned, so a message logged during creation would
    // carry an empty name.
    g_Names[w] = Name;
    return w;
  }
};

TEST_F(WindowSystem, DestroyGoesParentFirstThenNcDestroyChildrenFirst) {
  const TWindowHandle top = Make("top"), a = Make("a", top), b = Make("b", a);
  ASSERT_TRUE(top && a && b);
  ASSERT_TRUE(DestroyWindow(top));
  // For the chain top > a > b, WM_DESTROY travels down before any WM_NCDESTROY is sent, and those
  // come back up from b to top.
  EXPECT_EQ(g_SystemLog, (std::vector<std::string>{"destroy top", "destroy a", "destroy b", "ncdestroy b",
                                             "ncdestroy a", "ncdestroy top"}));
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(b));
  // A later window never gets a freed handle back.
  const TWindowHandle next = Make("next");
  EXPECT_NE(next, top);
  EXPECT_NE(next, a);
  EXPECT_NE(next, b);
  DestroyWindow(next);
}

TEST_F(WindowSystem, LongsTextEnableAndClasses) {
  const TWindowHandle top = Make("top"), child = Make("child", top, WS_DISABLED);
  EXPECT_EQ(GetWindowLongPtr(top, GWLP_WNDPROC), reinterpret_cast<intptr_t>(&LoggingProc));
  EXPECT_EQ(GetWindowLongPtr(child, GWLP_HWNDPARENT), intptr_t(top));
  EXPECT_TRUE(GetWindowLongPtr(child, GWL_STYLE) & WS_CHILD);
  // The result is the previous value, 0 here because no extended style was set.
  EXPECT_EQ(SetWindowLongPtr(top, GWL_EXSTYLE, WS_EX_TOOLWINDOW), 0);
  EXPECT_EQ(GetWindowLongPtr(top, GWL_EXSTYLE), intptr_t(WS_EX_TOOLWINDOW));
  EXPECT_EQ(GetWindowText(top), u"caption");
  EXPECT_TRUE(SetWindowText(top, u"other"));
  EXPECT_EQ(GetWindowText(top), u"other");
  EXPECT_FALSE(IsWindowEnabled(child));
  EXPECT_TRUE(EnableWindow(child, true));
  EXPECT_TRUE(IsWindowEnabled(child));
  EXPECT_EQ(RegisterWindowClass({u"TestClass", 0, &LoggingProc}), 0);  // taken
  EXPECT_FALSE(UnregisterWindowClass(u"TestClass"));                   // windows of it live
  // The capture sits on the child while its parent is closed, so destroying a tree must release a
  // capture held by a descendant.
  SetCapture(child);
  SendMessage(top, WM_CLOSE, 0, 0);  // the default destroys
  EXPECT_FALSE(IsWindow(top));
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_EQ(GetWindowLongPtr(top, GWL_STYLE), 0);
  TCreateWindowArgs unknown;
  unknown.ClassName = u"NoSuchClass";
  EXPECT_EQ(CreateWindowEx(unknown), 0u);
}

TEST_F(WindowSystem, PostedMessagesCarryTheirWindowToTheThreadsQueue) {
  const TWindowHandle top = Make("top");
  EXPECT_FALSE(PostMessage(top, WM_USER, 1, 2));  // no queue yet
  auto loop = NewHeadlessEventLoop();
  // The thread gets a raw pointer while the local variable keeps ownership, so it is detached
  // below before the loop goes out of scope.
  SetThreadQueue(loop.get());
  EXPECT_TRUE(PostMessage(top, WM_USER, 1, 2));
  // The quit message comes out after the earlier post, with the exit code 3 in WParam and no
  // window.
  EXPECT_TRUE(PostQuitMessage(3));
  TLoopMessage m;
  ASSERT_TRUE(loop->PeekMessage(m));
  EXPECT_EQ(m.Window, top);
  EXPECT_EQ(m.Message, WM_USER);
  EXPECT_EQ(m.WParam, 1u);
  ASSERT_TRUE(loop->PeekMessage(m));
  EXPECT_EQ(m.Message, WM_QUIT);
  EXPECT_EQ(m.WParam, 3u);
  EXPECT_EQ(m.Window, 0u);
  SetThreadQueue(nullptr);
  EXPECT_FALSE(PostMessage(top, WM_USER, 1, 2));
  DestroyWindow(top);
  EXPECT_FALSE(PostMessage(top, WM_USER, 1, 2));
}

TEST_F(WindowSystem, TheFocusMovesWithItsMessagesAndKeysFollowItInsideItsTopLevelWindow) {
  const TWindowHandle top = Make("top"), child = Make("child", top), inner = Make("inner", child);
  const TWindowHandle other = Make("other");
  // Handle 0 gets a name so that "no window" is readable in the log.
  g_Names[0] = "none";
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_EQ(KeyboardTarget(top), top);
  // The result is the window that had the focus before. It is 0 both when none had it and on
  // refusal, so the refusals below also check GetFocus.
  EXPECT_EQ(SetFocus(inner), 0u);
  EXPECT_EQ(SetFocus(inner), inner);  // the same window: no messages
  EXPECT_EQ(SetFocus(child), inner);
  EXPECT_EQ(GetFocus(), child);
  // Three calls give three lines: the first has no loser, the second changes nothing, and the
  // third tells inner of its loss before child of its gain.
  EXPECT_EQ(g_SystemLog, (std::vector<std::string>{"setfocus inner none", "killfocus inner child", "setfocus child inner"}));
  // Keys of the top-level window go to the focus inside it; another top-level window keeps its own.
  EXPECT_EQ(KeyboardTarget(top), child);
  EXPECT_EQ(KeyboardTarget(other), other);
  EXPECT_EQ(KeyboardTarget(TWindowHandle(0x7FFFFFF0)), 0u);
  EXPECT_EQ(SetFocus(TWindowHandle(0x7FFFFFF0)), 0u);  // refused
  EXPECT_EQ(GetFocus(), child);
  // Another thread cannot take this thread's window.
  TWindowHandle fromThread = 1;
  // The variable starts at 1, so the 0 expected next must come from this call; the join completes
  // the write before it is read.
  std::thread([&] { fromThread = SetFocus(inner); }).join();
  EXPECT_EQ(fromThread, 0u);
  EXPECT_EQ(GetFocus(), child);
  g_SystemLog.clear();
  // The focused window itself goes, which clears the focus, so keys for top fall back to top.
  ASSERT_TRUE(DestroyWindow(child));
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_EQ(KeyboardTarget(top), top);
  EXPECT_EQ(SetFocus(other), 0u);
  EXPECT_EQ(SetFocus(0), other);
  EXPECT_EQ(GetFocus(), 0u);
  DestroyWindow(top);
  DestroyWindow(other);
}

intptr_t CaptureWhenDestroyed(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  // Taking the capture again at WM_NCDESTROY means that a release done only before that message
  // would not be enough.
  if (Message == WM_DESTROY || Message == WM_NCDESTROY) SetCapture(Window);
  return DefWindowProc(Window, Message, WParam, LParam);
}

// A window (or a child of it) taking the capture from its destroy messages
// does not keep it once it is gone.
TEST_F(WindowSystem, AWindowTakingTheCaptureWhileItIsDestroyedDoesNotKeepIt) {
  ASSERT_NE(RegisterWindowClass({u"CaptureClass", 0, &CaptureWhenDestroyed}), 0);
  TCreateWindowArgs args;
  args.ClassName = u"CaptureClass";
  const TWindowHandle top = CreateWindowEx(args);
  args.Style = WS_CHILD;
  args.Parent = top;
  const TWindowHandle child = CreateWindowEx(args);
  ASSERT_TRUE(top && child);
  ASSERT_TRUE(DestroyWindow(child));
  EXPECT_EQ(GetCapture(), 0u);
  SetCapture(top);
  ASSERT_TRUE(DestroyWindow(top));
  EXPECT_FALSE(IsWindow(top));
  EXPECT_EQ(GetCapture(), 0u);
  // The fixture's teardown removes only its own class, so this one is unregistered here, after
  // both its windows are gone.
  EXPECT_TRUE(UnregisterWindowClass(u"CaptureClass"));
}

}  // namespace
}  // namespace platform
