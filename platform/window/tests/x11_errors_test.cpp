#include <gtest/gtest.h>
// After gtest: Xlib's macros (None) clash with its names.
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/window/event_loop.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"
#include "platform/window/window_system.h"

namespace platform {
namespace {

// A protocol error on the window system's own connection (here: a window
// that does not exist) is logged and passed over; Xlib's own handler would
// end the process.
TEST(X11Errors, AnErrorOnTheConnectionIsLoggedAndTheProgramGoesOn) {
  testing_support::TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_TRUE(StartSdlBackend());
  auto* display = static_cast<Display*>(GetWindowBackend().NativeDisplay);
  ASSERT_NE(display, nullptr);
  const uint64_t before = X11ErrorCount();
  XDestroyWindow(display, 0x7FFFFF01);
  XSync(display, False);
  EXPECT_EQ(X11ErrorCount(), before + 1);
  StopSdlBackend();
}

// Errors still unread on the window system's connections when it shuts down
// (here: the wake-ups SDL sends, from the thread that posts, to a window
// another client destroyed, and SDL's own destruction of that window) are
// read as it closes them: they are logged there too, and the program goes on.
TEST(X11Errors, ErrorsReadWhenTheBackendStopsAreLoggedAndTheProgramGoesOn) {
  testing_support::TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  Display* peer = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(StartSdlBackend());
  std::unique_ptr<TEventLoop> loop = NewEventLoop();
  SetThreadQueue(loop.get());
  ASSERT_NE(RegisterWindowClass({u"TGoneForm", 0, &DefWindowProc}), 0);
  TCreateWindowArgs args;
  args.ClassName = u"TGoneForm";
  args.Style = WS_POPUP;
  args.Width = 40;
  args.Height = 30;
  const TWindowHandle window = CreateWindowEx(args);
  ASSERT_NE(window, 0u);
  ShowWindow(window, 5);
  const uint64_t x = X11WindowOf(window);
  ASSERT_NE(x, 0u);
  XDestroyWindow(peer, ::Window(x));
  XSync(peer, False);
  // Posts from another thread while the GUI thread waits: each wakes the
  // wait through the newest window, the one that is gone.
  std::atomic<bool> posting{true};
  std::thread poster([&] {
    while (posting.load()) {
      WakeX11Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  TLoopMessage m;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
       std::chrono::steady_clock::now() < end;)
    loop->WaitMessage(m, 20);
  posting.store(false);
  poster.join();
  const uint64_t before = X11ErrorCount();
  DestroyWindow(window);
  UnregisterWindowClass(u"TGoneForm");
  SetThreadQueue(nullptr);
  loop.reset();
  StopSdlBackend();
  EXPECT_GT(X11ErrorCount(), before);
  XCloseDisplay(peer);
}

}  // namespace
}  // namespace platform
