// Control hints on a real desktop (Xvfb and openbox), its screen split by
// xrandr into two monitors: after xdotool rests the mouse on a control, the
// popup window exists in the window tree (xwininfo), 16 pixels below the
// cursor, and xdotool's active window is still the control's form; near
// the right edge the popup lies inside the work area of the monitor under
// the cursor, as xrandr and the root's _NET_WORKAREA give it. Every wait is
// bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/win_forms.h"
#include "gui/lists/control_hints.h"
#include "platform/window/sdl_backend.h"

namespace lists {
// Named apart: the test files of this program share unity batches.
namespace control_hints_x11 {

using namespace gui::x11_desktop;

void HintMakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }
gui::TFormServices* AllocHintWindow(uint8_t Kind) {
  return core::Create<gui::TDrawFormServices>(Kind, &HintMakeController);
}

unsigned long XOf(gui::TFormServices* Services) {
  auto* s = dynamic_cast<gui::TDrawFormServices*>(Services);
  return s && s->Form ? (unsigned long)platform::X11WindowOf(s->Form->Controller()->GetHandle()) : 0;
}

class ControlHintsX11 : public controls::x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() {
    StartDesktop(96);
    if (!DesktopReady()) return;
    // Two monitors side by side; the backend reads the monitors when it
    // starts, so it starts again after the split.
    Shell("xrandr --setmonitor xyl-left 500/132x720/190+0+0 screen");
    Shell("xrandr --setmonitor xyl-right 780/206x720/190+500+0 none");
    platform::StopSdlBackend();
    Restarted() = platform::StartSdlBackend();
  }
  static void TearDownTestSuite() { StopDesktop(); }
  static bool& Restarted() {
    static bool restarted = false;
    return restarted;
  }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady() && Restarted()) << "Xvfb, openbox or the SDL backend did not start";
    StartApplication();
    Previous = gui::SetAllocFormFunc(&AllocHintWindow);
  }
  void TearDown() override {
    if (!App) return;
    Control = nullptr;
    Main.Reset();
    Pump(100);
    EXPECT_EQ(gui::TFormServices::LiveCount(), 0);
    gui::SetAllocFormFunc(Previous);
    gui::ReleaseSharedControlStyles();
    EndApplication();
  }

  // A plain form at Bounds with one control filling it, shown and active,
  // the control carrying a one-line hint.
  void MakeForm(const core::TRect& Bounds, const core::UString& Text) {
    Main = gui::CreateForm(0, false);
    Main->SetBoundsRect(Bounds);
    Control = core::Create<gui::TFrameControl>(Main->RootControl->CreateChildFrame());
    Control->SetBoundsRect({0, 0, Bounds.Right - Bounds.Left, Bounds.Bottom - Bounds.Top});
    Hint = SetControlHint(Control, &Text, kNoHintWrap);
    Main->Show();
    ASSERT_TRUE(WaitMapped(XOf(Main.Get())));
    Activate(XOf(Main.Get()));
    ASSERT_TRUE(PumpUntil([&] { return Main->IsForeground(); }, 5000)) << "the form never became active";
  }
  // Rests the mouse at (X, Y) of the screen until the hint shows (bounded).
  bool RestUntilShown(int32_t X, int32_t Y) {
    Tool("mousemove --sync " + std::to_string(X - 3) + " " + std::to_string(Y));
    Tool("mousemove --sync " + std::to_string(X) + " " + std::to_string(Y));
    return PumpUntil([&] { return Hint->State == TFrameControlHint::hsShown; }, 5000);
  }
  // Where the popup was placed: the corner of the window manager's
  // one-pixel frame round it (the client's place less its place in the
  // frame, as xwininfo reports them) and the window's size.
  static core::TRect Placed(unsigned long Id) {
    const long x = WinInfo(Id, "Absolute upper-left X") - WinInfo(Id, "Relative upper-left X");
    const long y = WinInfo(Id, "Absolute upper-left Y") - WinInfo(Id, "Relative upper-left Y");
    return {int32_t(x), int32_t(y), int32_t(x + WinInfo(Id, "Width")), int32_t(y + WinInfo(Id, "Height"))};
  }
  bool InWindowTree(unsigned long Id) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx ", Id);
    return Shell("xwininfo -root -tree").find(hex) != std::string::npos;
  }
  bool Viewable(unsigned long Id) {
    return Shell("xwininfo -id " + std::to_string(Id)).find("IsViewable") != std::string::npos;
  }
  // The work areas of the monitors as xrandr lists them, each cut by the
  // root's _NET_WORKAREA.
  static std::vector<core::TRect> ToolsWorkAreas() {
    std::vector<core::TRect> out;
    const std::vector<long> area = Numbers(Shell("xprop -root _NET_WORKAREA"));
    if (area.size() < 4) return out;
    const std::string list = Shell("xrandr --listmonitors");
    for (size_t at = list.find(": "); at != std::string::npos; at = list.find(": ", at + 1)) {
      int w = 0, h = 0, x = 0, y = 0, mw = 0, mh = 0;
      const size_t space = list.find(' ', at + 2);
      if (std::sscanf(list.c_str() + space + 1, "%d/%dx%d/%d+%d+%d", &w, &mw, &h, &mh, &x, &y) == 6)
        out.push_back({std::max(x, int(area[0])), std::max(y, int(area[1])),
                       std::min(x + w, int(area[0] + area[2])), std::min(y + h, int(area[1] + area[3]))});
    }
    return out;
  }

  gui::TAllocFormFunc Previous = nullptr;
  core::TRef<gui::TFormServices> Main;
  gui::TFrameControl* Control = nullptr;  // the main form's
  TFrameControlHint* Hint = nullptr;      // the control's
};

TEST_F(ControlHintsX11, AHoverShowsThePopupBelowTheCursorWithoutTakingTheFocus) {
  MakeForm({200, 150, 500, 350}, u"Steps to the next choice");
  const unsigned long main = XOf(Main.Get());
  const unsigned long before = ActiveWindow();
  ASSERT_EQ(before, main);
  ASSERT_TRUE(RestUntilShown(300, 200)) << "state " << Hint->State;
  const unsigned long popup = XOf(Hint->PopupServices());
  ASSERT_NE(popup, 0u);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(popup); }, 5000));
  Pump(300);
  EXPECT_TRUE(InWindowTree(popup));
  const core::TRect at = Placed(popup);
  EXPECT_EQ(at.Left, 300);
  EXPECT_EQ(at.Top, 200 + 16);
  EXPECT_GT(at.Right - at.Left, 20);
  EXPECT_GT(at.Bottom - at.Top, 10);
  EXPECT_EQ(ActiveWindow(), before) << "the popup took the focus";

  // A press on the control closes it.
  Tool("click 1");
  EXPECT_TRUE(PumpUntil([&] { return Hint->State == TFrameControlHint::hsIdle; }, 3000));
  EXPECT_EQ(Hint->PopupServices(), nullptr);
  EXPECT_TRUE(PumpUntil([&] { return !InWindowTree(popup); }, 5000));
}

TEST_F(ControlHintsX11, NearTheRightEdgeThePopupStaysInItsMonitorsWorkArea) {
  const std::vector<core::TRect> work = ToolsWorkAreas();
  ASSERT_EQ(work.size(), 2u) << Shell("xrandr --listmonitors");
  const core::TRect right = work[1];
  ASSERT_EQ(gui::GetScreen()->GetMonitorCount(), 2);
  MakeForm({right.Right - 160, 300, right.Right - 10, 400},
           u"A hint long enough to reach past the right edge of the screen");
  const int32_t x = right.Right - 20, y = 330;
  ASSERT_TRUE(RestUntilShown(x, y)) << "state " << Hint->State;
  const unsigned long popup = XOf(Hint->PopupServices());
  ASSERT_TRUE(PumpUntil([&] { return Viewable(popup); }, 5000));
  Pump(300);
  const core::TRect at = Placed(popup);
  EXPECT_LT(at.Left, x) << "moved left";
  EXPECT_GE(at.Left, right.Left);
  EXPECT_EQ(at.Top, y + 16);
  EXPECT_LE(at.Bottom, right.Bottom);
  EXPECT_EQ(at.Right, right.Right) << "moved just far enough";
}

}  // namespace control_hints_x11
}  // namespace lists
