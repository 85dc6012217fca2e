/*
 * Tracks the byte position and frame-aligned size of a PCM source while subclasses supply the
 * bytes. Read passes each request to ReadData; the block variant answers it by copying from a
 * borrowed block and calls GetNextBlock once that is used up. Size follows from the duration and
 * does not stop Read: only the data running out does.
 */
#include "publish/audio/audio_source.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/exceptions.h"

namespace publish {

TAudioConverterFactory AudioConverterFactory = nullptr;
XYL_DEFINE_SHARED_HOOK(AudioConverterFactoryEntry, "publish::AudioConverterFactory");

namespace {

// The product is taken in 64 bits and capped before narrowing. 16 bits by 2 channels gives (32 +
// 7) / 8 = 4 bytes; a format without bits or channels gives 0, which keeps the size at 0.
int32_t BlockAlignOf(const TAudioFormat& Format) {
  if (Format.Bits <= 0 || Format.Channels <= 0) return 0;
  const int64_t Bytes = (int64_t(Format.Bits) * Format.Channels + 7) / 8;
  return int32_t(std::min<int64_t>(Bytes, INT32_MAX));
}

}  // namespace

bool SameFormat(const TAudioFormat& A, const TAudioFormat& B) {
  return A.SampleRate == B.SampleRate && A.Bits == B.Bits && A.Flags == B.Flags && A.ChannelMask == B.ChannelMask;
}

TAudioFormat FormatFromChannelMask(int32_t Mask) {
  TAudioFormat Format;
  // Mask bits from 24 up stay in ChannelMask but are not counted.
  Format.Channels = std::popcount(uint32_t(Mask) & 0xFFFFFFu);
  Format.ChannelMask = Mask;
  return Format;
}

TAudioSource::TAudioSource(const TAudioFormat& Format, double DurationMs)
    : Format_(Format), BlockAlign_(BlockAlignOf(Format)) {
  SetDuration(DurationMs);
}

void TAudioSource::SetDuration(double Ms) {
  Duration_ = std::isnan(Ms) || Ms < 0 ? 0.0 : Ms;
  Size_ = 0;
  if (Format_.SampleRate <= 0 || BlockAlign_ <= 0) return;
  // Whole frames, so that a reader of Size bytes never ends inside a frame.
  const double Frames = std::nearbyint(double(Format_.SampleRate) * Duration_ / 1000.0);
  // Half the int64 range leaves headroom for rounding in double, and caps an infinite duration
  // before the cast.
  const double MaxFrames = double(INT64_MAX / BlockAlign_ / 2);
  Size_ = int64_t(std::min(Frames, MaxFrames)) * BlockAlign_;
}

int32_t TAudioSource::Read(void* Buffer, int32_t Count) {
  if (Count <= 0 || !Buffer) return 0;
  const int32_t Result = ReadData(Buffer, Count);
  if (Result > 0) Position_ += std::min(Result, Count);
  return std::min(Result, Count);
}

int32_t TBlockAudioSource::ReadData(void* Buffer, int32_t Count) {
  auto* Out = static_cast<uint8_t*>(Buffer);
  int32_t Copied = 0;
  // With 6-byte blocks and Count 10, this copies 6, then 4, and leaves 2 bytes for the next call.
  while (Count > 0) {
    if (Left_ > 0) {
      const int32_t N = std::min(Left_, Count);
      std::memcpy(Out + Copied, Block_, size_t(N));
      Block_ += N;
      Left_ -= N;
      Copied += N;
      Count -= N;
      continue;
    }
    XYL_ASSERT(Left_ == 0, "TBlockAudioSource: block overrun");
    if (Ended_) break;
    const int32_t Size = GetNextBlock(Block_);
    if (Size < 1 || !Block_) {
      // The end stays the end: a source is read once.
      Block_ = nullptr;
      Ended_ = true;
      break;
    }
    Left_ = Size;
  }
  return Copied;
}

core::TRef<TAudioSource> ConvertAudioSource(core::TRef<TAudioSource> Source, const TAudioFormat& Format) {
  // Without a factory the source comes back in its old format, so a non-nil answer alone does not
  // prove a conversion.
  if (!Source || SameFormat(Source->Format(), Format) || !AudioConverterFactory) return Source;
  // The factory takes the caller's reference: a nil answer has released it.
  return AudioConverterFactory(std::move(Source), Format);
}

}  // namespace publish
