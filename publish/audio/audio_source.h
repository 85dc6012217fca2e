// The PCM sources of the export: TAudioSource has a fixed format, a duration
// and a byte size and is read once, sequentially, from its start to its end.
// TBlockAudioSource is a source that produces its data in blocks.
// ConvertAudioSource wraps a source into one of another format through the
// converter factory installed at start-up (the FFmpeg resampler,
// ffmpeg_audio_converter.h).
//
// Units: durations in ms; positions and sizes in bytes; counts in bytes.
// Threads: a source is read by one thread at a time; the factory is set once,
// before any export runs.
#pragma once

#include <cstdint>

#include "core/hook_registry.h"
#include "core/ref_object.h"

namespace publish {

enum : uint8_t {
  afSigned = 1,  // signed integer samples
  afFloat = 2,   // floating-point samples
  afPlanar = 4,  // one plane per channel
};

// Speaker bits in the usual wave order: bit 0 front left, bit 1 front right,
// bit 2 front centre, bit 3 low frequency, ...
constexpr int32_t kSpeakerFrontLeft = 1, kSpeakerFrontRight = 2, kSpeakerFrontCenter = 4;

struct TAudioFormat {
  int32_t SampleRate = 0;  // Hz
  int32_t Bits = 0;        // per sample
  uint8_t Flags = 0;       // afSigned | afFloat | afPlanar
  int32_t Channels = 0;
  int32_t ChannelMask = 0;  // speaker bits; 0 when the layout is not named
};
static_assert(sizeof(TAudioFormat) == 20);

// Interleaved signed 16-bit stereo at Rate: the PCM of the export.
constexpr TAudioFormat Pcm16Stereo(int32_t Rate) {
  return {Rate, 16, afSigned, 2, kSpeakerFrontLeft | kSpeakerFrontRight};
}

// Rate, Bits, Flags and ChannelMask equal (the channel count is not compared).
bool SameFormat(const TAudioFormat& A, const TAudioFormat& B);
// A format naming Mask's speakers: Channels is the number of bits set among
// bits 0..23; the other fields are 0.
TAudioFormat FormatFromChannelMask(int32_t Mask);

class TAudioSource : public core::TRefObject {
 public:
  TAudioSource(const TAudioFormat& Format, double DurationMs);

  // Reads up to Count bytes into Buffer: the bytes delivered (fewer only at
  // the end), or a negative number for a read the source cancelled, which
  // leaves the position where it was.
  int32_t Read(void* Buffer, int32_t Count);
  // Stores Ms (NaN and negative values count as 0) and sizes the source by
  // it: round(SampleRate x Ms / 1000) whole frames.
  void SetDuration(double Ms);

  const TAudioFormat& Format() const { return Format_; }
  double Duration() const { return Duration_; }
  // Bytes per sample frame, (Bits x Channels + 7) div 8.
  int32_t BlockAlign() const { return BlockAlign_; }
  int64_t Position() const { return Position_; }
  int64_t Size() const { return Size_; }

 protected:
  // The bytes delivered into Buffer, at most Count; 0 at the end; negative
  // when cancelled. Count is at least 1.
  virtual int32_t ReadData(void* Buffer, int32_t Count) = 0;

 private:
  TAudioFormat Format_;
  double Duration_ = 0;
  int32_t BlockAlign_ = 0;
  int64_t Position_ = 0;
  int64_t Size_ = 0;
};

class TBlockAudioSource : public TAudioSource {
 public:
  using TAudioSource::TAudioSource;

 protected:
  // Copies from the current block, asking for the next one when it is used up.
  int32_t ReadData(void* Buffer, int32_t Count) override;
  // Points Block at the next block and answers its size in bytes; 0 or less
  // at the end, after which it is not asked again. The block stays valid
  // until the next call.
  virtual int32_t GetNextBlock(const uint8_t*& Block) = 0;

 private:
  const uint8_t* Block_ = nullptr;
  int32_t Left_ = 0;
  bool Ended_ = false;
};

// A converter of Source into Format, or nil when it cannot convert.
using TAudioConverterFactory = core::TRef<TAudioSource> (*)(core::TRef<TAudioSource> Source,
                                                            const TAudioFormat& Format);
// Set by the FFmpeg converter unit at start-up; nil until then.
extern TAudioConverterFactory AudioConverterFactory;
extern ::core::THookEntry AudioConverterFactoryEntry;  // marked by whoever fills the slot

// Source itself when it is nil or already in Format, or when no factory is
// installed; else the factory's converter. The caller's reference moves into
// the result: when the factory cannot convert, the source is released and
// the answer is nil.
core::TRef<TAudioSource> ConvertAudioSource(core::TRef<TAudioSource> Source, const TAudioFormat& Format);

}  // namespace publish
