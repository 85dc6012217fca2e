// Any bytes given to the GIF reader and the animated-GIF frame source end in
// frames or nil, never in a crash, a hang, a read out of bounds or an
// exception other than the reader's own; every frame and screen stays within
// the frame cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/stream.h"
#include "graphics/codecs/gif_reader.h"
#include "graphics/codecs/gif_video_source.h"
#include "graphics/raster/pixel_format.h"

namespace {

void CheckFrame(raster::TDirectBitmap* Frame) {
  if (Frame && int64_t(Frame->Width()) * Frame->Height() > codecs::kGifMaxFramePixels) std::abort();
}

core::TRef<core::TStream> StreamOf(const uint8_t* Data, size_t Size) {
  auto stream = core::New<core::TMemoryStream>();
  stream->WriteData(Data, int32_t(Size));
  stream->SetPosition(0);
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1 << 20)) return 0;
  {
    auto stream = StreamOf(Data, Size);
    auto reader = core::New<codecs::TFPReaderGif>();
    try {
      if (reader->CheckFormat(stream.Get())) {
        CheckFrame(reader->ReadFirstFrame(stream.Get()).Get());
        for (int32_t i = 0; i < 64; ++i) {
          auto frame = reader->ReadNextFrame(stream.Get());
          CheckFrame(frame.Get());
          if (!frame && reader->LastStatus() == codecs::gfsNoFrame) break;
        }
      }
    } catch (const codecs::EGifError&) {
    }
  }
  // Big screens cost time (the source composes on a screen-sized canvas as
  // soon as it is prepared), not coverage: they are skipped before that.
  if (Size < 10 || int64_t(Data[6] | Data[7] << 8) * (Data[8] | Data[9] << 8) > (int64_t(1) << 16)) return 0;
  auto source = core::New<codecs::TGifVideoSource>(StreamOf(Data, Size).Get(), false, u"f.gif");
  if (!source->Valid() || !source->Prepare()) return 0;
  const int32_t w = source->ScreenWidth(), h = source->ScreenHeight();
  auto out = core::New<raster::TDirectBitmap>(w, h, raster::pfA8R8G8B8.Get());
  const int32_t count = int32_t(source->Frames().size());
  try {
    for (int32_t i : {count - 1, 0, count / 2, count - 1}) source->RenderFrame(out.Get(), i);
  } catch (const codecs::EGifError&) {
  }
  return 0;
}
