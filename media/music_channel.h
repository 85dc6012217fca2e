// One decoding pipeline of a music channel: a converter feeding a streaming
// output buffer, with its own fade-in, fade-out and end detection. Starting a
// channel again while an instance still fades out makes a new instance, so
// fades overlap instead of cutting.
//
// The buffer's notification thread runs the fill events (and with them the
// converter and the end measurement); the channel's thread runs Prefill, Play
// and Stop; the channel killer asks IsEnded and hands the instance back. The
// fade state is shared between the first two under FadeLock_; the converter
// is the channel thread's until Play and the notification thread's after, so
// a refill decodes outside the lock and a Stop never waits for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/stream.h"
#include "media/channel_killer.h"
#include "media/wav_converter.h"
#include "media/wave_out_device.h"

namespace media {

class TChannelMusic;

class TMusicChannel : public core::TRefObject, public TKillable {
 public:
  enum TState : int32_t { stateIdle = 0, statePlaying = 1, stateStopping = 2 };

  // Owner must be a TChannelMusic (asserted). Device is borrowed.
  TMusicChannel(core::TRefObject* Owner, TWaveOutDevice* Device, const TWaveInfo& Info);
  // Opens the source and its converter and makes the output buffer in the
  // converter's output format; false when any of it fails.
  bool Open(const core::UString& FileName);
  // Decodes the first fill from Ms on. Only while idle (asserted).
  void Prefill(int32_t Ms);
  void Play(int32_t FadeMs);
  void Stop(int32_t FadeMs);
  int32_t GetPositionMs();
  bool IsEnded() override;
  void HandBack() override;

  bool Created() const { return Created_; }
  TState State() const { return State_; }
  bool Exhausted() const { return Exhausted_; }
  // True once Stop was called (the instance faded out rather than ran out).
  bool WasStopped() const { return State_ == stateStopping; }
  void SetVolume(float Volume);
  // The device format of the instance (what the converter delivers).
  const TWaveFormatEx& Format() const { return Format_; }
  TWaveOutBuffer* Buffer() const { return Buffer_; }
  // Milliseconds of end delay measured (-1 until the end is known).
  int32_t EndDelay() const { return EndDelay_; }
  // Frames of this instance's audio before its fade-out began (-1 before),
  // counted from its start position: where the queued audio started fading.
  int64_t FadeOutStartFrame() const { return FadeOutStartFrame_; }

  // The buffer's events (notification thread).
  void OnFirstFill(uint8_t* Data, uint32_t Count);
  void OnFadeFill(uint8_t* Data, uint32_t Count);
  void OnFill(uint8_t* Data, uint32_t Count);

 protected:
  void Dispose() override;

 private:
  // Gain processing of whole frames; Source may equal Target (in place).
  void ProcessFrames(const uint8_t* Source, uint8_t* Target, uint32_t Count, bool Copying);
  void FillCopy(const uint8_t* Source, uint8_t* Target, uint32_t Count);
  void FadeStep(uint32_t ByteOffset);
  void EndReached(uint32_t ByteOffset);
  void OnFailure();
  void MeasureEnd(uint32_t ByteOffset);

  TChannelMusic* Owner_ = nullptr;
  TWaveOutDevice* Device_ = nullptr;
  TWaveOutBuffer* Buffer_ = nullptr;  // owned
  bool Created_ = false;
  core::UString FileName_;
  core::TRef<core::TStream> Stream_;
  std::atomic<TState> State_{stateIdle};
  int32_t FadeOutFrames_ = 0;
  std::atomic<int32_t> EndDelay_{-1};
  std::atomic<int64_t> EndTick_{0};
  // The output's played byte count at which the last audible byte has played.
  std::atomic<uint64_t> EndBytes_{0};
  bool StopRequested_ = false;
  std::atomic<bool> Exhausted_{false};
  float Gain_ = 1.0f;
  int32_t FadeInFrames_ = 0;
  float GainStep_ = 0;
  int32_t StartPosition_ = 0;
  TWaveInfo Info_{};
  std::unique_ptr<TWavConverter> Converter_;
  uint32_t FrameBytes_ = 0;
  TWaveFormatEx Format_{};
  bool FadingOut_ = false, FadingIn_ = false;
  bool HasPrefill_ = false;
  std::vector<uint8_t> Prefill_;
  std::atomic<bool> HandedOver_{false};
  // Frames handed to the buffer so far and where the fade-out began.
  int64_t FramesOut_ = 0;
  std::atomic<int64_t> FadeOutStartFrame_{-1};
  std::mutex FadeLock_;
};

}  // namespace media
