// The left-right button on a real desktop (Xvfb and openbox): an xdotool
// click on the right arrow is reported, a moment later, as one click of
// the control with the right arrow pressed, and one on the left arrow as
// the left one. Every wait is bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "gui/controls/std_controls.h"
#include "gui/controls/styled_speed_button.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/form_services.h"
#include "gui/core/screen.h"
#include "gui/core/win_forms.h"
#include "gui/lists/left_right_button.h"

namespace lists {
// Named apart: the test files of this program share unity batches.
namespace left_right_button_x11 {

using namespace gui::x11_desktop;

void ArrowsMakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }
gui::TFormServices* AllocArrowsWindow(uint8_t Kind) {
  return core::Create<gui::TDrawFormServices>(Kind, &ArrowsMakeController);
}

class TArrowLog : public os::TEventHandler {
 public:
  std::vector<controls::TFrameSpeedButton*> Pressed;
  void HandleEvent(core::TRefObject* Sender, int32_t, void*) override {
    Pressed.push_back(static_cast<TFrameLeftRightButton*>(Sender)->PressedButton);
  }
};

constexpr int32_t kFormX = 150, kFormY = 120, kAtX = 30, kAtY = 20;

class LeftRightButtonX11 : public controls::x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    controls::StartStyledSpeedButtonUnit();
    StartApplication();
    Previous = gui::SetAllocFormFunc(&AllocArrowsWindow);
    Main = gui::CreateForm(0, false);
    Main->SetBoundsRect({kFormX, kFormY, kFormX + 200, kFormY + 100});
    Button = CreateLeftRightButton(Main->RootControl);
    Button->SetPosition(kAtX, kAtY);
    Button->GetEvents()->Add(gui::ceClick, Log.Get());
    Main->Show();
    const unsigned long x = XOf();
    ASSERT_TRUE(WaitMapped(x));
    Activate(x);
    Pump(300);
  }
  void TearDown() override {
    if (!App) return;
    Button = nullptr;
    Main.Reset();
    Pump(100);
    gui::SetAllocFormFunc(Previous);
    gui::ReleaseSharedControlStyles();
    EndApplication();
  }
  unsigned long XOf() const {
    auto* s = static_cast<gui::TDrawFormServices*>(Main.Get());
    return (unsigned long)platform::X11WindowOf(s->Form->Controller()->GetHandle());
  }
  // The screen point at the middle of an arrow, from the client area's place
  // as xwininfo reports it.
  std::string MiddleOf(controls::TFrameSpeedButton* Arrow) const {
    const core::TPoint a = Arrow->ClientToDevice(Arrow->Width / 2, Arrow->Height / 2);
    const core::TPoint root = Main->RootControl->ClientToDevice(0, 0);
    const core::TPoint p{a.X - root.X, a.Y - root.Y};
    return std::to_string(WinInfo(XOf(), "Absolute upper-left X") + p.X) + " " +
           std::to_string(WinInfo(XOf(), "Absolute upper-left Y") + p.Y);
  }

  gui::TAllocFormFunc Previous = nullptr;
  core::TRef<gui::TFormServices> Main;
  TFrameLeftRightButton* Button = nullptr;
  core::TRef<TArrowLog> Log = core::New<TArrowLog>();
};

TEST_F(LeftRightButtonX11, AClickOnAnArrowReportsThatArrow) {
  Tool("mousemove --sync " + MiddleOf(Button->RightButton) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return Log->Pressed.size() >= 1; }, 3000)) << "no click of the control";
  EXPECT_EQ(Log->Pressed[0], Button->RightButton);
  EXPECT_EQ(Button->PressedButton, nullptr);
  Pump(200);
  Tool("mousemove --sync " + MiddleOf(Button->LeftButton) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return Log->Pressed.size() >= 2; }, 3000));
  EXPECT_EQ(Log->Pressed[1], Button->LeftButton);
  Pump(200);
  EXPECT_EQ(Log->Pressed.size(), 2u);
}

}  // namespace left_right_button_x11
}  // namespace lists
