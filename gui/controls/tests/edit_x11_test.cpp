// The edit box on a real desktop (Xvfb and openbox, the folder's X11 form
// base): text typed by xdotool
// and copied out by Ctrl+C reads back through xclip, text put in by xclip
// is pasted by Ctrl+V, and the screenshot (ImageMagick's import) shows the
// caret as the inverted background at the caret's computed x. Every wait is
// bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/utf8.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "gui/core/input_types.h"
#include "gui/core/screen.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "platform/window/sdl_backend.h"
#include "render3d/dev3d_drawer.h"
#include "text/font_utils.h"

namespace controls {
namespace {

using namespace gui::x11_desktop;

void EditX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TEditX11Form : public gui::TDrawFrameForm {
 public:
  TEditX11Form() : gui::TDrawFrameForm(false, &EditX11MakeController) {}
};

// Where the form stands on the screen, and its controls in its client area.
constexpr int32_t kEditFormX = 200, kEditFormY = 150, kEditFormW = 320, kEditFormH = 120;
const core::TRect kEditBoxRect{10, 10, 310, 34};

class EditX11 : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    text::InstallFontUtils();  // the edit measures and draws its text through the font service
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    Form = core::Create<TEditX11Form>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kEditFormX, kEditFormY, kEditFormX + kEditFormW, kEditFormY + kEditFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<gui::TFrameControl>(Form->RootFrame());
    Root->SetSize(kEditFormW, kEditFormH);
    Edit = CreateFrameEdit(Root->CreateChildFrame());
    Edit->SetAutoHeight(false);
    Edit->SetBoundsRect(kEditBoxRect);
    Form->OnKeyboard = [this](gui::TKeyboardData* Data) { Root->DispatchKeyboard(Data); };
    Root->SetActiveControl(Edit);
    Form->SetVisible(true);
    WaitMapped(XOf());
    Activate(XOf());
    Pump(300);
  }
  void TearDown() override {
    if (!App) return;  // the desktop did not start: SetUp made nothing
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    gui::ReleaseSharedControlStyles();
    EndApplication();
  }

  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  // Puts Utf8 on the clipboard through xclip, which serves one request.
  void ClipIn(const std::string& Utf8) {
    Shell("sh -c \"printf '%s' '" + Utf8 + "' | xclip -i -selection clipboard -loops 1 >/dev/null 2>&1 &\"");
    Pump(300);
  }
  std::string ClipOut() { return Pumping("xclip -o -selection clipboard"); }
  // The window's pixels as 0xRRGGBB, rows top first, read by ImageMagick.
  std::vector<uint32_t> Shown() const { return ImportedPixels(XOf()); }

  TEditX11Form* Form = nullptr;
  gui::TFrameControl* Root = nullptr;
  TFrameEdit* Edit = nullptr;
};

// xdotool types the ASCII letters; "é" and "ö" are pasted through xclip -i
// and Ctrl+V instead (xdotool types them only by remapping a spare keycode,
// which this desktop's keymap may not leave). Shift+Home and Ctrl+C copy the
// whole text out: xclip -o reads it back.
TEST_F(EditX11, TypedAndPastedTextCopiesOutThroughTheClipboard) {
  Edit->SetText(u"");
  Tool("type h");
  ClipIn("\u00e9");
  Tool("key ctrl+v");
  Tool("type 'llo w'");
  ClipIn("\u00f6");
  Tool("key ctrl+v");
  Tool("type rld");
  EXPECT_TRUE(PumpUntil([&] { return Edit->GetText() == u"h\u00e9llo w\u00f6rld"; }, 2000))
      << core::UTF16ToUTF8(Edit->GetText());
  Tool("key shift+Home ctrl+c");
  TFrameEditText* text = Edit->TextControl();
  EXPECT_EQ(text->Caret, 0);
  EXPECT_EQ(text->Anchor, 11);
  EXPECT_EQ(ClipOut(), "h\u00e9llo w\u00f6rld");
  // Another program's text replaces the selection.
  ClipIn("pasted");
  Tool("key ctrl+v");
  EXPECT_TRUE(PumpUntil([&] { return Edit->GetText() == u"pasted"; }, 2000)) << core::UTF16ToUTF8(Edit->GetText());
}

// The caret column shows the background inverted at the caret's x.
TEST_F(EditX11, TheCaretInvertsTheBackgroundAtItsComputedX) {
  CaretBlinkTime = 0;  // always visible for the screenshot
  Edit->SetFocus();
  Edit->SetText(u"mmm");
  Tool("key End");
  TFrameEditText* text = Edit->TextControl();
  ASSERT_EQ(text->Caret, 3);
  // In the window's pixels: the text's place in the root plus the caret's x.
  const core::TPoint origin = text->ClientToDevice(0, 0), root = Root->ClientToDevice(0, 0);
  const int32_t caretX = text->AlignOffset() + text->Store->GetCaretX(text->Caret) - text->ScrollX;
  ASSERT_GT(caretX, 0);
  const core::TPoint at{origin.X - root.X + caretX, origin.Y - root.Y};
  const uint32_t back = Edit->GetControlStyles()->TextBack & 0xFFFFFF;
  const int32_t y = at.Y + std::max(1, text->Height / 2);
  std::vector<uint32_t> shown;
  auto caretShown = [&] {
    shown = Shown();
    const size_t i = size_t(y) * kEditFormW + size_t(at.X);
    return i < shown.size() && shown[i] == (~back & 0xFFFFFF) && shown[i + 2] == back;
  };
  EXPECT_TRUE(PumpUntil(caretShown, 3000)) << "caret x " << at.X << std::hex << ", background " << back;
  CaretBlinkTime = 500;
}

}  // namespace
}  // namespace controls
