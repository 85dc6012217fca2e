// Where the show window goes: the window size and mode a show asks for, the
// monitor the command line chooses, the window rectangle on that monitor
// (scaled down to fit, centred), and the navigation bar placed over the
// show's picture.
//
// Units: desktop pixels. Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"
#include "engine/show_overlay.h"
#include "ini/ini_document.h"
#include "os/command_line.h"

namespace player {

// Window modes of the placement request.
enum : int32_t { wmFullScreen = 0, wmBordered = 1, wmBorderless = 2 };

struct TShowWindowRequest {
  int32_t Width = 640, Height = 480;
  int32_t Mode = wmBorderless;
};
// From the show's [main]: "opt_scr_full" 1 (the default) asks for full
// screen at PrimarySize; otherwise "opt_scr_width" x "opt_scr_height" (640 x
// 480), each held at 1 .. 65535 (a zero size would divide by zero), mode 2
// with "opt_withoutborder" (the default), else 1. A nil document gives the
// default request.
TShowWindowRequest ReadShowWindowRequest(ini::TIniFile* Ini, core::TPoint PrimarySize);

// The window rectangle of a request in Area: full screen takes the area's
// size, a window its own plus Extra (the border of a bordered form); a total
// larger than the area is scaled down by the smaller ratio (rounded, halves
// to even) keeping its aspect; the result is centred in the area.
core::TRect ComputeShowWindowRect(const core::TRect& Area, const TShowWindowRequest& Request, core::TPoint Extra);

// The monitor the switch "display" N names (N - 1); without a numeric value,
// or one outside 0 .. MonitorCount - 1, the primary monitor Primary (0 when
// Primary is outside the list too).
int32_t GetDisplayIndex(os::TCommandsStorage* Commands, int32_t MonitorCount, int32_t Primary);
// The process's choice on the desktop's monitors (the primary comes first in
// the window system's list).
int32_t GetDisplayIndex();
// The switch "desktopalign" was given.
bool UseDesktopAlign();
// The union of Monitors; empty for none.
core::TRect MonitorsUnion(const std::vector<core::TRect>& Monitors);
// The area a show window is placed in: the union of all monitors with
// "desktopalign", else the chosen monitor; empty without monitors. Commands:
// the switches (nil: the process's).
core::TRect ShowTargetArea(os::TCommandsStorage* Commands = nullptr);

// Lays the overlay's navigation bar out for a picture of Size (the panel
// gets the show's "opt_nav_viewscale", its "opt_cp" anchor with
// "opt_nav_offset" and the rectangle 0, 0, Size when the bar is placed in
// the window) and loads its skin again ("opt_nav_inifile"); the exit button
// is offered only on a borderless form. Nothing without an overlay, a
// panel or a usable size. Cover: the bar may lie over the picture (kept for
// the skins that ask; the panel itself always draws over the picture).
void ApplyNavBarPlacement(engine::TShowOverlay* Overlay, core::TPoint Size, bool Cover, bool Borderless);

}  // namespace player
