// Small routines of the rendering layer's units that serve the rest of the
// program: the drop-target start-up, the monitors' lock and shutdown wait,
// bitmap views for the resamplers, and integer-array equality.
#pragma once

#include <cstdint>
#include <span>

#include "graphics/raster/bilinear_utils.h"
#include "graphics/raster/sys_bitmap.h"

namespace render3d {

// Program start (on the thread that runs the message loop): drawn forms get
// drop targets on their windows from now on. Drops arrive through the window
// layer, so there is no OLE to initialise. The end undoes nothing else and
// leaves the factory as it is.
void StartWinOsDragDrop();
void EndWinOsDragDrop();

// The releasing half of the monitors' process-wide lock: only after an entry
// that answered true, on the same thread. Once the monitors' unit has ended
// the entry answers false and nothing is to be released.
void LeaveMonitorsLock();
// Waits up to Timeout ms for every started monitor worker to be disposed:
// none active answers 0 at once; with one active it sleeps 10 ms at least
// once (also for a timeout of 0). Answers the count still active.
int32_t WaitForActiveMonitors(uint32_t Timeout);

// Params := a view of Bitmap: its size, its bits per pixel and its own row
// table (the rows are the bitmap's memory, valid while it lives).
void BitmapParamsFromBitmap(raster::TBitmapParams& Params, raster::TSysBitmap* Bitmap);

// Same length and the same elements in order (two empty arrays are equal).
bool SameIntArrays(std::span<const int32_t> A, std::span<const int32_t> B);

}  // namespace render3d
