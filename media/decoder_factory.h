// The decoder choice: which converter decodes a source, by its kind, and the
// description of sources the RIFF and MPEG readers do not know.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/hook_registry.h"
#include "core/stream.h"
#include "core/types.h"
#include "media/dll_decoder.h"
#include "media/wav_converter.h"

namespace media {

// A converter for Info (not yet opened: the caller sets its source and calls
// Open), or nil when no decoder handles the kind (composite descriptions,
// unknown kinds, library kinds without their library or FFmpeg).
std::unique_ptr<TWavConverter> CreateConverter(core::TStream* Stream, const core::UString& FileName,
                                               const TWaveInfo& Info);
using TDecoderFactory = std::unique_ptr<TWavConverter> (*)(core::TStream*, const core::UString&,
                                                           const TWaveInfo&);
extern TDecoderFactory DecoderFactory;  // = CreateConverter
extern ::core::THookEntry DecoderFactoryEntry;  // marked by whoever fills the slot

// The extensions a decoder library slot describes, and the kind it gives.
struct TLibraryRoad {
  std::array<const char16_t*, 2> Extensions;  // compared case-insensitively; nil ends
  TDecoderSlot Slot;
  uint8_t Kind;
};
const std::vector<TLibraryRoad>& LibraryRoads();

// Describes sources by extension through a loaded decoder library, otherwise
// through the FFmpeg probe when one is installed. Installed as MediaInfoHook.
bool GetInfoByExtension(core::TStream* Stream, const core::UString& Extension, TWaveInfo& Info);

// The FFmpeg side, filled in by the FFmpeg unit when it is linked; nil here.
using TFFmpegConverterFactory = std::unique_ptr<TWavConverter> (*)(const core::UString& FileName);
using TFFmpegProbe = bool (*)(core::TStream* Stream, const core::UString& Extension, TWaveInfo& Info);
extern TFFmpegConverterFactory FFmpegConverterFactory;
extern ::core::THookEntry FFmpegConverterFactoryEntry;  // marked by whoever fills the slot
extern TFFmpegProbe FFmpegProbe;
extern ::core::THookEntry FFmpegProbeEntry;  // marked by whoever fills the slot
std::unique_ptr<TWavConverter> CreateFFmpegConverter(const core::UString& FileName);

}  // namespace media
