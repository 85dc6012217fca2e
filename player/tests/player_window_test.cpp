// The player program on a virtual X server, each case a process of its own
// with a server of its own: a show built by the publishing program from a
// project the script made shows its first slide (read back from the window
// and compared with the slide's picture by ImageMagick), ends on Escape
// with exit code 0 and within 2 s, on Enter in start-up mode with exit code
// 1; a show larger than the screen is scaled down and centred.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tests/test_support.h"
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
  const auto pressed = Clock::now();
  PressKey(Display(), w.Id, "Escape");
  EXPECT_EQ(player.Wait(10000), 0) << player.Stderr();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed).count(), 2000);
}

TEST_F(PlayerWindow, EnterInStartupModeEndsWithOne) {
  StartServer();
  ASSERT_TRUE(MakeShow(Dir.Path(), "startup", kWindow640, 60000));
  TProcess player({Show("startup"), "-startup"}, Display(), Dir.Native("player"));
  const TWindowGeometry w = WaitForWindow(Display(), "startup", 60000);
  ASSERT_NE(w.Id, 0u) << player.Stderr();
  PressKey(Display(), w.Id, "Return");
  EXPECT_EQ(player.Wait(10000), 1) << player.Stderr();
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
  EXPECT_EQ(player.Wait(10000), 0) << player.Stderr();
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
  EXPECT_EQ(player.Wait(10000), 0) << player.Stderr();
}

// A player without a show: the message (through the probe's message hook,
// which prints it; a box would wait for a key), no window, exit code 0. The
// container's own text comes first when it has one.
TEST_F(PlayerWindow, MissingShowIsReportedAndEndsWithZero) {
  StartServer();
  const std::string probe = XYL_PLAYER_PROBE;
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
