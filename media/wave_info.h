// The description of one audio source (TWaveInfo) and the PCM format every
// converter delivers (AudioOutputFormat). TWaveInfo keeps its byte layout:
// decoder libraries receive a pointer into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace media {

#pragma pack(push, 1)
// The 18-byte wave format record of RIFF files.
struct TWaveFormatEx {
  uint16_t FormatTag = 0;
  uint16_t Channels = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t AvgBytesPerSec = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
  uint16_t ExtraSize = 0;
  bool operator==(const TWaveFormatEx& Other) const { return std::memcmp(this, &Other, sizeof(*this)) == 0; }
};
#pragma pack(pop)
static_assert(sizeof(TWaveFormatEx) == 18);

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_ADPCM = 2;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 0x11;
constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x55;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Source kinds.
enum : uint8_t {
  kindUnknown = 0,
  kindPcm = 1,
  kindAdpcm = 2,
  kindFloat = 3,
  kindMp3 = 4,
  kindWma = 5,
  kindOgg = 6,
  kindApe = 7,
  kindAac = 8,
  kindComposite = 9,
  kindFFmpeg = 10,
};

#pragma pack(push, 1)
struct TWaveInfo {
  int32_t DataOffset;  // first audio byte in the source stream
  uint32_t DataSize;   // audio data bytes
  int32_t DurationMs;
  int32_t FileDurationMs;  // MP3: estimated over the whole file
  int32_t FrameSize;       // MP3: frame length in bytes
  uint8_t Pad1[4];
  double FrameMs;       // MP3: milliseconds per frame
  int32_t EmbeddedMp3;  // 1 when the MP3 data sits inside a RIFF WAVE file
  uint8_t Kind;
  uint8_t Pad2[3];
  TWaveFormatEx Format;
  union {
    uint8_t FormatExtra[32];  // ADPCM codec bytes after the extra-size field
    struct {
      uint8_t Pad3[2];
      int32_t VbrHeader;  // MP3: -1 when a Xing or VBRI header was found
    } Mp3;
  };
  uint8_t Pad4[6];
};
#pragma pack(pop)
static_assert(sizeof(TWaveInfo) == 96);
static_assert(offsetof(TWaveInfo, Format) == 40 && offsetof(TWaveInfo, FormatExtra) == 58 &&
              offsetof(TWaveInfo, Mp3.VbrHeader) == 60);

inline void ZeroWaveInfo(TWaveInfo& Info) { std::memset(static_cast<void*>(&Info), 0, sizeof(Info)); }

// 44100 Hz, 2 channels, 16 bits: 176400 bytes per second, 4 bytes per frame.
inline constexpr TWaveFormatEx AudioOutputFormat = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

// A PCM format of Channels x 16 bits at Rate (extra size 0).
inline TWaveFormatEx Pcm16Format(uint16_t Channels, uint32_t Rate) {
  return {WAVE_FORMAT_PCM, Channels, Rate, Rate * Channels * 2u, uint16_t(Channels * 2), 16, 0};
}

}  // namespace media
