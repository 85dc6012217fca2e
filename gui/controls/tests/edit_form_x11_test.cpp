// The edit box on a form of the form services, on a real desktop (Xvfb and
// openbox): the caret places the window's input method (its text-input
// rectangle) at the caret; a right click opens the edit menu, a window that
// xwininfo lists, and Select All is chosen by keys; the clipboard and undo
// shortcuts act on the us, de, fr and ru layouts as their users press them
// (by the letter the layout shows, on ru by the key's place), and Ctrl+X
// reaches the form unhandled. Every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/utf8.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/form_services.h"
#include "gui/core/input_types.h"
#include "gui/core/screen.h"
#include "gui/core/win_forms.h"
#include "gui/core/win_menu_services.h"
#include "platform/window/menus.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/windows.h"
#include "text/font_utils.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace edit_form_x11 {

using gui::x11_desktop::Shell;

constexpr int32_t kClientW = 320, kClientH = 120;
const core::TRect kEditRect{10, 10, 310, 34};

// Records the key downs that come back up the control chain unhandled.
struct TUnhandledKeys : os::TEventHandler {
  std::vector<std::pair<uint16_t, int32_t>> Downs;  // key, shift state
  void HandleEvent(core::TRefObject*, int32_t, void* Param) override {
    auto* data = static_cast<gui::TKeyboardData*>(Param);
    if (data && data->Kind == gui::kkKeyDown) Downs.push_back({data->Key, data->Shift & gui::kShiftKeysMask});
  }
};

class EditFormX11 : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    text::InstallFontUtils();
    App = core::Create<gui::TWinApplication>();
    App->Initialize();
    gui::GetScreen()->Refresh();
    gui::InstallWinFormControllers();
    gui::InstallWinMenuServices();
    Services = gui::CreateForm(0, true);
    ASSERT_TRUE(Services && Services->RootControl);
    Host = gui::CreateComponent<gui::TFormComponent>(Services->RootControl, true, false, true);
    Services->SetClientSize(kClientW, kClientH);
    Edit = CreateFrameEdit(Host->CreateChildFrame());
    Edit->SetAutoHeight(false);
    Edit->SetBoundsRect(kEditRect);
    Host->SetActiveControl(Edit);
    Host->GetEvents()->Add(gui::ceUnhandledKeyboardEvent, Unhandled.Get());
    Services->Show();
    PumpUntil([&] { return Shell("xprop -id " + std::to_string(XOf()) + " WM_STATE").find("Normal") !=
                           std::string::npos; },
              10000);
    Shell("xdotool windowactivate --sync " + std::to_string(XOf()) + " windowfocus --sync " +
          std::to_string(XOf()));
    Pump(300);
    Edit->TextControl()->SetFocus();
  }
  void TearDown() override {
    if (!App) return;
    Shell("setxkbmap -display " + std::string(getenv("DISPLAY") ? getenv("DISPLAY") : "") + " us");
    if (Services) Services->SetState(gui::fsVisible, false);
    Services.Reset();
    Pump(100);
    gui::ReleaseSharedControlStyles();
    if (!App->Finalised()) App->Finalize();
    App->Free();
    core::FreeMultiTimer();
    core::FreePostman();
  }

  gui::TWinFormController* Controller() const {
    auto* drawn = static_cast<gui::TDrawFormServices*>(Services.Get());
    return drawn->Form ? dynamic_cast<gui::TWinFormController*>(drawn->Form->Controller()) : nullptr;
  }
  unsigned long XOf() const {
    gui::TWinFormController* c = Controller();
    return c ? (unsigned long)platform::X11WindowOf(c->GetHandle()) : 0;
  }
  void Layout(const std::string& Name) {
    ASSERT_EQ(std::system(("setxkbmap -display " + std::string(getenv("DISPLAY")) + " " + Name).c_str()), 0)
        << Name;
    Pump(300);  // the new keymap arrives with the server's notice
  }

  core::TRef<gui::TFormServices> Services;
  gui::TFormComponent* Host = nullptr;
  TFrameEdit* Edit = nullptr;
  core::TRef<TUnhandledKeys> Unhandled = core::New<TUnhandledKeys>();
};

// The caret record reaches the window: its input-method place is the
// caret's top in client coordinates, moving with the caret; leaving the
// edit takes it away.
TEST_F(EditFormX11, TheCaretPlacesTheWindowsTextInputRectangle) {
  ASSERT_TRUE(Controller());
  Edit->SetText(u"caret here");
  Tool("key End");
  TFrameEditText* text = Edit->TextControl();
  ASSERT_TRUE(text->Focused);
  // The caret's top in the client area: the text's place in the root plus its x.
  auto expected = [&] {
    const core::TPoint origin = text->ClientToDevice(0, 0), root = Services->RootControl->ClientToDevice(0, 0);
    return core::TPoint{origin.X - root.X + text->AlignOffset() + text->CaretX, origin.Y - root.Y};
  };
  EXPECT_EQ(Controller()->ImePosition(), expected());
  const int32_t endX = Controller()->ImePosition().X;
  Tool("key Home");
  EXPECT_EQ(text->Caret, 0);
  EXPECT_EQ(Controller()->ImePosition(), expected());
  EXPECT_LT(Controller()->ImePosition().X, endX);
  Host->SetActiveControl(nullptr);
  EXPECT_FALSE(text->Focused);
  EXPECT_EQ(Controller()->ImePosition().X, -2147483647) << "the place stays after the caret went";
}

// A right click opens the edit menu (a new top-level window in xwininfo's
// tree); Up and Return choose its last item, Select All.
TEST_F(EditFormX11, ARightClickOpensTheMenuAndSelectAllIsChosenByKeys) {
  Edit->SetText(u"hello world");
  TFrameEditText* text = Edit->TextControl();
  text->MoveCaret(0, 3);
  ASSERT_EQ(text->Caret, text->Anchor);
  const core::TPoint at = text->ClientToDevice(20, text->Height / 2);
  const std::string tree = ::testing::TempDir() + "edit_menu_tree_" + std::to_string(getpid()) + ".txt";
  const std::string before = Shell("xwininfo -root -tree");
  // The user: a right click, then, once the menu window shows, its listing
  // and the keys. The menu runs its own loop inside ours meanwhile.
  std::atomic<bool> done{false};
  std::thread user([&] {
    Shell("xdotool mousemove " + std::to_string(at.X) + " " + std::to_string(at.Y) + " click 3");
    Shell("timeout 8 xdotool search --sync --onlyvisible --name '^#32768$' >/dev/null; xwininfo -root -tree > " +
          tree + "; sleep 0.3; xdotool key Up sleep 0.1 key Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A menu still open is closed: the loop below must end.
    platform::PostMessage(App->GetHandle(), platform::WM_KEYDOWN, platform::kMenuKeyEscape, 0);
    done.store(true);
  });
  PumpUntil([&] { return done.load(); }, 20000);
  user.join();
  Pump(200);
  std::ifstream in(tree);
  std::stringstream listing;
  listing << in.rdbuf();
  std::remove(tree.c_str());
  EXPECT_EQ(before.find("\"#32768\""), std::string::npos);
  EXPECT_NE(listing.str().find("\"#32768\""), std::string::npos) << "no menu window in xwininfo's tree";
  EXPECT_EQ(text->Caret, 11);
  EXPECT_EQ(text->Anchor, 0);
}

// Ctrl+A, C, V, Z and X on each layout: the letter keys by the symbol the
// layout shows (de swaps Y and Z, fr has A where us has Q), on ru, whose
// keys show Cyrillic letters, by their places on a us keyboard. Ctrl+X is
// no command of the edit: it comes back up to the form unhandled.
TEST_F(EditFormX11, ClipboardAndUndoShortcutsWorkOnEachLayout) {
  struct TCase {
    const char* Layout;
    const char *A, *C, *V, *Z, *X;  // xdotool's key names for the letters
  };
  const TCase cases[] = {
      {"us", "a", "c", "v", "z", "x"},
      {"de", "a", "c", "v", "z", "x"},
      {"fr", "a", "c", "v", "z", "x"},
      {"ru", "Cyrillic_ef", "Cyrillic_es", "Cyrillic_em", "Cyrillic_ya", "Cyrillic_che"},
  };
  TFrameEditText* text = Edit->TextControl();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Layout);
    Layout(c.Layout);
    Edit->SetText(u"abc def");
    text->MoveCaret(0, 2);
    Tool(std::string("key ctrl+") + c.A);
    EXPECT_EQ(text->Caret, 7);
    EXPECT_EQ(text->Anchor, 0);
    Tool(std::string("key ctrl+") + c.C + " End ctrl+" + c.V);
    EXPECT_TRUE(PumpUntil([&] { return text->GetText() == u"abc defabc def"; }, 2000))
        << core::UTF16ToUTF8(text->GetText());
    Tool(std::string("key ctrl+") + c.Z);
    EXPECT_EQ(text->GetText(), u"abc def");
    Unhandled->Downs.clear();
    Tool(std::string("key ctrl+") + c.X);
    EXPECT_EQ(text->GetText(), u"abc def");
    bool reached = false;
    for (const auto& [key, shift] : Unhandled->Downs) reached |= key == 'X' && shift == gui::ssCtrl;
    EXPECT_TRUE(reached) << "Ctrl+X did not reach the form";
  }
}

}  // namespace edit_form_x11
}  // namespace controls
