// Painting a window's client area: the rectangle a window collects as
// invalid, the paint message's begin and end, device contexts of windows and
// the copy of pixel rows onto a window, which the windowing backend shows
// (an X window takes them through shared memory where the server offers it).
//
// A window's invalid rectangle is the union of what was invalidated since
// its last BeginPaint. UpdateWindow sends WM_PAINT at once when there is
// one; an exposure from the window system sends WM_PAINT with none, which
// stands for the whole client area.
//
// Coordinates are the window's client pixels. Without a backend window (a
// headless session, a window never shown) a blit has nothing to show and
// still succeeds: the picture is where the caller keeps it.
//
// Threads: the window's thread (the backend's X connection is the GUI
// thread's; a blit from another thread answers false).
#pragma once

#include <cstdint>

#include "platform/window/windows.h"

namespace platform {

// A window's device context: where a blit goes.
struct TWindowDC {
  TWindowHandle Window = 0;
};
using THWindowDC = TWindowDC*;

struct TPaintStruct {
  TWindowDC Dc;       // the paint's context; BeginPaint answers its address
  TWindowRect Paint;  // the invalid rectangle; empty for the whole client area
  bool Erase = false;
};

// Unites Rect (nil: the whole client area) into the window's invalid
// rectangle; Erase asks for the background to be erased first. False for an
// unknown window or an empty Rect.
bool InvalidateWindowRect(TWindowHandle Window, const TWindowRect* Rect, bool Erase);
// The invalid rectangle; false (Rect empty) when none.
bool GetWindowUpdateRect(TWindowHandle Window, TWindowRect& Rect);
// Sends WM_PAINT now when the window has an invalid rectangle; false when
// it had none (nothing sent) or is unknown.
bool UpdateWindow(TWindowHandle Window);
// Takes the invalid rectangle into Paint (empty when none) and validates
// the window; nil for an unknown window.
THWindowDC BeginPaint(TWindowHandle Window, TPaintStruct& Paint);
void EndPaint(TWindowHandle Window, const TPaintStruct& Paint);
// A context of its own (ReleaseWindowDC frees it); nil for an unknown window.
THWindowDC GetWindowDC(TWindowHandle Window);
bool ReleaseWindowDC(TWindowHandle Window, THWindowDC Dc);

// Copies the W x H block of Source at (SX, SY) to (X, Y) of Dest's client
// area, clipped to Source and to the window. False for a nil or dead
// context, a block that leaves nothing, or a backend that could not show it.
// A layered window (WS_EX_LAYERED) shows its own image: nothing is copied
// and the answer is true.
bool BlitRowsToWindow(THWindowDC Dest, int32_t X, int32_t Y, int32_t W, int32_t H, const TPixelRows& Source,
                      int32_t SX, int32_t SY);

}  // namespace platform
