// The push and radio buttons and the edit box on a control tree without a
// window: the button roles behind Enter and Escape, the radio group rule,
// clicks by the mouse, and typing into an edit box.
#include "gui/controls/std_controls.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/controls/edit_box.h"
#include "gui/core/input_types.h"
#include "gui/core/tests/control_fixture.h"

namespace controls {
namespace {

using gui::fixture::TPaintingCanvas;
using gui::fixture::TTextDevice;

// Counts the events of the controls it is subscribed to.
class TRecorder : public os::TEventHandler {
 public:
  std::vector<std::pair<core::TRefObject*, int32_t>> Seen;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void*) override { Seen.push_back({Sender, Tag}); }
  int Count(core::TRefObject* Sender, int32_t Tag) const {
    int n = 0;
    for (const auto& s : Seen) n += s.first == Sender && s.second == Tag;
    return n;
  }
};

class StdControls : public ::testing::Test {
 protected:
  void SetUp() override {
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();  // the root control owns its frame now
    Root->SetSize(400, 300);
    Recorder = core::New<TRecorder>();
  }
  void TearDown() override {
    core::Free(Root);
    Recorder.Reset();
    delete Scope;
    gui::ReleaseSharedControlStyles();
  }
  template <class T>
  T* Make(gui::TFrameControl* Parent, const core::TRect& R) {
    T* control = core::Create<T>(Parent->CreateChildFrame());
    control->SetBoundsRect(R);
    control->GetEvents()->AddCodes({gui::ceClick, gui::ceChanged}, Recorder.Get());
    return control;
  }
  // Answers whether a control marked the key handled.
  bool Key(uint16_t Code, int32_t Kind = 1, int32_t Shift = 0) {
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Key = Code;
    key->Kind = Kind;
    key->Shift = Shift;
    Root->DispatchKeyboard(key.Get());
    return key->Handled;
  }
  void Mouse(gui::TFrameControl* Control, int32_t Kind, int32_t X, int32_t Y) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = 1;
    m->Pos = {X, Y};
    Control->MouseEvent(m.Get());
  }
  core::TRef<TTextDevice> Device = core::New<TTextDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
  core::TRef<TRecorder> Recorder;
};

TEST_F(StdControls, EnterClicksTheFocusedOrTheDefaultButtonAndEscapeTheCancelButton) {
  auto* ok = Make<TFrameButton>(Root, {0, 0, 80, 24});
  auto* cancel = Make<TFrameButton>(Root, {90, 0, 170, 24});
  auto* edit = Make<TFrameEdit>(Root, {0, 40, 200, 62});
  ok->SetDefault(true);
  cancel->SetCancel(true);
  ASSERT_EQ(ok->ButtonHelper, cancel->ButtonHelper);
  ASSERT_EQ(ok->ButtonHelper, Root->FindTag<TButtonHelper>());

  static_assert(EnterPressesFocused && !RightToLeftDefault, "the unit's fixed settings");
  EXPECT_EQ(ok->RightToLeft, RightToLeftDefault);
  edit->SetFocus();  // an edit box has the focus: Enter is the default button's
  Key(13);
  EXPECT_EQ(Recorder->Count(ok, gui::ceClick), 1);
  EXPECT_TRUE(ok->IsEnterTarget());
  cancel->SetFocus();  // a focused push button takes Enter itself
  Key(13);
  EXPECT_EQ(Recorder->Count(cancel, gui::ceClick), 1);
  EXPECT_EQ(Recorder->Count(ok, gui::ceClick), 1);
  EXPECT_FALSE(ok->IsEnterTarget());
  edit->SetFocus();
  Key(27);
  EXPECT_EQ(Recorder->Count(cancel, gui::ceClick), 2);
  Key(27, 0);  // key-ups do nothing
  EXPECT_EQ(Recorder->Count(cancel, gui::ceClick), 2);

  // A freed default button leaves no default: Enter does nothing, Escape
  // without a cancel button neither.
  TButtonHelper* helper = ok->ButtonHelper;
  core::TRef<gui::TFrameControl>::Adopt(Root->ExtractChildAt(ok->Index));
  core::TRef<gui::TFrameControl>::Adopt(Root->ExtractChildAt(cancel->Index));
  EXPECT_EQ(helper->DefaultButton, nullptr);
  EXPECT_EQ(helper->CancelButton, nullptr);
  EXPECT_EQ(helper->FocusedButton, nullptr);
  const size_t seen = Recorder->Seen.size();
  Key(13);
  Key(27);
  EXPECT_EQ(Recorder->Seen.size(), seen);
}

// A button someone still holds when its tree is freed (a form that frees
// itself on closing) keeps its helper: its roles still answer, and letting it
// go afterwards clears them in a helper that is still there.
TEST_F(StdControls, AButtonHeldPastItsTreeStillHasItsHelper) {
  auto* ok = Make<TFrameButton>(Root, {0, 0, 80, 24});
  auto* cancel = Make<TFrameButton>(Root, {90, 0, 170, 24});
  ok->SetDefault(true);
  cancel->SetCancel(true);
  cancel->SetFocus();
  core::TRef<TFrameButton> heldOk(ok), heldCancel(cancel);
  core::Free(Root);
  Root = nullptr;
  ASSERT_TRUE(ok->ButtonHelper);
  EXPECT_EQ(ok->ButtonHelper->DefaultButton, ok);
  EXPECT_EQ(cancel->ButtonHelper->CancelButton, cancel);
  heldOk.Reset();
  EXPECT_EQ(cancel->ButtonHelper->DefaultButton, nullptr);
  heldCancel.Reset();
}

TEST_F(StdControls, ARadioButtonUnchecksOnlyTheRadioButtonsOfItsParent) {
  auto* group = Make<gui::TFrameControl>(Root, {0, 0, 300, 100});
  auto* a = Make<TFrameRadioButton>(group, {0, 0, 200, 17});
  auto* b = Make<TFrameRadioButton>(group, {0, 20, 200, 37});
  auto* button = Make<TFrameButton>(group, {0, 40, 80, 64});
  auto* other = Make<TFrameRadioButton>(Root, {0, 120, 200, 137});
  other->SetChecked(true);
  a->SetChecked(true);
  EXPECT_TRUE(a->Checked);
  EXPECT_TRUE(other->Checked);  // another parent's group
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked);
  EXPECT_TRUE(b->Checked);
  EXPECT_TRUE(other->Checked);
  EXPECT_EQ(button->Down, 0);
  EXPECT_EQ(a->GetNavigationMask(), 2);
  EXPECT_EQ(b->GetNavigationMask(), 3);
  const int changes = Recorder->Count(b, gui::ceChanged);
  b->SetChecked(true);  // unchanged: no notice
  EXPECT_EQ(Recorder->Count(b, gui::ceChanged), changes);

  // A click: press and release inside checks and clicks; a release outside does neither.
  Mouse(a, 1, 5, 5);
  Mouse(a, 2, 500, 5);
  EXPECT_FALSE(a->Checked);
  EXPECT_EQ(Recorder->Count(a, gui::ceClick), 0);
  Mouse(a, 1, 5, 5);
  Mouse(a, 2, 6, 6);
  EXPECT_TRUE(a->Checked);
  EXPECT_FALSE(b->Checked);
  EXPECT_EQ(Recorder->Count(a, gui::ceClick), 1);
  // A disabled one takes no click.
  b->SetEnabled(false);
  Mouse(b, 1, 5, 5);
  Mouse(b, 2, 5, 5);
  EXPECT_FALSE(b->Checked);
  EXPECT_EQ(Recorder->Count(b, gui::ceClick), 0);
}

// A styled radio button gives its own caption and layout in place of the
// plain ones; Resized lays it out first.
class TOwnLayoutRadio : public TFrameRadioButton {
 public:
  using TFrameRadioButton::TFrameRadioButton;
  gui::TFrameCaption* GetCaptionControl() override {
    if (!Own) Own = core::Create<gui::TFrameCaption>(CreateChildFrame());
    return Own;
  }
  void Relayout() override { ++Layouts; }
  gui::TFrameCaption* Own = nullptr;
  int Layouts = 0;
};

TEST_F(StdControls, ARadioButtonsCaptionAndLayoutCanComeFromADescendant) {
  auto* radio = Make<TOwnLayoutRadio>(Root, {0, 0, 200, 17});
  radio->SetCaptionText(u"&Near");
  ASSERT_TRUE(radio->Own);
  EXPECT_EQ(radio->Own->Caption, u"&Near");  // its own caption, no filter
  EXPECT_EQ(radio->ChildCount, 1);
  const int before = radio->Layouts;
  radio->SetSize(150, 20);
  EXPECT_GT(radio->Layouts, before);
}

TEST_F(StdControls, AButtonClicksOnAPressAndReleaseInsideWhileEnabled) {
  auto* button = Make<TFrameButton>(Root, {10, 10, 90, 34});
  button->SetCaptionText(u"&Browse");
  EXPECT_EQ(button->GetCaption()->Caption, u"Browse");  // the "&" marks go
  Mouse(button, 1, 3, 3);
  Mouse(button, 2, 4, 4);
  EXPECT_EQ(Recorder->Count(button, gui::ceClick), 1);
  button->SetEnabled(false);
  Mouse(button, 1, 3, 3);
  Mouse(button, 2, 4, 4);
  EXPECT_EQ(Recorder->Count(button, gui::ceClick), 1);
}

TEST_F(StdControls, AnEditBoxTakesTypedCharactersAndBackspace) {
  EXPECT_EQ(CreateFrameEdit(nullptr), nullptr);
  // Made on the frame it is given: here a new child frame of the root.
  TFrameEdit* edit = CreateFrameEdit(Root->CreateChildFrame());
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->Parent, Root);
  edit->SetBoundsRect({0, 0, 200, 22});
  edit->GetEvents()->AddCodes({gui::ceClick, gui::ceChanged}, Recorder.Get());
  edit->SetText(u"/tmp");
  edit->SetFocus();
  Key(35);  // the focus selects the whole text; End types after it
  const int changes = Recorder->Count(edit, gui::ceChanged);
  for (char16_t c : std::u16string(u"/ab")) Key(c, 2);
  EXPECT_EQ(edit->GetText(), u"/tmp/ab");
  Key(8);
  EXPECT_EQ(edit->GetText(), u"/tmp/a");
  EXPECT_EQ(Recorder->Count(edit, gui::ceChanged), changes + 4);
  Key(9, 2);  // a control character is not text
  EXPECT_EQ(edit->GetText(), u"/tmp/a");
  edit->SetReadOnly(true);
  Key(u'x', 2);
  Key(8);
  EXPECT_EQ(edit->GetText(), u"/tmp/a");
  edit->SetReadOnly(false);
  edit->SetEnabled(false);
  Key(u'x', 2);
  EXPECT_EQ(edit->GetText(), u"/tmp/a");
  EXPECT_EQ(edit->TextControl()->GetText(), u"/tmp/a");
  // A surrogate pair goes with one Backspace.
  edit->SetEnabled(true);
  edit->SetText(u"a\U0001F600");
  Key(8);
  EXPECT_EQ(edit->GetText(), u"a");
  edit->SetText(std::u16string(TFrameEdit::kMaxLength + 10, u'x'));
  EXPECT_EQ(edit->GetText().size(), TFrameEdit::kMaxLength);
  // The cut never splits a surrogate pair.
  edit->SetText(std::u16string(TFrameEdit::kMaxLength - 1, u'y') + u"\U0001F600");
  EXPECT_EQ(edit->GetText(), std::u16string(TFrameEdit::kMaxLength - 1, u'y'));
}

// Alt and Ctrl combinations are commands, not text; AltGr (Ctrl with Alt)
// and Shift type the layout's characters.
TEST_F(StdControls, AnEditBoxTypesNoCharacterOfAnAltOrCtrlCombination) {
  auto* edit = Make<TFrameEdit>(Root, {0, 0, 200, 22});
  edit->SetText(u"/tmp");
  edit->SetFocus();
  Key(35);  // the focus selects the whole text; End types after it
  struct TCase {
    const char* What;
    uint16_t Code;
    int32_t Kind, Shift;
    bool Handled;
    const char16_t* Text;
  };
  const TCase cases[] = {
      {"Alt+x", u'x', 2, gui::ssAlt, true, u"/tmp"},
      {"Ctrl+x", u'x', 2, gui::ssCtrl, false, u"/tmp"},
      {"AltGr+q", u'@', 2, gui::ssCtrl | gui::ssAlt, true, u"/tmp@"},
      {"Shift+a", u'A', 2, gui::ssShift, true, u"/tmp@A"},
      {"Alt+Backspace", 8, 1, gui::ssAlt, false, u"/tmp@A"},
      {"Backspace", 8, 1, 0, true, u"/tmp@"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Key(c.Code, c.Kind, c.Shift), c.Handled) << c.What;
    EXPECT_EQ(edit->GetText(), c.Text) << c.What;
  }
}

// The plain looks in the style set's colours: the button Enter would press
// has the dark frame, a checked radio button its dot in the middle of the
// round box, a check box its mark (grayed: in the shadow colour), a speed
// button a face only when raised or down, an edit box the text background
// while enabled.
TEST_F(StdControls, TheLooksTakeTheStyleSetsColours) {
  auto* enter = Make<TFrameButton>(Root, {10, 10, 90, 34});
  auto* other = Make<TFrameButton>(Root, {100, 10, 180, 34});
  enter->SetDefault(true);
  auto* checked = Make<TFrameRadioButton>(Root, {10, 50, 200, 67});
  auto* unchecked = Make<TFrameRadioButton>(Root, {10, 80, 200, 97});
  checked->SetChecked(true);
  auto* edit = Make<TFrameEdit>(Root, {10, 110, 200, 132});
  auto* disabled = Make<TFrameEdit>(Root, {10, 140, 200, 162});
  disabled->SetEnabled(false);
  Make<TFrameCheckBox>(Root, {10, 170, 200, 187})->SetState(TFrameCheckBox::csChecked);
  Make<TFrameCheckBox>(Root, {10, 190, 200, 207})->SetState(TFrameCheckBox::csGrayed);
  Make<TFrameCheckBox>(Root, {10, 210, 200, 227});
  Make<TFrameSpeedButton>(Root, {220, 10, 280, 34});  // flat and up: no face
  Make<TFrameSpeedButton>(Root, {220, 50, 280, 74})->SetDown(true);
  auto* raised = Make<TFrameSpeedButton>(Root, {300, 10, 360, 34});
  raised->SetFlat(false);
  raised->SetDropDown(true);
  const gui::TControlStyles* styles = Root->GetControlStyles();
  ASSERT_TRUE(styles);
  ASSERT_NE(styles->DkShadow3D & 0xFFFFFF, styles->Shadow3D & 0xFFFFFF);
  ASSERT_NE(styles->DefaultColor & 0xFFFFFF, styles->HiLight3D & 0xFFFFFF);
  ASSERT_NE(styles->TextBack & 0xFFFFFF, styles->DefaultBack & 0xFFFFFF);

  TPaintingCanvas canvas(400, 300);
  Root->Invalidate();
  gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &canvas, 400, 300);
  const std::vector<uint8_t> rgb = canvas.RgbBytes();
  auto at = [&](int32_t X, int32_t Y) {
    const size_t i = (size_t(Y) * 400 + size_t(X)) * 3;
    return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
  };
  struct TCase {
    const char* What;
    int32_t X, Y;
    uint32_t Color;
  };
  const TCase cases[] = {
      {"the default button's frame", 10, 22, styles->DkShadow3D},
      {"the default button's face", 12, 12, styles->Light3D},
      {"another button's frame", 100, 22, styles->Shadow3D},
      {"the checked box's dot", 16, 58, styles->DefaultColor},
      {"the unchecked box's middle", 16, 88, styles->HiLight3D},
      {"the unchecked box's edge", 10, 88, styles->DkShadow3D},
      {"the edit box's inside", 190, 120, styles->TextBack},
      {"a disabled edit box's inside", 190, 150, styles->TextBack},
      {"the checked box's mark", 16, 178, styles->DefaultColor},
      {"the grayed box's mark", 16, 198, styles->Shadow3D},
      {"the unchecked box's middle", 16, 218, styles->HiLight3D},
      {"the unchecked box's edge", 10, 218, styles->DkShadow3D},
      {"a flat speed button", 240, 20, 0},
      {"a speed button held down: its face", 240, 60, styles->Shadow3D},
      {"a speed button held down: its frame", 220, 60, styles->DkShadow3D},
      {"a raised speed button's face", 310, 20, styles->Light3D},
      {"the line before its drop-down part", 348, 20, styles->DkShadow3D},
      {"beside the controls", 300, 200, 0},
  };
  for (const TCase& c : cases) EXPECT_EQ(at(c.X, c.Y), c.Color & 0xFFFFFF) << c.What;
  (void)other;
  (void)unchecked;
  (void)edit;
}

}  // namespace
}  // namespace controls
