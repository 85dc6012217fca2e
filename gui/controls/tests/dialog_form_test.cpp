// The dialog form, its buttons panel and the modal form helper on a control
// tree without a window: the row layout at three display scales against
// the layout rules computed here, the standard captions from the language
// files, closing by the keyboard, and a modal run without a window system.
#include "gui/controls/dialog_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/byte_string.h"
#include "core/custom_win_application.h"
#include "core/multi_timer.h"
#include "gui/controls/modal_form_helper.h"
#include "gui/controls/std_controls.h"
#include "gui/controls/styled_button.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/core/win_forms.h"
#include "ini/localisation.h"

namespace controls {
namespace dialog_tests {

using gui::fixture::TTextDevice;

// The Part-independent scaling rule: nearest integer, halves to even.
int32_t Nearest(double Scale, int32_t V) { return int32_t(std::nearbyint(V * Scale)); }

// Where a control stands with its own size (GetBoundsRect reports a panel's
// preferred size instead).
core::TRect PlaceOf(gui::TFrameControl* C) {
  const core::TPoint p = C->GetPosition();
  return {p.X, p.Y, p.X + C->Width, p.Y + C->Height};
}

class DialogForm : public ::testing::Test {
 protected:
  void Make(float PixelsPerInch, int32_t W = 400, int32_t H = 300) {
    StartStyledButtonUnit();
    Device = core::New<TTextDevice>(PixelsPerInch);
    Root = core::Create<gui::TFrameControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(W, H);
  }
  void TearDown() override {
    if (Root) core::Free(Root);
    delete Scope;
    Device.Reset();
    gui::ReleaseSharedControlStyles();
    ini::LanguageState() = ini::TLanguageState();
    ini::TranslationHook = ini::TTranslationHook();
  }
  TFrameDialogForm* Dialog() { return gui::CreateComponent<TFrameDialogForm>(Root, true, true, false); }
  void Key(uint16_t Code) {
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Key = Code;
    key->Kind = 1;
    Root->DispatchKeyboard(key.Get());
  }

  core::TRef<TTextDevice> Device;
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
};

struct TScaleCase {
  float PixelsPerInch;
  double Scale;
  int32_t HelperMargin;  // trunc(10 x scale)
};
constexpr TScaleCase kScales[] = {{96, 1.0, 10}, {120, 1.25, 12}, {144, 1.5, 15}};

TEST_F(DialogForm, TheButtonRowFollowsTheLayoutRulesAtEachScale) {
  for (const TScaleCase& c : kScales) {
    SCOPED_TRACE(c.Scale);
    Make(c.PixelsPerInch);
    TFrameDialogForm* dialog = Dialog();
    const int32_t W = dialog->Width, H = dialog->Height;
    ASSERT_EQ(W, 400);
    const int32_t right = Nearest(c.Scale, 10), vertical = Nearest(c.Scale, 13), gap = Nearest(c.Scale, 8);
    TFrameButton* ok = dialog->AddOkButton(u"OK");
    TButtonsPanel* panel = dialog->ButtonsPanel;
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->Margins, (core::TRect{right, vertical, right, vertical}));
    EXPECT_EQ(panel->Spacing, gap);
    EXPECT_EQ(ok->GetPosition().X, W - right - ok->Width);
    TFrameButton* cancel = dialog->AddCancelButton(u"Cancel");
    const int32_t a = ok->Width, b = cancel->Width;
    EXPECT_EQ(ok->GetPosition().X, W - right - b - gap - a);
    EXPECT_EQ(cancel->GetPosition().X, W - right - b);
    EXPECT_EQ(panel->GetWidth(), 2 * right + gap + a + b);
    // Heights 23 and 30: the row is as tall as the taller plus both margins,
    // and the shorter sits (30 - 23) div 2 lower.
    ok->SetHeightMode(FreeSizeMode);
    cancel->SetHeightMode(FreeSizeMode);
    ok->SetSize(ok->Width, 23);
    cancel->SetSize(cancel->Width, 30);
    dialog->AlignPanels();
    panel->Realign();
    EXPECT_EQ(panel->GetHeight(), 30 + 2 * vertical);
    EXPECT_EQ(PlaceOf(panel), (core::TRect{0, H - 30 - 2 * vertical, W, H}));
    EXPECT_EQ(ok->GetPosition().Y - cancel->GetPosition().Y, 3);
    EXPECT_EQ(PlaceOf(dialog->GetClientPanel()), (core::TRect{0, 0, W, H - 30 - 2 * vertical}));
    // Out of range.
    EXPECT_EQ(panel->GetButton(-1), nullptr);
    EXPECT_EQ(panel->GetButton(panel->ButtonCount()), nullptr);
    EXPECT_EQ(panel->GetButton(1), cancel);
    // Resizing keeps the row at the bottom, full width, right-aligned.
    Root->SetSize(520, 260);
    EXPECT_EQ(PlaceOf(panel), (core::TRect{0, 260 - panel->Height, 520, 260}));
    EXPECT_EQ(cancel->GetPosition().X, 520 - right - b);

    // The helper: margin trunc(10 x scale); OK, Cancel from the right.
    auto* host = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
    host->SetSize(300, 60);
    core::TRef<TModalFormHelper> helper = core::New<TModalFormHelper>(host, 3);
    const int32_t m = c.HelperMargin;
    EXPECT_EQ(helper->Margin(), m);
    TFrameButton* hok = helper->OkButton;
    TFrameButton* hcancel = helper->CancelButton;
    ASSERT_TRUE(hok && hcancel);
    EXPECT_EQ(hcancel->GetPosition().X + hcancel->Width, 300 - m);
    EXPECT_EQ(hok->GetPosition().X + hok->Width, hcancel->GetPosition().X - m);
    EXPECT_EQ(hok->GetPosition().Y, std::max(0, (60 - hok->Height) / 2));
    EXPECT_EQ(helper->GetRowHeight(), std::max(hok->Height, hcancel->Height) + 2 * m);
    // Cancel, OK from the left.
    helper->AlignRight = 0;
    helper->LayoutButtons();
    EXPECT_EQ(hcancel->GetPosition().X, m);
    EXPECT_EQ(hok->GetPosition().X, m + hcancel->Width + m);
    // A resize of the host lays the row out again.
    helper->AlignRight = 1;
    host->SetSize(360, 60);
    EXPECT_EQ(hcancel->GetPosition().X + hcancel->Width, 360 - m);
    // Only a Cancel button: its height and twice the margin.
    core::TRef<TModalFormHelper> only = core::New<TModalFormHelper>(host, 2);
    EXPECT_EQ(only->OkButton, nullptr);
    EXPECT_EQ(only->GetRowHeight(), only->CancelButton->Height + 2 * m);
    core::Free(Root);
    Root = nullptr;
    gui::ReleaseSharedControlStyles();
  }
}

TEST_F(DialogForm, WithoutButtonsTheClientPanelIsTheWholeDialog) {
  Make(96);
  TFrameDialogForm* dialog = Dialog();
  // CreateControls made the client panel in the dialog background.
  ASSERT_TRUE(dialog->ClientPanel);
  EXPECT_EQ(dialog->ClientPanel->Color, uint32_t(Root->GetControlStyles()->DialogBack));
  EXPECT_EQ(dialog->ButtonsPanel, nullptr);
  EXPECT_EQ(PlaceOf(dialog->ClientPanel), (core::TRect{0, 0, 400, 300}));
  // A content size without a buttons panel counts the row as 0 and makes none.
  dialog->SetContentSize(250, 120);
  EXPECT_EQ(dialog->ButtonsPanel, nullptr);
  EXPECT_EQ(dialog->Width, 250);
  EXPECT_EQ(dialog->Height, 120);
  // A buttons panel without buttons has no height.
  TButtonsPanel* panel = dialog->GetButtonsPanel();
  EXPECT_EQ(panel->GetHeight(), 0);
  EXPECT_EQ(panel->GetWidth(), 0);
  EXPECT_EQ(panel->GetButton(0), nullptr);
  EXPECT_EQ(PlaceOf(dialog->ClientPanel), (core::TRect{0, 0, 250, 120}));
  // With buttons the content size is the client area alone.
  dialog->AddOkButton(u"");
  dialog->SetContentSize(250, 120);
  EXPECT_EQ(dialog->Height, 120 + panel->GetHeight());
  EXPECT_EQ(PlaceOf(dialog->ClientPanel), (core::TRect{0, 0, 250, 120}));
}

core::TRef<ini::TIniFile> Ini(const char* Text) {
  auto f = core::New<ini::TIniFile>();
  f->LoadFromBytes(core::TByteString::FromString(Text));
  return f;
}

// A translation hook that answers an empty text for every key.
void EmptyTranslation(core::UString& Text, const core::UString&, const core::UString&, const core::UString&) {
  Text.clear();
}

core::UString CaptionOf(TFrameButton* B) { return B ? B->GetCaption()->Caption : u"(none)"; }

TEST_F(DialogForm, StandardCaptionsComeFromTheLanguageFiles) {
  struct TCase {
    const char* Language;  // nullptr: no language files; "empty": a hook answering ""
    const char16_t* Caption;
    const char16_t *Ok, *Cancel;
  };
  const TCase cases[] = {
      {nullptr, u"", u"Ok", u"Cancel"},
      {"[Other]\r\nBtnOk=Nein\r\n", u"", u"Ok", u"Cancel"},  // no "Common" section
      {"[Common]\r\nBtnOk=Bestaetigen\r\nBtnCancel=Abbrechen\r\n", u"", u"Bestaetigen", u"Abbrechen"},
      {"[Common]\r\nBtnOk=Bestaetigen\r\n", u"Apply", u"Apply", u"Apply"},  // a caption stays
      {"[Common]\r\nBtnOk=\r\nBtnCancel=\r\n", u"", u"Ok", u"Cancel"},      // empty texts: the defaults
      {"empty", u"", u"Ok", u"Cancel"},  // an empty translation: the defaults, no recursion
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Language ? c.Language : "none");
    ini::LanguageState() = ini::TLanguageState();
    if (c.Language && std::string(c.Language) == "empty") {
      ini::TranslationHook = ini::TTranslationHook(&EmptyTranslation);
    } else {
      if (c.Language) {
        ini::LanguageState().CurrentLanguageIni = Ini(c.Language);
        ini::LanguageState().FallbackLanguageIni = Ini("[Common]\r\n");
      }
      ini::TranslationHook = ini::TTranslationHook(&ini::LngStringTranslationHook);
    }
    Make(96);
    TFrameDialogForm* dialog = Dialog();
    TFrameButton* ok = dialog->AddOkButton(c.Caption);
    TFrameButton* cancel = dialog->AddCancelButton(c.Caption);
    EXPECT_EQ(CaptionOf(ok), c.Ok);
    EXPECT_EQ(CaptionOf(cancel), c.Cancel);
    EXPECT_EQ(ok->GetName(), kOkButtonName);
    EXPECT_EQ(cancel->GetName(), kCancelButtonName);
    core::Free(Root);
    Root = nullptr;
  }
}

TEST_F(DialogForm, TheHelperCaptionsAskOnTranslate) {
  Make(96);
  auto* host = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
  host->SetSize(300, 50);
  core::TRef<TModalFormHelper> helper = core::New<TModalFormHelper>(host, 3);
  EXPECT_EQ(CaptionOf(helper->OkButton), u"Ok");
  EXPECT_EQ(CaptionOf(helper->CancelButton), u"Cancel");
  std::map<core::UString, core::UString> asked;
  helper->OnTranslate = [&](core::UString& Text, const core::UString& Key, const core::UString& Default) {
    asked[Key] = Default;
    Text = u"<" + Key + u">";
  };
  helper->UpdateCaptions();
  EXPECT_EQ(CaptionOf(helper->OkButton), u"<BtnOK_nohotkey>");
  EXPECT_EQ(CaptionOf(helper->CancelButton), u"<BtnCancel_nohotkey>");
  EXPECT_EQ(asked[u"BtnOK_nohotkey"], u"Ok");
  EXPECT_EQ(asked[u"BtnCancel_nohotkey"], u"Cancel");
}

TEST_F(DialogForm, TheHelperReportsClicksAndEscapeEvenWithoutACancelButton) {
  Make(96);
  auto* host = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
  host->SetSize(300, 50);
  std::vector<int32_t> results;
  core::TRef<TModalFormHelper> helper = core::New<TModalFormHelper>(host, 1);
  helper->OnResult = [&](TModalFormHelper*, int32_t R) { results.push_back(R); };
  EXPECT_EQ(helper->CancelButton, nullptr);
  Key(27);
  helper->OkButton->Click();
  EXPECT_EQ(results, (std::vector<int32_t>{2, 1}));
  // A host freed before its helper leaves it with nothing to touch.
  core::Free(host);
  EXPECT_EQ(helper->Host, nullptr);
  EXPECT_EQ(helper->OkButton, nullptr);
  Key(27);  // the root still fires its event 15
  EXPECT_EQ(results.size(), 3u);
}

// Escape reports Cancel once, whether the helper's own handler or the Cancel
// button's role answers it.
TEST_F(DialogForm, EscapeReportsCancelOnceWithOrWithoutACancelButton) {
  for (uint8_t flags : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
    SCOPED_TRACE(int(flags));
    Make(96);
    auto* host = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
    host->SetSize(300, 50);
    std::vector<int32_t> results;
    core::TRef<TModalFormHelper> helper = core::New<TModalFormHelper>(host, flags);
    helper->OnResult = [&](TModalFormHelper*, int32_t R) { results.push_back(R); };
    Key(27);
    EXPECT_EQ(results, (std::vector<int32_t>{2}));
    helper.Reset();
    core::Free(Root);
    Root = nullptr;
  }
}

TEST_F(DialogForm, AClickOnAThirdButtonIsNoClose) {
  Make(96);
  TFrameDialogForm* dialog = Dialog();
  TFrameButton* other = dialog->GetButtonsPanel()->AddButton(u"Other", u"other", dialog);
  EXPECT_EQ(other->GetName(), u"other");
  other->Click();  // no form services here: only that nothing closes or breaks
  EXPECT_EQ(dialog->ButtonsPanel->ButtonCount(), 1);
  // A button freed by someone else leaves the row.
  core::Free(other);
  EXPECT_EQ(dialog->ButtonsPanel->ButtonCount(), 0);
}

// With the window layer's form controllers but no windowing backend the
// form can never show: its modal run answers 0 at once instead of waiting
// for a message that never comes. A watchdog ends a run that waits anyway.
TEST(DialogHeadless, ShowModalWithoutAWindowSystemAnswersZeroAtOnce) {
  StartStyledButtonUnit();
  auto* app = core::Create<core::TCustomWinApplication>();
  app->Initialize();
  gui::InstallWinFormControllers();
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !finished.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!finished.load()) app->Terminate();
  });
  uint8_t result = 9;
  double seconds = 0;
  {
    core::TRef<gui::TFormServices> form = CreateDialogFormServices();
    ASSERT_TRUE(form && form->RootControl);
    auto* dialog = gui::CreateComponent<TFrameDialogForm>(form->RootControl, true, true, true);
    const core::TRef<TFrameDialogForm> keep(dialog);
    dialog->AddOkButton(u"");
    dialog->AddCancelButton(u"");
    dialog->SetContentSize(300, 120);
    const auto start = std::chrono::steady_clock::now();
    result = RunDialog(form.Get(), nullptr);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    finished.store(true);
  }
  watchdog.join();
  EXPECT_EQ(result, 0);
  EXPECT_LT(seconds, 1.0);
  gui::ReleaseSharedControlStyles();
  if (!app->Finalised()) app->Finalize();
  app->Free();
  core::FreeMultiTimer();
}

}  // namespace dialog_tests
}  // namespace controls
