// A real options page on a desktop (Xvfb and openbox), bound to an INI file
// written by hand: a number field with a drag hook on its label, a track
// bar, a combo and a check box, with an OK button that saves the page.
// xdotool clicks into the number field (its slider pops up under it), types
// "12,25", drags the slider's thumb to a quarter of the way (the field shows
// that value in the program's separator), Tabs out (the slider goes), drags
// the label 30 pixels to the right, opens the combo's list with a click and
// clicks its last item, and clicks OK; Python's configparser then
// reads the value shown, with a ".", from the saved file. Run in the C locale and with the decimal
// separator taken at start-up from de_DE.UTF-8 (LC_ALL, with a private
// LOCPATH when the system lacks it). Every wait is bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/stream.h"
#include "core/tests/external_tool.h"
#include "core/tests/german_locale.h"
#include "core/utf8.h"
#include "gui/controls/combo_helpers.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/float_edit_helper.h"
#include "gui/controls/media_controls.h"
#include "gui/controls/option_props.h"
#include "gui/controls/popup_form.h"
#include "gui/controls/std_controls.h"
#include "gui/controls/styled_button.h"
#include "gui/controls/styled_check_box.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/control_styles.h"
#include "gui/core/form_services.h"
#include "gui/core/screen.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/styled_root.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_forms.h"
#include "gui/lists/frame_list.h"
#include "gui/lists/option_binding.h"
#include "gui/lists/options_list.h"
#include "ini/localisation.h"
#include "ini/option_stores.h"
#include "platform/window/sdl_backend.h"
#include "text/font_utils.h"


namespace controls {
namespace option_props_x11 {

using namespace gui::x11_desktop;

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#000000\nend\n";

using TPageRoot = gui::fixture::TStyledRoot;

class TMainStore : public ini::TIniOptionsStore {
 public:
  using TIniOptionsStore::TIniOptionsStore;
  void DoWriteValue(const core::UString& Section, const core::UString& Key,
                    const core::TByteString& Value) override {
    TIniOptionsStore::DoWriteValue(Section.empty() ? u"Main" : Section, Key, Value);
  }
  void DoReadValue(core::TByteString& Value, const core::UString& Section,
                   const core::UString& Key) override {
    TIniOptionsStore::DoReadValue(Value, Section.empty() ? u"Main" : Section, Key);
  }
};

// The OK button's click saves the page into the file.
class TSaveOnClick : public os::TEventHandler {
 public:
  std::function<void()> Save;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override {
    if (Tag == gui::ceClick && Save) Save();
    os::TEventHandler::HandleEvent(Sender, Tag, Param);
  }
};

using core::testing_tools::TLocPathLeaksIgnored;

constexpr int32_t kFormX = 120, kFormY = 100, kFormW = 360, kFormH = 260;

class OptionPropsX11 : public x11_forms::TX11FormTest, public ::testing::WithParamInterface<bool> {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    char folder[] = "/tmp/xyl_option_props_x11_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    Folder = folder;
    SavedSeparator = ini::FormatConstants().DecimalSeparator;
    TakeSeparatorFromLocale(GetParam() ? "de_DE.UTF-8" : "C.UTF-8");
    FileName = Folder + "/page.ini";
    std::ofstream(FileName, std::ios::binary)
        << "; written by hand\n[Main]\nangle=400\nlevel=30\ncombo=1\ncheck=1\n";
    StartStyledButtonUnit();
    StartStyledCheckUnit();
    text::InstallFontUtils();
    App = core::Create<gui::TWinApplication>();
    App->Initialize();
    gui::InstallWinFormControllers();  // the combo's list opens in a window of its own
    gui::GetScreen()->Refresh();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    // Form services, as the program's dialogs have: the combo's list opens
    // in a popup window owned by them.
    Owner = gui::CreateForm(0, false);
    static_cast<gui::TDrawFormServices*>(Owner.Get())->Form->SetFormKind(0);  // borderless
    Owner->SetBoundsRect({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    Root = core::Create<TPageRoot>(Owner->RootControl->CreateChildFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    BuildPage();
    Owner->Show();
    WaitMapped(XOf());
    Activate(XOf());
    Pump(300);
  }
  void TearDown() override {
    ini::FormatConstants().DecimalSeparator = SavedSeparator;
    if (!Folder.empty()) Shell("rm -rf " + Folder);
    if (!App) return;
    Owner.Reset();  // the form's tree, the page with it
    Pump(100);
    Store.Reset();
    gui::ReleaseSharedControlStyles();
    EndApplication();
  }

  // What the program does at start, with the user's locale set to Name.
  void TakeSeparatorFromLocale(const std::string& Name) {
    TLocPathLeaksIgnored glibcPaths;
    std::string locpath;
    if (locale_t l = newlocale(LC_NUMERIC_MASK, Name.c_str(), locale_t(0))) {
      freelocale(l);
    } else {
      locpath = Folder + "/locales";
      std::string ignored;
      ASSERT_TRUE(core::testing_tools::RunTool(
          "mkdir -p '" + locpath + "' && localedef -i de_DE -f UTF-8 '" + locpath + "/de_DE.UTF-8'", "",
          ignored))
          << "de_DE.UTF-8 is not installed and localedef could not make it";
      setenv("LOCPATH", locpath.c_str(), 1);
    }
    const char* old = std::getenv("LC_ALL");
    const std::string saved = old ? old : "";
    setenv("LC_ALL", Name.c_str(), 1);
    ini::SetDecimalSeparatorFromLocale();
    old ? setenv("LC_ALL", saved.c_str(), 1) : unsetenv("LC_ALL");
    if (!locpath.empty()) unsetenv("LOCPATH");
    ASSERT_EQ(ini::FormatConstants().DecimalSeparator, GetParam() ? u',' : u'.');
  }

  void BuildPage() {
    Document = core::New<ini::TIniFile>();
    std::ifstream in(FileName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Document->LoadFromBytes(core::TByteString::FromString(text.str()));
    Options = core::New<TMainStore>(Document.Get());
    List = lists::CreateOptionsList(Root);
    List->SetBoundsRect({10, 10, kFormW - 10, kFormH - 50});
    lists::TOptionsLineFormat* format = List->GetLineFormat(1);
    format->Add(12);
    format->Add(120);
    lists::TOptionsLine* line = List->AddLine(1);
    Label = line->AddProp(lists::CreateLabelProp, u"Angle");
    Angle = static_cast<TOptionsPropFloatEdit*>(
        line->AddProp(CreateFloatEditProp, u"max:360;dec:1;def:45")->SetKey(u"::angle"));
    List->AddLine(0)->AddProp(CreateTrackBarProp, u"min:0;max:100;dec:0")->SetKey(u"::level");
    Combo = static_cast<TComboProp*>(
        List->AddLine(0)->AddProp(CreateComboProp, u"Low|Mid|High")->SetKey(u"::combo"));
    lists::TOptionsProp* check = List->AddLine(0)->AddProp(CreateCheckBoxProp)->SetKey(u"::check");
    static_cast<TFrameCheckBox*>(check->GetControl())->SetCaptionText(u"Loud");
    List->Realign(0);
    // The field's slider pops up on the page; dragging the label changes the
    // angle too. The range is the field's.
    Helper = GetFloatEditHelper(Angle->Edit, true, Root);
    AttachFloatEditHook(Angle->Edit, Label->CaptionControl, 0, 0, true);
    Helper->SetRange(0, 360, TFloatEditHelper::rfRange);
    Helper->Decimals = 1;
    lists::LoadOptionsList(Options.Get(), List);
    Ok = static_cast<TFrameButton*>(CreatePushButton(Root, u"ok"));
    Ok->SetCaptionText(u"OK");
    Ok->SetBoundsRect({kFormW - 100, kFormH - 40, kFormW - 10, kFormH - 12});
    Ok->TabStop = 1;
    Saver = core::New<TSaveOnClick>();
    Saver->Save = [this] {
      lists::SaveOptionsList(Options.Get(), List);
      std::ofstream(FileName, std::ios::binary) << Document->SaveToBytes(false).View();
      Saved = true;
    };
    Ok->GetEvents()->Add(gui::ceClick, Saver.Get());
  }

  static unsigned long XOf(gui::TFormServices* Services) {
    auto* drawn = static_cast<gui::TDrawFormServices*>(Services);
    return drawn && drawn->Form ? (unsigned long)platform::X11WindowOf(drawn->Form->Controller()->GetHandle())
                                : 0;
  }
  unsigned long XOf() const { return XOf(Owner.Get()); }
  // The desktop point of a client point of Control in the window of Services.
  static core::TPoint DesktopOf(gui::TFormServices* Services, gui::TFrameControl* Control, int32_t X,
                                int32_t Y) {
    const unsigned long id = XOf(Services);
    const core::TPoint in = Control->ClientToDevice(X, Y);
    const core::TPoint origin = Services->RootControl->ClientToDevice(0, 0);
    return {int32_t(WinInfo(id, "Absolute upper-left X")) + in.X - origin.X,
            int32_t(WinInfo(id, "Absolute upper-left Y")) + in.Y - origin.Y};
  }
  static std::string Words(core::TPoint P) { return std::to_string(P.X) + " " + std::to_string(P.Y); }
  // The middle of Control on the page, in desktop pixels, for xdotool.
  std::string MiddleOf(gui::TFrameControl* Control, int32_t Dx = 0) const {
    return Words(DesktopOf(Owner.Get(), Control, Control->Width / 2 + Dx, Control->Height / 2));
  }
  // The middle of an item of the combo's open list, in desktop pixels.
  core::TPoint InList(gui::TFrameControl* Item) const {
    return DesktopOf(Combo->Helper->PopupServices.Get(), Item, Item->Width / 2, Item->Height / 2);
  }
  bool ListOpen() const { return Combo->Helper->Menu() && Combo->Helper->Menu()->IsOpen(); }
  std::string Shown() const { return core::UTF16ToUTF8(Angle->Edit->GetText()); }
  std::string Sep(std::string Text) const {
    if (GetParam())
      if (size_t dot = Text.find('.'); dot != std::string::npos) Text[dot] = ',';
    return Text;
  }

  std::string Folder, FileName;
  char16_t SavedSeparator = u'.';
  core::TRef<gui::TStylesStore> Store;
  core::TRef<ini::TIniFile> Document;
  core::TRef<TMainStore> Options;
  core::TRef<TSaveOnClick> Saver;
  core::TRef<gui::TFormServices> Owner;
  TPageRoot* Root = nullptr;
  lists::TFrameOptionsList* List = nullptr;
  lists::TOptionsProp* Label = nullptr;
  TOptionsPropFloatEdit* Angle = nullptr;
  TComboProp* Combo = nullptr;
  TFloatEditHelper* Helper = nullptr;
  TFrameButton* Ok = nullptr;
  bool Saved = false;
};

TEST_P(OptionPropsX11, TypingTheSliderTabDraggingAndOkSaveTheShownValueWithAPoint) {
  ASSERT_EQ(Shown(), "360");  // 400 clamped on loading
  EXPECT_EQ(Helper->Slider, nullptr);
  Tool("mousemove --sync " + MiddleOf(Angle->Edit) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return Angle->Edit->TextControl()->Focused != 0; }, 3000))
      << "the field took no focus";
  // The slider shows right under the field, its thumb at the value's place.
  ASSERT_TRUE(Helper->Slider) << "no slider under the focused field";
  TFrameMediaTracker* slider = Helper->Slider;
  EXPECT_EQ(slider->ClientToDevice(0, 0).Y, Angle->Edit->ClientToDevice(0, Angle->Edit->Height).Y);
  EXPECT_FLOAT_EQ(slider->Position, 1.0f);
  Tool("key ctrl+a");
  Tool("type --delay 30 '12,25'");
  ASSERT_TRUE(PumpUntil([&] { return Shown() == "12,25"; }, 3000)) << Shown();
  // The thumb dragged to a quarter of the way: the field shows the value there.
  const int32_t tw = slider->ThumbWidth(), span = slider->Width - tw;
  const core::TPoint thumb = DesktopOf(
      Owner.Get(), slider, tw / 2 + int32_t(std::lround(slider->Position * span)), slider->Height / 2);
  const core::TPoint quarter = DesktopOf(Owner.Get(), slider, tw / 2 + span / 4, slider->Height / 2);
  Tool("mousemove --sync " + std::to_string(thumb.X) + " " + std::to_string(thumb.Y) + " mousedown 1");
  Tool("mousemove --sync " + std::to_string(quarter.X + 10) + " " + std::to_string(quarter.Y));
  Tool("mousemove --sync " + std::to_string(quarter.X) + " " + std::to_string(quarter.Y) + " mouseup 1");
  ASSERT_EQ(Helper->Slider, slider) << "the slider went during its drag";
  const std::string dragged = core::UTF16ToUTF8(ini::FormatFloatSep(360.0 * (span / 4) / span, 1, 0));
  ASSERT_TRUE(PumpUntil([&] { return Shown() == dragged; }, 3000)) << Shown() << " for " << dragged;
  Tool("key Tab");
  ASSERT_TRUE(PumpUntil([&] { return Helper->Slider == nullptr; }, 3000)) << "the slider stayed after Tab";
  // Thirty pixels to the right over the label.
  Tool("mousemove --sync " + MiddleOf(Label->CaptionControl) + " mousedown 1");
  Tool("mousemove --sync " + MiddleOf(Label->CaptionControl, 15));
  Tool("mousemove --sync " + MiddleOf(Label->CaptionControl, 30) + " mouseup 1");
  const double expected = 360.0 * (span / 4) / span + 30;
  const std::string final = core::UTF16ToUTF8(ini::FormatFloatSep(expected, 1, 0));
  ASSERT_TRUE(PumpUntil([&] { return Shown() == final; }, 3000)) << Shown() << " for " << final;
  // The combo's list opens on a click and a click on "High" chooses it.
  ASSERT_EQ(core::UTF16ToUTF8(Combo->GetCaption()), "Mid");
  Tool("mousemove --sync " + MiddleOf(Combo->Button) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return ListOpen(); }, 3000)) << "the combo's list did not open";
  Pump(300);  // mapped and grabbing
  lists::TFrameList* items = Combo->Helper->GetList();
  ASSERT_TRUE(items && items->GetItem(2));
  const core::TPoint high = InList(items->GetItem(2));
  Tool("mousemove --sync " + std::to_string(high.X + 3) + " " + std::to_string(high.Y + 2));
  Tool("mousemove --sync " + std::to_string(high.X) + " " + std::to_string(high.Y) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return !ListOpen(); }, 3000)) << "the combo's list stayed open";
  EXPECT_EQ(core::UTF16ToUTF8(Combo->GetCaption()), "High");
  EXPECT_EQ(Combo->GetValue(), u"2");
  Tool("mousemove --sync " + MiddleOf(Ok) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return Saved; }, 3000)) << "OK did not save";
  std::string out;
  ASSERT_TRUE(core::testing_tools::RunTool(
      "/usr/bin/python3 -c 'import configparser; c = configparser.ConfigParser(); c.read(\"" + FileName +
          "\"); m = c[\"Main\"]; print(m[\"angle\"], m[\"level\"], m[\"combo\"], m[\"check\"])'",
      "", out));
  EXPECT_EQ(out, core::UTF16ToUTF8(ini::FormatFloatSep(expected, 1, u'.')) + " 30 2 1\n");
  EXPECT_EQ(out.find(','), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Locales, OptionPropsX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? std::string("GermanComma") : std::string("C");
                         });

}  // namespace option_props_x11
}  // namespace controls
