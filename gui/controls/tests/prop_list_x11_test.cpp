// The property list on a drawn form on a real desktop (Xvfb at 96 pixels per
// inch, openbox), driven by xdotool: an integer spin field, a float spin
// field with "," as its separator, a radio group and a check row. Clicks,
// typing, Up and Down and the wheel; the texts shown and the list's change
// log equal the expected ones. Every wait is bounded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/utf8.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/edit_text.h"
#include "gui/controls/prop_list.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/spin_edit.h"
#include "gui/controls/spin_edit_helper.h"
#include "gui/controls/std_controls.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "ini/localisation.h"
#include "platform/window/sdl_backend.h"
#include "text/font_utils.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace prop_list_x11 {

using namespace gui::x11_desktop;

void PropListX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TPropForm : public gui::TDrawFrameForm {
 public:
  TPropForm() : gui::TDrawFrameForm(false, &PropListX11MakeController) {}
};

gui::TFrameControl* PropListX11Check(gui::TDrawFrame* Frame, const core::UString& Name) {
  auto* box = core::Create<TFrameCheckBox>(Frame);
  box->SetName(Name);
  return box;
}
gui::TFrameControl* PropListX11Radio(gui::TDrawFrame* Frame, const core::UString& Name) {
  auto* radio = core::Create<TFrameRadioButton>(Frame);
  radio->SetName(Name);
  return radio;
}

constexpr int32_t kFormX = 150, kFormY = 120, kFormW = 300, kFormH = 220;

class PropListX11 : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }
  PropListX11() { ToolSettleMs = 200; }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    Saved = ControlCreators();
    ControlCreators().CheckBox = &PropListX11Check;
    ControlCreators().RadioButton = &PropListX11Radio;
    StartScrollBarUnit();
    text::InstallFontUtils();
    SavedSeparator = ini::FormatConstants().DecimalSeparator;
    ini::FormatConstants().DecimalSeparator = u',';
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    Form = core::Create<TPropForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<gui::TFrameControl>(Form->RootFrame());
    Root->SetSize(kFormW, kFormH);
    List = CreateFramePropList(Root, u"props");
    List->OnItemChange = [this](TFramePropList*, TFramePropItem* Item) {
      std::string entry = core::UTF16ToUTF8(Item->Caption->Caption);
      if (Item->Editor)
        entry += "=" + core::UTF16ToUTF8(Item->GetValueText(u""));
      else
        entry += Item->GetChecked() ? "=on" : "=off";
      Log.push_back(entry);
    };
    IntRow = AddPropItem(List, TFramePropItem::lkCaption, u"Count");
    IntEdit = CreateFrameEdit(IntRow->CreateChildFrame());
    IntEdit->SetText(u"7");
    GetSpinHelper(IntEdit, 2)->SetRange(0, 100, true);
    IntRow->SetEditor(IntEdit);
    FloatRow = AddPropItem(List, TFramePropItem::lkCaption, u"Scale");
    FloatEdit = CreateFrameEdit(FloatRow->CreateChildFrame());
    FloatEdit->SetText(u"1,5");
    TSpinEditHelper* helper = GetSpinEditHelper(FloatEdit);
    helper->SetValueKind(1);
    helper->StepSize = 0.25;
    FloatRow->SetEditor(FloatEdit);
    for (const char16_t* name : {u"Left", u"Right"}) {
      TFramePropItem* radio = AddPropItem(List, TFramePropItem::lkRadio, name);
      radio->RadioGroup = 1;
      radio->NotifyLabel = 1;
      Radios.push_back(radio);
    }
    Radios[0]->SetChecked(true);
    Check = AddPropItem(List, TFramePropItem::lkCheck, u"Loop");
    Check->NotifyLabel = 1;
    List->SetBoundsRect({0, 0, kFormW, kFormH});
    Form->OnKeyboard = [this](gui::TKeyboardData* Data) { Root->DispatchKeyboard(Data); };
    Form->SetVisible(true);
    WaitMapped(XOf());
    Activate(XOf());
    Pump(300);
    Log.clear();
  }
  void TearDown() override {
    ini::FormatConstants().DecimalSeparator = SavedSeparator;
    ControlCreators() = Saved;
    if (!App) return;
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    gui::ReleaseSharedControlStyles();
    EndApplication();
  }

  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  void ClickText(TFrameEdit* Edit) {
    PointAt(Edit, Edit->Layout.TextRect.Left + 3, Edit->Height / 2);
    Tool("click 1");
    ASSERT_TRUE(PumpUntil([&] { return bool(Edit->TextControl()->Focused); }, 3000)) << "no focus";
  }
  void ClickLabel(TFramePropItem* Row) {
    PointAt(Row->Label, 6, Row->Label->Height / 2);
    Tool("click 1");
  }
  static std::string Text(TFrameEdit* Edit) { return core::UTF16ToUTF8(Edit->GetText()); }
  bool Shows(TFrameEdit* Edit, const std::string& Want) {
    return PumpUntil([&] { return Text(Edit) == Want; }, 2000);
  }

  TControlCreators Saved;
  char16_t SavedSeparator = u'.';
  TPropForm* Form = nullptr;
  gui::TFrameControl* Root = nullptr;
  TFramePropList* List = nullptr;
  TFramePropItem *IntRow = nullptr, *FloatRow = nullptr, *Check = nullptr;
  std::vector<TFramePropItem*> Radios;
  TFrameEdit* IntEdit = nullptr;
  TFrameEdit* FloatEdit = nullptr;
  std::vector<std::string> Log;
};

TEST_F(PropListX11, KeysTheWheelAndClicksAreReportedRowByRow) {
  // The two columns of a 300-pixel form: labels 180, editors 112.
  EXPECT_EQ(IntRow->Label->Width, 180);
  EXPECT_EQ(IntEdit->Width, 112);
  ClickText(IntEdit);
  Tool("key Up");
  EXPECT_TRUE(Shows(IntEdit, "8")) << Text(IntEdit);
  Tool("key Down key Down");
  EXPECT_TRUE(Shows(IntEdit, "6")) << Text(IntEdit);
  Tool("click 4");
  EXPECT_TRUE(Shows(IntEdit, "7")) << Text(IntEdit);
  Tool("key End key BackSpace type 9");
  EXPECT_TRUE(Shows(IntEdit, "9")) << Text(IntEdit);
  ClickText(FloatEdit);
  Tool("key Up");
  EXPECT_TRUE(Shows(FloatEdit, "1,75")) << Text(FloatEdit);
  Tool("click 5");
  EXPECT_TRUE(Shows(FloatEdit, "1,50")) << Text(FloatEdit);
  ClickLabel(Radios[1]);
  EXPECT_TRUE(PumpUntil([&] { return Radios[1]->GetChecked(); }, 2000));
  EXPECT_FALSE(Radios[0]->GetChecked());
  ClickLabel(Check);
  EXPECT_TRUE(PumpUntil([&] { return Check->GetChecked(); }, 2000));
  Pump(200);
  std::string all;
  for (const std::string& entry : Log) all += entry + "; ";
  // An editor's every event 1 is a report, also those that leave its text
  // as it was: the click that focuses a field reports it twice; the wheel's
  // step on the float field reports the stepped text, then its two-decimal
  // form, and leaving the field that once more. The radio click reports the
  // row it unchecks first, then its own.
  const std::vector<std::string> expected{"Count=7",    "Count=7",   "Count=8",    "Count=7",    "Count=6",
                                          "Count=7",    "Count=",    "Count=9",    "Scale=1,5",  "Scale=1,5",
                                          "Scale=1,75", "Scale=1,5", "Scale=1,50", "Scale=1,50", "Left=off",
                                          "Right=on",   "Loop=on"};
  EXPECT_EQ(Log, expected) << all;
}

}  // namespace prop_list_x11
}  // namespace controls
