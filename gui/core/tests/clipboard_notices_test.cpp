/*
 * Checks clipboard notices against a real X server: a private Xvfb display, the SDL backend on it,
 * and xclip as the other program. The change comes in while the application's message loop is
 * pumped, and each notifier's OnNotify records an id. Teardown runs against the order of set-up:
 * notifiers, application, timer and postman, then the backend.
 */
#include "platform/window/clipboard_notices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "gui/core/win_application.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"

namespace gui {
namespace {

// A program outside sets the clipboard: every notifier hears of it once, oldest first.
TEST(ClipboardNotices, XclipFromOutsideCallsEachNotifierOnceOldestFirst) {
  // Declared first so that the display outlives everything connected to it.
  platform::testing_support::TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  // SDL reads both variables when it starts, so they must be set before StartSdlBackend.
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_TRUE(platform::StartSdlBackend());
  {
    auto* app = core::Create<TWinApplication>();
    app->Initialize();
    std::vector<int32_t> calls;
    // Both sinks append to one list, which therefore shows the order as well as the number of
    // calls.
    struct TSink {
      std::vector<int32_t>* Calls;
      int32_t Id;
      void Notified(TClipbrdNotifier*) { Calls->push_back(Id); }
    } a{&calls, 1}, b{&calls, 2};
    auto* first = core::Create<TClipbrdNotifier>();
    first->OnNotify = TClipbrdNotifier::TNotifyMethod::Of<&TSink::Notified>(&a);
    auto* second = core::Create<TClipbrdNotifier>();
    second->OnNotify = TClipbrdNotifier::TNotifyMethod::Of<&TSink::Notified>(&b);
    app->ProcessMessages();
    // xclip stays to serve the selection; it ends with the server.
    const std::string command = "printf 'hello' | DISPLAY=" + server.Display() +
                                " xclip -selection clipboard -i -loops 1 >/dev/null 2>&1 &";
    // With the trailing & the shell returns at once, so 0 does not prove that xclip worked; the
    // deadline below catches that.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls.size() < 2 && std::chrono::steady_clock::now() < deadline) {
      app->WaitAndProcessMessage(100);
    }
    // Late duplicates would show now.
    for (int i = 0; i < 5; ++i) app->WaitAndProcessMessage(20);
    EXPECT_EQ(calls, (std::vector<int32_t>{1, 2}));
    first->Free();
    second->Free();
    EXPECT_EQ(platform::ClipboardListenerCount(), 0);
    app->Finalize();
    app->Free();
    core::FreeMultiTimer();
    core::FreePostman();
  }
  platform::StopSdlBackend();
}

}  // namespace
}  // namespace gui
