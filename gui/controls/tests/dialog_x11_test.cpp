// Real dialogs on a desktop (Xvfb and openbox): a dialog form on a form of
// the dialog kind, run modally while xdotool presses keys and clicks from
// another thread; the button row read back with ImageMagick's import at the
// columns the layout computes, also after the window was resized; the
// modal form helper's Escape; a dialog whose owner goes during the run.
// Every wait is bounded: a run still open after its script is ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/utf8.h"
#include "gui/controls/dialog_form.h"
#include "gui/controls/modal_form_helper.h"
#include "gui/controls/std_controls.h"
#include "gui/controls/styled_button.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/form_services.h"
#include "gui/core/screen.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "platform/window/sdl_backend.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace dialog_x11 {

using namespace gui::x11_desktop;

// Where a button stands in the client area.
struct TButtonPlace {
  int32_t X, Y, W, H;
};

// The pixels that contradict a frame at each place: along the middle half
// of the button's height its first and last columns differ from the
// background beside them, which shows there (an absolute error count: 0
// when the frames stand at the computed columns).
int32_t FrameErrors(const std::vector<uint32_t>& Pixels, int32_t Width,
                    const std::vector<TButtonPlace>& Places) {
  int32_t errors = 0;
  const auto at = [&](int32_t X, int32_t Y) -> uint32_t {
    const size_t i = size_t(Y) * size_t(Width) + size_t(X);
    return X >= 0 && X < Width && i < Pixels.size() ? Pixels[i] : 0xFFFFFFFFu;
  };
  for (const TButtonPlace& p : Places) {
    for (int32_t y = p.Y + p.H / 4; y < p.Y + 3 * p.H / 4; ++y) {
      const uint32_t background = at(p.X - 3, y);
      errors += at(p.X - 1, y) != background;
      errors += at(p.X, y) == background;
      errors += at(p.X + p.W - 1, y) == background;
      errors += at(p.X + p.W + 1, y) != background && at(p.X + p.W + 1, y) != at(p.X + p.W + 3, y);
    }
  }
  if (Pixels.empty()) errors = -1;
  return errors;
}

class DialogX11 : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(0); }
  static void TearDownTestSuite() { StopDesktop(); }

  // The pixels of window Id as 0xRRGGBB rows, with its width.
  static std::vector<uint32_t> Imported(unsigned long Id, int32_t& Width) {
    Width = int32_t(WinInfo(Id, "Width"));
    return ImportedPixels(Id);
  }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    StartStyledButtonUnit();
    StartApplication();
    gui::InstallWinFormControllers();
  }
  void TearDown() override {
    if (!App) return;
    for (int i = 0; i < 20; ++i) {
      App->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    gui::ReleaseSharedControlStyles();
    EndApplication();
  }

  // Runs Form modally for Owner while Script (on another thread, desktop
  // tools only) drives the window titled Caption, whose X window it gets.
  // A run that is still open 5 s after the script ended is ended by the
  // quit request, and the answer is then 255.
  uint8_t RunScripted(gui::TFormServices* Form, gui::TFormServices* Owner, const std::string& Caption,
                      const std::function<void(unsigned long Id)>& Script) {
    Form->SetCaption(core::UTF8ToUTF16(Caption));
    std::atomic<bool> returned{false};
    std::atomic<bool> terminated{false};
    std::thread tool([&] {
      unsigned long id = 0;
      for (int i = 0; i < 100 && !id; ++i) {
        id = std::strtoul(Shell("xdotool search --onlyvisible --name '^" + Caption + "$' | head -1").c_str(),
                          nullptr, 10);
        if (!id) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (id) {
        Activate(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Script(id);
      }
      for (int i = 0; i < 500 && !returned.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!returned.load()) {
        terminated.store(true);
        App->Terminate();
      }
    });
    const uint8_t result = RunDialog(Form, Owner);
    returned.store(true);
    tool.join();
    return terminated.load() ? 255 : result;
  }

  // A dialog with OK, Cancel and a third button on a new dialog form.
  struct TDialog {
    core::TRef<gui::TFormServices> Form;
    TFrameDialogForm* Dialog = nullptr;
    TFrameButton *Ok = nullptr, *Cancel = nullptr, *Third = nullptr;
  };
  // Kind: the form kind (the dialog kind unless a test needs a resizable window).
  TDialog MakeDialog(uint8_t Kind = kDialogFormKind) {
    TDialog d;
    d.Form = gui::CreateForm(Kind, false);
    EXPECT_TRUE(d.Form && d.Form->RootControl);
    d.Dialog = gui::CreateComponent<TFrameDialogForm>(d.Form->RootControl, true, true, true);
    d.Ok = d.Dialog->AddOkButton(u"");
    d.Cancel = d.Dialog->AddCancelButton(u"");
    d.Third = d.Dialog->GetButtonsPanel()->AddButton(u"More", u"more", d.Dialog);
    d.Dialog->SetContentSize(kContentW, kContentH);
    return d;
  }
  // The buttons' places in the client area (OK, Cancel, third: the adding
  // order), by the row's rule for width W:
  // right-aligned, ScaleX(10) from the right, ScaleX(8) apart, centred in
  // a panel at the bottom.
  static std::vector<TButtonPlace> Expected(const TDialog& D, int32_t W, int32_t ClientH) {
    TButtonsPanel* panel = D.Dialog->ButtonsPanel;
    const int32_t panelH = panel->GetHeight(), top = ClientH - panelH;
    std::vector<TButtonPlace> out;
    int32_t x = W - D.Dialog->ScaleX(10);
    for (TFrameButton* b : {D.Third, D.Cancel, D.Ok}) {
      x -= b->Width;
      out.insert(out.begin(), {x, top + (panelH - b->Height) / 2, b->Width, b->Height});
      x -= D.Dialog->ScaleX(8);
    }
    return out;
  }

  static constexpr int32_t kContentW = 420, kContentH = 140;
};

TEST_F(DialogX11, ReturnGivesOneEscapeZero) {
  struct TCase {
    const char* Keys;
    uint8_t Result;
  };
  const TCase cases[] = {{"Return", 1}, {"Escape", 0}};
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Keys);
    TDialog d = MakeDialog();
    const uint8_t result = RunScripted(d.Form.Get(), nullptr, "Keys" + std::to_string(++n),
                                       [&](unsigned long) { Shell(std::string("xdotool key ") + c.Keys); });
    EXPECT_EQ(result, c.Result);
  }
}

TEST_F(DialogX11, AThirdButtonLeavesItOpenOkClosesAndTheRowStaysRightAligned) {
  // The window manager keeps a window of the dialog kind at its size; the
  // sizeable window (kind 1) lets the resize through to the same dialog form.
  TDialog d = MakeDialog(1);
  const int32_t clientH = kContentH + d.Dialog->ButtonsPanel->GetHeight();
  const std::vector<TButtonPlace> before = Expected(d, kContentW, clientH);
  const std::vector<TButtonPlace> after = Expected(d, 560, clientH);
  int32_t errorsBefore = -2, errorsAfter = -2, errorsShifted = -2, widthBefore = 0, widthAfter = 0;
  bool openAfterThird = false;
  const uint8_t result = RunScripted(d.Form.Get(), nullptr, "Row", [&](unsigned long Id) {
    const std::string id = std::to_string(Id);
    std::vector<uint32_t> shown = Imported(Id, widthBefore);
    errorsBefore = FrameErrors(shown, widthBefore, before);
    // The count does see misplaced frames: the same row 4 pixels off.
    std::vector<TButtonPlace> shifted = before;
    for (TButtonPlace& p : shifted) p.X -= 4;
    errorsShifted = FrameErrors(shown, widthBefore, shifted);
    const TButtonPlace& third = before[2];
    Shell("xdotool mousemove --window " + id + " " + std::to_string(third.X + third.W / 2) + " " +
          std::to_string(third.Y + third.H / 2) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    openAfterThird = WinInfo(Id, "Width") > 0;
    Shell("xdotool windowsize --sync " + id + " 560 " + std::to_string(clientH));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    shown = Imported(Id, widthAfter);
    errorsAfter = FrameErrors(shown, widthAfter, after);
    const TButtonPlace& ok = after[0];
    Shell("xdotool mousemove --window " + id + " " + std::to_string(ok.X + ok.W / 2) + " " +
          std::to_string(ok.Y + ok.H / 2) + " click 1");
  });
  EXPECT_EQ(widthBefore, kContentW);
  EXPECT_EQ(errorsBefore, 0);
  EXPECT_GT(errorsShifted, 0);
  EXPECT_TRUE(openAfterThird);
  EXPECT_EQ(widthAfter, 560);
  EXPECT_EQ(errorsAfter, 0);
  EXPECT_EQ(result, 1);
}

// The helper's own Escape handler ends the run with 2: there is no Cancel
// button whose role Escape could take.
TEST_F(DialogX11, TheModalHelperClosesWithTwoOnEscapeWithoutACancelButton) {
  core::TRef<gui::TFormServices> form = CreateDialogFormServices();
  ASSERT_TRUE(form && form->RootControl);
  auto* host = gui::CreateComponent<gui::TFormComponent>(form->RootControl, true, false, true);
  form->SetClientSize(300, 80);
  core::TRef<TModalFormHelper> helper = core::New<TModalFormHelper>(host, TModalFormHelper::mfOkButton);
  int32_t seen = 0;
  helper->OnResult = [&](TModalFormHelper*, int32_t R) {
    seen = R;
    form->EndModal(uint8_t(R));
  };
  const uint8_t result =
      RunScripted(form.Get(), nullptr, "Helper", [](unsigned long) { Shell("xdotool key Escape"); });
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(result, 2);
}

// The owner's last reference goes while its dialog runs (a click of the
// third button lets it go and hides it): the run ends by OK and the
// whole goes without a fault (ASan watches).
TEST_F(DialogX11, ADialogWhoseOwnerGoesInTheRunEndsClean) {
  core::TRef<gui::TFormServices> owner = gui::CreateForm(0, true);
  ASSERT_TRUE(owner);
  owner->SetCaption(u"Owner");
  owner->Show();
  TDialog d = MakeDialog();
  class TLetGo : public os::TEventHandler {
   public:
    core::TRef<gui::TFormServices>* Owner = nullptr;
    void HandleEvent(core::TRefObject*, int32_t, void*) override {
      if (*Owner) (*Owner)->SetState(gui::fsVisible, false);
      Owner->Reset();
    }
  };
  core::TRef<TLetGo> letGo = core::New<TLetGo>();
  letGo->Owner = &owner;
  d.Third->GetEvents()->Add(gui::ceClick, letGo.Get());
  const int32_t clientH = kContentH + d.Dialog->ButtonsPanel->GetHeight();
  const std::vector<TButtonPlace> places = Expected(d, kContentW, clientH);
  const TButtonPlace third = places[2], ok = places[0];
  const uint8_t result = RunScripted(d.Form.Get(), owner.Get(), "Owned", [&](unsigned long Id) {
    Shell("xdotool mousemove --window " + std::to_string(Id) + " " + std::to_string(third.X + third.W / 2) +
          " " + std::to_string(third.Y + third.H / 2) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Shell("xdotool mousemove --window " + std::to_string(Id) + " " + std::to_string(ok.X + ok.W / 2) + " " +
          std::to_string(ok.Y + ok.H / 2) + " click 1");
  });
  EXPECT_FALSE(owner);
  EXPECT_EQ(result, 1);
}

// A dialog run from a button of another dialog (the owner disabled and its
// loop nested), ended twice from one click, then ended again once its run
// is over: the inner run answers the last end of the click, and the outer
// one goes on to end on Escape.
TEST_F(DialogX11, ANestedDialogEndedTwiceAndAfterItsRunEndsOnce) {
  TDialog outer = MakeDialog();
  TDialog inner;
  uint8_t innerResult = 9;
  class TNested : public os::TEventHandler {
   public:
    std::function<void()> Run;
    void HandleEvent(core::TRefObject*, int32_t, void*) override {
      if (Run) std::exchange(Run, nullptr)();
    }
  };
  class TEndTwice : public os::TEventHandler {
   public:
    gui::TFormServices* Form = nullptr;
    void HandleEvent(core::TRefObject*, int32_t, void*) override {
      Form->EndModal(1);
      Form->EndModal(0);
    }
  };
  core::TRef<TEndTwice> endTwice = core::New<TEndTwice>();
  core::TRef<TNested> nested = core::New<TNested>();
  nested->Run = [&] {
    inner = MakeDialog();
    inner.Form->SetCaption(u"Inner");
    endTwice->Form = inner.Form.Get();
    inner.Third->GetEvents()->Add(gui::ceClick, endTwice.Get());
    innerResult = RunDialog(inner.Form.Get(), outer.Form.Get());
    inner.Form->EndModal(1);  // over: nothing more happens
  };
  outer.Third->GetEvents()->Add(gui::ceClick, nested.Get());
  const int32_t clientH = kContentH + outer.Dialog->ButtonsPanel->GetHeight();
  const TButtonPlace third = Expected(outer, kContentW, clientH)[2];
  auto click = [&](unsigned long Id) {
    Shell("xdotool mousemove --window " + std::to_string(Id) + " " + std::to_string(third.X + third.W / 2) +
          " " + std::to_string(third.Y + third.H / 2) + " click 1");
  };
  const uint8_t result = RunScripted(outer.Form.Get(), nullptr, "Outer", [&](unsigned long Id) {
    click(Id);
    unsigned long innerId = 0;
    for (int i = 0; i < 50 && !innerId; ++i) {
      innerId =
          std::strtoul(Shell("xdotool search --onlyvisible --name '^Inner$' | head -1").c_str(), nullptr, 10);
      if (!innerId) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!innerId) return;
    Shell("xdotool windowactivate --sync " + std::to_string(innerId));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    click(innerId);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Activate(Id);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The third button holds the focus now (Return would click it again).
    Shell("xdotool key Escape");
  });
  EXPECT_EQ(innerResult, 0);  // the last end of the click stands
  EXPECT_EQ(result, 0);
}

}  // namespace dialog_x11
}  // namespace controls
