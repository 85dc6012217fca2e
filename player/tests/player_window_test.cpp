// The player program on a virtual X server, each case a process of its own
// with a server of its own: a show built by the publishing program from a
// project the script made shows its first slide (read back from the window
// and compared with the slide's picture by ImageMagick), ends on Escape
// with exit code 0 and promptly, on Enter in start-up mode with exit code
// 1; a show larger than the screen is scaled down and centred.
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "project/container/xyl_pack.h"
#include "platform/window/tests/xvfb.h"
#include "player/tests/player_process_support.h"

namespace player {
namespace {

using namespace process_testing;
using core::test_support::TTempFolder;

// A server of 1280 x 1024 (the screens given instead, with Xinerama when
// there are several).
class PlayerWindow : public ::testing::Test {
 protected:
  void StartServer(const std::vector<std::string>& Screens = {"1280x1024x24"}) {
    std::vector<std::string> extra;
    for (size_t i = 0; i < Screens.size(); ++i) {
      extra.push_back("-screen");
      extra.push_back(std::to_string(i));
      extra.push_back(Screens[i]);
    }
    if (Screens.size() > 1) extra.push_back("+xinerama");
    Server = std::make_unique<platform::testing_support::TXvfb>(extra);
    ASSERT_FALSE(Server->Display().empty()) << "Xvfb did not start";
  }
  std::string Display() const { return Server->Display(); }
  std::string Show(const std::string& Name) const { return Dir.Native(Name); }

  TTempFolder Dir;
  std::unique_ptr<platform::testing_support::TXvfb> Server;
};

const std::vector<std::string> kWindow640 = {"opt_scr_full=0", "opt_scr_width=640", "opt_scr_height=360"};

// An exit is prompt when the player spends no more than this of it asleep
// with nothing to do (all its threads waiting). The time it takes is no
// measure on a loaded machine: the sanitized build's exit, about 0.7 s on
// an idle one, stretches past 4 s on two busy cores. The faults this
// guards against were waits, which load does not shorten: a worker joined
// after the loop's drain (30 s), the channel killer outliving the engine
// (5.8 s).
constexpr long kIdleExitMs = 1000;

TEST_F(PlayerWindow, FirstFrameIsTheFirstSlideAndEscapeEndsWithZero) {
  StartServer();
  ASSERT_TRUE(MakeShow(Dir.Path(), "first", kWindow640, 60000));
  TProcess player({Show("first")}, Display(), Dir.Native("player"));
  const TWindowGeometry w = WaitForWindow(Display(), "first", 60000);
  ASSERT_NE(w.Id, 0u) << player.Stderr();
  // The window is the show's size, centred on the screen.
  EXPECT_EQ(w.Width, 640);
  EXPECT_EQ(w.Height, 360);
  EXPECT_EQ(w.X, (1280 - 640) / 2);
  EXPECT_EQ(w.Y, (1024 - 360) / 2);
  double rmse = 2;
  // The picture is shown 1 : 1; a few levels of rounding in the 3D layer's
  // colour path are allowed.
  EXPECT_TRUE(WaitForPicture(Display(), w.Id, Dir.Native("shot.png"), Dir.Native("first.png"), 0.01, 60000, rmse))
      << "RMSE " << rmse;
  PressKey(Display(), w.Id, "Escape");
  const auto pressed = Clock::now();
  long idle = 0;
  EXPECT_EQ(player.WaitCountingIdle(30000, idle), 0) << player.Stderr();
  EXPECT_LT(idle, kIdleExitMs) << "exit took "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed).count()
                               << " ms";
}

TEST_F(PlayerWindow, EnterInStartupModeEndsWithOne) {
  StartServer();
  ASSERT_TRUE(MakeShow(Dir.Path(), "startup", kWindow640, 60000));
  TProcess player({Show("startup"), "-startup"}, Display(), Dir.Native("player"));
  const TWindowGeometry w = WaitForWindow(Display(), "startup", 60000);
  ASSERT_NE(w.Id, 0u) << player.Stderr();
  PressKey(Display(), w.Id, "Return");
  EXPECT_EQ(player.Wait(30000), 1) << player.Stderr();
}

TEST_F(PlayerWindow, EnterWithoutStartupModeDoesNotEndTheShow) {
  StartServer();
  ASSERT_TRUE(MakeShow(Dir.Path(), "nostartup", kWindow640, 60000));
  TProcess player({Show("nostartup")}, Display(), Dir.Native("player"));
  const TWindowGeometry w = WaitForWindow(Display(), "nostartup", 60000);
  ASSERT_NE(w.Id, 0u) << player.Stderr();
  PressKey(Display(), w.Id, "Return");
  EXPECT_EQ(player.Wait(1500), -1);
  PressKey(Display(), w.Id, "Escape");
  EXPECT_EQ(player.Wait(30000), 0) << player.Stderr();
}

// 1920 x 1080 on 1280 x 1024: scaled by 1280 / 1920 to 1280 x 720, centred
// vertically.
TEST_F(PlayerWindow, LargerShowIsScaledToTheScreenAndCentred) {
  StartServer();
  ASSERT_TRUE(MakeShow(Dir.Path(), "large", {"opt_scr_full=0", "opt_scr_width=1920", "opt_scr_height=1080"}, 60000));
  TProcess player({Show("large")}, Display(), Dir.Native("player"));
  const TWindowGeometry w = WaitForWindow(Display(), "large", 60000);
  ASSERT_NE(w.Id, 0u) << player.Stderr();
  EXPECT_EQ(w.Width, 1280);
  EXPECT_EQ(w.Height, 720);
  EXPECT_EQ(w.X, 0);
  EXPECT_EQ(w.Y, (1024 - 720) / 2);
  PressKey(Display(), w.Id, "Escape");
  EXPECT_EQ(player.Wait(30000), 0) << player.Stderr();
}

// A button on the second slide runs a second show executable and returns:
// the second plays in the same process and window, its Escape brings the
// first back at the slide it was left on (the run log names both), the
// first's Escape ends it.
TEST_F(PlayerWindow, RunShowAndReturnComesBackAtTheSlide) {
  StartServer();
  const std::string a = Dir.Native("a"), b = Dir.Native("b");
  ASSERT_TRUE(MakeShow(b, "second", kWindow640, 200, {"SECOND_COLOR=magenta", "SECOND_MS=60000"}));
  ASSERT_TRUE(MakeShow(a, "first", kWindow640, 1000,
                       {"SECOND_MS=60000", "ACTION_SLIDE=2", "ACTION=runpresentationandreturn(\"" + b + "/second\")"}));
  TProcess player({a + "/first", "-log"}, Display(), Dir.Native("player"), {"XYL_DEBUG_OUTPUT=1"});
  const TWindowGeometry w = WaitForWindow(Display(), "first", 60000);
  ASSERT_NE(w.Id, 0u) << player.Stderr();
  double rmse = 2;
  // The left strip: the button lies in the middle.
  const std::string strip = "100x360+0+0";
  ASSERT_TRUE(WaitForPicture(Display(), w.Id, Dir.Native("shot.png"), a + "/second.png", 0.01, 60000, rmse, strip))
      << "RMSE " << rmse;
  // Mouse events of the first second are not taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  Click(Display(), w.Id, 320, 180);
  EXPECT_TRUE(WaitForPicture(Display(), w.Id, Dir.Native("shot.png"), b + "/second.png", 0.01, 60000, rmse))
      << "RMSE " << rmse << "\n" << player.Stderr();
  EXPECT_NE(player.Stderr().find("Open show: " + b + "/second\n"), std::string::npos);
  PressKey(Display(), w.Id, "Escape");
  // Its second slide again, not the first (which would show after a restart).
  EXPECT_TRUE(WaitForPicture(Display(), w.Id, Dir.Native("shot.png"), a + "/second.png", 0.01, 60000, rmse, strip))
      << "RMSE " << rmse;
  EXPECT_TRUE(player.Running());
  EXPECT_NE(player.Stderr().find("Open show: " + a + "/first\n"), std::string::npos) << player.Stderr();
  PressKey(Display(), w.Id, "Escape");
  EXPECT_EQ(player.Wait(30000), 0);
}

// Run show refusals, each a message and the first show playing on: a
// container of another program version, a file that is no container, a
// missing file (the probe plays the first show with its messages printed).
TEST_F(PlayerWindow, RunShowRefusalsKeepTheShow) {
  StartServer();
  // A container of version 8.00 holding a project.
  const std::string old = Dir.Native("old.xyshow");
  {
    auto pack = core::New<project::TXylPack>(core::UTF8ToUTF16(old), u"8.00");
    auto text = core::New<core::TMemoryStream>();
    const std::string project = "[Main]\nopt_scr_full=0\n[Times]\nopt_slidescount=0\n";
    text->WriteData(project.data(), int32_t(project.size()));
    pack->AddStream(text.Get(), u"Project.xyl", 0);
    pack->Finish();
  }
  core::test_support::WriteAll(Dir.Native("plain.txt"), "no container here");
  struct {
    std::string Target, Message;
  } cases[] = {
      {old, "XylShow ExeFile Version Mismatch:|" + old},
      {Dir.Native("plain.txt"), "Not XylShow Executable File or File Corrupted:|" + Dir.Native("plain.txt")},
      {Dir.Native("none"), "XylShow File not Found:|" + Dir.Native("none")},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string folder = Dir.Native("show" + std::to_string(++n));
    ASSERT_TRUE(MakeShow(folder, "first", kWindow640, 60000, {"ACTION=runpresentationandreturn(\"" + c.Target + "\")"}));
    TProcess player({test_support::BuiltFile(XYL_PLAYER_PROBE), "-runplayer", "-exename", folder + "/first"},
                    Display(), Dir.Native("probe"));
    const TWindowGeometry w = WaitForWindow(Display(), "xyl_player_probe", 60000);
    ASSERT_NE(w.Id, 0u) << player.Stderr();
    // The window maps before the first slide is drawn; a click before its
    // button is there is not taken. The slide first (its left strip: the
    // button lies in the middle), then the quiet second (counted from before
    // the window was made) passed.
    double rmse = 2;
    ASSERT_TRUE(WaitForPicture(Display(), w.Id, Dir.Native("shot.png"), folder + "/first.png", 0.01, 60000, rmse,
                               "100x360+0+0"))
        << "RMSE " << rmse << "\n" << player.Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    Click(Display(), w.Id, 320, 180);
    for (auto end = Clock::now() + std::chrono::seconds(60);
         Clock::now() < end && player.Stdout().find("message") == std::string::npos;)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(player.Stdout(), "message " + c.Message + " (xyl_player_probe Error)\n");
    EXPECT_TRUE(player.Running());
    PressKey(Display(), w.Id, "Escape");
    EXPECT_EQ(player.Wait(30000), 0);
  }
}

// Escape while the soundtrack plays: the process ends promptly (no worker
// left for the process end to wait for: the channel killer ends with the
// player), with exit code 0 and without a sanitizer report.
TEST_F(PlayerWindow, ExitWhileMusicPlaysIsPromptAndClean) {
  StartServer();
  const std::string tone = Dir.Native("tone.wav");
  ASSERT_EQ(std::system(("sox -D -n -r 44100 -c 2 -b 16 " + Quote(tone) + " synth 30 sine 440 vol 0.5").c_str()), 0);
  ASSERT_TRUE(MakeShow(Dir.Path(), "music", kWindow640, 60000, {"MUSIC=" + tone, "MUSIC_MS=30000"}));
  TProcess player({Show("music"), "-log"}, Display(), Dir.Native("player"), {"XYL_DEBUG_OUTPUT=1"});
  const TWindowGeometry w = WaitForWindow(Display(), "music", 60000);
  ASSERT_NE(w.Id, 0u) << player.Stderr();
  for (auto end = Clock::now() + std::chrono::seconds(30);
       Clock::now() < end && player.Stderr().find("Play Channel") == std::string::npos;)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_NE(player.Stderr().find("Play Channel"), std::string::npos) << "the soundtrack did not start";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  PressKey(Display(), w.Id, "Escape");
  const auto pressed = Clock::now();
  long idle = 0;
  const int code = player.WaitCountingIdle(30000, idle);
  EXPECT_LT(idle, kIdleExitMs) << "exit took "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed).count()
                               << " ms";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(player.Stderr().find("Sanitizer"), std::string::npos) << player.Stderr().substr(player.Stderr().find("Sanitizer") == std::string::npos ? 0 : player.Stderr().find("Sanitizer") - 20, 3000);
  EXPECT_EQ(player.Stderr().find("ChannelKiller ended with watched instances"), std::string::npos);
}

// "-window-id": the show draws into a window another program made (here the
// test, on its own connection), scaled into it with its aspect kept, and
// leaves that window where and as large as it is. Keys and the mouse stay
// with the other program's window (SDL selects no input on a window it did
// not make), so the player is ended by a signal.
TEST_F(PlayerWindow, WindowIdDrawsIntoAnotherProgramsWindow) {
  StartServer();
  ASSERT_TRUE(MakeShow(Dir.Path(), "pane", kWindow640, 60000));
  ::Display* x = XOpenDisplay(Display().c_str());
  ASSERT_NE(x, nullptr);
  const Window pane = XCreateSimpleWindow(x, DefaultRootWindow(x), 100, 100, 400, 300, 0, 0, 0x202020);
  XStoreName(x, pane, "pane of another program");
  XMapWindow(x, pane);
  XSync(x, False);
  // The picture fitted into 400 x 300: 400 x 225, centred.
  const std::string reference = Dir.Native("reference.png");
  ASSERT_EQ(std::system(("convert " + Quote(Dir.Native("first.png")) +
                         " -resize 400x225 -background black -gravity center -extent 400x300 " + Quote(reference))
                            .c_str()),
            0);
  TProcess player({Show("pane"), "-window-id", std::to_string(pane)}, Display(), Dir.Native("player"));
  double rmse = 2;
  // The middle, away from the picture's edges, whose rows may round either way.
  EXPECT_TRUE(WaitForPicture(Display(), pane, Dir.Native("shot.png"), reference, 0.02, 60000, rmse, "300x150+50+75"))
      << "RMSE " << rmse << "\n" << player.Stderr();
  EXPECT_TRUE(ShowWindows(Display(), "pane").empty());  // no window of its own
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x, pane, &a));
  EXPECT_EQ(a.x, 100);
  EXPECT_EQ(a.width, 400);
  EXPECT_EQ(a.height, 300);
  EXPECT_TRUE(player.Running());
  kill(player.Pid(), SIGTERM);
  EXPECT_NE(player.Wait(30000), -1);
  XDestroyWindow(x, pane);
  XCloseDisplay(x);
}

// A saver daemon starts its saver with "-root" and names its own window in
// $XSCREENSAVER_WINDOW: the saver draws there (the daemon's window lies
// above everything else), not into a full-screen window of its own.
TEST_F(PlayerWindow, SaverDrawsIntoTheWindowOfXScreensaverWindow) {
  StartServer();
  ASSERT_TRUE(MakeShow(Dir.Path(), "pane", kWindow640, 60000));
  ASSERT_EQ(link(Show("pane").c_str(), Show("pane.scr").c_str()), 0);
  ASSERT_EQ(mkdir(Dir.Native("run").c_str(), 0700), 0);
  ::Display* x = XOpenDisplay(Display().c_str());
  ASSERT_NE(x, nullptr);
  const Window pane = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 640, 360, 0, 0, 0x202020);
  XMapWindow(x, pane);
  XSync(x, False);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", pane);
  TProcess player({Show("pane.scr"), "-root"}, Display(), Dir.Native("player"),
                  {std::string("XSCREENSAVER_WINDOW=") + id, "XDG_RUNTIME_DIR=" + Dir.Native("run")});
  double rmse = 2;
  EXPECT_TRUE(WaitForPicture(Display(), pane, Dir.Native("shot.png"), Dir.Native("first.png"), 0.02, 60000, rmse,
                             "540x260+50+50"))
      << "RMSE " << rmse << "\n" << player.Stderr();
  EXPECT_TRUE(ShowWindows(Display(), "pane.scr").empty());  // no window of its own
  EXPECT_TRUE(player.Running());
  kill(player.Pid(), SIGTERM);
  EXPECT_NE(player.Wait(30000), -1);
  XDestroyWindow(x, pane);
  XCloseDisplay(x);
}

// The other program destroys its window mid-show: the player ends (as when
// its own window is closed) rather than drawing on into nothing. The GL
// driver's frames on the gone window leave libxcb's error replies unfreed
// (72 bytes inside libxcb), so the leak check is off for this process.
TEST_F(PlayerWindow, WindowIdDestroyedByItsOwnerEndsThePlayer) {
  StartServer();
  ASSERT_TRUE(MakeShow(Dir.Path(), "pane", kWindow640, 60000));
  ::Display* x = XOpenDisplay(Display().c_str());
  ASSERT_NE(x, nullptr);
  const Window pane = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 640, 360, 0, 0, 0x202020);
  XMapWindow(x, pane);
  XSync(x, False);
  TProcess player({Show("pane"), "-window-id", std::to_string(pane)}, Display(), Dir.Native("player"),
                  {"ASAN_OPTIONS=detect_leaks=0"});
  double rmse = 2;
  ASSERT_TRUE(WaitForPicture(Display(), pane, Dir.Native("shot.png"), Dir.Native("first.png"), 0.02, 60000, rmse))
      << "RMSE " << rmse << "\n" << player.Stderr();
  XDestroyWindow(x, pane);
  XSync(x, False);
  EXPECT_EQ(player.Wait(30000), 0) << player.Stderr();
  XCloseDisplay(x);
}

// "-window-id" of a window that is not there (one the test made and
// destroyed): the show plays in a window of its own, which Escape ends,
// rather than drawing nowhere with no window to end it from.
TEST_F(PlayerWindow, WindowIdOfNoWindowPlaysInAWindowOfItsOwn) {
  StartServer();
  ASSERT_TRUE(MakeShow(Dir.Path(), "gone", kWindow640, 60000));
  ::Display* x = XOpenDisplay(Display().c_str());
  ASSERT_NE(x, nullptr);
  const Window gone = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(x, gone);
  XSync(x, False);
  TProcess player({Show("gone"), "-window-id", std::to_string(gone)}, Display(), Dir.Native("player"));
  const TWindowGeometry w = WaitForWindow(Display(), "gone", 60000);
  ASSERT_NE(w.Id, 0u) << player.Stderr();
  EXPECT_EQ(w.Width, 640);
  PressKey(Display(), w.Id, "Escape");
  EXPECT_EQ(player.Wait(30000), 0) << player.Stderr();
  XCloseDisplay(x);
}

// A display of 8 bits: the colour message, no window, exit code 0. Mesa's
// driver loses 128 bytes when it finds no configuration for such a visual
// (inside swrast_dri.so), so the leak check is off for this process alone.
TEST_F(PlayerWindow, LowColourDisplayIsReportedAndEndsWithZero) {
  Server = std::make_unique<platform::testing_support::TXvfb>(std::vector<std::string>{"-screen", "0", "1024x768x8"});
  ASSERT_FALSE(Server->Display().empty());
  TProcess player({test_support::BuiltFile(XYL_PLAYER_PROBE), "-runplayer"}, Display(), Dir.Native("probe"),
                  {"ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_EQ(player.Wait(60000), 0) << player.Stderr();
  EXPECT_EQ(player.Stdout(),
            "message Currently you have 256 or 16 colors display mode.|Set True color or High color display mode. "
            "(xyl_player_probe Error)\n");
  EXPECT_TRUE(ShowWindows(Display(), "xyl_player_probe").empty());
}

// The editor's preview: the player itself on a project file ("filename"),
// started at slide 2 ("slide"; "exename" is ignored beside "filename").
TEST_F(PlayerWindow, ProjectFileStartsAtTheSlideAsked) {
  StartServer();
  ASSERT_TRUE(MakeShow(Dir.Path(), "preview", kWindow640, 60000, {"SECOND_MS=60000"}));
  TProcess player({test_support::BuiltFile(XYL_PLAYER_PROGRAM), "-filename", Dir.Native("preview.xyl"),
                   "-slide", "2", "-exename", Dir.Native("none")},
                  Display(), Dir.Native("player"));
  const TWindowGeometry w = WaitForWindow(Display(), "XylplayX", 60000);
  ASSERT_NE(w.Id, 0u) << player.Stderr();
  double rmse = 2;
  EXPECT_TRUE(WaitForPicture(Display(), w.Id, Dir.Native("shot.png"), Dir.Native("second.png"), 0.01, 60000, rmse))
      << "RMSE " << rmse;
  PressKey(Display(), w.Id, "Escape");
  EXPECT_EQ(player.Wait(30000), 0) << player.Stderr();
}

// A player without a show: the message (through the probe's message hook,
// which prints it; a box would wait for a key), no window, exit code 0. The
// container's own text comes first when it has one.
TEST_F(PlayerWindow, MissingShowIsReportedAndEndsWithZero) {
  StartServer();
  const std::string probe = test_support::BuiltFile(XYL_PLAYER_PROBE);
  struct {
    std::vector<std::string> Args;
    std::string Message;
  } cases[] = {
      {{probe, "-runplayer"},
       "message Can`t Load Show|\"" + probe + "\" or \"" + probe + ".xyshow\" (xyl_player_probe Error)\n"},
      {{probe, "-runplayer", "-exename", Dir.Native("none")},
       "message Slideshow File not Found|\"" + Dir.Native("none") + "\" or \"" + Dir.Native("none.xyshow") +
           "\" (xyl_player_probe Error)\n"},
  };
  for (const auto& c : cases) {
    TProcess player(c.Args, Display(), Dir.Native("probe"));
    EXPECT_EQ(player.Wait(30000), 0) << player.Stderr();
    EXPECT_EQ(player.Stdout(), c.Message);
    EXPECT_TRUE(ShowWindows(Display(), "xyl_player_probe").empty());
  }
}

}  // namespace
}  // namespace player
