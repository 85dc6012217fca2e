// The base of this folder's real-window suites: one X session per suite
// (Xvfb at the suite's pixels per inch, openbox, the SDL backend, from
// gui/core/tests/x11_session.h) with the drawn forms' drawer hooks
// installed while it lives, and the loop helpers every test drives the
// form with, and the screen reads (ImageMagick's import) they check it by.
// A suite calls StartDesktop in SetUpTestSuite and StopDesktop in
// TearDownTestSuite; its SetUp makes App. Every wait is bounded.
// Threads: the test's thread (Tool runs xdotool on a thread of its own
// while the loop keeps going).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/types.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/tests/x11_session.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "render3d/dev3d_drawer.h"

namespace controls::x11_forms {

class TX11FormTest : public ::testing::Test {
 protected:
  static void StartDesktop(int Dpi) {
    Session().Start(Dpi);
    LastPointer() = {-1, -1};  // a new server: the pointer is nowhere known
    SavedHook() = render3d::FormDrawerHook();
    gui::InstallDrawFormHooks();
  }
  static void StopDesktop() {
    render3d::RemoveDirect3DFormDrawerHook();
    render3d::InstallFormDrawerHook(SavedHook());
    Session().Stop();
  }
  static bool DesktopReady() { return Session().Ready(); }
  // The X display the suite runs on (":N").
  static std::string Display() { return Session().Display(); }

  // Makes App and reads the screens, as a suite's SetUp starts.
  void StartApplication() {
    App = core::Create<gui::TWinApplication>();
    App->Initialize();
    gui::GetScreen()->Refresh();
  }
  // Ends App and the services the loop started (timers, postman), as a
  // suite's TearDown ends.
  void EndApplication() {
    if (!App->Finalised()) App->Finalize();
    App->Free();
    App = nullptr;
    core::FreeMultiTimer();
    core::FreePostman();
  }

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
  // Command's output (through Shell), run on a thread of its own while the
  // loop keeps going: for tools that wait on this program (xdotool's
  // --sync, xclip -o). Waits at most 12 s (Shell's own limit is 10 s).
  std::string Pumping(const std::string& Command) {
    std::atomic<bool> done{false};
    std::string out;
    std::thread tool([&] {
      out = gui::x11_desktop::Shell(Command);
      done.store(true);
    });
    PumpUntil([&] { return done.load(); }, 12000);
    tool.join();
    return out;
  }
  // xdotool's words, run while the loop keeps going; then ToolSettleMs of loop.
  void Tool(const std::string& Words) {
    Pumping("xdotool " + Words);
    Pump(ToolSettleMs);
  }

  // Moves the pointer to Control's point (X, Y). A move to where the last
  // one left it is skipped: xdotool's --sync would wait for a motion that
  // never comes.
  void PointAt(gui::TFrameControl* Control, int32_t X, int32_t Y) {
    const core::TPoint p = Control->ClientToDevice(X, Y);
    if (p == LastPointer()) return;
    LastPointer() = p;
    Tool("mousemove --sync " + std::to_string(p.X) + " " + std::to_string(p.Y));
  }

  // Runs the loop until the window manager has mapped window Id (its
  // WM_STATE is Normal) or Ms milliseconds; whether it has.
  bool WaitMapped(unsigned long Id, int32_t Ms = 10000) {
    const std::string command = "xprop -id " + std::to_string(Id) + " WM_STATE";
    return PumpUntil([&] { return gui::x11_desktop::Shell(command).find("Normal") != std::string::npos; },
                     Ms);
  }
  // Makes window Id the active one and gives it the keyboard.
  static void Activate(unsigned long Id) {
    gui::x11_desktop::Shell("xdotool windowactivate --sync " + std::to_string(Id) + " windowfocus --sync " +
                            std::to_string(Id));
  }

  // Command's standard output; empty when it cannot run. Command bounds its
  // own time (e.g. through timeout).
  static std::vector<uint8_t> CommandBytes(const std::string& Command) {
    std::vector<uint8_t> out;
    if (FILE* p = popen(Command.c_str(), "r")) {
      uint8_t buffer[65536];
      while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.insert(out.end(), buffer, buffer + n);
      pclose(p);
    }
    return out;
  }
  // Window Id's pixels as 0xRRGGBB, rows top first, read by ImageMagick's
  // import: all of it, or the W x H pixels from (X, Y) on. Empty when
  // import fails.
  static std::vector<uint32_t> ImportedPixels(unsigned long Id) { return ImportRgb(Id, ""); }
  static std::vector<uint32_t> ImportedPixels(unsigned long Id, int32_t X, int32_t Y, int32_t W, int32_t H) {
    return ImportRgb(Id, " -crop " + std::to_string(W) + "x" + std::to_string(H) + "+" + std::to_string(X) +
                             "+" + std::to_string(Y));
  }

  gui::TWinApplication* App = nullptr;  // made by the suite's SetUp
  int32_t ToolSettleMs = 300;

 private:
  static std::vector<uint32_t> ImportRgb(unsigned long Id, const std::string& Crop) {
    const std::vector<uint8_t> rgb =
        CommandBytes("timeout 10 import -window " + std::to_string(Id) + Crop + " -depth 8 rgb:-");
    std::vector<uint32_t> out;
    out.reserve(rgb.size() / 3);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      out.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return out;
  }
  static gui::x11_desktop::TX11Session& Session() {
    static gui::x11_desktop::TX11Session session;
    return session;
  }
  static core::TPoint& LastPointer() {
    static core::TPoint point{-1, -1};
    return point;
  }
  static render3d::TFormDrawerHook& SavedHook() {
    static render3d::TFormDrawerHook hook = nullptr;
    return hook;
  }
};

}  // namespace controls::x11_forms
