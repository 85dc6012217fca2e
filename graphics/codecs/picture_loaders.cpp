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

void GetImageFileSize(const core::UString& FileName, uint16_t& Width, uint16_t& Height) {
  Width = Height = 0;
  uint32_t w = 0, h = 0;
  const core::UString ext = os::ExtractFileExt(FileName);
  auto is = [&](const char16_t* E) { return core::SameText(ext, E); };
  // The raster layer reads the formats it knows; the cached graphics are ours.
  if (is(u".krgfx"))
    GetGfxFileSize(FileName, w, h);
  else
    raster::GetImageFileSize(FileName, w, h);
  Width = uint16_t(w);
  Height = uint16_t(h);
}

}  // namespace codecs
