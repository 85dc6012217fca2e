// Start and end of the raster units.
//
// The units install process-wide hooks (pixel formats, converters, the bitmap
// factory chain, the bitmap-to-image hook, the orientation fix-ups). They
// start together, in that order, the first time any hook is read or a
// standard format is needed, and end together at process end (before the
// leak report), in the reverse order.
//
// A hook is set early in the start and completed later (the factory chain
// gains a link per unit, the converter lookup its converters): every read
// goes through EnsureRasterUnits, so a thread that reads while another starts
// the units waits until all of them have started, rather than acting on a
// half-built chain.
#pragma once

#include <cstdint>

namespace raster {

// Returns once every unit has started. Cheap after that; safe from any
// thread. On the thread that is starting them (the units' own reads of each
// other's hooks) it returns at once.
void EnsureRasterUnits();

// For tests of what other threads see while the units start: called on the
// starting thread after each unit has started (Started: how many have, 1 ...
// RasterUnitCount), before the next one. Set it before anything starts them.
constexpr int32_t RasterUnitCount = 5;
using TRasterUnitStepFunc = void (*)(int32_t Started);
void SetRasterUnitStepHook(TRasterUnitStepFunc Hook);

}  // namespace raster
