// A drawn form of an edit box and three push buttons on a real desktop
// (Xvfb and openbox), keys typed by xdotool under the us, de, fr and ru
// layouts: the focus moves by Tab as the window shows it (read back with
// ImageMagick's import), and the edit box receives the text each layout
// types. Every wait is bounded.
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
#include "gui/controls/edit_box.h"
#include "gui/controls/std_controls.h"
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

namespace controls {
namespace {

using namespace gui::x11_desktop;

void FormKeysMakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TKeysForm : public gui::TDrawFrameForm {
 public:
  TKeysForm() : gui::TDrawFrameForm(false, &FormKeysMakeController) {}
};

// Where the form stands on the screen, and its controls in its client area.
constexpr int32_t kFormX = 200, kFormY = 150, kFormW = 320, kFormH = 120;
const core::TRect kEditRect{10, 10, 310, 34};
const core::TRect kButtonRects[3] = {{10, 60, 100, 90}, {115, 60, 205, 90}, {220, 60, 310, 90}};

class FormKeys : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(0); }
  static void TearDownTestSuite() { StopDesktop(); }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    Form = core::Create<TKeysForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<gui::TFrameControl>(Form->RootFrame());
    Root->SetSize(kFormW, kFormH);
    Edit = CreateFrameEdit(Root->CreateChildFrame());
    Edit->SetBoundsRect(kEditRect);
    for (int i = 0; i < 3; ++i) {
      Buttons[i] = core::Create<TFrameButton>(Root->CreateChildFrame());
      Buttons[i]->SetBoundsRect(kButtonRects[i]);
      Buttons[i]->SetCaptionText(u"B" + std::u16string(1, char16_t(u'1' + i)));
    }
    Form->OnKeyboard = [this](gui::TKeyboardData* Data) { Root->DispatchKeyboard(Data); };
    Root->SetActiveControl(Edit);
    Form->SetVisible(true);
    WaitMapped(XOf());
    Activate(XOf());
    Pump(300);
  }
  void TearDown() override {
    if (!App) return;  // the desktop did not start: SetUp made nothing
    Shell("setxkbmap -display " + Display() + " us");
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    gui::ReleaseSharedControlStyles();
    EndApplication();
  }

  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  void Layout(const std::string& Name) {
    ASSERT_EQ(std::system(("setxkbmap -display " + Display() + " " + Name).c_str()), 0) << Name;
    Pump(300);  // the new keymap arrives with the server's notice
  }
  // The deepest control with the focus.
  gui::TFrameControl* Focused() const {
    gui::TFrameControl* c = Root;
    while (c->ActiveControl) c = c->ActiveControl;
    return c;
  }
  // The window's pixels as 0xRRGGBB, rows top first.
  std::vector<uint32_t> Shown() const { return ImportedPixels(XOf()); }

  TKeysForm* Form = nullptr;
  gui::TFrameControl* Root = nullptr;
  TFrameEdit* Edit = nullptr;
  TFrameButton* Buttons[3] = {};
};

// Tab and Shift+Tab walk the edit box and the buttons round; Ctrl+Tab is
// no navigation key and leaves the focus. The focused button shows the dark
// frame of the button Enter presses, the others the plain one: the middle
// pixel of each button's left edge, read off the screen, tells which.
TEST_F(FormKeys, TabAndShiftTabMoveTheFocusAndTheWindowShowsIt) {
  const gui::TControlStyles* styles = Root->GetControlStyles();
  ASSERT_TRUE(styles);
  const uint32_t focusFrame = styles->DkShadow3D & 0xFFFFFF, plainFrame = styles->Shadow3D & 0xFFFFFF;
  ASSERT_NE(focusFrame, plainFrame);
  struct TCase {
    const char* Keys;
    int Focused;  // -1 the edit box, else the button's index
  };
  const TCase cases[] = {
      {"Tab", 0},       {"Tab", 1},       {"Tab", 2},       {"Tab", -1},       {"shift+Tab", 2},
      {"shift+Tab", 1}, {"ctrl+Tab", 1},  {"shift+Tab", 0}, {"shift+Tab", -1}, {"ctrl+shift+Tab", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Keys);
    // The edit box's focus lies on its inner text.
    gui::TFrameControl* want = c.Focused < 0 ? static_cast<gui::TFrameControl*>(Edit->TextControl()) : Buttons[c.Focused];
    Tool(std::string("key ") + c.Keys);
    EXPECT_TRUE(PumpUntil([&] { return Focused() == want; }, 2000));
    std::vector<uint32_t> shown;
    auto frameOf = [&](int I) {
      const core::TRect& r = kButtonRects[I];
      const size_t at = size_t((r.Top + r.Bottom) / 2) * kFormW + size_t(r.Left);
      return at < shown.size() ? shown[at] : 0xFFFFFFFFu;
    };
    auto showsFocus = [&] {
      shown = Shown();
      for (int i = 0; i < 3; ++i)
        if (frameOf(i) != (i == c.Focused ? focusFrame : plainFrame)) return false;
      return true;
    };
    // The repaint follows the focus within a frame or two.
    EXPECT_TRUE(PumpUntil(showsFocus, 2000)) << std::hex << frameOf(0) << " " << frameOf(1) << " " << frameOf(2);
  }
}

// A text for the report: ASCII as it is, other units by number.
std::string Readable(const std::u16string& Text) {
  std::string out;
  for (const char16_t c : Text) out += c < 0x80 ? std::string(1, char(c)) : "<" + std::to_string(unsigned(c)) + ">";
  return out;
}

// What each layout types reaches the edit box as its text: AltGr symbols,
// a dead key's composed letter, an Alt+keypad character, Cyrillic letters;
// Ctrl with a letter is the same command on ru as on us (select all, copy,
// paste by the keys' places).
TEST_F(FormKeys, EveryLayoutTypesItsTextIntoTheEditBox) {
  struct TCase {
    const char* Layout;  // setxkbmap's words
    const char* Keys;    // xdotool's words; "; " between runs of it (type takes the rest of a run)
    const char16_t* Text;
  };
  const TCase cases[] = {
      {"us", "type 'ab1 Z'", u"ab1 Z"},
      {"us", "type ab; key ctrl+a ctrl+c End ctrl+v", u"abab"},
      {"de", "type '\u00e4\u00f6\u00fc\u00df@\u20ac{[]}\\|~'", u"\u00e4\u00f6\u00fc\u00df@\u20ac{[]}\\|~"},
      {"de", "key dead_acute e", u"\u00e9"},
      {"de", "key a dead_acute e b", u"a\u00e9b"},
      {"fr", "type '\u00e0\u00e7\u00e9@#{[|'", u"\u00e0\u00e7\u00e9@#{[|"},
      // Num Lock on, the keypad by its first-level names (for the digits' own
      // names xdotool would press Num Lock around each, turning it off between).
      {"fr", "key Num_Lock keydown alt key KP_Insert KP_Down KP_Next KP_Next keyup alt key Num_Lock", u"\u00e9"},
      {"ru", "type '\u043f\u0440\u0438\u0432\u0435\u0442'", u"\u043f\u0440\u0438\u0432\u0435\u0442"},
      {"ru", "type '\u0430\u0431'; key ctrl+Cyrillic_ef ctrl+Cyrillic_es End ctrl+Cyrillic_em",
       u"\u0430\u0431\u0430\u0431"},
      {"ru", "type '\u0430\u0431\u0432'; key BackSpace", u"\u0430\u0431"},
  };
  std::string layout;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Layout) + ": " + c.Keys);
    if (layout != c.Layout) Layout(layout = c.Layout);
    Root->SetActiveControl(Edit);
    Edit->SetText(u"");
    const std::string keys = c.Keys;
    for (size_t at = 0, end; at < keys.size(); at = end + 2) {
      end = std::min(keys.find("; ", at), keys.size());
      Tool(keys.substr(at, end - at));
    }
    EXPECT_TRUE(PumpUntil([&] { return Edit->GetText() == c.Text; }, 2000)) << "got " << Readable(Edit->GetText());
  }
}

}  // namespace
}  // namespace controls
