// The push controls driven as a user drives a form, on the headless frame
// device: one script of keys, clicks and focus moves, each step with the
// clicks it must give and what must hold after it.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/controls/control_creators.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/std_controls.h"
#include "gui/core/input_types.h"
#include "gui/core/tests/frame_fixture.h"

namespace controls {
namespace {

// Logs every click as the control's name; a speed button's as name:part.
class TClickLog : public os::TEventHandler {
 public:
  // The script clears this before each step and compares the whole list, so an extra click fails a
  // step just as a missing one does.
  std::vector<std::string> Clicks;
  bool Throw = false;  // raise from the handler after logging
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void*) override {
    // The static cast below relies on this filter and on the log being attached to frame controls
    // only.
    if (Tag != gui::ceClick) return;
    auto* control = static_cast<gui::TFrameControl*>(Sender);
    std::string entry = control->Name;
    // ClickPart must be read during the click: it is back to 0 once the click has been delivered,
    // as the script checks.
    if (auto* speed = dynamic_cast<TFrameSpeedButton*>(control))
      entry += ":" + std::to_string(speed->ClickPart);
    Clicks.push_back(entry);
    if (Throw) throw std::runtime_error("a failing click handler");
  }
};

// A form of every push control: an edit box, two push buttons (ok is the
// default), a check box, two radio groups under two parents, a speed button.
class StdControlsScript : public ::testing::Test {
 protected:
  void SetUp() override {
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();  // the root control owns its frame now
    Root->SetSize(400, 300);
    Log = core::New<TClickLog>();
    Edit = Make<TFrameEdit>(Root, "edit", {0, 0, 200, 22});
    Ok = Make<TFrameButton>(Root, "ok", {0, 30, 80, 54});
    Other = Make<TFrameButton>(Root, "other", {90, 30, 170, 54});
    Box = Make<TFrameCheckBox>(Root, "box", {0, 60, 150, 77});
    // Radio buttons exclude each other within one parent, so two parents are needed to show that
    // checking b1 leaves a1 and a2 alone.
    GroupA = Make<gui::TFrameControl>(Root, "groupA", {0, 80, 200, 140});
    GroupB = Make<gui::TFrameControl>(Root, "groupB", {200, 80, 400, 140});
    A1 = Make<TFrameRadioButton>(GroupA, "a1", {0, 0, 150, 17});
    A2 = Make<TFrameRadioButton>(GroupA, "a2", {0, 20, 150, 37});
    Make<TFrameButton>(GroupA, "inA", {0, 40, 80, 60});  // not a radio button: never touched
    B1 = Make<TFrameRadioButton>(GroupB, "b1", {0, 0, 150, 17});
    Speed = Make<TFrameSpeedButton>(Root, "speed", {0, 150, 60, 174});
    Ok->SetDefault(true);
  }
  void TearDown() override {
    // The controls go first, while the log they report to and the handler scope still exist; the
    // shared styles are released last, when no control uses them.
    core::Free(Root);
    Log.Reset();
    delete Scope;
    gui::ReleaseSharedControlStyles();
  }
  // The log is attached last, and Name must be set because the log writes it. Every control made
  // here therefore reports its clicks, while those built with core::Create in the later tests do
  // not.
  template <class T>
  T* Make(gui::TFrameControl* Parent, const char* Name, const core::TRect& R) {
    T* control = core::Create<T>(Parent->CreateChildFrame());
    control->Name = Name;
    control->SetBoundsRect(R);
    control->GetEvents()->Add(gui::ceClick, Log.Get());
    return control;
  }
  // Kind 1 is a key-down and 0 a key-up. The key enters at the root, so the focus and the default
  // and cancel buttons decide who gets it.
  void Key(uint16_t Code, int32_t Kind = 1) {
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Key = Code;
    key->Kind = Kind;
    Root->DispatchKeyboard(key.Get());
  }
  // A key-down handed to Control alone.
  void KeyTo(gui::TFrameControl* Control, uint16_t Code) {
    // Going past the root's dispatch puts the key straight into the control, so a disabled box has
    // to refuse it by itself rather than by never being reached.
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Key = Code;
    key->Kind = 1;
    Control->KeyboardEvent(key.Get());
  }
  // A left press at (X, Y) and a release at (X2, Y2), in Control's coordinates.
  void Press(gui::TFrameControl* Control, int32_t X, int32_t Y, int32_t X2, int32_t Y2) {
    // Kind 1 is the press and 2 the release. Both go straight to Control without a hit test, so
    // even a release at (500, 500) still reaches it.
    for (int32_t kind : {1, 2}) {
      core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
      m->Kind = kind;
      m->Button = 1;
      m->Pos = kind == 1 ? core::TPoint{X, Y} : core::TPoint{X2, Y2};
      Control->MouseEvent(m.Get());
    }
  }
  // The press and the release differ by one pixel but both lie inside every control the script
  // clicks, so this counts as a click.
  void Click(gui::TFrameControl* Control) { Press(Control, 3, 3, 4, 4); }

  core::TRef<gui::fixture::TRecordingDevice> Device = core::New<gui::fixture::TRecordingDevice>();
  // Created with the fixture, before SetUp makes the first control. It is a plain pointer because
  // TearDown must delete it at a fixed point, after the controls and before the shared styles.
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
  core::TRef<TClickLog> Log;
  TFrameEdit* Edit = nullptr;
  TFrameButton *Ok = nullptr, *Other = nullptr;
  TFrameCheckBox* Box = nullptr;
  gui::TFrameControl *GroupA = nullptr, *GroupB = nullptr;
  TFrameRadioButton *A1 = nullptr, *A2 = nullptr, *B1 = nullptr;
  TFrameSpeedButton* Speed = nullptr;
};

struct TStep {
  std::string What;
  // Runs only when the loop reaches the step, not when the script is built, so it sees the
  // controls as the earlier steps left them.
  std::function<void()> Act;
  std::vector<std::string> Clicks;  // the clicks the step gives, in order
  std::function<bool()> Holds;      // nil: nothing more
};

// All steps share one form and run in order, each starting from the state the last one left. The
// Space step, for example, needs the focus that the step before gave to Other, and Ok is gone from
// the middle on, so moving or inserting a step can change the ones after it.
TEST_F(StdControlsScript, EveryStepGivesItsClicksAndLeavesItsState) {
  using V = std::vector<std::string>;
  // Compares all three radio buttons at once, so a step that wrongly touches a neighbour fails
  // too.
  auto radios = [&](bool a1, bool a2, bool b1) {
    return bool(A1->Checked) == a1 && bool(A2->Checked) == a2 && bool(B1->Checked) == b1;
  };
  std::vector<TStep> script = {
      {"an edit box focused: Enter clicks the default", [&] { Edit->SetFocus(), Key(13); }, V{"ok"},
       [&] { return Ok->IsEnterTarget() && !Other->IsEnterTarget(); }},
      {"a focused push button takes Enter", [&] { Other->SetFocus(), Key(13); }, V{"other"},
       [&] { return Other->IsEnterTarget() && !Ok->IsEnterTarget(); }},
      {"Space clicks the focused button", [&] { Key(32); }, V{"other"}, nullptr},
      {"a key-up of Enter does nothing", [&] { Edit->SetFocus(), Key(13, 0); }, V{}, nullptr},
      {"Escape without a cancel button does nothing", [&] { Key(27); }, V{}, nullptr},
      {"Escape clicks the cancel button", [&] { Other->SetCancel(true), Key(27); }, V{"other"}, nullptr},
      {"no longer cancel: Escape does nothing", [&] { Other->SetCancel(false), Key(27); }, V{}, nullptr},
      {"the default button destroyed leaves no default", [&] { Ok->Free(), Ok = nullptr; }, V{},
       [&] { return Other->ButtonHelper->DefaultButton == nullptr; }},
      {"Enter after the default is destroyed does nothing", [&] { Edit->SetFocus(), Key(13); }, V{}, nullptr},
      {"a disabled button takes no mouse click", [&] { Other->SetEnabled(false), Click(Other); }, V{},
       [&] { return Other->SetEnabled(true), true; }},

      {"AutoToggle off: Space still clicks, the state stays",
       [&] { Box->AutoToggle = 0, Box->SetState(1), Box->SetFocus(), Key(32); }, V{"box"},
       [&] { return Box->State == 1; }},
      {"AutoToggle off: a mouse click still clicks, the state stays", [&] { Click(Box); }, V{"box"},
       [&] { return Box->State == 1; }},
      {"a disabled box takes no Space", [&] { Box->AutoToggle = 1, Box->SetEnabled(false), KeyTo(Box, 32); },
       V{}, [&] { return Box->State == 1 && (Box->SetEnabled(true), true); }},

      {"radio a1 checked", [&] { A1->SetChecked(true); }, V{}, [&] { return radios(true, false, false); }},
      {"radio b1 under another parent leaves a1", [&] { B1->SetChecked(true); }, V{},
       [&] { return radios(true, false, true); }},
      {"a mouse click on a2 checks it and unchecks a1 only", [&] { Click(A2); }, V{"a2"},
       [&] {
         // The masks follow the checked state: 3 for the checked a2 and 2 for the unchecked a1.
         return radios(false, true, true) && A1->GetNavigationMask() == 2 && A2->GetNavigationMask() == 3;
       }},
      {"the focus moved onto a1 checks it", [&] { A1->SetFocus(); }, V{},
       [&] { return radios(true, false, true); }},
      {"unchecking the active radio clears its parent's active control", [&] { A1->SetChecked(false); }, V{},
       [&] { return radios(false, false, true) && GroupA->ActiveControl == nullptr; }},

      {"the speed button's main part", [&] { Speed->Click(); }, V{"speed:1"},
       [&] { return Speed->ClickPart == 0; }},
      {"the speed button's drop-down part", [&] { Speed->DropDownClick(); }, V{"speed:2"},
       [&] { return Speed->ClickPart == 0; }},
      {"a toggling speed button flips Down on a mouse click", [&] { Speed->Toggle = 1, Click(Speed); },
       V{"speed:1"}, [&] { return Speed->Down == 1; }},
      {"with a drop-down part a press on it clicks part 2 at once and leaves Down",
       [&] { Speed->SetDropDown(true), Press(Speed, Speed->Width - 2, 3, 500, 500); }, V{"speed:2"},
       [&] { return Speed->Down == 1; }},
      {"with a drop-down part the main part does not toggle", [&] { Click(Speed); }, V{"speed:1"},
       [&] { return Speed->Down == 1; }},
      {"a handler raising in the main part's click",
       [&] {
         // Stays on through the next step as well. The log records the click before it raises, so
         // the step still expects "speed:1", and ClickPart must return to 0 although the exception
         // left the click early.
         Log->Throw = true;
         EXPECT_THROW(Speed->Click(), std::runtime_error);
       },
       V{"speed:1"}, [&] { return Speed->ClickPart == 0; }},
      {"a handler raising in the drop-down part's click",
       [&] {
         EXPECT_THROW(Speed->DropDownClick(), std::runtime_error);
         // Must be off again before the check box steps below, whose clicks go to the same log.
         Log->Throw = false;
       },
       V{"speed:2"}, [&] { return Speed->ClickPart == 0; }},
  };

  // The check box's click cycle from each state, by Space and by the mouse.
  struct TCycle {
    // The two flags choose the order of the states, and To is the state one click must lead to
    // from From.
    bool AllowGrayed, GrayedFirst;
    uint8_t From, To;
  };
  // State 2 is checked and 1 is grayed. With AllowGrayed and GrayedFirst a box runs 0, 1, 2, 0;
  // without GrayedFirst it runs 0, 2, 1, 0. With AllowGrayed off it only swaps 0 and 2, and a box
  // found in state 1 goes to 2 if GrayedFirst is on and to 0 if not.
  const TCycle cycle[] = {
      {true, true, 0, 1},  {true, true, 1, 2},   {true, true, 2, 0},   {true, false, 0, 2},
      {true, false, 1, 0}, {true, false, 2, 1},  {false, true, 0, 2},  {false, true, 1, 2},
      {false, true, 2, 0}, {false, false, 0, 2}, {false, false, 1, 0}, {false, false, 2, 0},
  };
  // Twelve rows, each by Space and by the mouse, add 24 steps to the end of the script. They need
  // AutoToggle on, which the step with the disabled box set again.
  for (const TCycle& c : cycle)
    for (bool byMouse : {false, true}) {
      const std::string what = std::string(byMouse ? "a click" : "Space") + " with AllowGrayed " +
                               (c.AllowGrayed ? "on" : "off") + ", GrayedFirst " +
                               (c.GrayedFirst ? "on" : "off") + " from " + std::to_string(c.From);
      // The step runs after this loop has ended, so its functions copy c and byMouse; a reference
      // to either would dangle by then.
      script.push_back({what,
                        [&, c, byMouse] {
                          Box->AllowGrayed = c.AllowGrayed;
                          Box->GrayedFirst = c.GrayedFirst;
                          // Setting the state from code must not count as a click: the step
                          // expects exactly one "box", the one from the key or the mouse.
                          Box->SetState(c.From);
                          // Space is sent through the root and would go to another control if the
                          // box had no focus.
                          Box->SetFocus();
                          if (byMouse)
                            Click(Box);
                          else
                            Key(32);
                        },
                        V{"box"}, [&, c] { return Box->State == c.To && Box->GetChecked() == (c.To == 2); }});
    }

  // The checks are EXPECTs, so a failing step is reported by its text and the rest of the script
  // still runs.
  for (const TStep& step : script) {
    Log->Clicks.clear();
    step.Act();
    EXPECT_EQ(Log->Clicks, step.Clicks) << step.What;
    // An empty std::function would throw when called, so steps given nullptr are skipped here.
    if (step.Holds) {
      EXPECT_TRUE(step.Holds()) << step.What;
    }
  }
}

// Counts the notices of the virtual operations a setter must (or must not) call.
class TCountingSpeedButton : public TFrameSpeedButton {
 public:
  using TFrameSpeedButton::TFrameSpeedButton;
  int Downs = 0, Widths = 0, Heights = 0, Drops = 0;
  // The overrides only count and do not call the base class, so the numbers show how often a
  // setter gave notice and nothing else happens in response.
  void DownChanged() override { ++Downs; }
  void AutoWidthChanged() override { ++Widths; }
  void AutoHeightChanged() override { ++Heights; }
  void DropDownChanged() override { ++Drops; }
};

class TCountingButton : public TFrameButton {
 public:
  using TFrameButton::TFrameButton;
  int Downs = 0;
  void DownChanged() override { ++Downs; }
};

// Sizes the box to its text while AutoSize is on (here: a fixed 17 high).
class TSizingCheckBox : public TFrameCheckBox {
 public:
  using TFrameCheckBox::TFrameCheckBox;
  // Takes the base class's limits first and then overrides the height, so 17 wins while AutoSize
  // is on; with it off, the asked height passes as the base leaves it.
  void ConstrainSize(int32_t& W, int32_t& H) override {
    TFrameCheckBox::ConstrainSize(W, H);
    if (AutoSize) H = 17;
  }
};

TEST_F(StdControlsScript, SettersNotifyOnlyOnAChange) {
  // These are checked while compiling, so a changed preset stops the build instead of failing a
  // test.
  static_assert(DefaultSizeMode == 3 && AutoSizeMode == 5 && FreeSizeMode == 0, "the size-mode presets");
  static_assert(FlatSpeedButtons && EnterPressesFocused && !RightToLeftDefault, "the unit's fixed settings");
  // The controls are fresh from SetUp, so these lines pin the values a new control starts with,
  // among them that a speed button is no tab stop while the other push controls are.
  EXPECT_EQ(Other->WidthMode, DefaultSizeMode);
  EXPECT_EQ(Other->HeightMode, DefaultSizeMode);
  EXPECT_EQ(Speed->Flat, 1);
  EXPECT_EQ(Speed->GetTabStop(), false);
  EXPECT_TRUE(Box->GetTabStop() && A1->GetTabStop() && Other->GetTabStop());
  EXPECT_TRUE(Box->AutoToggle && Box->AutoSize && !Box->AllowGrayed && !Box->GrayedFirst && A1->AutoSize);

  auto* speed = Make<TCountingSpeedButton>(Root, "counting", {100, 150, 160, 174});
  struct TCase {
    const char* What;
    std::function<void(bool)> Set;
    // A pointer, not a value: the count is read again at each check, after the setter has run.
    const int* Count;
  };
  const TCase cases[] = {
      {"SetDown", [&](bool v) { speed->SetDown(v); }, &speed->Downs},
      {"SetAutoWidth", [&](bool v) { speed->SetAutoWidth(v); }, &speed->Widths},
      {"SetAutoHeight", [&](bool v) { speed->SetAutoHeight(v); }, &speed->Heights},
      {"SetDropDown", [&](bool v) { speed->SetDropDown(v); }, &speed->Drops},
  };
  // Each setter gets false, true, true, false on a property that starts as false. Only the second
  // and fourth calls change it, so the counter must read 0, then 1, then 2.
  for (const TCase& c : cases) {
    c.Set(false);
    EXPECT_EQ(*c.Count, 0) << c.What << ": unchanged";
    c.Set(true);
    c.Set(true);
    EXPECT_EQ(*c.Count, 1) << c.What;
    c.Set(false);
    EXPECT_EQ(*c.Count, 2) << c.What;
  }
  auto* button = Make<TCountingButton>(Root, "countingButton", {200, 150, 280, 174});
  button->SetDown(false);
  button->SetDown(true);
  button->SetDown(true);
  // Of the three calls only the first true is a change; false was the starting value and the
  // second true repeats.
  EXPECT_EQ(button->Downs, 1);

  // The size modes are stored and reported as a change.
  int changed = 0;
  class TChangeCounter : public os::TEventHandler {
   public:
    // A class inside a function cannot use that function's local variables, so the counter is
    // reached through a pointer.
    int* N;
    explicit TChangeCounter(int* AN) : N(AN) {}
    void HandleEvent(core::TRefObject*, int32_t, void*) override { ++*N; }
  };
  core::TRef<TChangeCounter> counter = core::New<TChangeCounter>(&changed);
  // Attached after the SetDown calls above, so the total of 2 comes from the two size-mode setters
  // alone.
  button->GetEvents()->Add(gui::ceChanged, counter.Get());
  button->SetWidthMode(AutoSizeMode);
  button->SetHeightMode(FreeSizeMode);
  EXPECT_EQ(button->WidthMode, AutoSizeMode);
  EXPECT_EQ(button->HeightMode, FreeSizeMode);
  EXPECT_EQ(changed, 2);

  // SetAutoSize applies the size again through ConstrainSize.
  auto* sizing = Make<TSizingCheckBox>(Root, "sizing", {0, 200, 150, 230});
  // The bounds asked for a height of 230 - 200 = 30, but AutoSize is on from the start, so the box
  // is already 17 high.
  EXPECT_EQ(sizing->Height, 17);
  sizing->SetAutoSize(false);
  // With AutoSize off the 30 is kept. Turning it on again must bring back 17 without another
  // SetSize call.
  sizing->SetSize(150, 30);
  EXPECT_EQ(sizing->Height, 30);
  sizing->SetAutoSize(true);
  EXPECT_EQ(sizing->Height, 17);

  // The click cycle's table, whole; an out-of-range state counts as checked.
  EXPECT_EQ(TFrameCheckBox::NextState(7, true, false), 1);
  Box->SetState(9);
  EXPECT_EQ(Box->State, TFrameCheckBox::csChecked);
  // The filter drops every ampersand, the doubled and the trailing one too. The spaces around "&&"
  // both stay, which leaves two between the words.
  EXPECT_EQ(CaptionTextFilter(u"&Save && go&"), u"Save  go");
}

// Answers no focus look: a form that shows focus only after keyboard use.
class THiddenFocus : public gui::TFocusHelper {
 public:
  using gui::TFocusHelper::TFocusHelper;
  // Setting this sends no notice, so a control shows the new answer only when it is painted again.
  bool Shows = false;
  bool ShowFocus() const override { return Shows; }
};

// The focused push button's focus mark follows the focus helper; its
// event 1 repaints the push controls.
TEST_F(StdControlsScript, TheFocusLookFollowsTheFocusHelper) {
  // A tree whose focus helper is ours, attached before the first control.
  core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
  auto* root = core::Create<gui::TFrameControl>(frame.Get());
  frame.Detach();
  root->SetSize(200, 100);
  auto* helper = core::Create<THiddenFocus>(root);
  // Must happen before the button is created, because a control looks up its tree's helper while
  // it is being built; the assertion below makes sure this one was found.
  root->GetTags()->Add(helper);
  auto* button = core::Create<TFrameButton>(root->CreateChildFrame());
  button->SetBoundsRect({10, 10, 90, 34});
  ASSERT_EQ(gui::FocusHelperOf(button), helper);
  button->SetFocus();
  const gui::TControlStyles* styles = root->GetControlStyles();
  ASSERT_TRUE(styles);
  // The mark is recognised by the shadow colour alone, so the test would prove nothing if light
  // and shadow were equal. The mask keeps the three colour bytes.
  ASSERT_NE(styles->Shadow3D & 0xFFFFFF, styles->Light3D & 0xFFFFFF);

  auto focusMark = [&] {
    gui::fixture::TDrawerCanvas canvas(200, 100);
    // Marks the whole tree as needing paint; otherwise only damaged parts would be drawn on the
    // new, empty canvas.
    root->Invalidate();
    gui::fixture::ExposeAndPaint(root->Frame, Device.Get(), &canvas, 200, 100);
    const std::vector<uint8_t> rgb = canvas.RgbBytes();
    // The button starts at (10, 10), so this is pixel (30, 13). With 200 pixels in a row and 3
    // bytes each, the index is (13 * 200 + 30) * 3 = 7890.
    const size_t i = (size_t(10 + 3) * 200 + size_t(10 + 20)) * 3;  // on the mark's top edge
    return (uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]) == (styles->Shadow3D & 0xFFFFFF);
  };
  EXPECT_FALSE(focusMark());
  helper->Shows = true;
  EXPECT_TRUE(focusMark());
  // Other belongs to the fixture's Root. Focus is kept per tree, so the button here stays focused
  // and keeps its mark.
  Other->SetFocus();  // another tree's focus changes nothing here
  EXPECT_TRUE(focusMark());

  // Event 1 of the helper asks every push control of the tree to repaint.
  auto damaged = [&] {
    // Drops the rectangles recorded earlier, so that the union below holds only the damage this
    // update reports.
    Device->Clear();
    gui::UpdateExposure(root->Frame, {0, 0}, {0, 0, 200, 100});
    core::TRect all;
    for (const core::TRect& r : Device->Rects) gui::RectUnion(all, r);
    return all;
  };
  // focusMark has just painted everything, so this also proves that the damage found next comes
  // from the notice alone.
  EXPECT_TRUE(gui::IsEmptyRect(damaged()));  // nothing waits for paint
  helper->Notify(gui::ceChanged, nullptr);
  // The damage is exactly the button's bounds: the root around it is not asked to repaint.
  EXPECT_EQ(damaged(), (core::TRect{10, 10, 90, 34}));
  // TearDown frees only the fixture's Root, so this second tree has to be freed here.
  core::Free(root);
}

// Push controls at the top of their own trees: a radio button without parent
// only stores its value; each carries its tree's focus helper and goes
// cleanly with it.
TEST_F(StdControlsScript, PushControlsWithoutParentStandAlone) {
  struct TCase {
    const char* What;
    // Builds one kind of control straight on a root frame, so it gets no parent.
    std::function<gui::TFrameControl*(gui::TDrawFrame*)> Make;
  };
  const TCase cases[] = {
      {"push button", [](gui::TDrawFrame* f) { return core::Create<TFrameButton>(f); }},
      {"check box", [](gui::TDrawFrame* f) { return core::Create<TFrameCheckBox>(f); }},
      {"radio button", [](gui::TDrawFrame* f) { return core::Create<TFrameRadioButton>(f); }},
      {"speed button", [](gui::TDrawFrame* f) { return core::Create<TFrameSpeedButton>(f); }},
  };
  for (const TCase& c : cases) {
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    gui::TFrameControl* control = c.Make(frame.Get());
    // The control owns the frame from here on, so the reference is given up without releasing it;
    // core::Free below ends both.
    frame.Detach();
    control->SetSize(80, 24);
    EXPECT_EQ(control->GetRootControl(), control) << c.What;
    // Nobody attached a helper to this tree, so the control must have brought one in while it was
    // built.
    EXPECT_TRUE(control->FindTag<gui::TFocusHelper>()) << c.What;
    if (auto* radio = dynamic_cast<TFrameRadioButton*>(control)) {
      // There are no siblings to uncheck and no parent whose active control could change, so only
      // the stored value may move, in both directions.
      radio->SetChecked(true);
      EXPECT_TRUE(radio->Checked);
      radio->SetChecked(false);
      EXPECT_FALSE(radio->Checked);
    }
    // The notice reaches a control that is the root of its own tree, which must cope with having
    // no parent when it repaints.
    gui::FocusHelperOf(control)->Notify(gui::ceChanged, nullptr);
    core::Free(control);
  }
}

// The creator table starts with the shared focus-helper getter and caption
// filter, and every push control takes both from it: a program that swaps
// the filter changes every caption made afterwards.
TEST_F(StdControlsScript, PushControlsTakeTheTablesCaptionFilterAndFocusHelper) {
  // This is a reference to the one table the whole program uses, so each entry changed below has
  // to be put back before the test ends.
  TControlCreators& table = ControlCreators();
  EXPECT_EQ(table.FocusHelper, &gui::FocusHelperOf);
  EXPECT_EQ(table.CaptionFilter, &CaptionTextFilter);
  struct TCase {
    const char* What;
    // Creates the control and hands back its caption, since a push button reaches it by another
    // method than the other three.
    std::function<gui::TFrameCaption*(gui::TFrameControl*)> Caption;
  };
  const TCase cases[] = {
      {"push button", [](gui::TFrameControl* p) { return core::Create<TFrameButton>(p->CreateChildFrame())->GetCaption(); }},
      {"check box",
       [](gui::TFrameControl* p) { return core::Create<TFrameCheckBox>(p->CreateChildFrame())->GetCaptionControl(); }},
      {"radio button",
       [](gui::TFrameControl* p) { return core::Create<TFrameRadioButton>(p->CreateChildFrame())->GetCaptionControl(); }},
      {"speed button",
       [](gui::TFrameControl* p) { return core::Create<TFrameSpeedButton>(p->CreateChildFrame())->GetCaptionControl(); }},
  };
  const auto saved = table.CaptionFilter;
  table.CaptionFilter = [](const UString& Text) { return u"<" + Text + u">"; };
  for (const TCase& c : cases) {
    // The control is created inside this call, after the swap, and so picks up the replaced
    // filter.
    gui::TFrameCaption* caption = c.Caption(Root);
    caption->SetCaption(u"&Go");
    // The ampersand is still there, which shows that the new filter ran in place of the standard
    // one and not after it.
    EXPECT_EQ(caption->Caption, u"<&Go>") << c.What;
  }
  table.CaptionFilter = saved;
  // The table's getter names the helper each control listens to.
  int asked = 0;
  // The table entry is a plain function pointer, so the lambda below cannot capture anything. It
  // reaches the counter through this static, which is set anew on each run because asked is a
  // local variable.
  static int* s_Asked = nullptr;
  s_Asked = &asked;
  const auto savedHelper = table.FocusHelper;
  table.FocusHelper = [](gui::TFrameControl* Control) {
    ++*s_Asked;
    // Still returns the tree's real helper, so the button made below works as usual and only the
    // number of requests is watched.
    return gui::FocusHelperOf(Control);
  };
  core::Create<TFrameButton>(Root->CreateChildFrame());
  table.FocusHelper = savedHelper;
  // One button was made while the getter was swapped, and it must ask the table exactly once.
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace controls
