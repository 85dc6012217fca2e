// Outside bytes as a JPEG file, through the loader (header and a decoding),
// the embedded-profile scanner and the segment parser with its resource
// blocks. None may crash, read outside its buffers or loop without end; bad
// data only gives the codec's own errors, nil or empty results.
#include <cstddef>
#include <cstdint>

#include "core/exceptions.h"
#include "core/stream.h"
#include "graphics/codecs/jpeg_icc_profile.h"
#include "graphics/codecs/jpeg_loader.h"
#include "graphics/codecs/jpeg_segments.h"

namespace {

constexpr int64_t kMaxFuzzPixels = 4 << 20;  // keeps each run short

core::TRef<codecs::TMemoryStream2> StreamOf(const uint8_t* Data, size_t Size) {
  auto stream = core::New<codecs::TMemoryStream2>();
  if (Size) stream->WriteData(Data, int32_t(Size));
  stream->SetPosition(0);
  return stream;
}

void Decode(core::TStream* Stream) {
  auto loader = core::New<codecs::TJpegLoader>();
  try {
    loader->LoadFromStream(Stream, 2147483647);
    const core::TPoint size = loader->GetSize();
    if (size.X == 0 || int64_t(size.X) * size.Y > kMaxFuzzPixels) return;
    loader->Decode(2);
    loader->PixelFormat = 1;
    loader->Decode(3);
  } catch (const core::EAssertionFailed&) {
    // "JPEG error #n": the file's header cannot be read.
  }
}

void Walk(core::TStream* Stream) {
  codecs::TJpegMarkerSet all;
  all.set();
  try {
    auto parser = codecs::OpenJpegSegments(Stream, all, false);
    for (int steps = 0; steps < 10000 && parser->MoveNext(); ++steps) {
      auto blocks = parser->Current()->AdobeBlocks();
      for (int n = 0; n < 10000 && blocks->MoveNext(); ++n) blocks->Current()->IsIptcBlock();
    }
  } catch (const codecs::EInvalidJPEGHeader&) {
  } catch (const core::EStreamReadError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  auto stream = StreamOf(Data, Size);
  Decode(stream.Get());
  core::TByteDynArray profile;
  codecs::ExtractJpegIccProfile(profile, stream.Get());
  stream->SetPosition(0);
  Walk(stream.Get());
  return 0;
}
