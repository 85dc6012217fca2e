// Small pictures of every format the picture loaders open, made in the test:
// JPEGs by cjpeg, PNGs by libpng, BMPs and cached-graphics files by our
// writers, GIFs block by block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ref_object.h"
#include "core/stream.h"
#include "graphics/raster/bitmap.h"

namespace codecs::testing {

using TBytes = std::vector<uint8_t>;

// A gradient with a fixed pattern; with alpha, the alpha varies too.
core::TRef<raster::TDirectBitmap> GradientBitmap(int32_t Width, int32_t Height, raster::TPixelFormat* Format);
// cjpeg's JPEG of MakePpm's picture; Options go to cjpeg ("-grayscale").
TBytes SampleJpeg(int32_t Width, int32_t Height, const std::string& Options = "");
// libpng's 8-bit RGB PNG.
TBytes SamplePng(int32_t Width, int32_t Height);
// Our BMP writer's file of GradientBitmap in Format.
TBytes SampleBmp(int32_t Width, int32_t Height, raster::TPixelFormat* Format);
// SaveGfx of GradientBitmap in "A8R8G8B8".
TBytes SampleGfx(int32_t Width, int32_t Height, const std::string& Name = "x.png");
// An animated GIF on a 4 x 3 screen: Frames full-screen frames of one colour
// each (red, green, blue, white in turn), with Delays[i] hundredths.
TBytes SampleAnimatedGif(const std::vector<uint16_t>& Delays);
TBytes BytesOf(core::TStream* Stream);
// Pixel (X, Y) as a 32-bit colour (0xAARRGGBB).
uint32_t PixelAt(raster::TBitmap* Bitmap, int32_t X, int32_t Y);

}  // namespace codecs::testing
