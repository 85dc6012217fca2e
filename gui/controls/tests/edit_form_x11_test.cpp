// The edit box on a form of the form services, on a real desktop (Xvfb and
// openbox): the caret places the window's input method (its text-input
// rectangle) at the caret; a right click opens the edit menu, a window that
// xwininfo lists, and Select All is chosen by keys; the clipboard and undo
// shortcuts act on the us, de, fr and ru layouts as their users press them
// (by the letter the layout shows, on ru by the key's place), and Ctrl+X
// reaches the form unhandled. Every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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
    StartApplication();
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
    WaitMapped(XOf());
    Activate(XOf());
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
    EndApplication();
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

// The blinking caret keeps the form's animation going only while it can be
// seen: minimised by the window manager, the form gets no more update ticks
// from it; shown again, the blink resumes.
TEST_F(EditFormX11, AMinimisedFormsCaretAsksForNoTicks) {
  TFrameEditText* text = Edit->TextControl();
  ASSERT_TRUE(text->Focused);
  // Asked for a tick within Ms: the blink's request is pending after a round.
  auto ticking = [&](int32_t Ms) { return PumpUntil([&] { return text->UpdateIndex != 0; }, Ms); };
  auto quiet = [&](int32_t Ms) {
    bool asked = false;
    for (auto end = gui::x11_desktop::Clock::now() + std::chrono::milliseconds(Ms);
         gui::x11_desktop::Clock::now() < end;) {
      App->ProcessMessages();
      asked |= text->UpdateIndex != 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !asked;
  };
  EXPECT_TRUE(ticking(1000));
  Shell("xdotool windowminimize --sync " + std::to_string(XOf()));
  Pump(500);  // the state arrives, then the tick that finds the caret unseen
  EXPECT_TRUE(quiet(1500)) << "ticks asked for while minimised";
  Shell("xdotool windowactivate --sync " + std::to_string(XOf()));
  EXPECT_TRUE(ticking(3000)) << "the blink did not resume";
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

// The process's peak resident memory in kB since the last ResetPeakMemory.
int64_t PeakMemoryKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A clipboard owner (python-xlib, the answer written through libX11) that
// answers UTF8_STRING with one property of Megabytes, never in INCR pieces;
// it serves one request, then ends.
constexpr char kHugePropertyOwner[] = R"PY(
import ctypes
import sys
from Xlib import X, Xatom, display
from Xlib.protocol import event
megabytes = int(sys.argv[1])
d = display.Display()
w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
clipboard = d.intern_atom("CLIPBOARD")
utf8 = d.intern_atom("UTF8_STRING")
targets = d.intern_atom("TARGETS")
w.set_selection_owner(clipboard, X.CurrentTime)
d.sync()
# Large requests through libX11 itself (python-xlib has no big requests).
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
raw = x11.XOpenDisplay(None)
answer = b"a" * (megabytes << 20)
print("owner", flush=True)
while True:
    e = d.next_event()
    if e.type != X.SelectionRequest:
        continue
    prop = e.property
    if e.target == targets:
        e.requestor.change_property(prop, Xatom.ATOM, 32, [targets, utf8])
    elif e.target == utf8:
        # 8 MB a request (the server takes at most 16 MB in one), appended.
        for at in range(0, len(answer), 8 << 20):
            piece = answer[at:at + (8 << 20)]
            x11.XChangeProperty(raw, e.requestor.id, prop, utf8, 8, 0 if at == 0 else 2, piece, len(piece))
        x11.XSync(raw, 0)
    else:
        prop = X.NONE
    e.requestor.send_event(event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                 target=e.target, property=prop))
    d.sync()
    if e.target == utf8:
        break
)PY";

// ThreadSanitizer's shadow memory grows with what the program touches, so
// its peak says nothing of the program's own use: there the paste tests check
// time and outcome, and the other builds check memory too.
#if defined(__SANITIZE_THREAD__)
constexpr bool kPeakIsTheProgramsOwn = false;
#else
constexpr bool kPeakIsTheProgramsOwn = true;
#endif

// A 20 MB text from xclip pastes the edit's 32,767 units in bounded time and
// memory: the paste decodes no more than that, whatever the clipboard holds.
TEST_F(EditFormX11, ATwentyMegabyteClipboardPastesInBoundedTimeAndMemory) {
  const std::string file = ::testing::TempDir() + "edit_clip_20mb_" + std::to_string(getpid());
  std::ofstream(file) << std::string(size_t(20) << 20, 'a');
  Shell("sh -c 'xclip -i -selection clipboard -loops 1 " + file + " >/dev/null 2>&1 &'");
  Pump(500);
  Edit->SetText(u"");
  TFrameEditText* text = Edit->TextControl();
  ResetPeakMemory();
  const int64_t before = PeakMemoryKb();
  const auto start = gui::x11_desktop::Clock::now();
  Tool("key ctrl+v");
  EXPECT_TRUE(PumpUntil([&] { return text->GetText().size() == TFrameEditText::kMaxLength; }, 10000))
      << text->GetText().size();
  const double seconds = std::chrono::duration<double>(gui::x11_desktop::Clock::now() - start).count();
  const int64_t grown = PeakMemoryKb() - before;
  std::remove(file.c_str());
  EXPECT_LT(seconds, 8.0);
  // The read is bounded by the text limit of a clipboard read (32 MB; more
  // is refused): the text is held a few times over on the way (the pieces'
  // growing reply, its copy, the string), never more.
  if (kPeakIsTheProgramsOwn) {
    EXPECT_LT(grown, 12 * 20 * 1024) << "kB";
  }
}

// An owner that answers with one 96 MB property (no pieces), past the 32 MB
// limit of a text read, is refused without the property being fetched: the
// read asks for no more than its limit, so the peak memory stays well under
// the answer's size (fetched, it would be held twice: Xlib's reply and its
// copy).
TEST_F(EditFormX11, AHugeSinglePropertyAnswerIsRefusedWithoutBeingFetched) {
  const std::string script = ::testing::TempDir() + "edit_huge_owner_" + std::to_string(getpid()) + ".py";
  std::ofstream(script) << kHugePropertyOwner;
  FILE* owner = popen(("timeout 60 /usr/bin/python3 " + script + " 96").c_str(), "r");
  ASSERT_TRUE(owner);
  char line[16] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, owner));
  ASSERT_EQ(std::string(line), "owner\n");
  Edit->SetText(u"kept");
  TFrameEditText* text = Edit->TextControl();
  text->SelectAll();
  Pump(300);
  ResetPeakMemory();
  const int64_t before = PeakMemoryKb();
  ::testing::internal::CaptureStderr();
  Tool("key ctrl+v");
  Pump(500);
  const std::string log = ::testing::internal::GetCapturedStderr();
  const int64_t grown = PeakMemoryKb() - before;
  pclose(owner);
  std::remove(script.c_str());
  EXPECT_EQ(text->GetText(), u"kept");
  EXPECT_NE(log.find("larger than"), std::string::npos) << log;
  if (kPeakIsTheProgramsOwn) {
    EXPECT_LT(grown, 128 * 1024) << "kB: the 96 MB answer was fetched";
  }
}

}  // namespace edit_form_x11
}  // namespace controls
