// A window's menu bar on a real X server with a window manager (Xvfb and
// openbox): the bar takes a band at the top of the window and the client
// area starts below it, so a control placed at the client's top rows shows
// whole under the bar and takes the clicks made on it. The screen is read
// with ImageMagick's import and the pointer driven with xdotool; the window's
// place comes from xwininfo, not from this layer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/tests/x11_desktop.h"
#include "platform/fonts/fonts.h"
#include "platform/window/event_loop.h"
#include "platform/window/menus.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"
#include "platform/window/window_manager_hints.h"
#include "platform/window/window_paint.h"
#include "platform/window/window_system.h"
#include "platform/window/windows.h"

namespace platform {
namespace {

using namespace gui::x11_desktop;

// The pictures the test paints, as the screen shows them (0x00RRGGBB).
constexpr uint32_t kFormFill = 0x808080, kControlFill = 0x2266CC;
// The control's place in the form's client area: its top rows.
constexpr TWindowRect kControlRect = {20, 0, 120, 20};

// The points where the control heard a left button press.
std::vector<TWindowPoint> g_ControlPresses;
std::vector<TWindowPoint> g_FormPresses;
std::vector<uint32_t> g_FormSizes;  // WM_SIZE's lParam
// The form's child, painted after the form as a form paints its controls.
TWindowHandle g_Control = 0;

// Fills the window's client area with one colour through the paint path.
void PaintFill(TWindowHandle Window, uint32_t Rgb) {
  TWindowRect client;
  if (!GetClientRect(Window, client) || client.Right <= 0 || client.Bottom <= 0) return;
  std::vector<uint8_t> pixels(size_t(client.Right) * size_t(client.Bottom) * 3);
  for (size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = uint8_t(Rgb), pixels[i + 1] = uint8_t(Rgb >> 8), pixels[i + 2] = uint8_t(Rgb >> 16);
  }
  std::vector<const uint8_t*> rows;
  for (int32_t y = 0; y < client.Bottom; ++y) rows.push_back(pixels.data() + size_t(y) * size_t(client.Right) * 3);
  const TPixelRows source{rows.data(), client.Right, client.Bottom, 3};
  TPaintStruct ps;
  if (THWindowDC dc = BeginPaint(Window, ps)) {
    BlitRowsToWindow(dc, 0, 0, client.Right, client.Bottom, source, 0, 0);
    EndPaint(Window, ps);
  }
}

intptr_t FormProc(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  if (Message == WM_PAINT) {
    PaintFill(Window, kFormFill);
    if (g_Control && InvalidateWindowRect(g_Control, nullptr, false)) UpdateWindow(g_Control);
    return 0;
  }
  if (Message == WM_LBUTTONDOWN) g_FormPresses.push_back(PointOfParam(LParam));
  if (Message == WM_SIZE) g_FormSizes.push_back(uint32_t(LParam));
  return DefWindowProc(Window, Message, WParam, LParam);
}

intptr_t ControlProc(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  if (Message == WM_PAINT) {
    PaintFill(Window, kControlFill);
    return 0;
  }
  if (Message == WM_LBUTTONDOWN) g_ControlPresses.push_back(PointOfParam(LParam));
  return DefWindowProc(Window, Message, WParam, LParam);
}

// The root window's pixels (ImageMagick's import), rows top first.
struct TShot {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  uint32_t At(int32_t X, int32_t Y) const {
    if (X < 0 || Y < 0 || X >= Width || Y >= Height) return 0xFF000000u;
    const size_t i = (size_t(Y) * size_t(Width) + size_t(X)) * 3;
    return uint32_t(Rgb[i]) << 16 | uint32_t(Rgb[i + 1]) << 8 | Rgb[i + 2];
  }
  // The pixels of a desktop rectangle that differ from Rgb.
  int32_t CountOther(const TWindowRect& R, uint32_t Rgb) const {
    int32_t n = 0;
    for (int32_t y = R.Top; y < R.Bottom; ++y)
      for (int32_t x = R.Left; x < R.Right; ++x) n += At(x, y) != Rgb;
    return n;
  }
};
bool ScreenshotRoot(TShot& Shot) {
  const std::string path = "/tmp/xyl_bar_shot_" + std::to_string(getpid()) + ".ppm";
  Shell("import -window root -depth 8 ppm:" + path);
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> Shot.Width >> Shot.Height >> maxValue;
  in.get();
  if (magic != "P6" || maxValue != 255 || Shot.Width <= 0 || Shot.Height <= 0 || Shot.Width > 8192 ||
      Shot.Height > 8192)
    return false;
  Shot.Rgb.resize(size_t(Shot.Width) * size_t(Shot.Height) * 3);
  in.read(reinterpret_cast<char*>(Shot.Rgb.data()), std::streamsize(Shot.Rgb.size()));
  std::remove(path.c_str());
  return bool(in);
}

// The menus' own colour as the screen shows it.
constexpr uint32_t ScreenColour(uint32_t Bgr) {
  return (Bgr & 0xFF) << 16 | (Bgr & 0xFF00) | (Bgr >> 16 & 0xFF);
}

class MenuBarX11 : public ::testing::Test {
 protected:
  static inline testing_support::TXvfb* Server = nullptr;
  static inline TWindowManager* Manager = nullptr;
  static inline bool Ready = false;

  static void SetUpTestSuite() {
    Server = new testing_support::TXvfb;
    if (Server->Display().empty()) return;
    setenv("DISPLAY", Server->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Manager = new TWindowManager(Server->Display());
    Ready = Manager->WaitReady() && StartSdlBackend();
  }
  static void TearDownTestSuite() {
    if (Ready) StopSdlBackend();
    delete Manager;
    delete Server;
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
  }

  void SetUp() override {
    ASSERT_TRUE(Ready) << "Xvfb, openbox or the SDL backend did not start";
    Loop = NewEventLoop();
    SetThreadQueue(Loop.get());
    ASSERT_NE(RegisterWindowClass({u"TBarForm", 0, &FormProc}), 0);
    ASSERT_NE(RegisterWindowClass({u"TBarControl", 0, &ControlProc}), 0);
    g_ControlPresses.clear();
    g_FormPresses.clear();
    g_FormSizes.clear();
  }
  void TearDown() override {
    g_Control = 0;
    if (Form) DestroyWindow(Form);
    if (Bar) DestroyMenu(Bar);
    UnregisterWindowClass(u"TBarControl");
    UnregisterWindowClass(u"TBarForm");
    SetThreadQueue(nullptr);
    Loop.reset();
  }
  void Pump(int32_t Ms) {
    TLoopMessage m;
    for (auto end = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < end;)
      if (Loop->WaitMessage(m, 10)) DispatchMessage(m);
  }
  // A framed form with a bar of two items and the control at its client's top rows.
  void MakeForm() {
    TCreateWindowArgs args;
    args.ClassName = u"TBarForm";
    args.Style = WS_POPUP;
    args.X = 200;
    args.Y = 150;
    args.Width = 320;
    args.Height = 200;
    Form = CreateWindowEx(args);
    ASSERT_NE(Form, 0u);
    ASSERT_TRUE(SetWindowManagerHints(Form, TWindowManagerHints{}));
    TCreateWindowArgs child;
    child.ClassName = u"TBarControl";
    child.Style = WS_CHILD | WS_VISIBLE;
    child.Parent = Form;
    child.X = kControlRect.Left;
    child.Y = kControlRect.Top;
    child.Width = kControlRect.Right - kControlRect.Left;
    child.Height = kControlRect.Bottom - kControlRect.Top;
    Control = CreateWindowEx(child);
    ASSERT_NE(Control, 0u);
    g_Control = Control;
    ShowWindow(Form, 5);
    X = X11WindowOf(Form);
    ASSERT_NE(X, 0u);
    const std::string id = std::to_string(X);
    for (auto end = Clock::now() + std::chrono::seconds(10);
         Clock::now() < end && Shell("xprop -id " + id + " _NET_FRAME_EXTENTS").find('=') == std::string::npos;)
      Pump(50);
    Shell("xdotool windowfocus --sync " + id);
    Pump(300);
    Bar = CreateMenu();
    for (const char16_t* text : {u"File", u"Edit"}) {
      TMenuItemInfo item;
      item.Mask = MIIM_STRING | MIIM_ID;
      item.Id = 7;
      item.TypeData = text;
      ASSERT_TRUE(InsertMenuItemW(Bar, 99, true, item));
    }
    ASSERT_TRUE(SetMenu(Form, Bar));
    Pump(100);
  }
  // Paints the form and the control now and lets the server show it.
  void PaintAll() {
    InvalidateWindowRect(Form, nullptr, false);
    UpdateWindow(Form);
    DrawMenuBar(Form);
    Pump(300);
  }
  // The native window's desktop place as the server has it.
  TWindowPoint ScreenPlace() const {
    return {int32_t(WinInfo(X, "Absolute upper-left X")), int32_t(WinInfo(X, "Absolute upper-left Y"))};
  }

  std::unique_ptr<TEventLoop> Loop;
  TWindowHandle Form = 0, Control = 0;
  HMENU Bar = 0;
  uint64_t X = 0;
};

TEST_F(MenuBarX11, TheClientAreaStartsBelowTheBarAndAControlAtItsTopShowsWholeAndTakesItsClicks) {
  ASSERT_NO_FATAL_FAILURE(MakeForm());
  const int32_t bar = GetSystemMetrics(kSmCyMenu);
  ASSERT_GT(bar, 0);
  EXPECT_EQ(MenuBarHeightOf(Form), bar);
  TWindowRect window, client;
  ASSERT_TRUE(GetWindowRect(Form, window));
  ASSERT_TRUE(GetClientRect(Form, client));
  EXPECT_EQ(client.Bottom, window.Bottom - window.Top - bar);
  EXPECT_EQ(client.Right, window.Right - window.Left);
  // The native window keeps the window's size: the band is inside it.
  EXPECT_EQ(WinInfo(X, "Height"), window.Bottom - window.Top);
  PaintAll();
  const TWindowPoint place = ScreenPlace();
  ASSERT_GE(place.Y, 0);
  TShot shot;
  ASSERT_TRUE(ScreenshotRoot(shot));
  const int32_t width = window.Right - window.Left;
  // The bar's pixels in the band (its right end: no item text there).
  EXPECT_EQ(shot.CountOther({place.X + width - 60, place.Y, place.X + width, place.Y + bar},
                            ScreenColour(kMenuColor)),
            0);
  // The control whole below it, the form's fill around it.
  const TWindowRect control = {place.X + kControlRect.Left, place.Y + bar + kControlRect.Top,
                               place.X + kControlRect.Right, place.Y + bar + kControlRect.Bottom};
  EXPECT_EQ(shot.CountOther(control, kControlFill), 0);
  EXPECT_EQ(shot.CountOther({control.Right, control.Top, control.Right + 40, control.Bottom + 20}, kFormFill), 0);
  // Client and desktop coordinates agree with the screen.
  TWindowPoint origin;
  ASSERT_TRUE(ClientOrigin(Control, origin));
  EXPECT_EQ(origin, (TWindowPoint{control.Left, control.Top}));
  // A click on the control reaches it at its own client coordinates (the
  // form active first: the bar's strip took the focus as it was shown).
  Shell("xdotool windowactivate --sync " + std::to_string(X));
  Pump(300);
  const TWindowPoint at{7, 5};
  Shell("xdotool mousemove --sync " + std::to_string(control.Left + at.X) + " " +
        std::to_string(control.Top + at.Y) + " click 1");
  for (auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end && g_ControlPresses.empty();)
    Pump(20);
  ASSERT_EQ(g_ControlPresses.size(), 1u);
  EXPECT_EQ(g_ControlPresses[0], at);
  EXPECT_TRUE(g_FormPresses.empty());
  // The form now stacked above the strip, its own band still shows the bar.
  PaintAll();
  ASSERT_TRUE(ScreenshotRoot(shot));
  EXPECT_EQ(shot.CountOther({place.X + width - 60, place.Y, place.X + width, place.Y + bar},
                            ScreenColour(kMenuColor)),
            0);
  // A click on the band is the bar's: the item without submenu is a command.
  EXPECT_EQ(MenuBarItemAt(Form, 5, 5), 0);
  Shell("xdotool mousemove --sync " + std::to_string(place.X + 5) + " " + std::to_string(place.Y + 5) + " click 1");
  bool command = false;
  TLoopMessage m;
  for (auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end && !command;)
    if (Loop->WaitMessage(m, 10)) {
      command = m.Message == WM_COMMAND && m.Window == Form && m.WParam == 7;
      DispatchMessage(m);
    }
  EXPECT_TRUE(command);
  EXPECT_TRUE(g_FormPresses.empty());
}

TEST_F(MenuBarX11, TakingTheBarOffGivesTheBandBackToTheClientArea) {
  ASSERT_NO_FATAL_FAILURE(MakeForm());
  g_FormSizes.clear();
  ASSERT_TRUE(SetMenu(Form, 0));
  TWindowRect window, client;
  ASSERT_TRUE(GetWindowRect(Form, window));
  ASSERT_TRUE(GetClientRect(Form, client));
  EXPECT_EQ(MenuBarHeightOf(Form), 0);
  EXPECT_EQ(client.Bottom, window.Bottom - window.Top);
  ASSERT_EQ(g_FormSizes.size(), 1u);
  EXPECT_EQ(g_FormSizes[0], uint32_t(window.Right - window.Left) | uint32_t(window.Bottom - window.Top) << 16);
  PaintAll();
  const TWindowPoint place = ScreenPlace();
  TShot shot;
  ASSERT_TRUE(ScreenshotRoot(shot));
  const TWindowRect control = {place.X + kControlRect.Left, place.Y + kControlRect.Top,
                               place.X + kControlRect.Right, place.Y + kControlRect.Bottom};
  EXPECT_EQ(shot.CountOther(control, kControlFill), 0);
  Shell("xdotool mousemove --sync " + std::to_string(control.Left + 3) + " " + std::to_string(control.Top + 2) +
        " click 1");
  for (auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end && g_ControlPresses.empty();)
    Pump(20);
  ASSERT_EQ(g_ControlPresses.size(), 1u);
  EXPECT_EQ(g_ControlPresses[0], (TWindowPoint{3, 2}));
}

// A form destroyed with its bar still set takes the bar with it: nothing of
// the band stays on screen and no window is found where it was.
TEST_F(MenuBarX11, AFormDestroyedWithItsBarTakesTheBarAlong) {
  ASSERT_NO_FATAL_FAILURE(MakeForm());
  PaintAll();
  const TWindowPoint place = ScreenPlace();
  const int32_t bar = GetSystemMetrics(kSmCyMenu);
  const TWindowRect band = {place.X + 40, place.Y + 2, place.X + 280, place.Y + bar - 2};
  TShot before;
  ASSERT_TRUE(ScreenshotRoot(before));
  ASSERT_EQ(before.CountOther(band, ScreenColour(kMenuColor)) < (band.Right - band.Left) * (band.Bottom - band.Top), true)
      << "the bar was not on screen to begin with";
  const TWindowHandle strip = MenuBarStrip(Form);
  ASSERT_NE(strip, 0u);
  ASSERT_TRUE(DestroyWindow(Form));
  Form = 0;
  Pump(500);
  EXPECT_FALSE(IsWindowHandle(strip));
  EXPECT_EQ(WindowFromPoint({band.Left + 10, band.Top + 2}), 0u);
  TShot after;
  ASSERT_TRUE(ScreenshotRoot(after));
  const int32_t area = (band.Right - band.Left) * (band.Bottom - band.Top);
  EXPECT_EQ(after.CountOther(band, ScreenColour(kMenuColor)), area) << "the band's menu colour is still on screen";
}

}  // namespace
}  // namespace platform
