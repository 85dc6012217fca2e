/*
 * Turns ADPCM blocks into interleaved 16-bit PCM, one block at a time. AdpcmSamplesPerBlock
 * validates the format and yields the sample count that sizes the output and bounds the nibble
 * loops, so the block decoders rely on it having returned nonzero. DecodeAdpcm then hands each
 * whole block to the Microsoft or the IMA decoder. Each block carries its own starting state in
 * its header, so nothing passes from one block to the next but the shared coefficient table.
 */
#include "platform/audio/adpcm_decoder.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Built byte by byte as little-endian, so neither the alignment of the input nor the byte order of
// the host matters.
int16_t ReadI16(const uint8_t* P) { return int16_t(uint16_t(P[0] | (P[1] << 8))); }
uint16_t ReadU16(const uint8_t* P) { return uint16_t(P[0] | (P[1] << 8)); }
int16_t Clamp16(int32_t V) { return int16_t(std::clamp(V, -32768, 32767)); }

// ---- Microsoft ADPCM ----

constexpr int16_t kMsDefaultCoefs[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                           {240, 0}, {460, -208}, {392, -232}};
constexpr int32_t kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                  768, 614, 512, 409, 307, 230, 230, 230};
constexpr uint32_t kMsMaxCoefs = 7;  // what the stored 32 codec bytes can hold
// Works out to 349525; times 768, the largest adaption factor, that is 268435200, which still fits
// in an int32_t.
constexpr int32_t kMsMaxDelta = INT32_MAX / 768 / 8;

struct TMsCoefs {
  int16_t Pairs[kMsMaxCoefs][2];
  uint32_t Count = 0;
};

TMsCoefs MsCoefs(const TAdpcmFormat& Format) {
  TMsCoefs coefs;
  uint32_t stored = Format.ExtraSize >= 4 ? ReadU16(Format.Extra + 2) : 0;
  uint32_t available = Format.ExtraSize >= 4 ? (Format.ExtraSize - 4) / 4 : 0;
  // The count is held to what the bytes can supply: with 20 extra bytes and a stored count of 7,
  // only (20 - 4) / 4 = 4 pairs are read. Pairs past Count stay unset, so DecodeMsBlock must
  // refuse predictors that reach them.
  coefs.Count = std::min({stored, available, kMsMaxCoefs});
  if (coefs.Count == 0) {  // a header without a table: the standard one
    std::memcpy(coefs.Pairs, kMsDefaultCoefs, sizeof(coefs.Pairs));
    coefs.Count = kMsMaxCoefs;
    return coefs;
  }
  for (uint32_t i = 0; i < coefs.Count; ++i) {
    coefs.Pairs[i][0] = ReadI16(Format.Extra + 4 + 4 * i);
    coefs.Pairs[i][1] = ReadI16(Format.Extra + 6 + 4 * i);
  }
  return coefs;
}

uint32_t MsSamplesPerBlock(const TAdpcmFormat& F) {
  uint32_t header = 7u * F.Channels;
  if (F.BlockAlign < header) return 0;
  // The header itself holds two samples per channel, and each further byte holds two nibbles. A
  // mono block of 256 bytes gives 249 * 2 + 2 = 500.
  return (F.BlockAlign - header) * 2 / F.Channels + 2;
}

bool DecodeMsBlock(const TAdpcmFormat& F, const TMsCoefs& Coefs, uint32_t Samples, const uint8_t* In,
                   int16_t* Out) {
  const uint32_t ch = F.Channels;
  int32_t c1[2], c2[2], delta[2], s1[2], s2[2];
  // Header fields are grouped by kind, not by channel: all predictors, then all steps, then all
  // newer samples, then all older ones.
  for (uint32_t c = 0; c < ch; ++c) {
    uint8_t predictor = In[c];
    if (predictor >= Coefs.Count) return false;
    c1[c] = Coefs.Pairs[predictor][0];
    c2[c] = Coefs.Pairs[predictor][1];
    delta[c] = ReadI16(In + ch + 2 * c);
    s1[c] = ReadI16(In + 3 * ch + 2 * c);
    s2[c] = ReadI16(In + 5 * ch + 2 * c);
  }
  // s2 is the older of the two header samples, so it is output first.
  for (uint32_t c = 0; c < ch; ++c) Out[c] = int16_t(s2[c]);
  for (uint32_t c = 0; c < ch; ++c) Out[ch + c] = int16_t(s1[c]);
  const uint8_t* nibbles = In + 7 * ch;
  uint32_t total = (Samples - 2) * ch;  // nibbles in the block, channels interleaved
  for (uint32_t k = 0; k < total; ++k) {
    uint32_t c = k % ch;
    uint8_t byte = nibbles[k / 2];
    // The high nibble comes first, so in stereo each byte holds left in its high half and right in
    // its low half.
    int32_t nibble = (k & 1) ? (byte & 0x0F) : (byte >> 4);
    int32_t signedNibble = nibble >= 8 ? nibble - 16 : nibble;
    // Summed in 64 bits because two products of 16-bit extremes can reach 2^31. With coefficients
    // 256 and 0, s1 = 100, delta = 16 and nibble 15 (-1), predicted is 100 and the sample 84;
    // delta becomes 230 * 16 >> 8 = 14, raised to 16.
    int64_t predicted =
        (int64_t(s1[c]) * c1[c] + int64_t(s2[c]) * c2[c]) >> 8;  // arithmetic shift, as the codec defines
    int32_t sample =
        int32_t(std::clamp<int64_t>(predicted + int64_t(signedNibble) * delta[c], -32768, 32767));
    s2[c] = s1[c];
    s1[c] = sample;
    // Hostile blocks can make the step grow without bound: cap it where the
    // products above stay within 32 bits.
    delta[c] = std::clamp((kMsAdapt[nibble] * delta[c]) >> 8, 16, kMsMaxDelta);
    Out[2 * ch + k] = int16_t(sample);
  }
  return true;
}

// ---- IMA ADPCM ----

constexpr int32_t kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int32_t kImaSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

uint32_t ImaSamplesPerBlock(const TAdpcmFormat& F) {
  uint32_t header = 4u * F.Channels;
  // Data must fill whole 4-byte runs for every channel, or the interleaved walk in DecodeImaBlock
  // would read past the block.
  if (F.BlockAlign <= header || (F.BlockAlign - header) % (4 * F.Channels) != 0) return 0;
  return (F.BlockAlign - header) * 2 / F.Channels + 1;
}

bool DecodeImaBlock(const TAdpcmFormat& F, uint32_t Samples, const uint8_t* In, int16_t* Out) {
  const uint32_t ch = F.Channels;
  for (uint32_t c = 0; c < ch; ++c) {
    int32_t predictor = ReadI16(In + 4 * c);
    int32_t index = In[4 * c + 2];
    if (index > 88) return false;
    Out[c] = int16_t(predictor);
    // Data follows in runs of 4 bytes (8 samples) per channel, low nibble first.
    const uint8_t* data = In + 4 * ch + 4 * c;
    for (uint32_t i = 0; i + 1 < Samples; ++i) {
      // Runs of one channel lie 4 * ch bytes apart: in stereo, i = 8 starts at offset 8, beyond
      // the other channel's run.
      uint8_t byte = data[(i / 8) * 4 * ch + (i % 8) / 2];
      int32_t nibble = (i & 1) ? (byte >> 4) : (byte & 0x0F);
      int32_t step = kImaSteps[index];
      // Approximates step * (magnitude + 0.5) / 4 with shifts. Step 7 and nibble 5 give 0 + 7 + 1
      // = 8, and the index rises by 4.
      int32_t diff = step >> 3;
      if (nibble & 4) diff += step;
      if (nibble & 2) diff += step >> 1;
      if (nibble & 1) diff += step >> 2;
      predictor = Clamp16((nibble & 8) ? predictor - diff : predictor + diff);
      index = std::clamp(index + kImaIndex[nibble], 0, 88);
      Out[(i + 1) * ch + c] = int16_t(predictor);
    }
  }
  return true;
}

}  // namespace

uint32_t AdpcmSamplesPerBlock(const TAdpcmFormat& Format) {
  // Checked first because the block formulas divide by the channel count.
  if (Format.Channels < 1 || Format.Channels > 2) return 0;
  uint32_t samples = 0;
  if (Format.Tag == WAVE_FORMAT_ADPCM)
    samples = MsSamplesPerBlock(Format);
  else if (Format.Tag == WAVE_FORMAT_IMA_ADPCM)
    samples = ImaSamplesPerBlock(Format);
  // Also catches an unknown tag, which leaves samples at 0. DecodeMsBlock subtracts 2 from this
  // count and would wrap below that.
  if (samples < 2) return 0;
  // A stored samples-per-block field that disagrees with the block size would
  // make the nibble walk leave the block: refuse it.
  if (Format.ExtraSize >= 2) {
    // A stored value of zero counts as not given and is accepted.
    uint16_t stored = ReadU16(Format.Extra);
    if (stored != 0 && stored != samples) return 0;
  }
  return samples;
}

size_t AdpcmDecodedSize(const TAdpcmFormat& Format, size_t InputBytes) {
  uint32_t samples = AdpcmSamplesPerBlock(Format);
  if (samples == 0) return 0;
  // Dividing first drops a partial block: 600 bytes of mono IMA in 256-byte blocks give 2 * 505 *
  // 2 = 2020 bytes.
  return InputBytes / Format.BlockAlign * size_t(samples) * Format.Channels * 2;
}

size_t DecodeAdpcm(const TAdpcmFormat& Format, const uint8_t* Input, size_t InputBytes, int16_t* Output,
                   size_t OutputCapacity, size_t& Consumed) {
  Consumed = 0;
  uint32_t samples = AdpcmSamplesPerBlock(Format);
  if (samples == 0) return 0;
  const size_t blockPcm = size_t(samples) * Format.Channels * 2;
  TMsCoefs coefs;
  if (Format.Tag == WAVE_FORMAT_ADPCM) coefs = MsCoefs(Format);
  size_t written = 0;
  // Neither subtraction can wrap, since both counters advance only by amounts this test has found
  // to fit.
  while (InputBytes - Consumed >= Format.BlockAlign && OutputCapacity - written >= blockPcm) {
    const uint8_t* block = Input + Consumed;
    int16_t* out = Output + written / 2;
    bool ok = Format.Tag == WAVE_FORMAT_ADPCM ? DecodeMsBlock(Format, coefs, samples, block, out)
                                              : DecodeImaBlock(Format, samples, block, out);
    // Consumed stays at the start of the refused block. A stereo IMA block refused at its second
    // channel has already written the first channel's samples beyond the returned size.
    if (!ok) break;
    Consumed += Format.BlockAlign;
    written += blockPcm;
  }
  return written;
}

}  // namespace platform
