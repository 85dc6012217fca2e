#include "media/media_units.h"

#include <mutex>

#include "graphics/codecs/codec_units.h"
#include "media/composite_decoder.h"
#include "media/ffmpeg_converter.h"
#include "media/ffmpeg_video_source.h"

namespace media {
namespace {

std::once_flag g_Started;

// The FFmpeg factory is the bottom of the chain: the GIF source of the image
// codecs puts itself in front of it (it takes the ".gif" files and hands
// every other file on). The order of static start-up between libraries is
// not fixed, so this unit starts with a priority, before the codecs' unit.
struct TMediaUnits {
  TMediaUnits() { EnsureMediaUnits(); }
};
__attribute__((init_priority(1000))) TMediaUnits g_MediaUnits;

}  // namespace

void EnsureMediaUnits() {
  std::call_once(g_Started, [] {
    StartFFmpegVideoSourceUnit();
    StartFFmpegAudioUnit();
    StartCompositeDecoderUnit();
    codecs::EnsureCodecUnits();
  });
}

}  // namespace media

extern "C" {
// Referenced by the link options of xyl_media so that the unit start above
// is never dropped from a static link.
int xyl_media_units = 0;
}
