// The SDL2 backend of the window layer: top-level windows are SDL windows
// (X11 or XWayland), the monitors are SDL's displays, and the GUI thread's
// event loop waits on SDL's event queue, turning mouse and exposure events
// into window messages for the window under the pointer (render windows
// included, since they are viewports of their top-level window). Layered
// images (layered_windows.h) show on their top-level window: with a 32-bit
// visual (a window made with PerPixelAlpha under a compositing manager)
// blended by their alpha, otherwise shaped by it (alpha 128 and more shows);
// click-through windows take no input. The X server keeps no copy: an exposed
// window is shown again. An image given on another thread is shown by the
// GUI thread's loop when it next runs.
//
// Threads: start, stop and the loop's waits belong to the GUI thread (the
// thread that started the backend); posting works from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/windows.h"

namespace platform {

// Starts SDL's video subsystem and installs the window backend, the monitor
// source, the event-loop factory and an X error handler that logs. Exclusive windows become SDL full-screen
// windows. False (nothing installed) when SDL video cannot start, e.g.
// without a display.
bool StartSdlBackend();
// Uninstalls everything but the X error handler and quits SDL's video (the
// windows must be gone). The handler is the process's from then on: errors
// read as SDL closes its connections are logged as well.
void StopSdlBackend();
// The next top-level window of class ClassName is made on the X window
// XWindow of another program (a screen saver's host, a preview pane): the
// show draws into it and takes its input there, and its geometry stays its
// owner's (moves, resizes, showing and hiding are not passed on; its
// rectangle is noted when it is taken). 0 cancels. A window SDL cannot take
// is logged and the window is made as usual.
void AdoptForeignWindow(const std::string& ClassName, uint64_t XWindow);
// Whether TopLevel was made on another program's window.
bool IsForeignWindow(TWindowHandle TopLevel);
// The bits per pixel of the primary display's current mode; 0 without SDL
// video or when the mode cannot be read.
int32_t DisplayBitsPerPixel();
// The X11 window id of a top-level window (0: none); for tools such as screenshots.
uint64_t X11WindowOf(TWindowHandle TopLevel);
// Another X connection of the window layer (drops from other programs)
// handled on the GUI thread: WakeX11Pump (any thread) has the loop call the
// pump once, soon; false when the backend does not run. Nil: no pump.
using TX11Pump = void (*)();
void SetX11Pump(TX11Pump Pump);
bool WakeX11Pump();
// Whether the last copy of a drawn window's pixels onto TopLevel went
// through the server's shared memory (MIT-SHM); for tests and diagnostics.
bool WindowBlitUsesSharedMemory(TWindowHandle TopLevel);
// How many X protocol errors were logged and passed over (the process is
// never ended by one); for tests and diagnostics.
uint64_t X11ErrorCount();
// How often the event loop's wait for the next event ended (an event or its time
// limit); an idle loop with nothing due never wakes. For tests and diagnostics.
uint64_t SdlLoopWakeCount();
// Makes a top-level window full screen (exclusive mode) at the desktop's
// display mode, or windowed again; the backend's FullScreen.
bool SetFullScreen(TWindowHandle TopLevel, bool FullScreen);
// Whether the window is full screen now; for tests and tools.
bool IsFullScreen(TWindowHandle TopLevel);

}  // namespace platform
