// What the window manager asks of a window, as it asks it on a real X
// server: a close request sent the way a window manager sends it (the
// WM_DELETE_WINDOW protocol message) through a connection of the test's own.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool ...) would break GoogleTest's headers: after them.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "platform/window/event_loop.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"
#include "platform/window/window_manager_hints.h"
#include "platform/window/window_system.h"
#include "platform/window/windows.h"

namespace platform {
namespace {

using testing_support::TXvfb;

int g_Closes = 0;

intptr_t CountingProc(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  if (Message == WM_CLOSE) {
    ++g_Closes;
    return 0;
  }
  return DefWindowProc(Window, Message, WParam, LParam);
}

class WindowManagerEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    Server = std::make_unique<TXvfb>();
    ASSERT_FALSE(Server->Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", Server->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Peer = XOpenDisplay(Server->Display().c_str());
    ASSERT_NE(Peer, nullptr);
    ASSERT_TRUE(StartSdlBackend());
    Loop = NewEventLoop();
    SetThreadQueue(Loop.get());
    ASSERT_NE(RegisterWindowClass({u"TManagedForm", 0, &CountingProc}), 0);
    g_Closes = 0;
  }
  void TearDown() override {
    if (Window) DestroyWindow(Window);
    UnregisterWindowClass(u"TManagedForm");
    SetThreadQueue(nullptr);
    Loop.reset();
    StopSdlBackend();
    if (Peer) XCloseDisplay(Peer);
  }
  // Runs the loop for Ms milliseconds.
  void Pump(int32_t Ms) {
    TLoopMessage m;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
         std::chrono::steady_clock::now() < end;)
      Loop->WaitMessage(m, 10);
  }
  // The close request of a window manager.
  void AskToClose(uint64_t X) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = ::Window(X);
    e.xclient.message_type = XInternAtom(Peer, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(Peer, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(Peer, ::Window(X), False, NoEventMask, &e);
    XSync(Peer, False);
  }

  std::unique_ptr<TXvfb> Server;
  Display* Peer = nullptr;
  std::unique_ptr<TEventLoop> Loop;
  TWindowHandle Window = 0;
};

// A disabled window (the owner of a modal one) is not closed by the user,
// even though the window manager still offers its close button.
TEST_F(WindowManagerEvents, ADisabledWindowHearsNoCloseRequest) {
  TCreateWindowArgs args;
  args.ClassName = u"TManagedForm";
  args.Style = WS_POPUP;
  args.X = 20;
  args.Y = 30;
  args.Width = 120;
  args.Height = 80;
  Window = CreateWindowEx(args);
  ASSERT_NE(Window, 0u);
  ASSERT_TRUE(SetWindowManagerHints(Window, TWindowManagerHints{}));
  ShowWindow(Window, 5);
  const uint64_t x = X11WindowOf(Window);
  ASSERT_NE(x, 0u);
  Pump(100);
  AskToClose(x);
  Pump(300);
  EXPECT_EQ(g_Closes, 1);  // enabled: the request arrives
  EnableWindow(Window, false);
  AskToClose(x);
  Pump(300);
  EXPECT_EQ(g_Closes, 1);
  EnableWindow(Window, true);
  AskToClose(x);
  Pump(300);
  EXPECT_EQ(g_Closes, 2);
}

}  // namespace
}  // namespace platform
