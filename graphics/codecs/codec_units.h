// Start of the image-codec units: they install their hooks into the raster
// layer (the colour transform factory, the display-profile hook and the
// picture loaders of picture_loaders.h) before main runs, in every program
// that links the library; EnsureCodecUnits does the same on demand (cheap
// after the first call, safe from any thread).
#pragma once

namespace codecs {

void EnsureCodecUnits();

}  // namespace codecs
