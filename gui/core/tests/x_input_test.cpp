/*
 * Checks, on an Xvfb server of its own with real windows, that a wheel turn goes to the window
 * under the pointer and not to the focused one. The test's thread runs the application's loop
 * while a second thread drives xdotool; the window procedure records what arrives and ends the
 * loop. The environment must be set before the SDL backend starts, and the backend stops after the
 * application is freed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "gui/core/win_application.h"
#include "gui/core/wnd_api.h"
#include "platform/window/input_messages.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"

namespace gui {
namespace {

struct TWheel {
  HWND Window;
  uint64_t WParam;
  int64_t LParam;
};
std::vector<TWheel> g_Wheels;
TWinApplication* g_App = nullptr;
// Atomic because the loop's thread sets it while the tool thread polls it; g_Wheels needs no lock,
// being used on the loop's thread only.
std::atomic<bool> g_XInputWheeled{false};

intptr_t XInputWheelProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  if (Msg == platform::WM_MOUSEWHEEL) {
    g_Wheels.push_back({Window, WParam, LParam});
    g_XInputWheeled.store(true);
    g_App->Terminate();
  }
  return platform::DefWindowProc(Window, Msg, WParam, LParam);
}

// The wheel turned over a second window of the thread while the first has
// the keyboard: the loop hands the message to the window under the pointer.
TEST(XInputLoop, AWheelOverASecondWindowOfTheThreadGoesToIt) {
  platform::testing_support::TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_TRUE(platform::StartSdlBackend());
  {
    g_App = core::Create<TWinApplication>();
    g_App->Initialize();
    g_Wheels.clear();
    g_XInputWheeled.store(false);
    ASSERT_NE(WndAPI->RegisterClass({u"TXWheelTest", 0, &XInputWheelProc}), 0);
    TWndCreateParams p;
    p.ClassName = u"TXWheelTest";
    p.Style = platform::WS_VISIBLE | platform::WS_POPUP;
    p.X = p.Y = 50;
    p.Width = p.Height = 200;
    const HWND focused = WndAPI->CreateWindow(p, nullptr);
    // The windows span x 50 to 249 and 500 to 699, so the pointer at (600, 100) lies in the second
    // one only.
    p.X = 500;
    const HWND under = WndAPI->CreateWindow(p, nullptr);
    for (int i = 0; i < 20; ++i) g_App->WaitAndProcessMessage(10);
    const std::string command = "DISPLAY=" + server.Display() + " xdotool windowfocus --sync " +
                                std::to_string(platform::X11WindowOf(focused)) +
                                " mousemove 600 100 sleep 0.2 click 5 >/dev/null 2>&1";
    std::atomic<int> status{-1};
    // std::system blocks until the tool ends, so it runs apart while this thread pumps messages
    // for the windows.
    std::thread tool([&] {
      status.store(std::system(command.c_str()));
      // Ends the loop also when no wheel message came.
      for (int i = 0; i < 50 && !g_XInputWheeled.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      g_App->Terminate();
    });
    g_App->Run();
    tool.join();
    EXPECT_EQ(status.load(), 0);
    ASSERT_EQ(g_Wheels.size(), 1u);
    EXPECT_EQ(g_Wheels[0].Window, under);
    // Button 5 is one notch down in X, hence a single message with -120.
    EXPECT_EQ(g_Wheels[0].WParam, platform::WheelParam(-120, 0));
    EXPECT_EQ(g_Wheels[0].LParam, platform::MakePointParam(600, 100));
    WndAPI->DestroyWindow(focused);
    WndAPI->DestroyWindow(under);
    EXPECT_TRUE(WndAPI->UnregisterClass(u"TXWheelTest"));
    g_App->Free();
    g_App = nullptr;
    core::FreeMultiTimer();
    core::FreePostman();
  }
  platform::StopSdlBackend();
}

}  // namespace
}  // namespace gui
