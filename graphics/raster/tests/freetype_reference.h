// FreeType's smooth rasterizer as the coverage reference of the rasterizer
// tests and benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/raster/rasterizer_types.h"

namespace raster::testing {

// Coverage 0 .. 255 per pixel of a Width x Height picture (top row first) of
// the path's contours: lines, and quadratic and cubic curves as FreeType
// renders them itself. Non-zero or even-odd filling.
std::vector<uint8_t> FreeTypeCoverage(const TPath& Path, int Width, int Height, bool EvenOdd);

}  // namespace raster::testing
