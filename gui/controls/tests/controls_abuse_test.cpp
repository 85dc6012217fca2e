// Controls used carelessly: freed from their own handlers, fed values that
// are not numbers, and made far too large; each must go on cleanly (ASan)
// and cheaply.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "core/stream.h"
#include "core/ticks.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/styled_check_box.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/control_fixture.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace abuse_test {

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[scroll]\n"
    "object def\n  fone=#C0C0C0\n  frame=0\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n"
    "[radiobtn]\n"
    "object def\n  fone=#C0C0C0\n  frame=0\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

constexpr int32_t kLeftHeld = 0x10;

class TRoot : public gui::TFrameControl {
 public:
  TRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

// Frees the control that sent the event, once.
class TFreeSender : public os::TEventHandler {
 public:
  int32_t Seen = 0;
  void HandleEvent(core::TRefObject* Sender, int32_t, void*) override {
    if (Seen++ == 0) core::Free(static_cast<gui::TFrameControl*>(Sender));
  }
};

class ControlsAbuse : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScrollBarUnit();
    StartStyledCheckUnit();
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Device = core::New<gui::fixture::TTextDevice>(96);
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(600, 400);
  }
  void TearDown() override {
    if (Root) core::Free(Root);
    delete Scope;
    Styles.Reset();
    Store.Reset();
  }
  TStyledScrollBar* Bar(float Position, float Page) {
    auto* bar = dynamic_cast<TStyledScrollBar*>(CreateVertScrollBar(Root->CreateChildFrame(), u"bar"));
    EXPECT_TRUE(bar);
    bar->SetPosition(0, 0);
    bar->SetSize(16, 200);
    bar->SetValues(Position, Page, false);
    return bar;
  }
  void Mouse(int32_t Kind, int32_t X, int32_t Y, int32_t Shift = 0) {
    const core::TPoint p{X, Y};
    Device->DispatchMouse(Root->Frame, p, p, Shift, Kind, Kind == 0 ? 0 : 1, true);
  }
  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::fixture::TTextDevice> Device;
  core::TRef<gui::TControlStyles> Styles;
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TRoot* Root = nullptr;
};

TEST_F(ControlsAbuse, AScrollBarFreedByItsOwnChangeOnAnArrowPress) {
  TStyledScrollBar* b = Bar(0.5f, 0.25f);
  core::TRef<TFreeSender> killer = core::New<TFreeSender>();
  b->GetEvents()->Add(gui::ceChanged, killer.Get());
  Mouse(0, 5, 195);
  Mouse(1, 5, 195, kLeftHeld);
  EXPECT_EQ(killer->Seen, 1);
  Mouse(2, 5, 195);
  Device->ProcessUpdates();
}

TEST_F(ControlsAbuse, AScrollBarFreedByItsOwnChangeWhileTheThumbIsDragged) {
  TStyledScrollBar* b = Bar(0.5f, 0.25f);
  const int32_t y = b->Thumb->GetPosition().Y + 5;
  core::TRef<TFreeSender> killer = core::New<TFreeSender>();
  b->GetEvents()->Add(gui::ceChanged, killer.Get());
  Mouse(0, 5, y);
  Mouse(1, 5, y, kLeftHeld);
  Mouse(0, 5, y + 30, kLeftHeld);
  EXPECT_EQ(killer->Seen, 1);
  Mouse(0, 5, y + 40, kLeftHeld);
  Mouse(2, 5, y + 40);
}

// Steps that are not numbers: the setters keep the old step (and tell no
// one), and a step field set so by hand moves nothing, on an arrow (y 195)
// or a page area (y 150) alike.
TEST_F(ControlsAbuse, StepsThatAreNotNumbersMoveNothing) {
  struct TCase {
    bool Setter, Small;
    float Value;
    int32_t PressY;
    float WantPosition;
  };
  const TCase cases[] = {
      {true, true, NAN, 195, 0.51f},       {true, true, INFINITY, 195, 0.51f},
      {true, false, -INFINITY, 150, 0.6f}, {true, false, NAN, 150, 0.6f},
      {false, true, NAN, 195, 0.5f},       {false, false, INFINITY, 150, 0.5f},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Setter << c.Small << " " << c.Value);
    TStyledScrollBar* b = Bar(0.5f, 0.25f);
    int32_t changes = 0;
    core::TRef<TFreeSender> counter = core::New<TFreeSender>();
    if (c.Setter) {
      b->GetEvents()->Add(gui::ceChanged, counter.Get());
      counter->Seen = 1;  // counts, frees nothing
      c.Small ? b->SetSmallChange(c.Value) : b->SetLargeChange(c.Value);
      changes = counter->Seen - 1;
      EXPECT_EQ(changes, 0);
      EXPECT_TRUE(std::isfinite(b->SmallChange) && std::isfinite(b->LargeChange));
    } else {
      (c.Small ? b->SmallChange : b->LargeChange) = c.Value;
    }
    Mouse(0, 5, c.PressY);
    Mouse(1, 5, c.PressY, kLeftHeld);
    Mouse(2, 5, c.PressY);
    EXPECT_FLOAT_EQ(b->Position, c.WantPosition);
    core::Free(b);
  }
}

TEST_F(ControlsAbuse, ARadioFreedByItsOwnClick) {
  auto* radio = dynamic_cast<TStyledRadioButton*>(CreateRadioButton(Root, u"radio"));
  ASSERT_TRUE(radio);
  radio->SetCaptionText(u"Radio");
  core::TRef<TFreeSender> killer = core::New<TFreeSender>();
  radio->GetEvents()->Add(gui::ceClick, killer.Get());
  Mouse(0, 5, 5);
  Mouse(1, 5, 5, kLeftHeld);
  EXPECT_EQ(killer->Seen, 1);
  Mouse(2, 5, 5);
}

TEST_F(ControlsAbuse, ACheckBoxFreedByItsOwnClick) {
  auto* box = dynamic_cast<TStyledCheckBox*>(CreateCheckBox(Root, u"check"));
  ASSERT_TRUE(box);
  box->SetCaptionText(u"Check");
  core::TRef<TFreeSender> killer = core::New<TFreeSender>();
  box->GetEvents()->Add(gui::ceClick, killer.Get());
  Mouse(0, 5, 5);
  Mouse(1, 5, 5, kLeftHeld);
  Mouse(2, 5, 5);
  EXPECT_EQ(killer->Seen, 1);
  Mouse(0, 6, 6);
}

TEST_F(ControlsAbuse, AHugeCaptionCostsLittle) {
  auto* box = dynamic_cast<TStyledCheckBox*>(CreateCheckBox(Root, u"check"));
  ASSERT_TRUE(box);
  const auto start = std::chrono::steady_clock::now();
  box->SetCaptionText(core::UString(100000, u'W'));
  gui::fixture::TPaintingCanvas canvas(600, 400);
  gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &canvas, 600, 400);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(s, 1.0);
  printf("caption: %.3f s, width %d\n", s, box->Width);
}

}  // namespace abuse_test
}  // namespace controls
