// Facts of an X display that SDL does not give: its monitors as the server
// defines them (RandR monitors, also those a user set up by hand), each
// monitor's work area from the desktop's _NET_WORKAREA, the pixels per inch
// and the screen's contents. Xlib and RandR are loaded at run time.
//
// Display is the X connection (an Xlib Display*). Threads: the connection's
// (the GUI thread).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window/monitors.h"

namespace platform {

struct TX11Monitor {
  TMonitorRect Bounds;
  TMonitorRect WorkArea;  // Bounds less the desktop's panels
};
// The RandR monitors, the primary first, with their work areas; empty
// without RandR 1.5 or a display.
std::vector<TX11Monitor> X11Monitors(void* Display);
// The screen's pixels per inch from its size in millimetres; false without a display.
bool X11PixelsPerInch(void* Display, int32_t& X, int32_t& Y);
// The root window's pixels in Rect as 0xFFRRGGBB, rows top down; parts
// outside the screen are black. False for an empty rectangle, one of more
// than 2^26 pixels, or no display.
bool X11CaptureScreen(void* Display, const TMonitorRect& Rect, std::vector<uint32_t>& Pixels);

}  // namespace platform
