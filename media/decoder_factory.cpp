#include "media/decoder_factory.h"

#include "core/case_folding.h"
#include "media/adpcm_converter.h"
#include "media/dll_decoder.h"
#include "media/media_headers.h"
#include "media/mpg123_converter.h"

namespace media {

TDecoderFactory DecoderFactory = CreateConverter;
TFFmpegConverterFactory FFmpegConverterFactory = nullptr;
TFFmpegProbe FFmpegProbe = nullptr;

namespace {

std::unique_ptr<TWavConverter> LibraryOrFFmpeg(TDecoderSlot Slot, const core::UString& FileName) {
  if (TDllDec* decoder = DecoderInSlot(Slot)) return std::make_unique<TDllConverter>(decoder);
  return CreateFFmpegConverter(FileName);
}

bool AskLibrary(TDecoderSlot Slot, uint8_t Kind, core::TStream* Stream, TWaveInfo& Info) {
  TDllDec* decoder = DecoderInSlot(Slot);
  if (!decoder || !decoder->GetMediaInfo(Stream, Info)) return false;
  Info.Kind = Kind;
  return true;
}

}  // namespace

std::unique_ptr<TWavConverter> CreateFFmpegConverter(const core::UString& FileName) {
  return FFmpegConverterFactory ? FFmpegConverterFactory(FileName) : nullptr;
}

std::unique_ptr<TWavConverter> CreateConverter(core::TStream*, const core::UString& FileName,
                                               const TWaveInfo& Info) {
  switch (Info.Kind) {
    case kindPcm:
    case kindFloat:
      return std::make_unique<TWavConverter>();
    case kindAdpcm:
      return std::make_unique<TAdpcmConverter>();
    case kindMp3:
      return std::make_unique<TMPG123Convertor2>(FileName);
    case kindWma:
      return LibraryOrFFmpeg(TDecoderSlot::Wma, FileName);
    case kindOgg:
      return LibraryOrFFmpeg(TDecoderSlot::Ogg, FileName);
    case kindApe:
      return LibraryOrFFmpeg(TDecoderSlot::Ape, FileName);
    case kindAac:
      return LibraryOrFFmpeg(TDecoderSlot::Aac, FileName);
    case kindFFmpeg:
      return CreateFFmpegConverter(FileName);
    default:
      // Composite descriptions have a factory of their own; an unknown kind
      // comes from outside data and is a plain failure.
      return nullptr;
  }
}

bool GetInfoByExtension(core::TStream* Stream, const core::UString& Extension, TWaveInfo& Info) {
  if (core::SameText(Extension, u".ape") || core::SameText(Extension, u".mac"))
    return AskLibrary(TDecoderSlot::Ape, kindApe, Stream, Info);
  if (core::SameText(Extension, u".ogg")) {
    if (AskLibrary(TDecoderSlot::Ogg, kindOgg, Stream, Info)) return true;
  } else if (core::SameText(Extension, u".wma")) {
    if (AskLibrary(TDecoderSlot::Wma, kindWma, Stream, Info)) return true;
  } else if (core::SameText(Extension, u".aac")) {
    if (AskLibrary(TDecoderSlot::Aac, kindAac, Stream, Info)) return true;
  }
  ZeroWaveInfo(Info);
  return FFmpegProbe ? FFmpegProbe(Stream, Extension, Info) : false;
}

}  // namespace media
