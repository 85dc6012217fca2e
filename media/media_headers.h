// Readers that describe a sound source as a TWaveInfo: the RIFF WAVE header,
// the MPEG audio header (with Xing/VBRI and ID3 tags), and the extractor that
// picks between them and the media-information hook. Every byte read is
// treated as hostile; every stream access goes through StreamWrapper.
// Thread-safe (no shared state beyond the hook, set at start-up).
#pragma once

#include <cstdint>

#include "core/hook_registry.h"
#include "core/stream.h"
#include "core/types.h"
#include "media/wave_info.h"

namespace media {

// One parsed MPEG audio frame header.
struct TMpegHeader {
  uint8_t Raw[4] = {};
  int32_t Version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
  int32_t Layer = 0;    // 3 Layer I, 2 Layer II, 1 Layer III
  int32_t Protection = 0, BitrateIndex = 0, RateIndex = 0, Padding = 0, Private = 0;
  int32_t ChannelMode = 0;  // 3 = single channel
  int32_t ModeExtension = 0, Flags = 0, Emphasis = 0;
};

namespace TMpegInfo {
bool IsFrameHeader(const uint8_t* Bytes);
TMpegHeader Decode(const uint8_t* Bytes);
int32_t Bitrate(const TMpegHeader& H);  // kbit/s
int32_t SampleRate(const TMpegHeader& H);
int32_t SamplesPerFrame(const TMpegHeader& H);
int32_t FrameLength(const TMpegHeader& H);  // bytes, 0 when the rate is 0
// Describes MPEG audio data; RiffBitrate in bit/s or 0.
bool Parse(core::TStream* Stream, TWaveInfo& Info, int64_t RiffBitrate);
}  // namespace TMpegInfo

namespace TRiffInfo {
bool Parse(core::TStream* Stream, TWaveInfo& Info);
}

// Consulted for sources the RIFF and MPEG readers do not know (decoder
// libraries, FFmpeg); nil until a decoding unit installs it at start-up.
using TMediaInfoHook = bool (*)(core::TStream* Stream, const core::UString& Extension, TWaveInfo& Info);
extern TMediaInfoHook MediaInfoHook;
extern ::core::THookEntry MediaInfoHookEntry;  // marked by whoever fills the slot

namespace TMediaInfoExtractor {
// Zeroes Info and fills it; the stream position is restored on failure.
bool GetInfo(core::TStream* Stream, const core::UString& Extension, TWaveInfo& Info);
}  // namespace TMediaInfoExtractor

// Duration in ms of a sound file, 0 when it cannot be opened or is unknown.
int32_t GetMediaFileDuration(const core::UString& FileName);

}  // namespace media
