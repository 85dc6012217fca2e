// A media panel on a drawn form on a real desktop (Xvfb at 96 pixels per
// inch, openbox), driven by xdotool: dragging the slider's thumb moves it
// with the pointer, the panel's time follows (to the millisecond the travel
// gives, worked out here from the sizes), the thumb is drawn where it went,
// and letting go past the end puts the time at the length. Every wait is bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/stream.h"
#include "gui/controls/media_panel.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/control_styles.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/styled_root.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "platform/window/sdl_backend.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace media_x11 {

using namespace gui::x11_desktop;

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n";

void MediaX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TMediaForm : public gui::TDrawFrameForm {
 public:
  TMediaForm() : gui::TDrawFrameForm(false, &MediaX11MakeController) {}
};

using TOwner = gui::fixture::TStyledRoot;

constexpr int32_t kFormX = 100, kFormY = 100, kFormW = 360, kFormH = 80;
constexpr int64_t kLength = 125000;

class MediaPanelX11 : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }
  MediaPanelX11() { ToolSettleMs = 150; }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Form = core::Create<TMediaForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TOwner>(Form->RootFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    Panel = CreateMediaPanel(Root, u"Play", mbkSmall);
    Panel->SetBoundsRect({10, 20, kFormW - 10, 50});
    Panel->SetTime(0, kLength);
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
  // The pointer to (X, Y) of the slider.
  void MoveTo(int32_t X, int32_t Y) {
    const core::TPoint p = InForm(X, Y);
    Tool("mousemove --sync " + std::to_string(kFormX + p.X) + " " + std::to_string(kFormY + p.Y));
  }
  // (X, Y) of the slider in the form's client area.
  core::TPoint InForm(int32_t X, int32_t Y) const {
    const core::TPoint slider = Panel->Slider->GetPosition(), panel = Panel->GetPosition();
    return {panel.X + slider.X + X, panel.Y + slider.Y + Y};
  }
  // The columns of the slider's row Y that differ from the colour at its left end.
  std::vector<int32_t> ThumbColumns(int32_t Y) {
    TFrameMediaTracker* s = Panel->Slider;
    const core::TPoint p = InForm(0, Y);
    const std::vector<uint32_t> row = ImportedPixels(XOf(), p.X, p.Y, s->Width, 1);
    std::vector<int32_t> columns;
    for (size_t x = 0; x < row.size(); ++x)
      if (row[x] != row.back() && row[x] != row.front()) columns.push_back(int32_t(x));
    return columns;
  }

  core::TRef<gui::TStylesStore> Store;
  TMediaForm* Form = nullptr;
  TOwner* Root = nullptr;
  TFrameMediaPanel* Panel = nullptr;
};

TEST_F(MediaPanelX11, TheThumbFollowsADragAndTheTimeFollowsTheThumb) {
  TFrameMediaTracker* s = Panel->Slider;
  const int32_t tw = s->ThumbWidth(), travel = s->Width - tw;
  ASSERT_EQ(tw, 10);
  ASSERT_GT(travel, 100);
  const int32_t y = s->ThumbHeight() / 2;
  MoveTo(tw / 2, y);
  Tool("mousedown 1");
  for (int32_t dx = 20; dx <= 80; dx += 20) MoveTo(tw / 2 + dx, y);
  // Held: the thumb's centre is under the pointer, 80 pixels along.
  ASSERT_TRUE(PumpUntil([&] { return s->ThumbOffset() == 80; }, 3000)) << s->ThumbOffset();
  EXPECT_TRUE(s->Dragging);
  // The time to the millisecond of 80 pixels' travel, and the slider put back
  // at that millisecond.
  EXPECT_NEAR(double(Panel->Position), double(kLength) * 80 / travel, 0.5);
  EXPECT_FLOAT_EQ(s->Position, float(double(Panel->Position) / kLength));
  EXPECT_EQ(Panel->PositionText->Text, TFrameMediaPanel::FormatTime(Panel->Position, false));
  // Drawn there: the thumb's columns in the middle of its height, as the screen shows them.
  Pump(200);
  const std::vector<int32_t> columns = ThumbColumns(2);
  ASSERT_FALSE(columns.empty());
  EXPECT_GE(columns.front(), 80);
  EXPECT_LE(columns.back(), 80 + tw - 1);

  // Let go past the right end: the time is the length.
  MoveTo(s->Width + 40, y);
  Tool("mouseup 1");
  ASSERT_TRUE(PumpUntil([&] { return !s->Dragging; }, 3000));
  EXPECT_FLOAT_EQ(s->Position, 1);
  EXPECT_EQ(Panel->Position, kLength);
  EXPECT_EQ(Panel->PositionText->Text, u"02:05.000");
}

}  // namespace media_x11
}  // namespace controls
