// The integer spin helper and the spin edit helper on a drawn form on a real
// desktop (Xvfb at 96 pixels per inch, openbox), driven by xdotool: Up and
// Down, the wheel and the upper button step each field once per action;
// the wheel leaves an unfocused field alone. Every wait is bounded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/utf8.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/edit_text.h"
#include "gui/controls/spin_edit.h"
#include "gui/controls/spin_edit_helper.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "ini/localisation.h"
#include "platform/window/sdl_backend.h"
#include "text/font_utils.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace spin_edit_x11 {

using namespace gui::x11_desktop;

// The form's constructor receives this by address, which gives the form the real window controller
// whose handle XOf() later reads.
void SpinEditX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TSpinForm : public gui::TDrawFrameForm {
 public:
  TSpinForm() : gui::TDrawFrameForm(false, &SpinEditX11MakeController) {}
};

// SetBounds takes left, top, right and bottom, so the form covers (150, 120) to (410, 240) on the
// screen.
constexpr int32_t kFormX = 150, kFormY = 120, kFormW = 260, kFormH = 120;

class SpinEditX11 : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }
  SpinEditX11() { ToolSettleMs = 200; }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    text::InstallFontUtils();
    // The separator is shared by the whole program, so it is saved here for TearDown to put back;
    // the field texts such as "1,5" need the comma.
    SavedSeparator = ini::FormatConstants().DecimalSeparator;
    ini::FormatConstants().DecimalSeparator = u',';
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    Form = core::Create<TSpinForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    // The root control takes over one reference to the frame it is built on. The form keeps its
    // own, so one is added for the control to give up when it is freed.
    core::AddRef(Form->RootFrame());
    Root = core::Create<gui::TFrameControl>(Form->RootFrame());
    Root->SetSize(kFormW, kFormH);
    IntEdit = CreateFrameEdit(Root->CreateChildFrame());
    // The bottom edge is computed from the height the edit already has, so only its place and
    // width are set here.
    IntEdit->SetBoundsRect({20, 20, 120, 20 + IntEdit->Height});
    IntEdit->SetText(u"7");
    GetSpinHelper(IntEdit, 2)->SetRange(0, 100, true);
    FloatEdit = CreateFrameEdit(Root->CreateChildFrame());
    FloatEdit->SetBoundsRect({20, 60, 120, 60 + FloatEdit->Height});
    FloatEdit->SetText(u"1,5");
    TSpinEditHelper* helper = GetSpinEditHelper(FloatEdit);
    helper->SetValueKind(1);
    helper->StepSize = 0.25;
    // Keys reach the form's window first; without this hand-over the focused field would never see
    // Up or Down.
    Form->OnKeyboard = [this](gui::TKeyboardData* Data) { Root->DispatchKeyboard(Data); };
    Form->SetVisible(true);
    // xdotool's keys go to the active window, so the window must be mapped and then activated
    // before a test sends its first input.
    WaitMapped(XOf());
    Activate(XOf());
    Pump(300);
  }
  void TearDown() override {
    ini::FormatConstants().DecimalSeparator = SavedSeparator;
    // App is still null when the assertion in SetUp failed, because that returns before
    // StartApplication; there is then nothing to free.
    if (!App) return;
    // The controls sit on the form's frame, so they go before the form; the shared styles are
    // released once no control is left to use them.
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    gui::ReleaseSharedControlStyles();
    EndApplication();
  }

  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  // Clicks three pixels inside the text area, clear of the spin buttons, and waits for focus. A
  // failed ASSERT here returns from this helper only, and the calling test goes on.
  void ClickText(TFrameEdit* Edit) {
    PointAt(Edit, Edit->Layout.TextRect.Left + 3, Edit->Height / 2);
    Tool("click 1");
    ASSERT_TRUE(PumpUntil([&] { return bool(Edit->TextControl()->Focused); }, 3000)) << "no focus";
  }
  static std::string Text(TFrameEdit* Edit) { return core::UTF16ToUTF8(Edit->GetText()); }
  // Handles events until the text matches and gives false after two seconds, so callers print the
  // text that was really there.
  bool Shows(TFrameEdit* Edit, const std::string& Want) {
    return PumpUntil([&] { return Text(Edit) == Want; }, 2000);
  }

  char16_t SavedSeparator = u'.';
  TSpinForm* Form = nullptr;
  gui::TFrameControl* Root = nullptr;
  TFrameEdit* IntEdit = nullptr;
  TFrameEdit* FloatEdit = nullptr;
};

TEST_F(SpinEditX11, UpDownAndTheWheelStepTheIntegerField) {
  ClickText(IntEdit);
  Tool("key Up");
  EXPECT_TRUE(Shows(IntEdit, "8")) << Text(IntEdit);
  Tool("key Down key Down");
  EXPECT_TRUE(Shows(IntEdit, "6")) << Text(IntEdit);
  // X11 reports the wheel as buttons, 4 for a turn up and 5 for a turn down.
  Tool("click 4");
  EXPECT_TRUE(Shows(IntEdit, "7")) << Text(IntEdit);
  Tool("click 5");
  EXPECT_TRUE(Shows(IntEdit, "6")) << Text(IntEdit);
  // Prior is X11's name for Page Up; with Ctrl the value jumps from 6 to 100, the upper end of the
  // range set in SetUp.
  Tool("key ctrl+Prior");
  EXPECT_TRUE(Shows(IntEdit, "100")) << Text(IntEdit);
}

TEST_F(SpinEditX11, UpTheWheelAndTheButtonStepTheFloatFieldOnlyWhileFocused) {
  EXPECT_EQ(Text(FloatEdit), "1,5");  // the kind's rewrite trims; validation pads
  PointAt(FloatEdit, FloatEdit->Layout.TextRect.Left + 3, FloatEdit->Height / 2);
  Tool("click 4");
  EXPECT_EQ(Text(FloatEdit), "1,5");
  ClickText(FloatEdit);
  Tool("key Up");
  EXPECT_TRUE(Shows(FloatEdit, "1,75")) << Text(FloatEdit);
  Tool("click 4");
  EXPECT_TRUE(Shows(FloatEdit, "2,00")) << Text(FloatEdit);
  // Two steps of 0.25 take 2.00 back to 1.50.
  Tool("click 5");
  Tool("click 5");
  EXPECT_TRUE(Shows(FloatEdit, "1,50")) << Text(FloatEdit);
  // The centre of this part is clicked, so the result does not depend on the button's exact size;
  // one step gives 1.50 + 0.25 = 1.75.
  const core::TRect up = FloatEdit->Layout.Parts[2].Rect;
  PointAt(FloatEdit, (up.Left + up.Right) / 2, (up.Top + up.Bottom) / 2);
  Tool("click 1");
  EXPECT_TRUE(Shows(FloatEdit, "1,75")) << Text(FloatEdit);
}

}  // namespace spin_edit_x11
}  // namespace controls
