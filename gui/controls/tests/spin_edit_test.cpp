// Spin helper, spin button, spin edit and spin edit helper on a control tree
// without a window: the integer helper's typing, keys and range; the spin
// button's accelerating repetition on a fake clock; a spin edit with a
// stepper; the spin edit helper's display and steps, compared with a Python
// version of the same rules written apart from this code.
#include "gui/controls/spin_edit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/multi_timer.h"
#include "core/stream.h"
#include "core/tests/external_tool.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/edit_text.h"
#include "gui/controls/spin_edit_helper.h"
#include "gui/controls/styled_button.h"
#include "gui/core/control_styles.h"
#include "gui/core/draw_frames.h"
#include "gui/core/input_types.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/control_fixture.h"
#include "ini/localisation.h"

namespace controls {
namespace spin_edit_test {

using core::UString;

// Builds a small tree of controls over a text device, sends keys, mouse events and text straight
// into it, and compares the text and events that come back. The SpinEdit fixture owns that tree
// and swaps three program-wide settings for the length of a test: the tick source, the timer
// factory and the decimal separator. Time is the shared g_Now: it stands still until a test
// changes it, and a due timer fires when the test then calls Tick. Event logs stamp clicks with
// the same clock, so gaps between clicks can be compared exactly.
uint32_t g_Now = 0;
uint32_t FakeClock() { return g_Now; }
// Adds nothing to the base class. The multi timer gets this as its platform timer, so ticks come
// from the tests' own calls and not from real time.
class TFakePlatform : public core::TCustomTimer {};
core::TCustomTimer* MakeFakePlatform() { return core::Create<TFakePlatform>(); }

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n";

class TStyledRoot : public gui::TFrameControl {
 public:
  TStyledRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  // The base class disposes first, while GetControlStyles can still answer; the reference to the
  // styles goes after that.
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

// Counts the clicks (13) and changes (1) of a control, with the clock.
class TEventLog : public os::TEventHandler {
 public:
  std::vector<uint32_t> Clicks;
  int32_t Changes = 0;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override {
    if (Tag == gui::ceClick) Clicks.push_back(g_Now);
    if (Tag == gui::ceChanged) ++Changes;
    os::TEventHandler::HandleEvent(Sender, Tag, Param);
  }
};

// Adds or subtracts one from a decimal text; normalising drops blanks.
class TCountStepper : public TSpinStepper {
 public:
  // Direction 2 counts up, any other value counts down. The "0" in front lets an empty text read
  // as 0 where std::stoi would throw, and leaves "4" as "04", still 4. It suits unsigned digits.
  void Step(int32_t Direction, UString& Text) override {
    const int v = std::stoi("0" + core::UTF16ToUTF8(Text));
    const std::string s = std::to_string(Direction == 2 ? v + 1 : v - 1);
    Text = UString(s.begin(), s.end());
  }
  void Normalize(UString& Text) override { std::erase(Text, u' '); }
};

class SpinEdit : public ::testing::Test {
 protected:
  // The clock, the timer factory and the separator are set before the first control is made, so
  // nothing in the tree starts on the real ones. The old factory and separator are kept for
  // TearDown.
  void SetUp() override {
    g_Now = 1000;
    core::SetTickSource32(&FakeClock);
    SavedFactory = core::TimerFactory;
    core::TimerFactory = MakeFakePlatform;
    SavedSeparator = ini::FormatConstants().DecimalSeparator;
    // Texts such as "2.5" are written with a full stop, so the tests must not depend on the
    // separator of the machine's locale.
    ini::FormatConstants().DecimalSeparator = u'.';
    StartStyledButtonUnit();
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Device = core::New<gui::fixture::TTextDevice>(96);
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(400, 300);
    // A second control for the focus to go to; Leave needs it.
    Other = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
    Other->SetSize(80, 20);
    Edit = CreateFrameEdit(Root->CreateChildFrame());
    Edit->SetPosition(100, 0);
    Edit->SetSize(100, 22);
  }
  // The order matters: the controls go first, while their styles, handler scope and timers still
  // exist, and the multi timer is freed before the old factory and tick source return. Freeing
  // Root takes its children along, so Edit is not freed here.
  void TearDown() override {
    if (Root) core::Free(Root);
    delete Scope;
    Styles.Reset();
    Store.Reset();
    core::FreeMultiTimer();
    core::TimerFactory = SavedFactory;
    core::SetTickSource32(nullptr);
    ini::FormatConstants().DecimalSeparator = SavedSeparator;
  }
  // A key through the inner text's unhandled-key path (the way the form
  // hands on a key the text did not take); answers Handled.
  bool Key(uint16_t Code, int32_t Shift = 0, int32_t Kind = 1) {
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Key = Code;
    key->Kind = Kind;
    key->Shift = Shift;
    Edit->TextControl()->UnhandledKeyboardEvent(key.Get());
    if (!key->Handled && Edit) Edit->UnhandledKeyboardEvent(key.Get());
    return key->Handled;
  }
  // Sends one event straight to Control, with no search for the control under the pointer. X and Y
  // are in the control's own coordinates. Kind is 0 for a move, 1 for a press, 2 for a release and
  // 4 for the wheel. The left button is named for press and release, but Shift carries it for the
  // press alone, since at the release it is no longer held.
  static void Mouse(gui::TFrameControl* Control, int32_t Kind, int32_t X, int32_t Y, int32_t Wheel = 0) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = Kind == 1 || Kind == 2 ? gui::mbLeft : 0;
    m->Shift = Kind == 1 ? int32_t(gui::ssLeft) : 0;
    m->ScreenPos = Control->ClientToDevice(X, Y);
    m->Pos = {X, Y};
    m->WheelDelta = Wheel;
    Control->MouseEvent(m.Get());
  }
  void Focus() {
    Root->SetFocused(true);
    Edit->TextControl()->SetFocus();
  }
  // Making Other active takes the focus from the edit, which is what sets off the check of its
  // text.
  void Leave() { Root->SetActiveControl(Other); }
  // Puts the whole string in as a single replacement, so a refusal drops all of it, not just the
  // last character.
  void Type(const UString& Text) { Edit->TextControl()->ReplaceSelection(Text); }
  std::string Text() const { return core::UTF16ToUTF8(Edit->GetText()); }
  // Runs the timers that are due at the present g_Now; it does not move the clock itself.
  static void Tick() { core::MultiTimer()->Tick(core::MultiTimer()->Platform()); }

  core::TTimerFactory SavedFactory = nullptr;
  char16_t SavedSeparator = u'.';
  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::fixture::TTextDevice> Device;
  core::TRef<gui::TControlStyles> Styles;
  // A plain pointer, so that TearDown can choose the moment it goes: after the tree, before the
  // styles.
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TStyledRoot* Root = nullptr;
  gui::TFrameControl* Other = nullptr;
  TFrameEdit* Edit = nullptr;
};

// --- TSpinHelper ---------------------------------------------------------------------------

TEST_F(SpinEdit, EmptyTextWithARangeReadsTheRangeValueNearestZero) {
  // The helper belongs to the edit: a second call returns the same one. The 2 ends up as the
  // edit's ButtonKind.
  TSpinHelper* helper = GetSpinHelper(Edit, 2);
  ASSERT_TRUE(helper);
  EXPECT_EQ(GetSpinHelper(Edit, 2), helper);
  EXPECT_EQ(Edit->ButtonKind, 2);
  struct {
    int32_t Min, Max, Value;
  } cases[] = {{1, 10, 1}, {-10, -1, -1}, {-5, 5, 0}};
  // The edit stays empty throughout, so the range alone decides. 0 is the answer where the range
  // holds it, as in -5..5; otherwise it is the end closer to 0.
  for (const auto& c : cases) {
    helper->SetRange(c.Min, c.Max, true);
    EXPECT_EQ(helper->GetValue(), c.Value) << c.Min << ".." << c.Max;
  }
  // A reversed range switches the range off even though the call asks for it to be on.
  helper->SetRange(5, 1, true);
  EXPECT_FALSE(helper->RangeOn);
}

TEST_F(SpinEdit, ALetterAfterDigitsIsRefusedWithTheCaretKeptAndAMinusAloneIsAccepted) {
  GetSpinHelper(Edit, 2);
  Focus();
  Type(u"12");
  EXPECT_EQ(Text(), "12");
  // The caret goes between the two digits, so a caret pushed to the end by the refusal would show
  // as 2 and not 1.
  Edit->TextControl()->SetSelection(1, 1);
  Type(u"a");
  EXPECT_EQ(Text(), "12");
  EXPECT_EQ(Edit->TextControl()->Caret, 1);
  EXPECT_EQ(Edit->TextControl()->Anchor, 1);
  Edit->SetText(u"");
  Type(u"-");
  EXPECT_EQ(Text(), "-");
  Type(u"7");
  EXPECT_EQ(Text(), "-7");
  // Taken together with what is there this would be -799999999999. It is refused as a whole,
  // neither cut short nor clamped.
  Type(u"99999999999");  // beyond 32 bits
  EXPECT_EQ(Text(), "-7");
}

TEST_F(SpinEdit, LeavingAnOutOfRangeTextShowsTheClampedValue) {
  TSpinHelper* helper = GetSpinHelper(Edit, 2);
  helper->SetRange(0, 100, true);
  Focus();
  // 250 may stand while the user is typing, because the range is applied on leaving and not at
  // each change.
  Type(u"250");
  Leave();
  EXPECT_EQ(Text(), "100");
}

TEST_F(SpinEdit, KeysStepAndCtrlPageUpWithoutARangeReachesTheForm) {
  TSpinHelper* helper = GetSpinHelper(Edit, 2);
  Edit->SetText(u"5");
  // Without SetSteps the arrows move by 1 and the page keys by 10: 5, 6, 5, then -5 and back to 5.
  // With Ctrl the page keys jump to an end of the range, so without a range there is nowhere to
  // jump and the key stays unhandled.
  EXPECT_TRUE(Key(38));
  EXPECT_EQ(Text(), "6");
  EXPECT_TRUE(Key(40));
  EXPECT_TRUE(Key(34));
  EXPECT_EQ(Text(), "-5");
  EXPECT_TRUE(Key(33));
  EXPECT_EQ(Text(), "5");
  EXPECT_FALSE(Key(33, gui::ssCtrl));
  EXPECT_EQ(Text(), "5");
  helper->SetRange(-3, 8, true);
  EXPECT_TRUE(Key(33, gui::ssCtrl));
  EXPECT_EQ(Text(), "8");
  EXPECT_TRUE(Key(34, gui::ssCtrl));
  EXPECT_EQ(Text(), "-3");
  EXPECT_FALSE(Key(38, 0, 0));  // key-up events are left alone
}

TEST_F(SpinEdit, StepsPastThe32BitEndsSaturate) {
  TSpinHelper* helper = GetSpinHelper(Edit, 2);
  // The last two rows overshoot by a whole step: 2147483000 + 2147483647 does not fit in 32 bits,
  // and -5 - 2147483647 is -2147483652, four below the lowest value. The sum must therefore be
  // limited before it is stored as 32 bits.
  struct {
    const char16_t* Start;
    uint16_t Key;
    int32_t Step;
    const char* Shown;
  } cases[] = {{u"2147483647", 38, 1, "2147483647"},
               {u"-2147483648", 40, 1, "-2147483648"},
               {u"2147483000", 33, 2147483647, "2147483647"},
               {u"-5", 40, 2147483647, "-2147483648"}};
  for (const auto& c : cases) {
    // Both step sizes get the same number, so a row works the same for an arrow key and a page
    // key.
    helper->SetSteps(c.Step, c.Step);
    Edit->SetText(c.Start);
    Key(c.Key);
    EXPECT_EQ(Text(), c.Shown) << core::UTF16ToUTF8(c.Start);
  }
}

TEST_F(SpinEdit, TheWheelAndTheButtonsStep) {
  GetSpinHelper(Edit, 2);
  Edit->SetText(u"3");
  // The edit has no focus here, and the wheel still steps it; the spin edit helper further down
  // differs in this. A delta of 120 is one step.
  Mouse(Edit->TextControl(), 4, 5, 5, 120);
  EXPECT_EQ(Text(), "4");
  Mouse(Edit->TextControl(), 4, 5, 5, -120);
  Mouse(Edit->TextControl(), 4, 5, 5, -120);
  EXPECT_EQ(Text(), "2");
  // Part 2 of the layout is the upper button. Press and release inside it together make a single
  // step, 2 to 3.
  const core::TRect up = Edit->Layout.Parts[2].Rect;
  Mouse(Edit, 1, up.Left + 2, up.Top + 2);
  Mouse(Edit, 2, up.Left + 2, up.Top + 2);
  EXPECT_EQ(Text(), "3");
}

TEST_F(SpinEdit, TheHelperOutlivesItsEdit) {
  TSpinHelper* helper = GetSpinHelper(Edit, 2);
  // This reference keeps the helper alive once the edit has let go of it.
  core::TRef<TSpinHelper> keep(helper);
  helper->DefaultValue = 4;
  core::Free(Edit);
  // The edit is gone, so the fixture's pointer must not be used again; TearDown does not need it,
  // as it frees Root.
  Edit = nullptr;
  EXPECT_EQ(helper->Edit, nullptr);
  // With no edit to read, the value is DefaultValue, and SetValue still reports success.
  EXPECT_EQ(helper->GetValue(), 4);
  EXPECT_TRUE(helper->SetValue(3));
}

// --- TDefaultSpinButton ----------------------------------------------------------------------

TEST_F(SpinEdit, AHeldSpinButtonClicksFasterAndFasterAndAShortPressOnce) {
  // The cast is right only as long as SpinButtonCreator makes the default kind of button.
  auto* spin = static_cast<TDefaultSpinButton*>(SpinButtonCreator(Root->CreateChildFrame()));
  ASSERT_TRUE(spin && spin->UpButton && spin->DownButton);
  EXPECT_EQ(spin->Height, 20);
  spin->SetSize(20, 40);
  EXPECT_EQ(spin->DownButton->GetPosition().Y, 20);
  core::TRef<TEventLog> log = core::New<TEventLog>();
  spin->GetEvents()->Add(gui::ceClick, log.Get());

  Mouse(spin->UpButton, 0, 3, 3);
  Mouse(spin->UpButton, 1, 3, 3);
  // Which names the arrow being held: 2 for up, 1 for down, 0 for none.
  EXPECT_EQ(spin->Which, 2);
  ASSERT_TRUE(spin->RepeatTimer);
  const uint32_t start = g_Now;
  // Tick as a platform timer would: at each due time.
  for (int i = 0; i < 16 * 4 + 5; ++i) {
    // Moving the clock exactly to Due leaves no lateness, so each gap equals the timer's interval.
    // The 69 rounds pass the three changes of speed and run on for 21 clicks at the shortest
    // interval.
    g_Now = spin->RepeatTimer->Due;
    Tick();
  }
  Mouse(spin->UpButton, 2, 3, 3);
  EXPECT_EQ(spin->RepeatTimer, nullptr);
  ASSERT_EQ(log->Clicks.size(), size_t(16 * 4 + 5));  // the release adds none
  std::vector<uint32_t> gaps;
  uint32_t last = start;
  // The first gap is counted from the press, so the first click comes 100 ms after it and not at
  // once.
  for (uint32_t at : log->Clicks) {
    gaps.push_back(at - last);
    last = at;
  }
  for (size_t i = 0; i < gaps.size(); ++i) {
    // Sixteen clicks at each speed, each interval two fifths of the one before: 100, 40, 16. The
    // same ratio would then give 6.4, but the interval stops at 10.
    const uint32_t want = i < 16 ? 100 : i < 32 ? 40 : i < 48 ? 16 : 10;
    EXPECT_EQ(gaps[i], want) << "click " << i;
  }

  log->Clicks.clear();
  Mouse(spin->DownButton, 0, 3, 3);  // the pointer comes over the button first
  Mouse(spin->DownButton, 1, 3, 3);
  EXPECT_EQ(spin->Which, 1);
  // 50 ms is short of the first interval of 100, so this Tick clicks nothing and the single click
  // counted below comes from the release.
  g_Now += 50;
  Tick();
  Mouse(spin->DownButton, 2, 3, 3);
  EXPECT_EQ(log->Clicks.size(), 1u);
  EXPECT_EQ(spin->Which, 0);
  EXPECT_EQ(spin->RepeatTimer, nullptr);
  EXPECT_EQ(core::MultiTimer()->Count(), 0);
}

TEST_F(SpinEdit, ASpinButtonForgetsAnArrowFreedBeforeIt) {
  auto* spin = static_cast<TDefaultSpinButton*>(CreateDefaultSpinButton(Root->CreateChildFrame()));
  core::Free(spin->DownButton);
  EXPECT_EQ(spin->DownButton, nullptr);
  spin->SetSize(20, 30);  // lays out the arrow that is left
  // Half of 30: the arrow that is left keeps its own half and does not grow into the free space.
  EXPECT_EQ(spin->UpButton->Height, 15);
}

TEST_F(SpinEdit, FreeingAHeldSpinButtonStopsItsTimer) {
  auto* spin = static_cast<TDefaultSpinButton*>(CreateDefaultSpinButton(Root->CreateChildFrame()));
  // The press alone starts the timer. Were it still registered after the button is freed, a later
  // tick would call into a dead control.
  Mouse(spin->UpButton, 1, 3, 3);
  ASSERT_EQ(core::MultiTimer()->Count(), 1);
  core::Free(spin);
  EXPECT_EQ(core::MultiTimer()->Count(), 0);
}

// --- TDefaultSpinEdit -----------------------------------------------------------------------

TEST_F(SpinEdit, ASpinEditStepsAndNormalisesThroughItsStepper) {
  core::TRef<TCountStepper> stepper = core::New<TCountStepper>();
  auto* spin = static_cast<TDefaultSpinEdit*>(SpinEditCreator(Root->CreateChildFrame(), stepper.Get()));
  ASSERT_TRUE(spin && spin->Edit);
  EXPECT_EQ(spin->GetStepper(), stepper.Get());
  EXPECT_EQ(spin->Edit->ButtonKind, 2);
  core::TRef<TEventLog> log = core::New<TEventLog>();
  spin->GetEvents()->Add(gui::ceChanged, log.Get());
  // The stepper's Normalize turns " 4 " into "4", and this still counts as one change, not two.
  spin->SetText(u" 4 ");
  EXPECT_EQ(core::UTF16ToUTF8(spin->GetText()), "4");
  EXPECT_EQ(log->Changes, 1);
  // A height of 10 is too small for the inner edit, so the spin edit stays at least as tall as
  // that.
  spin->SetSize(120, 10);
  EXPECT_GE(spin->Height, spin->Edit->Height);
  const core::TRect up = spin->Edit->Layout.Parts[2].Rect;
  Mouse(spin->Edit, 1, up.Left + 2, up.Top + 2);
  Mouse(spin->Edit, 2, up.Left + 2, up.Top + 2);
  EXPECT_EQ(core::UTF16ToUTF8(spin->GetText()), "5");
  core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
  key->Key = 40;
  key->Kind = 1;
  spin->UnhandledKeyboardEvent(key.Get());
  EXPECT_TRUE(key->Handled);
  EXPECT_EQ(core::UTF16ToUTF8(spin->GetText()), "4");
  Mouse(spin->GetTextControl(), 4, 3, 3, 120);
  EXPECT_EQ(core::UTF16ToUTF8(spin->GetText()), "5");
  // One change each for SetText, the button, the key and the wheel; press and release count once
  // between them.
  EXPECT_EQ(log->Changes, 4);
}

// --- TSpinEditHelper -----------------------------------------------------------------------

TEST_F(SpinEdit, SpinEditHelperIsOnePerEditAndRepeatsAfter300MsEvery50) {
  // The text is set before the helper exists, because the helper takes its first StoredValue from
  // it.
  Edit->SetText(u"2.5");
  TSpinEditHelper* helper = GetSpinEditHelper(Edit);
  EXPECT_EQ(GetSpinEditHelper(Edit), helper);
  EXPECT_EQ(helper->StoredValue, 2.5);
  EXPECT_EQ(Edit->ButtonKind, 2);
  TRepeatHelper* repeat = Edit->FindTag<TRepeatHelper>();
  ASSERT_TRUE(repeat);
  EXPECT_EQ(repeat->Delay, 300);
  EXPECT_EQ(repeat->Interval, 50);
}

TEST_F(SpinEdit, IntegerStepsClampToTheRangeAnd32Bits) {
  TSpinEditHelper* helper = GetSpinEditHelper(Edit);
  helper->SetValueKind(0);
  // The ranges of 3e9 are wider than 32 bits, so there the integer type sets the limit, even for a
  // step of 1e12. A step of 0.5 still moves an integer by 1, 9 + 5 stops at 10, and a text that is
  // no number is left as it is.
  struct {
    const char16_t* Start;
    int32_t Button;
    double StepSize, Min, Max;
    const char* Shown;
  } cases[] = {
      {u"2147483647", 2, 1, -2147483647.0, 2147483647.0, "2147483647"},
      {u"-2147483647", 1, 1, -2147483647.0, 2147483647.0, "-2147483647"},
      {u"-2147483648", 1, 1, -3e9, 3e9, "-2147483648"},
      {u"2147483647", 2, 1e12, -3e9, 3e9, "2147483647"},
      {u"5", 2, 0.5, 0, 10, "6"},
      {u"5", 1, 0.5, 0, 10, "4"},
      {u"9", 2, 5, 0, 10, "10"},
      {u"abc", 2, 1, 0, 10, "abc"},
  };
  for (const auto& c : cases) {
    helper->StepSize = c.StepSize;
    helper->SetRange(c.Min, c.Max);
    Edit->SetText(c.Start);
    helper->Step(c.Button);
    EXPECT_EQ(Text(), c.Shown) << core::UTF16ToUTF8(c.Start) << " button " << c.Button;
  }
}

TEST_F(SpinEdit, TheSpinEditHelperWheelStepsOnlyWhileFocusedAndEnterValidates) {
  TSpinEditHelper* helper = GetSpinEditHelper(Edit);
  helper->SetValueKind(1);
  Edit->SetText(u"1");
  // Without the focus the text is not even reformatted: it stays "1". The same event after Focus
  // gives "2.00", one step and two decimals.
  Mouse(Edit->TextControl(), 4, 3, 3, 120);
  EXPECT_EQ(Text(), "1");
  Focus();
  Mouse(Edit->TextControl(), 4, 3, 3, 120);
  EXPECT_EQ(Text(), "2.00");
  Edit->SetText(u"1.5");
  Key(13);
  EXPECT_EQ(Text(), "1.50");
  Edit->SetText(u"7");
  EXPECT_TRUE(Key(38));
  EXPECT_EQ(Text(), "8.00");
  // The 8 reached by the last step is not what comes back: stepping and Enter leave the stored
  // value alone.
  Edit->SetText(u"abc");
  Leave();
  EXPECT_EQ(Text(), "0.00");  // the stored value (0 at creation)
}

TEST_F(SpinEdit, HugeDecimalCountsStayBounded) {
  TSpinEditHelper* helper = GetSpinEditHelper(Edit);
  helper->ValueKind = 1;
  // These counts would ask for a text of billions of characters. 1.5 and 0.25 are both exact in
  // binary, so the digits that fill the text up to the limit are zeros.
  helper->Decimals = 2000000000;
  helper->MaxDecimals = 2147483647;
  EXPECT_EQ(helper->FormatDisplayText(u"1.5"), u"1.50000000000000000000");
  Edit->SetText(u"0.25");
  helper->Validate(true, true);
  EXPECT_EQ(Text(), "0.25000000000000000000");
  // A negative count acts as no decimals, and .5 then shows as 0, not 1.
  helper->Decimals = -5;
  EXPECT_EQ(helper->FormatDisplayText(u".5"), u"0");
}

TEST_F(SpinEdit, CtrlPageUpWithoutARangeReachesTheForm) {
  GetSpinHelper(Edit, 2);
  // Counts the keys that nothing below the root has taken.
  struct TKeys : public os::TEventHandler {
    int32_t Reached = 0;
    void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override {
      if (Tag == gui::ceUnhandledKeyboardEvent) ++Reached;
      os::TEventHandler::HandleEvent(Sender, Tag, Param);
    }
  };
  core::TRef<TKeys> keys = core::New<TKeys>();
  Root->GetEvents()->Add(gui::ceUnhandledKeyboardEvent, keys.Get());
  // The key is now dispatched from the root, so it reaches the edit only if the focus is there.
  Focus();
  Edit->SetText(u"5");
  core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
  key->Key = 33;
  key->Kind = 1;
  key->Shift = gui::ssCtrl;
  Root->DispatchKeyboard(key.Get());
  EXPECT_EQ(keys->Reached, 1);
  EXPECT_EQ(Text(), "5");
  key->Shift = 0;
  // The same key object is sent again, so the answer to the first dispatch has to be cleared.
  key->Handled = 0;
  Root->DispatchKeyboard(key.Get());
  EXPECT_EQ(keys->Reached, 1);  // taken by the field
  EXPECT_EQ(Text(), "15");
}

// The display and step rules, written again in Python from their statement
// alone; each case gives the same text here and there.
TEST_F(SpinEdit, DisplayAndStepsAgreeWithAPythonVersion) {
  if (!core::testing_tools::ToolAvailable("/usr/bin/python3")) GTEST_SKIP() << "no python3";
  // One row sets up one helper; Stored is the value to fall back on when Text is empty or is no
  // number.
  struct TCase {
    int Kind, Decimals, MaxDecimals;
    char16_t Sep;
    std::string Text;
    double Stored, Min, Max, StepSize;
    std::string Action;  // "leave", "up", "down"
  };
  // Among the rows are a full stop typed where the separator is a comma, a stored 30 outside
  // 0..10, more Decimals than MaxDecimals and a step of 0.
  const std::vector<TCase> cases = {
      {1, 2, 3, u'.', "1.5", 0, -1e9, 1e9, 1, "leave"},
      {1, 2, 3, u'.', "1.23456", 0, -1e9, 1e9, 1, "leave"},
      {1, 2, 3, u',', "1,5", 0, -1e9, 1e9, 1, "leave"},
      {1, 2, 3, u',', "1.23456", 0, -1e9, 1e9, 1, "leave"},
      {0, 0, 3, u'.', "2.9", 0, -1e9, 1e9, 1, "leave"},
      {0, 0, 3, u'.', "-2.9", 0, -1e9, 1e9, 1, "leave"},
      {1, 2, 3, u'.', "", 3.25, 0, 10, 1, "leave"},
      {1, 2, 3, u'.', "", 30, 0, 10, 1, "leave"},
      {1, 2, 3, u'.', "abc", 4.5, -1e9, 1e9, 1, "leave"},
      {1, 2, 3, u'.', "abc", 4.5, -1e9, 1e9, 1, "up"},
      {1, 2, 3, u'.', "9.5", 0, 0, 10, 1, "up"},
      {1, 2, 3, u',', "9,5", 0, 0, 10, 0.25, "down"},
      {1, 1, 4, u'.', ".5", 0, -1e9, 1e9, 1, "leave"},
      {1, 3, 1, u'.', "2", 0, -1e9, 1e9, 0, "up"},
      {0, 0, 3, u'.', "5", 0, 0, 10, 0.5, "up"},
      {0, 0, 3, u'.', "2147483647", 0, -2147483647.0, 2147483647.0, 1, "up"},
      {0, 0, 3, u'.', "-2147483647", 0, -2147483647.0, 2147483647.0, 1, "down"},
      {1, 2, 3, u'.', "-0.004", 0, -1e9, 1e9, 1, "leave"},
      {1, 2, 2, u'.', "12345.678", 0, -1e9, 1e9, 1, "leave"},
  };
  std::ostringstream input;
  std::vector<std::string> ours;
  for (const TCase& c : cases) {
    // A fresh edit for each row, because an edit keeps its helper and a reused one would carry the
    // last row's settings along.
    TFrameEdit* edit = CreateFrameEdit(Root->CreateChildFrame());
    edit->SetSize(100, 22);
    TSpinEditHelper* helper = GetSpinEditHelper(edit);
    helper->ValueKind = uint8_t(c.Kind);
    helper->Decimals = c.Decimals;
    helper->MaxDecimals = c.MaxDecimals;
    helper->DecimalSeparator = c.Sep;
    helper->StoredValue = c.Stored;
    helper->StepSize = c.StepSize;
    helper->SetRange(c.Min, c.Max);
    edit->SetText(core::UTF8ToUTF16(c.Text));
    if (c.Action == "leave")
      helper->Validate(helper->MinValue < helper->MaxValue, true);
    else
      helper->Step(c.Action == "up" ? 2 : 1);
    ours.push_back(core::UTF16ToUTF8(edit->GetText()));
    core::Free(edit);
    // 17 digits carry a double over without loss. With the default of 6, -2147483647 would be sent
    // as -2.14748e+09, a different limit.
    input.precision(17);
    // The separator is cast to char because a char16_t is not written to this stream as a
    // character. Text goes last, after a bar, as it may be empty and would be lost among fields
    // split by blanks.
    input << c.Kind << ' ' << c.Decimals << ' ' << c.MaxDecimals << ' ' << char(c.Sep) << ' ' << c.Stored
          << ' ' << c.Min << ' ' << c.Max << ' ' << c.StepSize << ' ' << c.Action << " |" << c.Text << "\n";
  }
  const char* source = std::getenv("XYL_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "XYL_SOURCE_DIR not set";
  const std::string script = std::string(source) + "/gui/controls/tests/spin_edit_reference.py";
  std::string theirs;
  ASSERT_TRUE(core::testing_tools::RunTool("/usr/bin/python3 " + script, input.str(), theirs));
  std::istringstream lines(theirs);
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string line;
    // The script answers one line per row, in the same order; a missing line ends the test, as
    // later rows would have nothing to compare with.
    ASSERT_TRUE(std::getline(lines, line)) << "case " << i;
    EXPECT_EQ(ours[i], line) << "case " << i << " text \"" << cases[i].Text << "\" " << cases[i].Action;
  }
}

}  // namespace spin_edit_test
}  // namespace controls
