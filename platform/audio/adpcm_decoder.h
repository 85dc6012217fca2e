// Decoding of ADPCM WAVE blocks (Microsoft ADPCM, format tag 2, and IMA/DVI
// ADPCM, format tag 0x11) into interleaved signed 16-bit PCM of the same rate
// and channel count. Stands in for the system's codec manager.
//
// Only whole codec blocks are decoded; a trailing part of a block is left to
// the caller. Every input byte is treated as hostile: predictor indices, step
// indices and coefficient counts are checked, never trusted. Thread-safe
// (no state outside the arguments).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr uint16_t WAVE_FORMAT_ADPCM = 2;
constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 0x11;

struct TAdpcmFormat {
  uint16_t Tag = 0;                // WAVE_FORMAT_ADPCM or WAVE_FORMAT_IMA_ADPCM
  uint16_t Channels = 0;           // 1 or 2
  uint16_t BlockAlign = 0;         // bytes per codec block
  const uint8_t* Extra = nullptr;  // codec bytes after the extra-size field
  uint32_t ExtraSize = 0;
};

// Samples per channel in one block, or 0 when the format cannot be decoded
// (unknown tag, channels other than 1 or 2, a block too small for its header,
// a samples-per-block field that disagrees with the block size).
uint32_t AdpcmSamplesPerBlock(const TAdpcmFormat& Format);

// Bytes of PCM that DecodeAdpcm would write for InputBytes bytes (whole
// blocks only), 0 when the format cannot be decoded.
size_t AdpcmDecodedSize(const TAdpcmFormat& Format, size_t InputBytes);

// Decodes the whole blocks of Input into Output (at most OutputCapacity
// bytes, whole blocks only). Returns the PCM bytes written; Consumed receives
// the input bytes used. A block whose header is invalid ends decoding there.
size_t DecodeAdpcm(const TAdpcmFormat& Format, const uint8_t* Input, size_t InputBytes, int16_t* Output,
                   size_t OutputCapacity, size_t& Consumed);

}  // namespace platform
