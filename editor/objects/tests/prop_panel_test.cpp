// The modifier parameter row on a control tree without a window: one table
// of kind sequences, each step checked for the shape it leaves (edit shown,
// number behaviour, colour button, read-only, edit button) and for the
// program-wide wheel counter, which also comes back when making the colour
// button fails.
#include "editor/objects/prop_panel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/stream.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/std_controls.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/control_fixture.h"
#include "ini/localisation.h"
#include "os/events.h"

namespace editor_objects {
namespace prop_panel_test {

using core::UString;
using scene::fpColor;
using scene::fpCombo;
using scene::fpFloat;
using scene::fpInt;
using scene::fpString;

// Read through a string stream into Store by SetUp, so the tests need no style file.
constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n";

// The top of the test's control tree. It answers the style query with the fixture's styles and
// holds a reference of its own to them.
class TStyledRoot : public gui::TFrameControl {
 public:
  TStyledRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  // The base class disposes first, so the styles can still be reached while it does; only then is
  // the reference dropped.
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

// Counts the buttons NewPlainButton made since SetUp. Comparing it before and after a step tells a
// kept button from a new one.
int32_t g_ButtonsMade = 0;
int32_t g_WheelDepthSeen = 0;  // the counter while the last button was made

// Takes the place of the push-button creator. It notes the wheel counter here because the counter
// is back at its old value once SetParamKind returns, when a test could no longer see the change.
gui::TFrameControl* NewPlainButton(gui::TDrawFrame* Frame, const UString& Name) {
  ++g_ButtonsMade;
  g_WheelDepthSeen = gui::WheelTargetDepth();
  auto* button = core::Create<controls::TFrameButton>(Frame);
  button->SetName(Name);
  return button;
}

// Throws before any control exists, so MakeColorButton is left ahead of its try block and only the
// scope of its wheel guard and the catch in SetParamKind have work to do.
gui::TFrameControl* FailingButton(gui::TDrawFrame*, const UString&) {
  g_WheelDepthSeen = gui::WheelTargetDepth();
  throw std::runtime_error("no button today");
}

scene::TFilterParam Param(uint8_t Kind, double Min = 0, double Max = 100, double Default = 0) {
  scene::TFilterParam p;
  p.Kind = Kind;
  p.Min = Min;
  p.Max = Max;
  p.Default = Default;
  return p;
}

class PropPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The creator table and the decimal separator belong to the whole process. Both are saved
    // before they are changed and put back in TearDown, or later tests would run with them.
    Saved = controls::ControlCreators();
    controls::ControlCreators().PushButton = &NewPlainButton;
    g_ButtonsMade = 0;
    SavedSeparator = ini::FormatConstants().DecimalSeparator;
    // Pinned to a point because one test compares the edit's text with "2.6".
    ini::FormatConstants().DecimalSeparator = u'.';
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Device = core::New<gui::fixture::TTextDevice>(96);
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(400, 300);
    // Row is made on a child frame of Root, so it needs no free of its own in TearDown.
    Row = core::Create<TPropPanel>(Root->CreateChildFrame());
    Row->SetSize(300, 24);
    Row->NameCaption->SetCaption(u"Amount");
    Row->NameCaption->SetBoundsRect({0, 0, 120, 24});
    Row->Edit->SetBoundsRect({130, 1, 290, 23});
  }
  void TearDown() override {
    // The tree goes first, while the styles and the store it was built with are still held by the
    // fixture.
    if (Root) core::Free(Root);
    delete Scope;
    Styles.Reset();
    Store.Reset();
    controls::ControlCreators() = Saved;
    ini::FormatConstants().DecimalSeparator = SavedSeparator;
  }

  controls::TControlCreators Saved;
  char16_t SavedSeparator = u'.';
  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::fixture::TTextDevice> Device;
  core::TRef<gui::TControlStyles> Styles;
  // Made with the fixture object, before SetUp creates a control, and deleted by hand in TearDown
  // after the tree is freed.
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TStyledRoot* Root = nullptr;
  TPropPanel* Row = nullptr;
};

// The shape a step leaves.
struct TShape {
  // ReadOnly and EditButtons are compared only when EditShown is true, Decimals and RangeFlags
  // only when Helper is true.
  bool EditShown, Helper, Button, ReadOnly;
  int32_t EditButtons;
  int32_t Decimals = -1;  // with a helper
  uint8_t RangeFlags = 0;
};

struct TStep {
  scene::TFilterParam Param;
  TShape Shape;
};

struct TSequence {
  const char* Name;
  std::vector<TStep> Steps;
};

constexpr uint8_t kRange = controls::TFloatEditHelper::rfRange | controls::TFloatEditHelper::rfClampTyped;
// Its read-only and button entries are fillers, as the edit is hidden.
const TShape kColour{false, false, true, false, 0};
const TShape kText{true, false, false, false, 0};
const TShape kCombo{true, false, false, true, 1};
// Flags is 0 for a range whose minimum is not below its maximum: for 4 to 4 and for 5 to 1 the
// helper is expected to end with no range flags, although SetParamKind passes both.
TShape Number(int32_t Decimals, uint8_t Flags = kRange) {
  return {true, true, false, false, 0, Decimals, Flags};
}

// Each sequence starts on a new row, so its first step leaves the constructor's text state and
// later steps leave the shape before them. Kind 9, which matches no branch of SetParamKind, must
// end as plain text even after a number field.
TEST_F(PropPanel, KindSequencesLeaveTheShapeOfTheLastKind) {
  const std::vector<TSequence> sequences = {
      {"Float then Color", {{Param(fpFloat, 0, 10), Number(3)}, {Param(fpColor), kColour}}},
      {"Color twice", {{Param(fpColor), kColour}, {Param(fpColor), kColour}}},
      {"Color then Int", {{Param(fpColor), kColour}, {Param(fpInt, 0, 10, 5), Number(0)}}},
      {"Combo then String", {{Param(fpCombo), kCombo}, {Param(fpString), kText}}},
      {"equal minimum and maximum",
       {{Param(fpFloat, 4, 4), Number(3, 0)}, {Param(fpInt, 5, 1), Number(0, 0)}}},
      {"Int then Float then String",
       {{Param(fpInt), Number(0)}, {Param(fpFloat), Number(3)}, {Param(fpString), kText}}},
      {"Color then Combo then Color",
       {{Param(fpColor), kColour}, {Param(fpCombo), kCombo}, {Param(fpColor), kColour}}},
      {"unknown kind", {{Param(fpFloat), Number(3)}, {Param(9), kText}}},
  };
  const int32_t depth = gui::WheelTargetDepth();
  for (const TSequence& sequence : sequences) {
    SCOPED_TRACE(sequence.Name);
    core::Free(Row);
    Row = core::Create<TPropPanel>(Root->CreateChildFrame());
    // Set before the first step, because the colour button copies the edit's bounds when it is
    // made.
    Row->Edit->SetBoundsRect({130, 1, 290, 23});
    const core::TRect editBounds = Row->Edit->GetBoundsRect();
    gui::TFrameControl* lastButton = nullptr;
    controls::TFloatEditHelper* lastHelper = nullptr;
    // Matches none of the kinds, so a first step is never taken for a repeat.
    uint8_t lastKind = 255;
    for (size_t i = 0; i < sequence.Steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const TStep& step = sequence.Steps[i];
      const int32_t made = g_ButtonsMade;
      Row->SetParamKind(step.Param);
      EXPECT_EQ(Row->ParamKind, step.Param.Kind);
      EXPECT_EQ(gui::WheelTargetDepth(), depth);
      EXPECT_EQ(Row->Edit->GetVisible(), step.Shape.EditShown);
      EXPECT_EQ(Row->FloatHelper != nullptr, step.Shape.Helper);
      // The row's pointer and the edit's tag must agree, also when both are null: a helper left
      // behind on the edit would fail here.
      EXPECT_EQ(Row->Edit->FindTag<controls::TFloatEditHelper>(), Row->FloatHelper);
      EXPECT_EQ(Row->ColorButton != nullptr, step.Shape.Button);
      EXPECT_EQ(Row->ColorHelper != nullptr, step.Shape.Button);
      // A hidden edit keeps what the kind before gave it.
      if (step.Shape.EditShown) {
        EXPECT_EQ(Row->Edit->GetReadOnly(), step.Shape.ReadOnly);
        EXPECT_EQ(Row->Edit->ButtonKind, step.Shape.EditButtons);
      }
      // Checked for colour steps too, although SetParamKind returns from those before it sets the
      // alignment.
      EXPECT_EQ(Row->Edit->TextControl()->Alignment, 0);
      if (Row->FloatHelper) {
        EXPECT_EQ(Row->FloatHelper->Decimals, step.Shape.Decimals);
        EXPECT_EQ(Row->FloatHelper->RangeFlags, step.Shape.RangeFlags);
        EXPECT_EQ(Row->FloatHelper->DefaultValue, step.Param.Default);
        // The caption drags the value: the hook sits on it.
        ASSERT_TRUE(Row->FloatHelper->Hook);
        EXPECT_EQ(Row->FloatHelper->Hook->Parent, Row->NameCaption);
        // A number kind following another keeps its helper.
        if (lastKind == fpInt || lastKind == fpFloat) {
          EXPECT_EQ(Row->FloatHelper, lastHelper);
        }
      }
      // Only the number kinds leave a drag area on the caption.
      EXPECT_EQ(Row->NameCaption->ChildCount, step.Shape.Helper ? 1 : 0);
      if (Row->ColorButton) {
        EXPECT_EQ(Row->ColorButton->GetBoundsRect(), editBounds);
        EXPECT_EQ(g_WheelDepthSeen, depth - 1);  // the button takes no wheel events
        EXPECT_FALSE(Row->ColorButton->AcceptsWheel);
        EXPECT_TRUE(Row->ColorHelper->AllowAlpha);
        EXPECT_TRUE(Row->ColorHelper->LivePreview);
        EXPECT_EQ(Row->ColorHelper->Parent, Row->ColorButton);
        EXPECT_EQ(static_cast<controls::TFrameButton*>(Row->ColorButton)->WidthMode, controls::FreeSizeMode);
        // Two colours in a row keep the button and the count. In Color, Combo, Color the last kind
        // before the third step is Combo, so a new button is expected and the count rises by one.
        if (lastKind == fpColor) {
          EXPECT_EQ(Row->ColorButton, lastButton);  // the same button, not a second one
          EXPECT_EQ(g_ButtonsMade, made);
        } else {
          EXPECT_EQ(g_ButtonsMade, made + 1);
        }
      }
      lastButton = Row->ColorButton;
      lastHelper = Row->FloatHelper;
      lastKind = step.Param.Kind;
    }
  }
}

TEST_F(PropPanel, AnIntAfterAColourClampsTypedValuesToItsRangeWithNoDecimals) {
  Row->SetParamKind(Param(fpColor));
  Row->SetParamKind(Param(fpInt, 0, 10, 5));
  // 25 lies above the maximum of 10, so the value reads back as 10.
  Row->Edit->SetText(u"25");
  EXPECT_EQ(Row->FloatHelper->GetValue(), 10);
  // With no decimals 2.6 is shown rounded, as "3".
  Row->FloatHelper->SetValue(2.6);
  EXPECT_EQ(Row->Edit->GetText(), u"3");
  // The same helper now has 3 decimals, and 2.6 shows as "2.6", without trailing zeros.
  Row->SetParamKind(Param(fpFloat, 0, 10, 5));
  Row->FloatHelper->SetValue(2.6);
  EXPECT_EQ(Row->Edit->GetText(), u"2.6");
}

// Keeps the parameter of each change event, so the size of Params is also the number of changes
// heard.
class TChanges : public os::TEventHandler {
 public:
  std::vector<void*> Params;
  void HandleEvent(core::TRefObject*, int32_t Tag, void* Param) override {
    if (Tag == gui::ceChanged) Params.push_back(Param);
  }
};

TEST_F(PropPanel, AColourChangeIsTheRowsChange) {
  Row->SetParamKind(Param(fpColor));
  core::TRef<TChanges> changes = core::New<TChanges>();
  Row->GetEvents()->Add(gui::ceChanged, changes.Get());
  // Sent with a null parameter, so the helper found below can only have been put in by the row's
  // HandleEvent.
  Row->ColorHelper->GetEvents()->Notify(gui::ceChanged, nullptr);
  ASSERT_EQ(changes->Params.size(), 1u);
  // The cast settles which base's address is compared, since a void pointer carries no type.
  EXPECT_EQ(changes->Params[0], static_cast<core::TRefObject*>(Row->ColorHelper));
}

TEST_F(PropPanel, TheWheelCounterComesBackWhenMakingTheButtonFails) {
  const int32_t depth = gui::WheelTargetDepth();
  // Starts from a number field, so there is a helper and a visible edit that the failed change
  // could lose.
  Row->SetParamKind(Param(fpFloat, 0, 10));
  controls::ControlCreators().PushButton = &FailingButton;
  EXPECT_THROW(Row->SetParamKind(Param(fpColor)), std::runtime_error);
  // Shows that the failing creator was really reached, and with the counter lowered by one.
  EXPECT_EQ(g_WheelDepthSeen, depth - 1);
  EXPECT_EQ(gui::WheelTargetDepth(), depth);
  // The row is as it was: a number field.
  EXPECT_EQ(Row->ParamKind, fpFloat);
  EXPECT_TRUE(Row->Edit->GetVisible());
  EXPECT_TRUE(Row->FloatHelper);
  EXPECT_FALSE(Row->ColorButton);
  // And a later attempt that succeeds still works.
  controls::ControlCreators().PushButton = &NewPlainButton;
  // The restored kind and the null button pointer let this call take the full path again, from
  // number field to colour button.
  Row->SetParamKind(Param(fpColor));
  EXPECT_TRUE(Row->ColorButton);
  EXPECT_EQ(gui::WheelTargetDepth(), depth);
}

}  // namespace prop_panel_test
}  // namespace editor_objects
