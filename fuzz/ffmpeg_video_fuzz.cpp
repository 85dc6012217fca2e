// The FFmpeg video source over arbitrary bytes: open, the first frames in
// turn, a few seeks, and the frame copies into a bitmap.
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/raster/pixel_format.h"
#include "media/ffmpeg_video_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  codecs::EnsureCodecUnits();
  auto stream = core::New<core::TMemoryStream>();
  stream->WriteData(Data, int32_t(Size));
  stream->SetPosition(0);
  auto source = media::CreateFFmpegVideoSource(stream.Get(), false, u"fuzz", false, false);
  if (!source) return 0;
  const auto& p = source->VideoParams();
  core::TRef<raster::TDirectBitmap> bitmap;
  if (p.Width > 0 && p.Height > 0 && int64_t(p.Width) * p.Height <= 1 << 20)
    bitmap = raster::TDirectBitmap::TryCreate(p.Width, p.Height, raster::pfR8G8B8.Get());
  for (int32_t i : {1, 2, 3, 9, 0, 40, 5}) {
    if (source->SeekFrame(i) && bitmap) source->ReadFrameBitmap(bitmap.Get());
  }
  return 0;
}
