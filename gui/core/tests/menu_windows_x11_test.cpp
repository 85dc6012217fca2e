// Menus on a real X server with a window manager (Xvfb and openbox): a
// popup chosen with the mouse and with the keys, hidden items left out of
// the window, and a dark owner-drawn bar read back from the screen. The
// user's side is xdotool, run on a thread while the menu loop runs here;
// every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/utf8.h"
#include "gui/core/native_menus.h"
#include "gui/core/screen.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_forms.h"
#include "gui/core/win_menu_services.h"
#include "platform/window/input_messages.h"
#include "platform/window/menus.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"

namespace gui {
namespace {

using namespace x11_desktop;

void MenuWindowsX11MakeController(TKrForm* Form) { core::Create<TWinFormController>(Form); }

// The X window of the newest visible window named Name (a menu level is
// "#32768", the bar strip "#menubar"), waited for up to 10 seconds.
std::string FindWindowCommand(const std::string& Name) {
  return "xdotool search --sync --onlyvisible --name '^" + Name + "$' | tail -1";
}

// Pixels of an X window as red, green, blue (ImageMagick's import), rows top first.
struct TShot {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  uint32_t At(int32_t X, int32_t Y) const {
    const size_t i = (size_t(Y) * size_t(Width) + size_t(X)) * 3;
    return uint32_t(Rgb[i]) << 16 | uint32_t(Rgb[i + 1]) << 8 | Rgb[i + 2];
  }
};
bool Screenshot(unsigned long Window, TShot& Shot) {
  const std::string path = "/tmp/xyl_menu_shot_" + std::to_string(getpid()) + ".ppm";
  Shell("import -window " + std::to_string(Window) + " -depth 8 ppm:" + path);
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> Shot.Width >> Shot.Height >> maxValue;
  in.get();
  if (magic != "P6" || maxValue != 255 || Shot.Width <= 0 || Shot.Height <= 0 || Shot.Width > 4096 ||
      Shot.Height > 4096)
    return false;
  Shot.Rgb.resize(size_t(Shot.Width) * size_t(Shot.Height) * 3);
  in.read(reinterpret_cast<char*>(Shot.Rgb.data()), std::streamsize(Shot.Rgb.size()));
  std::remove(path.c_str());
  return bool(in);
}

class MenuWindows : public ::testing::Test {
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
    Form = core::Create<TKrForm>(&MenuWindowsX11MakeController);
    Form->SetFormKind(1);
    Form->SetBounds({100, 100, 500, 400});
    Form->SetVisible(true);
    const std::string x = std::to_string(platform::X11WindowOf(Form->Controller()->GetHandle()));
    PumpUntil([&] { return Shell("xprop -id " + x + " _NET_FRAME_EXTENTS").find("=") != std::string::npos; },
              10000);
    Shell("xdotool windowfocus --sync " + x);
    Pump(200);
  }
  void TearDown() override {
    if (!App) return;  // the desktop did not start: SetUp made nothing
    core::Free(Form);
    Pump(100);
    if (!App->Finalised()) App->Finalize();
    App->Free();
    core::FreeMultiTimer();
    core::FreePostman();
  }
  void Pump(int32_t Ms) { PumpUntil([] { return false; }, Ms); }
  bool PumpUntil(const std::function<bool()>& Done, int32_t Ms) {
    for (auto end = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < end;) {
      App->ProcessMessages();
      if (Done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Done();
  }
  // Runs Actions (a shell script) on a thread while Body runs the menu here;
  // a menu the actions left open is closed with Escape once they are done.
  template <class F>
  void WithUser(const std::string& Actions, F&& Body) {
    const std::string script = "/tmp/xyl_menu_user_" + std::to_string(getpid()) + ".sh";
    std::ofstream(script) << Actions << "\n";
    const HWND target = App->GetHandle();
    std::atomic<bool> done{false};
    std::thread user([&] {
      Shell("sh " + script);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      platform::PostMessage(target, platform::WM_KEYDOWN, platform::kMenuKeyEscape, 0);
      done.store(true);
    });
    Body();
    while (!done.load()) App->WaitAndProcessMessage(10);
    user.join();
    Pump(50);  // the late Escape
    std::remove(script.c_str());
  }
  // A popup of Captions whose clicks are logged with the menu's state.
  TKrMenu* NewMenu(const std::vector<const char16_t*>& Captions) {
    auto* menu = core::Create<TKrMenu>();
    for (const char16_t* c : Captions) {
      TKrMenuItem* item = menu->AddItem();
      item->SetCaption(c);
      item->OnClick = OnClick;
    }
    return menu;
  }

  TWinApplication* App = nullptr;
  TKrForm* Form = nullptr;
  std::vector<std::string> Clicks;
  std::function<void(TKrMenuItem*)> ClickLogger = [this](TKrMenuItem* I) {
    Clicks.push_back(core::UTF16ToUTF8(I->Caption()) + (platform::IsMenuTracking() ? " while tracking" : "") +
                     (platform::TrackedMenuWindows().empty() ? "" : " with windows"));
  };
  TKrMenuItemEvent OnClick = TKrMenuItemEvent(ClickLogger);
};

TEST_F(MenuWindows, AClickOnTheSecondItemChoosesItAndItsClickRunsAfterTheMenuIsGone) {
  TKrMenu* menu = NewMenu({u"First", u"Second", u"Third"});
  core::TRef<TKrMenuItem> chosen;
  // Rows are SM_CYMENU (20) high below a 1-pixel border and 2 pixels of space:
  // the second row's middle lies 33 pixels below the window's top.
  WithUser("w=$(" + FindWindowCommand("#32768") +
               "); eval $(xdotool getwindowgeometry --shell $w); "
               "xdotool mousemove $((X + 30)) $((Y + 33)) sleep 0.3 click 1",
           [&] { chosen = TrackPopupMenuAt(menu, 150, 150, false); });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->Caption(), u"Second");
  EXPECT_EQ(Clicks, std::vector<std::string>{"Second"});
  chosen.Reset();
  core::Free(menu);
}

TEST_F(MenuWindows, AClickOutsideTheProgramEndsTheMenuWithNoChoice) {
  TKrMenu* menu = NewMenu({u"First", u"Second", u"Third"});
  core::TRef<TKrMenuItem> chosen;
  std::string listedFile = "/tmp/xyl_menu_listed_" + std::to_string(getpid());
  // The desktop's corner far from the menu and the form: no window of this program.
  WithUser("w=$(" + FindWindowCommand("#32768") + "); printf '%x' $w > " + listedFile +
               "; xprop -root _NET_CLIENT_LIST >> " + listedFile + "; sleep 0.3; xdotool mousemove 1250 700 sleep 0.2 click 1",
           [&] { chosen = TrackPopupMenuAt(menu, 150, 150, false); });
  EXPECT_FALSE(chosen);
  EXPECT_TRUE(Clicks.empty());
  EXPECT_FALSE(platform::IsMenuTracking());
  std::ifstream in(listedFile);
  std::string id, listed;
  std::getline(in, id, '_');
  std::getline(in, listed);
  std::remove(listedFile.c_str());
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(listed.find("0x" + id.substr(0, id.size())), std::string::npos) << id << " in " << listed;  // unmanaged
  core::Free(menu);
}

TEST_F(MenuWindows, DownAndEnterChooseToo) {
  TKrMenu* menu = NewMenu({u"First", u"Second", u"Third"});
  core::TRef<TKrMenuItem> chosen;
  // The pointer away first: a menu opening under it would highlight the item there.
  Shell("xdotool mousemove 5 5");
  Pump(100);
  WithUser(FindWindowCommand("#32768") + " >/dev/null; sleep 0.3; xdotool key Down sleep 0.1 key Down sleep 0.1 key Return",
           [&] { chosen = TrackPopupMenuAt(menu, 150, 150, false); });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->Caption(), u"Second");
  chosen.Reset();
  core::Free(menu);
}

TEST_F(MenuWindows, HiddenItemsAreNotShown) {
  TKrMenu* menu = NewMenu({u"First", u"Hidden", u"Third"});
  menu->GetItem(1)->SetFlags(kmfHidden);
  std::atomic<long> height{-1};
  std::string heightFile = "/tmp/xyl_menu_height_" + std::to_string(getpid());
  WithUser("w=$(" + FindWindowCommand("#32768") + "); xwininfo -id $w | grep Height > " + heightFile +
               "; xdotool key Escape",
           [&] { TrackPopupMenuAt(menu, 150, 150, false); });
  std::ifstream in(heightFile);
  std::string line;
  std::getline(in, line);
  const std::vector<long> v = Numbers(line);
  height = v.empty() ? -1 : v[0];
  std::remove(heightFile.c_str());
  EXPECT_EQ(height.load(), 2 * 20 + 2 * (1 + 2));  // two rows, the border and the space
  core::Free(menu);
}

TEST_F(MenuWindows, ADarkOwnerDrawnBarShowsTheThemesColoursAndTheHoveredItemHighlighted) {
  auto theme = core::New<TMenuTheme>();
  theme->Font = text::MakeFontParams(u"DejaVu Sans", 9, 0, {0xE0, 0xE0, 0xE0}, {0x30, 0x28, 0x20}, false);
  theme->BarColor = {0x30, 0x28, 0x20};
  theme->HighlightTextColor = kHighlightTextColor;
  theme->HighlightColor = kMenuHighlightColor;
  theme->DisabledTextColor = {0x80, 0x80, 0x80};
  auto* controller = static_cast<TWinFormController*>(Form->Controller());
  auto* services = core::Create<TWinMenuServices>(controller, theme.Detach());
  auto* file = core::Create<TMenuDesc>(u"file");
  file->AddItem(u"Open", u"open", true);
  services->AddMainItem(u"&File", file, true);
  services->AddMainItem(u"&Edit", nullptr, false);
  Pump(300);
  const std::string strip = Shell(FindWindowCommand("#menubar"));
  const std::vector<long> id = Numbers(strip);
  ASSERT_FALSE(id.empty()) << "no bar strip on the screen";
  Shell("xdotool mousemove --window " + std::to_string(id[0]) + " 5 10");
  const HWND window = controller->Window();
  PumpUntil([&] {
    platform::TLayeredImage image;
    return platform::GetMenuBarImage(window, image) && (image.Pixels[size_t(2 + 10 * image.Width)] & 0xFFFFFF) ==
                                                            0x3399FFu;
  }, 3000);
  Pump(300);
  TShot shot;
  ASSERT_TRUE(Screenshot((unsigned long)id[0], shot));
  ASSERT_EQ(shot.Height, 20);
  EXPECT_EQ(shot.At(2, 10), 0x3399FFu);                  // the hovered item on the highlight colour
  EXPECT_EQ(shot.At(shot.Width - 3, 10), 0x202830u);  // the rest of the bar: R 0x20, G 0x28, B 0x30
  // The first item's caption in the highlight's text colour (white, its
  // stems smoothed): near-white pixels on the highlight.
  bool text = false;
  for (int32_t x = 0; x < 40 && !text; ++x)
    for (int32_t y = 2; y < 18 && !text; ++y) {
      const uint32_t p = shot.At(x, y);
      text = (p >> 16) >= 0xE0 && ((p >> 8) & 0xFF) >= 0xE0 && (p & 0xFF) >= 0xE0;
    }
  EXPECT_TRUE(text);
  core::Free(services);
}

}  // namespace
}  // namespace gui
