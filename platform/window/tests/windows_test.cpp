// The window table and what it hands to a windowing backend.
#include "platform/window/windows.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/system_info.h"
#include "platform/window/window_system.h"

namespace platform {
namespace {

// What the backend was asked to do, by window.
std::vector<TWindowHandle>& Calls() {
  static std::vector<TWindowHandle> calls;
  return calls;
}
// The parameters of each Created call.
std::vector<TWindowParams>& Made() {
  static std::vector<TWindowParams> made;
  return made;
}

class BackendCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    Calls().clear();
    Made().clear();
    TWindowBackend backend;
    backend.Created = [](TWindowHandle Window, const TWindowParams& Params) {
      Calls().push_back(Window);
      Made().push_back(Params);
    };
    backend.Destroyed = [](TWindowHandle Window) { Calls().push_back(Window); };
    backend.Moved = [](TWindowHandle Window, const TWindowRect&) { Calls().push_back(Window); };
    backend.Shown = [](TWindowHandle Window, bool) { Calls().push_back(Window); };
    SetWindowBackend(backend);
  }
  void TearDown() override { SetWindowBackend({}); }
};

TEST_F(BackendCalls, TopLevelWindowsReachTheBackendAndBareOnesNever) {
  TWindowParams params;
  params.Rect = {0, 0, 10, 10};
  const TWindowHandle form = CreateWindowHandle(params);
  params.Parent = form;
  const TWindowHandle child = CreateWindowHandle(params);
  ASSERT_NE(child, 0u);
  EXPECT_TRUE(SetWindowRect(child, {1, 1, 5, 5}));
  EXPECT_TRUE(ShowWindowHandle(form, true));
  EXPECT_EQ(Calls(), (std::vector<TWindowHandle>{form, form}));  // created, shown; never the child
  Calls().clear();
  {
    TDumbWindow hidden;
    hidden.SetBounds({0, 0, 16, 16});
    hidden.SetBounds({0, 0, 32, 32});
    ASSERT_NE(hidden.Handle(), 0u);
    EXPECT_TRUE(IsWindowHandle(hidden.Handle()));
    EXPECT_EQ(GetWindowClassName(hidden.Handle()), "TDumbWindow");
    // A window of the layer: its styles, and messages reach its default procedure.
    EXPECT_TRUE(IsWindow(hidden.Handle()));
    EXPECT_EQ(uint32_t(GetWindowLongPtr(hidden.Handle(), GWL_EXSTYLE)) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
    EXPECT_EQ(uint32_t(GetWindowLongPtr(hidden.Handle(), GWL_STYLE)) & WS_POPUP, WS_POPUP);
    EXPECT_TRUE(SetWindowText(hidden.Handle(), u"hidden"));
    EXPECT_EQ(GetWindowText(hidden.Handle()), u"hidden");
    EXPECT_TRUE(ShowWindowHandle(hidden.Handle(), false));
    TWindowRect r;
    EXPECT_TRUE(GetWindowRect(hidden.Handle(), r));
    EXPECT_EQ(r, (TWindowRect{0, 0, 32, 32}));
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(DestroyWindowHandle(form));
  EXPECT_EQ(Calls(), (std::vector<TWindowHandle>{form}));
  EXPECT_FALSE(IsWindowHandle(child));
}

// The placement follows the show commands: minimising a maximised window
// marks it to come back maximised, a restore then maximises it, and any
// other show clears the mark. The backend hears the command it must carry
// out (a restore of a marked window is a maximise).
TEST_F(BackendCalls, AWindowMinimisedFromMaximisedRestoresMaximised) {
  static std::vector<uint32_t> asked;
  asked.clear();
  TWindowBackend backend;
  backend.ShowState = [](TWindowHandle, uint32_t ShowCmd) { asked.push_back(ShowCmd); };
  SetWindowBackend(backend);
  TWindowParams params;
  params.Rect = {0, 0, 10, 10};
  const TWindowHandle form = CreateWindowHandle(params);
  struct TCase {
    uint32_t Show;     // the command given
    uint32_t ShowCmd;  // the placement's afterwards
    bool RestoresMaximized;
  };
  const TCase cases[] = {
      {3, 3, false}, {2, 2, true}, {9, 3, false},  // minimised from maximised, restored maximised
      {6, 6, true},  {7, 7, true}, {1, 1, false},  // another minimise keeps the mark; a normal show drops it
      {2, 2, false}, {9, 9, false},                // minimised from normal, restored normal
  };
  std::vector<uint32_t> expected;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Show);
    ShowWindow(form, c.Show);
    TWindowPlacement placement;
    ASSERT_TRUE(GetWindowPlacement(form, placement));
    EXPECT_EQ(placement.ShowCmd, c.ShowCmd);
    EXPECT_EQ(placement.RestoresMaximized, c.RestoresMaximized);
    expected.push_back(c.ShowCmd);
  }
  EXPECT_EQ(asked, expected);
  EXPECT_TRUE(DestroyWindowHandle(form));
}

// A hidden window answers its messages through the virtual WndProc of its
// object, from its first message (WM_NCCREATE) to its last; once it is
// destroyed, by the object or from outside, the object holds no handle.
class TCountingHiddenWindow final : public TDumbWindow {
 public:
  ~TCountingHiddenWindow() override { DestroyHandle(); }
  std::vector<uint32_t> Seen;

 protected:
  void WndProc(TDumbMessage& Message) override {
    Seen.push_back(Message.Msg);
    if (Message.Msg == WM_USER) {
      Message.Result = intptr_t(Message.WParam + uint64_t(Message.LParam));
      return;
    }
    TDumbWindow::WndProc(Message);
  }
};

TEST(HiddenWindow, MessagesReachTheVirtualWindowProcedure) {
  TCountingHiddenWindow hidden;
  EXPECT_EQ(hidden.Handle(), 0u);
  hidden.HandleNeeded();
  const TWindowHandle window = hidden.Handle();
  ASSERT_NE(window, 0u);
  hidden.HandleNeeded();  // made once
  EXPECT_EQ(hidden.Handle(), window);
  ASSERT_GE(hidden.Seen.size(), 2u);
  EXPECT_EQ(hidden.Seen[0], WM_NCCREATE);
  EXPECT_EQ(hidden.Seen[1], WM_CREATE);
  TWindowRect r;
  ASSERT_TRUE(GetWindowRect(window, r));
  EXPECT_EQ(r, (TWindowRect{0, 0, 0, 0}));
  EXPECT_FALSE(IsWindowShown(window));
  EXPECT_EQ(SendMessage(window, WM_USER, 40, 2), 42);
  // The default part answers as the default procedure does.
  EXPECT_TRUE(SetWindowText(window, u"kept"));
  EXPECT_EQ(GetWindowText(window), u"kept");
  // Destroyed from outside: the handle is cleared, and the object makes a new one when asked.
  hidden.Seen.clear();
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(hidden.Handle(), 0u);
  EXPECT_EQ(hidden.Seen, (std::vector<uint32_t>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(SendMessage(window, WM_USER, 1, 1), 0);
  hidden.SetBounds({0, 0, 8, 8});
  EXPECT_NE(hidden.Handle(), 0u);
  EXPECT_NE(hidden.Handle(), window);
}

TEST(HiddenWindow, TheObjectsEndDestroysItsWindow) {
  TWindowHandle window = 0;
  {
    TCountingHiddenWindow hidden;
    hidden.SetBounds({1, 2, 11, 22});
    window = hidden.Handle();
    ASSERT_TRUE(IsWindow(window));
  }
  EXPECT_FALSE(IsWindow(window));
}

// The system's static class is there to be wrapped: found by name, with a procedure that keeps the text.
TEST(WindowClasses, TheStaticClassIsRegisteredBeforeAnyoneAsks) {
  TWindowClassInfo info;
  ASSERT_TRUE(GetWindowClassInfo(kStaticClassName, info));
  EXPECT_EQ(info.Name, u"STATIC");
  ASSERT_NE(info.WndProc, nullptr);
  EXPECT_FALSE(GetWindowClassInfo(u"NoSuchClassAnywhere", info));
  TCreateWindowArgs args;
  args.ClassName = kStaticClassName;
  args.Caption = u"label";
  const TWindowHandle window = CreateWindowEx(args);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(GetWindowText(window), u"label");
  EXPECT_EQ(GetWindowClassName(window), "STATIC");
  EXPECT_TRUE(DestroyWindow(window));
}

// A window made through the table belongs to the thread that made it, child
// or top-level, like any window: a form hit-testing the window under the
// pointer (a child over it) must find it its own.
TEST_F(BackendCalls, AWindowOfTheTableBelongsToTheThreadThatMadeIt) {
  TWindowParams params;
  params.Rect = {0, 0, 10, 10};
  const TWindowHandle form = CreateWindowHandle(params);
  params.Parent = form;
  const TWindowHandle child = CreateWindowHandle(params);
  ASSERT_NE(child, 0u);
  EXPECT_EQ(GetWindowThreadId(form), CurrentThreadId());
  EXPECT_EQ(GetWindowThreadId(child), CurrentThreadId());
  EXPECT_TRUE(DestroyWindowHandle(form));
  EXPECT_EQ(GetWindowThreadId(child), 0u);
}

intptr_t PlainProc(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  return DefWindowProc(Window, Message, WParam, LParam);
}

// A top-level window made hidden reaches the backend only when it is first
// shown, where it was moved to meanwhile and visible; one never shown never does.
TEST_F(BackendCalls, AHiddenTopLevelWindowGetsItsSystemWindowWhenFirstShown) {
  ASSERT_NE(RegisterWindowClass({u"TLateShown", 0, &PlainProc}), 0);
  TCreateWindowArgs args;
  args.ClassName = u"TLateShown";
  args.Style = WS_POPUP;
  args.Width = args.Height = 20;
  const TWindowHandle late = CreateWindowEx(args), never = CreateWindowEx(args);
  ASSERT_TRUE(late && never);
  EXPECT_TRUE(SetWindowRect(late, {30, 40, 130, 90}));
  EXPECT_FALSE(SetWindowFullScreen(late, true));  // nothing of the system's yet
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(ShowWindow(late, 5));
  ASSERT_EQ(Calls(), (std::vector<TWindowHandle>{late}));
  EXPECT_TRUE(Made()[0].Visible);
  EXPECT_FALSE(Made()[0].Bare);
  EXPECT_EQ(Made()[0].Rect, (TWindowRect{30, 40, 130, 90}));
  Calls().clear();
  // From now on an ordinary system window: hidden, shown and moved through the backend.
  EXPECT_TRUE(ShowWindow(late, 0));
  EXPECT_FALSE(ShowWindow(late, 5));
  EXPECT_TRUE(SetWindowRect(late, {0, 0, 10, 10}));
  EXPECT_EQ(Calls(), (std::vector<TWindowHandle>{late, late, late}));
  EXPECT_EQ(Made().size(), 1u);
  Calls().clear();
  EXPECT_TRUE(DestroyWindow(late));
  EXPECT_TRUE(DestroyWindow(never));
  EXPECT_EQ(Calls(), (std::vector<TWindowHandle>{late}));
  EXPECT_TRUE(UnregisterWindowClass(u"TLateShown"));
}

}  // namespace
}  // namespace platform
