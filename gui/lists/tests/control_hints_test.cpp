// Control hints on a control tree without a window, over form services that
// record what they are told, on an injected clock: resting 999 ms shows
// nothing and 1001 ms shows the popup 16 scaled pixels below the cursor,
// without an owner; a press, a drag, a leave, the form in the background
// and the control's end cancel; updates are asked for only while waiting;
// the lines break at words as the font service measures them.
#include "gui/lists/control_hints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ticks.h"
#include "gui/core/control_styles.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_panel.h"
#include "gui/core/tests/control_fixture.h"
#include "text/font_utils.h"

namespace lists {
namespace control_hints_test {

// Runs hints against fake forms and a clock that moves only when a test moves it. Mouse hands an
// event straight to the control and TickAt sets the clock, then runs the device's updates; between
// them they carry a hint from idle through waiting to shown. When a hint needs its popup, the
// installed allocator AllocPopup makes a TFakeForm and logs the call in g_Made, which the tests
// read beside the hint's own state. The fixture must set g_Device before it makes a form, since
// each form builds its root on it.
uint32_t g_Now = 0;
uint32_t FakeNow() { return g_Now; }

// Borrowed from the fixture, which owns the device; set before the main form is made and cleared
// once the forms are gone.
gui::TFrameDevice* g_Device = nullptr;
// Kinds and AcceleratedAtMake get an entry per AllocPopup call, while Live counts every TFakeForm.
// The main form is made directly, so with one popup up Kinds holds one entry and Live is 2.
struct TMade {
  std::vector<uint8_t> Kinds;
  std::vector<bool> AcceleratedAtMake;
  int32_t Live = 0;
} g_Made;

// Form services with a root control on the test's device: bounds, visibility
// and the foreground flag are plain fields.
class TFakeForm : public gui::TFormServices {
 public:
  explicit TFakeForm(uint8_t Kind) : gui::TFormServices(Kind) {
    Root = core::Create<gui::TRootControl>(g_Device->CreateRootFrame().Detach());
    Root->SetSize(400, 300);
    SetRootControl(Root);
    ++g_Made.Live;
  }
  gui::TRootControl* Root = nullptr;  // owned
  bool Visible = false, Foreground = true, Owned = false;
  core::TRect Bounds;

  core::UString GetCaption() override { return {}; }
  void SetCaption(const core::UString&) override {}
  bool GetState(int32_t Which) override { return Which == gui::fsVisible && Visible; }
  void SetState(int32_t Which, bool Value) override {
    if (Which == gui::fsVisible) Visible = Value;
  }
  core::TRect GetBoundsRect() override { return Bounds; }
  void SetBoundsRect(const core::TRect& R) override { Bounds = R; }
  bool IsForeground() override { return Foreground; }
  uint8_t ExecuteModal(gui::TFormServices*) override { return 0; }
  void ProcessPending() override {}
  // This is what marks a form as shown, and it keeps whether an owner was named, so a test can
  // tell a popup shown with nullptr from one tied to another form.
  bool SetOwnerForm(gui::TFormServices* Owner) override {
    Visible = true;
    Owned = Owner != nullptr;
    return true;
  }
  void EndModal(uint8_t) override {}
  core::TRect GetNormalBounds() override { return Bounds; }
  bool IsKeyDown(uint32_t) override { return false; }

 protected:
  // The root is taken out of the services before it is freed, so the base class's Dispose does not
  // find a pointer to a dead control. The count drop pairs with the one in the constructor.
  void Dispose() override {
    SetRootControl(nullptr);
    core::FreeAndNilObj(Root);
    --g_Made.Live;
    gui::TFormServices::Dispose();
  }
};

// Reads the Accelerated option during the call, the only moment at which a setting changed just
// for the making of the popup can be seen.
gui::TFormServices* AllocPopup(uint8_t Kind) {
  g_Made.Kinds.push_back(Kind);
  g_Made.AcceleratedAtMake.push_back(gui::FormServicesOptions().Accelerated);
  return core::Create<TFakeForm>(Kind);
}

class ControlHints : public ::testing::Test {
 protected:
  // The order matters: g_Made is cleared before the main form counts itself, and g_Device is set
  // before that form's constructor uses it. Starting the clock at 1000 makes a tick at 1999 equal
  // 999 ms of rest.
  void SetUp() override {
    g_Now = 1000;
    core::SetTickSource32(&FakeNow);
    g_Made = {};
    g_Device = Device.Get();
    Main = core::Create<TFakeForm>(uint8_t(0));
    Control = core::Create<gui::TFrameControl>(Main->Root->CreateChildFrame());
    Control->SetSize(100, 30);
    Previous = gui::SetAllocFormFunc(&AllocPopup);
    SavedAccelerated = gui::FormServicesOptions().Accelerated;
    // Forced on so that a false recorded by AllocPopup can only come from the code that makes the
    // popup.
    gui::FormServicesOptions().Accelerated = true;
  }
  void TearDown() override {
    gui::FormServicesOptions().Accelerated = SavedAccelerated;
    gui::SetAllocFormFunc(Previous);
    // Control is a child of this form's root and goes with it, and a popup still shown must go
    // too, or the count below stays above 0.
    core::FreeAndNilObj(Main);
    EXPECT_EQ(g_Made.Live, 0);
    gui::ReleaseSharedControlStyles();
    g_Device = nullptr;
    core::SetTickSource32(nullptr);
  }
  // Pos is the same for every event and only ScreenPos varies, so the popup places the tests
  // expect follow from the screen point. The event skips hit testing and goes directly to Control.
  void Mouse(int32_t Kind, int32_t Button, uint32_t Shift, core::TPoint Screen) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = Button;
    m->Shift = int32_t(Shift);
    m->ScreenPos = Screen;
    m->Pos = {10, 10};
    Control->MouseEvent(m.Get());
  }
  void Move(core::TPoint Screen) { Mouse(gui::maMove, gui::mbNone, 0, Screen); }
  // Now is an absolute time, not a step, and it stands still while the updates run.
  void TickAt(uint32_t Now) {
    g_Now = Now;
    Device->ProcessUpdates();
  }
  // The cast holds because every popup here comes from AllocPopup; with no popup the result is
  // null.
  TFakeForm* Popup(TFrameControlHint* Hint) { return static_cast<TFakeForm*>(Hint->PopupServices()); }
  // Counts on the clock still standing at 1000: the move starts the rest there and the tick at
  // 2001 makes it 1001 ms.
  TFrameControlHint* ShownHint() {
    TFrameControlHint* hint = GetControlHint(Control);
    hint->Lines->Add(u"A hint");
    Move({300, 200});
    TickAt(2001);
    return hint;
  }

  // 144 pixels per inch: scale 1.5, so 16 scaled pixels are 24.
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>(144.0f);
  TFakeForm* Main = nullptr;
  gui::TFrameControl* Control = nullptr;  // the main root's child
  gui::TAllocFormFunc Previous = nullptr;
  bool SavedAccelerated = false;
};

TEST_F(ControlHints, RestingLongerThanTheDelayShowsThePopupBelowTheCursor) {
  TFrameControlHint* hint = GetControlHint(Control);
  hint->Lines->Add(u"Step to the next slide");
  Move({300, 200});
  EXPECT_EQ(hint->State, TFrameControlHint::hsWaiting);
  TickAt(1999);  // 999 ms of rest
  EXPECT_EQ(hint->State, TFrameControlHint::hsWaiting);
  EXPECT_TRUE(g_Made.Kinds.empty());
  EXPECT_TRUE(Device->UpdatesPending) << "the wait goes on asking for ticks";
  TickAt(2001);  // 1001 ms
  ASSERT_EQ(hint->State, TFrameControlHint::hsShown);
  ASSERT_EQ(g_Made.Kinds, std::vector<uint8_t>{kHintFormKind});
  EXPECT_EQ(g_Made.AcceleratedAtMake, std::vector<bool>{false});
  EXPECT_TRUE(gui::FormServicesOptions().Accelerated) << "restored after the popup was made";
  TFakeForm* popup = Popup(hint);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->Visible);
  EXPECT_FALSE(popup->Owned) << "shown without an owner, so without taking the focus";
  EXPECT_EQ(popup->Bounds.Left, 300);
  EXPECT_EQ(popup->Bounds.Top, 200 + 24);
  ASSERT_NE(hint->HintForm, nullptr);
  EXPECT_EQ(hint->HintForm->Hint, hint);
  // Shown: no more ticks are asked for.
  TickAt(2100);
  EXPECT_FALSE(hint->Subscribed);
  EXPECT_FALSE(Device->UpdatesPending);
}

// The second move comes at 1800. At 2500 the first move is 1500 ms old but the second only 700, so
// the hint still waits; at 2801 the second is 1001 ms old and the popup shows.
TEST_F(ControlHints, EveryMovementRestartsTheRest) {
  TFrameControlHint* hint = GetControlHint(Control);
  hint->Lines->Add(u"x");
  Move({300, 200});
  TickAt(1800);
  Move({310, 205});  // the rest starts again, the popup goes under the new point
  TickAt(2500);
  EXPECT_EQ(hint->State, TFrameControlHint::hsWaiting);
  TickAt(2801);
  ASSERT_EQ(hint->State, TFrameControlHint::hsShown);
  EXPECT_EQ(Popup(hint)->Bounds.Left, 310);
  EXPECT_EQ(Popup(hint)->Bounds.Top, 205 + 24);
}

TEST_F(ControlHints, NoTicksAreAskedForWhileIdle) {
  GetControlHint(Control)->Lines->Add(u"x");
  TickAt(1500);
  EXPECT_FALSE(Device->UpdatesPending);
  // FindControlHint only looks a hint up, whereas GetControlHint makes one where there is none.
  EXPECT_FALSE(FindControlHint(Control)->Subscribed);
}

// Each way of cancelling, while waiting and while shown: back to idle, the
// popup gone, no ticks asked for.
TEST_F(ControlHints, PressDragLeaveAndBackgroundCancel) {
  struct TCase {
    const char* Name;
    bool WhileShown;
    int Action;  // 0 press, 1 drag (move with the left button held), 2 leave, 3 background, 4 wheel
  };
  const TCase cases[] = {{"press waiting", false, 0}, {"press shown", true, 0},    {"drag waiting", false, 1},
                         {"drag shown", true, 1},     {"leave waiting", false, 2}, {"leave shown", true, 2},
                         {"background", false, 3},    {"wheel shown", true, 4}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The previous row left the clock at 9000, so it is set back for the 2001 tick to mean 1001 ms
    // again. The hint itself is carried over from row to row, which is why its lines are cleared.
    g_Now = 1000;
    // Undoes the background row, which would otherwise keep the rows after it from showing a
    // popup.
    Main->Foreground = true;
    TFrameControlHint* hint = GetControlHint(Control);
    hint->Lines->Clear();
    hint->Lines->Add(u"x");
    Move({50, 60});
    if (c.WhileShown) {
      TickAt(2001);
      ASSERT_EQ(hint->State, TFrameControlHint::hsShown);
      ASSERT_EQ(g_Made.Live, 2);
    }
    switch (c.Action) {
      case 0:
        Mouse(gui::maDown, gui::mbLeft, gui::ssLeft, {50, 60});
        break;
      case 1:
        // The event's Button is mbNone, as for a plain move; the held button shows only in Shift.
        Mouse(gui::maMove, gui::mbNone, gui::ssLeft, {55, 60});
        break;
      case 2:
        Control->MouseLeave();
        break;
      case 3:
        // No event tells the hint of this change, so it is found at the next tick. That tick comes
        // after 500 ms, before the popup would be due.
        Main->Foreground = false;
        TickAt(1500);
        break;
      case 4:
        Mouse(4, gui::mbNone, 0, {50, 60});
        break;
    }
    EXPECT_EQ(hint->State, TFrameControlHint::hsIdle);
    EXPECT_EQ(hint->PopupServices(), nullptr);
    EXPECT_EQ(hint->HintForm, nullptr);
    EXPECT_EQ(g_Made.Live, 1) << "only the main form is left";
    EXPECT_FALSE(hint->Subscribed);
    // Even long after, nothing shows until the mouse moves again.
    TickAt(9000);
    EXPECT_EQ(hint->State, TFrameControlHint::hsIdle);
  }
}

TEST_F(ControlHints, TheControlsEndClosesThePopup) {
  TFrameControlHint* hint = ShownHint();
  ASSERT_EQ(g_Made.Live, 2);
  core::AddRef(hint);  // kept to look at after the control goes
  core::Free(Control);
  Control = nullptr;
  // Only the extra reference keeps the hint readable here; its link to the control must be
  // cleared, as the control's memory is gone.
  EXPECT_EQ(hint->Control, nullptr);
  EXPECT_EQ(hint->State, TFrameControlHint::hsIdle);
  EXPECT_EQ(g_Made.Live, 1);
  core::Free(hint);
}

TEST_F(ControlHints, RemovingAShownHintClosesItsPopup) {
  ShownHint();
  EXPECT_TRUE(RemoveControlHint(Control));
  EXPECT_EQ(FindControlHint(Control), nullptr);
  EXPECT_EQ(g_Made.Live, 1);
  EXPECT_FALSE(RemoveControlHint(Control));
  // Nothing is checked after this tick: it is there to run into any subscription the removed hint
  // left on the device.
  TickAt(5000);
}

TEST_F(ControlHints, ThePopupsContentFollowsTheLines) {
  TFrameControlHint* hint = GetControlHint(Control);
  hint->Lines->Add(u"First line");
  hint->Lines->Add(u"A second, longer line");
  Move({100, 100});
  TickAt(2001);
  ASSERT_NE(hint->HintForm, nullptr);
  THintForm* form = hint->HintForm;
  ASSERT_NE(form->Inner, nullptr);
  ASSERT_EQ(form->Inner->ChildCount, 2);
  auto* first = dynamic_cast<gui::TFrameCaption*>(form->Inner->Children[0]);
  auto* second = dynamic_cast<gui::TFrameCaption*>(form->Inner->Children[1]);
  ASSERT_TRUE(first && second);
  // Taken from the form's own Scale because 5 at scale 1.5 is 7.5, and the expected places must
  // share its rounding.
  const int32_t margin = form->Scale(5), pad = form->Scale(3);
  // Inner starts at (1, 1) inside Outer, so a caption at margin - 1 in Inner stands margin pixels
  // from the popup's edge.
  EXPECT_EQ(first->GetPosition().X, margin - 1);
  EXPECT_EQ(first->GetPosition().Y, pad - 1);
  EXPECT_EQ(second->GetPosition().Y, pad - 1 + first->Height);
  const int32_t widest = std::max(first->Width, second->Width);
  EXPECT_GT(second->Width, first->Width);
  // With a widest caption of 100 and a margin of 8, Inner is 116 wide and Outer 118, one pixel of
  // Outer showing on each side. The window's bounds must equal Outer's size.
  const int32_t innerW = widest + 2 * margin, innerH = pad + first->Height + second->Height + pad;
  EXPECT_EQ(form->Inner->GetBoundsRect(), (core::TRect{1, 1, 1 + innerW, 1 + innerH}));
  EXPECT_EQ(form->Outer->GetBoundsRect(), (core::TRect{0, 0, innerW + 2, innerH + 2}));
  const core::TRect b = Popup(hint)->Bounds;
  EXPECT_EQ(b.Right - b.Left, innerW + 2);
  EXPECT_EQ(b.Bottom - b.Top, innerH + 2);
  EXPECT_EQ(form->Outer->Color, form->GetControlStyles()->Shadow3D);
  EXPECT_EQ(form->Inner->Color, form->GetControlStyles()->InfoBack);
}

TEST_F(ControlHints, AHintPerControlAndANilTextRemovesIt) {
  EXPECT_EQ(FindControlHint(nullptr), nullptr);
  EXPECT_EQ(GetControlHint(nullptr), nullptr);
  EXPECT_EQ(FindControlHint(Control), nullptr);
  const core::UString text = u"one two three";
  TFrameControlHint* hint = SetControlHint(Control, &text, kNoHintWrap);
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(GetControlHint(Control), hint);
  ASSERT_EQ(hint->Lines->GetCount(), 1);
  EXPECT_EQ(hint->Lines->GetString(0), text);
  // A second hint made to attach takes the first one's place.
  auto* other = core::Create<TFrameControlHint>(Control, true);
  EXPECT_EQ(FindControlHint(Control), other);
  // A null text removes the hint and returns null; the width plays no part.
  EXPECT_EQ(SetControlHint(Control, nullptr, 100), nullptr);
  EXPECT_EQ(FindControlHint(Control), nullptr);
}

class HintWrap : public ControlHints {
 protected:
  // Measures in the control's own font, so the limits built from it hold whatever font is
  // installed.
  int32_t Width(const core::UString& S) {
    text::TFontParams font;
    Control->GetFont(font);
    return text::InstallFontUtils()->MeasureText(font, S, 1, int32_t(S.size()));
  }
  // Does not clear the hint first: the control keeps one hint across calls, so exact results also
  // show that WrapHintText replaces the earlier lines.
  std::vector<core::UString> Wrap(const core::UString& S, int32_t W) {
    TFrameControlHint* hint = GetControlHint(Control);
    EXPECT_TRUE(WrapHintText(hint, S, W));
    std::vector<core::UString> out;
    for (int32_t i = 0; i < hint->Lines->GetCount(); ++i) out.push_back(hint->Lines->GetString(i));
    return out;
  }
};

TEST_F(HintWrap, LinesBreakAtWordsBeforeTheyReachTheLimit) {
  using L = std::vector<core::UString>;
  const int32_t ab = Width(u"alpha beta");
  // With zero widths the limits below would no longer separate the cases.
  ASSERT_GT(ab, 0) << "the font service measures nothing";
  struct TCase {
    core::UString Text;
    int32_t Limit;
    L Lines;
  };
  // Limits are a measured width plus 1 where that text must still fit. The separator at a break is
  // dropped, spaces inside a line stay as they are, and blanks at the ends go, so a text of blanks
  // alone gives no lines.
  const TCase cases[] = {
      {u"alpha beta gamma", ab + 1, {u"alpha beta", u"gamma"}},
      {u"alpha beta", ab, {u"alpha", u"beta"}},  // reaching the limit is too wide
      {u"alpha  beta\tgamma", Width(u"alpha  beta") + 1, {u"alpha  beta", u"gamma"}},
      {u"  alpha beta  ", 100000, {u"alpha beta"}},
      {u"Supercalifragilistic", 5, {u"Supercalifragilistic"}},  // no spaces: one line, however wide
      {u"tiny Supercalifragilistic x", Width(u"tiny") + 1, {u"tiny", u"Supercalifragilistic", u"x"}},
      {u"", 50, {}},
      {u"   ", 50, {}},
  };
  for (const TCase& c : cases) {
    // Narrowing each UTF-16 unit to a char loses nothing, as the texts are plain ASCII.
    SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()) + " @" + std::to_string(c.Limit));
    EXPECT_EQ(Wrap(c.Text, c.Limit), c.Lines);
  }
}

TEST_F(HintWrap, SetControlHintWrapsAndAHintWithoutControlCannot) {
  const core::UString text = u"alpha beta gamma";
  TFrameControlHint* hint = SetControlHint(Control, &text, Width(u"alpha beta") + 1);
  ASSERT_EQ(hint->Lines->GetCount(), 2);
  // Made without attaching, so Control keeps its own hint and this one has to be freed by the
  // test.
  auto* loose = core::Create<TFrameControlHint>(Control, false);
  loose->Control = nullptr;
  EXPECT_FALSE(WrapHintText(loose, text, 10));
  EXPECT_FALSE(WrapHintText(nullptr, text, 10));
  core::Free(loose);
}

// A hostile text: a long run of words and separators wraps in bounded time
// into lines that each fit or hold one word.
TEST_F(HintWrap, ALongTextWrapsIntoFittingLines) {
  core::UString text;
  // Every seventh word is followed by two control characters and a space, which have to count as
  // separators just as a space does.
  for (int i = 0; i < 2000; ++i) text += (i % 7 == 0) ? u"word\x01\x02 " : u"ab ";
  // A line of exactly this width already counts as too wide, hence the strict comparison below.
  const int32_t limit = Width(u"word ab ab ab");
  std::vector<core::UString> lines = Wrap(text, limit);
  ASSERT_GT(lines.size(), 10u);
  for (const core::UString& line : lines) {
    // A line without separators could not be broken further, so it may exceed the limit.
    const bool oneWord = line.find_first_of(u" \x01\x02") == core::UString::npos;
    EXPECT_TRUE(Width(line) < limit || oneWord);
  }
}

}  // namespace control_hints_test
}  // namespace lists
