// Any bytes opened as a cached-graphics file end in a store or nil, never in
// a crash, a hang, a read out of bounds or an exception out of the loader; a
// store's level 0 always has the size its header announced, within the
// bitmap rules and in proportion to the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/stream.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/codecs/gfx_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  core::LeakReportOff = true;
  codecs::EnsureCodecUnits();
  auto stream = core::New<core::TMemoryStream>();
  if (Size) stream->WriteData(Data, int32_t(Size));
  stream->SetPosition(0);
  // Odd sizes go under a ".png" name, which keeps an all-transparent alpha.
  core::TRef<raster::TBitmapStore> store =
      codecs::LoadGfxStore(stream.Get(), Size & 1 ? u"f.png" : u"f.krgfx", false, raster::TFixupChooser());
  if (!store) {
    if (stream->GetPosition() != 0) std::abort();
    return 0;
  }
  const raster::TSize size = store->Params().Size;
  const int64_t pixels = int64_t(size.Width) * size.Height;
  if (size.Width < 1 || size.Height < 1 || pixels * 4 > raster::kMaxBitmapBytes) std::abort();
  if (pixels > (int64_t(Size) + 1) << 17) std::abort();
  // Large blanks only cost memory the fuzzer would count against its limit.
  if (pixels > (int64_t(1) << 22)) return 0;
  raster::TBitmap* level = store->GetMipLevel(0);
  if (level->Width() != size.Width || level->Height() != size.Height) std::abort();
  // And what was read can be written again.
  codecs::SaveGfx(level, u"again");
  return 0;
}
