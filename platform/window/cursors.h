// Mouse cursors of the window system: the shared system shapes, colour
// cursors made from pixels, and the current cursor.
//
// A cursor handle is our own record: it exists without a window system (so
// cursors can be made and counted headless), and its system cursor is made
// when it is first put on screen while the window system runs.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>

namespace platform {

// 0: no cursor.
using TCursorHandle = uintptr_t;

enum class TSystemCursor : int32_t {
  Arrow = 0,
  SizeWE,
  SizeNS,
  IBeam,
  Hand,
  Cross,
  SizeNESW,
  SizeNWSE,
  SizeAll,
  Wait,
};

// The shared cursor of Kind (one per kind for the process; never destroyed).
TCursorHandle SystemCursor(TSystemCursor Kind);

// A cursor from Width x Height pixels 0xAARRGGBB (rows top down, Stride in
// pixels), hot spot at (HotX, HotY) clamped into the picture. 0 for a size
// outside 1..1024 or no pixels. The pixels are copied. DestroyCursor frees it.
TCursorHandle CreateColorCursor(const uint32_t* Pixels, int32_t Width, int32_t Height, int32_t Stride,
                                int32_t HotX, int32_t HotY);
// Frees a cursor of CreateColorCursor; when it was the current one the
// window system's default arrow shows and GetCursor answers 0. Shared and
// unknown handles are left alone (false).
bool DestroyCursor(TCursorHandle Cursor);

// Makes Cursor current (0 hides the pointer over our windows); answers the
// previous one (0 when it was hidden or none was set yet).
TCursorHandle SetCursor(TCursorHandle Cursor);
TCursorHandle GetCursor();

struct TCursorInfo {
  int32_t Width = 0, Height = 0, HotX = 0, HotY = 0;
  bool Shared = false;
};
// The size and hot spot of a cursor; false for an unknown handle.
bool GetCursorInfo(TCursorHandle Cursor, TCursorInfo& Info);

}  // namespace platform

namespace platform {
// The pointer's desktop position; false without a window system.
bool GetCursorPos(int32_t& X, int32_t& Y);
}  // namespace platform
