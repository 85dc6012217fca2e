#include "media/media_units.h"

#include <mutex>

#include "graphics/codecs/codec_units.h"
#include "media/composite_decoder.h"
#include "media/ffmpeg_converter.h"
#include "media/ffmpeg_video_source.h"

namespace media {
namespace {

std::once_flag g_Started;

}  // namespace

void EnsureMediaUnits() {
  // The FFmpeg factory is the bottom of the chain: the GIF source of the
  // image codecs puts itself in front of it (it takes the ".gif" files and
  // hands every other file on), so the codecs' units start after it.
  std::call_once(g_Started, [] {
    StartFFmpegVideoSourceUnit();
    StartFFmpegAudioUnit();
    StartCompositeDecoderUnit();
    codecs::EnsureCodecUnits();
  });
}

}  // namespace media
