// The player as a person uses it, each case a process of its own on a
// virtual X server of its own: a published show with a navigation bar (the
// skin of tests/data/make/make_player_bar.sh, four buttons of colours no
// slide holds) shows the bar on a mouse move and hides it again, and its
// buttons, clicked by xdotool, pause, go forward and back. Pictures are read
// back with ImageMagick (import, convert) and compared by compare.
#include <X11/Xlib.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "platform/window/tests/xvfb.h"
#include "player/tests/player_process_support.h"

namespace player {
namespace {

using namespace process_testing;
using core::test_support::TTempFolder;

// The skin's buttons in their bar order and their colours (R, G, B).
enum { kBackward, kPause, kForward, kPrint, kButtons };
constexpr std::array<std::array<int, 3>, kButtons> kButtonColours = {
    {{0x60, 0, 0}, {0, 0x60, 0}, {0, 0, 0x60}, {0x60, 0x60, 0}}};

const std::vector<std::string> kBarMain = {
    "opt_scr_full=0",        "opt_scr_width=640",         "opt_scr_height=360",       "opt_fcp=1",
    "opt_nav_schema=Bar",    "opt_cp=bottom",             "opt_nav_viewscale=20",     "opt_hidenavbar=1",
    "opt_nav_hideinterval=1", "opt_nav_hidefadeout=300",  "opt_nav_fadein=200",       "opt_newnavbuttons_count=4",
    "opt_newnavbutton1=backward", "opt_newnavbutton2=pause", "opt_newnavbutton3=forward", "opt_newnavbutton4=print"};

// The project NAME.xyl in Folder with the bar's skin beside it, published
// from that folder (the publisher finds the skin's folder, named by
// "opt_nav_schema", there); true when it worked.
bool MakeBarShow(const std::string& Folder, const std::string& Name, const std::vector<std::string>& Main,
                 const std::vector<std::string>& Settings) {
  const std::string make = test_support::SourceDir() + "/tests/data/make/";
  if (std::system(("bash " + Quote(make + "make_player_bar.sh") + " " + Quote(Folder) + " Bar >/dev/null 2>&1").c_str()) !=
      0)
    return false;
  std::string command = "env";
  for (const std::string& s : Settings) command += " " + Quote(s);
  command += " bash " + Quote(make + "make_player_show.sh") + " " + Quote(Folder) + " " + Quote(Name);
  for (const std::string& line : Main) command += " " + Quote(line);
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return false;
  const std::string publish = "cd " + Quote(Folder) + " && timeout 120 " +
                              Quote(test_support::BuiltFile(XYL_PUBLISH_PROGRAM)) + " " + Quote(Name + ".xyl") + " " +
                              Quote(Name) + " 0 >/dev/null 2>&1";
  return std::system(publish.c_str()) == 0 && access((Folder + "/" + Name).c_str(), X_OK) == 0;
}

// A picture's pixels as ImageMagick reads them (8-bit RGB).
struct TPixels {
  int Width = 0, Height = 0;
  std::string Rgb;
};

TPixels ReadPixels(const std::string& Png) {
  TPixels p;
  const std::vector<long> size = Numbers(Shell("identify -format '%w %h' " + Quote(Png)));
  if (size.size() != 2) return p;
  p.Rgb = Shell("convert " + Quote(Png) + " -alpha off -depth 8 rgb:-");
  if (p.Rgb.size() != size_t(size[0]) * size_t(size[1]) * 3) return {};
  p.Width = int(size[0]);
  p.Height = int(size[1]);
  return p;
}

// Where a button of Colour lies in the picture: the centre of the pixels
// within 12 levels of it, when there are at least 100.
struct TSpot {
  bool Found = false;
  int X = 0, Y = 0;
};

TSpot FindColour(const TPixels& P, const std::array<int, 3>& Colour) {
  long count = 0, sx = 0, sy = 0;
  for (int y = 0; y < P.Height; ++y)
    for (int x = 0; x < P.Width; ++x) {
      const unsigned char* px = reinterpret_cast<const unsigned char*>(P.Rgb.data()) + (size_t(y) * P.Width + x) * 3;
      bool near = true;
      for (int c = 0; c < 3; ++c) near = near && std::abs(int(px[c]) - Colour[size_t(c)]) <= 12;
      if (!near) continue;
      ++count;
      sx += x;
      sy += y;
    }
  if (count < 100) return {};
  return {true, int(sx / count), int(sy / count)};
}

// The bar's buttons as the window shows them now (all found or none).
std::array<TSpot, kButtons> BarButtons(const std::string& Display, unsigned long Window, const std::string& Shot) {
  std::array<TSpot, kButtons> spots{};
  if (!Screenshot(Display, Window, Shot)) return spots;
  const TPixels pixels = ReadPixels(Shot);
  for (int b = 0; b < kButtons; ++b) spots[size_t(b)] = FindColour(pixels, kButtonColours[size_t(b)]);
  return spots;
}

bool AllFound(const std::array<TSpot, kButtons>& S) {
  for (const TSpot& s : S)
    if (!s.Found) return false;
  return true;
}
bool NoneFound(const std::array<TSpot, kButtons>& S) {
  for (const TSpot& s : S)
    if (s.Found) return false;
  return true;
}

void MoveMouse(const std::string& Display, unsigned long Window, int X, int Y) {
  Shell("env DISPLAY=" + Display + " xdotool mousemove --window " + std::to_string(Window) + " " + std::to_string(X) +
        " " + std::to_string(Y));
}

// Waits up to Ms for the bar to show (Shown: the mouse moving to and fro over
// the slide meanwhile; the player ignores the mouse in its first second) or
// to be gone (the mouse still).
bool WaitForBar(const std::string& Display, unsigned long Window, const std::string& Shot, bool Shown, int Ms,
                std::array<TSpot, kButtons>& Spots) {
  int moves = 0;
  for (auto end = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < end;) {
    if (Shown) {
      ++moves;
      MoveMouse(Display, Window, 300 + 40 * (moves % 2), 120);
    }
    Spots = BarButtons(Display, Window, Shot);
    if (Shown ? AllFound(Spots) : NoneFound(Spots)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class PlayerUse : public ::testing::Test {
 protected:
  void SetUp() override {
    Server = std::make_unique<platform::testing_support::TXvfb>(std::vector<std::string>{"-screen", "0", "1280x1024x24"});
    ASSERT_FALSE(Server->Display().empty()) << "Xvfb did not start";
  }
  std::string Display() const { return Server->Display(); }

  TTempFolder Dir;
  std::unique_ptr<platform::testing_support::TXvfb> Server;
};

// The top of the window, above where the bar lies.
const std::string kTopStrip = "640x200+0+0";

TEST_F(PlayerUse, NavigationBarShowsOnAMouseMoveAndItsButtonsWork) {
  // The first slide lasts 12 s: long enough to find the bar and pause it
  // before it ends, on a loaded machine too.
  ASSERT_TRUE(MakeBarShow(Dir.Path(), "bar", kBarMain, {"FIRST_MS=12000", "SECOND_MS=60000"}));
  TProcess player({Dir.Native("bar")}, Display(), Dir.Native("player"));
  const TWindowGeometry w = WaitForWindow(Display(), "bar", 60000);
  ASSERT_NE(w.Id, 0u) << player.Stderr();
  double rmse = 2;
  ASSERT_TRUE(WaitForPicture(Display(), w.Id, Dir.Native("shot.png"), Dir.Native("first.png"), 0.01, 60000, rmse,
                             kTopStrip))
      << "RMSE " << rmse;
  const auto firstShown = Clock::now();
  std::array<TSpot, kButtons> spots{};
  // Hidden until the mouse moves over the window.
  EXPECT_TRUE(NoneFound(BarButtons(Display(), w.Id, Dir.Native("bar0.png"))));
  ASSERT_TRUE(WaitForBar(Display(), w.Id, Dir.Native("bar1.png"), true, 5000, spots)) << "no bar on a mouse move";
  // In one row at the bottom, in the skin's order.
  for (int b = 1; b < kButtons; ++b) EXPECT_GT(spots[size_t(b)].X, spots[size_t(b - 1)].X);
  EXPECT_GT(spots[kPause].Y, 360 * 3 / 4);
  // Idle for its second, it fades out.
  std::array<TSpot, kButtons> gone{};
  EXPECT_TRUE(WaitForBar(Display(), w.Id, Dir.Native("bar2.png"), false, 8000, gone)) << "the bar did not hide";

  // Pause: the first slide stays past its end.
  Click(Display(), w.Id, spots[kPause].X, spots[kPause].Y);
  const auto pausedAt = Clock::now();
  ASSERT_LT(pausedAt - firstShown, std::chrono::milliseconds(10000)) << "too slow to pause within the first slide";
  std::this_thread::sleep_until(firstShown + std::chrono::milliseconds(14000));
  ASSERT_TRUE(Screenshot(Display(), w.Id, Dir.Native("paused.png")));
  Shell("convert " + Quote(Dir.Native("paused.png")) + " -crop " + kTopStrip + " +repage " +
        Quote(Dir.Native("paused.png")));
  Shell("convert " + Quote(Dir.Native("first.png")) + " -crop " + kTopStrip + " +repage " +
        Quote(Dir.Native("first_top.png")));
  EXPECT_LE(Rmse(Dir.Native("paused.png"), Dir.Native("first_top.png")), 0.01) << "the pause button did not pause";

  // Forward: the second slide; backward: the first again.
  ASSERT_TRUE(WaitForBar(Display(), w.Id, Dir.Native("bar3.png"), true, 5000, spots));
  Click(Display(), w.Id, spots[kForward].X, spots[kForward].Y);
  EXPECT_TRUE(WaitForPicture(Display(), w.Id, Dir.Native("shot.png"), Dir.Native("second.png"), 0.01, 10000, rmse,
                             kTopStrip))
      << "forward: RMSE " << rmse;
  ASSERT_TRUE(WaitForBar(Display(), w.Id, Dir.Native("bar4.png"), true, 5000, spots));
  Click(Display(), w.Id, spots[kBackward].X, spots[kBackward].Y);
  EXPECT_TRUE(WaitForPicture(Display(), w.Id, Dir.Native("shot.png"), Dir.Native("first.png"), 0.01, 10000, rmse,
                             kTopStrip))
      << "backward: RMSE " << rmse;
  PressKey(Display(), w.Id, "Escape");
  EXPECT_EQ(player.Wait(30000), 0) << player.Stderr();
}

// The top strip of the window matches Picture within Ms.
bool TopShows(const std::string& Display, unsigned long Window, const std::string& Shot, const std::string& Picture,
              int Ms, double& Rmse) {
  return WaitForPicture(Display, Window, Shot, Picture, 0.01, Ms, Rmse, kTopStrip);
}

// Next (Right, action 3) and pause (Space, action 5) at a slide that waits
// for the user ("opt_manualshow": every slide waits at its end) and off one:
// at the wait either only lets the show go on into the second slide (not a
// jump past it into the repeat's first slide, not a pause); off it, next
// goes to the second slide and pause holds the first past its end.
TEST_F(PlayerUse, NextAndPauseAtASlideThatWaitsOnlyEndTheWait) {
  struct {
    const char* Name;
    bool Manual;
    const char* Key;
    const char* Then;  // the picture the top strip shows afterwards
    int HoldMs;        // how long it must keep showing it (0: only reach it)
  } cases[] = {
      {"space_at_wait", true, "space", "second.png", 0},
      {"right_at_wait", true, "Right", "second.png", 0},
      {"space_off_wait", false, "space", "first.png", 4000},
      {"right_off_wait", false, "Right", "second.png", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = Dir.Native(c.Name);
    std::vector<std::string> main = {"opt_scr_full=0", "opt_scr_width=640", "opt_scr_height=360"};
    if (c.Manual) main.push_back("opt_manualshow=1");
    // At the wait: a short first slide, reached before the key. Off it: a
    // first slide long enough to press the key within it.
    const std::string first = c.Manual ? "FIRST_MS=1000" : "FIRST_MS=3000";
    ASSERT_TRUE(MakeBarShow(folder, "show", main, {first, "SECOND_MS=60000"}));
    TProcess player({folder + "/show"}, Display(), folder + "/player");
    const TWindowGeometry w = WaitForWindow(Display(), "show", 60000);
    ASSERT_NE(w.Id, 0u) << player.Stderr();
    double rmse = 2;
    ASSERT_TRUE(TopShows(Display(), w.Id, folder + "/shot.png", folder + "/first.png", 60000, rmse)) << rmse;
    const auto shown = Clock::now();
    if (c.Manual) {
      // Well past the first slide's end: it waits there.
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      ASSERT_TRUE(TopShows(Display(), w.Id, folder + "/shot.png", folder + "/first.png", 100, rmse)) << "no wait";
    } else {
      // The player takes keys after its first second.
      std::this_thread::sleep_until(shown + std::chrono::milliseconds(1100));
    }
    PressKey(Display(), w.Id, c.Key);
    if (!c.Manual) {
      ASSERT_LT(Clock::now() - shown, std::chrono::milliseconds(2500)) << "too slow for the first slide";
    }
    const std::string then = folder + "/" + c.Then;
    EXPECT_TRUE(TopShows(Display(), w.Id, folder + "/shot.png", then, 10000, rmse)) << c.Then << " RMSE " << rmse;
    if (c.HoldMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.HoldMs));
      EXPECT_TRUE(TopShows(Display(), w.Id, folder + "/shot.png", then, 100, rmse)) << "did not hold: " << rmse;
    }
    PressKey(Display(), w.Id, "Escape");
    EXPECT_EQ(player.Wait(30000), 0) << player.Stderr();
  }
}

// The error box of a player that finds no show breaks its text where the
// message does ("Can`t Load Show", then the paths tried on a line of their
// own), as tesseract reads the box: no break glyph running the two together.
TEST_F(PlayerUse, MessageBoxBreaksItsLines) {
  const std::string player = test_support::BuiltFile(XYL_PLAYER_PROGRAM);
  TProcess process({player}, Display(), Dir.Native("player"));
  TWindowGeometry box;
  for (auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end && box.Id == 0;) {
    const std::string tree = Shell("env DISPLAY=" + Display() + " xwininfo -root -children");
    const size_t at = tree.find("\"XylplayX Error\"");
    if (at != std::string::npos) box.Id = std::stoul(tree.substr(tree.rfind("0x", at)), nullptr, 16);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(box.Id, 0u) << "no error box: " << process.Stderr();
  // Without a window manager the box may lie partly off the screen, where
  // the server keeps no picture of it.
  Shell("env DISPLAY=" + Display() + " xdotool windowmove " + std::to_string(box.Id) + " 10 10");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string shot = Dir.Native("box.png"), big = Dir.Native("box3.png");
  ASSERT_TRUE(Screenshot(Display(), box.Id, shot));
  // Four times the size, black letters on white: tesseract's best reading.
  Shell("convert " + Quote(shot) + " -resize 400% -colorspace gray -negate -threshold 50% " + Quote(big));
  const std::string text = Shell("env LC_ALL=C.UTF-8 OMP_THREAD_LIMIT=1 tesseract " + Quote(big) + " - --psm 6");
  std::istringstream lines(text);
  std::vector<std::string> read;
  for (std::string line; std::getline(lines, line);)
    if (line.find_first_not_of(" \t") != std::string::npos) read.push_back(line);
  ASSERT_EQ(read.size(), 2u) << text;
  EXPECT_NE(read[0].find("Load Show"), std::string::npos) << text;
  EXPECT_EQ(read[0].find("bin"), std::string::npos) << "the paths are not on a line of their own:\n" << text;
  EXPECT_NE(read[1].find("bin"), std::string::npos) << text;
  Shell("env DISPLAY=" + Display() + " xdotool windowfocus --sync " + std::to_string(box.Id) + " key Return");
  EXPECT_EQ(process.Wait(30000), 0) << process.Stderr();
}

// The files of the runtime folder Run whose names begin "Instance_ID".
std::vector<std::string> LockFiles(const std::string& Run) {
  std::vector<std::string> found;
  if (DIR* d = opendir(Run.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("Instance_ID", 0) == 0) found.push_back(e->d_name);
    closedir(d);
  }
  return found;
}

// Ten shows played one after another (each its own player file) leave no
// instance lock in the runtime folder; a saver run ("/s" of a ".scr") holds
// one while it runs, killed outright it leaves it free (the next saver run
// plays), and its exit removes it.
TEST_F(PlayerUse, InstanceLockOnlyForTheSaverAndGoneAtItsExit) {
  const std::string run = Dir.Native("run");
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + run};
  ASSERT_TRUE(MakeBarShow(Dir.Path(), "show", {"opt_scr_full=0", "opt_scr_width=640", "opt_scr_height=360"},
                          {"FIRST_MS=60000"}));
  for (int i = 0; i < 10; ++i) {
    const std::string name = "show" + std::to_string(i);
    ASSERT_EQ(link(Dir.Native("show").c_str(), Dir.Native(name).c_str()), 0);
    TProcess player({Dir.Native(name)}, Display(), Dir.Native("player"), env);
    const TWindowGeometry w = WaitForWindow(Display(), name, 60000);
    ASSERT_NE(w.Id, 0u) << player.Stderr();
    PressKey(Display(), w.Id, "Escape");
    ASSERT_EQ(player.Wait(30000), 0) << player.Stderr();
  }
  EXPECT_TRUE(LockFiles(run).empty()) << LockFiles(run).size() << " lock files, the first " << LockFiles(run)[0];

  ASSERT_EQ(link(Dir.Native("show").c_str(), Dir.Native("saver.scr").c_str()), 0);
  {
    TProcess killed({Dir.Native("saver.scr"), "/s"}, Display(), Dir.Native("killed"), env);
    ASSERT_NE(WaitForWindow(Display(), "saver.scr", 60000).Id, 0u) << killed.Stderr();
    EXPECT_EQ(LockFiles(run).size(), 1u);
    kill(killed.Pid(), SIGKILL);
    EXPECT_EQ(killed.Wait(10000), -2);
    // The show's player goes with it a moment later (it is the show's child
    // and gets the same signal when its parent dies): its window with it.
    for (auto end = Clock::now() + std::chrono::seconds(10);
         !ShowWindows(Display(), "saver.scr").empty() && Clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(ShowWindows(Display(), "saver.scr").empty()) << "the killed show's player stayed";
  }
  TProcess saver({Dir.Native("saver.scr"), "/s"}, Display(), Dir.Native("saver"), env);
  const TWindowGeometry w = WaitForWindow(Display(), "saver.scr", 60000);
  ASSERT_NE(w.Id, 0u) << "the killed saver's lock was not freed: " << saver.Stderr();
  EXPECT_EQ(LockFiles(run).size(), 1u);
  PressKey(Display(), w.Id, "Escape");
  EXPECT_EQ(saver.Wait(30000), 0) << saver.Stderr();
  EXPECT_TRUE(LockFiles(run).empty());
}

// A saver ended by a signal removes its lock file as its exit does: SIGTERM
// is how a saver daemon ends its saver (the saver drawing into the daemon's
// window gets no key or click), SIGHUP and SIGINT come from a terminal. The
// process still ends by the signal.
TEST_F(PlayerUse, SaverEndedByASignalLeavesNoLockFile) {
  const std::string run = Dir.Native("run");
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + run, "XSCREENSAVER_WINDOW="};
  ASSERT_TRUE(MakeBarShow(Dir.Path(), "show", {"opt_scr_width=640", "opt_scr_height=360"}, {"FIRST_MS=60000"}));
  ASSERT_EQ(link(Dir.Native("show").c_str(), Dir.Native("saver.scr").c_str()), 0);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    TProcess saver({Dir.Native("saver.scr"), "-root"}, Display(), Dir.Native("saver"), env);
    ASSERT_NE(WaitForWindow(Display(), "saver.scr", 60000).Id, 0u) << saver.Stderr();
    ASSERT_EQ(LockFiles(run).size(), 1u);
    kill(saver.Pid(), signal);
    EXPECT_EQ(saver.Wait(30000), -2) << "not ended by the signal: " << saver.Stderr();
    EXPECT_TRUE(LockFiles(run).empty()) << LockFiles(run)[0];
  }
}

// Whether the cursor shows at X, Y of the window: ffmpeg's grab of the
// screen with the cursor drawn against import's picture of the window
// (which never has it), in the 20 x 20 pixels from the cursor's hot spot.
bool CursorDrawn(const std::string& Display, const TWindowGeometry& W, int X, int Y, const std::string& Stem) {
  const std::string grab = Stem + ".grab.png", window = Stem + ".window.png";
  const std::string crop = "20x20+" + std::to_string(X) + "+" + std::to_string(Y);
  Shell("ffmpeg -nostdin -v error -y -f x11grab -draw_mouse 1 -video_size " + std::to_string(W.Width) + "x" +
        std::to_string(W.Height) + " -i " + Display + "+" + std::to_string(W.X) + "," + std::to_string(W.Y) +
        " -frames:v 1 " + Quote(grab));
  if (!Screenshot(Display, W.Id, window)) return false;
  Shell("convert " + Quote(grab) + " -crop " + crop + " +repage " + Quote(grab));
  Shell("convert " + Quote(window) + " -crop " + crop + " +repage " + Quote(window));
  return Rmse(grab, window) > 0.03;
}

// "opt_hidecursor": 1 hides the cursor for good (a move does not bring it
// back), 2 hides it after "opt_hc2_hideinterval" s at rest (3 when the show
// does not say, as the editor's new projects do) and a move shows it, 0
// never hides it.
TEST_F(PlayerUse, CursorHiding) {
  struct {
    const char* Name;
    const char* Mode;
    const char* Interval;  // nullptr: no such key
    bool AfterMove, AfterRest;
    int RestMs;
  } cases[] = {
      {"hide1", "opt_hidecursor=1", "opt_hc2_hideinterval=1", false, false, 2500},
      {"hide2", "opt_hidecursor=2", "opt_hc2_hideinterval=1", true, false, 2500},
      {"hide2_unset", "opt_hidecursor=2", nullptr, true, false, 4500},
      {"hide0", "opt_hidecursor=0", "opt_hc2_hideinterval=1", true, true, 2500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = Dir.Native(c.Name);
    std::vector<std::string> main = {"opt_scr_full=0", "opt_scr_width=640", "opt_scr_height=360", c.Mode};
    if (c.Interval) main.push_back(c.Interval);
    ASSERT_TRUE(MakeBarShow(folder, "show", main, {"FIRST_MS=60000"}));
    TProcess player({folder + "/show"}, Display(), folder + "/player");
    const TWindowGeometry w = WaitForWindow(Display(), "show", 60000);
    ASSERT_NE(w.Id, 0u) << player.Stderr();
    double rmse = 2;
    ASSERT_TRUE(TopShows(Display(), w.Id, folder + "/shot.png", folder + "/first.png", 60000, rmse)) << rmse;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    bool drawn = false;
    int x = 200;
    // A few moves: the cursor shows (when it may) within a second of them.
    for (int i = 0; i < 10 && !drawn; ++i) {
      x = 200 + 30 * (i % 2);
      MoveMouse(Display(), w.Id, x, 150);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      drawn = CursorDrawn(Display(), w, x, 150, folder + "/move");
    }
    EXPECT_EQ(drawn, c.AfterMove) << "after a move";
    std::this_thread::sleep_for(std::chrono::milliseconds(c.RestMs));
    EXPECT_EQ(CursorDrawn(Display(), w, x, 150, folder + "/rest"), c.AfterRest) << "at rest";
    PressKey(Display(), w.Id, "Escape");
    EXPECT_EQ(player.Wait(30000), 0) << player.Stderr();
  }
}

// A window of the test's own that takes the keyboard focus from the show.
class TFocusThief {
 public:
  explicit TFocusThief(const std::string& Display) : X_(XOpenDisplay(Display.c_str())) {
    if (!X_) return;
    W_ = XCreateSimpleWindow(X_, DefaultRootWindow(X_), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(X_, W_);
    XSync(X_, False);
  }
  ~TFocusThief() {
    if (X_) XCloseDisplay(X_);
  }
  void TakeFocus() {
    XSetInputFocus(X_, W_, RevertToParent, CurrentTime);
    XSync(X_, False);
  }
  void GiveFocus(unsigned long Window) {
    XSetInputFocus(X_, Window, RevertToParent, CurrentTime);
    XSync(X_, False);
  }
  bool Ok() const { return X_ != nullptr; }

 private:
  ::Display* X_ = nullptr;
  Window W_ = 0;
};

// A show window that loses the focus pauses ("opt_pausewheninactive", on
// unless the show says 0) and plays on when it gets it back; one that says
// 0 plays on.
TEST_F(PlayerUse, FocusLostPausesWhenTheShowSaysSo) {
  struct {
    const char* Name;
    const char* Setting;
    bool Pauses;
  } cases[] = {{"pauses", "opt_pausewheninactive=1", true}, {"plays", "opt_pausewheninactive=0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = Dir.Native(c.Name);
    ASSERT_TRUE(MakeBarShow(folder, "show", {"opt_scr_full=0", "opt_scr_width=640", "opt_scr_height=360", c.Setting},
                            {"FIRST_MS=3000", "SECOND_MS=60000"}));
    TFocusThief thief(Display());
    ASSERT_TRUE(thief.Ok());
    TProcess player({folder + "/show"}, Display(), folder + "/player");
    const TWindowGeometry w = WaitForWindow(Display(), "show", 60000);
    ASSERT_NE(w.Id, 0u) << player.Stderr();
    double rmse = 2;
    thief.GiveFocus(w.Id);
    ASSERT_TRUE(TopShows(Display(), w.Id, folder + "/shot.png", folder + "/first.png", 60000, rmse)) << rmse;
    const auto shown = Clock::now();
    thief.TakeFocus();
    ASSERT_LT(Clock::now() - shown, std::chrono::milliseconds(2000)) << "too slow for the first slide";
    std::this_thread::sleep_until(shown + std::chrono::milliseconds(5000));
    const bool second = TopShows(Display(), w.Id, folder + "/shot.png", folder + "/second.png", 100, rmse);
    EXPECT_EQ(second, !c.Pauses) << "RMSE " << rmse;
    thief.GiveFocus(w.Id);
    EXPECT_TRUE(TopShows(Display(), w.Id, folder + "/shot.png", folder + "/second.png", 10000, rmse))
        << "focus back: RMSE " << rmse;
    PressKey(Display(), w.Id, "Escape");
    EXPECT_EQ(player.Wait(30000), 0) << player.Stderr();
  }
}

// A saver run ends on any key and on a click: "saver.scr /s" and "-root"
// (full screen, the way X desktops start savers); a second "-root" start of
// the same saver while the first plays ends at once.
TEST_F(PlayerUse, SaverRunsEndOnAKeyAndOnAClick) {
  const std::string run = Dir.Native("run");
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + run, "XSCREENSAVER_WINDOW="};
  ASSERT_TRUE(MakeBarShow(Dir.Path(), "show", {"opt_scr_width=640", "opt_scr_height=360"}, {"FIRST_MS=60000"}));
  ASSERT_EQ(link(Dir.Native("show").c_str(), Dir.Native("saver.scr").c_str()), 0);
  struct {
    const char* Switch;
    bool Click;
  } cases[] = {{"/s", false}, {"/s", true}, {"-root", false}, {"-root", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Switch) + (c.Click ? " click" : " key"));
    TProcess saver({Dir.Native("saver.scr"), c.Switch}, Display(), Dir.Native("saver"), env);
    const TWindowGeometry w = WaitForWindow(Display(), "saver.scr", 60000);
    ASSERT_NE(w.Id, 0u) << saver.Stderr();
    if (std::string(c.Switch) == "-root") {
      TProcess second({Dir.Native("saver.scr"), "-root"}, Display(), Dir.Native("second"), env);
      EXPECT_EQ(second.Wait(30000), 0) << "a second saver plays";
    }
    // The saver takes the mouse after its first second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (c.Click)
      Click(Display(), w.Id, 100, 100);
    else
      PressKey(Display(), w.Id, "a");
    EXPECT_EQ(saver.Wait(30000), 0) << saver.Stderr();
  }
}

// The bar's print button prints the picture on screen: the desktop's lp
// (a stand-in first on PATH that keeps a copy of what it is given) gets a
// PNG of the window's size, which ImageMagick finds to be the slide.
TEST_F(PlayerUse, PrintButtonHandsLpAPngOfTheSlide) {
  const std::string bin = Dir.Native("bin"), printed = Dir.Native("printed.png");
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  {
    std::ofstream lp(bin + "/lp");
    lp << "#!/bin/sh\n[ \"$1\" = -- ] && cp \"$2\" '" << printed << "'\n";
  }
  ASSERT_EQ(chmod((bin + "/lp").c_str(), 0700), 0);
  const char* path = std::getenv("PATH");
  ASSERT_TRUE(MakeBarShow(Dir.Path(), "bar", kBarMain, {"FIRST_MS=60000"}));
  TProcess player({Dir.Native("bar")}, Display(), Dir.Native("player"),
                  {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")});
  const TWindowGeometry w = WaitForWindow(Display(), "bar", 60000);
  ASSERT_NE(w.Id, 0u) << player.Stderr();
  double rmse = 2;
  ASSERT_TRUE(TopShows(Display(), w.Id, Dir.Native("shot.png"), Dir.Native("first.png"), 60000, rmse)) << rmse;
  std::array<TSpot, kButtons> spots{};
  ASSERT_TRUE(WaitForBar(Display(), w.Id, Dir.Native("bar.png"), true, 5000, spots)) << "no bar";
  Click(Display(), w.Id, spots[kPrint].X, spots[kPrint].Y);
  for (int i = 0; i < 200 && access(printed.c_str(), R_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(access(printed.c_str(), R_OK), 0) << "lp got nothing";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the copy written whole
  EXPECT_EQ(Shell("identify -format '%m %w %h' " + Quote(printed)), "PNG 640 360");
  // The slide, without the bar (the picture is taken without the overlay's panel).
  Shell("convert " + Quote(printed) + " -crop " + kTopStrip + " +repage " + Quote(Dir.Native("printed_top.png")));
  Shell("convert " + Quote(Dir.Native("first.png")) + " -crop " + kTopStrip + " +repage " +
        Quote(Dir.Native("first_top.png")));
  EXPECT_LE(Rmse(Dir.Native("printed_top.png"), Dir.Native("first_top.png")), 0.01);
  PressKey(Display(), w.Id, "Escape");
  EXPECT_EQ(player.Wait(30000), 0) << player.Stderr();
}

}  // namespace
}  // namespace player
