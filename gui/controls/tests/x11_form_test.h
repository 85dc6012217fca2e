// The base of this folder's real-window suites: one X session per suite
// (Xvfb at the suite's pixels per inch, openbox, the SDL backend, from
// gui/core/tests/x11_session.h) with the drawn forms' drawer hooks
// installed while it lives, and the loop helpers every test drives the
// form with. A suite calls StartDesktop in SetUpTestSuite and StopDesktop
// in TearDownTestSuite; its SetUp makes App. Every wait is bounded.
// Threads: the test's thread (Tool runs xdotool on a thread of its own
// while the loop keeps going).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "gui/core/win_draw_forms.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/tests/x11_session.h"
#include "gui/core/win_application.h"
#include "render3d/dev3d_drawer.h"

namespace controls::x11_forms {

class TX11FormTest : public ::testing::Test {
 protected:
  static void StartDesktop(int Dpi) {
    Session().Start(Dpi);
    SavedHook() = render3d::FormDrawerHook();
    gui::InstallDrawFormHooks();
  }
  static void StopDesktop() {
    render3d::RemoveDirect3DFormDrawerHook();
    render3d::InstallFormDrawerHook(SavedHook());
    Session().Stop();
  }
  static bool DesktopReady() { return Session().Ready(); }

  // Runs the loop for Ms milliseconds.
  void Pump(int32_t Ms) { PumpUntil([] { return false; }, Ms); }
  // Runs the loop until Done or Ms milliseconds; Done's last answer.
  bool PumpUntil(const std::function<bool()>& Done, int32_t Ms) {
    for (auto end = gui::x11_desktop::Clock::now() + std::chrono::milliseconds(Ms);
         gui::x11_desktop::Clock::now() < end;) {
      App->ProcessMessages();
      if (Done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Done();
  }
  // xdotool's words, run while the loop keeps going; then ToolSettleMs of loop.
  void Tool(const std::string& Words) {
    std::atomic<bool> done{false};
    std::thread tool([&] {
      gui::x11_desktop::Shell("xdotool " + Words);
      done.store(true);
    });
    PumpUntil([&] { return done.load(); }, 12000);
    tool.join();
    Pump(ToolSettleMs);
  }

  gui::TWinApplication* App = nullptr;  // made by the suite's SetUp
  int32_t ToolSettleMs = 300;

 private:
  static gui::x11_desktop::TX11Session& Session() {
    static gui::x11_desktop::TX11Session session;
    return session;
  }
  static render3d::TFormDrawerHook& SavedHook() {
    static render3d::TFormDrawerHook hook = nullptr;
    return hook;
  }
};

}  // namespace controls::x11_forms
