// The float edit helper on a control tree without a window, on a fake clock:
// clamped keys, the hook drag with its limits, arrow repetition at 0, 250,
// then every 25 ms, the wheel without a slider host, an empty range, the
// right-click menu's values, resets, and the arrow picture against numpy.
#include "gui/controls/float_edit_helper.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/stream.h"
#include "core/tests/external_tool.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/image.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/media_controls.h"
#include "gui/core/control_styles.h"
#include "gui/core/menu_desc.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/control_fixture.h"
#include "ini/localisation.h"

namespace controls {
namespace float_edit_helper_test {

using core::UString;

// Tests move time by assigning this counter. It is an unsigned 32-bit value, so one of them can
// carry it past its end and start again from zero.
uint32_t g_Now = 0;
uint32_t FakeClock() { return g_Now; }

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n";

// A root whose controls can ask for styles without a window. It holds its own reference, so the
// pointer from GetControlStyles stays valid for as long as the root does.
class TStyledRoot : public gui::TFrameControl {
 public:
  TStyledRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  // The base class is torn down first and the styles are released last, so a lookup made during
  // the base's teardown still finds them.
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

// Records the helper's state at each change of the edit.
class TChangeLog : public os::TEventHandler {
 public:
  TFloatEditHelper* Helper = nullptr;
  std::vector<std::string> Changes;  // "text final dragging shift"
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override {
    // Helper stays null until a test sets it, so changes that come earlier are not recorded. The
    // event is passed on to the base handler whether or not it was logged.
    if (Tag == gui::ceChanged && Helper && Helper->Edit)
      Changes.push_back(core::UTF16ToUTF8(Helper->Edit->GetText()) + " " +
                        std::to_string(Helper->FinalChange) + " " + std::to_string(Helper->IsDragging()) +
                        " " + std::to_string(Helper->GetShiftKeys()));
    os::TEventHandler::HandleEvent(Sender, Tag, Param);
  }
};

class FloatEditHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Now = 1000;
    core::SetTickSource32(&FakeClock);
    // The separator and the tick source are global to the process. The separator is saved here and
    // put back in TearDown, and the clock hook is removed there, so neither leaks into the next
    // test.
    SavedSeparator = ini::FormatConstants().DecimalSeparator;
    ini::FormatConstants().DecimalSeparator = u'.';
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Device = core::New<gui::fixture::TTextDevice>(96);
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    // Detach gives up the local reference to the frame, because the root control owns its frame
    // from here on.
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(400, 300);
    Label = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
    Label->SetSize(80, 20);
    Edit = CreateFrameEdit(Root->CreateChildFrame());
    Edit->SetPosition(100, 0);
    Edit->SetSize(100, 22);
  }
  void TearDown() override {
    // Root is null when a test has already freed the tree itself. Freeing Root takes Label and
    // Edit with it, so they are not freed separately; the handler scope and the styles go only
    // after the tree that uses them.
    if (Root) core::Free(Root);
    delete Scope;
    Styles.Reset();
    Store.Reset();
    core::SetTickSource32(nullptr);
    ini::FormatConstants().DecimalSeparator = SavedSeparator;
  }
  // The key goes straight to the edit's handler and skips focus dispatch, so the key tests work on
  // an edit that has never been focused.
  static void Key(TFrameEdit* E, uint16_t Code) {
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Key = Code;
    key->Kind = 1;
    E->UnhandledKeyboardEvent(key.Get());
  }
  // A mouse event on Control at device point (X, 5) (Pos in the control's
  // coordinates, as the framework hands it); Captured for a held drag.
  static int32_t Mouse(gui::TFrameControl* Control, int32_t Kind, int32_t Button, int32_t X, bool Captured,
                       int32_t Shift = 0) {
    // As the tests use them, Kind 0 is a move, 1 a press, 2 a release, 3 a double click and 4 the
    // wheel; Button 1 is the left button and 5 the middle one. The cursor the control chose is
    // read back from the same event object.
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = Button;
    m->ScreenPos = {X, 5};
    m->Pos = gui::DeviceToControlPt(Control, m->ScreenPos);
    m->Captured = Captured;
    m->CaptureButton = Captured ? 1 : 0;
    m->Shift = Shift;
    Control->MouseEvent(m.Get());
    return m->Cursor;
  }
  std::string Text() const { return core::UTF16ToUTF8(Edit->GetText()); }

  char16_t SavedSeparator = u'.';
  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::fixture::TTextDevice> Device;
  core::TRef<gui::TControlStyles> Styles;
  // A raw pointer rather than a member object, so that TearDown decides when the scope ends: after
  // the tree is freed and before the styles are released.
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TStyledRoot* Root = nullptr;
  gui::TFrameControl* Label = nullptr;
  TFrameEdit* Edit = nullptr;
};

TEST_F(FloatEditHelper, OneHelperPerEditFoundByClassAndTheTextNormalisedAtOnce) {
  // Attaching the helper rewrites this text: the spaces go and the comma becomes the current
  // separator, which gives "2.5". GetValueText then formats the same value with whatever separator
  // it is passed.
  Edit->SetText(u" 2,5 ");
  EXPECT_EQ(GetFloatEditHelper(Edit, false, nullptr), nullptr);
  TFloatEditHelper* helper = GetFloatEditHelper(Edit, true, nullptr);
  ASSERT_TRUE(helper);
  // An existing helper is returned as it is. The Label passed here does not replace the slider
  // host settled on the first call, as the next check shows.
  EXPECT_EQ(GetFloatEditHelper(Edit, true, Label), helper);
  EXPECT_EQ(helper->SliderHost, Root);  // no ancestor clips: the topmost one
  EXPECT_EQ(Text(), "2.5");
  EXPECT_EQ(helper->GetValueText(u','), u"2,5");
  EXPECT_EQ(GetFloatEditHelper(nullptr, true, nullptr), nullptr);
}

TEST_F(FloatEditHelper, TypedValuesPastTheRangeClampOnTheFirstKey) {
  TFloatEditHelper* helper = GetFloatEditHelper(Edit, true, nullptr)->SetRange(0, 100, 3);
  helper->Decimals = 3;
  Edit->SetText(u"150");
  // Up adds 1 and Page Down takes away 10, and the result is held to 0..100. So 150 becomes 100
  // and not 151, then 90, then 89; two Page Ups give 99 and then 100 instead of 109.
  Key(Edit, 0x26);  // Up
  EXPECT_EQ(Text(), "100");
  Key(Edit, 0x22);  // Page Down
  EXPECT_EQ(Text(), "90");
  Key(Edit, 0x28);  // Down
  EXPECT_EQ(Text(), "89");
  Key(Edit, 0x21);  // Page Up, past the end
  Key(Edit, 0x21);
  EXPECT_EQ(Text(), "100");
  // Unreadable, infinite and far out of range texts: the default, clamped.
  for (const char16_t* bad : {u"abc", u"inf", u"nan", u"1e400"}) {
    Edit->SetText(bad);
    // The default is 0, which already lies in 0..100, so clamping leaves it alone. 1e400 is beyond
    // what a double can hold and is treated like text that is no number.
    EXPECT_EQ(helper->GetValue(), 0) << core::UTF16ToUTF8(bad);
  }
  // The key is handed directly to the edit, so it is the disabled state itself, not a lack of
  // focus, that must keep the 5 from becoming 6.
  Edit->SetEnabled(false);
  Edit->SetText(u"5");
  Key(Edit, 0x26);
  EXPECT_EQ(Text(), "5");
}

TEST_F(FloatEditHelper, AnEmptyRangeClampsNothing) {
  TFloatEditHelper* helper = GetFloatEditHelper(Edit, true, nullptr)->SetRange(100, 100, 3);
  // Equal or reversed bounds clear the flags although 3 was passed in. With no flag set, Up takes
  // 150 to 151 instead of pulling it back to 100.
  EXPECT_EQ(helper->RangeFlags, 0);
  helper->SetRange(100, 0, 3);
  EXPECT_EQ(helper->RangeFlags, 0);
  Edit->SetText(u"150");
  Key(Edit, 0x26);
  EXPECT_EQ(Text(), "151");
  AttachFloatEditHook(Edit, Label, 0, 0, false);
  Mouse(helper->Hook, 1, 1, 0, false);
  // The press at 0 fixes the start and each pixel adds 1, so 500 pixels on from 151 gives 651.
  Mouse(helper->Hook, 0, 1, 500, true);
  EXPECT_EQ(Text(), "651");  // no drag limit either
}

TEST_F(FloatEditHelper, TheHookDragsOneUnitPerPixelStopsAtTheBoundAndTurnsBackAtOnce) {
  core::TRef<TChangeLog> log = core::New<TChangeLog>();
  TFloatEditHelper* helper = AttachFloatEditHook(Edit, Label, 2, 1, true);
  ASSERT_TRUE(helper);
  helper->SetRange(0, 100, 1);
  log->Helper = helper;
  Edit->GetEvents()->Add(gui::ceChanged, log.Get());
  Edit->SetText(u"10");
  // SetText raises the change event too, so the entry for "10" is dropped and the log starts with
  // the drag.
  log->Changes.clear();
  gui::TFrameControl* hook = helper->Hook;
  ASSERT_TRUE(hook);
  EXPECT_EQ(hook->Parent, Label);
  // The hook covers the label less its insets.
  EXPECT_TRUE(hook->ContainsPoint(2, 1));
  // The label is 80 by 20 and the insets are 2 and 1, so the hook covers x from 2 to 77 and y from
  // 1 to 18. The points tested are the first ones outside at the left, right and bottom.
  EXPECT_FALSE(hook->ContainsPoint(1, 1));
  EXPECT_FALSE(hook->ContainsPoint(78, 10));
  EXPECT_FALSE(hook->ContainsPoint(10, 19));
  EXPECT_EQ(Mouse(hook, 0, 0, 3, false), 1);  // the left-right arrow over the hook
  EXPECT_EQ(Mouse(hook, 1, 1, 3, false), 1);
  // The press was at 3, so moving to 33 is 30 pixels: 10 + 30 = 40. The Shift value 2 belongs to
  // this event alone and is gone from the log at the next move.
  EXPECT_EQ(Mouse(hook, 0, 1, 33, true, 2), 1);
  EXPECT_EQ(Text(), "40");
  Mouse(hook, 0, 1, 200, true);
  EXPECT_EQ(Text(), "100");
  // The move to 200 asked for 207 and stopped at 100. Going back 5 pixels must give 95 at once;
  // measured from the original press it would still ask for 202, and the value would stick at 100
  // until the pointer had retraced the overshoot.
  Mouse(hook, 0, 1, 195, true);
  EXPECT_EQ(Text(), "95");
  Mouse(hook, 2, 1, 195, true);
  EXPECT_FALSE(helper->IsDragging());
  // Live changes while dragging (with the Shift bit of their event), the
  // release as the final one.
  const std::vector<std::string> expected = {"40 0 1 2", "100 0 1 0", "95 0 1 0"};
  ASSERT_GE(log->Changes.size(), 3u);
  // An entry reads text, final, dragging, shift: "40 0 1 2" is a live change to 40 during a drag
  // with Shift value 2. Just the first three entries are compared.
  EXPECT_EQ(std::vector<std::string>(log->Changes.begin(), log->Changes.begin() + 3), expected);
  // A move without the capture ends the drag.
  Mouse(hook, 1, 1, 0, false);
  // Without the capture this move cannot belong to the drag, so its 50 pixels must not be added to
  // the value.
  Mouse(hook, 0, 0, 50, false);
  EXPECT_FALSE(helper->IsDragging());
  EXPECT_EQ(Text(), "95");
  Edit->GetEvents()->RemoveHandler(log.Get());
}

TEST_F(FloatEditHelper, MiddleClickAndDoubleClickReset) {
  TFloatEditHelper* helper = AttachFloatEditHook(Edit, Label, 0, 0, true);
  helper->DefaultValue = 7.25;
  helper->Decimals = 1;
  Edit->SetText(u"3");
  Mouse(helper->Hook, 1, 5, 10, false);
  // 7.25 is exact in binary, so this is a true tie at one decimal. It must round away from zero to
  // 7.3; rounding half to even would give 7.2.
  EXPECT_EQ(Text(), "7.3");
  Edit->SetText(u"3");
  Mouse(helper->Hook, 3, 1, 10, false);
  EXPECT_EQ(Text(), "7.3");
  int32_t resets = 0;
  helper->OnReset = [&](TFloatEditHelper*) { ++resets; };
  Mouse(helper->Hook, 3, 1, 10, false);
  EXPECT_EQ(resets, 1);
}

TEST_F(FloatEditHelper, WithoutASliderHostTheWheelDoesNothingWhileKeysAndTheHookWork) {
  TFloatEditHelper* helper = AttachFloatEditHook(Edit, Label, 0, 0, true);
  // With true as the last argument and no helper made earlier, the helper is created without a
  // place to show a slider.
  EXPECT_EQ(helper->SliderHost, nullptr);
  Edit->SetText(u"5");
  core::TRef<gui::TMouseEx> wheel = core::New<gui::TMouseEx>();
  wheel->Kind = 4;
  wheel->WheelDelta = 120;
  Edit->MouseEvent(wheel.Get());
  // The edit box is an outer control around an inner text control, and the wheel can arrive at
  // either, so both must leave the 5 alone.
  Edit->TextControl()->MouseEvent(wheel.Get());
  EXPECT_EQ(Text(), "5");
  Key(Edit, 0x26);
  EXPECT_EQ(Text(), "6");
  Mouse(helper->Hook, 1, 1, 0, false);
  Mouse(helper->Hook, 0, 1, 4, true);
  EXPECT_EQ(Text(), "10");
}

TEST_F(FloatEditHelper, TheMenuListsMinimumDefaultAndMaximumEachOnlyWhenLarger) {
  TFloatEditHelper* helper = GetFloatEditHelper(Edit, true, nullptr)->SetRange(0, 100, 3);
  EXPECT_EQ(helper->MenuValues(), (std::vector<int32_t>{0, 100}));
  helper->DefaultValue = 49.5;
  // Values are rounded to whole numbers, halves away from zero, so 49.5 is listed as 50.
  EXPECT_EQ(helper->MenuValues(), (std::vector<int32_t>{0, 50, 100}));
  helper->SetRange(-2.5, -0.4, 3);
  helper->DefaultValue = 5;
  // The minimum -2.5 rounds to -3 and the default 5 is larger, so both are listed. The maximum,
  // about 0, is not larger than the 5 before it and is left out.
  EXPECT_EQ(helper->MenuValues(), (std::vector<int32_t>{-3, 5}));
  helper->SetRange(0, 100, 3);
  // A default equal to the minimum is not larger than it, so 0 is listed once and the menu has two
  // items.
  helper->DefaultValue = 0;
  core::TRef<gui::TMenuDesc> menu = core::New<gui::TMenuDesc>(u"");
  helper->FillMenu(menu.Get());
  ASSERT_EQ(menu->Count(), 2);
  EXPECT_EQ(menu->Item(0).Caption, u"0");
  EXPECT_EQ(std::string(menu->Item(1).Name.View()), "100");
  menu->SetHandler(helper, gui::kMenuItemChosen, false);
  // The helper is the menu's handler, so choosing the item writes its value into the edit.
  menu->SelectItem(1);
  EXPECT_EQ(Text(), "100");
  int32_t picks = 0;
  helper->OnMenuPick = [&](TFloatEditHelper*, gui::TMenuDesc*) { ++picks; };
  menu->SelectItem(0);
  EXPECT_EQ(picks, 1);
  // With OnMenuPick set the choice goes to the callback instead: item 0 stands for 0, yet the text
  // stays at 100.
  EXPECT_EQ(Text(), "100");
}

TEST_F(FloatEditHelper, AHeldArrowStepsAtThePressAfter250MsThenEvery25Ms) {
  auto* arrow = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
  arrow->SetPosition(0, 100);
  arrow->SetSize(16, 16);
  core::TRef<TRepeatClickHelper> made = core::New<TRepeatClickHelper>(arrow, 250, 25);
  TRepeatClickHelper* repeat = made.Get();
  made.Reset();                                     // the control's tag list keeps it
  std::vector<std::pair<uint32_t, int32_t>> fired;  // (ms since the press, count)
  const uint32_t press = g_Now;
  // Count is the number of steps due in one call, so a caller can apply several missed steps in
  // one go.
  repeat->OnRepeat = [&](TRepeatClickHelper*, int32_t Count) { fired.push_back({g_Now - press, Count}); };
  core::TRef<gui::TMouseEx> down = core::New<gui::TMouseEx>();
  down->Kind = 1;
  down->Button = 1;
  down->Pos = {5, 5};
  arrow->MouseEvent(down.Get());
  EXPECT_TRUE(arrow->GetEnabled());
  // Steps fall due at 250, 275, 300, 325 and so on. The times 249, 260 and 299 lie just short of
  // or between them and must fire nothing; 390 comes after 325, 350 and 375, which arrive as one
  // call with Count 3.
  for (uint32_t t : {100u, 249u, 250u, 260u, 275u, 299u, 300u, 390u}) {
    g_Now = press + t;
    arrow->Update();
  }
  // A slow tick (at 390) fires the three steps it missed at once.
  const std::vector<std::pair<uint32_t, int32_t>> expected = {{0, 1}, {250, 1}, {275, 1}, {300, 1}, {390, 3}};
  EXPECT_EQ(fired, expected);
  // Off the control with the button held: paused; back on: going again.
  core::TRef<gui::TMouseEx> move = core::New<gui::TMouseEx>();
  move->Kind = 0;
  move->Captured = 1;
  move->CaptureButton = 1;
  // x = 50 is outside the 16-pixel control while the button is still held. By 500 several more
  // steps would be due, but none may fire, and the control reads as disabled while it is paused.
  move->Pos = {50, 5};
  arrow->MouseEvent(move.Get());
  g_Now = press + 500;
  arrow->Update();
  EXPECT_EQ(fired.size(), expected.size());
  EXPECT_FALSE(arrow->GetEnabled());
  core::TRef<gui::TMouseEx> up = core::New<gui::TMouseEx>();
  up->Kind = 2;
  up->Button = 1;
  arrow->MouseEvent(up.Get());
  g_Now = press + 1000;
  arrow->Update();
  EXPECT_EQ(fired.size(), expected.size());
  // The clock wrapping past 2^32 during a hold changes nothing.
  g_Now = 0xFFFFFFF0u;
  arrow->MouseEvent(down.Get());
  // 0xFFFFFFF0 + 250 wraps to 234, but the unsigned difference from the press is still 250, so the
  // first repeat is due. Along with the step at the press, that adds two entries.
  g_Now += 250;  // wraps
  arrow->Update();
  EXPECT_EQ(fired.back().second, 1);
  EXPECT_EQ(fired.size(), expected.size() + 2);
}

TEST_F(FloatEditHelper, TheDestroyedEditIsForgotten) {
  TFloatEditHelper* helper = AttachFloatEditHook(Edit, Label, 0, 0, true);
  // The edit's end would otherwise be able to take the helper with it. This reference keeps the
  // object alive so that its state can be checked afterwards.
  core::TRef<TFloatEditHelper> held(helper);
  core::Free(Edit);
  Edit = nullptr;
  EXPECT_EQ(held->Edit, nullptr);
  // The hook is a child of Label, not of the edit, so it is still there to be pressed. The press
  // must cope with a helper whose Edit is null.
  Mouse(Label->Children[0], 1, 1, 0, false);  // the hook outlives the edit
  EXPECT_EQ(held->GetValue(), 0);
}

// Focus into the edit (the root holds the focus chain).
void FocusEdit(gui::TFrameControl* Root, TFrameEdit* Edit) {
  Root->SetFocused(true);
  Edit->SetFocus();
}

TEST_F(FloatEditHelper, TheSliderShowsUnderTheFocusedEditAndFollowsTheClampedValue) {
  TFloatEditHelper* helper = GetFloatEditHelper(Edit, true, Root)->SetRange(0, 100, 3);
  helper->Decimals = 3;
  // The slider is made when the edit gains the focus and not when the helper is attached, so there
  // is none yet.
  EXPECT_EQ(helper->Slider, nullptr);
  FocusEdit(Root, Edit);
  ASSERT_TRUE(helper->Slider) << "no slider while focused";
  TFrameMediaTracker* slider = helper->Slider;
  EXPECT_EQ(slider->Parent, Root);
  EXPECT_TRUE(slider->ThumbOnly);
  // Under the edit, as wide as it; the arrows at its ends.
  EXPECT_EQ(slider->GetPosition().X, 100);
  EXPECT_EQ(slider->GetPosition().Y, Edit->Height);
  EXPECT_EQ(slider->Width, Edit->Width);
  const int32_t a = slider->ThumbWidth();
  ASSERT_TRUE(helper->ArrowButtons[0] && helper->ArrowButtons[1]);
  EXPECT_EQ(helper->ArrowButtons[0]->GetPosition().X, 1 - a);
  // Arrow positions count from the slider's left edge: for the 100-pixel edit the right arrow
  // starts at 99, and the left one starts at a negative x, outside the slider.
  EXPECT_EQ(helper->ArrowButtons[1]->GetPosition().X, Edit->Width - 1);
  EXPECT_FALSE(helper->ArrowButtons[0]->GetEnabled());
  Edit->SetText(u"150");
  Key(Edit, 0x26);  // Up
  EXPECT_EQ(Text(), "100");
  // The slider position is the value's share of the range: 100 of 0..100 gives 1.0. Setting the
  // text to 25 from code moves it to 0.25 as well, with no key pressed.
  EXPECT_FLOAT_EQ(slider->Position, 1.0f);
  Edit->SetText(u"25");
  EXPECT_FLOAT_EQ(slider->Position, 0.25f);
  // The wheel over the field steps while the slider shows.
  core::TRef<gui::TMouseEx> wheel = core::New<gui::TMouseEx>();
  wheel->Kind = 4;
  wheel->WheelDelta = -120;
  Edit->MouseEvent(wheel.Get());
  EXPECT_EQ(Text(), "24");
  // A press on the left arrow steps down at once.
  Mouse(helper->ArrowButtons[0], 1, 1, helper->ArrowButtons[0]->ClientToDevice(a / 2, 0).X, false);
  EXPECT_EQ(Text(), "23");
  // The release ends the hold begun by the press, so the arrow is not left repeating.
  Mouse(helper->ArrowButtons[0], 2, 1, 0, true);
  // Leaving the edit takes the slider away.
  Root->SetActiveControl(Label);
  EXPECT_EQ(helper->Slider, nullptr);
}

TEST_F(FloatEditHelper, ADragOfTheThumbIsLiveUntilTheRelease) {
  core::TRef<TChangeLog> log = core::New<TChangeLog>();
  TFloatEditHelper* helper = GetFloatEditHelper(Edit, true, Root)->SetRange(0, 100, 1);
  helper->Decimals = 0;
  log->Helper = helper;
  FocusEdit(Root, Edit);
  ASSERT_TRUE(helper->Slider);
  TFrameMediaTracker* slider = helper->Slider;
  // Added only after the focus has moved, so the log holds nothing but changes made by the mouse.
  Edit->GetEvents()->Add(gui::ceChanged, log.Get());
  // The thumb's centre can travel the slider's width less one thumb width. x0 is the device x of
  // that centre at the low end, so x0 + D stands for 100 * D / span.
  const int32_t span = slider->Width - slider->ThumbWidth();
  const int32_t x0 = slider->ClientToDevice(slider->ThumbWidth() / 2, 0).X;
  Mouse(slider, 1, 1, x0 + span / 2, false, 2);
  Mouse(slider, 0, 1, x0 + span / 4, true, 2);
  Mouse(slider, 2, 1, x0 + span / 4, true);
  // Expected texts are computed from the whole-pixel offset, not written as 50 and 25. With a span
  // of 91, half is 45 pixels, which shows as 49.
  ASSERT_GE(log->Changes.size(), 2u);
  // The value of a thumb centred at offset D of the span, as the edit shows it.
  auto at = [&](int32_t D) { return core::UTF16ToUTF8(ini::FormatFloatSep(100.0 * D / span, 0, u'.')); };
  EXPECT_EQ(log->Changes.front(), at(span / 2) + " 0 1 2");  // live, with the Shift of the press
  EXPECT_EQ(log->Changes.back(), at(span / 4) + " 1 0 0");   // the release is final
  EXPECT_EQ(Text(), at(span / 4));
  Edit->GetEvents()->RemoveHandler(log.Get());
}

TEST_F(FloatEditHelper, ATreeFreedWithTheSliderShownFreesItOnce) {
  TFloatEditHelper* helper = GetFloatEditHelper(Edit, true, Root);
  FocusEdit(Root, Edit);
  ASSERT_TRUE(helper->Slider);
  // A second free of the slider would raise "Dupliacte free" (or trip ASan).
  core::TRef<TFloatEditHelper> held(helper);
  {
    gui::THandlerScope scope;
    core::Free(Root);
    // Cleared so that TearDown does not free the tree a second time.
    Root = nullptr;
  }
  EXPECT_EQ(held->Edit, nullptr);
  EXPECT_EQ(held->Slider, nullptr);
}

TEST_F(FloatEditHelper, WithAnEmptyRangeTheSliderDoesNotFollow) {
  TFloatEditHelper* helper = GetFloatEditHelper(Edit, true, Root)->SetRange(5, 5, 3);
  FocusEdit(Root, Edit);
  ASSERT_TRUE(helper->Slider);
  Edit->SetText(u"50");
  EXPECT_FLOAT_EQ(helper->Slider->Position, 0.0f);
  // An empty range gives no scale between value and position, since (50 - 5) / (5 - 5) has no
  // result. So neither side may drive the other: the text leaves the slider at 0, and moving the
  // slider leaves the text.
  helper->Slider->SetPosition(0.5);
  EXPECT_EQ(Text(), "50");
}

// The picture's alpha against numpy's drawing of the same triangle.
TEST(FloatEditArrow, TheTriangleMatchesNumpy) {
  // The sizes let either side be the shorter one, point the arrow both ways, and include 6 by 6,
  // where min(w, h) - 6 is 0 and the picture stays empty.
  for (const auto& [w, h, right] : std::vector<std::tuple<int32_t, int32_t, bool>>{
           {16, 16, false}, {16, 16, true}, {11, 20, true}, {20, 9, false}, {6, 6, true}}) {
    core::TRef<raster::TImage> image = CreateArrowBitmap(w, h, right, 0xFF000000u);
    ASSERT_TRUE(image);
    raster::TBitmap* bitmap = image->GetBitmap();
    ASSERT_TRUE(bitmap);
    std::string ours;
    std::vector<uint32_t> row(size_t(w), 0);
    for (int32_t y = 0; y < h; ++y) {
      bitmap->GetPixels32(row, 0, 0, y, w);
      // Just the alpha byte is compared, and any alpha above zero counts as drawn. The newline
      // after each row, the last included, matches what Python's print writes.
      for (uint32_t pixel : row) ours += (pixel >> 24) ? '#' : '.';
      ours += '\n';
    }
    // Column i is 2i + 1 pixels tall about the middle row. At 16 by 16, i = 9 would start at row
    // -1, which numpy counts from the end, hence the max with 0. The script uses double quotes
    // only, because the shell command wraps it in single ones.
    const std::string script =
        "import numpy as np\n"
        "w, h, r = " +
        std::to_string(w) + ", " + std::to_string(h) + ", " + (right ? "1" : "0") +
        "\n"
        "a = np.zeros((h, w), dtype=bool)\n"
        "for i in range(0, min(w, h) - 6):\n"
        "    x = w - i - 4 if r else i + 3\n"
        "    a[max(h // 2 - i, 0):h // 2 + i + 1, x] = True\n"
        "print(\"\\n\".join(\"\".join(\"#\" if v else \".\" for v in row) for row in a))\n";
    std::string theirs;
    ASSERT_TRUE(core::testing_tools::RunTool("/usr/bin/python3 -c '" + script + "'", "", theirs));
    EXPECT_EQ(ours, theirs) << w << "x" << h << (right ? " right" : " left");
  }
  // A zero width gives no image at all, not an empty one.
  EXPECT_FALSE(CreateArrowBitmap(0, 5, true, 0xFF000000u));
}

}  // namespace float_edit_helper_test
}  // namespace controls
