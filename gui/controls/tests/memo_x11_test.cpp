// The memo on a real desktop (Xvfb at 96 pixels per inch, openbox), driven
// by xdotool: two typed paragraphs; a triple click and Ctrl+C give xclip -o
// the whole text; text with mixed breaks put in by xclip -i and pasted by
// Ctrl+V makes one paragraph per break; Ctrl+A/C/V/Z work on the us, de and
// ru layouts (setxkbmap); one wheel notch moves the painted
// content by the page step, measured between two screenshots (ImageMagick's
// import) by python3 with numpy. Every wait is bounded.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "gui/controls/memo.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "gui/core/frame_panel.h"
#include "gui/core/screen.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "gui/lists/scroll_box.h"
#include "platform/window/sdl_backend.h"
#include "text/font_utils.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace memo_x11 {

using namespace gui::x11_desktop;

void MemoX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TMemoForm : public gui::TDrawFrameForm {
 public:
  TMemoForm() : gui::TDrawFrameForm(false, &MemoX11MakeController) {}
};

constexpr int32_t kFormX = 150, kFormY = 120, kFormW = 360, kFormH = 260;
const core::TRect kMemoRect{10, 10, 350, 250};

class MemoX11 : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }
  MemoX11() { ToolSettleMs = 200; }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    setenv("LC_ALL", "C.UTF-8", 1);
    text::InstallFontUtils();
    StartScrollBarUnit();
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    Form = core::Create<TMemoForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<gui::TFrameControl>(Form->RootFrame());
    Root->SetSize(kFormW, kFormH);
    Memo = CreateMemo(Root->CreateChildFrame(), u"memo");
    Memo->SetBoundsRect(kMemoRect);
    Memo->SetWordWrap(true);
    Form->OnKeyboard = [this](gui::TKeyboardData* Data) { Root->DispatchKeyboard(Data); };
    Root->SetActiveControl(Memo);
    Form->SetVisible(true);
    WaitMapped(XOf());
    Activate(XOf());
    Pump(300);
  }
  void TearDown() override {
    if (!App) return;
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    gui::ReleaseSharedControlStyles();
    EndApplication();
  }

  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  // printf's Format (its escapes) on the clipboard through xclip, which serves one request.
  void ClipIn(const std::string& Format) {
    Shell("sh -c \"printf '" + Format + "' | xclip -i -selection clipboard -loops 1 >/dev/null 2>&1 &\"");
    Pump(300);
  }
  std::string ClipOut() { return Pumping("xclip -o -selection clipboard"); }
  // A point of the memo's client area on the screen.
  std::string At(int32_t X, int32_t Y) const {
    return std::to_string(kFormX + kMemoRect.Left + X) + " " + std::to_string(kFormY + kMemoRect.Top + Y);
  }
  bool Screenshot(const std::string& Path) {
    return Pumping("timeout 10 import -window " + std::to_string(XOf()) + " -depth 8 rgb:" + Path +
                   " && echo ok")
               .find("ok") != std::string::npos;
  }
  // A screenshot once the window has settled: two readings 100 ms apart
  // agree (a repaint after an input lands within a frame or two, later on a
  // loaded machine), and differ from Unlike when it is given. Its pixels go
  // to Shown. False when none settles within 5 s.
  bool SettledScreenshot(const std::string& Path, std::vector<uint32_t>& Shown,
                         const std::vector<uint32_t>* Unlike = nullptr) {
    std::vector<uint32_t> last;
    for (auto end = gui::x11_desktop::Clock::now() + std::chrono::seconds(5);
         gui::x11_desktop::Clock::now() < end;) {
      Pump(100);
      std::vector<uint32_t> now = ImportedPixels(XOf());
      if (!now.empty() && now == last && (!Unlike || now != *Unlike)) {
        Shown = std::move(now);
        return Screenshot(Path);
      }
      last = std::move(now);
    }
    return false;
  }
  std::vector<core::UString> Lines() const {
    std::vector<core::UString> out;
    for (int32_t i = 0; i < Memo->GetLineCount(); ++i) out.push_back(Memo->GetLine(i));
    return out;
  }

  TMemoForm* Form = nullptr;
  gui::TFrameControl* Root = nullptr;
  TFrameMemo* Memo = nullptr;
};

TEST_F(MemoX11, TypedParagraphsTripleClickCopiesTheWholeText) {
  Tool("type --delay 20 'first line'");
  Tool("key Return");
  Tool("type --delay 20 'second line'");
  ASSERT_TRUE(
      PumpUntil([&] { return Memo->GetLineCount() == 2 && Memo->GetLine(1) == u"second line"; }, 3000))
      << core::UTF16ToUTF8(Memo->GetText());
  EXPECT_EQ(Memo->GetLine(0), u"first line");
  // Two clicks make a double click (the run under the point), the third at
  // the same point within 500 ms selects everything.
  Tool("mousemove --sync " + At(12, 12) + " click --repeat 3 --delay 60 1");
  EXPECT_EQ(Memo->GetSelText(), Memo->GetText());
  Tool("key ctrl+c");
  std::string out = ClipOut();
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  EXPECT_EQ(out, "first line\nsecond line");
}

TEST_F(MemoX11, MixedBreaksFromXclipPasteAsParagraphs) {
  ClipIn("one\\r\\ntwo\\n\\rthree\\rfour\\nfive\\r\\rsix");
  Tool("key ctrl+v");
  ASSERT_TRUE(PumpUntil([&] { return Memo->GetLineCount() >= 7; }, 3000))
      << core::UTF16ToUTF8(Memo->GetText());
  EXPECT_EQ(Lines(), (std::vector<core::UString>{u"one", u"two", u"three", u"four", u"five", u"", u"six"}));
}

// Ctrl+A, Ctrl+C, Ctrl+V and Ctrl+Z by the letters' places on each layout
// (xdotool's key names of what those keys print there), xclip reading what
// was copied.
TEST_F(MemoX11, ClipboardAndUndoShortcutsWorkOnEachLayout) {
  struct TCase {
    const char* Layout;
    const char *A, *C, *V, *Z;
  };
  const TCase cases[] = {
      {"us", "a", "c", "v", "z"},
      {"de", "a", "c", "v", "z"},
      {"ru", "Cyrillic_ef", "Cyrillic_es", "Cyrillic_em", "Cyrillic_ya"},
  };
  const std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Layout);
    ASSERT_EQ(std::system(("setxkbmap -display " + display + " " + c.Layout).c_str()), 0);
    Pump(300);  // the new keymap arrives with the server's notice
    Memo->SelectAll();
    Memo->ReplaceSelection(u"abc\rdef");
    Memo->MoveToStart();
    Tool(std::string("key ctrl+") + c.A);
    EXPECT_EQ(Memo->GetSelText(), Memo->GetText());
    Tool(std::string("key ctrl+") + c.C);
    std::string out = ClipOut();
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    EXPECT_EQ(out, "abc\ndef");
    Tool(std::string("key ctrl+End ctrl+") + c.V);
    EXPECT_TRUE(PumpUntil([&] { return Memo->GetLineCount() == 3; }, 2000))
        << core::UTF16ToUTF8(Memo->GetText());
    EXPECT_EQ(Lines(), (std::vector<core::UString>{u"abc", u"defabc", u"def"}));
    Tool(std::string("key ctrl+") + c.Z);
    EXPECT_EQ(Memo->GetText(), u"abc\r\ndef");
  }
  Shell("setxkbmap -display " + display + " us");
}

// One notch down over the focused memo: the content panel moves up by the
// page step, and the screenshot's rows move with it.
TEST_F(MemoX11, AWheelNotchMovesTheContentByThePageStep) {
  core::UString text;
  for (int i = 0; i < 60; ++i) text += u"row " + core::UTF8ToUTF16(std::to_string(i)) + u" \u2014 mmmm\r";
  Memo->SetFocus();  // the wheel reaches a focused memo only
  Memo->ReplaceSelection(text);
  Memo->SetSelection({}, {});
  Pump(300);
  ASSERT_EQ(Memo->ScrollBox->ContentPanel->GetPosition().Y, 0);
  const std::string before = ::testing::TempDir() + "memo_wheel_before.rgb";
  const std::string after = ::testing::TempDir() + "memo_wheel_after.rgb";
  std::vector<uint32_t> shownBefore, shownAfter;
  ASSERT_TRUE(SettledScreenshot(before, shownBefore));
  Tool("mousemove --sync " + At(100, 100) + " click 5");
  ASSERT_TRUE(PumpUntil([&] { return Memo->ScrollBox->ContentPanel->GetPosition().Y != 0; }, 3000));
  const int32_t step = Memo->ScrollBox->VertSteps.Page;
  EXPECT_EQ(Memo->ScrollBox->ContentPanel->GetPosition().Y, -step);
  ASSERT_TRUE(SettledScreenshot(after, shownAfter, &shownBefore));
  // The shift (0 .. 150 rows) that best lays the new picture of the text
  // area over the old one.
  const std::string script =
      "import numpy as n,sys\n"
      "w,h=" +
      std::to_string(kFormW) + "," + std::to_string(kFormH) +
      "\n"
      "a=n.fromfile('" +
      before +
      "',n.uint8).reshape(h,w,3).astype(int)\n"
      "b=n.fromfile('" +
      after +
      "',n.uint8).reshape(h,w,3).astype(int)\n"
      "x0,x1,y0,y1=" +
      std::to_string(kMemoRect.Left + 8) + "," + std::to_string(kMemoRect.Right - 30) + "," +
      std::to_string(kMemoRect.Top + 2) + "," + std::to_string(kMemoRect.Bottom - 2) +
      "\n"
      "best=min(range(0,151),key=lambda s:n.abs(a[y0+s:y1,x0:x1]-b[y0:y1-s,x0:x1]).mean())\n"
      "print(best)\n";
  const std::string py = ::testing::TempDir() + "memo_wheel.py";
  FILE* f = std::fopen(py.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  EXPECT_EQ(std::atoi(Shell("/usr/bin/python3 " + py).c_str()), step);
  std::remove(before.c_str());
  std::remove(after.c_str());
  std::remove(py.c_str());
}

}  // namespace memo_x11
}  // namespace controls
