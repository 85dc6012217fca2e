#include "media/pcm_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace media {
namespace {

int32_t ReadSample(const uint8_t* P, const TWaveFormatEx& F) {
  switch (F.BitsPerSample) {
    case 8:
      return (int32_t(P[0]) - 128) * 256;
    case 16:
      return int16_t(uint16_t(P[0] | (P[1] << 8)));
    case 24:  // the upper two bytes of the little-endian sample
      return int16_t(uint16_t(P[1] | (P[2] << 8)));
    default: {  // 32 bits
      if (F.FormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        float f;
        std::memcpy(&f, P, 4);
        if (!std::isfinite(f)) return 0;
        return int32_t(std::nearbyint(std::clamp(double(f) * 32767.0, -32768.0, 32767.0)));
      }
      // Integer PCM: the upper 16 bits (reading it as float gave noise).
      return int16_t(uint16_t(P[2] | (P[3] << 8)));
    }
  }
}

// The side a channel goes to in the WAVE channel order (FL FR FC LFE BL BR
// FLC FRC BC SL SR, then the top channels): 0 left, 1 right, 2 both.
int DownmixSide(uint32_t Channel) {
  static constexpr int kSides[] = {0, 1, 2, 2, 0, 1, 0, 1, 2, 0, 1};
  return Channel < std::size(kSides) ? kSides[Channel] : 2;
}

int32_t Interpolate(double S0, double S1, double S2, double R) {
  double v = S0 * R * (R - 1) + 2 * S1 * R * (2 - R) + S2 * (R - 1) * (R - 2);
  int64_t rounded = int64_t(std::nearbyint(v));
  return int32_t(std::clamp<int64_t>(rounded / 2, -32768, 32767));
}

}  // namespace

bool TPcmResampler::Supports(const TWaveFormatEx& S, const TWaveFormatEx& T) {
  bool sourceOk = false;
  // Each source frame becomes Target/Source frames: a header claiming a few
  // samples a second would turn one block into hundreds of megabytes.
  if (S.SamplesPerSec == 0 || uint64_t(S.SamplesPerSec) * kMaxUpsampling < T.SamplesPerSec) return false;
  // More than two channels are mixed down (DownmixSide), whatever their format.
  if (S.Channels >= 1 && S.Channels <= kMaxChannels) {
    sourceOk =
        S.BitsPerSample == 8 || S.BitsPerSample == 16 || S.BitsPerSample == 24 || S.BitsPerSample == 32;
    if (S.FormatTag == WAVE_FORMAT_IEEE_FLOAT) sourceOk = S.BitsPerSample == 32;
  }
  bool targetOk = (T.Channels == 1 || T.Channels == 2) && (T.BitsPerSample == 8 || T.BitsPerSample == 16) &&
                  T.SamplesPerSec != 0;
  return sourceOk && targetOk;
}

uint32_t TPcmResampler::Prepare(const TWaveFormatEx& Source, const TWaveFormatEx& Target,
                                uint32_t InputBytes) {
  Source_ = Source;
  Target_ = Target;
  InputBytes_ = InputBytes;
  if (!Supports(Source, Target)) return 0;
  return Walk<false>(nullptr, nullptr, false);
}

void TPcmResampler::Convert(const uint8_t* Source, uint8_t* Target) {
  if (!Supports(Source_, Target_)) return;
  Walk<true>(Source, Target, true);
}

template <bool Write>
uint32_t TPcmResampler::Walk(const uint8_t* Source, uint8_t* Target, bool Store) {
  const double step = double(Source_.SamplesPerSec) / double(Target_.SamplesPerSec);
  const uint32_t bytesPerSample = Source_.BitsPerSample / 8;
  const uint32_t channels = Source_.Channels;
  // Whole frames only: a partial frame at the end of a block is never read.
  const uint64_t frames = InputBytes_ / (bytesPerSample * channels);
  double l1 = L1_, l2 = L2_, r1 = R1_, r2 = R2_, phase = Phase_;
  uint64_t count = 0;
  uint32_t written = 0;
  const bool targetStereo = Target_.Channels == 2;
  const bool target8 = Target_.BitsPerSample == 8;
  for (uint64_t frame = 0; frame < frames; ++frame) {
    int32_t l0 = 0, r0 = 0;
    if constexpr (Write) {
      const uint8_t* p = Source + frame * bytesPerSample * channels;
      if (channels > 2) {
        // Each side takes its own channels, both take the centre ones (for
        // 5.1, FL FR FC LFE BL BR: front, back, centre and LFE).
        for (uint32_t i = 0; i < channels; ++i) {
          const int32_t sample = ReadSample(p + i * bytesPerSample, Source_);
          const int side = DownmixSide(i);
          if (side != 1) l0 += sample;
          if (side != 0) r0 += sample;
        }
      } else {
        l0 = ReadSample(p, Source_);
        r0 = channels == 2 ? ReadSample(p + bytesPerSample, Source_) : l0;
      }
    }
    ++count;
    while (phase < double(count)) {
      if constexpr (Write) {
        double r = 2 + phase - double(count);
        int32_t v = Interpolate(l0, l1, l2, r);
        int32_t w = channels > 1 ? Interpolate(r0, r1, r2, r) : v;
        uint8_t* out = Target + written;
        auto put = [&](int32_t s, int index) {
          if (target8)
            out[index] = uint8_t(s / 256 + 128);
          else {
            out[2 * index] = uint8_t(s & 0xFF);
            out[2 * index + 1] = uint8_t((s >> 8) & 0xFF);
          }
        };
        if (targetStereo) {
          put(v, 0);
          put(w, 1);
        } else {
          put((v + w) / 2, 0);
        }
      }
      written += (target8 ? 1u : 2u) * (targetStereo ? 2u : 1u);
      phase += step;
    }
    l2 = l1;
    r2 = r1;
    l1 = l0;
    r1 = r0;
  }
  if (Store) {
    L1_ = l1, L2_ = l2, R1_ = r1, R2_ = r2;
    Phase_ = phase - double(count);
  }
  return written;
}

}  // namespace media
