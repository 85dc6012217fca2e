// The label of a music-file icon: a file's extension (upper case, without
// its dot, as "MP3") as a picture 50 pixels high, in Arial bold, grey
// (98, 98, 98) over the same grey fully transparent. The image codecs' music
// icons blend it near the icon's bottom; the program's start-up installs
// RenderExtensionLabelPicture as their label renderer
// (codecs::SetExtensionLabelRenderer), which lives in a layer below this one.
//
// Threads: any thread (each call makes its own vectorizer and producer).
// Failure: nil when no vectorizer is installed or the text gives no picture
// (an empty text).
#pragma once

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"

namespace text {

// Height in pixels the label's line is rendered at.
inline constexpr int32_t kExtensionLabelHeight = 50;

core::TRef<raster::TImage> RenderExtensionLabelPicture(const core::UString& Text);

}  // namespace text
