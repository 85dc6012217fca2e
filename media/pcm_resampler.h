// TPcmResampler: sample-rate, channel and sample-format conversion of PCM to
// 1- or 2-channel 8- or 16-bit output, by quadratic interpolation through the
// last three source frames. The history and the phase carry from one block to
// the next, so a fresh resampler delays the signal by one source frame.
// Not thread-safe: owned by one converter.
#pragma once

#include <cstdint>

#include "media/wave_info.h"

namespace media {

class TPcmResampler {
 public:
  // Whether the walk is defined for this pair: 1 to kMaxChannels channels of
  // 8, 16, 24 or 32 bits (32 bits: integer for PCM, float for IEEE float);
  // the target 1 or 2 channels of 8 or 16 bits. More than two channels are
  // mixed down: each side sums its own channels and the centre ones.
  // The source rate is at least 1/kMaxUpsampling of the target rate.
  static bool Supports(const TWaveFormatEx& Source, const TWaveFormatEx& Target);
  static constexpr uint32_t kMaxUpsampling = 64;
  static constexpr uint16_t kMaxChannels = 18;  // the WAVE channel mask's positions

  // Stores both formats and the byte count; returns the output bytes the next
  // Convert writes (0 for an unsupported pair). Changes no history.
  uint32_t Prepare(const TWaveFormatEx& Source, const TWaveFormatEx& Target, uint32_t InputBytes);
  // Converts the prepared bytes of Source (whole frames only; a trailing part
  // of a frame is dropped) into Target, which holds the byte count Prepare gave.
  void Convert(const uint8_t* Source, uint8_t* Target);

 private:
  template <bool Write>
  uint32_t Walk(const uint8_t* Source, uint8_t* Target, bool Store);
  TWaveFormatEx Source_{};
  TWaveFormatEx Target_{};
  uint32_t InputBytes_ = 0;
  double L1_ = 0, L2_ = 0, R1_ = 0, R2_ = 0, Phase_ = 0;
};

}  // namespace media
