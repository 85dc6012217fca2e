/*
 * Checks monitor geometry and screen capture twice: with monitors made up by the test and no
 * window system, and on a private Xvfb server. There xrandr and ImageMagick run as separate
 * commands against the same display, and their answers are the expected values. Each test changes
 * process-wide state, the virtual monitors or the SDL backend, and frees its TScreen before
 * undoing that.
 */
#include "gui/core/screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "graphics/raster/bitmap.h"
#include "platform/window/monitors.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"

namespace gui {
namespace {

// Runs the command through the shell and returns its standard output, or an empty string if it
// cannot be started. The exit status is dropped, and error output needs a redirection in the
// command.
std::string Output(const std::string& Command) {
  std::string out;
  if (FILE* p = popen(Command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

TEST(Screens, WithoutAWindowSystemTheVirtualMonitorStandsIn) {
  platform::SetVirtualMonitors({{{0, 0, 800, 600}, 144}, {{800, 0, 1600, 600}, 60}});
  TScreen* screen = core::Create<TScreen>();
  EXPECT_EQ(screen->GetMonitorCount(), 2);
  // The size is that of the first monitor, not of both together, which would be 1600 wide.
  EXPECT_EQ(screen->GetSize(), (core::TPoint{800, 600}));
  EXPECT_EQ(screen->GetRefreshRate(), 144);
  core::TRect work;
  ASSERT_TRUE(screen->GetWorkArea(work));
  EXPECT_EQ(work, (core::TRect{0, 0, 800, 600}));
  EXPECT_EQ(screen->IndexOfRect({700, 10, 900, 20}), 0);  // half on each: the first
  // 10 columns lie on the first monitor and 100 on the second, so the larger share wins.
  EXPECT_EQ(screen->IndexOfRect({790, 10, 900, 20}), 1);
  EXPECT_EQ(screen->IndexOfRect({2000, 0, 2100, 10}), -1);
  EXPECT_EQ(screen->MonitorOfRect({2000, 0, 2100, 10}), nullptr);
  EXPECT_EQ(screen->IndexOfRect({10, 10, 10, 20}), -1);  // empty
  // The width, 4294967294, does not fit into 32 bits. Both monitors are covered equally, so the
  // first is the answer.
  EXPECT_EQ(screen->IndexOfRect({-2147483647, -2147483647, 2147483647, 2147483647}), 0);
  EXPECT_EQ(screen->MonitorOfRect({900, 0, 901, 1})->Index(), 1);
  EXPECT_EQ(screen->GetMonitor(2), nullptr);
  EXPECT_EQ(screen->GetMonitor(-1), nullptr);
  EXPECT_EQ(screen->GetPixelsPerInch(), (core::TPoint{96, 96}));
  EXPECT_EQ(CaptureScreenRect({0, 0, 10, 10}), nullptr);
  screen->Free();
  platform::SetVirtualMonitors({});
}

// The monitors of an X server as xrandr lists them (this server's RandR
// keeps no monitors set by hand, so it is the one of its screen).
TEST(Screens, MonitorsPixelsPerInchAndCaptureOfAnXServer) {
  // 120 differs from the 96 given without a window system, so a fallback would be noticed.
  platform::testing_support::TXvfb server({"-dpi", "120"});
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  const std::string d = "DISPLAY=" + server.Display() + " ";
  // SDL reads these variables when it starts, so they are set before StartSdlBackend; the commands
  // get the display through d.
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_TRUE(platform::StartSdlBackend());
  {
    TScreen* screen = core::Create<TScreen>();
    // What xrandr lists: " 0: +*left 640/169x720/190+0+0  screen".
    std::vector<core::TRect> listed;
    const std::string list = Output(d + "xrandr --listmonitors");
    // The heading "Monitors: 1" matches too, but sscanf does not find six numbers after it. The
    // sample line gives 640, 169, 720, 190, 0, 0 and so the rectangle {0, 0, 640, 720}.
    for (size_t at = list.find(": "); at != std::string::npos; at = list.find(": ", at + 1)) {
      int w = 0, h = 0, x = 0, y = 0, mw = 0, mh = 0;
      const size_t space = list.find(' ', at + 2);
      if (std::sscanf(list.c_str() + space + 1, "%d/%dx%d/%d+%d+%d", &w, &mw, &h, &mh, &x, &y) == 6)
        listed.push_back({x, y, x + w, y + h});
    }
    ASSERT_FALSE(listed.empty()) << list;
    ASSERT_EQ(screen->GetMonitorCount(), int32_t(listed.size()));
    for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(screen->GetMonitor(int32_t(i))->GetBounds(), listed[i]) << i;
    EXPECT_EQ(screen->GetMonitor(0)->GetWorkArea(), listed[0]);  // no desktop panels
    EXPECT_EQ(screen->IndexOfRect({1200, 100, 1400, 200}), 0);  // half off the screen
    EXPECT_EQ(screen->IndexOfRect({1300, 0, 1400, 100}), -1);
    EXPECT_EQ(screen->GetPixelsPerInch(), (core::TPoint{120, 120}));
    EXPECT_GE(screen->GetRefreshRate(), 0);

    // A picture on the root window, captured and compared with ImageMagick's view of it.
    const std::string dir = ::testing::TempDir();
    // The process number keeps test runs at the same time from sharing files.
    const std::string picture = dir + "screen_src" + std::to_string(getpid()) + ".png";
    const std::string ours = dir + "screen_ours" + std::to_string(getpid()) + ".ppm";
    const std::string theirs = dir + "screen_theirs" + std::to_string(getpid()) + ".png";
    ASSERT_EQ(std::system(("convert -size 1280x720 plasma:fractal -seed 5 " + picture + " >/dev/null 2>&1").c_str()),
              0);
    // display answers 1 even when it has set the root's picture; the comparison below shows it did.
    std::system((d + "display -window root " + picture + " >/dev/null 2>&1").c_str());
    // 103 by 70 pixels at 600, 100, the same area as the crop given to import below.
    const core::TRect rect{600, 100, 703, 170};
    core::TRef<raster::TBitmap> captured = CaptureScreenRect(rect);
    ASSERT_NE(captured, nullptr);
    auto* direct = dynamic_cast<raster::TDirectBitmap*>(captured.Get());
    ASSERT_NE(direct, nullptr);
    {
      std::ofstream out(ours, std::ios::binary);
      // The binary PPM format wants red, green, blue without padding between rows, so the pixels
      // are written one by one.
      out << "P6\n" << direct->Width() << " " << direct->Height() << "\n255\n";
      for (int32_t y = 0; y < direct->Height(); ++y)
        for (int32_t x = 0; x < direct->Width(); ++x) {
          const raster::TFColor c = direct->Lines24(y)[x];
          out.put(char(c.R)).put(char(c.G)).put(char(c.B));
        }
    }
    std::set<int> reds;  // the picture is on the screen: many shades, not one colour
    for (int32_t x = 0; x < direct->Width(); ++x) reds.insert(direct->Lines24(5)[x].R);
    EXPECT_GT(reds.size(), 10u);
    ASSERT_EQ(std::system((d + "import -window root -crop 103x70+600+100 +repage " + theirs).c_str()), 0);
    // compare prints the count of differing pixels on its error output, hence the redirection; 0
    // means the pictures are equal.
    const std::string ae = Output("compare -metric AE " + ours + " " + theirs + " null: 2>&1");
    EXPECT_EQ(ae, "0");
    // Outside the screen: black; absurd sizes: nil.
    core::TRef<raster::TBitmap> edge = CaptureScreenRect({1270, 710, 1290, 730});
    ASSERT_NE(edge, nullptr);
    // Pixel 19, 19 of the capture is 1289, 729 on a screen of 1280 by 720.
    EXPECT_EQ(dynamic_cast<raster::TDirectBitmap*>(edge.Get())->Lines24(19)[19].R, 0);
    EXPECT_EQ(CaptureScreenRect({0, 0, 100000, 100000}), nullptr);
    EXPECT_EQ(CaptureScreenRect({10, 10, 0, 0}), nullptr);
    EXPECT_EQ(CaptureScreenRect({-2147483647, 0, 2147483647, 1}), nullptr);
    unlink(picture.c_str());
    unlink(ours.c_str());
    unlink(theirs.c_str());
    screen->Free();
  }
  // The bitmaps are released at the end of the block above, before the backend stops.
  platform::StopSdlBackend();
}

}  // namespace
}  // namespace gui
