/*
 * Works out where the show window goes and lays out its navigation bar. ReadShowWindowRequest
 * turns the project's settings into a size and mode, ShowTargetArea picks the screen area from the
 * command line, and ComputeShowWindowRect fits and centres the one in the other.
 * ApplyNavBarPlacement then needs the resulting size and an overlay that already has its panel and
 * project.
 */
#include "player/show_placement.h"

#include <algorithm>
#include <cmath>

#include "core/string_utils.h"
#include "gui/core/screen.h"
#include "player/show_times.h"

namespace player {

namespace {

constexpr char16_t kMain[] = u"main";
constexpr int32_t kMaxShowSide = 65535;

int32_t Width(const core::TRect& R) { return R.Right - R.Left; }
int32_t Height(const core::TRect& R) { return R.Bottom - R.Top; }

}  // namespace

TShowWindowRequest ReadShowWindowRequest(ini::TIniFile* Ini, core::TPoint PrimarySize) {
  TShowWindowRequest r;
  if (!Ini) return r;
  // Only the value 1, also the default, means full screen; 0 or 2 gives a window.
  if (Ini->ReadInteger(kMain, u"opt_scr_full", 1) == 1) {
    r.Width = std::clamp(PrimarySize.X, 1, kMaxShowSide);
    r.Height = std::clamp(PrimarySize.Y, 1, kMaxShowSide);
    r.Mode = wmFullScreen;
    return r;
  }
  r.Width = std::clamp(Ini->ReadInteger(kMain, u"opt_scr_width", 640), 1, kMaxShowSide);
  r.Height = std::clamp(Ini->ReadInteger(kMain, u"opt_scr_height", 480), 1, kMaxShowSide);
  r.Mode = Ini->ReadBool(kMain, u"opt_withoutborder", true) ? wmBorderless : wmBordered;
  return r;
}

core::TRect ComputeShowWindowRect(const core::TRect& Area, const TShowWindowRequest& Request, core::TPoint Extra) {
  const int32_t w = std::max(Request.Width, 1), h = std::max(Request.Height, 1);
  // Extra is what the frame adds to the size, so it counts only for a window with a border.
  if (Request.Mode != wmBordered) Extra = {0, 0};
  int64_t totalW = Request.Mode == wmFullScreen ? Width(Area) : w;
  int64_t totalH = Request.Mode == wmFullScreen ? Height(Area) : h;
  totalW += Extra.X;
  totalH += Extra.Y;
  if (totalW > Width(Area) || totalH > Height(Area)) {
    // One factor for both sides keeps the picture's proportions; the frame is not scaled. A
    // bordered 1920x1080 show with Extra {10, 40} on a 1920x1080 area gets g = 1040/1080, so
    // 1849+10 by 1040+40, and the rectangle {30, 0, 1889, 1080}.
    const double g = std::min(double(Height(Area) - Extra.Y) / h, double(Width(Area) - Extra.X) / w);
    // A frame larger than the area makes g negative; the picture then shrinks to 0, not below.
    totalW = int64_t(std::nearbyint(std::max(w * g, 0.0))) + Extra.X;
    totalH = int64_t(std::nearbyint(std::max(h * g, 0.0))) + Extra.Y;
  }
  // Integer division truncates toward zero, as the centring asks.
  const int64_t left = (int64_t(Area.Left) + Area.Right - totalW) / 2;
  // Summing both edges also centres in an area that does not start at 0: Top 200, Bottom 1280 and
  // height 480 give (1480 - 480) / 2 = 500, with 300 left above and below.
  const int64_t top = (int64_t(Area.Top) + Area.Bottom - totalH) / 2;
  return {int32_t(left), int32_t(top), int32_t(left + totalW), int32_t(top + totalH)};
}

int32_t GetDisplayIndex(os::TCommandsStorage* Commands, int32_t MonitorCount, int32_t Primary) {
  int32_t index = -1;
  UString value;
  if (Commands && Commands->FindCommand(u"display")) {
    GetSwitchValue(Commands, u"display", 0, value);
    // The switch counts from 1: "2" gives index 1. Text that is no number gives -1 and so falls
    // back to Primary, as does "3" with two monitors.
    index = core::StrToIntDef(value, 0) - 1;
  }
  if (index >= 0 && index < MonitorCount) return index;
  return Primary >= 0 && Primary < MonitorCount ? Primary : 0;
}

int32_t GetDisplayIndex() { return GetDisplayIndex(os::Commands(), gui::GetScreen()->GetMonitorCount(), 0); }

bool UseDesktopAlign() { return os::FindCommand(u"desktopalign") != nullptr; }

core::TRect MonitorsUnion(const std::vector<core::TRect>& Monitors) {
  core::TRect u;
  bool any = false;
  for (const core::TRect& m : Monitors) {
    if (!any) {
      // The first monitor is taken whole; merging it with the zero rectangle would stretch the
      // union to the origin. {0, 0, 1920, 1080} and {1920, -200, 3200, 824} give {0, -200, 3200,
      // 1080}.
      u = m;
      any = true;
      continue;
    }
    u = {std::min(u.Left, m.Left), std::min(u.Top, m.Top), std::max(u.Right, m.Right), std::max(u.Bottom, m.Bottom)};
  }
  return u;
}

core::TRect ShowTargetArea(os::TCommandsStorage* Commands) {
  if (!Commands) Commands = os::Commands();
  gui::TScreen* screen = gui::GetScreen();
  // Spanning all monitors wins over a "display" switch, which is then not read.
  if (Commands && Commands->FindCommand(u"desktopalign")) {
    std::vector<core::TRect> monitors;
    for (int32_t i = 0; i < screen->GetMonitorCount(); ++i) monitors.push_back(screen->GetMonitor(i)->GetBounds());
    return MonitorsUnion(monitors);
  }
  const gui::TMonitor* m = screen->GetMonitor(GetDisplayIndex(Commands, screen->GetMonitorCount(), 0));
  return m ? m->GetBounds() : core::TRect{};
}

void ApplyNavBarPlacement(engine::TShowOverlay* Overlay, core::TPoint Size, bool Cover, bool Borderless) {
  (void)Cover;
  if (!Overlay || !Overlay->NavPanel || !Overlay->Project || Size.X <= 0 || Size.Y <= 0) return;
  ini::TIniFile* ini = Overlay->Project;
  // Set ahead of the WindowBottom test below, so the overlay learns the new size even when the
  // panel is not laid out.
  Overlay->ViewportSize = {Size.X, Size.Y};
  const float viewScale = float(ini->ReadFloat(kMain, u"opt_nav_viewscale", 10.0));
  const bool useVideoScale = ini->ReadBool(kMain, u"opt_nav_usevideoscale", false);
  // A project's wish for the video exit counts only in a window without a border.
  const bool videoExit = ini->ReadBool(kMain, u"opt_nav_videoexit", true) && Borderless;
  core::TPoint c, i;
  engine::AnchorPoints(engine::NavBarPosition(ini->ReadString(kMain, u"opt_cp", u"Center")),
                       engine::NavBarOffset(ini), c, i);
  if (!Overlay->WindowBottom) return;
  engine::TNavPanel* panel = Overlay->NavPanel.Get();
  panel->SetLayout(viewScale, c, i, {0, 0, Size.X, Size.Y});
  panel->LoadSkin(ini->ReadString(kMain, u"opt_nav_inifile", u""), Overlay->Duration, Overlay->Volume, useVideoScale,
                  videoExit);
}

}  // namespace player
