#include "platform/window/input_messages.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"
#include "platform/window/window_system.h"

namespace platform {
namespace {

TEST(InputParams, KeyParamBits) {
  struct TCase {
    uint32_t Repeat, Scan;
    bool Extended, Alt, WasDown, Releasing;
    uint32_t Param;
  };
  const TCase cases[] = {
      {1, 0x1E, false, false, false, false, 0x001E0001u},         // 'A' pressed
      {1, 0x1E, false, false, true, true, 0xC01E0001u},           // 'A' released
      {3, 0x4D, true, false, true, false, 0x414D0003u},           // right arrow, held
      {1, 0x38, false, true, false, false, 0x20380001u},          // Alt pressed
      {0x12345, 0x1FF, false, false, false, false, 0x00FF2345u},  // fields clipped to their bits
  };
  for (const TCase& c : cases)
    EXPECT_EQ(uint32_t(KeyParam(c.Repeat, c.Scan, c.Extended, c.Alt, c.WasDown, c.Releasing)), c.Param)
        << std::hex << c.Param;
}

TEST(InputParams, WheelParamHoldsSignedDistanceHighAndFlagsLow) {
  EXPECT_EQ(WheelParam(120, 0), 0x00780000u);
  EXPECT_EQ(WheelParam(-120, MK_CONTROL), 0xFF880008u);
  EXPECT_EQ(WheelParam(-240, MK_LBUTTON | MK_SHIFT), 0xFF100005u);
  EXPECT_EQ(WheelParam(1 << 20, 0), 0x7FFF0000u);
}

TEST(DoubleClicks, PairsWithinTimeAndBoxOnTheSameWindowAndButtonOnly) {
  struct TCase {
    const char* Name;
    TWindowHandle Window;
    uint32_t Message;
    TWindowPoint Point;
    uint32_t Time;
    bool Wants;
    uint32_t Expected;
  };
  const TWindowHandle a = 0x1000, b = 0x1001;
  const TCase cases[] = {
      {"in time and place", a, WM_LBUTTONDOWN, {12, 10}, 400, true, WM_LBUTTONDBLCLK},
      {"too late", a, WM_LBUTTONDOWN, {10, 10}, 501, true, WM_LBUTTONDOWN},
      {"too far", a, WM_LBUTTONDOWN, {13, 10}, 100, true, WM_LBUTTONDOWN},
      {"too far down", a, WM_LBUTTONDOWN, {10, 7}, 100, true, WM_LBUTTONDOWN},
      {"other window", b, WM_LBUTTONDOWN, {10, 10}, 100, true, WM_LBUTTONDOWN},
      {"other button", a, WM_RBUTTONDOWN, {10, 10}, 100, true, WM_RBUTTONDOWN},
      {"class without double clicks", a, WM_LBUTTONDOWN, {10, 10}, 100, false, WM_LBUTTONDOWN},
      {"right button", a, WM_RBUTTONDOWN, {10, 10}, 0, true, WM_RBUTTONDBLCLK},
  };
  for (const TCase& c : cases) {
    TDoubleClickTracker tracker;
    const uint32_t first =
        c.Message == WM_RBUTTONDOWN && c.Window == a && c.Time == 100 ? WM_LBUTTONDOWN : c.Message;
    EXPECT_EQ(tracker.Press(a, first, 0, {10, 10}, 1000, c.Wants), first) << c.Name;
    EXPECT_EQ(tracker.Press(c.Window, c.Message, 0, c.Point, 1000 + c.Time, c.Wants), c.Expected) << c.Name;
  }
  // A double click starts a new pair: the third press is a plain one.
  TDoubleClickTracker tracker;
  EXPECT_EQ(tracker.Press(a, WM_LBUTTONDOWN, 0, {0, 0}, 0, true), WM_LBUTTONDOWN);
  EXPECT_EQ(tracker.Press(a, WM_LBUTTONDOWN, 0, {0, 0}, 10, true), WM_LBUTTONDBLCLK);
  EXPECT_EQ(tracker.Press(a, WM_LBUTTONDOWN, 0, {0, 0}, 20, true), WM_LBUTTONDOWN);
  // The two extra buttons share one message and are told apart by their flag.
  EXPECT_EQ(tracker.Press(a, WM_XBUTTONDOWN, MK_XBUTTON1, {0, 0}, 1000, true), WM_XBUTTONDOWN);
  EXPECT_EQ(tracker.Press(a, WM_XBUTTONDOWN, MK_XBUTTON2, {0, 0}, 1010, true), WM_XBUTTONDOWN);
}

struct TGot {
  TWindowHandle Window;
  uint32_t Message;
  uint64_t WParam;
  int64_t LParam;
  uint32_t Held = 0;  // HeldModifiers() as the message was handled
};
std::vector<TGot> g_Got;

intptr_t RecordingProc(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  if ((Message >= WM_KEYDOWN && Message <= WM_SYSCHAR) ||
      (Message >= WM_MOUSEFIRST && Message <= WM_MOUSEHWHEEL))
    g_Got.push_back({Window, Message, WParam, LParam, HeldModifiers()});
  return DefWindowProc(Window, Message, WParam, LParam);
}

TEST(TranslateMessage, TheKeyThatTypedTextPostsItsCharactersOnce) {
  auto loop = NewHeadlessEventLoop();
  SetThreadQueue(loop.get());
  ASSERT_NE(RegisterWindowClass({u"TTypingTest", 0, &RecordingProc}), 0);
  TCreateWindowArgs args;
  args.ClassName = u"TTypingTest";
  const TWindowHandle window = CreateWindowEx(args);
  ASSERT_NE(window, 0u);
  const TLoopMessage key{WM_KEYDOWN, 'E', KeyParam(1, 0x12, false, false, false, false), window};
  SetTypedText(key, u"\u00e9\U0001F600");
  TLoopMessage other = key;
  other.WParam = 'F';
  EXPECT_FALSE(TranslateMessage(other));
  EXPECT_TRUE(TranslateMessage(key));
  EXPECT_FALSE(TranslateMessage(key));  // once only
  g_Got.clear();
  TLoopMessage m;
  while (loop->PeekMessage(m)) DispatchMessage(m);
  ASSERT_EQ(g_Got.size(), 3u);
  EXPECT_EQ(g_Got[0].Message, WM_CHAR);
  EXPECT_EQ(g_Got[0].WParam, 0xE9u);
  EXPECT_EQ(g_Got[0].LParam, key.LParam);
  EXPECT_EQ(g_Got[1].WParam, 0xD83Du);
  EXPECT_EQ(g_Got[2].WParam, 0xDE00u);
  const TLoopMessage altKey{WM_SYSKEYDOWN, 'E', KeyParam(1, 0x12, false, true, false, false), window};
  SetTypedText(altKey, u"e");
  EXPECT_TRUE(TranslateMessage(altKey));
  g_Got.clear();
  while (loop->PeekMessage(m)) DispatchMessage(m);
  ASSERT_EQ(g_Got.size(), 1u);
  EXPECT_EQ(g_Got[0].Message, WM_SYSCHAR);
  DestroyWindow(window);
  UnregisterWindowClass(u"TTypingTest");
  SetThreadQueue(nullptr);
}

// A burst of input (a press and its release queued before the press is
// handled): the press's characters still come before the release, and a
// press typing two units keeps their order.
TEST(TranslateMessage, CharactersComeBeforeInputQueuedBehindTheirKey) {
  auto loop = NewHeadlessEventLoop();
  SetThreadQueue(loop.get());
  ASSERT_NE(RegisterWindowClass({u"TTypingBurst", 0, &RecordingProc}), 0);
  TCreateWindowArgs args;
  args.ClassName = u"TTypingBurst";
  const TWindowHandle window = CreateWindowEx(args);
  ASSERT_NE(window, 0u);
  const TLoopMessage key{WM_KEYDOWN, 'E', KeyParam(1, 0x12, false, false, false, false), window};
  ASSERT_TRUE(loop->PostMessage(key));
  ASSERT_TRUE(loop->PostMessage({WM_KEYUP, 'E', KeyParam(1, 0x12, false, false, true, true), window}));
  g_Got.clear();
  TLoopMessage m;
  while (loop->PeekMessage(m)) {
    if (m.Message == WM_KEYDOWN) SetTypedText(m, u"\U0001F600");
    TranslateMessage(m);
    DispatchMessage(m);
  }
  ASSERT_EQ(g_Got.size(), 4u);
  EXPECT_EQ(g_Got[0].Message, WM_KEYDOWN);
  EXPECT_EQ(g_Got[1].Message, WM_CHAR);
  EXPECT_EQ(g_Got[1].WParam, 0xD83Du);
  EXPECT_EQ(g_Got[2].Message, WM_CHAR);
  EXPECT_EQ(g_Got[2].WParam, 0xDE00u);
  EXPECT_EQ(g_Got[3].Message, WM_KEYUP);
  DestroyWindow(window);
  UnregisterWindowClass(u"TTypingBurst");
  SetThreadQueue(nullptr);
}

// Real input from an X server: xdotool presses buttons, keys and the wheel
// over SDL windows; the loop hands them on as window messages.
class XInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Server.Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", Server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(StartSdlBackend());
    Loop = NewEventLoop();
    SetThreadQueue(Loop.get());
    ASSERT_NE(RegisterWindowClass({u"TDoubleClicking", CS_DBLCLKS, &RecordingProc}), 0);
    ASSERT_NE(RegisterWindowClass({u"TSingleClicking", 0, &RecordingProc}), 0);
    g_Got.clear();
  }
  void TearDown() override {
    for (const TWindowHandle w : Windows) DestroyWindow(w);
    UnregisterWindowClass(u"TDoubleClicking");
    UnregisterWindowClass(u"TSingleClicking");
    SetThreadQueue(nullptr);
    Loop.reset();
    StopSdlBackend();
  }
  TWindowHandle Make(const char16_t* Class, int32_t X, int32_t Y) {
    TCreateWindowArgs args;
    args.ClassName = Class;
    args.Style = WS_VISIBLE | WS_POPUP;
    args.X = X;
    args.Y = Y;
    args.Width = 200;
    args.Height = 150;
    const TWindowHandle w = CreateWindowEx(args);
    Windows.push_back(w);
    Pump(300);
    return w;
  }
  // Runs xdotool while the loop goes on taking events, as a program's loop would.
  void Run(const std::string& Args) {
    const std::string command = "DISPLAY=" + Server.Display() + " xdotool " + Args + " >/dev/null 2>&1";
    std::atomic<int> status{-1};
    std::atomic<bool> done{false};
    std::thread tool([&] {
      status.store(std::system(command.c_str()));
      done.store(true);
    });
    while (!done.load()) Pump(10);
    tool.join();
    ASSERT_EQ(status.load(), 0) << command;
  }
  // Runs xdotool while the loop takes nothing: its events wait, all queued
  // together, as behind a busy program's loop.
  void RunBatched(const std::string& Args) {
    const std::string command = "DISPLAY=" + Server.Display() + " xdotool " + Args + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  void Pump(int Ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    TLoopMessage m;
    while (std::chrono::steady_clock::now() < end)
      if (Loop->WaitMessage(m, 10)) {
        TranslateMessage(m);
        DispatchMessage(m);
      }
  }
  // The received messages other than moves (only mouse ones with Mouse), waiting until Count are there.
  std::vector<TGot> Wait(size_t Count, bool Mouse = false) {
    std::vector<TGot> got;
    for (int i = 0; i < 200; ++i) {
      Pump(20);
      got.clear();
      for (const TGot& g : g_Got)
        if (g.Message != WM_MOUSEMOVE && (!Mouse || g.Message >= WM_MOUSEFIRST)) got.push_back(g);
      if (got.size() >= Count) break;
    }
    Pump(100);  // late extras would show
    got.clear();
    for (const TGot& g : g_Got)
      if (g.Message != WM_MOUSEMOVE && (!Mouse || g.Message >= WM_MOUSEFIRST)) got.push_back(g);
    return got;
  }
  std::string Xid(TWindowHandle W) { return std::to_string(X11WindowOf(W)); }

  testing_support::TXvfb Server;
  std::unique_ptr<TEventLoop> Loop;
  std::vector<TWindowHandle> Windows;
};

TEST_F(XInput, ClicksCarryButtonFlagsAndClientPositions) {
  const TWindowHandle w = Make(u"TSingleClicking", 100, 100);
  Run("mousemove 150 130");
  Pump(200);
  bool moved = false;
  for (const TGot& g : g_Got) moved |= g.Message == WM_MOUSEMOVE && g.LParam == MakePointParam(50, 30);
  EXPECT_TRUE(moved);
  g_Got.clear();
  Run("click 1 click 3");
  Run("keydown shift click 2 keyup shift");
  const std::vector<TGot> got = Wait(6, true);
  ASSERT_EQ(got.size(), 6u);
  const uint32_t messages[] = {WM_LBUTTONDOWN, WM_LBUTTONUP,   WM_RBUTTONDOWN,
                               WM_RBUTTONUP,   WM_MBUTTONDOWN, WM_MBUTTONUP};
  const uint64_t flags[] = {MK_LBUTTON, 0, MK_RBUTTON, 0, MK_MBUTTON | MK_SHIFT, MK_SHIFT};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(got[i].Window, w);
    EXPECT_EQ(got[i].Message, messages[i]) << i;
    EXPECT_EQ(got[i].WParam, flags[i]) << i;
    EXPECT_EQ(got[i].LParam, MakePointParam(50, 30)) << i;
  }
}

TEST_F(XInput, APositionLeftOfTheWindowIsNegativeInSixteenBits) {
  const TWindowHandle w = Make(u"TSingleClicking", 100, 100);
  Run("mousemove 150 130 click 1");
  ASSERT_EQ(Wait(2).size(), 2u);
  SetCapture(w);
  g_Got.clear();
  // The pointer grab of a held button keeps the events coming to the window outside it.
  Run("mousedown 1 mousemove 90 95 mouseup 1");
  Pump(300);
  bool outside = false;
  for (const TGot& g : g_Got)
    if (g.Message == WM_MOUSEMOVE && g.LParam == MakePointParam(-10, -5)) {
      outside = true;
      EXPECT_EQ(PointOfParam(g.LParam), (TWindowPoint{-10, -5}));
      EXPECT_EQ(uint32_t(g.LParam), 0xFFFBFFF6u);
    }
  EXPECT_TRUE(outside);
  ReleaseCapture();
}

// A child holding the capture gets the mouse wherever the pointer is over
// its top-level window, in its own client coordinates; without the capture
// the window under the pointer does.
TEST_F(XInput, TheCaptureOfAChildTakesTheMouseOutsideIt) {
  const TWindowHandle top = Make(u"TSingleClicking", 100, 100);
  TCreateWindowArgs args;
  args.ClassName = u"TSingleClicking";
  args.Style = WS_VISIBLE | WS_CHILD;
  args.Parent = top;
  args.X = 10;
  args.Y = 10;
  args.Width = 40;
  args.Height = 20;
  const TWindowHandle child = CreateWindowEx(args);
  ASSERT_NE(child, 0u);
  Run("mousemove 120 115 mousedown 1");
  ASSERT_EQ(Wait(1, true).size(), 1u);
  EXPECT_EQ(g_Got.back().Window, child);
  SetCapture(child);
  g_Got.clear();
  Run("mousemove 250 200 mouseup 1");
  std::vector<TGot> got = Wait(1, true);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Message, WM_LBUTTONUP);
  EXPECT_EQ(got[0].Window, child);
  EXPECT_EQ(got[0].LParam, MakePointParam(140, 90));  // (250, 200) - the child's origin (110, 110)
  ReleaseCapture();
  g_Got.clear();
  Run("click 1");
  got = Wait(2, true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Window, top);
  EXPECT_EQ(got[1].LParam, MakePointParam(150, 100));
}

TEST_F(XInput, ADoubleClickOnlyForAClassThatAsksForIt) {
  Make(u"TDoubleClicking", 100, 100);
  Make(u"TSingleClicking", 400, 100);
  Run("mousemove 150 130 click --repeat 2 --delay 80 1");
  std::vector<TGot> got = Wait(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Message, WM_LBUTTONDOWN);
  EXPECT_EQ(got[2].Message, WM_LBUTTONDBLCLK);
  EXPECT_EQ(got[2].WParam, MK_LBUTTON);
  EXPECT_EQ(got[2].LParam, MakePointParam(50, 30));
  EXPECT_EQ(got[3].Message, WM_LBUTTONUP);
  g_Got.clear();
  Run("mousemove 450 130 click --repeat 2 --delay 80 1");
  got = Wait(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2].Message, WM_LBUTTONDOWN);
  // Slower than the double-click time: two single clicks on the asking class too.
  g_Got.clear();
  Run("mousemove 150 130 click --repeat 2 --delay 700 1");
  got = Wait(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2].Message, WM_LBUTTONDOWN);
}

TEST_F(XInput, KeysCarryVirtualKeysAndScanBitsAndTypeCharacters) {
  const TWindowHandle w = Make(u"TSingleClicking", 100, 100);
  Run("mousemove 150 130 windowfocus --sync " + Xid(w));
  Pump(200);
  g_Got.clear();
  Run("key a key Right key shift+b");
  const std::vector<TGot> got = Wait(10);
  ASSERT_EQ(got.size(), 10u);
  const TGot expected[] = {
      {w, WM_KEYDOWN, 'A', KeyParam(1, 0x1E, false, false, false, false)},
      {w, WM_CHAR, 'a', KeyParam(1, 0x1E, false, false, false, false)},
      {w, WM_KEYUP, 'A', KeyParam(1, 0x1E, false, false, true, true)},
      {w, WM_KEYDOWN, 0x27, KeyParam(1, 0x4D, true, false, false, false)},
      {w, WM_KEYUP, 0x27, KeyParam(1, 0x4D, true, false, true, true)},
      {w, WM_KEYDOWN, 0x10, KeyParam(1, 0x2A, false, false, false, false)},
      {w, WM_KEYDOWN, 'B', KeyParam(1, 0x30, false, false, false, false)},
      {w, WM_CHAR, 'B', KeyParam(1, 0x30, false, false, false, false)},
      // xdotool lets Shift go first.
      {w, WM_KEYUP, 0x10, KeyParam(1, 0x2A, false, false, true, true)},
      {w, WM_KEYUP, 'B', KeyParam(1, 0x30, false, false, true, true)},
  };
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(got[i].Window, expected[i].Window) << i;
    EXPECT_EQ(got[i].Message, expected[i].Message) << i;
    EXPECT_EQ(got[i].WParam, expected[i].WParam) << i;
    EXPECT_EQ(uint32_t(got[i].LParam), uint32_t(expected[i].LParam)) << std::hex << i;
  }
}

// Keys go to the focus window inside the top-level window that has the keyboard.
TEST_F(XInput, KeysGoToTheFocusedChild) {
  const TWindowHandle w = Make(u"TSingleClicking", 100, 100);
  TCreateWindowArgs args;
  args.ClassName = u"TSingleClicking";
  args.Style = WS_CHILD | WS_VISIBLE;
  args.Parent = w;
  args.X = 10;
  args.Y = 10;
  args.Width = args.Height = 50;
  const TWindowHandle child = CreateWindowEx(args);
  ASSERT_NE(child, 0u);
  SetFocus(child);
  Run("mousemove 150 130 windowfocus --sync " + Xid(w));
  Pump(200);
  g_Got.clear();
  Run("key a");
  std::vector<TGot> got = Wait(3);
  ASSERT_EQ(got.size(), 3u);
  const uint32_t messages[] = {WM_KEYDOWN, WM_CHAR, WM_KEYUP};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].Window, child) << i;
    EXPECT_EQ(got[i].Message, messages[i]) << i;
  }
  // Without the focus the top-level window takes them again.
  SetFocus(0);
  g_Got.clear();
  Run("key b");
  got = Wait(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Window, w);
  EXPECT_EQ(got[0].Message, WM_KEYDOWN);
}

TEST_F(XInput, AnAltKeyIsASystemKey) {
  const TWindowHandle w = Make(u"TSingleClicking", 100, 100);
  Run("mousemove 150 130 windowfocus --sync " + Xid(w));
  Pump(200);
  g_Got.clear();
  Run("key alt+x");
  std::vector<TGot> got = Wait(4);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0].Message, WM_SYSKEYDOWN);
  EXPECT_EQ(got[0].WParam, 0x12u);
  EXPECT_EQ(uint32_t(got[0].LParam), uint32_t(KeyParam(1, 0x38, false, true, false, false)));
  EXPECT_EQ(got[1].Message, WM_SYSKEYDOWN);
  EXPECT_EQ(got[1].WParam, uint64_t('X'));
  EXPECT_EQ(uint32_t(got[1].LParam), uint32_t(KeyParam(1, 0x2D, false, true, false, false)));
}

// The key downs and characters received, as the decoders read them: K a
// key down, S a system key down, C a character, Y a system character, each
// with its wParam in hex; a key down adds ^ while Ctrl is held and ! for
// the Alt bit of its lParam. Ups are left out.
std::string Trace(const std::vector<TGot>& Got) {
  std::string out;
  char buffer[32];
  for (const TGot& g : Got) {
    const char kind = g.Message == WM_KEYDOWN      ? 'K'
                      : g.Message == WM_SYSKEYDOWN ? 'S'
                      : g.Message == WM_CHAR       ? 'C'
                      : g.Message == WM_SYSCHAR    ? 'Y'
                                                   : 0;
    if (!kind) continue;
    std::snprintf(buffer, sizeof buffer, "%s%c%02X", out.empty() ? "" : " ", kind, unsigned(g.WParam));
    out += buffer;
    if (kind == 'K' || kind == 'S') {
      if (g.Held & 8) out += '^';
      if (uint64_t(g.LParam) >> 29 & 1) out += '!';
    }
  }
  return out;
}

// Keys typed on the us, de, fr and ru layouts: control keys type their
// control characters, AltGr is Ctrl+Alt and types, the letters of a
// non-Latin layout have the virtual key of their position, and the keypad
// without Num Lock navigates.
TEST_F(XInput, KeysOfEveryLayoutReachTheWindowAsTheDecodersExpect) {
  struct TCase {
    const char* Layout;
    const char* Keys;  // xdotool's words
    const char* Expected;
  };
  const TCase cases[] = {
      {"us", "key Tab", "K09 C09"},
      {"us", "key shift+Tab", "K10 K09 C09"},
      {"us", "key ctrl+Tab", "K11^ K09^ C09"},
      {"us", "key Return", "K0D C0D"},
      {"us", "key Escape", "K1B C1B"},
      {"us", "key BackSpace", "K08 C08"},
      {"us", "key ctrl+a", "K11^ K41^ C01"},
      {"us", "key ctrl+h", "K11^ K48^ C08"},
      {"us", "key ctrl+z", "K11^ K5A^ C1A"},
      {"us", "key ctrl+bracketleft", "K11^ KDB^ C1B"},
      {"us", "key ctrl+1", "K11^ K31^"},
      {"us", "key alt+x", "S12! S58! Y78"},
      // No AltGr on us: right Alt is Alt (xdotool presses the left one first).
      {"us", "keydown Alt_R key x keyup Alt_R", "S12! S12! S58! Y78"},
      {"us", "key KP_End KP_Down KP_Next KP_Left KP_Begin KP_Right KP_Home KP_Up KP_Prior KP_Insert KP_Delete",
       "K23 K28 K22 K25 K0C K27 K24 K26 K21 K2D K2E"},
      {"de", "type \"äöüß\"", "KDE CE4 KBA CF6 KDB CFC KBD CDF"},
      {"de", "type @", "K12^! K51^! C40"},
      {"de", "key dead_acute e", "KBB K45 CE9"},  // the dead key types nothing of its own
      {"de", "type €", "K12^! K45^! C20AC"},
      {"de", "type {", "K12^! K37^! C7B"},
      {"de", "type [", "K12^! K38^! C5B"},
      {"de", "type ]", "K12^! K39^! C5D"},
      {"de", "type }", "K12^! K30^! C7D"},
      {"de", "type '\\'", "K12^! KBD^! C5C"},
      {"de", "type '|'", "K12^! KE2^! C7C"},
      {"de", "type '~'", "K12^! KDD^! C7E"},
      {"de", "key ctrl+z", "K11^ K5A^ C1A"},  // a Latin letter's own key, wherever the layout puts it
      {"fr", "type \"àçé\"", "K30 CE0 K39 CE7 K32 CE9"},
      {"fr", "type '@#{[|'", "K12^! K30^! C40 K12^! K33^! C23 K12^! K34^! C7B K12^! K35^! C5B K12^! K36^! C7C"},
      // Alt and 0233 on the keypad, Num Lock on (the keypad's first-level names: for
      // the digits' own names xdotool would press Num Lock around each).
      {"fr", "key Num_Lock keydown alt key KP_Insert KP_Down KP_Next KP_Next keyup alt key Num_Lock",
       "K90 S12! S60! S62! S63! S63! CE9 K90"},
      {"ru", "key Cyrillic_es", "K43 C441"},
      {"ru", "key ctrl+Cyrillic_es ctrl+Cyrillic_em ctrl+Cyrillic_ya", "K11^ K43^ C03 K11^ K56^ C16 K11^ K5A^ C1A"},
  };
  const TWindowHandle w = Make(u"TSingleClicking", 100, 100);
  Run("mousemove 150 130 windowfocus --sync " + Xid(w));
  std::string layout;
  for (const TCase& c : cases) {
    if (layout != c.Layout) {
      layout = c.Layout;
      ASSERT_EQ(std::system(("setxkbmap -display " + Server.Display() + " " + layout).c_str()), 0) << layout;
      Pump(300);  // SDL takes the new keymap with the server's notice
    }
    g_Got.clear();
    Run(c.Keys);
    Pump(300);
    EXPECT_EQ(Trace(g_Got), c.Expected) << c.Layout << ": " << c.Keys;
  }
}

// A character typed as Alt and keypad digits comes before the keys typed
// after it, however many wait together.
TEST_F(XInput, AnAltKeypadCharacterKeepsItsPlaceInABurst) {
  const TWindowHandle w = Make(u"TSingleClicking", 100, 100);
  Run("mousemove 150 130 windowfocus --sync " + Xid(w));
  Pump(200);
  g_Got.clear();
  RunBatched("keydown alt key --delay 0 KP_0 KP_2 KP_3 KP_3 keyup alt type --delay 0 ab");
  Pump(500);
  std::u16string got;
  for (const TGot& g : g_Got)
    if (g.Message == WM_CHAR) got += char16_t(g.WParam);
  EXPECT_TRUE(got == u"\u00e9ab") << got.size();
}

// A fast burst of typing, umlauts and AltGr characters among plain ones,
// reaches the window in the order typed.
TEST_F(XInput, ABurstOfTypingArrivesInOrder) {
  const TWindowHandle w = Make(u"TSingleClicking", 100, 100);
  Run("mousemove 150 130 windowfocus --sync " + Xid(w));
  ASSERT_EQ(std::system(("setxkbmap -display " + Server.Display() + " de").c_str()), 0);
  Pump(300);
  std::u16string text;
  const std::u16string pieces[] = {u"abc", u"ä", u"XYZ", u"ö", u"12", u"ü@", u"ß", u"{}", u"Ö", u" qw"};
  while (text.size() < 200)
    for (const std::u16string& p : pieces) text += p;
  text.resize(200);
  std::string utf8;
  for (const char16_t c : text) {
    if (c < 0x80) {
      utf8 += char(c);
    } else {
      utf8 += char(0xC0 | c >> 6);
      utf8 += char(0x80 | (c & 0x3F));
    }
  }
  g_Got.clear();
  RunBatched("type --delay 0 '" + utf8 + "'");
  Pump(500);
  std::u16string got;
  for (const TGot& g : g_Got)
    if (g.Message == WM_CHAR) got += char16_t(g.WParam);
  EXPECT_EQ(got.size(), text.size());
  std::string gotUtf8;
  for (const char16_t c : got) gotUtf8 += c < 0x80 ? std::string(1, char(c)) : "<" + std::to_string(c) + ">";
  EXPECT_TRUE(got == text) << "out of order: " << gotUtf8;
}

// Text the input method composes arrives without a key of its own (the
// keys that made it were taken by the method): it keeps its place among the
// plain keys typed around it, however many wait together.
TEST_F(XInput, ComposedTextKeepsItsPlaceInABurst) {
  struct TCase {
    const char* Layout;  // setxkbmap's words
    const char* Keys;    // xdotool's words, typed in one go
    const char16_t* Expected;
  };
  const TCase cases[] = {
      {"de", "key --delay 0 a dead_acute e b dead_acute e c dead_grave a d", u"a\u00e9b\u00e9c\u00e0d"},
      {"de -option compose:ralt", "key --delay 0 a Multi_key o c b Multi_key o c d Multi_key a e f",
       u"a\u00a9b\u00a9d\u00e6f"},
  };
  const TWindowHandle w = Make(u"TSingleClicking", 100, 100);
  Run("mousemove 150 130 windowfocus --sync " + Xid(w));
  for (const TCase& c : cases) {
    ASSERT_EQ(std::system(("setxkbmap -display " + Server.Display() + " " + c.Layout).c_str()), 0) << c.Layout;
    Pump(300);
    g_Got.clear();
    RunBatched(c.Keys);
    Pump(500);
    std::u16string got;
    for (const TGot& g : g_Got)
      if (g.Message == WM_CHAR) got += char16_t(g.WParam);
    std::string shown;
    for (const char16_t ch : got) shown += ch < 0x80 ? std::string(1, char(ch)) : "<" + std::to_string(ch) + ">";
    EXPECT_TRUE(got == c.Expected) << c.Keys << ": " << shown;
  }
  ASSERT_EQ(std::system(("setxkbmap -display " + Server.Display() + " -option '' us").c_str()), 0);
}

TEST_F(XInput, TheWheelGivesOneTwentyPerNotchAndTheDesktopPosition) {
  const TWindowHandle w = Make(u"TSingleClicking", 100, 100);
  Run("mousemove 150 130 windowfocus --sync " + Xid(w));
  Pump(200);
  g_Got.clear();
  Run("click 4 click 5 keydown ctrl click 5 keyup ctrl click 7");
  std::vector<TGot> got;
  for (const TGot& g : Wait(4, true))
    if (g.Message == WM_MOUSEWHEEL || g.Message == WM_MOUSEHWHEEL) got.push_back(g);
  ASSERT_EQ(got.size(), 4u);
  const uint32_t messages[] = {WM_MOUSEWHEEL, WM_MOUSEWHEEL, WM_MOUSEWHEEL, WM_MOUSEHWHEEL};
  const uint64_t params[] = {WheelParam(120, 0), WheelParam(-120, 0), WheelParam(-120, MK_CONTROL),
                             WheelParam(120, 0)};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].Window, w);
    EXPECT_EQ(got[i].Message, messages[i]) << i;
    EXPECT_EQ(got[i].WParam, params[i]) << std::hex << i;
    EXPECT_EQ(got[i].LParam, MakePointParam(150, 130)) << i;
  }
}

// A window made hidden is a bare handle; shown later it becomes a window of
// the X server and takes input like one made visible.
TEST_F(XInput, AWindowMadeHiddenTakesClicksOnceShown) {
  TCreateWindowArgs args;
  args.ClassName = u"TSingleClicking";
  args.Style = WS_POPUP;
  args.X = args.Y = 100;
  args.Width = 200;
  args.Height = 150;
  const TWindowHandle w = CreateWindowEx(args);
  ASSERT_NE(w, 0u);
  Windows.push_back(w);
  EXPECT_EQ(X11WindowOf(w), 0u);
  ShowWindow(w, 5);
  EXPECT_NE(X11WindowOf(w), 0u);
  Pump(300);
  g_Got.clear();
  Run("mousemove 150 130 click 1");
  const std::vector<TGot> got = Wait(2, true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Window, w);
  EXPECT_EQ(got[0].Message, WM_LBUTTONDOWN);
  EXPECT_EQ(got[0].LParam, MakePointParam(50, 30));
  EXPECT_EQ(got[1].Message, WM_LBUTTONUP);
}

// Waiting with nothing due wakes the loop only for what arrives: none in
// two seconds, then one post from another thread ends the wait.
TEST_F(XInput, AnIdleLoopWaitsWithoutWaking) {
  Make(u"TSingleClicking", 100, 100);
  Pump(300);
  TLoopMessage m;
  while (Loop->PeekMessage(m)) {
  }
  const uint64_t before = SdlLoopWakeCount();
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Loop->PostMessage({WM_USER + 7, 0, 0});
  });
  ASSERT_TRUE(Loop->WaitMessage(m, -1));
  poster.join();
  EXPECT_EQ(m.Message, WM_USER + 7);
  // The post's own wake only (a loop woken every second would count three).
  EXPECT_EQ(SdlLoopWakeCount() - before, 1u);
}

// Another thread's requests on the loop's X connection (the 3D layer opens
// its display and asks for the monitors on it from render threads) read
// whatever the server has sent with their replies: a post made just before
// such requests still ends the loop's wait. The loop's thread shares one core
// with the posting one at idle priority, so the poster takes the socket's data
// first. In a process of its own (the priority is not always given back).
class XLoopWake : public XInput {};

TEST_F(XLoopWake, APostWakesTheLoopWhileAnotherThreadReadsItsConnection) {
  Make(u"TSingleClicking", 100, 100);
  Pump(300);
  TLoopMessage m;
  while (Loop->PeekMessage(m)) {
  }
  auto* display = static_cast<Display*>(GetWindowBackend().NativeDisplay);
  ASSERT_NE(display, nullptr);
  constexpr int kRounds = 3;
  // Each round the poster posts once the loop waits, then asks the server a
  // few questions on the loop's connection, reading whatever came before
  // their answers. Made before the loop's thread drops its priority (a new
  // thread takes its maker's).
  std::atomic<int> round{0};
  std::thread poster([&] {
    for (int i = 1; i <= kRounds; ++i) {
      while (round.load() < i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Loop->PostMessage({WM_USER + 9, uint64_t(i), 0});
      for (int k = 0; k < 3; ++k) XSync(display, False);
    }
  });
  cpu_set_t all, one;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  pthread_setaffinity_np(poster.native_handle(), sizeof one, &one);
  pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  int policy = 0;
  sched_param was{};
  pthread_getschedparam(pthread_self(), &policy, &was);
  sched_param idle{};
  const bool lowered = pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle) == 0;
  // A wake that went astray leaves the post queued until the wait's time is
  // up; the loop at idle priority is given most of that time to run.
  int late = 0;
  for (int i = 1; i <= kRounds; ++i) {
    round.store(i);
    const auto start = std::chrono::steady_clock::now();
    const bool got = Loop->WaitMessage(m, 6000);
    if (!got || m.Message != WM_USER + 9 || m.WParam != uint64_t(i) ||
        std::chrono::steady_clock::now() - start > std::chrono::milliseconds(5000))
      ++late;
    while (Loop->PeekMessage(m)) {
    }
  }
  round.store(kRounds);
  poster.join();
  pthread_setschedparam(pthread_self(), policy, &was);
  pthread_setaffinity_np(pthread_self(), sizeof all, &all);
  EXPECT_TRUE(lowered);
  EXPECT_EQ(late, 0) << "of " << kRounds << " posts";
}

}  // namespace
}  // namespace platform
