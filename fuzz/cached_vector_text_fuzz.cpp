// The readers of a built show's text entries: a glyph cache ("VectTextCache: "
// entries) and a cached vector text ("VectTxt2: " entries), both from the show
// file. The input is split at its first byte into the two streams; reading
// may refuse with a stream read error, never crash, and what was read is laid
// out and rendered at a small scale, within the producer's bitmap limits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/stream.h"
#include "text/glyph_cache.h"
#include "text/vector_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1 || Size > (1u << 16)) return 0;
  core::LeakReportOff = true;
  const size_t split = std::min<size_t>(Size - 1, size_t(Data[0]) * 16);
  const std::string bytes(reinterpret_cast<const char*>(Data + 1), Size - 1);
  text::FontCache()->Clear();
  try {
    auto cache = core::New<core::TStringStream>(bytes.substr(0, split));
    text::FontCache()->LoadFont(cache.Get());
  } catch (const core::EStreamError&) {
  }
  try {
    auto stream = core::New<core::TStringStream>(bytes.substr(split));
    core::TRef<text::TCachedVectorText> vt = text::ReadCachedVectorText(stream.Get());
    if (vt->LineCount < 0 || uint32_t(vt->LineCount) > text::kMaxCachedLines) std::abort();
    auto producer = core::New<text::TTextProducer>();
    producer->SetVectorText(vt.Get(), false);
    producer->LineSpacing = 10;
    for (uint8_t align = 0; align < 3; ++align) {
      producer->Align = align;
      core::TRef<raster::TImage> image =
          producer->RenderBitmapEx(0xFFFFFFFF, 0xFF000000, 0.05, true, true, {}, {});
      if (image && (image->Params().Size.Width > text::kMaxTextBitmapSide ||
                    image->Params().Size.Height > text::kMaxTextBitmapSide))
        std::abort();
    }
  } catch (const core::EStreamError&) {
  }
  return 0;
}
