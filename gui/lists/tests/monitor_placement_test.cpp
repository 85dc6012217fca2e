// Placing rectangles on monitors: a table on virtual monitors (no window
// system), and the same rules on an X server split by xrandr into two
// monitors, with a desktop work area set on its root window, against the
// numbers the desktop's own tools (xrandr, xprop) report.
#include "gui/lists/monitor_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/core/screen.h"
#include "gui/core/tests/x11_desktop.h"
#include "platform/window/monitors.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"

namespace lists {
namespace {

using gui::x11_desktop::Numbers;
using gui::x11_desktop::Shell;

std::string Text(const core::TRect& R) {
  return std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
         std::to_string(R.Bottom);
}

// Two side-by-side virtual monitors (bounds are the work areas without a window system).
class MonitorPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetVirtualMonitors({{{0, 0, 800, 600}, 60}, {{800, 0, 1600, 600}, 60}});
    gui::GetScreen()->Refresh();
  }
  void TearDown() override {
    platform::SetVirtualMonitors({});
    gui::GetScreen()->Refresh();
  }
};

TEST_F(MonitorPlacement, TheLargestIntersectionWinsTheFirstOnATieNoneGivesZero) {
  struct TCase {
    core::TRect Rect;
    int32_t Index;
  };
  const TCase cases[] = {
      {{700, 10, 900, 20}, 0},           // half on each: the first
      {{790, 10, 900, 20}, 1},           // more on the second
      {{1500, 500, 1700, 700}, 1},       // partly off the desktop
      {{2000, 0, 2100, 10}, 0},          // on none
      {{-500, -500, -10, -10}, 0},       // on none, left and above
      {{900, 10, 900, 20}, 0},           // empty
      {{-2147483647, -2147483647, 2147483647, 2147483647}, 0},  // all of both: a tie, areas past 32 bits
      {{805, -2147483647, 806, 2147483647}, 1},
      {{-2147483647, 0, -2147483000, 10}, 0},  // far left: its distance to the second past 32 bits
      {{2147483000, 0, 2147483647, 10}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Text(c.Rect));
    EXPECT_EQ(MonitorIndexForRect(c.Rect, false), c.Index);
    EXPECT_EQ(MonitorIndexForRect(c.Rect, true), c.Index);
  }
}

TEST_F(MonitorPlacement, ARectangleMovesIntoTheWorkAreaKeepingItsSize) {
  struct TCase {
    int32_t Index;
    core::TRect Rect, Expected;
  };
  const TCase cases[] = {
      {1, {1000, 100, 1100, 200}, {1000, 100, 1100, 200}},  // inside: unmoved
      {1, {1550, 100, 1650, 200}, {1500, 100, 1600, 200}},  // past the right edge: left
      {1, {700, 100, 900, 200}, {800, 100, 1000, 200}},     // left of the left edge: right
      {0, {100, 550, 200, 650}, {100, 500, 200, 600}},      // past the bottom: up
      {0, {100, -50, 200, 50}, {100, 0, 200, 100}},         // above the top: down
      {1, {700, 0, 1700, 100}, {800, 0, 1800, 100}},        // wider: its left edge on the area's
      {0, {-100, -100, 900, 700}, {0, 0, 1000, 800}},       // larger both ways
      {-1, {1550, 100, 1650, 200}, {700, 100, 800, 200}},   // no such monitor: the primary's
      {2, {1550, 100, 1650, 200}, {700, 100, 800, 200}},
      {0, {-2147483647, 0, 2147483647, 10}, {0, 0, 2147483647, 10}},  // far beyond 32 bits: clamped
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Index) + ": " + Text(c.Rect));
    core::TRect r = c.Rect;
    EXPECT_EQ(FitRectToMonitor(c.Index, r, true), !(c.Expected == c.Rect));
    EXPECT_EQ(Text(r), Text(c.Expected));
  }
}

// An X server whose screen xrandr splits into two monitors, with a work area
// on its root window (as a panel along the top and the bottom would leave).
class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Server.Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", Server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // Set up before the backend starts, so that it reads them as they are.
    Shell("xrandr --setmonitor xyl-left 500/132x720/190+0+0 screen");
    Shell("xrandr --setmonitor xyl-right 780/206x720/190+500+0 none");
    Shell("xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,24,1280,666");
    Shell("xprop -root -f _NET_CURRENT_DESKTOP 32c -set _NET_CURRENT_DESKTOP 0");
    ASSERT_TRUE(platform::StartSdlBackend());
  }
  void TearDown() override {
    platform::StopSdlBackend();
    gui::GetScreen()->Refresh();
  }
  // The monitors as xrandr lists them, each cut by the root's _NET_WORKAREA.
  std::vector<core::TRect> ToolsWorkAreas() {
    std::vector<core::TRect> out;
    const std::vector<long> area = Numbers(Shell("xprop -root _NET_WORKAREA"));
    if (area.size() < 4) return out;
    const std::string list = Shell("xrandr --listmonitors");
    for (size_t at = list.find(": "); at != std::string::npos; at = list.find(": ", at + 1)) {
      int w = 0, h = 0, x = 0, y = 0, mw = 0, mh = 0;
      const size_t space = list.find(' ', at + 2);
      if (std::sscanf(list.c_str() + space + 1, "%d/%dx%d/%d+%d+%d", &w, &mw, &h, &mh, &x, &y) == 6)
        out.push_back({std::max(x, int(area[0])), std::max(y, int(area[1])), std::min(x + w, int(area[0] + area[2])),
                       std::min(y + h, int(area[1] + area[3]))});
    }
    return out;
  }
  platform::testing_support::TXvfb Server;
};

TEST_F(Placement, TwoMonitorsOfAnXServerAndItsWorkArea) {
  const std::vector<core::TRect> work = ToolsWorkAreas();
  ASSERT_EQ(work.size(), 2u) << Shell("xrandr --listmonitors");
  ASSERT_EQ(Text(work[0]), "0,24,500,690");  // what the server was told, read back
  ASSERT_EQ(MonitorIndexForRect({0, 0, 10, 10}, true), 0);
  gui::TScreen* screen = gui::GetScreen();
  ASSERT_EQ(screen->GetMonitorCount(), 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(Text(screen->GetMonitor(i)->GetWorkArea()), Text(work[size_t(i)])) << i;
  core::TRect system;
  ASSERT_TRUE(screen->GetWorkArea(system));
  EXPECT_EQ(Text(system), Text(work[0]));  // the primary's

  struct TIndexCase {
    core::TRect Rect;
    int32_t Index;
  };
  const TIndexCase indexes[] = {
      {{400, 100, 700, 300}, 1},   // more on the right
      {{300, 100, 600, 300}, 0},   // more on the left
      {{450, 100, 550, 300}, 0},   // a tie: the first
      {{600, 0, 700, 20}, 0},      // only above the work areas: on none
      {{1300, 100, 1400, 200}, 0}, // right of the screen
  };
  for (const TIndexCase& c : indexes) EXPECT_EQ(MonitorIndexForRect(c.Rect, false), c.Index) << Text(c.Rect);

  const core::TRect right = work[1];
  struct TFitCase {
    int32_t Index;
    core::TRect Rect, Expected;
  };
  const TFitCase fits[] = {
      {1, {1200, 100, 1400, 200}, {right.Right - 200, 100, right.Right, 200}},   // past the right edge
      {1, {400, 100, 1400, 200}, {right.Left, 100, right.Left + 1000, 200}},     // wider: on the left edge
      {0, {100, 0, 200, 100}, {100, work[0].Top, 200, work[0].Top + 100}},       // above: down
      {1, {600, 650, 700, 750}, {600, right.Bottom - 100, 700, right.Bottom}},   // below: up
      {-1, {450, 100, 650, 200}, {work[0].Right - 200, 100, work[0].Right, 200}},  // the system's
  };
  for (const TFitCase& c : fits) {
    core::TRect r = c.Rect;
    EXPECT_TRUE(FitRectToMonitor(c.Index, r, false)) << Text(c.Rect);
    EXPECT_EQ(Text(r), Text(c.Expected)) << Text(c.Rect);
  }
}

}  // namespace
}  // namespace lists
