// The sound header readers (RIFF WAVE, MPEG audio with ID3/Xing/VBRI) and, for
// what they recognise as WAVE or ADPCM, a bounded decode through the converter.
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "media/decoder_factory.h"
#include "media/media_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  auto stream = core::New<core::TMemoryStream>();
  stream->WriteData(Data, int32_t(Size));
  // The first byte picks the extension the readers are told.
  const char16_t* extension = (Data[0] & 1) ? u".mp3" : u".wav";
  media::TWaveInfo info;
  if (!media::TMediaInfoExtractor::GetInfo(stream.Get(), extension, info)) return 0;
  if (info.Kind != media::kindPcm && info.Kind != media::kindFloat && info.Kind != media::kindAdpcm) return 0;
  auto converter = media::CreateConverter(stream.Get(), u"fuzz.wav", info);
  if (!converter) return 0;
  converter->SetSource(stream.Get());
  if (!converter->Open(info)) return 0;
  for (int i = 0; i < 16 && converter->GetData(4096); ++i) converter->OutBuffer().Consume(4096);
  converter->SetPosition(10);
  converter->GetData(4096);
  return 0;
}
