// Cursor ids of the framework and the window system's cursors behind them:
// 0 (and any id not listed) the arrow, 1 size west-east, 2 size north-south,
// 3 text beam, 4 hand, 5 cross, 6 size north-east/south-west, 7 size
// north-west/south-east, 8 size all, 9 wait, -1 no cursor, 1000 and above the
// custom cursor at index id - 1000 (cursor files, linked-in cursors, cursors
// made from bitmaps).
//
// InstallCursorHooks puts RegisterCursor and CreateCursorFromBitmap into the
// cursor hooks of input_types.h.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "platform/window/cursors.h"

namespace raster {
class TBitmap;
}

namespace gui {

constexpr int32_t crNone = -1, crArrow = 0, crSizeWE = 1, crSizeNS = 2, crIBeam = 3, crHand = 4, crCross = 5,
                  crSizeNESW = 6, crSizeNWSE = 7, crSizeAll = 8, crWait = 9, crCustomBase = 1000;

// Installs the cursor hooks above (a program's start list calls it, before
// other threads run); idempotent.
void InstallCursorHooks();

// The cursor of an id; 0 for -1 and for a custom id without cursor (the arrow then).
platform::TCursorHandle LoadCursorById(int32_t Id);
// Makes the id's cursor current; true when it is current afterwards.
bool SetCursorById(int32_t Id);
// Asks the window under the pointer, when it is the calling thread's, to set
// its cursor again (WM_SETCURSOR, its WM_NCHITTEST answer in lParam's low word).
void RefreshCursorUnderPointer();
// The id of the cursor of Name, loaded once per name: "@name" (more than one
// character) a cursor linked into the program (resource type 12 or RCDATA,
// holding a cursor or icon file); any other name a cursor or icon file. 0
// when it cannot be read: missing, truncated, not a cursor, no image that
// decodes, or an image larger than 256 x 256.
int32_t RegisterCursor(const core::UString& Name);
// A cursor of the bitmap's pixels (alpha kept) with the hot spot; its id, 0
// on failure (nil, or larger than 256 x 256).
int32_t CreateCursorFromBitmap(raster::TBitmap* Bitmap, core::TPoint HotSpot);
// Destroys the cursors made here, forgets the names and empties the list.
void FreeCustomCursors();
// The number of custom cursors; for tests.
int32_t CustomCursorCount();

}  // namespace gui
