// Controls used carelessly: freed from their own handlers, fed values that
// are not numbers, and made far too large; each must go on cleanly (ASan)
// and cheaply.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/stream.h"
#include "core/ticks.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/control_theme.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/std_controls.h"
#include "gui/controls/styled_button.h"
#include "gui/controls/styled_check_box.h"
#include "gui/controls/styled_speed_button.h"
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
      {true, true, NAN, 195, 0.51f}, {true, true, INFINITY, 195, 0.51f}, {true, false, -INFINITY, 150, 0.6f},
      {true, false, NAN, 150, 0.6f}, {false, true, NAN, 195, 0.5f},      {false, false, INFINITY, 150, 0.5f},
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

// Every styled control made, captioned, pressed and painted from broken
// styles documents: whatever the document says, the controls go on, draw
// in time and end cleanly (ASan).
TEST(ControlsAbuseStyles, BrokenDocumentsGiveControlsThatStillWork) {
  StartScrollBarUnit();
  StartStyledCheckUnit();
  StartStyledButtonUnit();
  StartStyledSpeedButtonUnit();
  const std::string documents[] = {
      "",
      std::string("\0\xff[[[]]]=\n=\nobject\nend\nend\n", 27),
      "[scroll]\nobject def\n  fone=#C0C0C0\n",  // no end
      "[btn]\ndef_w=-100000\ndef_h=nan\ncontent_marg=-5,x,,\nobject def\n  fone=zzz\n  frame=nan\n"
      "  round=1e30\nend\nobject hittest\n  fone=#000000\n  round=-4\nend\n",
      "[spdbtn]\ndef_w=2147483647\ndef_h=-2147483648\ndrop_w=999999999\ncontent_marg=1e9,1e9,1e9,1e9\n",
      "[checkbox]\n[radiobtn]\nobject def\n  round=inf\n  frame=1e9\n  fone=#80FF0000\nend\n"
      "object hittest\n  framecolor=#FF000000\n  frame=100000\nend\n",
      "[lightcolors]\nmin=#\nmax=#1234567890\n[default]\nobject def\n  fone=#\n  color=\nend\n"
      "[icons]\nobject Arrow:vi\n  size=0,0\n  object vl\n    path=m nan,nan l 1e30,1e30\n  end\nend\n"
      "object Check:vi\n  size=-5,1e9\nend\nobject CheckBox:vi\n  object vl\n    path=l\n  end\nend\n",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(testing::PrintToString(document));
    gui::THandlerScope scope;
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(document);
    core::TRef<gui::TStylesStore> store =
        core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    core::TRef<gui::fixture::TTextDevice> device = core::New<gui::fixture::TTextDevice>(144);
    core::TRef<gui::TControlStyles> styles = core::New<gui::TControlStyles>(store.Get(), device.Get());
    auto* root = core::Create<TRoot>(device->CreateRootFrame().Detach(), styles.Get());
    root->SetSize(300, 200);
    const auto start = std::chrono::steady_clock::now();
    std::vector<gui::TFrameControl*> made = {CreatePushButton(root, u"b"),
                                             CreateCheckBox(root, u"c"),
                                             CreateRadioButton(root, u"r"),
                                             ControlCreators().SpeedButton(root->CreateChildFrame(), u"s"),
                                             CreateVertScrollBar(root->CreateChildFrame(), u"v"),
                                             CreateHorzScrollBar(root->CreateChildFrame(), u"h")};
    int32_t y = 0;
    for (gui::TFrameControl* c : made) {
      ASSERT_TRUE(c);
      if (auto* push = dynamic_cast<TFrameButton*>(c)) push->SetCaptionText(u"Caption");
      if (auto* check = dynamic_cast<TFrameCheckBox*>(c)) check->SetCaptionText(u"Caption");
      if (auto* radio = dynamic_cast<TFrameRadioButton*>(c)) radio->SetCaptionText(u"Caption");
      if (auto* speed = dynamic_cast<TFrameSpeedButton*>(c)) speed->SetCaptionText(u"Caption");
      if (auto* speed = dynamic_cast<TFrameSpeedButton*>(c)) speed->DropDown = 1;
      c->SetPosition(0, y);
      y += 30;
      const core::TPoint p = c->ClientToDevice(2, 2);
      device->DispatchMouse(root->Frame, p, p, 0, 0, 0, true);
      device->DispatchMouse(root->Frame, p, p, kLeftHeld, 1, 1, true);
      device->DispatchMouse(root->Frame, p, p, 0, 2, 1, true);
    }
    gui::fixture::TPaintingCanvas canvas(300, 200);
    gui::fixture::ExposeAndPaint(root->Frame, device.Get(), &canvas, 300, 200);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    core::Free(root);
  }
}

// Push and speed buttons freed by their own click, the speed button's
// drop-down part clicking on the press.
TEST_F(ControlsAbuse, ButtonsFreedByTheirOwnClick) {
  StartStyledButtonUnit();
  StartStyledSpeedButtonUnit();
  for (int32_t kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    gui::TFrameControl* c = kind == 0 ? CreatePushButton(Root, u"b")
                                      : ControlCreators().SpeedButton(Root->CreateChildFrame(), u"s");
    ASSERT_TRUE(c);
    if (auto* speed = dynamic_cast<TFrameSpeedButton*>(c)) speed->DropDown = kind == 2;
    c->SetBoundsRect({0, 0, 80, 30});
    core::TRef<TFreeSender> killer = core::New<TFreeSender>();
    c->GetEvents()->Add(gui::ceClick, killer.Get());
    const core::TPoint p{kind == 2 ? 78 : 5, 5};
    Mouse(0, p.X, p.Y);
    Mouse(1, p.X, p.Y, kLeftHeld);
    Mouse(2, p.X, p.Y);
    EXPECT_EQ(killer->Seen, 1);
    Mouse(0, p.X + 1, p.Y);
  }
}

// A theme whose looks follow the scale: found by class and factor.
class TScaledProbeTheme : public TFrameControlTheme {
 public:
  static const TObjectClass& ClassInfo() {
    return DescribeClass<TScaledProbeTheme>("TScaledProbeTheme", &TFrameControlTheme::ClassInfo());
  }
  bool ScaleDependent() const override { return true; }
};

// A style set whose factor was set by hand to no number (or to 0): the
// styles and themes found for it are found again, not made anew on every
// control and every ask (and no metric is made of no number).
TEST_F(ControlsAbuse, AScaleThatIsNoNumberFindsItsStylesAgain) {
  for (double factor : {double(NAN), 0.0, -1.0, double(INFINITY)}) {
    SCOPED_TRACE(factor);
    Styles->ScaleFactorX = factor;
    gui::TStyleItem* item = gui::GetStyleItem(Styles.Get(), u"scroll");
    ASSERT_TRUE(item);
    Bar(0.5f, 0.25f);
    const int32_t count = item->GetThemeList()->Count();
    for (int32_t i = 0; i < 3; ++i) {
      Bar(0.5f, 0.25f);
      GetControlTheme<TScaledProbeTheme>(Styles.Get(), u"scroll");
    }
    GetControlTheme<TScaledProbeTheme>(Styles.Get(), u"scroll");
    EXPECT_LE(item->GetThemeList()->Count(), count + 1);
    EXPECT_GT(Bar(0.5f, 0.25f)->Thickness(), 0);
  }
}

// Scroll bars of lengths no layout foresees, from nothing to the integer
// limit: values, presses, ticks and paint go on without a fault or a
// second's work, and the thumb never leaves the bar's thickness across.
TEST_F(ControlsAbuse, ScrollBarsOfAnyLength) {
  for (int32_t length : {0, -50, 1, 16, 31, 33, 100000000, INT32_MAX}) {
    SCOPED_TRACE(length);
    TStyledScrollBar* b = Bar(0.5f, 0.25f);
    const auto start = std::chrono::steady_clock::now();
    b->SetSize(16, length);
    for (float position : {0.0f, 1.0f, NAN, -INFINITY, 0.5f}) b->SetValues(position, 1, true);
    EXPECT_EQ(b->Thumb->Width, 16);
    Mouse(0, 5, 3);
    Mouse(1, 5, 3, kLeftHeld);
    Device->ProcessUpdates();
    Mouse(2, 5, 3);
    gui::fixture::TPaintingCanvas canvas(600, 400);
    gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &canvas, 600, 400);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    core::Free(b);
  }
}

// A radio button whose click frees its checked sibling, and one whose click
// adds a sibling: the group goes on with the radios left.
TEST_F(ControlsAbuse, RadioGroupsChangedFromAClick) {
  auto radio = [&](int32_t Y) {
    auto* r = dynamic_cast<TStyledRadioButton*>(CreateRadioButton(Root, u"radio"));
    r->SetCaptionText(u"Radio");
    r->SetPosition(0, Y);
    return r;
  };
  TStyledRadioButton* a = radio(0);
  TStyledRadioButton* b = radio(40);
  b->SetChecked(true);
  class TChange : public os::TEventHandler {
   public:
    std::function<void()> Run;
    void HandleEvent(core::TRefObject*, int32_t, void*) override {
      if (Run) std::exchange(Run, nullptr)();
    }
  };
  core::TRef<TChange> change = core::New<TChange>();
  change->Run = [&] { core::Free(b); };
  a->GetEvents()->Add(gui::ceClick, change.Get());
  Mouse(0, 30, 5);
  Mouse(1, 30, 5, kLeftHeld);
  Mouse(2, 30, 5);
  EXPECT_TRUE(a->Checked);
  TStyledRadioButton* c = nullptr;
  change->Run = [&] { c = radio(80); };
  Mouse(1, 30, 5, kLeftHeld);
  Mouse(2, 30, 5);
  ASSERT_TRUE(c);
  Mouse(0, 30, 85);
  Mouse(1, 30, 85, kLeftHeld);
  Mouse(2, 30, 85);
  EXPECT_TRUE(c->Checked);
  EXPECT_FALSE(a->Checked);
}

// A process that ends with a form's styled controls alive over the shared
// style sets: the exit handlers end the sets and stores under controls that
// still hold views and styles. Exit status 0 only when ASan saw nothing.
gui::TFrameControl* g_AliveRoot = nullptr;

TEST(ControlsAbuseExit, AProcessEndingWithStyledControlsAliveEndsCleanly) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StartScrollBarUnit();
    StartStyledCheckUnit();
    StartStyledButtonUnit();
    StartStyledSpeedButtonUnit();
    static core::TRef<gui::fixture::TTextDevice> device = core::New<gui::fixture::TTextDevice>(144);
    static gui::THandlerScope* scope =
        new gui::THandlerScope;  // never ended: the process ends inside an event
    (void)scope;
    g_AliveRoot = core::Create<gui::TFrameControl>(device->CreateRootFrame().Detach());
    g_AliveRoot->SetSize(300, 200);
    gui::TFrameControl* made[] = {CreatePushButton(g_AliveRoot, u"b"), CreateCheckBox(g_AliveRoot, u"c"),
                                  CreateRadioButton(g_AliveRoot, u"r"),
                                  ControlCreators().SpeedButton(g_AliveRoot->CreateChildFrame(), u"s"),
                                  CreateVertScrollBar(g_AliveRoot->CreateChildFrame(), u"v")};
    for (gui::TFrameControl* c : made)
      if (!c) std::exit(3);
    gui::fixture::TPaintingCanvas canvas(300, 200);
    gui::fixture::ExposeAndPaint(g_AliveRoot->Frame, device.Get(), &canvas, 300, 200);
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A theme asked for over a shared style set after the process's stores were
// released (an exit handler's order gone wrong): it answers nil or a theme
// of a store made again, never freed memory (the child's status says ASan).
class TProbeTheme : public TFrameControlTheme {
 public:
  static const TObjectClass& ClassInfo() {
    return DescribeClass<TProbeTheme>("TProbeTheme", &TFrameControlTheme::ClassInfo());
  }
};

TEST(ControlsAbuseExit, AThemeAskedForAfterTheStoresWereReleased) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    gui::TControlStyles* styles = gui::SharedControlStyles(0, nullptr);
    const bool before = GetControlTheme<TProbeTheme>(styles, u"btn") != nullptr;
    gui::ReleaseStylesStores();
    gui::TControlStyles* again = gui::SharedControlStyles(0, nullptr);
    GetControlTheme<TProbeTheme>(again, u"btn");
    std::exit(before ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace abuse_test
}  // namespace controls
