// Combo popups on a real desktop (Xvfb split by xrandr into two monitors,
// openbox), driven by xdotool: a button combo near the bottom of the right
// monitor opens where the placement rules put it (read back with xwininfo),
// unframed and never among the window manager's clients (xprop -root);
// Down and Return set the caption, Escape after a preview puts it back, a
// move of the owner (xdotool windowmove) closes the list, and so does a
// click outside the program. An edit combo opened by its button's press
// (inside the owner's mouse handling) opens and closes clean and opens
// again; a form shown without activation grabs nothing; a popup whose grab
// another program holds (the window manager's menu) is refused, not left
// open beyond closing. Every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/utf8.h"
#include "gui/controls/combo_helpers.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/popup_form.h"
#include "gui/controls/std_controls.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_caption.h"
#include "gui/core/screen.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_forms.h"
#include "gui/lists/frame_list.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/windows.h"
#include "text/font_utils.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace popup_x11 {

using namespace gui::x11_desktop;

unsigned long XOf(gui::TFormServices* Services) {
  auto* drawn = static_cast<gui::TDrawFormServices*>(Services);
  return drawn && drawn->Form ? (unsigned long)platform::X11WindowOf(drawn->Form->Controller()->GetHandle()) : 0;
}

std::string Hex(unsigned long Id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", Id);
  return text;
}

class PopupX11 : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() {
    StartDesktop(96);
    if (!DesktopReady()) return;
    // Two monitors side by side; the backend reads them when it starts.
    Shell("xrandr --setmonitor xyl-left 640/169x720/190+0+0 screen");
    Shell("xrandr --setmonitor xyl-right 640/169x720/190+640+0 none");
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
    App = core::Create<gui::TWinApplication>();
    App->Initialize();
    gui::InstallWinFormControllers();
    text::InstallFontUtils();  // captions measure their texts
    gui::GetScreen()->Refresh();
    ASSERT_EQ(gui::GetScreen()->GetMonitorCount(), 2) << Shell("xrandr --listmonitors");
    Owner = gui::CreateForm(0, false);
    Owner->SetBoundsRect({700, 460, 1000, 680});
    Owner->Show();
    ASSERT_TRUE(PumpUntil([&] { return Shell("xprop -id " + std::to_string(XOf(Owner.Get())) + " WM_STATE").find(
                                           "Normal") != std::string::npos; },
                          10000));
    Shell("xdotool windowactivate --sync " + std::to_string(XOf(Owner.Get())));
    Pump(300);
  }
  void TearDown() override {
    if (!App) return;
    Owner.Reset();
    Pump(100);
    gui::ReleaseSharedControlStyles();
    EndApplication();
  }

  // The desktop point of a control's client point, as the desktop's tools see it.
  core::TPoint DesktopOf(gui::TFrameControl* Control, int32_t X, int32_t Y) {
    const unsigned long id = XOf(Owner.Get());
    const core::TPoint in = Control->ClientToDevice(X, Y);
    const core::TPoint origin = Owner->RootControl->ClientToDevice(0, 0);
    return {int32_t(WinInfo(id, "Absolute upper-left X")) + in.X - origin.X,
            int32_t(WinInfo(id, "Absolute upper-left Y")) + in.Y - origin.Y};
  }
  // The pointer moves there first: a press where the pointer already was
  // when a grab ended reaches no window on this server.
  void ClickAt(core::TPoint P) {
    Tool("mousemove --sync " + std::to_string(P.X + 3) + " " + std::to_string(P.Y + 2));
    Tool("mousemove --sync " + std::to_string(P.X) + " " + std::to_string(P.Y) + " click 1");
  }
  bool WaitOpen(TComboHelper* Helper, bool Open) {
    return PumpUntil([&] {
      const unsigned long id = XOf(Helper->PopupServices.Get());
      const bool viewable = id && Shell("xwininfo -id " + std::to_string(id)).find("IsViewable") != std::string::npos;
      return (Helper->OpenControl != nullptr) == Open && viewable == Open;
    }, 5000);
  }

  core::TRef<gui::TFormServices> Owner;
};

TEST_F(PopupX11, AButtonComboNearTheBottomOpensWhereItIsPlacedAndCloses) {
  auto* button = core::Create<TFrameButton>(Owner->RootControl->CreateChildFrame());
  button->SetBoundsRect({20, 185, 140, 209});
  TComboHelper* helper = GetButtonComboHelper(nullptr, button, true);
  for (const char16_t* t : {u"One", u"Two", u"Three", u"Four", u"Five", u"Six"}) helper->Items->Add(t);
  helper->PreviewSelection = true;
  button->GetCaption()->SetCaption(u"One");
  Pump(200);

  const core::TPoint center = DesktopOf(button, 60, 12);
  ClickAt(center);
  ASSERT_TRUE(WaitOpen(helper, true));
  const unsigned long popup = XOf(helper->PopupServices.Get());
  EXPECT_NE(platform::PopupInputGrab(), 0u);
  // Unframed and unmanaged: its own window is the top level, override-redirect.
  const std::string info = Shell("xwininfo -id " + std::to_string(popup));
  EXPECT_NE(info.find("Override Redirect State: yes"), std::string::npos) << info;
  EXPECT_EQ(Shell("xprop -root _NET_CLIENT_LIST").find(Hex(popup)), std::string::npos);
  // Where the rules put it: below the button unless it would pass the
  // monitor's bottom and fits above, then above.
  const core::TPoint topLeft = DesktopOf(button, 0, 0), bottomLeft = DesktopOf(button, 0, button->Height);
  const long w = WinInfo(popup, "Width"), h = WinInfo(popup, "Height");
  const bool above = bottomLeft.Y + h > 720 && h <= topLeft.Y;
  long x = topLeft.X, y = above ? topLeft.Y - h : bottomLeft.Y;
  const bool right = x + w > 1280;
  if (right) x = topLeft.X + button->Width - w;
  if (!above) y = std::min<long>(y, 720 - h);
  EXPECT_TRUE(above) << h;  // the owner stands low on the monitor
  EXPECT_EQ(WinInfo(popup, "Absolute upper-left X"), x);
  EXPECT_EQ(WinInfo(popup, "Absolute upper-left Y"), y);
  EXPECT_EQ(w, helper->Menu()->Width);

  Tool("key Down");
  Tool("key Return");
  ASSERT_TRUE(WaitOpen(helper, false));
  EXPECT_EQ(core::UTF16ToUTF8(button->GetCaption()->Caption), "Two");
  EXPECT_EQ(platform::PopupInputGrab(), 0u);

  // A preview while open, then Escape: the old caption comes back.
  Pump(300);
  ClickAt(center);
  ASSERT_TRUE(WaitOpen(helper, true));
  Tool("key Down");
  EXPECT_EQ(core::UTF16ToUTF8(button->GetCaption()->Caption), "Three");
  Tool("key Escape");
  ASSERT_TRUE(WaitOpen(helper, false));
  EXPECT_EQ(core::UTF16ToUTF8(button->GetCaption()->Caption), "Two");

  // Moving the owner closes it.
  Pump(300);
  ClickAt(center);
  ASSERT_TRUE(WaitOpen(helper, true));
  Tool("windowmove " + std::to_string(XOf(Owner.Get())) + " 690 400");
  EXPECT_TRUE(WaitOpen(helper, false));

  // A click outside the program closes it, and reaches nothing of ours.
  Pump(300);
  ClickAt(DesktopOf(button, 60, 12));
  ASSERT_TRUE(WaitOpen(helper, true));
  ClickAt({100, 100});
  EXPECT_TRUE(WaitOpen(helper, false));
  EXPECT_TRUE(helper->Menu()->Cancelled);
  EXPECT_EQ(core::UTF16ToUTF8(button->GetCaption()->Caption), "Two");
  EXPECT_EQ(platform::PopupInputGrab(), 0u);
}

TEST_F(PopupX11, AnEditComboOpenedByAPressOpensAndClosesCleanAndOpensAgain) {
  TFrameEdit* edit = CreateFrameEdit(Owner->RootControl->CreateChildFrame());
  edit->SetBoundsRect({20, 20, 200, 44});
  TComboHelper* helper = GetEditComboHelper(nullptr, edit, true);
  for (const char16_t* t : {u"Alpha", u"Beta", u"Gamma"}) helper->Items->Add(t);
  Pump(200);
  ASSERT_GE(edit->Layout.PartCount, 2);
  const core::TRect button = edit->Layout.Parts[1].Rect;
  const core::TPoint press = DesktopOf(edit, (button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2);
  for (int32_t round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ClickAt(press);  // the list opens inside the press's handling
    ASSERT_TRUE(WaitOpen(helper, true));
    ClickAt({50, 600});  // outside the program
    ASSERT_TRUE(WaitOpen(helper, false));
    Pump(300);
  }
  // The owner takes the mouse as before: a click on the text gives it the caret, no list.
  ClickAt(DesktopOf(edit, 20, 12));
  Pump(300);
  EXPECT_EQ(helper->OpenControl, nullptr);
  EXPECT_TRUE(edit->TextControl()->Focused);
  ClickAt(press);
  ASSERT_TRUE(WaitOpen(helper, true));
  Tool("key Down Return");
  ASSERT_TRUE(WaitOpen(helper, false));
  EXPECT_EQ(core::UTF16ToUTF8(edit->GetText()), "Beta");  // from the first item, which the empty text selects
}

TEST_F(PopupX11, AFormShownWithoutActivationGrabsNothing) {
  core::TRef<gui::TFormServices> hint = gui::CreateForm(6, false);
  hint->SetBoundsRect({100, 100, 200, 140});
  ASSERT_TRUE(hint->SetOwnerForm(Owner.Get()));
  ASSERT_TRUE(PumpUntil([&] { return Shell("xwininfo -id " + std::to_string(XOf(hint.Get()))).find("IsViewable") !=
                                      std::string::npos; }, 5000));
  EXPECT_EQ(platform::PopupInputGrab(), 0u);
  hint.Reset();
}

// Another program holds the pointer and the keyboard (the window manager's
// own menu, opened by a right press on the desktop): the popup's grab fails.
// Opening must not hang, and what opened must close by a click outside once
// the other program has let go.
TEST_F(PopupX11, APopupOpenedUnderAnotherProgramsGrabStaysClosable) {
  auto* button = core::Create<TFrameButton>(Owner->RootControl->CreateChildFrame());
  button->SetBoundsRect({20, 20, 140, 44});
  TComboHelper* helper = GetButtonComboHelper(nullptr, button, true);
  for (const char16_t* t : {u"One", u"Two", u"Three"}) helper->Items->Add(t);
  button->GetCaption()->SetCaption(u"One");
  Pump(200);
  Tool("mousemove --sync 100 100 click 3");
  Pump(800);  // openbox's root menu is open and grabs
  button->SetFocus();
  const auto start = std::chrono::steady_clock::now();
  button->Click();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 2.0);
  Pump(300);
  // Refused, as a window the window system would not show: nothing is open
  // and the button is not left pressed.
  EXPECT_EQ(helper->OpenControl, nullptr);
  EXPECT_EQ(button->Down, 0);
  EXPECT_EQ(platform::PopupInputGrab(), 0u);
  EXPECT_EQ(Shell("xwininfo -id " + std::to_string(XOf(helper->PopupServices.Get()))).find("IsViewable"),
            std::string::npos);
  Tool("key Escape");  // the window manager's menu closes and lets go
  Pump(500);
  if (helper->OpenControl) {
    ClickAt({100, 600});
    EXPECT_TRUE(WaitOpen(helper, false)) << "a popup without its grab stays open";
  }
  EXPECT_EQ(helper->OpenControl, nullptr);
  EXPECT_EQ(core::UTF16ToUTF8(button->GetCaption()->Caption), "One");
  // Afterwards it opens and grabs as ever.
  Pump(300);
  ClickAt(DesktopOf(button, 60, 12));
  ASSERT_TRUE(WaitOpen(helper, true));
  EXPECT_NE(platform::PopupInputGrab(), 0u);
  Tool("key Escape");
  EXPECT_TRUE(WaitOpen(helper, false));
}

}  // namespace popup_x11
}  // namespace controls
