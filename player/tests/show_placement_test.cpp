// The show window's rectangle, the monitor the command line chooses, and the
// window a show asks for.
#include "player/show_placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"
#include "gui/core/screen.h"
#include "platform/window/monitors.h"

namespace player {
namespace {

std::string Text(const core::TRect& R) {
  return std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
         std::to_string(R.Bottom);
}

TEST(ShowWindowPlacement, ComputeShowWindowRect) {
  struct {
    core::TRect Area;
    TShowWindowRequest Request;
    core::TPoint Extra;
    std::string Expected;
  } cases[] = {
      // 1920 x 1080 on 1280 x 1024: scaled by 1280 / 1920 and centred vertically.
      {{0, 0, 1280, 1024}, {1920, 1080, wmBorderless}, {10, 30}, "0,152,1280,872"},
      {{0, 0, 1280, 1024}, {1920, 1080, wmFullScreen}, {10, 30}, "0,0,1280,1024"},
      // A bordered window keeps its border, centred whole.
      {{0, 0, 1280, 1024}, {640, 480, wmBordered}, {10, 30}, "315,257,965,767"},
      // Scaled with the border: g = min(994 / 1080, 1270 / 1920).
      {{0, 0, 1280, 1024}, {1920, 1080, wmBordered}, {10, 30}, "0,140,1280,884"},
      // On a second monitor.
      {{1280, 0, 2560, 1024}, {1280, 720, wmBorderless}, {0, 0}, "1280,152,2560,872"},
      // Centring divides toward zero: (-1281 - 100) / 2 is -690.
      {{-1281, 0, 0, 100}, {100, 100, wmBorderless}, {0, 0}, "-690,0,-590,100"},
      // 1001 x 0.5 is 500.5: halves go to the even neighbour.
      {{0, 0, 1000, 1000}, {2000, 1001, wmBorderless}, {0, 0}, "0,250,1000,750"},
      // A zero size is held at 1 pixel: no division by zero.
      {{0, 0, 800, 600}, {0, 0, wmBorderless}, {0, 0}, "399,299,400,300"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text(ComputeShowWindowRect(c.Area, c.Request, c.Extra)), c.Expected) << c.Expected;
}

core::TRef<ini::TIniFile> Ini(const std::string& Main) {
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(core::TByteString::FromString("[Main]\n" + Main));
  return doc;
}

TEST(ShowWindowPlacement, ReadShowWindowRequest) {
  struct {
    std::string Main;
    int32_t Width, Height, Mode;
  } cases[] = {
      {"", 1280, 1024, wmFullScreen},
      {"opt_scr_full=0\n", 640, 480, wmBorderless},
      {"opt_scr_full=0\nopt_withoutborder=0\nopt_scr_width=1920\nopt_scr_height=1080\n", 1920, 1080, wmBordered},
      {"opt_scr_full=0\nopt_scr_width=0\nopt_scr_height=-7\n", 1, 1, wmBorderless},
      {"opt_scr_full=2\nopt_scr_width=99999999\n", 65535, 480, wmBorderless},
  };
  for (const auto& c : cases) {
    const TShowWindowRequest r = ReadShowWindowRequest(Ini(c.Main).Get(), {1280, 1024});
    EXPECT_EQ(r.Width, c.Width) << c.Main;
    EXPECT_EQ(r.Height, c.Height) << c.Main;
    EXPECT_EQ(r.Mode, c.Mode) << c.Main;
  }
  EXPECT_EQ(ReadShowWindowRequest(nullptr, {1, 1}).Width, 640);
}

core::TRef<os::TCommandsStorage> Switches(const std::vector<std::string>& Args) {
  auto storage = core::New<os::TCommandsStorage>();
  std::vector<core::UString> tokens{u"XylplayX"};
  for (const std::string& a : Args) tokens.push_back(core::UTF8ToUTF16(a));
  os::AddCommandTokens(tokens, storage.Get());
  return storage;
}

TEST(ShowWindowPlacement, GetDisplayIndex) {
  struct {
    std::vector<std::string> Args;
    int32_t Count, Primary, Expected;
  } cases[] = {
      {{"-display", "2"}, 2, 0, 1},
      {{"-display", "1"}, 2, 1, 0},
      {{"-display", "3"}, 2, 0, 0},   // past the last: the primary
      {{"-display", "2"}, 1, 0, 0},   // one monitor
      {{}, 2, 1, 1},                  // no switch: the primary, also when it is not the first
      {{"-display"}, 2, 1, 1},
      {{"-display", "abc"}, 2, 1, 1},
      {{"-display", "0"}, 2, 1, 1},
      {{}, 2, 5, 0},                  // no primary in the list: the first
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetDisplayIndex(Switches(c.Args).Get(), c.Count, c.Primary), c.Expected)
        << ::testing::PrintToString(c.Args) << " of " << c.Count;
}

TEST(ShowWindowPlacement, MonitorsUnion) {
  EXPECT_EQ(Text(MonitorsUnion({})), "0,0,0,0");
  EXPECT_EQ(Text(MonitorsUnion({{0, 0, 1280, 1024}, {1280, 100, 2560, 820}})), "0,0,2560,1024");
  EXPECT_EQ(Text(MonitorsUnion({{0, 0, 1280, 1024}, {-800, -600, 0, 0}})), "-800,-600,1280,1024");
}

}  // namespace
}  // namespace player

namespace player {
namespace {

// The bar's anchor words and its offset, a real number of pixels.
TEST(ShowWindowPlacement, NavBarPositionAndOffset) {
  EXPECT_EQ(engine::NavBarPosition(u"bottom"), 5);
  EXPECT_EQ(engine::NavBarPosition(u"Left-Top"), 0);
  EXPECT_EQ(engine::NavBarPosition(u"RIGHT-BOTTOM"), 4);
  EXPECT_EQ(engine::NavBarPosition(u"middle"), 8);
  EXPECT_EQ(engine::NavBarPosition(u""), 8);
  struct {
    std::string Main;
    int32_t Offset;
  } cases[] = {{"", 0}, {"opt_nav_offset=12\n", 12}, {"opt_nav_offset=2.5\n", 2}, {"opt_nav_offset=3.5\n", 4},
               {"opt_nav_offset=-7.25\n", -7}, {"opt_nav_offset=1e300\n", 1000000}, {"opt_nav_offset=abc\n", 0}};
  for (const auto& c : cases) EXPECT_EQ(engine::NavBarOffset(Ini(c.Main).Get()), c.Offset) << c.Main;
}

}  // namespace
}  // namespace player

namespace player {
namespace {

// Two monitors side by side, the primary first (as the window system lists
// them): "display" 2 is the second, 3 and none the primary, "desktopalign"
// their union. This machine's virtual X server offers one monitor to SDL
// (its RandR has one output, and SDL reads no Xinerama heads), so the list is
// the platform layer's virtual one, read through the same screen object.
TEST(ShowWindowPlacement, TargetAreaOnTwoMonitors) {
  platform::SetVirtualMonitors({{{0, 0, 1280, 1024}, 60}, {{1280, 0, 2080, 600}, 60}});
  gui::GetScreen()->Refresh();
  struct {
    std::vector<std::string> Args;
    std::string Area, Window;
  } cases[] = {
      {{"-display", "2"}, "1280,0,2080,600", "1520,200,1840,400"},
      {{"-display", "3"}, "0,0,1280,1024", "480,412,800,612"},
      {{}, "0,0,1280,1024", "480,412,800,612"},
      {{"-desktopalign"}, "0,0,2080,1024", "880,412,1200,612"},
  };
  for (const auto& c : cases) {
    const core::TRect area = ShowTargetArea(Switches(c.Args).Get());
    EXPECT_EQ(Text(area), c.Area) << ::testing::PrintToString(c.Args);
    EXPECT_EQ(Text(ComputeShowWindowRect(area, {320, 200, wmBorderless}, {0, 0})), c.Window);
  }
  platform::SetVirtualMonitors({});
  gui::GetScreen()->Refresh();
}

}  // namespace
}  // namespace player
