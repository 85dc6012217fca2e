// A styled scroll bar beside the panel it scrolls, on a drawn form on a real
// desktop (Xvfb at 96 pixels per inch, openbox), driven by xdotool: dragging
// the thumb by 50 pixels sets the position the track arithmetic gives
// (computed here from the sizes, not read from the bar), and the wheel over
// the bar or over its thumb scrolls the owner. Every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/stream.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/scroll_bar.h"
#include "gui/core/control_styles.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/styles_store.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "platform/window/sdl_backend.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace scroll_x11 {

using namespace gui::x11_desktop;

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[scroll]\n"
    "object def\n  fone=#C0C0C0\n  frame=0\n  round=0\nend\n"
    "object hot\n  fone=#A0A0A0\n  frame=0\n  round=0\nend\n"
    "object press\n  fone=#808080\n  frame=0\n  round=0\nend\n"
    "object down\n  fone=#606060\n  frame=0\n  round=0\nend\n"
    "object disabled\n  fone=#F0F0F0\n  frame=0\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

void ScrollX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TScrollForm : public gui::TDrawFrameForm {
 public:
  TScrollForm() : gui::TDrawFrameForm(false, &ScrollX11MakeController) {}
};

// The form's root: answers the test's styles and, as the owner of the bar,
// scrolls it by a tenth per wheel notch.
class TOwner : public gui::TFrameControl {
 public:
  TOwner(gui::TDrawFrame* Frame, gui::TStylesStore* Store)
      : TFrameControl(Frame), Styles(core::New<gui::TControlStyles>(Store, Frame->Device)) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  void MouseEvent(gui::TMouseEx* Mouse) override {
    TFrameControl::MouseEvent(Mouse);
    if (!Mouse || Mouse->Kind != 4 || !Bar) return;
    ++Wheels;
    Bar->SetScrollPos(Bar->Position - 0.1f * float(Mouse->WheelDelta));
  }
  core::TRef<gui::TControlStyles> Styles;
  TFrameScrollBar* Bar = nullptr;
  std::atomic<int32_t> Wheels{0};

 protected:
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

constexpr int32_t kFormX = 100, kFormY = 100, kFormW = 200, kFormH = 300;
constexpr int32_t kBarX = 150, kBarY = 20, kBarH = 250;

class ScrollBarX11 : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }
  ScrollBarX11() { ToolSettleMs = 200; }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    StartScrollBarUnit();
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Form = core::Create<TScrollForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TOwner>(Form->RootFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    Bar = dynamic_cast<TStyledScrollBar*>(CreateVertScrollBar(Root->CreateChildFrame(), u"bar"));
    ASSERT_TRUE(Bar);
    Bar->SetPosition(kBarX, kBarY);
    Bar->SetSize(0, kBarH);
    Bar->SetValues(0, 0.25f, false);
    Root->Bar = Bar;
    Form->SetVisible(true);
    WaitMapped(XOf());
    Shell("xdotool windowactivate --sync " + std::to_string(XOf()));
    Pump(300);
  }
  void TearDown() override {
    if (!App) return;
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    Store.Reset();
    EndApplication();
  }

  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  void MoveTo(int32_t X, int32_t Y) {
    Tool("mousemove --sync " + std::to_string(kFormX + kBarX + X) + " " + std::to_string(kFormY + kBarY + Y));
  }

  core::TRef<gui::TStylesStore> Store;
  TScrollForm* Form = nullptr;
  TOwner* Root = nullptr;
  TStyledScrollBar* Bar = nullptr;
};

TEST_F(ScrollBarX11, DraggingTheThumbFiftyPixelsAndTheWheelOverBarAndThumb) {
  const int32_t t = 16;
  ASSERT_EQ(Bar->Width, t);
  // The thumb and track of a 250-pixel bar showing a quarter, worked out apart.
  const int32_t thumbH = std::max(int32_t(std::nearbyint((kBarH - 2 * t) * 0.25)), t);
  const int32_t track = kBarH - thumbH - 2 * t;
  ASSERT_EQ(Bar->Thumb->Height, thumbH);
  ASSERT_EQ(Bar->Thumb->GetPosition().Y, t);

  const int32_t grabY = t + thumbH / 2;
  MoveTo(8, grabY);
  Tool("mousedown 1");
  for (int32_t dy = 10; dy <= 50; dy += 10) MoveTo(8, grabY + dy);
  Tool("mouseup 1");
  ASSERT_TRUE(PumpUntil([&] { return Bar->Thumb->GetPosition().Y == t + 50; }, 3000))
      << Bar->Thumb->GetPosition().Y;
  EXPECT_FLOAT_EQ(Bar->Position, float(50) / float(track));  // (Y - T) / track, Y = T + 50

  // Wheel down (button 5) over a page area, then over the thumb.
  for (int32_t y : {kBarH - t - 5, Bar->Thumb->GetPosition().Y + 5}) {
    SCOPED_TRACE(y);
    MoveTo(8, y);
    const int32_t wheels = Root->Wheels;
    const float before = Bar->Position;
    Tool("click 5");
    EXPECT_TRUE(PumpUntil([&] { return Root->Wheels > wheels; }, 3000));
    EXPECT_GT(Bar->Position, before);
  }
}

}  // namespace scroll_x11
}  // namespace controls
