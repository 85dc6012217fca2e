// Drops from other programs onto a form's window on a real X server (Xvfb):
// a GTK 3 drag source (python3-gi) dragged by xdotool, and a hand-made XDND
// source (python3-xlib) that sends too much, the wrong things, or nothing.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool ...) would break GoogleTest's headers: after them.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "os/drag_drop.h"
#include "platform/window/event_loop.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"
#include "platform/window/window_system.h"
#include "platform/window/windows.h"
#include "platform/window/x11_drag_drop.h"
#include "tests/support/test_paths.h"

namespace os {
namespace {

using Clock = std::chrono::steady_clock;

std::string Shell(const std::string& Command) {
  std::string out;
  if (FILE* p = popen(("timeout 20 " + Command + " 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// One number of xwininfo's report ("Absolute upper-left X"); -1 when missing.
long WinInfo(uint64_t Window, const std::string& Field) {
  const std::string info = Shell("xwininfo -id " + std::to_string(Window));
  std::smatch m;
  if (!std::regex_search(info, m, std::regex(Field + ":\\s*(-?[0-9]+)"))) return -1;
  return std::stol(m[1].str());
}

std::string ReadDropped(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

pid_t Spawn(const std::vector<std::string>& Args) {
  std::vector<char*> argv;
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void Reap(pid_t& Pid) {
  if (Pid <= 0) return;
  kill(Pid, SIGTERM);
  waitpid(Pid, nullptr, 0);
  Pid = -1;
}

class TFormOf : public TFormServices {
 public:
  explicit TFormOf(uintptr_t Window) : Window_(Window) {}
  uintptr_t DrawnFormWindow() const override { return Window_; }

 private:
  uintptr_t Window_;
};

// What the form's handlers saw.
struct TSeen {
  std::vector<int> States;
  std::vector<core::TPoint> Screen, Client;
  uint32_t LastKeys = 0;
  int32_t Leaves = 0, Drops = 0;
  bool DataRead = false;
  uint8_t StateInDrop = 0;
  std::vector<core::UString> Names;
  uint32_t LastAllowed = 0;
  bool Over(TDragDropTarget* T, core::TPoint S, core::TPoint C, uint32_t Keys, uint32_t Allowed, int32_t&) {
    States.push_back(T->State);
    LastAllowed = Allowed;
    Screen.push_back(S);
    Client.push_back(C);
    LastKeys = Keys;
    return true;
  }
  bool Dropped(TDragDropTarget* T, core::TPoint, core::TPoint, uint32_t, uint32_t, int32_t&) {
    ++Drops;
    StateInDrop = T->State;
    core::TRef<core::TStringList> list = core::New<core::TStringList>();
    DataRead = T->GetData(list.Get());
    for (int32_t i = 0; i < list->GetCount(); ++i) Names.push_back(list->GetString(i));
    return DataRead;
  }
  void Left(TDragDropTarget*) { ++Leaves; }
};

intptr_t PlainProc(platform::TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  return platform::DefWindowProc(Window, Message, WParam, LParam);
}

class DragDropX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    Server = std::make_unique<platform::testing_support::TXvfb>();
    ASSERT_FALSE(Server->Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", Server->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(platform::StartSdlBackend());
    Loop = platform::NewEventLoop();
    platform::SetThreadQueue(Loop.get());
    ASSERT_NE(platform::RegisterWindowClass({u"TDropForm", 0, &PlainProc}), 0);
    platform::TCreateWindowArgs args;
    args.ClassName = u"TDropForm";
    args.Style = platform::WS_POPUP;
    args.X = 20;
    args.Y = 30;
    args.Width = 200;
    args.Height = 150;
    Window = platform::CreateWindowEx(args);
    ASSERT_NE(Window, 0u);
    platform::ShowWindow(Window, 5);
    Pump(200);
    XWindow = platform::X11WindowOf(Window);
    ASSERT_NE(XWindow, 0u);
    Form = core::New<TFormOf>(uintptr_t(Window));
    Target = CreateWinDropTarget(Form.Get());
    ASSERT_TRUE(Target);
    ASSERT_TRUE(static_cast<TWinDragDropTarget*>(Target.Get())->Registered());
    Target->OnDragOver = TDragDropTarget::TDragEvent::Of<&TSeen::Over>(&Seen);
    Target->OnDrop = TDragDropTarget::TDragEvent::Of<&TSeen::Dropped>(&Seen);
    Target->OnDragLeave = TDragDropTarget::TLeaveEvent::Of<&TSeen::Left>(&Seen);
    Dir = (std::filesystem::temp_directory_path() / ("xyl_drop_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override {
    Reap(Source);
    if (Target) Target->Detach();
    Target = nullptr;
    if (Window) platform::DestroyWindow(Window);
    platform::UnregisterWindowClass(u"TDropForm");
    platform::SetThreadQueue(nullptr);
    Loop.reset();
    platform::StopSdlBackend();
    std::error_code e;
    if (!Dir.empty()) std::filesystem::remove_all(Dir, e);
  }
  void Pump(int32_t Ms) {
    PumpUntil([] { return false; }, Ms);
  }
  // Runs the loop until Done or Ms milliseconds passed; Done's last answer.
  bool PumpUntil(const std::function<bool()>& Done, int32_t Ms) {
    platform::TLoopMessage m;
    for (auto end = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < end;) {
      if (Done()) return true;
      Loop->WaitMessage(m, 10);
    }
    return Done();
  }
  bool OutHas(const std::string& Text) { return ReadDropped(Dir + "/out").find(Text) != std::string::npos; }
  static std::string Script(const std::string& Name) {
    return test_support::SourceDir() + "/os/tests/" + Name;
  }

  // The GTK source at (300, 30) with Payload, dragged onto our window to
  // (121, 101) and dropped (Control held from the start when asked). The
  // source's report.
  std::string DragFromGtk(const std::string& Mode, const std::string& Payload, bool Control) {
    std::ofstream(Dir + "/payload", std::ios::binary) << Payload;
    Source = Spawn({"/usr/bin/python3", Script("gtk_drag_source.py"), Mode, "300", "30", Dir + "/payload",
                    Dir + "/out"});
    EXPECT_TRUE(PumpUntil([&] { return OutHas("ready"); }, 20000)) << "the GTK source did not start";
    Pump(300);
    const std::string ctrl = Control ? " keydown ctrl" : "";
    const std::string unctrl = Control ? " keyup ctrl" : "";
    std::thread drag([ctrl, unctrl] {
      Shell("xdotool mousemove 400 100 sleep 0.3 mousedown 1 sleep 0.2" + ctrl +
            " mousemove 395 100 sleep 0.1 mousemove 380 100 sleep 0.1 mousemove 300 100 sleep 0.1"
            " mousemove 200 100 sleep 0.2 mousemove 120 100 sleep 0.3 mousemove 121 101 sleep 0.5 mouseup 1"
            " sleep 0.2" +
            unctrl);
    });
    PumpUntil([&] { return OutHas("end ") || OutHas("failed "); }, 20000);
    drag.join();
    Pump(300);
    return ReadDropped(Dir + "/out");
  }

  // The hand-made source in Mode over (60, 70); the loop runs until it is done
  // or Ms milliseconds passed.
  std::string DragFromXlib(const std::string& Mode, int32_t Ms) {
    Source = Spawn({"/usr/bin/python3", Script("xdnd_source.py"), Mode, std::to_string(XWindow), "60", "70",
                    Dir + "/out"});
    PumpUntil([&] { return OutHas("done"); }, Ms);
    return ReadDropped(Dir + "/out");
  }

  std::unique_ptr<platform::testing_support::TXvfb> Server;
  std::unique_ptr<platform::TEventLoop> Loop;
  platform::TWindowHandle Window = 0;
  uint64_t XWindow = 0;
  core::TRef<TFormOf> Form;
  core::TRef<TDragDropTarget> Target;
  TSeen Seen;
  std::string Dir;
  pid_t Source = -1;
};

// Files from GTK: entered then dragged over, the client points are the
// pointer's minus the window's origin as xwininfo gives it, and the drop
// delivers every name as urllib reads its URI (a 300-character path,
// spaces, "%", non-ASCII), the move the source asked for.
TEST_F(DragDropX11, FilesFromAGtkSourceArriveWhole) {
  const std::vector<std::string> names = {"/tmp/xyl drop/" + std::string(300 - 14, 'a'),
                                          "/tmp/with space.png", "/tmp/100%.jpg",
                                          "/tmp/m\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac.txt"};
  ASSERT_EQ(names[0].size(), 300u);
  std::string payload;
  for (const std::string& n : names) payload += (payload.empty() ? "" : "\n") + n;
  const std::string out = DragFromGtk("files", payload, false);
  ASSERT_GE(Seen.States.size(), 2u) << out;
  EXPECT_EQ(Seen.LastAllowed, deCopy | deMove | deLink);
  EXPECT_EQ(Seen.States.front(), 1);
  for (size_t i = 1; i < Seen.States.size(); ++i) EXPECT_EQ(Seen.States[i], 2) << i;
  const long ox = WinInfo(XWindow, "Absolute upper-left X"), oy = WinInfo(XWindow, "Absolute upper-left Y");
  ASSERT_GE(ox, 0);
  for (size_t i = 0; i < Seen.Screen.size(); ++i) {
    EXPECT_EQ(Seen.Client[i].X, Seen.Screen[i].X - ox) << i;
    EXPECT_EQ(Seen.Client[i].Y, Seen.Screen[i].Y - oy) << i;
  }
  EXPECT_EQ(Seen.Screen.back(), (core::TPoint{121, 101}));
  ASSERT_EQ(Seen.Drops, 1) << out;
  EXPECT_EQ(Seen.StateInDrop, 3);
  EXPECT_TRUE(Seen.DataRead);
  std::vector<core::UString> expected;
  const std::regex line("expected ([^\n]*)\n");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    expected.push_back(core::UTF8ToUTF16((*it)[1].str()));
  ASSERT_EQ(expected.size(), names.size()) << out;
  EXPECT_EQ(Seen.Names, expected);
  ASSERT_FALSE(Seen.Names.empty());
  EXPECT_EQ(Seen.Names[0].size(), 300u);
  EXPECT_NE(out.find("end 4 1"), std::string::npos) << out;  // moved
}

// Control held: the target takes a copy, and the source sees it.
TEST_F(DragDropX11, ControlHeldGivesACopy) {
  const std::string out = DragFromGtk("files", "/tmp/copied.txt", true);
  ASSERT_FALSE(Seen.States.empty()) << out;
  EXPECT_TRUE(Seen.LastKeys & ksControl);
  EXPECT_EQ(Seen.Drops, 1);
  EXPECT_NE(out.find("end 2 1"), std::string::npos) << out;
}

// Text from GTK arrives as its lines.
TEST_F(DragDropX11, TextFromAGtkSourceArrivesAsLines) {
  const std::string out = DragFromGtk("text", "first line\nsecond \xc3\xa9\n", false);
  ASSERT_EQ(Seen.Drops, 1) << out;
  EXPECT_EQ(Seen.Names, (std::vector<core::UString>{u"first line", u"second \u00e9", u""}));
}

// Without an OnDrop handler the drop is refused, and the source sees that.
TEST_F(DragDropX11, WithoutOnDropTheSourceSeesTheDropRefused) {
  Target->OnDrop = nullptr;
  const std::string out = DragFromGtk("files", "/tmp/refused.txt", false);
  ASSERT_FALSE(Seen.States.empty()) << out;
  EXPECT_EQ(Seen.Drops, 0);
  EXPECT_TRUE(out.find("failed ") != std::string::npos || out.find(" 0\n") != std::string::npos) << out;
}

// Hostile sources: too much data, no files, NUL names, no answer, a source
// that is gone. Each ends bounded, with nothing wrong delivered.
TEST_F(DragDropX11, HostileSourcesAreBounded) {
  struct TCase {
    const char* Mode;
    bool Data;
    std::vector<core::UString> Names;
    uint8_t StateAfter;
    int32_t Leaves;
  };
  for (const TCase& t : {TCase{"big", false, {}, 3, 0}, TCase{"http", false, {}, 3, 0},
                         TCase{"nul", true, {u"/tmp/good"}, 3, 0}, TCase{"silent", false, {}, 0, 1},
                         TCase{"vanish", false, {}, 0, 1}}) {
    SCOPED_TRACE(t.Mode);
    Seen = TSeen{};
    std::filesystem::remove(Dir + "/out");
    const auto start = Clock::now();
    const std::string out = DragFromXlib(t.Mode, 25000);
    // The drop and what follows it end within the bounds of the reads.
    PumpUntil([&] { return Seen.Drops == 1 && (t.Leaves == 0 || Seen.Leaves == t.Leaves); }, 12000);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(out.find("status 1 1"), std::string::npos) << out;
    EXPECT_EQ(Seen.Drops, 1) << out;
    EXPECT_EQ(Seen.DataRead, t.Data);
    EXPECT_EQ(Seen.Names, t.Names);
    EXPECT_EQ(Target->State, t.StateAfter);
    EXPECT_EQ(Seen.Leaves, t.Leaves);
    if (std::string(t.Mode) == "nul" || std::string(t.Mode) == "http") {
      EXPECT_NE(out.find(t.Data ? "finished 1" : "finished 0"), std::string::npos) << out;
    }
    Reap(Source);
  }
}

// A second source entering while the first one's drag is over the window
// (the first never left): the first drag ends as a leave before the second
// one's, whose drop is the one delivered.
TEST_F(DragDropX11, ASecondSourceEndsTheFirstDragAsALeave) {
  const std::string out = DragFromXlib("twice", 20000);
  PumpUntil([&] { return Seen.Drops == 1; }, 5000);
  EXPECT_EQ(Seen.States, (std::vector<int>{1, 1})) << out;
  EXPECT_EQ(Seen.Leaves, 1) << out;
  EXPECT_EQ(Seen.Drops, 1) << out;
  EXPECT_EQ(Seen.Names, (std::vector<core::UString>{u"/tmp/second"}));
  EXPECT_NE(out.find("finished 1"), std::string::npos) << out;
}

// Drops the window never accepted: one with no position before it, one
// after the target refused every position. Neither reaches OnDrop; the
// source hears the drop refused, and a drag that was over the window ends
// as a leave.
TEST_F(DragDropX11, ADropTheTargetDidNotAcceptIsRefused) {
  struct TCase {
    const char* Mode;
    bool Refusing;
    int32_t Leaves;
  };
  for (const TCase& t : {TCase{"blind", false, 0}, TCase{"http", true, 1}}) {
    SCOPED_TRACE(t.Mode);
    Seen = TSeen{};
    std::filesystem::remove(Dir + "/out");
    if (t.Refusing) {
      Target->OnDragOver = nullptr;
      Target->SetAllowedEffects(deLink);  // the source offers copy alone
    }
    const std::string out = DragFromXlib(t.Mode, 15000);
    Pump(300);
    if (t.Refusing) {
      EXPECT_NE(out.find("status 0"), std::string::npos) << out;
    }
    EXPECT_EQ(Seen.Drops, 0) << out;
    EXPECT_NE(out.find("finished 0"), std::string::npos) << out;
    EXPECT_EQ(Target->State, 0);
    EXPECT_EQ(Seen.Leaves, t.Leaves);
    Reap(Source);
  }
}

// A source that answers a drop's request only after the target gave up on
// it, while a second drag asks for its data: the late answer is not taken
// for the second drop's.
TEST_F(DragDropX11, ALateAnswerIsNotTakenForTheNextDrop) {
  const std::string out = DragFromXlib("late", 20000);
  PumpUntil([&] { return Seen.Drops == 2; }, 5000);
  EXPECT_EQ(Seen.Drops, 2) << out;
  EXPECT_EQ(Seen.Leaves, 1) << out;  // the first drop's source went silent
  EXPECT_EQ(Seen.Names, (std::vector<core::UString>{u"/tmp/fresh"})) << out;
  EXPECT_NE(out.find("finished 1"), std::string::npos) << out;
}

// Messages naming a window that does not exist: the errors they cause are
// passed over, nothing is delivered from the window, and the target takes
// the next drag as before.
TEST_F(DragDropX11, MessagesFromNoWindowAreHarmless) {
  const uint64_t errors = platform::X11ErrorCount();
  std::string out = DragFromXlib("bogus", 15000);
  Pump(300);
  EXPECT_GT(platform::X11ErrorCount(), errors) << out;
  Reap(Source);
  Seen = TSeen{};
  std::filesystem::remove(Dir + "/out");
  out = DragFromXlib("nul", 15000);
  PumpUntil([&] { return Seen.Drops == 1; }, 5000);
  EXPECT_EQ(Seen.Names, (std::vector<core::UString>{u"/tmp/good"})) << out;
}

}  // namespace
}  // namespace os
