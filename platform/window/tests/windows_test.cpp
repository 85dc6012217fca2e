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
