// The thumbnail loader's three placeholder pictures (200 x 200, with alpha):
// drawn where a file's thumbnail is not there yet, where the file is a
// video, and where it is missing. Embedded in the program as PNG files,
// decoded on the first request, released at exit (before the image units'
// own end, which started earlier) or by ReleasePlaceholderPictures.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "graphics/raster/image.h"

namespace lists {

enum : int32_t { ppPicture = 0, ppVideo = 1, ppMissing = 2, PlaceholderPictureCount = 3 };
constexpr int32_t kPlaceholderPictureSize = 200;

// Borrowed (the unit keeps its reference); nil for an index out of range or
// a picture that did not decode.
raster::TImage* PlaceholderPicture(int32_t Index);
// Releases the pictures; the next request decodes them again.
void ReleasePlaceholderPictures();

}  // namespace lists
