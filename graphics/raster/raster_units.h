// Start and end of the raster units.
//
// The units install process-wide hooks (pixel formats, converters, the bitmap
// factory chain, the bitmap-to-image hook, the orientation fix-ups). They
// start together, in that order, the first time any hook is read or a
// standard format is needed, and end together at process end (before the
// leak report), in the reverse order.
#pragma once

namespace raster {

// Cheap after the first call; safe from any thread.
void EnsureRasterUnits();

}  // namespace raster
