#include <gtest/gtest.h>
// After gtest: Xlib's macros (None) clash with its names.
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"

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

}  // namespace
}  // namespace platform
