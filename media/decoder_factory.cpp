/*
 * Turns a source's kind into the converter that decodes it and, for extensions tied to a decoder
 * library, finds that kind in the first place. GetInfoByExtension writes the kind into a
 * TWaveInfo, and CreateConverter switches on such a kind. Both prefer the library in the slot and
 * turn to FFmpeg through function pointers that start out null. With neither present, the answer
 * is false or nullptr.
 */
#include "media/decoder_factory.h"

#include "core/case_folding.h"
#include "media/adpcm_converter.h"
#include "media/dll_decoder.h"
#include "media/media_headers.h"
#include "media/mpg123_converter.h"

namespace media {

TDecoderFactory DecoderFactory = CreateConverter;
XYL_DEFINE_SHARED_HOOK(DecoderFactoryEntry, "media::DecoderFactory");
TFFmpegConverterFactory FFmpegConverterFactory = nullptr;
XYL_DEFINE_SHARED_HOOK(FFmpegConverterFactoryEntry, "media::FFmpegConverterFactory");
TFFmpegProbe FFmpegProbe = nullptr;
XYL_DEFINE_SHARED_HOOK(FFmpegProbeEntry, "media::FFmpegProbe");

namespace {

// A filled slot wins even if its library later fails to open the source: FFmpeg stands in for an
// empty slot and is not a second try.
std::unique_ptr<TWavConverter> LibraryOrFFmpeg(TDecoderSlot Slot, const core::UString& FileName) {
  if (TDllDec* decoder = DecoderInSlot(Slot)) return std::make_unique<TDllConverter>(decoder);
  return CreateFFmpegConverter(FileName);
}

bool AskLibrary(TDecoderSlot Slot, uint8_t Kind, core::TStream* Stream, TWaveInfo& Info) {
  TDllDec* decoder = DecoderInSlot(Slot);
  if (!decoder || !decoder->GetMediaInfo(Stream, Info)) return false;
  // Written after GetMediaInfo, because that call zeroes Info first.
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

// The pairs of slot and kind must agree with the switch in CreateConverter: ".mac" gives kindApe,
// which leads back to the Ape slot. A road with one extension leaves its second array entry null.
const std::vector<TLibraryRoad>& LibraryRoads() {
  static const std::vector<TLibraryRoad> roads = {
      {{u".ape", u".mac"}, TDecoderSlot::Ape, kindApe},
      {{u".ogg"}, TDecoderSlot::Ogg, kindOgg},
      {{u".wma"}, TDecoderSlot::Wma, kindWma},
      {{u".aac"}, TDecoderSlot::Aac, kindAac},
  };
  return roads;
}

// One rule for every road: the slot's library is asked when it is loaded;
// when it is not loaded or does not know the source, FFmpeg probes it.
bool GetInfoByExtension(core::TStream* Stream, const core::UString& Extension, TWaveInfo& Info) {
  for (const TLibraryRoad& road : LibraryRoads()) {
    bool matches = false;
    for (const char16_t* extension : road.Extensions)
      if (extension && core::SameText(Extension, extension)) matches = true;
    if (matches && AskLibrary(road.Slot, road.Kind, Stream, Info)) return true;
    if (matches) break;
  }
  // A library that refused the source may have left part of a format in Info, so the probe starts
  // from zeroes.
  ZeroWaveInfo(Info);
  return FFmpegProbe ? FFmpegProbe(Stream, Extension, Info) : false;
}

}  // namespace media
