/*
 * Fills the raster layer's registry with image loaders and colour-profile readers keyed by
 * extension, and answers picture size queries. The two registration functions do not call each
 * other, so both have to run, the picture loaders first, for the registry to keep its order. The
 * size queries share one path: the 16-bit one calls the 32-bit one, which picks the reader by
 * extension.
 */
#include "graphics/codecs/picture_loaders.h"

#include "core/case_folding.h"
#include "graphics/codecs/bitmap_stores.h"
#include "graphics/codecs/gfx_image.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/image.h"
#include "graphics/raster/image_size_probe.h"
#include "os/path_strings.h"

namespace codecs {

void RegisterPictureLoaders() {
  raster::RegisterImageLoader(&LoadGfxStore, {u".krgfx", u".bmp", u".dib", u".png", u".gif|framesatlas"});
  raster::RegisterImageLoader(&LoadJpegStore, {u".jpg", u".jpeg", u".jpe", u".jfif"});
  raster::RegisterProfileLoader(&ReadJpegColorProfile, {u".jpg", u".jpeg", u".jpe", u".jfif"});
  raster::RegisterImageLoader(&LoadBmpStore, {u".bmp", u".dib"});
  raster::RegisterImageLoader(&LoadPngStore, {u".png"});
  raster::RegisterProfileLoader(&ReadPngColorProfile, {u".png"});
}

void RegisterGifLoaders() {
  raster::RegisterImageLoader(&LoadGifStore, {u".gif"});
  raster::RegisterImageLoader(&LoadGifStore, {u".gif_first_frame"});
  raster::RegisterImageLoader(&LoadGifAtlasStore, {u".gif|framesatlas"});
}

void GetImageFileHeaderSize(const core::UString& FileName, uint32_t& Width, uint32_t& Height) {
  Width = Height = 0;
  // The raster layer reads the formats it knows; the cached graphics are ours.
  if (core::SameText(os::ExtractFileExt(FileName), u".krgfx"))
    GetGfxFileSize(FileName, Width, Height);
  else
    raster::GetImageFileSize(FileName, Width, Height);
}

void GetImageFileSize(const core::UString& FileName, uint16_t& Width, uint16_t& Height) {
  // The full sizes land in 32-bit locals first and are then cut: a side of 70000 comes out as
  // 4464.
  uint32_t w = 0, h = 0;
  GetImageFileHeaderSize(FileName, w, h);
  Width = uint16_t(w);
  Height = uint16_t(h);
}

}  // namespace codecs
