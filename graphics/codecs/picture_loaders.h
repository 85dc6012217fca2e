// The picture loaders this library puts into the raster layer's loader
// registry, in the order the registry tries them (the first loader that
// answers a store wins), the colour-profile readers, and the header-only
// size query of picture files.
//
//   1  cached-graphics file   ".krgfx", ".bmp", ".dib", ".png", ".gif|framesatlas"
//   2  JPEG                   ".jpg", ".jpeg", ".jpe", ".jfif"
//   3  BMP                    ".bmp", ".dib"
//   4  PNG                    ".png"
//   7  GIF, first frame       ".gif"               (composed on the logical screen)
//   8  GIF, first frame       ".gif_first_frame"   (the same)
//   9  GIF, frames atlas      ".gif|framesatlas"
// Slots 5 and 6 belong to the music-file icons and the video previews,
// registered by their own unit between the PNG and the GIF loaders.
//
// The cached-graphics loader comes first for the names of the pictures a
// show converts: it takes only data that begins with its magic, so a
// converted picture opens under the name of the file it replaced. A name may
// carry a "|" variant after the file name ("a.gif|framesatlas"): the
// extension that picks the loader is then the whole tail after the last dot.
//
// The tables are filled once, when the library's units start (before main),
// and only read afterwards, from any thread.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace codecs {

// Registers the loaders 1-4 and the profile readers, then (through
// RegisterGifLoaders) 7-9. Called once by the units' start.
void RegisterPictureLoaders();
void RegisterGifLoaders();

// Width and height of a picture file from its header alone, each cut to its
// low 16 bits; 0 and 0 when the file is missing, cannot be read or has an
// extension without a reader. By the lower-cased extension: ".jpg", ".jpeg",
// ".jpe" (opened through the registry: the upright size), ".png", ".gif",
// ".bmp" and ".krgfx". Never raises; any thread.
void GetImageFileSize(const core::UString& FileName, uint16_t& Width, uint16_t& Height);
// The same sizes in full, as the headers hold them (PNG and BMP sides may
// pass 16 bits).
void GetImageFileHeaderSize(const core::UString& FileName, uint32_t& Width, uint32_t& Height);

}  // namespace codecs
