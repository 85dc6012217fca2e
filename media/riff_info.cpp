#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/media_headers.h"
#include "media/stream_wrapper.h"

namespace media {
namespace {

uint16_t U16(const uint8_t* P) { return uint16_t(P[0] | (P[1] << 8)); }
uint32_t U32(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

// Where the chunk after the one at At (size field SizeField) starts: an
// odd-sized chunk is followed by a pad byte, so chunks start on even offsets.
int64_t NextChunk(int64_t At, const uint8_t* SizeField) {
  const int64_t size = U32(SizeField);
  return At + 8 + size + (size & 1);
}

// WAVE_FORMAT_EXTENSIBLE names its real tag in the first two bytes of the
// sub-format GUID, 24 bytes into the format chunk.
uint16_t ExtensibleTag(core::TStream* Stream, int64_t FormatData, uint32_t ChunkSize) {
  if (ChunkSize < 26) return 0;
  uint8_t tag[2];
  StreamWrapper::Seek(Stream, FormatData + 24, 0);
  if (StreamWrapper::Read(Stream, tag, 2) != 2) return 0;
  return U16(tag);
}

}  // namespace

namespace TRiffInfo {

bool Parse(core::TStream* Stream, TWaveInfo& Info) {
  const int64_t size = StreamWrapper::GetSize(Stream);
  uint8_t window[28];
  StreamWrapper::Seek(Stream, 8, 0);
  if (StreamWrapper::Read(Stream, window, 28) != 28 || std::memcmp(window, "WAVE", 4) != 0) return false;
  int64_t windowStart = 8;
  // Chunk sizes are signed 64-bit here: a chunk smaller than the 20 bytes of
  // the window must not wrap into a seek far past the end.
  while (std::memcmp(window + 4, "fmt ", 4) != 0) {
    int64_t next = NextChunk(windowStart + 4, window + 8) - 4;
    if (next >= size) return false;
    StreamWrapper::Seek(Stream, next, 0);
    if (StreamWrapper::Read(Stream, window, 28) != 28) return false;
    windowStart = next;
  }
  const uint32_t chunkSize = U32(window + 8);
  const int64_t formatData = windowStart + 12;
  const uint8_t* f = window + 12;
  TWaveFormatEx format{U16(f), U16(f + 2), U32(f + 4), U32(f + 8), U16(f + 12), U16(f + 14), 0};
  if (format.FormatTag == WAVE_FORMAT_EXTENSIBLE)
    format.FormatTag = ExtensibleTag(Stream, formatData, chunkSize);
  switch (format.FormatTag) {
    case WAVE_FORMAT_PCM:
      Info.Kind = kindPcm;
      break;
    case WAVE_FORMAT_IEEE_FLOAT:
      Info.Kind = kindFloat;
      break;
    case WAVE_FORMAT_ADPCM:
    case WAVE_FORMAT_IMA_ADPCM: {
      Info.Kind = kindAdpcm;
      format.ExtraSize = 32;
      std::memset(Info.FormatExtra, 0, 34);
      StreamWrapper::Seek(Stream, formatData + 18, 0);
      uint32_t stored = chunkSize > 18 ? std::min<uint32_t>(chunkSize - 18, 32) : 0;
      if (stored != 0) StreamWrapper::Read(Stream, Info.FormatExtra, int32_t(stored));
      break;
    }
    case WAVE_FORMAT_MPEGLAYER3:
      Info.EmbeddedMp3 = 1;
      return TMpegInfo::Parse(Stream, Info, int64_t(format.AvgBytesPerSec) * 8);
    default:
      return false;
  }
  Info.Format = format;
  int64_t at = NextChunk(windowStart + 4, window + 8);
  uint8_t header[8];
  for (;;) {
    StreamWrapper::Seek(Stream, at, 0);
    if (at >= size || StreamWrapper::Read(Stream, header, 8) != 8) return false;
    if (std::memcmp(header, "data", 4) == 0) break;
    at = NextChunk(at, header + 4);
  }
  Info.DataOffset = int32_t(std::min<int64_t>(at + 8, INT32_MAX));
  // A data size beyond the file (streams written without a final size) is cut to what is there.
  Info.DataSize = uint32_t(std::clamp<int64_t>(size - (at + 8), 0, U32(header + 4)));
  // A tiny or zero byte rate must not divide by zero: such data has no known length.
  Info.DurationMs =
      format.AvgBytesPerSec == 0
          ? 0
          : int32_t(std::min(std::nearbyint(double(Info.DataSize) / format.AvgBytesPerSec * 1000.0), 2e9));
  return true;
}

}  // namespace TRiffInfo
}  // namespace media
