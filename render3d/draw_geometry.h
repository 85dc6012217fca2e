// Size fitting and the float-to-integer conversions of the 3D drawer.
//
// Sizes are (width, height) pairs of 32-bit integers in pixels, width first
// (core::TPoint: X the width, Y the height). Every function is pure and never
// raises; "round" is to the nearest integer with ties to even.
//
// Conversions of a double to a 32-bit integer first clamp it to the int32
// range (NaN gives 0), so no projected or scaled coordinate, however far out,
// makes an undefined conversion.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace render3d {

// Nearest integer, ties to even, clamped to the int32 range; NaN gives 0.
int32_t RoundToInt32(double Value);
// Towards zero, clamped likewise.
int32_t TruncToInt32(double Value);
// Towards +infinity, clamped likewise.
int32_t CeilToInt32(double Value);

// The largest size of Size's aspect inside Box: when the box is relatively
// wider (Box.X / Box.Y >= Size.X / Size.Y) its height governs, else its
// width. A size or box with a side <= 0 gives (0, 0).
core::TPoint FitSizeKeepAspect(const core::TPoint& Size, const core::TPoint& Box);
// As FitSizeKeepAspect, but never larger than Size itself: the governing side
// is first limited to Size's own side.
core::TPoint FitSizeNoEnlarge(const core::TPoint& Size, const core::TPoint& Box);
// The smallest size of Size's aspect covering Box (one side equals the box's,
// the other overhangs). A side <= 0 gives (0, 0).
core::TPoint FillSizeKeepAspect(const core::TPoint& Size, const core::TPoint& Box);

}  // namespace render3d
