#include "graphics/codecs/codec_units.h"

#include <mutex>

#include "graphics/codecs/files_cache.h"
#include "graphics/codecs/gfx_image.h"
#include "graphics/codecs/gif_video_source.h"
#include "graphics/codecs/icc_color_profile.h"
#include "graphics/codecs/music_icons.h"
#include "graphics/codecs/picture_loaders.h"
#include "graphics/codecs/picture_orientation.h"
#include "graphics/codecs/video_preview.h"

namespace codecs {
namespace {

std::once_flag g_Started;

// The converted-files cache stores its pictures as cached-graphics files; a
// bitmap that format cannot hold gives no converted file, so the source is
// used as it is.
core::TRef<core::TMemoryStream> WriteCacheGfx(raster::TDirectBitmap* Bitmap, const core::UString& Name) {
  try {
    return SaveGfx(Bitmap, Name);
  } catch (const EGfxError&) {
    return nullptr;
  }
}

}  // namespace

void EnsureCodecUnits() {
  std::call_once(g_Started, [] {
    StartIccColorProfileUnit();
    StartGifVideoSourceUnit();
    StartPictureOrientationUnit();
    // In the registry's order: the loaders are tried as they were registered.
    RegisterPictureLoaders();
    RegisterMusicIconLoader();
    RegisterVideoPreviewLoader();
    RegisterGifLoaders();
    SetCacheGfxWriter(&WriteCacheGfx);
  });
}

}  // namespace codecs
