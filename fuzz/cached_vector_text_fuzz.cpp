// The readers of a built show's text entries: a glyph cache ("VectTextCache: "
// entries) and a cached vector text ("VectTxt2: " entries), both from the show
// file. The input is split at its first byte into the two streams; reading
// may refuse with a stream read error, never crash, and what was read is laid
// out and rendered at a small scale, within the producer's bitmap limits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/stream.h"
#include "text/glyph_cache.h"
#include "text/vector_text.h"

namespace {

constexpr double kScale = 0.05;
constexpr float kLineSpacing = 10;
// The producer's caps allow 64 million pixels, and a few hundred bytes of
// cached text (a few tall lines, one wide glyph) can claim a bitmap of tens
// of millions. Drawn three times under the sanitizers that is more than the
// fuzzer's 10 s limit per input, though the caps hold. So the target draws
// at most this many pixels per bitmap: a text within the caps is drawn at
// the largest scale up to 0.05 that fits, one beyond them is asked for at
// 0.05, which the producer must refuse before it draws anything.
constexpr double kMaxDrawnPixels = 1 << 20;

bool WithinCaps(float Width, float Height) {
  return Width <= float(text::kMaxTextBitmapSide) && Height <= float(text::kMaxTextBitmapSide) &&
         double(Width) * Height <= double(text::kMaxTextBitmapPixels);
}

// The scale to draw at, or 0 when even a smaller scale would not fit (line
// rectangles are whole pixels, so thousands of lines stay tall).
double DrawScale(text::TVectorText* Text, bool& Refused) {
  float width = 0, height = 0;
  Text->GetSize(kScale, kLineSpacing, width, height);
  Refused = !WithinCaps(width, height);
  const double pixels = double(width) * height;
  if (Refused || pixels <= kMaxDrawnPixels) return kScale;
  const double scale = kScale * std::sqrt(kMaxDrawnPixels / pixels) / 2;
  Text->GetSize(scale, kLineSpacing, width, height);
  return double(width) * height <= kMaxDrawnPixels ? scale : 0;
}

}  // namespace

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
    bool refused = false;
    const double scale = DrawScale(vt.Get(), refused);
    auto producer = core::New<text::TTextProducer>();
    producer->SetVectorText(vt.Get(), false);
    producer->LineSpacing = kLineSpacing;
    for (uint8_t align = 0; align < 3 && scale > 0; ++align) {
      producer->Align = align;
      core::TRef<raster::TImage> image =
          producer->RenderBitmapEx(0xFFFFFFFF, 0xFF000000, scale, true, true, {}, {});
      if (image && (refused || image->Params().Size.Width > text::kMaxTextBitmapSide ||
                    image->Params().Size.Height > text::kMaxTextBitmapSide))
        std::abort();
    }
  } catch (const core::EStreamError&) {
  }
  return 0;
}
