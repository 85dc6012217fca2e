// Recolouring of skin pictures to match the current theme: through the colour
// map of the controls' style set, and by tinting a grey picture towards one
// colour. Both work on their own copy and may run on any thread.
#pragma once

#include <array>
#include <cstdint>

#include "core/ref_object.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/image.h"

namespace codecs {

// The colour map of a style set: 256 entries of blue, green, red and a fourth
// byte (not read here), stored in reverse: the entry for value v is 255 - v.
struct TColorMap {
  bool Enabled = false;
  std::array<raster::TFColorA, 256> Table{};
};

// With the map enabled: a new image (named as the old one) over a copy of
// Image's full-size picture ("A8R8G8B8" when its format has alpha, else
// "R8G8B8") whose blue, green and red went through the map, alpha kept; the
// caller's reference to Image is released. With the map disabled: Image
// itself. Nil for nil, or when the copy's size is refused.
core::TRef<raster::TImage> ApplyColorLut(const TColorMap& Map, core::TRef<raster::TImage> Image);

// A new "A8R8G8B8" copy of Image tinted towards Tint: per pixel the
// lightness L = (B + 2G + R) shr 2 and the colourfulness S (the largest
// distance of a channel from L), S scaled so that the most colourful pixel of
// the picture reaches 255, then each channel L + (tint - L) * S / 256
// (truncated toward zero); alpha kept, grey pixels stay grey. Image is not
// released. Nil for nil, or when the size is refused.
core::TRef<raster::TDirectBitmap> TintBitmap(raster::TImage* Image, const raster::TFColor& Tint);

}  // namespace codecs
