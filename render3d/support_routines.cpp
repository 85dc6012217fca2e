/*
 * Thin forwards to the core, os and raster units, kept free of state of their own; a nil bitmap is
 * caught here before a view of it is taken.
 */
#include "render3d/support_routines.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/monitors.h"
#include "os/drag_drop.h"

namespace render3d {

void StartWinOsDragDrop() { os::SetDropTargetFactory(&os::CreateWinDropTarget); }

void EndWinOsDragDrop() {}

void LeaveMonitorsLock() { core::GlobalMonitorUnlock(); }

int32_t WaitForActiveMonitors(uint32_t Timeout) { return core::WaitForActiveThreads(Timeout); }

void BitmapParamsFromBitmap(raster::TBitmapParams& Params, raster::TSysBitmap* Bitmap) {
  XYL_ASSERT(Bitmap, "BitmapParamsFromBitmap: nil bitmap");
  raster::GetBitmapParams(Params, Bitmap);
}

bool SameIntArrays(std::span<const int32_t> A, std::span<const int32_t> B) {
  // Spans know their lengths, so arrays of different length compare unequal before an element is
  // read.
  return std::ranges::equal(A, B);
}

}  // namespace render3d
