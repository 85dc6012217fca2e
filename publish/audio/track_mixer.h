// The track mixer of the export: TReelcraftSound mixes timed tracks into one
// stream of interleaved signed 16-bit stereo PCM at a chosen rate, block by
// block in show time. Each track (TReelcraftChannel) is a sound file or a
// composite description decoded by the audio engine's converters, starting
// at its start time with a fade-in (10 ms unless given) and ending at its end
// time with a fade-out (at least 10 ms). Tracks are summed without scaling
// other than the fades and the sum is clipped.
//
// Units: times in ms of show time, lengths of fades in sample frames, byte
// counts of the output. Threads: one thread at a time; the converters are
// used only from the mixing thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/stream.h"
#include "core/types.h"
#include "media/wav_converter.h"
#include "media/wave_info.h"

namespace publish {

class TReelcraftChannel {
 public:
  // Start, Offset (ms into the file where playing begins) and Duration in
  // ms; FadeIn and FadeOut in ms, 0 for the usual 10 ms.
  TReelcraftChannel(const core::UString& FileName, int32_t Start, int32_t Offset, int32_t Duration,
                    int32_t FadeIn, int32_t FadeOut);
  ~TReelcraftChannel();
  TReelcraftChannel(const TReelcraftChannel&) = delete;
  TReelcraftChannel& operator=(const TReelcraftChannel&) = delete;

  // Finds the decoder of the file and makes it deliver OutputFormat; false
  // when the file cannot be opened, recognised or decoded.
  bool Open(const media::TWaveFormatEx& OutputFormat);
  // The track's first block: positions the decoder at the offset and mixes
  // from the frame of the start time on. NowMs is the block's start.
  void StartMix(int32_t* MixBuffer, int32_t Frames, int32_t NowMs);
  // Adds Frames frames of the track to MixBuffer (two sums per frame).
  void MixBlock(int32_t* MixBuffer, int32_t Frames, int32_t NowMs);

  bool Finished() const { return Finished_; }
  int32_t Start() const { return Start_; }
  int32_t End() const { return End_; }
  const core::UString& FileName() const { return FileName_; }
  const media::TWaveInfo& Info() const { return Info_; }

 private:
  void CloseStream();

  int32_t Start_, End_, Offset_, Duration_;
  core::UString FileName_;
  media::TWaveInfo Info_{};
  std::unique_ptr<media::TWavConverter> Converter_;
  core::TRef<core::TStream> Stream_;
  media::TWaveFormatEx Format_{};
  float Gain_ = 1, GainStep_ = 0;
  int32_t FadeInLength_ = 0, FadeOutLength_ = 0;
  bool FadingIn_ = false, FadingOut_ = false, Finished_ = false;
  int32_t FadeInTime_, FadeOutTime_;
};

class TReelcraftSound {
 public:
  // DurationMs: the show length; SampleRate of the output, taken into
  // 1 .. kMaxRate.
  TReelcraftSound(int64_t DurationMs, int32_t SampleRate);
  static constexpr int32_t kMaxRate = INT32_MAX / 2;  // x 4 bytes fits 32 bits unsigned
  ~TReelcraftSound();
  TReelcraftSound(const TReelcraftSound&) = delete;
  TReelcraftSound& operator=(const TReelcraftSound&) = delete;

  void AddChannel(const core::UString& FileName, int32_t Start, int32_t Offset, int32_t Duration,
                  int32_t FadeIn = 0, int32_t FadeOut = 0);
  // Show time 0; the tracks are taken in the order of their start times.
  void Start();
  // Fills Buffer with ByteCount bytes of the mix (whole 4-byte frames; bytes
  // past the last whole frame are zero) and advances the show time.
  void Mix(void* Buffer, int32_t ByteCount);

  int32_t GetSampleRate() const { return int32_t(Format_.SamplesPerSec); }
  const media::TWaveFormatEx& OutputFormat() const { return Format_; }
  double CurrentTime() const { return CurrentTime_; }
  int64_t Duration() const { return Duration_; }
  // For tests: the tracks in each state.
  size_t PendingCount() const { return Pending_.size(); }
  size_t ActiveCount() const { return Active_.size(); }
  size_t FinishedCount() const { return Finished_.size(); }

 private:
  void StartPending(int32_t Frames, double NewTime);
  void StoreOutput(uint8_t* Out, int32_t Frames);

  std::vector<std::unique_ptr<TReelcraftChannel>> Pending_, Active_, Finished_;
  media::TWaveFormatEx Format_{};
  double CurrentTime_ = 0;
  std::vector<int32_t> Sums_;  // two per frame; grows, never shrinks
  int64_t Duration_;
};

}  // namespace publish
