// Combo helpers without a window system, on a fake clock: the key script of
// a button combo, the reopen guard (also across the clock's wrap), choosing,
// cancelling and previewing through a recording binding, an earlier choice
// that a later cancel must not apply, the edit combo's completion and keys,
// the list's scroll steps, dividers, the open-upwards rule and the arrow.
#include "gui/controls/combo_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/ticks.h"
#include "core/utf8.h"
#include "graphics/raster/raster_units.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/edit_text.h"
#include "gui/controls/popup_form.h"
#include "gui/controls/std_controls.h"
#include "gui/core/control_styles.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_image.h"
#include "gui/core/screen.h"
#include "gui/core/tests/applying_controller.h"
#include "gui/lists/frame_list.h"
#include "gui/lists/list_box.h"
#include "platform/window/monitors.h"

namespace controls {
namespace combo_test {

// Opens real combo helpers on an in-process form and compares the texts they write, the control
// they hold open and the place of their popup with expected values. The fixture installs a
// settable clock, a form allocator and one virtual monitor, and removes them again after the form
// is gone. Many tests attach a helper to a plain control whose text is read from g_Shown and whose
// writes go to g_Writes. Time stands still unless a test moves g_Now, so a time limit can be
// checked to the exact millisecond. This state is global and SetUp resets it, so one test's values
// do not reach the next.
uint32_t g_Now = 100000;
uint32_t FakeTicks() { return g_Now; }

// Has the signature SetAllocFormFunc takes. It must be installed before CreateForm runs, or Owner
// would be built by the previous allocator, without the MakeApplying controller.
gui::TFormServices* AllocApplying(uint8_t Kind) {
  return core::Create<gui::TDrawFormServices>(Kind, &gui::fixture::MakeApplying);
}

// The recording binding: the text lives here; every write is noted.
core::UString g_Shown;
// One entry per write, in call order: the text as UTF-8 and the Apply flag. False marks a preview,
// true a text that was applied.
std::vector<std::pair<std::string, bool>> g_Writes;
void RecordRead(core::UString& Text, gui::TFrameControl*) { Text = g_Shown; }
// Logs previews and applied writes alike, but g_Shown changes only on an applied one. After a
// preview of "Blue" over "Green", g_Writes holds ("Blue", false) while RecordRead still returns
// "Green".
void RecordWrite(gui::TFrameControl*, gui::TFrameControl*, const core::UString& Text, bool Apply) {
  g_Writes.emplace_back(core::UTF16ToUTF8(Text), Apply);
  if (Apply) g_Shown = Text;
}

// Kind 1 is the key press used for navigation keys; typed characters are sent with gui::kkChar
// instead. In the tests below Shift 2 stands for the Shift key and 4 for Alt.
core::TRef<gui::TKeyboardData> Key(uint16_t Code, int32_t Shift = 0, int32_t Kind = 1) {
  core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
  key->Key = Code;
  key->Shift = Shift;
  key->Kind = Kind;
  return key;
}

class ComboHelpers : public ::testing::Test {
 protected:
  // The order matters: the allocator and the monitor are in place, and the screen has re-read its
  // monitors, before the owner form is created and shown. Popup tests rely on the monitor being
  // 1000 x 700 and on the form starting at (100, 100).
  void SetUp() override {
    raster::EnsureRasterUnits();
    core::SetTickSource32(&FakeTicks);
    g_Now = 100000;
    g_Shown.clear();
    g_Writes.clear();
    Previous = gui::SetAllocFormFunc(&AllocApplying);
    platform::SetVirtualMonitors({{{0, 0, 1000, 700}, 60}});
    gui::GetScreen()->Refresh();
    Owner = gui::CreateForm(0, false);
    Owner->SetBoundsRect({100, 100, 600, 500});
    Owner->Show();
  }
  // The form is released first, while the clock, allocator and monitor it was made under are still
  // installed. The screen is refreshed after the virtual monitor is removed, so that it does not
  // keep the 1000 x 700 size for later tests.
  void TearDown() override {
    Owner.Reset();
    gui::SetAllocFormFunc(Previous);
    platform::SetVirtualMonitors({});
    gui::GetScreen()->Refresh();
    gui::ReleaseSharedControlStyles();
    core::SetTickSource32(nullptr);
  }

  // A control on the owner's root with a recording binding.
  TComboHelper* RecordingCombo(const std::vector<core::UString>& Texts) {
    // Each call overwrites Plain. A test that calls this in a loop therefore frees the old
    // control, or the whole owner form, before the next round, or two combos would sit at the same
    // place.
    Plain = core::Create<gui::TFrameControl>(Owner->RootControl->CreateChildFrame());
    Plain->SetBoundsRect({10, 10, 110, 30});
    auto* helper = core::Create<TComboHelper>(Owner->RootControl);
    helper->Attach(Plain);
    helper->AddBinding(Plain, nullptr, &RecordRead, &RecordWrite, nullptr, false);
    helper->AddItems(Texts.data(), int32_t(Texts.size()), -1);
    return helper;
  }
  // The unsigned sum wraps past 0xFFFFFFFF to 0 as a 32-bit tick counter does, so a test can carry
  // a search or a pause across the wrap.
  void Advance(uint32_t Ms) { g_Now += Ms; }

  gui::TAllocFormFunc Previous = nullptr;
  core::TRef<gui::TFormServices> Owner;
  // A borrowed pointer: the control belongs to the owner's tree. It dangles after
  // core::Free(Plain) or once Owner is released.
  gui::TFrameControl* Plain = nullptr;
};

TEST(ComboFindItem, FoldedPrefixesFromAStart) {
  core::TRef<core::TStringList> items = core::New<core::TStringList>();
  for (const char16_t* t : {u"Straße", u"STRASSE", u"Apple", u"apricot", u"Ärger"}) items->Add(t);
  struct TCase {
    core::UString Text;
    int32_t Start, Expected;
  };
  // The search runs forward from Start and does not wrap: "AP" from 3 finds "apricot", and "apple"
  // from 99 finds nothing. A negative start counts as the beginning. An empty text matches the
  // item at Start, if there is one. The text must be a prefix of the item, so "apples" misses
  // "Apple". Folding does not turn "ß" into "ss", so "strasse" passes over "Straße" and finds
  // index 1.
  const TCase cases[] = {
      {u"ap", 0, 2}, {u"AP", 3, 3}, {u"apples", 0, -1}, {u"", 0, 0},  {u"", 4, 4},   {u"", 5, -1},
      {u"är", 0, 4}, {u"ÄRGER", -3, 4}, {u"strasse", 0, 1}, {u"x", 0, -1}, {u"apple", 99, -1},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FindItem(items.Get(), c.Text, c.Start), c.Expected) << core::UTF16ToUTF8(c.Text) << " from " << c.Start;
  EXPECT_EQ(FindItem(nullptr, u"a", 0), -1);
}

TEST_F(ComboHelpers, TheKeyScriptOfAButtonCombo) {
  auto* button = core::Create<TFrameButton>(Owner->RootControl->CreateChildFrame());
  button->SetBoundsRect({10, 10, 110, 34});
  TComboHelper* helper = GetButtonComboHelper(nullptr, button, false);
  ASSERT_EQ(GetButtonComboHelper(nullptr, button, false), helper);  // one helper a control
  ASSERT_EQ(GetComboHelperOf(button), helper);
  const std::vector<core::UString> texts = {u"(none)", u"Red", u"Green", u"Blue", u"Black"};
  helper->AddItems(texts.data(), int32_t(texts.size()), -1);
  // Index 0, "(none)", is out of reach of the step keys from here on: Home, Up and Page Up stop at
  // index 1, "Red".
  helper->FirstIndex = 1;
  button->SetFocus();
  ASSERT_TRUE(button->Focused);
  struct TStep {
    const char16_t* Before;  // nil: keep the caption
    uint16_t Key;
    int32_t Shift;
    const char* After;
    bool Handled;
  };
  // The rows share one button and run in order, so a row without a Before text starts from the
  // caption the previous row left. Page Down from "Red" aims at 1 + 4 = 5 and stops at 4, "Black";
  // Page Up from there aims at 0 and stops at 1. For "bl" the prefix search lands on "Blue" at 3,
  // and Down then moves to 4.
  const TStep steps[] = {
      {u"Red", 40, 0, "Green", true},    // Down
      {nullptr, 38, 0, "Red", true},      // Up
      {nullptr, 38, 0, "Red", true},      // Up at FirstIndex stays
      {nullptr, 35, 0, "Black", true},    // End
      {nullptr, 36, 0, "Red", true},      // Home: FirstIndex
      {u"Purple", 40, 0, "Red", true},    // no item, then Down: FirstIndex
      {nullptr, 34, 0, "Black", true},    // Page Down by 4, capped
      {nullptr, 33, 0, "Red", true},      // Page Up by 4, floored at FirstIndex
      {nullptr, 37, 0, "Red", false},     // Left is not the combo's
      {nullptr, 40, 2, "Red", false},     // Shift+Down neither
      {u"bl", 40, 0, "Black", true},      // "bl" is Blue's prefix: the one after it
  };
  for (const TStep& s : steps) {
    if (s.Before) button->GetCaption()->SetCaption(s.Before);
    core::TRef<gui::TKeyboardData> key = Key(s.Key, s.Shift);
    button->UnhandledKeyboardEvent(key.Get());
    EXPECT_EQ(core::UTF16ToUTF8(button->GetCaption()->Caption), s.After) << "key " << s.Key;
    // A key the combo does not use must stay unhandled, so that other code can still act on it; an
    // unchanged caption alone would not show that.
    EXPECT_EQ(key->Handled != 0, s.Handled) << "key " << s.Key;
  }
  // The wheel steps too.
  core::TRef<gui::TMouseEx> wheel = core::New<gui::TMouseEx>();
  // Kind 4 is a wheel event, and a positive delta steps towards the end of the list. The script
  // left "Black", index 4 and the last item, so +1 changes nothing and -1 gives "Blue" at 3.
  wheel->Kind = 4;
  wheel->WheelDelta = 1;
  button->MouseEvent(wheel.Get());
  EXPECT_EQ(core::UTF16ToUTF8(button->GetCaption()->Caption), "Black");  // past the last: capped
  wheel->WheelDelta = -1;
  button->MouseEvent(wheel.Get());
  EXPECT_EQ(core::UTF16ToUTF8(button->GetCaption()->Caption), "Blue");
  // Alt+Down opens the list; the key is spent.
  core::TRef<gui::TKeyboardData> alt = Key(40, 4);
  button->UnhandledKeyboardEvent(alt.Get());
  EXPECT_TRUE(alt->Handled);
  EXPECT_EQ(helper->OpenControl, button);
  EXPECT_TRUE(button->Down);  // shown pressed while open
  helper->ClosePopup();
  EXPECT_FALSE(button->Down);
  EXPECT_EQ(helper->OpenControl, nullptr);
}

TEST_F(ComboHelpers, WithNoItemsAStepShowsAnEmptyText) {
  TComboHelper* helper = RecordingCombo({});
  g_Shown = u"something";
  Plain->SetFocus();
  // With nothing to step to, the helper still makes one applied write, and its empty text replaces
  // "something".
  helper->Step(Plain, 1);
  ASSERT_EQ(g_Writes.size(), 1u);
  EXPECT_EQ(g_Writes[0].first, "");
  EXPECT_TRUE(g_Writes[0].second);
}

TEST_F(ComboHelpers, NoReopenWithin200MsAlsoAcrossTheWrap) {
  struct TCase {
    uint32_t CloseAt, OpenAt;
    bool Opens;
  };
  // The guard compares the unsigned difference with 200: 199 ms is refused and 200 ms opens.
  // Across the wrap, 0xFFFFFFF0 to 0x50 is 16 + 80 = 96 ms and is refused, while 0xFFFFFFF0 to
  // 0xB8 is 16 + 184 = 200 ms and opens.
  const TCase cases[] = {
      {100000, 100199, false}, {100000, 100200, true}, {0xFFFFFFF0u, 0x50u, false}, {0xFFFFFFF0u, 0xB8u, true},
  };
  for (const TCase& c : cases) {
    TComboHelper* helper = RecordingCombo({u"One", u"Two"});
    g_Now = c.CloseAt - 1000;
    Plain->Click();
    ASSERT_EQ(helper->OpenControl, Plain);
    g_Now = c.CloseAt;
    Plain->Click();  // a click on the open combo closes it
    ASSERT_EQ(helper->OpenControl, nullptr);
    EXPECT_EQ(helper->LastCloseTime, c.CloseAt);
    g_Now = c.OpenAt;
    Plain->Click();
    EXPECT_EQ(helper->OpenControl != nullptr, c.Opens) << c.CloseAt << " " << c.OpenAt;
    helper->ClosePopup();
    // The helper goes with its control, so the next row starts with a new helper that has no close
    // time from this one.
    core::Free(Plain);
  }
}

TEST_F(ComboHelpers, ChoosingCancellingAndPreviewing) {
  TComboHelper* helper = RecordingCombo({u"Red", u"Green", u"Blue"});
  helper->PreviewSelection = true;
  g_Shown = u"Green";
  Plain->Click();
  TPopupMenu* menu = helper->Menu();
  ASSERT_TRUE(menu && menu->IsOpen());
  lists::TFrameList* list = helper->GetList();
  EXPECT_EQ(list->GetItemIndex(), 1);  // the shown text's item is selected
  // The text is saved in the binding when the list opens. It is what a cancel writes back,
  // whatever was previewed in between.
  EXPECT_EQ(core::UTF16ToUTF8(helper->GetBinding(0)->SavedText), "Green");
  list->SetActiveControl(list->GetItem(2));  // a preview, not a choice
  ASSERT_EQ(g_Writes.size(), 1u);
  EXPECT_EQ(g_Writes[0], std::make_pair(std::string("Blue"), false));
  menu->Close();  // no click: cancelled, the old text shown again for real
  ASSERT_EQ(g_Writes.size(), 2u);
  EXPECT_EQ(g_Writes[1], std::make_pair(std::string("Green"), true));
  EXPECT_TRUE(menu->Cancelled);
  EXPECT_EQ(core::UTF16ToUTF8(helper->Text), "Green");

  // Moves past the 200 ms reopen guard; without it the next click would leave the list closed.
  Advance(500);
  Plain->Click();
  list->SetActiveControl(list->GetItem(2));
  list->GetItem(2)->Click();
  EXPECT_FALSE(menu->IsOpen());
  // The last write is checked, not the number of writes, because making the item active has
  // already logged a preview of "Blue" before the click applies it.
  EXPECT_EQ(g_Writes.back(), std::make_pair(std::string("Blue"), true));
  EXPECT_EQ(core::UTF16ToUTF8(helper->Text), "Blue");
  EXPECT_FALSE(menu->Cancelled);
}

TEST_F(ComboHelpers, ACancelAfterAnEarlierChoiceAppliesNothingOfIt) {
  for (bool rebuild : {true, false}) {
    SCOPED_TRACE(rebuild);
    g_Writes.clear();
    TComboHelper* helper = RecordingCombo({u"Red", u"Green", u"Blue"});
    // When the rows are not rebuilt, the item clicked at the first opening is still in the list at
    // the second. The earlier choice must be forgotten in both modes, or the cancel would write
    // "Blue" again.
    helper->RebuildOnDropDown = rebuild;
    g_Shown = u"Red";
    Plain->Click();
    lists::TFrameList* list = helper->GetList();
    list->SetActiveControl(list->GetItem(2));
    list->GetItem(2)->Click();
    ASSERT_EQ(core::UTF16ToUTF8(g_Shown), "Blue");
    g_Shown = u"Green";  // changed since, by a step or the program
    Advance(1000);
    Plain->Click();
    ASSERT_TRUE(helper->Menu()->IsOpen());
    helper->Menu()->Close();  // Escape, or a press outside
    EXPECT_TRUE(helper->Menu()->Cancelled);
    EXPECT_EQ(core::UTF16ToUTF8(g_Shown), "Green");
    // A cancel writes as well: it applies the text saved at the second opening, "Green", not the
    // one saved at the first, "Red".
    EXPECT_EQ(g_Writes.back(), std::make_pair(std::string("Green"), true));
    core::Free(Plain);  // the helper goes with its control
  }
}

TEST_F(ComboHelpers, TheEditCombosCompletionAndKeys) {
  TFrameEdit* edit = CreateFrameEdit(Owner->RootControl->CreateChildFrame());
  edit->SetBoundsRect({10, 10, 160, 34});
  TComboHelper* helper = GetEditComboHelper(nullptr, edit, true);
  EXPECT_EQ(edit->ButtonKind, 1);
  TFrameEditText* text = edit->TextControl();
  struct TCase {
    const char16_t* Old;
    int32_t Caret;
    const char16_t* New;
    bool Apply;
    const char* Result;
    int32_t ResultCaret, ResultAnchor;
  };
  // Completing "gr" to "Green" leaves the caret at 2 and the anchor at 5, so "een" is selected and
  // the next typed character replaces it. "xy" is no prefix of "Green", so the text is replaced
  // outright; -1 skips the selection check for that row.
  const TCase cases[] = {
      {u"gr", 2, u"Green", true, "Green", 2, 5},  // completed: the added part stays selected
      {u"GRE", 3, u"Green", true, "Green", 3, 5},  // under case folding
      {u"xy", 2, u"Green", true, "Green", -1, -1},
      {u"gr", 2, u"Green", false, "gr", 2, 2},   // a preview leaves an edit alone
  };
  for (const TCase& c : cases) {
    text->SetText(c.Old);
    text->SetSelection(c.Caret, c.Caret);
    EditComboWriteText(edit, text, c.New, c.Apply);
    EXPECT_EQ(core::UTF16ToUTF8(text->GetText()), c.Result);
    if (c.ResultCaret >= 0) {
      EXPECT_EQ(text->Caret, c.ResultCaret);
      EXPECT_EQ(text->Anchor, c.ResultAnchor);
    }
  }
  const std::vector<core::UString> texts = {u"Red", u"Green"};
  helper->AddItems(texts.data(), 2, -1);
  // A click on the text does not open the list; on the button it does.
  edit->HotPart = 0;
  edit->Click();
  EXPECT_EQ(helper->OpenControl, nullptr);
  core::TRef<gui::TKeyboardData> alt = Key(40, 4);
  edit->UnhandledKeyboardEvent(alt.Get());
  ASSERT_EQ(helper->OpenControl, edit);
  // Escape typed into the edit closes the list and is spent.
  core::TRef<gui::TKeyboardData> escape = Key(27);
  text->KeyboardEvent(escape.Get());
  EXPECT_TRUE(escape->Handled);
  EXPECT_EQ(helper->OpenControl, nullptr);
  // The Escape above closed the list, so the 200 ms guard has to run out before a click can open
  // it again.
  Advance(300);
  // HotPart is set by hand because no pointer moves in this test: 0 is the text, 1 the drop-down
  // button.
  edit->HotPart = 1;
  edit->Click();
  ASSERT_EQ(helper->OpenControl, edit);
  core::TRef<gui::TKeyboardData> altAgain = Key(40, 4);
  // Alt+Down toggles. The first one went to the edit and opened the list; this one goes to the
  // inner text control, which has to pass it on to the helper for the list to close.
  text->KeyboardEvent(altAgain.Get());
  EXPECT_TRUE(altAgain->Handled);
  EXPECT_EQ(helper->OpenControl, nullptr);
}

TEST_F(ComboHelpers, TenItemsInAThirtyPixelBoxStepByTwentyAndForty) {
  TComboHelper* helper = RecordingCombo({});
  for (int32_t i = 0; i < 10; ++i) helper->Items->Add(u"row");
  // Dividers of a fixed 20 pixels replace text rows, so the heights do not depend on a font: ten
  // rows make 200 pixels of content in a box of 30. A line step is then one row and a page step
  // two.
  helper->OnCreateItem = [](lists::TFrameList* List, int32_t Index, const core::UString&) {
    return List->InsertDivider(Index, 20);
  };
  ASSERT_TRUE(helper->GetList());
  helper->Menu()->MaxHeight = 30;
  Plain->Click();
  ASSERT_TRUE(helper->Menu()->IsOpen());
  EXPECT_EQ(helper->Menu()->ListBox->Height, 30);
  EXPECT_EQ(helper->Menu()->ListBox->VertSteps.Line, 20);
  EXPECT_EQ(helper->Menu()->ListBox->VertSteps.Page, 40);
}

TEST_F(ComboHelpers, ADashIsADividerUnlessItemsAreMadeElsewhere) {
  TComboHelper* helper = RecordingCombo({u"A", u"-", u"B"});
  lists::TFrameList* list = helper->GetList();
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_TRUE(dynamic_cast<lists::TDivItem*>(list->GetItem(1)));
  EXPECT_FALSE(dynamic_cast<lists::TDivItem*>(list->GetItem(0)));
  // The menu's height limit is two thirds of a menu's own.
  core::TRect work;
  gui::GetScreen()->GetWorkArea(work);
  // The division comes before the multiplication, and integer rounding makes that visible. For a
  // work area 700 high it is 698 / 3 = 232, times 2 = 464; multiplying first would give 465.
  EXPECT_EQ(helper->Menu()->MaxHeight, (work.Bottom - work.Top - 2) / 3 * 2);
  int32_t made = 0;
  // Once set, the callback makes the rows, "-" included, so that caption becomes an ordinary item.
  // The list built above stays as it is until the next opening calls the callback for its three
  // texts.
  helper->OnCreateItem = [&](lists::TFrameList* List, int32_t Index, const core::UString& Text) {
    ++made;
    return List->InsertItem(Index, Text);
  };
  Plain->Click();  // rebuilt on opening
  EXPECT_EQ(made, 3);
  EXPECT_FALSE(dynamic_cast<lists::TDivItem*>(list->GetItem(1)));
  // The shown text is empty here and gives -1, although FindItem matches an empty text at its
  // start index. A shown "b" then finds "B" by folding.
  EXPECT_EQ(helper->GetItemIndexOf(Plain), -1);
  g_Shown = u"b";
  EXPECT_EQ(helper->GetItemIndexOf(Plain), 2);
}

TEST_F(ComboHelpers, NearTheBottomItOpensUpwardsWhenItFitsAbove) {
  struct TCase {
    int32_t ControlTop;
    int32_t Items;
    bool Above;  // the popup's bottom meets the control's top
  };
  // The owner's client starts at (100, 100); the monitor is 700 high.
  const TCase cases[] = {{575, 5, true}, {100, 5, false}, {250, 200, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ControlTop);
    TComboHelper* helper = RecordingCombo({});
    for (int32_t i = 0; i < c.Items; ++i) helper->Items->Add(u"Item");
    Plain->SetBoundsRect({10, c.ControlTop, 110, c.ControlTop + 20});
    Plain->Click();
    ASSERT_TRUE(helper->Menu()->IsOpen());
    const core::TRect popup = gui::GetFormBoundsRect(helper->PopupServices.Get());
    const int32_t controlTop = 100 + c.ControlTop, controlBottom = controlTop + 20;
    const int32_t h = popup.Bottom - popup.Top;
    // Recomputes the rule from the popup's real height, so a row whose expectation no longer fits
    // the item height fails here and prints it. A control at 575 spans 675 to 695 on screen: any
    // popup higher than 5 pixels misses the bottom, and it opens upwards if it is at most 675
    // high.
    EXPECT_EQ(c.Above, controlBottom + h > 700 && h <= controlTop) << h;
    if (c.Above) {
      EXPECT_EQ(popup.Bottom, controlTop);
    } else if (controlBottom + (popup.Bottom - popup.Top) <= 700) {
      EXPECT_EQ(popup.Top, controlBottom);
    } else {
      EXPECT_EQ(popup.Bottom, 700);  // pushed up by the popup's placement
    }
    helper->ClosePopup();
    core::Free(Plain);
  }
}

// A control whose styles are scaled by 1.5.
class TScaledControl : public gui::TFrameControl {
 public:
  explicit TScaledControl(gui::TDrawFrame* Frame, double Scale)
      : TFrameControl(Frame), Styles(core::New<gui::TControlStyles>(nullptr, nullptr)) {
    Styles->ScaleFactorX = Styles->ScaleFactorY = Scale;
    Styles->TextColor = 0xFF203040u;
  }
  // Hands out the control's own styles, so the scale and text colour set in the constructor affect
  // this control alone.
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  // The base is disposed first, while GetControlStyles can still return a live object; the styles
  // are dropped after it.
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

TEST_F(ComboHelpers, TheArrowAtScaleOneAndAHalf) {
  struct TCase {
    double Scale;
    int32_t W, H, Inset;
  };
  // The sizes are the scale 1 values times the factor: 7 x 1.5 = 10.5 becomes 10, 4 x 1.5 = 6 and
  // 8 x 1.5 = 12. In a control of 100 x 30 the larger arrow ends at x = 88 and starts at y = 12.
  for (const TCase& c : {TCase{1.5, 10, 6, 12}, TCase{1.0, 7, 4, 8}}) {
    auto* control = core::Create<TScaledControl>(Owner->RootControl->CreateChildFrame(), c.Scale);
    control->SetSize(100, 30);
    gui::TFrameImage* arrow = AddDropDownArrow(control);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->Width, c.W);
    EXPECT_EQ(arrow->Height, c.H);
    EXPECT_EQ(arrow->GetPosition().X + arrow->Width, 100 - c.Inset);
    EXPECT_EQ(arrow->GetPosition().Y, (30 - c.H) / 2);
    // The arrow has to follow a resize without being added again. The odd height checks the
    // rounding: (41 - 6) / 2 is 17 for the larger arrow, (41 - 4) / 2 is 18 for the smaller.
    control->SetSize(141, 41);
    EXPECT_EQ(arrow->GetPosition().X + arrow->Width, 141 - c.Inset);
    EXPECT_EQ(arrow->GetPosition().Y, (41 - c.H) / 2);
    EXPECT_TRUE(control->FindTag<TIconAnchorHelper>());
    core::Free(control);
  }
}

TEST_F(ComboHelpers, TypingAheadFoldsNonAsciiAndHoldsAcrossTheWrap) {
  TComboHelper* helper = RecordingCombo({u"Birne", u"äsche", u"Ärger", u"Straße", u"STRASSE"});
  g_Shown = u"Birne";
  Plain->Click();
  ASSERT_TRUE(helper->Menu()->IsOpen());
  lists::TFrameList* list = helper->GetList();
  // Feeds characters straight to TypeAhead, 100 ms apart, which is close enough for them to join
  // into one search. The two-second pauses between calls end it.
  const auto type = [&](const char16_t* Text) {
    for (const char16_t* c = Text; *c; ++c) {
      core::TRef<gui::TKeyboardData> key = Key(uint16_t(*c), 0, gui::kkChar);
      helper->TypeAhead(key.Get());
      Advance(100);
    }
  };
  type(u"Är");
  EXPECT_EQ(list->GetItemIndex(), 2);  // "ä" and "Ä" fold alike: "äsche" is passed over by the "r"
  Advance(2000);                       // a pause starts a new search
  type(u"strAß");
  EXPECT_EQ(list->GetItemIndex(), 3);
  Advance(2000);
  // This is 64 ms before the wrap. The 100 ms after "b" bring the clock to 36, so "i" arrives at a
  // smaller tick value and must still extend the search to "bi".
  g_Now = 0xFFFFFFC0u;  // the clock wraps between two keys of one search
  type(u"b");
  EXPECT_EQ(list->GetItemIndex(), 0);
  type(u"i");
  EXPECT_EQ(core::UTF16ToUTF8(helper->SearchText), "bi");
  helper->ClosePopup();
}

// Hostile owners and contents: the form freed by the chosen item's own
// command, a list of 100,000 rows, and captions of "&", "", "-" and 64 kB.
TEST_F(ComboHelpers, AChoiceWhoseCommandFreesTheOwnerFormLeavesNothingBehind) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    if (!Owner) {
      Owner = gui::CreateForm(0, false);
      Owner->SetBoundsRect({100, 100, 600, 500});
      Owner->Show();
    }
    TComboHelper* helper = RecordingCombo({u"Red", u"Green"});
    int32_t calls = 0;
    // Freeing Owner here destroys the helper, its control and the list in the middle of their own
    // call. Only the local counter and Owner may be looked at afterwards. The cancelled round gets
    // here too, because a cancel applies the saved text.
    helper->OnChange = [&](TComboHelper*, gui::TFrameControl*, const core::UString&, bool Apply) {
      ++calls;
      if (Apply) Owner.Reset();  // the command closes the form the combo sits on
    };
    Plain->Click();
    ASSERT_TRUE(helper->Menu() && helper->Menu()->IsOpen());
    lists::TFrameList* list = helper->GetList();
    if (cancel) {
      helper->Menu()->Close();
    } else {
      list->SetActiveControl(list->GetItem(1));
      list->GetItem(1)->Click();
    }
    // One call in either round: previews are not switched on, so making the item active adds none.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(Owner);
  }
}

TEST_F(ComboHelpers, TheOwnerFormFreedWhileTheListIsOpen) {
  for (bool button : {false, true}) {
    SCOPED_TRACE(button);
    if (!Owner) {
      Owner = gui::CreateForm(0, false);
      Owner->SetBoundsRect({100, 100, 600, 500});
      Owner->Show();
    }
    TComboHelper* helper = nullptr;
    if (button) {
      auto* b = core::Create<TFrameButton>(Owner->RootControl->CreateChildFrame());
      b->SetBoundsRect({10, 10, 110, 34});
      helper = GetButtonComboHelper(nullptr, b, true);
      helper->Items->Add(u"One");
      b->Click();
    } else {
      helper = RecordingCombo({u"One", u"Two"});
      helper->PreviewSelection = true;
      Plain->Click();
    }
    ASSERT_TRUE(helper->Menu() && helper->Menu()->IsOpen());
    Owner.Reset();  // a timer's handler, or the program ending
    // Runs the postponed frees inside the round, so a leftover reference to the freed form shows
    // up here and not in a later test. The helper pointer is dangling by now, so nothing is read
    // through it.
    gui::FlushDeferredFree();
  }
}

TEST_F(ComboHelpers, AHundredThousandItemsOpenInBoundedTime) {
  TComboHelper* helper = RecordingCombo({});
  for (int32_t i = 0; i < 100000; ++i) helper->Items->Add(core::UTF8ToUTF16("Item " + std::to_string(i)));
  // The last item is the longest way for a search from the front, so opening has to pass over the
  // whole list to select it.
  g_Shown = u"Item 99999";
  // Measured on the real clock, since the fake one stands still while the list opens.
  const auto start = std::chrono::steady_clock::now();
  Plain->Click();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(helper->Menu()->IsOpen());
  EXPECT_EQ(helper->GetList()->GetItemIndex(), 99999);
  EXPECT_LE(helper->Menu()->ListBox->Height, helper->Menu()->MaxHeight);
  EXPECT_LT(seconds, 20.0);  // sanitizer build on a shared machine
  std::printf("100000 items opened in %.3f s\n", seconds);
  helper->ClosePopup();
}

TEST_F(ComboHelpers, OddCaptionsOpenAndTheWidthStaysOnTheMonitor) {
  // The 65,536 letters would make a popup far wider than the monitor, so its width has to be
  // limited to 1000 pixels.
  TComboHelper* helper = RecordingCombo({u"&", u"", u"-", core::UString(65536, u'W'), u"&&x"});
  g_Shown = u"";
  Plain->Click();
  ASSERT_TRUE(helper->Menu()->IsOpen());
  const core::TRect popup = gui::GetFormBoundsRect(helper->PopupServices.Get());
  std::printf("popup %d,%d-%d,%d\n", popup.Left, popup.Top, popup.Right, popup.Bottom);
  EXPECT_LE(popup.Right - popup.Left, 1000);
  EXPECT_GE(popup.Left, 0);
  lists::TFrameList* list = helper->GetList();
  list->SetActiveControl(list->GetItem(0));
  list->GetItem(0)->Click();
  // The item's raw text is written. Had "&" been treated as an access key mark, as captions often
  // do, the result would be empty.
  EXPECT_EQ(core::UTF16ToUTF8(g_Shown), "&");
}

}  // namespace combo_test
}  // namespace controls
