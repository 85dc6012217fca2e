// The slide time edit and the round angle picker on a drawn form on a real
// desktop (Xvfb at 96 pixels per inch, openbox), driven by xdotool: a click
// into the edit, "1:5" and Return take 65000 ms and leave the control as
// wide as its text plus 6; the wheel steps the focused edit by 500 ms and
// leaves an unfocused one alone; a drag from the dial's centre straight down
// reports pi/2. Every wait is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/utf8.h"
#include "gui/controls/round_angle.h"
#include "gui/controls/slide_time_edit.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "platform/window/sdl_backend.h"
#include "text/font_utils.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace time_edit_x11 {

using namespace gui::x11_desktop;

void TimeEditX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TTimeEditForm : public gui::TDrawFrameForm {
 public:
  TTimeEditForm() : gui::TDrawFrameForm(false, &TimeEditX11MakeController) {}
};

constexpr int32_t kFormX = 150, kFormY = 120, kFormW = 240, kFormH = 160;
constexpr int32_t kEditX = 20, kEditY = 20, kDialX = 120, kDialY = 60;

class SlideTimeEditX11 : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }
  SlideTimeEditX11() { ToolSettleMs = 200; }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    text::InstallFontUtils();  // the edit measures its text through the font service
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    Form = core::Create<TTimeEditForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<gui::TFrameControl>(Form->RootFrame());
    Root->SetSize(kFormW, kFormH);
    Edit = CreateSlideTimeEdit(Root->CreateChildFrame());
    Edit->SetPosition(kEditX, kEditY);
    Edit->SetValue(5000);
    Dial = CreateFrameRoundAngle(Root->CreateChildFrame());
    Dial->SetPosition(kDialX, kDialY);
    Dial->OnAngleChange = [this](double A) { Reported.push_back(A); };
    Form->OnKeyboard = [this](gui::TKeyboardData* Data) { Root->DispatchKeyboard(Data); };
    Form->SetVisible(true);
    WaitMapped(XOf());
    Activate(XOf());
    Pump(300);
  }
  void TearDown() override {
    if (!App) return;
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    gui::ReleaseSharedControlStyles();
    EndApplication();
  }

  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  // Moves the pointer to (X, Y) of Control (device coordinates are the desktop's here).
  void ClickEdit() {
    PointAt(Edit, Edit->Width / 2, Edit->Height / 2);
    Tool("click 1");
    ASSERT_TRUE(PumpUntil([&] { return bool(Edit->Focused); }, 3000)) << "the click did not focus the edit";
  }
  std::string Text() const { return core::UTF16ToUTF8(Edit->GetText()); }

  TTimeEditForm* Form = nullptr;
  gui::TFrameControl* Root = nullptr;
  TSlideTimeEdit* Edit = nullptr;
  TFrameRoundAngle* Dial = nullptr;
  std::vector<double> Reported;
};

TEST_F(SlideTimeEditX11, AClickTypingAndReturnTakeTheTime) {
  ClickEdit();
  Tool("type 1:5");
  EXPECT_TRUE(PumpUntil([&] { return Text() == "1:5"; }, 2000)) << Text();
  Tool("key Return");
  ASSERT_TRUE(PumpUntil([&] { return Edit->Value == 65000; }, 3000)) << Edit->Value;
  EXPECT_FALSE(Edit->Focused);
  EXPECT_EQ(Text(), "1:05.0");
  TFrameEditText* text = Edit->TextControl();
  EXPECT_GT(text->NaturalWidth(), 10);
  EXPECT_EQ(text->Width, text->NaturalWidth() + 1);
  EXPECT_EQ(Edit->Width, text->Width + 6);
  EXPECT_EQ(Edit->Height, text->Height + 4);
  // On the screen, read back by ImageMagick: the box drawn is the control's
  // width, and the text's ink inside it leaves the 3 + 3 pixel inset and the
  // one pixel of the text's own width (plus at most its side bearings).
  Pump(300);
  const core::TPoint at = Edit->ClientToDevice(0, 0);
  const int32_t x0 = at.X - kFormX - 4, y0 = at.Y - kFormY, w = Edit->Width + 8, h = Edit->Height;
  const std::vector<uint32_t> px = ImportedPixels(XOf(), x0, y0, w, h);
  ASSERT_EQ(px.size(), size_t(w * h)) << "import failed";
  const uint32_t form = px[0];
  int32_t boxL = w, boxR = -1, inkL = w, inkR = -1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (px[size_t(y * w + x)] != form) boxL = std::min(boxL, x), boxR = std::max(boxR, x);
  ASSERT_GT(boxR, boxL) << "no box on the screen";
  // The ink: dark pixels inside the one-pixel border.
  for (int32_t y = 1; y + 1 < h; ++y)
    for (int32_t x = boxL + 1; x < boxR; ++x) {
      const uint32_t p = px[size_t(y * w + x)];
      const int32_t lum = int32_t((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3;
      if (lum < 128) inkL = std::min(inkL, x), inkR = std::max(inkR, x);
    }
  std::printf("box %d..%d, ink %d..%d, control width %d\n", boxL, boxR, inkL, inkR, Edit->Width);
  ASSERT_GE(inkR, inkL) << "no text on the screen";
  EXPECT_EQ(boxR - boxL + 1, Edit->Width);
  const int32_t spare = (boxR - boxL + 1) - (inkR - inkL + 1);
  EXPECT_GE(spare, 7);
  EXPECT_LE(spare, 12);
}

TEST_F(SlideTimeEditX11, TheWheelStepsTheFocusedEditByHalfASecond) {
  // Unfocused, the wheel over the edit changes nothing.
  PointAt(Edit, Edit->Width / 2, Edit->Height / 2);
  Tool("click 4");
  EXPECT_EQ(Text(), "5.0");
  ClickEdit();
  Tool("click 4");
  EXPECT_TRUE(PumpUntil([&] { return Text() == "5.5"; }, 2000)) << Text();
  Tool("click 5");
  Tool("click 5");
  EXPECT_TRUE(PumpUntil([&] { return Text() == "4.5"; }, 2000)) << Text();
  EXPECT_EQ(Edit->Value, 5000) << "the value waits for the focus to leave";
  Tool("key Return");
  EXPECT_TRUE(PumpUntil([&] { return Edit->Value == 4500; }, 3000)) << Edit->Value;
}

// What a careless user types through the real keyboard path: signs,
// exponents, a comma, other scripts' digits and full-width ones are all
// refused, the time characters among them go in, and Escape brings back
// the value's text.
TEST_F(SlideTimeEditX11, HostileTypingKeepsOnlyTimeText) {
  ClickEdit();
  Tool("key ctrl+a BackSpace");
  Tool("type '+-1e3,\u0663\uFF15:2.5.:x'");
  EXPECT_TRUE(PumpUntil([&] { return Text() == "13:2.5"; }, 3000)) << Text();
  Tool("key Escape");
  ASSERT_TRUE(PumpUntil([&] { return !Edit->Focused; }, 3000));
  EXPECT_EQ(Text(), "5.0");
  EXPECT_EQ(Edit->Value, 5000);
}

TEST_F(SlideTimeEditX11, ADragFromTheCentreStraightDownReportsHalfPi) {
  const int32_t cx = Dial->Width / 2, cy = Dial->Height / 2;
  PointAt(Dial, cx, cy);
  Tool("mousedown 1");
  for (int32_t dy = 4; dy <= 12; dy += 4) PointAt(Dial, cx, cy + dy);
  Tool("mouseup 1");
  ASSERT_TRUE(PumpUntil([&] { return !Reported.empty() && Reported.back() == std::numbers::pi / 2; }, 3000))
      << (Reported.empty() ? -1.0 : Reported.back());
  EXPECT_DOUBLE_EQ(Reported.front(), 2 * std::numbers::pi) << "the press on the centre itself";
  EXPECT_DOUBLE_EQ(Dial->Angle, std::numbers::pi / 2);
}

}  // namespace time_edit_x11
}  // namespace controls
