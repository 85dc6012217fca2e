// The option props on a control tree without a window: FormatFloatTrim
// against Python's decimal module, and a page of every number, choice,
// colour and memo prop (and a dial, which holds no value) bound to an INI
// text written by hand, loaded, edited as a user would (typing, leaving the
// field) and saved, the saved file read back by Python's configparser; under
// the C locale and with a German decimal comma. The multi-line and memo
// values as whole-text edits, and the combo's list opened from its button
// on a form whose popups need no window system.
#include "gui/controls/option_props.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/tests/external_tool.h"
#include "core/tests/german_locale.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "gui/controls/combo_helpers.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/memo.h"
#include "gui/controls/multiline_text.h"
#include "gui/controls/popup_form.h"
#include "gui/controls/round_angle.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/std_controls.h"
#include "gui/controls/styled_button.h"
#include "gui/controls/styled_check_box.h"
#include "gui/controls/styled_speed_button.h"
#include "gui/core/control_styles.h"
#include "gui/core/form_services.h"
#include "gui/core/screen.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/applying_controller.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/lists/colour/colour_button.h"
#include "gui/lists/frame_list.h"
#include "gui/lists/option_binding.h"
#include "ini/localisation.h"
#include "ini/option_stores.h"
#include "ini/tests/decimal_reference.h"
#include "platform/window/monitors.h"

namespace controls {
namespace option_props_test {

using core::UString;
using lists::TOptionsLine;
using lists::TOptionsProp;

std::string U8(const UString& S) { return core::UTF16ToUTF8(S); }

TEST(FormatFloatTrim, MatchesPythonsDecimalHalfUpInTheCAndTheGermanLocale) {
  const std::vector<ini::testing_support::TFixedCase> cases = ini::testing_support::FixedCases();
  std::vector<std::string> expected;
  ASSERT_TRUE(ini::testing_support::DecimalReference(cases, expected)) << "python3 did not run";
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_TRUE(german) << why;
  for (int32_t pass = 0; pass < 2; ++pass) {
    std::unique_ptr<core::testing_tools::TGermanNumbers> comma;
    if (pass == 1) comma = std::make_unique<core::testing_tools::TGermanNumbers>(german);
    for (size_t i = 0; i < cases.size(); ++i)
      EXPECT_EQ(U8(FormatFloatTrim(cases[i].Value, cases[i].Decimals)), expected[i])
          << std::hexfloat << cases[i].Value << " / " << cases[i].Decimals << (pass ? " (de_DE)" : " (C)");
  }
  // The table of the number texts, spelled out.
  EXPECT_EQ(FormatFloatTrim(45.0, 1), u"45");
  EXPECT_EQ(FormatFloatTrim(12.50, 2), u"12.5");
  EXPECT_EQ(FormatFloatTrim(12.25, 1), u"12.3");
  EXPECT_EQ(FormatFloatTrim(-12.25, 1), u"-12.3");
  EXPECT_EQ(FormatFloatTrim(1e15, 2), u"1000000000000000");
  EXPECT_EQ(FormatFloatTrim(2.5, 0), u"3");
  EXPECT_EQ(FormatFloatTrim(2.5, -2), u"3");
  EXPECT_EQ(FormatFloatTrim(std::nan(""), 1), u"0");
}

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n";

class TStyledRoot : public gui::TFrameControl {
 public:
  TStyledRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

class TMainStore : public ini::TIniOptionsStore {
 public:
  using TIniOptionsStore::TIniOptionsStore;
  void DoWriteValue(const UString& Section, const UString& Key, const core::TByteString& Value) override {
    TIniOptionsStore::DoWriteValue(Section.empty() ? u"Main" : Section, Key, Value);
  }
  void DoReadValue(core::TByteString& Value, const UString& Section, const UString& Key) override {
    TIniOptionsStore::DoReadValue(Value, Section.empty() ? u"Main" : Section, Key);
  }
};

// The page's file as an INI editor leaves it.
const std::string kFixture =
    "[Main]\n"
    "angle=400\n"
    "ratio=3.5\n"
    "zero=0\n"
    "flat=50\n"
    "check=2\n"
    "combo=0\n"
    "colour=10,20,30,128\n"
    "opaque=1,2,3\n"
    "nan=nan\n"
    "inf=inf\n"
    "big=1e400\n"
    "typed=nan\n"
    "notes=two\\nlines, one \\\\ backslash\n"
    "path=C:\\temp\n"
    "long=" +
    std::string(100000, '9') + "\n";

class OptionProps : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    StartStyledButtonUnit();
    StartStyledCheckUnit();
    StartStyledSpeedButtonUnit();
    StartScrollBarUnit();
    SavedSeparator = ini::FormatConstants().DecimalSeparator;
    ini::FormatConstants().DecimalSeparator = GetParam() ? u',' : u'.';
    if (GetParam()) {
      std::string why;
      const locale_t german = core::testing_tools::GermanNumericLocale(why);
      ASSERT_TRUE(german) << why;
      Comma = std::make_unique<core::testing_tools::TGermanNumbers>(german);
    }
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Device = core::New<gui::fixture::TTextDevice>(96);
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(800, 600);
    List = lists::CreateOptionsList(Root);
    List->SetSize(400, 600);
  }
  void TearDown() override {
    if (Root) core::Free(Root);
    delete Scope;
    Styles.Reset();
    Store.Reset();
    ini::FormatConstants().DecimalSeparator = SavedSeparator;
    Comma.reset();
  }
  TOptionsProp* Add(lists::TOptionsPropCreator Creator, const char16_t* Text, const char16_t* Key) {
    return List->AddLine(0)->AddProp(Creator, Text ? UString(Text) : UString())->SetKey(Key);
  }
  // Types Text into a float edit and leaves it.
  static void TypeAndLeave(TOptionsProp* Prop, const UString& Text) {
    auto* edit = static_cast<TOptionsPropFloatEdit*>(Prop)->Edit;
    edit->SetText(Text);
    edit->DoEvent(gui::ceFocusChanged, nullptr);
  }
  static const UString& Shown(TOptionsProp* Prop) {
    return static_cast<TOptionsPropFloatEdit*>(Prop)->Edit->GetText();
  }
  UString Sep(const char* Text) {
    UString t = core::UTF8ToUTF16(Text);
    if (GetParam())
      if (size_t dot = t.find(u'.'); dot != UString::npos) t[dot] = u',';
    return t;
  }

  char16_t SavedSeparator = u'.';
  std::unique_ptr<core::testing_tools::TGermanNumbers> Comma;
  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::fixture::TTextDevice> Device;
  core::TRef<gui::TControlStyles> Styles;
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TStyledRoot* Root = nullptr;
  lists::TFrameOptionsList* List = nullptr;
};

// configparser's reading of an INI text: "section/key" to value.
std::map<std::string, std::string> PythonReads(const std::string& Text) {
  const std::string script =
      "import configparser, sys\n"
      "c = configparser.ConfigParser(interpolation=None)\n"
      "c.read_string(sys.stdin.read())\n"
      "for s in c.sections():\n"
      "    for k, v in c.items(s):\n"
      "        print(s + \"/\" + k + \"=\" + v[:40])\n";
  std::string out;
  std::map<std::string, std::string> values;
  if (!core::testing_tools::RunTool("python3 -c '" + script + "'", Text, out)) return values;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (size_t eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  return values;
}

TEST_P(OptionProps, APageBoundToAHandWrittenFileReadsEditsAndSavesWhatItShows) {
  TOptionsProp* angle = Add(CreateFloatEditProp, u"max:360;dec:1;def:45", u"::angle");
  TOptionsProp* ratio = Add(CreateFloatEditProp, nullptr, u"::ratio");
  TOptionsProp* never = Add(CreateTrackBarProp, u"min:0;max:100;dec:0", u"::never");
  TOptionsProp* zero = Add(CreateTrackBarProp, u"min:0;max:100;dec:0", u"::zero");
  TOptionsProp* flat = Add(CreateTrackBarProp, u"min:5;max:5", u"::flat");
  TOptionsProp* check = Add(CreateCheckBoxProp, nullptr, u"::check");
  TOptionsProp* combo = Add(CreateComboProp, u"A|B|A", u"::combo");
  TOptionsProp* colour = Add(CreateColorProp, u"Color_RGB,usealpha", u"::colour");
  TOptionsProp* opaque = Add(CreateColorProp, u"Color_RGB,usealpha", u"::opaque");
  std::vector<TOptionsProp*> hostile;
  for (const char16_t* key : {u"::nan", u"::inf", u"::big", u"::long"})
    hostile.push_back(Add(CreateFloatEditProp, u"min:0;max:1000;dec:2;def:15", key));
  // Kept as typed, but a stored non-number is not kept.
  TOptionsProp* asTyped = Add(CreateFloatEditProp, u"def:2.5", u"::typed");
  TOptionsProp* notes = Add(CreateMemoProp, nullptr, u"::notes");
  TOptionsProp* path = Add(CreateMemoProp, nullptr, u"::path");
  // The dial holds no value: the stores pass it by.
  TOptionsProp* dial = Add(CreateRoundAngleProp, nullptr, u"::dial");

  core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(core::TByteString::FromString(kFixture));
  core::TRef<TMainStore> store = core::New<TMainStore>(doc.Get());
  lists::LoadOptionsList(store.Get(), List);

  // Loading clamps and reformats: 400 is past the maximum.
  EXPECT_EQ(Shown(angle), u"360");
  EXPECT_EQ(angle->GetValue(), u"360");
  // Without decimals the text stays as typed, in the field's separator.
  EXPECT_EQ(Shown(ratio), Sep("3.5"));
  EXPECT_EQ(ratio->GetValue(), u"3.5");
  // A track bar never given a value reads empty; one set to 0 reads 0; one
  // whose maximum is its minimum ignores values.
  EXPECT_EQ(never->GetValue(), u"");
  EXPECT_EQ(zero->GetValue(), u"0");
  EXPECT_EQ(flat->GetValue(), u"");
  EXPECT_EQ(static_cast<TOptionsPropTrackBar*>(flat)->GetPosition(), 0);
  // The check box shows its greyed state.
  EXPECT_EQ(check->GetValue(), u"2");
  EXPECT_EQ(static_cast<TFrameCheckBox*>(check->GetControl())->State, TFrameCheckBox::csGrayed);
  // Item 0 shows "A", and the last "A" is the value.
  EXPECT_EQ(combo->GetCaption(), u"A");
  EXPECT_EQ(combo->GetValue(), u"2");
  EXPECT_EQ(colour->GetValue(), u"10,20,30,128");
  EXPECT_EQ(opaque->GetValue(), u"1,2,3");
  // No finite number in the file: the default.
  for (TOptionsProp* p : hostile) {
    EXPECT_EQ(p->GetValue(), u"15") << U8(p->GetName());
    EXPECT_EQ(Shown(p), u"15");
  }
  EXPECT_EQ(asTyped->GetValue(), u"2.5");
  // The memo shows the stored value unescaped; a hand-written path whose
  // backslash escapes nothing is kept as written.
  auto* memo = static_cast<TFrameMemo*>(notes->GetControl());
  EXPECT_EQ(U8(memo->GetText()), "two\r\nlines, one \\ backslash");
  EXPECT_EQ(U8(notes->GetValue()), "two\\nlines, one \\\\ backslash");
  EXPECT_EQ(U8(static_cast<TFrameMemo*>(path->GetControl())->GetText()), "C:\\temp");
  EXPECT_FALSE(dial->HasValue());
  ASSERT_TRUE(dynamic_cast<TFrameRoundAngle*>(dial->GetControl()));

  // The user at work: emptying the angle falls back to the default once a
  // value was shown; a comma and a point both read, rounded half up.
  TypeAndLeave(angle, u"");
  EXPECT_EQ(Shown(angle), u"45");
  TypeAndLeave(angle, u"12,25");
  EXPECT_EQ(Shown(angle), Sep("12.3"));
  EXPECT_EQ(angle->GetValue(), u"12.3");
  TypeAndLeave(angle, u"12.25");
  EXPECT_EQ(angle->GetValue(), u"12.3");
  ratio->SetValue(u"0.75");
  EXPECT_EQ(Shown(ratio), Sep("0.75"));
  never->SetValue(u"37");
  zero->SetValue(u"inf");  // no number: back to no value
  EXPECT_EQ(zero->GetValue(), u"");
  zero->SetValue(u"0");
  check->SetValue(u"7");
  EXPECT_EQ(check->GetValue(), u"0");
  check->SetValue(u"1");
  combo->SetValue(u"1");
  EXPECT_EQ(combo->GetCaption(), u"B");
  colour->SetValue(u"#FF8000");
  EXPECT_EQ(colour->GetValue(), u"255,128,0");
  // The user types a third line into the memo.
  memo->SetSelection(memo->EndPos(), memo->EndPos());
  memo->ReplaceSelection(u"\r\nthird");

  lists::SaveOptionsList(store.Get(), List);
  const std::string saved(doc->SaveToBytes(false).View());
  EXPECT_EQ(saved.find("=nan"), std::string::npos);
  EXPECT_EQ(saved.find("=inf"), std::string::npos);
  const std::map<std::string, std::string> python = PythonReads(saved);
  ASSERT_FALSE(python.empty()) << "python3 did not read the saved file";
  const std::map<std::string, std::string> expected = {
      {"Main/angle", "12.3"},
      {"Main/ratio", "0.75"},
      {"Main/never", "37"},
      {"Main/zero", "0"},
      {"Main/flat", ""},
      {"Main/check", "1"},
      {"Main/combo", "1"},
      {"Main/colour", "255,128,0"},
      {"Main/opaque", "1,2,3"},
      {"Main/nan", "15"},
      {"Main/inf", "15"},
      {"Main/big", "15"},
      {"Main/long", "15"},
      {"Main/typed", "2.5"},
      {"Main/notes", "two\\nlines, one \\\\ backslash\\nthird"},
      {"Main/path", "C:\\\\temp"}};
  EXPECT_EQ(python, expected);
  // What every prop shows is what was saved.
  for (TOptionsProp* p : {angle, ratio, never, zero, check, combo, colour, notes, path})
    EXPECT_EQ(python.at("Main/" + U8(p->GetName()).substr(2)), U8(p->GetValue())) << U8(p->GetName());
}

TEST_P(OptionProps, EveryProxyReadsAndTakesItsControlsValue) {
  struct TStep {
    const char16_t* Set;
    const char16_t* Read;
  };
  const struct {
    lists::TOptionsPropCreator Creator;
    std::vector<TStep> Steps;
  } cases[] = {
      {CreateCheckBoxProp, {{u"2", u"2"}, {u"1", u"1"}, {u"yes", u"0"}, {u"2", u"2"}, {u"0", u"0"}}},
      {CreateRadioProp, {{u"1", u"1"}, {u"0", u"0"}, {u"true", u"0"}}},
      {CreateSpeedButtonProp, {{u"1", u"1"}, {u"2", u"0"}, {u"1", u"1"}}},
      {CreateButtonProp, {{u"Pick a file", u"Pick a file"}, {u"", u""}}},
      {CreateEditProp, {{u"3,5 cm", u"3,5 cm"}, {u"", u""}}},
      {CreateTextLineProp, {{u"plain", u"plain"}}},
      {CreateMultilineProp, {{u"two\r\nlines", u"two\r\nlines"}, {u"one", u"one"}}},
      {CreateMemoProp,
       {{u"two\\nlines", u"two\\nlines"}, {u"a\\\\b", u"a\\\\b"}, {u"C:\\x", u"C:\\\\x"}, {u"", u""}}},
  };
  for (const auto& c : cases) {
    TOptionsProp* prop = Add(c.Creator, nullptr, u"::k");
    ASSERT_TRUE(prop->GetControl());
    EXPECT_TRUE(prop->HasValue());
    for (const TStep& step : c.Steps) {
      prop->SetValue(step.Set);
      EXPECT_EQ(U8(prop->GetValue()), U8(step.Read)) << U8(step.Set);
    }
  }
  // The speed button toggles on a click.
  auto* speed = static_cast<TFrameSpeedButton*>(Add(CreateSpeedButtonProp, nullptr, u"::s")->GetControl());
  EXPECT_TRUE(speed->Toggle);
}

TEST_P(OptionProps, AMultilineValueIsOneEditThatLeavesTheSelectionBehindIt) {
  TOptionsProp* prop = Add(CreateMultilineProp, nullptr, u"::m");
  auto* multiline = static_cast<TFrameMultiline*>(prop->GetControl());
  EXPECT_EQ(multiline->Alignment, TFrameMultiline::taLeft);
  EXPECT_TRUE(multiline->GetWordWrap());
  for (const char16_t* text : {u"first text", u"x", u"a longer text than before"}) {
    prop->SetValue(text);
    const int32_t end = int32_t(UString(text).size()) + 1;
    EXPECT_EQ(multiline->GetSelStart(), end) << U8(text);
    EXPECT_EQ(multiline->GetSelEnd(), end) << U8(text);
  }
  // An equal text is no edit: the selection the user made stays.
  multiline->SetSelection(2, 3);
  prop->SetValue(u"a longer text than before");
  EXPECT_EQ(multiline->GetSelStart(), 2);
  EXPECT_EQ(multiline->GetSelEnd(), 5);
}

TEST_P(OptionProps, AMemoValueIsOneUndoStepAndTakesTheWheel) {
  TOptionsProp* prop = Add(CreateMemoProp, nullptr, u"::memo");
  auto* memo = static_cast<TFrameMemo*>(prop->GetControl());
  EXPECT_TRUE(memo->AcceptsWheel);
  EXPECT_TRUE(memo->WordWrap);
  EXPECT_EQ(memo->Alignment, TFrameMultiline::taLeft);
  prop->SetValue(u"one");
  prop->SetValue(u"two\\nthree");
  EXPECT_EQ(memo->GetLineCount(), 2);
  EXPECT_TRUE(memo->SelectionEmpty());
  EXPECT_EQ(memo->Caret, memo->EndPos());
  memo->RunCommand(1);  // Undo
  EXPECT_EQ(U8(memo->GetText()), "one");
  EXPECT_EQ(U8(prop->GetValue()), "one");
}

TEST_P(OptionProps, AHostileMemoValueIsBoundedAndAStrayBackslashIsKept) {
  TOptionsProp* prop = Add(CreateMemoProp, nullptr, u"::memo");
  auto* memo = static_cast<TFrameMemo*>(prop->GetControl());
  // A trailing backslash escapes nothing: the text as written.
  prop->SetValue(u"ends in \\");
  EXPECT_EQ(U8(memo->GetText()), "ends in \\");
  EXPECT_EQ(U8(prop->GetValue()), "ends in \\\\");
  // A paragraph longer than a paragraph holds is cut there; many breaks
  // make as many paragraphs, and what was kept reads back escaped.
  const UString longRun(200000, u'x');
  prop->SetValue(longRun);
  EXPECT_EQ(memo->GetText().size(), TFrameMultiline::kMaxLength);
  UString breaks;
  for (int32_t i = 0; i < 3000; ++i) breaks += u"a\\n";
  prop->SetValue(breaks);
  EXPECT_EQ(memo->GetLineCount(), 3001);
  EXPECT_EQ(prop->GetValue(), breaks);
}

INSTANTIATE_TEST_SUITE_P(Locales, OptionProps, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? std::string("GermanComma") : std::string("C");
                         });

TEST(OptionPropValues, AMissingControlReadsEmptyAndTakesNothing) {
  UString text = u"x";
  CheckBoxValue(text, nullptr, u"1", true);
  EXPECT_EQ(text, u"");
  for (TOptionValueFunction f :
       {RadioValue, SpeedButtonValue, ButtonValue, EditValue, TextLineValue, MultilineValue}) {
    text = u"x";
    f(text, nullptr, u"1", true);
    EXPECT_EQ(text, u"");
  }
}

// The combo's list, opened as a user opens it (a click on the button), on a
// form whose popups need no window system, with a fake clock.
uint32_t g_ComboNow = 100000;
uint32_t ComboTicks() { return g_ComboNow; }
gui::TFormServices* AllocApplying(uint8_t Kind) {
  return core::Create<gui::TDrawFormServices>(Kind, &gui::fixture::MakeApplying);
}

class OptionComboProp : public ::testing::Test {
 protected:
  void SetUp() override {
    StartStyledButtonUnit();
    core::SetTickSource32(&ComboTicks);
    Previous = gui::SetAllocFormFunc(&AllocApplying);
    platform::SetVirtualMonitors({{{0, 0, 1000, 700}, 60}});
    gui::GetScreen()->Refresh();
    Owner = gui::CreateForm(0, false);
    Owner->SetBoundsRect({100, 100, 600, 500});
    Owner->Show();
    List = lists::CreateOptionsList(Owner->RootControl);
    List->SetBoundsRect({0, 0, 400, 300});
  }
  void TearDown() override {
    Owner.Reset();
    gui::SetAllocFormFunc(Previous);
    platform::SetVirtualMonitors({});
    gui::GetScreen()->Refresh();
    gui::ReleaseSharedControlStyles();
    core::SetTickSource32(nullptr);
  }
  // Opens the list with a click on the button and clicks item Index.
  static void Choose(TComboProp* Prop, int32_t Index) {
    g_ComboNow += 1000;  // past the reopen guard
    Prop->Button->Click();
    ASSERT_TRUE(Prop->Helper->Menu() && Prop->Helper->Menu()->IsOpen());
    lists::TFrameList* list = Prop->Helper->GetList();
    ASSERT_TRUE(list && list->GetItem(Index));
    list->SetActiveControl(list->GetItem(Index));
    list->GetItem(Index)->Click();
    EXPECT_FALSE(Prop->Helper->Menu()->IsOpen());
  }

  gui::TAllocFormFunc Previous = nullptr;
  core::TRef<gui::TFormServices> Owner;
  lists::TFrameOptionsList* List = nullptr;
};

TEST_F(OptionComboProp, TheListOpensFromTheButtonAndTheChoiceIsTheValue) {
  auto* prop = static_cast<TComboProp*>(List->AddLine(0)->AddProp(CreateComboProp, u"A|B|A"));
  ASSERT_TRUE(prop->Helper);
  EXPECT_EQ(prop->Helper, GetComboHelperOf(prop->Button));
  ASSERT_EQ(prop->Helper->Items->GetCount(), 3);
  EXPECT_EQ(prop->GetCaption(), u"A");
  EXPECT_EQ(prop->GetValue(), u"2");
  // Whichever "A" is chosen, the last one is the value.
  const struct {
    int32_t Item;
    const char16_t* Caption;
    const char16_t* Value;
  } choices[] = {{1, u"B", u"1"}, {0, u"A", u"2"}, {2, u"A", u"2"}, {1, u"B", u"1"}};
  for (const auto& c : choices) {
    Choose(prop, c.Item);
    EXPECT_EQ(prop->GetCaption(), c.Caption) << c.Item;
    EXPECT_EQ(prop->GetValue(), c.Value) << c.Item;
  }
  // The list opened on the shown item, and a new item text replaces the list.
  prop->SetValue(u"0");
  g_ComboNow += 1000;
  prop->Button->Click();
  EXPECT_EQ(prop->Helper->GetList()->GetItemIndex(), 0);
  prop->Helper->Menu()->Close();
  prop->SetCaption(u"Low|High");
  EXPECT_EQ(prop->Helper->Items->GetCount(), 2);
  EXPECT_EQ(prop->GetCaption(), u"Low");
  Choose(prop, 1);
  EXPECT_EQ(prop->GetValue(), u"1");
  // Cancelling keeps the shown item.
  g_ComboNow += 1000;
  prop->Button->Click();
  prop->Helper->Menu()->Close();
  EXPECT_EQ(prop->GetCaption(), u"High");
}

}  // namespace option_props_test
}  // namespace controls
