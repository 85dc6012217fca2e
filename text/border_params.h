// The framing of a picture in an image or video object of a slide: the part
// shown (cut to an aspect ratio, zoomed and panned, cropped by margins) and
// the border drawn around it.
//
// Percentages are of the framed area: border width of its height, crop
// margins of its width (left, right) and height (top, bottom), zoom of the
// aspect-fitted area, pan of the free space on either side. Picture sizes and
// the results are pixels of the picture. Pure value code; any thread.
#pragma once

#include <cstdint>

#include "core/float_geometry.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"

namespace text {

struct TBorderParams {
  uint8_t EnableBorder = 0;  // Booleans, kept as bytes as the scene stores them
  uint8_t EnableCrop = 0;
  uint8_t EnableAspect = 0;
  core::UString Text;  // the scene's own; neither read nor compared here
  float BorderWidth = 1.5f;
  raster::TFColorA BorderColor{0xFF, 0xFF, 0xFF, 0xFF};
  core::TFloatRect CropRect{};  // margins in percent, not a rectangle
  float Aspect = 0;             // width / height; 0 (below 0.001): the picture's own
  float Zoom = 100;             // percent, 0.001 .. 100; anything else counts as 100
  core::TFloatPoint Pan{};      // percent, -100 .. 100 (clamped)
};

// All switches off, border 1.5 % in opaque white, no crop, the picture's own
// aspect, zoom 100, no pan.
inline constexpr TBorderParams DefaultBorderParams() { return TBorderParams{}; }

// Equal border width and colour (all 32 bits), crop margins, switches, aspect,
// zoom and pan; the text is not compared. NaN is never equal.
bool SameBorderParams(const TBorderParams& A, const TBorderParams& B);

struct TBorderRect {
  core::TFloatRect Source;  // in picture pixels, inside (0, 0, Width, Height)
  float BorderWidth = 0;    // pixels of the framed height; 0 without a border
};

// The part of a Width x Height picture that an object with Params shows, and
// its border width. PixelAspect is the width of a picture pixel over its
// height (at most 0.001, or not a number: 1). A result that leaves the picture
// or has no area gives the whole picture; so does an empty picture.
TBorderRect ComputeBorderRect(const TBorderParams& Params, int32_t Width, int32_t Height, float PixelAspect);

// Widens a rectangle narrower (lower) than 0.001 to one pixel (to the right or
// down while it stays 1.01 inside Bounds, else to the left or up), then clips
// it to Bounds. False, leaving Rect as widened, when it is empty or outside
// Bounds.
bool FitRectInBounds(core::TFloatRect& Rect, const core::TFloatRect& Bounds);

}  // namespace text
