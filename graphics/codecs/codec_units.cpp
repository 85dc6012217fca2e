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

// The units' start before main: hook variables are set (the raster layer
// keeps them in constant-initialised atomics) and the picture loaders are
// registered (the registry is made on first use), so the order of static
// start-up does not matter.
struct TCodecUnits {
  TCodecUnits() { EnsureCodecUnits(); }
} g_CodecUnits;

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

extern "C" {
// Referenced by the link options of xyl_codecs so that the unit start above
// is never dropped from a static link.
int xyl_codecs_units = 0;
}
