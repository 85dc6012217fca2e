// Pictures for the file-access tests: a tiny format of our own, ".cnt"
// ("CNT", width, height, then blue, green, red), whose loader counts how
// often each file is decoded, and helpers to write such files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "core/stream.h"
#include "core/types.h"
#include "graphics/raster/image.h"

namespace scene::test_support {

// Registers the loader once (before any thread loads).
void RegisterCountingLoader();
// Decodes so far of the file named Name (the name as the loader was given it,
// upper-cased), and of all files.
int32_t DecodesOf(const core::UString& Name);
int32_t TotalDecodes();
void ResetDecodes();

// Writes a .cnt picture of W x H pixels of one colour (0xRRGGBB).
void WriteCountingPicture(const std::string& Path, uint8_t W, uint8_t H, uint32_t Rgb);
// The colour (0xRRGGBB) of pixel (0, 0) of the image's level 0.
uint32_t FirstPixel(raster::TImage* Image);

core::UString U(const std::string& Text);

}  // namespace scene::test_support
