// The editor's main window on a real X server with a window manager (Xvfb
// and openbox), at 96 and at 144 pixels per inch: one window, its least
// size held against a resize by another program, and its close through the
// window manager ending the message loop. The X side is read with the
// desktop's own tools (wmctrl, xdotool, xwininfo, xprop). Every wait is
// bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "editor/main/editor_start.h"
#include "gui/core/form_services.h"
#include "gui/core/screen.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/tests/x11_session.h"
#include "gui/core/win_application.h"
#include "gui/core/win_forms.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"

namespace editor {
namespace {

using namespace gui::x11_desktop;

// Set once a suite of this process has shown the window.
bool ProcessSawAnotherServer = false;

void MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }
gui::TFormServices* AllocWindowServices(uint8_t Kind) {
  return core::Create<gui::TDrawFormServices>(Kind, &MakeController);
}

// One server per suite; Dpi is the server's resolution.
template <int Dpi>
class MainWindowOnX : public ::testing::Test {
 protected:
  static inline gui::x11_desktop::TX11Session Session;

  static void SetUpTestSuite() { Session.Start(Dpi); }
  static void TearDownTestSuite() { Session.Stop(); }

  void SetUp() override {
    ASSERT_TRUE(Session.Ready()) << "Xvfb, openbox or the SDL backend did not start";
    App = core::Create<gui::TWinApplication>();
    App->Initialize();
    gui::GetScreen()->Refresh();
    Previous = gui::SetAllocFormFunc(&AllocWindowServices);
  }
  void TearDown() override {
    if (!App) return;
    gui::SetAllocFormFunc(Previous);
    if (!App->Finalised()) App->Finalize();
    App->Free();
    core::FreeMultiTimer();
    core::FreePostman();
    gui::ReleaseSharedControlStyles();
  }

  // Runs the loop until Done or Ms milliseconds have passed; Done's last answer.
  bool PumpUntil(const std::function<bool()>& Done, int32_t Ms) {
    for (auto end = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < end;) {
      App->ProcessMessages();
      if (Done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Done();
  }

  void RunTheMainWindow() {
    const core::TPoint ppi = gui::GetScreen()->GetPixelsPerInch();
    // The screen reads its resolution once per process (a desktop keeps
    // its own): ctest runs each suite in a process of its own.
    if (ppi.X != Dpi && ProcessSawAnotherServer)
      GTEST_SKIP() << "this process read the resolution of an earlier server; run the suite alone";
    ProcessSawAnotherServer = true;
    ASSERT_EQ(ppi.X, Dpi);
    const int32_t minW = kMainWindowMinWidth * Dpi / 96, minH = kMainWindowMinHeight * Dpi / 96;
    core::TRef<gui::TFormServices> services = StartEditor();
    ASSERT_TRUE(services);
    EXPECT_EQ(services->Name, u"MainWindow");
    EXPECT_EQ(services->MinWidth, minW);
    EXPECT_EQ(services->MinHeight, minH);
    auto* drawn = static_cast<gui::TDrawFormServices*>(services.Get());
    ASSERT_NE(drawn->Form, nullptr);
    const std::string x = std::to_string(platform::X11WindowOf(drawn->Form->Controller()->GetHandle()));
    ASSERT_TRUE(PumpUntil([&] { return Shell("xprop -id " + x + " _NET_FRAME_EXTENTS").find("=") != std::string::npos; },
                          10000))
        << "the window manager did not frame the window";
    PumpUntil([] { return false; }, 200);
    // One window on the desktop, and it is visible.
    const std::string clients = Shell("wmctrl -l");
    size_t windows = 0;
    for (size_t at = clients.find("0x"); at != std::string::npos; at = clients.find("\n0x", at + 1)) ++windows;
    EXPECT_EQ(windows, 1u) << clients;
    EXPECT_NE(Shell("xwininfo -id " + x).find("IsViewable"), std::string::npos);
    EXPECT_NE(Shell("xprop -id " + x + " WM_NORMAL_HINTS")
                  .find("minimum size: " + std::to_string(minW) + " by " + std::to_string(minH)),
              std::string::npos)
        << Shell("xprop -id " + x + " WM_NORMAL_HINTS");
    // Another program shrinks it: it stays at its least size.
    // The manager may take its time on a loaded machine: the size is read
    // until it settles at the least size (a window let to 200 x 200 never does).
    Shell("xdotool windowsize " + x + " 200 200");
    PumpUntil([&] { return WinInfo(std::stoul(x), "Width") == minW && WinInfo(std::stoul(x), "Height") == minH; },
              10000);
    EXPECT_EQ(WinInfo(std::stoul(x), "Width"), minW);
    EXPECT_EQ(WinInfo(std::stoul(x), "Height"), minH);
    // Closed through the window manager: the form goes and the loop ends.
    EXPECT_FALSE(App->Terminated());
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(x));
    Shell(std::string("wmctrl -i -c ") + hex);
    EXPECT_TRUE(PumpUntil([&] { return App->Terminated(); }, 10000)) << "the message loop did not end";
    EXPECT_EQ(drawn->Form, nullptr);
    EXPECT_FALSE(services->GetVisible());
    services.Reset();
  }

  gui::TWinApplication* App = nullptr;
  gui::TAllocFormFunc Previous = nullptr;
};

using MainWindowX11 = MainWindowOnX<96>;

// The start's answer dropped at once: the window stays (the form holds
// itself while shown) until the window manager closes it; then the form, its
// tree and its services are gone and the loop ends.
TEST_F(MainWindowX11, TheWindowOutlivesTheStartsAnswerAndItsCloseFreesTheTree) {
  unsigned long x = 0;
  {
    core::TRef<gui::TFormServices> services = StartEditor();
    ASSERT_TRUE(services);
    auto* drawn = static_cast<gui::TDrawFormServices*>(services.Get());
    ASSERT_NE(drawn->Form, nullptr);
    x = platform::X11WindowOf(drawn->Form->Controller()->GetHandle());
  }
  const std::string id = std::to_string(x);
  ASSERT_TRUE(PumpUntil([&] { return Shell("xprop -id " + id + " _NET_FRAME_EXTENTS").find("=") != std::string::npos; },
                        10000))
      << "the window manager did not frame the window";
  PumpUntil([] { return false; }, 300);
  EXPECT_FALSE(App->Terminated());
  EXPECT_NE(Shell("xwininfo -id " + id).find("IsViewable"), std::string::npos);
  EXPECT_EQ(gui::TFormServices::LiveCount(), 1);
  EXPECT_EQ(core::LiveInstanceCountOf("TMainFrame"), 1u);
  EXPECT_EQ(core::LiveInstanceCountOf("TRootControl"), 1u);
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lx", x);
  Shell(std::string("wmctrl -i -c ") + hex);
  EXPECT_TRUE(PumpUntil([&] { return App->Terminated(); }, 10000)) << "the message loop did not end";
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(gui::TFormServices::LiveCount(), 0);
  for (const char* name : {"TMainFrame", "TRootControl", "TServiceForm", "TDrawFormServices", "TRootTag"})
    EXPECT_EQ(core::LiveInstanceCountOf(name), 0u) << name;
}
using MainWindowX11HighDpi = MainWindowOnX<144>;

TEST_F(MainWindowX11, OpensAtItsLeastSizeAndClosingEndsTheLoop) { RunTheMainWindow(); }
TEST_F(MainWindowX11HighDpi, OpensAtItsScaledLeastSizeAndClosingEndsTheLoop) { RunTheMainWindow(); }

}  // namespace
}  // namespace editor
