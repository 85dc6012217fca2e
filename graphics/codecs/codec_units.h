// Start of the image-codec units: they install their hooks into the raster
// layer (the colour transform factory, the display-profile hook and the
// picture loaders of picture_loaders.h), the GIF frame source in front of the
// frame-source factory installed before it, and the converted-files cache's
// writer. A program calls EnsureCodecUnits in its start list (after
// media::EnsureMediaUnits where it links the media library, which calls it
// itself); nothing starts it on its own. Idempotent (cheap after the first
// call) and safe from any thread.
#pragma once

namespace codecs {

void EnsureCodecUnits();

}  // namespace codecs
