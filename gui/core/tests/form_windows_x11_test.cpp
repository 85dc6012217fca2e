// Form windows on a real X server with a window manager (Xvfb and openbox):
// what the user can do to each kind of form with the mouse, where new forms
// go, showing without activation and modal runs with the owner disabled.
// The X side is read with the desktop's own tools (xdotool, xwininfo,
// xprop). Every wait is bounded.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/application.h"
#include "core/multi_timer.h"
#include "core/tests/test_support.h"
#include "core/app_postman.h"
#include "gui/core/common_dialogs.h"
#include "gui/core/form_services.h"
#include "gui/core/hooks.h"
#include "gui/core/input_types.h"
#include "gui/core/screen.h"
#include "gui/core/win_application.h"
#include "gui/core/win_forms.h"
#include "platform/kernel/process.h"
#include "platform/kernel/utf8_text.h"
#include "platform/shell/file_chooser.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"
#include "gui/core/tests/x11_desktop.h"
#include "platform/window/window_system.h"

namespace gui {
namespace {

using namespace x11_desktop;

void FormWindowsX11MakeController(TKrForm* Form) { core::Create<TWinFormController>(Form); }

class FormWindows : public ::testing::Test {
 protected:
  static inline platform::testing_support::TXvfb* Server = nullptr;
  static inline TWindowManager* Manager = nullptr;
  static inline bool Ready = false;

  static void SetUpTestSuite() {
    Server = new platform::testing_support::TXvfb;
    if (Server->Display().empty()) return;
    setenv("DISPLAY", Server->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Manager = new TWindowManager(Server->Display());
    Ready = Manager->WaitReady() && platform::StartSdlBackend();
  }
  static void TearDownTestSuite() {
    if (Ready) platform::StopSdlBackend();
    delete Manager;
    delete Server;
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
  }

  void SetUp() override {
    ASSERT_TRUE(Ready) << "Xvfb, openbox or the SDL backend did not start";
    App = core::Create<TWinApplication>();
    App->Initialize();
    GetScreen()->Refresh();
    SetFormColor(0xE0, 0xE0, 0xE0);
  }
  void TearDown() override {
    if (!App) return;  // the desktop did not start: SetUp made nothing
    for (TKrForm* f : Forms) core::Free(f);
    Pump(100);
    if (!App->Finalised()) App->Finalize();
    App->Free();
    core::FreeMultiTimer();
    core::FreePostman();
  }

  TKrForm* NewForm(int32_t Kind, const core::TRect& Bounds) {
    TKrForm* f = core::Create<TKrForm>(&FormWindowsX11MakeController);
    Forms.push_back(f);
    f->SetFormKind(Kind);
    f->SetBounds(Bounds);
    return f;
  }
  // Runs the loop for Ms milliseconds.
  void Pump(int32_t Ms) { PumpUntil([] { return false; }, Ms); }
  // Runs the loop until Done or Ms milliseconds have passed; Done's last answer.
  bool PumpUntil(const std::function<bool()>& Done, int32_t Ms) {
    for (auto end = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < end;) {
      App->ProcessMessages();
      if (Done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Done();
  }
  static unsigned long XOf(TKrForm* F) { return (unsigned long)platform::X11WindowOf(F->Controller()->GetHandle()); }
  // Shows the form and waits until the window manager framed it.
  unsigned long ShowFramed(TKrForm* F) {
    F->SetVisible(true);
    const unsigned long x = XOf(F);
    PumpUntil([&] { return Shell("xprop -id " + std::to_string(x) + " _NET_FRAME_EXTENTS").find("=") !=
                           std::string::npos; },
              10000);
    Pump(200);
    return x;
  }
  // Presses the left button on (X, Y), drags to (X + DX, Y + DY) in steps, lets go.
  void Drag(long X, long Y, long DX, long DY) {
    Shell("xdotool mousemove " + std::to_string(X) + " " + std::to_string(Y) + " mousedown 1");
    for (int i = 1; i <= 5; ++i) {
      Shell("xdotool mousemove " + std::to_string(X + DX * i / 5) + " " + std::to_string(Y + DY * i / 5));
      Pump(40);
    }
    Shell("xdotool mouseup 1");
    Pump(300);
  }

  TWinApplication* App = nullptr;
  std::vector<TKrForm*> Forms;
};

TEST_F(FormWindows, ABorderDragResizesAFramedFormButNotAKindThreeOne) {
  for (const int32_t kind : {1, 3}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    TKrForm* f = NewForm(kind, {200, 150, 500, 350});
    const unsigned long x = ShowFramed(f);
    const std::vector<long> frame =
        Numbers(Shell("xprop -id " + std::to_string(x) + " _NET_FRAME_EXTENTS").substr(20));  // left, right, top, bottom
    ASSERT_EQ(frame.size(), 4u);
    const long w = WinInfo(x, "Width"), h = WinInfo(x, "Height");
    const long ax = WinInfo(x, "Absolute upper-left X"), ay = WinInfo(x, "Absolute upper-left Y");
    ASSERT_EQ(w, 300);
    // The bottom right corner of the frame.
    Drag(ax + w + frame[1] - 1, ay + h + frame[3] - 1, 60, 40);
    const long w2 = WinInfo(x, "Width"), h2 = WinInfo(x, "Height");
    if (kind == 1) {
      EXPECT_GE(w2, w + 30);
      EXPECT_GE(h2, h + 20);
      PumpUntil([&] { return f->Width() == w2; }, 3000);
      EXPECT_EQ(f->Width(), w2);  // the form heard of the new size
      EXPECT_EQ(f->Height(), h2);
    } else {
      EXPECT_EQ(w2, w);
      EXPECT_EQ(h2, h);
      EXPECT_EQ(f->Width(), 300);
    }
    f->Hide();
    Pump(100);
  }
}

TEST_F(FormWindows, DefaultBoundsFollowTheDesktopsWorkArea) {
  const std::vector<long> area = Numbers(Shell("xprop -root _NET_WORKAREA").substr(14));
  ASSERT_GE(area.size(), 4u);
  const TFrameMetrics m = GetFrameMetrics();
  const long w = area[2], h = area[3];
  const long width = (w - m.FrameX) * 3 / 4, height = (h - m.FrameY + m.Caption) * 3 / 4;
  const long left = area[0] + (w - width) / 2, top = area[1] + (h - height) / 2;
  TKrForm* f = core::Create<TKrForm>(&FormWindowsX11MakeController);
  Forms.push_back(f);
  EXPECT_EQ(f->Bounds(), (core::TRect{int32_t(left), int32_t(top), int32_t(left + width), int32_t(top + height)}));
}

TEST_F(FormWindows, ShowDoesNotActivateNorDoesAClick) {
  TKrForm* main = NewForm(1, {50, 50, 450, 350});
  const unsigned long mainX = ShowFramed(main);
  if (ActiveWindow() != mainX) Shell("xdotool windowactivate --sync " + std::to_string(mainX));
  ASSERT_TRUE(PumpUntil([&] { return ActiveWindow() == mainX; }, 5000));
  int32_t presses = 0;
  struct TPresses : os::TEventHandler {
    int32_t* Count = nullptr;
    void HandleEvent(core::TRefObject*, int32_t, void* Param) override {
      *Count += static_cast<TMouseData*>(Param)->Kind == maDown;
    }
  };
  core::TRef<TPresses> counter = core::New<TPresses>();
  counter->Count = &presses;
  TKrForm* popup = NewForm(4, {600, 100, 800, 250});
  popup->Events()->Add(feMouse, counter.Get());
  popup->Show(nullptr);
  const unsigned long popupX = XOf(popup);
  ASSERT_TRUE(PumpUntil(
      [&] { return Shell("xwininfo -id " + std::to_string(popupX)).find("IsViewable") != std::string::npos; },
      10000));
  Pump(300);
  EXPECT_EQ(ActiveWindow(), mainX);
  const long cx = WinInfo(popupX, "Absolute upper-left X") + 100, cy = WinInfo(popupX, "Absolute upper-left Y") + 75;
  Shell("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1");
  PumpUntil([&] { return presses > 0; }, 3000);
  Pump(300);
  EXPECT_EQ(presses, 1);  // the click reached the popup
  EXPECT_EQ(ActiveWindow(), mainX);  // and left the active window alone
  popup->Events()->Remove(feMouse, counter.Get());
}

TEST_F(FormWindows, DuringAModalRunTheOwnerTakesNoClicksAndIsEnabledAfter) {
  TKrForm* owner = NewForm(1, {50, 50, 450, 350});
  const unsigned long ownerX = ShowFramed(owner);
  const HWND ownerWindow = HWND(owner->Controller()->GetHandle());
  std::atomic<int32_t> presses{0};
  struct TPresses : os::TEventHandler {
    std::atomic<int32_t>* Count = nullptr;
    void HandleEvent(core::TRefObject*, int32_t, void* Param) override {
      if (static_cast<TMouseData*>(Param)->Kind == maDown) ++*Count;
    }
  };
  core::TRef<TPresses> counter = core::New<TPresses>();
  counter->Count = &presses;
  owner->Events()->Add(feMouse, counter.Get());
  // Near the owner's bottom left corner: the window manager may centre the modal one over the owner.
  const long cx = WinInfo(ownerX, "Absolute upper-left X") + 10,
             cy = WinInfo(ownerX, "Absolute upper-left Y") + WinInfo(ownerX, "Height") - 10;
  // A click before the modal run reaches the owner.
  Shell("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return presses.load() == 1; }, 3000));

  TKrForm* modal = NewForm(1, {600, 100, 800, 200});
  std::atomic<HWND> modalWindow{0};
  struct TShown : os::TEventHandler {
    std::atomic<HWND>* Window = nullptr;
    TKrForm* Form = nullptr;
    void HandleEvent(core::TRefObject*, int32_t, void*) override {
      if (Form->Visible()) Window->store(HWND(Form->Controller()->GetHandle()));
    }
  };
  core::TRef<TShown> shown = core::New<TShown>();
  shown->Window = &modalWindow;
  shown->Form = modal;
  modal->Events()->Add(fuVisible + 1, shown.Get());
  std::atomic<bool> ownerDisabled{false};
  std::atomic<int32_t> pressesDuring{-1};
  std::thread tool([&] {
    for (auto end = Clock::now() + std::chrono::seconds(20); !modalWindow.load() && Clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ownerDisabled = !platform::IsWindowEnabled(ownerWindow);
    for (int i = 0; i < 2; ++i) {
      // From outside the owner onto it, so that the pointer enters it anew.
      std::system(("timeout 10 xdotool mousemove 5 5 sleep 0.1 mousemove " + std::to_string(cx) + " " +
                   std::to_string(cy) + " sleep 0.1 click 1 >/dev/null 2>&1")
                      .c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    pressesDuring = presses.load();
    // Ends the modal run: the box is closed, or without a box the application ends.
    if (const HWND w = modalWindow.load())
      platform::PostMessage(w, platform::WM_CLOSE, 0, 0);
    else
      App->Terminate();
  });
  modal->ShowModal(owner);
  tool.join();
  modal->Events()->Remove(fuVisible + 1, shown.Get());
  EXPECT_NE(modalWindow.load(), 0u);
  EXPECT_TRUE(ownerDisabled.load());
  EXPECT_EQ(pressesDuring.load(), 1);  // the clicks during the run did nothing
  EXPECT_FALSE(modal->Visible());
  EXPECT_TRUE(platform::IsWindowEnabled(ownerWindow));
  // The modal window was transient for its owner while it ran.
  Pump(300);
  Shell("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1");
  EXPECT_TRUE(PumpUntil([&] { return presses.load() == 2; }, 3000));
  owner->Events()->Remove(feMouse, counter.Get());
}

TEST_F(FormWindows, AStyleSetFromOutsideKeepsTheWindowManagersHints) {
  TKrForm* f = NewForm(3, {100, 100, 400, 300});
  f->SetCaption(u"Fixed box");
  const unsigned long x = ShowFramed(f);
  const std::string motif = Shell("xprop -id " + std::to_string(x) + " _MOTIF_WM_HINTS");
  const std::string sizes = Shell("xprop -id " + std::to_string(x) + " WM_NORMAL_HINTS");
  ASSERT_NE(motif.find("="), std::string::npos) << motif;
  // A kind 3 form pins its size for the user.
  EXPECT_NE(sizes.find("minimum size: 300 by 200"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("maximum size: 300 by 200"), std::string::npos) << sizes;
  const HWND w = HWND(f->Controller()->GetHandle());
  // The caption is the window manager's title, also when it changes.
  EXPECT_NE(Shell("xprop -id " + std::to_string(x) + " _NET_WM_NAME").find("\"Fixed box\""), std::string::npos);
  f->SetCaption(u"Fixed box \u00e9");
  EXPECT_TRUE(PumpUntil(
      [&] { return Shell("xprop -id " + std::to_string(x) + " _NET_WM_NAME").find("\"Fixed box \u00e9\"") !=
                   std::string::npos; },
      3000));
  platform::SetWindowLongPtr(w, platform::GWL_STYLE, 0);  // not through the controller
  Pump(200);
  EXPECT_EQ(uint32_t(platform::GetWindowLongPtr(w, platform::GWL_STYLE)) & kManagedStyleMask,
            ComputeFormStyles(3, 7, true, 0, 0).Style & kManagedStyleMask);
  EXPECT_EQ(Shell("xprop -id " + std::to_string(x) + " _MOTIF_WM_HINTS"), motif);
  // The program itself may still size it.
  f->SetBounds({100, 100, 420, 330});
  EXPECT_TRUE(PumpUntil([&] { return WinInfo(x, "Width") == 320; }, 3000));
}

// Titles as the window manager reads them: UTF-8 in _NET_WM_NAME whole, and
// WM_NAME for older tools as the ICCCM allows (Latin-1, else compound text,
// which xprop decodes; it has no dash, which stays out), given before the
// window is made and changed while it shows.
TEST_F(FormWindows, TheCaptionReachesTheWindowManagerInEveryScript) {
  struct TCase {
    std::u16string Title;
    std::string Legacy;  // what WM_NAME holds
  };
  const TCase cases[] = {
      {u"Fixed box \u00e9", "Fixed box \u00e9"},
      {u"Pr\u00e4sentation \u2014 \u6771\u4eac", "Pr\u00e4sentation  \u6771\u4eac"},
      {u"\u041f\u0440\u0435\u0437\u0435\u043d\u0442\u0430\u0446\u0438\u044f",
       "\u041f\u0440\u0435\u0437\u0435\u043d\u0442\u0430\u0446\u0438\u044f"},
  };
  TKrForm* shownForm = NewForm(1, {100, 100, 400, 300});
  ShowFramed(shownForm);
  for (const bool before : {true, false})
    for (const TCase& c : cases) {
      const std::string utf8 = platform::Utf16ToUtf8(c.Title);
      SCOPED_TRACE(utf8 + (before ? " (given before the window)" : " (changed while shown)"));
      TKrForm* f = shownForm;
      if (before) {
        f = NewForm(1, {150, 150, 450, 350});
        f->SetCaption(c.Title);
        ShowFramed(f);
      } else {
        f->SetCaption(c.Title);
      }
      const std::string x = std::to_string(XOf(f));
      const std::pair<const char*, std::string> expected[] = {{"_NET_WM_NAME", utf8}, {"WM_NAME", c.Legacy}};
      for (const auto& [property, text] : expected)
        EXPECT_TRUE(PumpUntil(
            [&] { return Shell("xprop -id " + x + " " + property).find("\"" + text + "\"") != std::string::npos; },
            3000))
            << Shell("xprop -id " + x + " " + property);
    }
}

// The sizes the form's window procedure heard (WM_SIZE's kind), through its hooks.
struct TSizeKinds {
  std::vector<uint64_t> Kinds;
  void Hook(core::TRefObject*, THookMessage& Message, bool&) { Kinds.push_back(Message.WParam); }
};

// The program maximises, minimises and restores its form: the window manager
// shows it (_NET_WM_STATE, the ICCCM state) and the form keeps its state.
TEST_F(FormWindows, TheProgramsWindowStateReachesTheWindowManager) {
  TKrForm* f = NewForm(1, {100, 100, 400, 300});
  const std::string x = std::to_string(ShowFramed(f));
  const auto netState = [&] { return Shell("xprop -id " + x + " _NET_WM_STATE"); };
  const auto maximised = [&] {
    const std::string s = netState();
    return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
  };
  const auto iconic = [&] { return Shell("xprop -id " + x + " WM_STATE").find("Iconic") != std::string::npos; };
  struct TCase {
    int32_t State;  // set by the form; -1: the window restored (SW_RESTORE), the state it comes back in
    bool Maximised, Iconic;
  };
  for (const TCase& c : {TCase{wsMaximized, true, false}, TCase{wsNormal, false, false},
                         TCase{wsMinimized, false, true}, TCase{wsNormal, false, false},
                         // Minimised from maximised: a restore maximises it.
                         TCase{wsMaximized, true, false}, TCase{wsMinimizedFromMaximized, true, true},
                         TCase{-1, true, false}, TCase{wsMinimizedFromMaximized, true, true},
                         TCase{wsNormal, false, false}}) {
    SCOPED_TRACE("window state " + std::to_string(c.State));
    if (c.State >= 0)
      f->SetWindowState(c.State);
    else
      WndAPI->ShowWindow(f->Controller()->GetHandle(), 3, true);
    EXPECT_TRUE(PumpUntil([&] { return maximised() == c.Maximised && iconic() == c.Iconic; }, 5000)) << netState();
    Pump(200);
    EXPECT_EQ(f->WindowState(), c.State >= 0 ? c.State : wsMaximized);
  }
}

// States set one after the other at once, before the window manager has
// done the first (a program that minimises and restores in one go): the
// window ends in the last one, and the form reads it.
TEST_F(FormWindows, StatesSetAtOnceEndInTheLast) {
  TKrForm* f = NewForm(1, {100, 100, 400, 300});
  const std::string x = std::to_string(ShowFramed(f));
  const auto netState = [&] { return Shell("xprop -id " + x + " _NET_WM_STATE WM_STATE"); };
  const auto maximised = [&] {
    const std::string s = netState();
    return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
  };
  const auto iconic = [&] { return Shell("xprop -id " + x + " WM_STATE").find("Iconic") != std::string::npos; };
  struct TCase {
    std::vector<int32_t> States;  // set in this order with no loop run between
    bool Maximised, Iconic;       // what the window manager shows after
  };
  for (const TCase& c : {TCase{{wsMinimized, wsNormal}, false, false},
                         TCase{{wsMaximized, wsMinimized, wsMaximized}, true, false},
                         TCase{{wsMaximized, wsMinimizedFromMaximized, wsNormal, wsMaximized}, true, false},
                         TCase{{wsMaximized, wsNormal}, false, false},
                         TCase{{wsMinimized, wsMaximized}, true, false}}) {
    std::string trace = "window states";
    for (const int32_t s : c.States) trace += " " + std::to_string(s);
    SCOPED_TRACE(trace);
    for (const int32_t s : c.States) f->SetWindowState(s);
    EXPECT_TRUE(PumpUntil([&] { return maximised() == c.Maximised && iconic() == c.Iconic; }, 5000)) << netState();
    Pump(200);
    EXPECT_EQ(f->WindowState(), c.States.back());
    // Back to normal, shown, for the next case.
    f->SetWindowState(wsNormal);
    PumpUntil([&] { return !maximised() && !iconic(); }, 5000);
    Pump(200);
  }
}

// The window manager maximises, minimises and restores the form (wmctrl and
// xdotool ask it as a pager does): the form hears WM_SIZE with the kind and
// takes the state.
TEST_F(FormWindows, TheWindowManagersWindowStateReachesTheForm) {
  TKrForm* f = NewForm(1, {100, 100, 400, 300});
  const unsigned long xid = ShowFramed(f);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", xid);
  TSizeKinds sizes;
  HookManager()->AddHooks(f->Controller(), {platform::WM_SIZE}, THookMethod::Of<&TSizeKinds::Hook>(&sizes));
  struct TCase {
    std::string Command;
    uint64_t Kind;
    int32_t State;
  };
  const std::string target = std::string("-i -r ") + id;
  for (const TCase& c : {TCase{"wmctrl " + target + " -b add,maximized_vert,maximized_horz", 2, wsMaximized},
                         TCase{"wmctrl " + target + " -b remove,maximized_vert,maximized_horz", 0, wsNormal},
                         TCase{std::string("xdotool windowminimize ") + id, 1, wsMinimized},
                         TCase{std::string("wmctrl -i -a ") + id, 0, wsNormal},
                         // Minimised from maximised: the form knows it comes back maximised, and it does.
                         TCase{"wmctrl " + target + " -b add,maximized_vert,maximized_horz", 2, wsMaximized},
                         TCase{std::string("xdotool windowminimize ") + id, 1, wsMinimizedFromMaximized},
                         TCase{std::string("wmctrl -i -a ") + id, 2, wsMaximized}}) {
    SCOPED_TRACE(c.Command);
    sizes.Kinds.clear();
    Shell(c.Command);
    EXPECT_TRUE(PumpUntil([&] { return !sizes.Kinds.empty() && sizes.Kinds.back() == c.Kind; }, 5000))
        << (sizes.Kinds.empty() ? std::string("no WM_SIZE") : "last kind " + std::to_string(sizes.Kinds.back()));
    Pump(200);
    EXPECT_EQ(f->WindowState(), c.State);
  }
  HookManager()->RemoveHooks(f->Controller(), {platform::WM_SIZE}, THookMethod::Of<&TSizeKinds::Hook>(&sizes));
}

TFormServices* AllocWindowServices(uint8_t Kind) { return core::Create<TDrawFormServices>(Kind, &FormWindowsX11MakeController); }

// Shows the services' form and waits until the window manager framed it.
unsigned long ShowServices(TFormServices* S, const std::function<bool(int32_t)>& PumpFor) {
  auto* form = static_cast<TDrawFormServices*>(S)->Form;
  S->Show();
  const unsigned long x = (unsigned long)platform::X11WindowOf(form->Controller()->GetHandle());
  for (int i = 0; i < 100; ++i) {
    if (Shell("xprop -id " + std::to_string(x) + " _NET_FRAME_EXTENTS").find("=") != std::string::npos) break;
    PumpFor(100);
  }
  PumpFor(200);
  return x;
}

// Asks the window manager to close window X, as its close button or binding
// does. A request rather than a key press: a pressed Alt+F4 goes to whichever
// window has the focus, which a loaded machine may not have moved yet.
void CloseThroughWindowManager(unsigned long X) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", X);
  Shell(std::string("wmctrl -i -c ") + id);
}

TEST_F(FormWindows, TheFirstFormServicesCloseWithActionTwo) {
  const TAllocFormFunc previous = SetAllocFormFunc(&AllocWindowServices);
  ASSERT_EQ(TFormServices::LiveCount(), 0);
  core::TRef<TFormServices> main = CreateForm(0, true);
  core::TRef<TFormServices> second = CreateForm(0, false);
  EXPECT_EQ(main->CloseMode, 1);
  EXPECT_EQ(second->CloseMode, 0);
  auto* services = static_cast<TDrawFormServices*>(main.Get());
  const core::TRect work = PrimaryWorkArea();
  EXPECT_EQ(main->GetBoundsRect().Left - work.Left, int32_t(std::nearbyint(0.15 * (work.Right - work.Left))));
  const unsigned long x = ShowServices(main.Get(), [&](int32_t Ms) { return PumpUntil([] { return false; }, Ms); });
  int32_t action = -1;
  services->Form->GetCloseAction(action);
  EXPECT_EQ(action, caFree);
  // Closed by the window manager (its close request): hidden and freed.
  CloseThroughWindowManager(x);
  EXPECT_TRUE(PumpUntil([&] { return services->Form == nullptr; }, 5000));
  EXPECT_FALSE(main->GetVisible());
  second.Reset();
  main.Reset();
  SetAllocFormFunc(previous);
}

TEST_F(FormWindows, AModelessChildClosesOnAClickOnItsOwner) {
  const TAllocFormFunc previous = SetAllocFormFunc(&AllocWindowServices);
  auto pump = [&](int32_t Ms) { return PumpUntil([] { return false; }, Ms); };
  core::TRef<TFormServices> owner = CreateForm(0, false);
  owner->SetBoundsRect({50, 50, 450, 350});
  const unsigned long ownerX = ShowServices(owner.Get(), pump);
  int32_t presses = 0;
  struct TPresses : TFrameControl {
    using TFrameControl::TFrameControl;
    int32_t* Count = nullptr;
    int32_t HitTest(TMouseEx*) override { return 1; }
    void MouseEvent(TMouseEx* M) override { *Count += M->Kind == 1; }
  };
  auto* target = core::Create<TPresses>(owner->RootControl->CreateChildFrame());
  target->Count = &presses;
  target->SetBoundsRect({0, 0, 400, 300});
  core::TRef<TFormServices> child = CreateForm(6, false);  // not a popup: it grabs nothing
  child->SetBoundsRect({600, 100, 800, 250});
  ASSERT_TRUE(child->SetOwnerForm(owner.Get()));
  auto* drawChild = static_cast<TDrawFormServices*>(child.Get());
  const unsigned long childX = (unsigned long)platform::X11WindowOf(drawChild->Form->Controller()->GetHandle());
  ASSERT_TRUE(PumpUntil(
      [&] { return Shell("xwininfo -id " + std::to_string(childX)).find("IsViewable") != std::string::npos; },
      10000));
  EXPECT_TRUE(drawChild->Form->Shadow);
  pump(300);
  const long cx = WinInfo(ownerX, "Absolute upper-left X") + 100, cy = WinInfo(ownerX, "Absolute upper-left Y") + 100;
  Shell("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1");
  EXPECT_TRUE(PumpUntil([&] { return !child->GetVisible(); }, 5000));
  EXPECT_EQ(drawChild->Form->Shadow, nullptr);
  EXPECT_TRUE(static_cast<TDrawFormServices*>(owner.Get())->ModelessChildren.empty());
  EXPECT_TRUE(PumpUntil([&] { return presses == 1; }, 3000));  // the click reached the owner's control too
  child.Reset();
  owner.Reset();
  SetAllocFormFunc(previous);
}

// A close query that frees its own form services (and then reads what it
// captured) while the window manager closes the window.
TEST_F(FormWindows, ACloseQueryThatFreesItsFormServices) {
  const TAllocFormFunc previous = SetAllocFormFunc(&AllocWindowServices);
  core::TRef<TFormServices> s = CreateForm(0, false);
  s->SetBoundsRect({100, 100, 400, 300});
  const unsigned long x = ShowServices(s.Get(), [&](int32_t Ms) { return PumpUntil([] { return false; }, Ms); });
  int32_t queries = 0;
  s->OnCloseQuery = [&](TFormServices*) {
    s.Reset();
    ++queries;
    return true;
  };
  CloseThroughWindowManager(x);
  EXPECT_TRUE(PumpUntil([&] { return queries == 1; }, 5000));
  Pump(200);
  EXPECT_EQ(s.Get(), nullptr);
  SetAllocFormFunc(previous);
}

// A modal form the window manager closes (its close button; wmctrl asks as
// it does) ends its run at once, with no input after the close; while the
// run waits with nothing to do the GUI thread sleeps.
TEST_F(FormWindows, AModalFormClosedByTheWindowManagerEndsItsRunAtOnce) {
  TKrForm* owner = NewForm(1, {50, 50, 450, 350});
  ShowFramed(owner);
  TKrForm* modal = NewForm(1, {500, 100, 800, 250});
  std::atomic<HWND> modalWindow{0};
  struct TShown : os::TEventHandler {
    std::atomic<HWND>* Window = nullptr;
    TKrForm* Form = nullptr;
    void HandleEvent(core::TRefObject*, int32_t, void*) override {
      if (Form->Visible()) Window->store(HWND(Form->Controller()->GetHandle()));
    }
  };
  core::TRef<TShown> shown = core::New<TShown>();
  shown->Window = &modalWindow;
  shown->Form = modal;
  modal->Events()->Add(fuVisible + 1, shown.Get());
  std::atomic<long> idleSwitches{-1};
  std::atomic<bool> returned{false}, rescued{false};
  Clock::time_point closedAt{};
  std::thread tool([&] {
    const pid_t self = pid_t(syscall(SYS_gettid));
    for (auto end = Clock::now() + std::chrono::seconds(20); !modalWindow.load() && Clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const HWND w = modalWindow.load();
    if (!w) {
      App->Terminate();
      return;
    }
    const std::string x = std::to_string((unsigned long)platform::X11WindowOf(w));
    for (auto end = Clock::now() + std::chrono::seconds(10);
         Shell("xprop -id " + x + " _NET_FRAME_EXTENTS").find("=") == std::string::npos && Clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long before = ContextSwitches(self);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    idleSwitches = ContextSwitches(self) - before;
    closedAt = Clock::now();
    CloseThroughWindowManager(std::stoul(x));
    // A run that does not end is ended by a post, so that the test fails rather than hangs.
    for (auto end = Clock::now() + std::chrono::seconds(5); !returned.load() && Clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!returned.load()) {
      rescued = true;
      platform::PostMessage(w, platform::WM_CLOSE, 0, 0);
    }
  });
  modal->ShowModal(owner);
  const Clock::time_point end = Clock::now();
  returned = true;
  tool.join();
  modal->Events()->Remove(fuVisible + 1, shown.Get());
  ASSERT_NE(modalWindow.load(), 0u);
  EXPECT_FALSE(rescued.load()) << "the run went on after the window manager closed the form";
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(end - closedAt).count(), 2000);
  EXPECT_FALSE(modal->Visible());
  EXPECT_GE(idleSwitches.load(), 0);
  EXPECT_LE(idleSwitches.load(), kIdleSwitches);  // the wait sleeps
}

TEST_F(FormWindows, TheMinimumSizeIsAlsoTheWindowManagersHint) {
  const TAllocFormFunc previous = SetAllocFormFunc(&AllocWindowServices);
  core::TRef<TFormServices> s = CreateForm(0, false);
  s->SetBoundsRect({100, 100, 500, 400});
  const unsigned long x = ShowServices(s.Get(), [&](int32_t Ms) { return PumpUntil([] { return false; }, Ms); });
  s->SetMinSize(300, 200);
  EXPECT_TRUE(PumpUntil(
      [&] { return Shell("xprop -id " + std::to_string(x) + " WM_NORMAL_HINTS").find("minimum size: 300 by 200") !=
                   std::string::npos; },
      3000))
      << Shell("xprop -id " + std::to_string(x) + " WM_NORMAL_HINTS");
  s.Reset();
  SetAllocFormFunc(previous);
}

// Two monitors set up by hand on the server: placement goes by them.
TEST_F(FormWindows, FitToMonitorGoesByTheServersMonitors) {
  Shell("xrandr --setmonitor xyl-left 500/132x720/190+0+0 screen");  // in place of the output's own
  Shell("xrandr --setmonitor xyl-right 780/206x720/190+500+0 none");
  GetScreen()->Refresh();
  struct TRestore {
    ~TRestore() {
      Shell("xrandr --delmonitor xyl-left");
      Shell("xrandr --delmonitor xyl-right");
      GetScreen()->Refresh();
    }
  } restore;
  ASSERT_EQ(GetScreen()->GetMonitorCount(), 2) << Shell("xrandr --listmonitors");
  const TAllocFormFunc previous = SetAllocFormFunc(&AllocWindowServices);
  core::TRef<TFormServices> s = CreateForm(0, false);
  const core::TRect left = GetScreen()->GetMonitor(0)->GetWorkArea();
  const core::TRect right = GetScreen()->GetMonitor(1)->GetWorkArea();
  // More of it on the right monitor: it moves fully onto that one.
  s->SetBoundsRect({400, 100, 700, 300});
  s->FitToMonitor(false);
  EXPECT_EQ(s->GetBoundsRect(), (core::TRect{right.Left, 100, right.Left + 300, 300}));
  // Wider than the left monitor and mostly on it: centred on it.
  s->SetBoundsRect({-100, 100, 550, 300});
  s->FitToMonitor(false);
  const int32_t centred = left.Left + (left.Right - left.Left - 650) / 2;
  EXPECT_EQ(s->GetBoundsRect(), (core::TRect{centred, 100, centred + 650, 300}));
  s.Reset();
  SetAllocFormFunc(previous);
}

// The desktop's file chooser itself, worked with the keyboard through xdotool.
TEST_F(FormWindows, ZenityChoosesSeveralFilesAndCancels) {
  if (platform::FindProgram("zenity").empty()) GTEST_SKIP() << "zenity is not installed";
  setenv("GSETTINGS_BACKEND", "memory", 1);  // no settings daemon under the test server
  const TAllocFormFunc previous = SetAllocFormFunc(&AllocWindowServices);
  auto pump = [&](int32_t Ms) { return PumpUntil([] { return false; }, Ms); };
  core::TRef<TFormServices> owner = CreateForm(0, false);
  owner->SetBoundsRect({50, 50, 450, 350});
  ShowServices(owner.Get(), pump);
  const HWND ownerWindow = HWND(static_cast<TDrawFormServices*>(owner.Get())->Form->Controller()->GetHandle());
  std::string dir = ::testing::TempDir() + "xyl_zenity_XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir.data()));
  const std::vector<std::string> names = {"a, b.txt", "one | two.txt", "plain name.txt"};
  for (const std::string& n : names) std::fclose(std::fopen((dir + "/" + n).c_str(), "w"));
  // The chooser under a time limit, so that a lost key cannot hold the test.
  const std::string chooser = ::testing::TempDir() + "timed_zenity";
  std::ofstream(chooser) << "#!/bin/sh\nexec timeout 30 zenity \"$@\"\n";
  std::filesystem::permissions(chooser, std::filesystem::perms::owner_all);
  platform::SetFileChooserProgram(chooser);
  // Keys for the chooser once its window shows: Ctrl+A and Return, or Escape.
  std::atomic<bool> ownerDisabled{false};
  auto answer = [&](const std::vector<std::string>& Keys) {
    return std::thread([&, Keys] {
      std::string w;
      for (auto end = Clock::now() + std::chrono::seconds(20); w.empty() && Clock::now() < end;) {
        w = Shell("xdotool search --onlyvisible --class zenity");
        if (w.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      ownerDisabled = !platform::IsWindowEnabled(ownerWindow);
      const std::vector<long> ids = Numbers(w);
      if (!ids.empty()) Shell("xdotool windowactivate --sync " + std::to_string(ids[0]));
      for (const std::string& k : Keys) {
        Shell("xdotool key --clearmodifiers " + k);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
    });
  };
  core::TRef<TFrameFormOpenDialog> d = core::TRef<TFrameFormOpenDialog>::Adopt(CreateOpenDialogHook()(owner.Get()));
  d->Options = 1;
  d->InitialDir = core::UString(dir.begin(), dir.end());
  d->Filter = u"Text|*.txt|All files";
  std::thread keys = answer({"ctrl+a", "Return"});
  const bool chosen = ExecuteOpenFileDialog(d.Get());
  keys.join();
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(ownerDisabled.load());
  EXPECT_TRUE(platform::IsWindowEnabled(ownerWindow));
  ASSERT_EQ(d->Files->GetCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const std::string path = dir + "/" + names[size_t(i)];
    EXPECT_EQ(d->Files->GetString(i), core::UString(path.begin(), path.end()));
  }
  EXPECT_EQ(d->FileName, d->Files->GetString(0));
  keys = answer({"Escape"});
  EXPECT_FALSE(ExecuteOpenFileDialog(d.Get()));
  keys.join();
  EXPECT_TRUE(d->FileName.empty());
  std::error_code e;
  std::filesystem::remove_all(dir, e);
  platform::SetFileChooserProgram("");
  owner.Reset();
  SetAllocFormFunc(previous);
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

// A probe window that takes longer to appear than the first probe's wait (a
// loaded machine starting a program): the desktop still counts as ready, on a
// later probe that is given longer.
TEST(X11DesktopProbe, ReadyWhenTheProbeWindowStartsSlowly) {
  platform::testing_support::TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  const std::filesystem::path shims =
      std::filesystem::temp_directory_path() / ("xyl_slow_probe_" + std::to_string(getpid()));
  std::filesystem::create_directories(shims);
  const std::filesystem::path xmessage = shims / "xmessage";
  std::ofstream(xmessage) << "#!/bin/sh\nsleep 3\nexec /usr/bin/xmessage \"$@\"\n";
  std::filesystem::permissions(xmessage, std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (shims.string() + ":" + path).c_str(), 1);
  setenv("DISPLAY", server.Display().c_str(), 1);
  bool ready = false;
  {
    x11_desktop::TWindowManager manager(server.Display());
    ready = manager.WaitReady();
  }
  setenv("PATH", path.c_str(), 1);
  unsetenv("DISPLAY");
  std::error_code ignored;
  std::filesystem::remove_all(shims, ignored);
  EXPECT_TRUE(ready);
}

// A manager that gives up says why in its own words as well (openbox writes
// them on its standard output): here, the display's name is one that no
// server can answer for (a free number such as :6999 can be taken by any
// local user), and the manager speaks English whatever the developer's locale.
// Its words are kept in memory: a temporary folder that does not exist changes
// nothing.
TEST(X11DesktopProbe, NotReadyGivesTheManagersOwnMessage) {
  const core::test_support::TSavedEnvironment saved{"LC_ALL", "TMPDIR", "DISPLAY"};
  setenv("LC_ALL", "C", 1);
  setenv("TMPDIR", "/nonexistent/xyl-probe", 1);
  setenv("DISPLAY", ":x", 1);
  ::testing::internal::CaptureStderr();
  bool ready = true;
  {
    x11_desktop::TWindowManager manager(":x");
    ready = manager.WaitReady();
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  saved.Restore();
  EXPECT_FALSE(ready);
  EXPECT_NE(said.find("exited with status 1; its last message: Openbox-Message: Failed to open the display"),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace gui
