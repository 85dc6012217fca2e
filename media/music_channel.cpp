#include "media/music_channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/ticks.h"
#include "media/decoder_factory.h"
#include "media/music_classes.h"
#include "media/stream_wrapper.h"

namespace media {

namespace {

constexpr uint32_t kBytesPerSecondFloor = 1;

int32_t FadeFrames(uint32_t Rate, int32_t FadeMs) {
  const int64_t frames = int64_t(Rate) * std::max(FadeMs, 0) / 1000;
  return int32_t(std::clamp<int64_t>(frames, 1, INT32_MAX));
}

}  // namespace

TMusicChannel::TMusicChannel(core::TRefObject* Owner, TWaveOutDevice* Device, const TWaveInfo& Info)
    : Device_(Device), Info_(Info) {
  Owner_ = dynamic_cast<TChannelMusic*>(Owner);
  XYL_ASSERT(Owner_ != nullptr, "TMusicChannel: the owner is not a TChannelMusic");
  // The device format as the source describes it; Open replaces it by what
  // the converter really delivers (a float, 24- or 32-bit or multichannel
  // source comes out in the output format, whatever its own rate).
  Format_ = Info_.Format;
  if (Format_.FormatTag != WAVE_FORMAT_PCM || Format_.BitsPerSample == 24 || Format_.BitsPerSample == 32) {
    Format_.FormatTag = WAVE_FORMAT_PCM;
    Format_.BitsPerSample = 16;
    Format_.BlockAlign = uint16_t(Format_.Channels * 2);
    Format_.AvgBytesPerSec = Format_.SamplesPerSec * Format_.BlockAlign;
    Format_.ExtraSize = 0;
  }
  FrameBytes_ = uint32_t(Format_.BitsPerSample) * Format_.Channels / 8;
  Created_ = true;
}

bool TMusicChannel::Open(const core::UString& FileName) {
  FileName_ = FileName;
  const bool composite = IsCompositeDescription && IsCompositeDescription(FileName);
  if (!composite) {
    const core::UString name = StripQuery(FileName);
    if (Info_.EmbeddedMp3 != 0 && Info_.Kind == kindMp3 && Info_.DataOffset != 0) {
      Stream_ = StreamWrapper::OpenShifted(name, Info_.DataOffset);
      Info_.DataOffset = 0;
    } else {
      Stream_ = Owner_->OpenStream(name);
    }
  }
  if (Stream_ || !CreateCompositeConverter)
    Converter_ = DecoderFactory ? DecoderFactory(Stream_.Get(), FileName, Info_) : nullptr;
  else
    Converter_ = CreateCompositeConverter(Owner_->GetPlayer(), FileName);
  if (Converter_) Converter_->SetSource(Stream_.Get());
  if (!Converter_ || !Converter_->Open(Info_)) {
    // Silence instead; said once per file however often it is started (a
    // description's members are named by the description's converter).
    if (!composite) core::ReportMissingFile(u"Sound cannot be read (silent)", StripQuery(FileName));
    return false;
  }
  // The buffer plays exactly what the converter hands out.
  Format_ = Converter_->OutputFormat();
  FrameBytes_ = uint32_t(Format_.BitsPerSample) * Format_.Channels / 8;
  if (FrameBytes_ == 0 || Format_.AvgBytesPerSec < kBytesPerSecondFloor) return false;
  Buffer_ = Device_ ? Device_->CreateBuffer(Format_) : nullptr;
  if (!Buffer_) return false;
  Buffer_->OnFirstFill = [this](TWaveOutBuffer*, uint8_t* Data, uint32_t, uint32_t Count) {
    OnFirstFill(Data, Count);
  };
  Buffer_->OnFadeFill = [this](TWaveOutBuffer*, uint8_t* Data, uint32_t, uint32_t Count) {
    OnFadeFill(Data, Count);
  };
  Buffer_->OnFill = [this](TWaveOutBuffer*, uint8_t* Data, uint32_t, uint32_t Count) { OnFill(Data, Count); };
  Buffer_->OnFailure = [this](TWaveOutBuffer*) { OnFailure(); };
  return true;
}

void TMusicChannel::Dispose() {
  // The buffer's release stops its notification thread first, and until it
  // has stopped that thread's fills and fades still read Buffer_: the field
  // is cleared only after the release (clearing it first raced with them).
  if (TWaveOutBuffer* buffer = Buffer_) buffer->Free();
  Buffer_ = nullptr;
  Converter_.reset();
  Prefill_.clear();
  Owner_->CloseStream(Stream_);
  core::TRefObject::Dispose();
}

void TMusicChannel::SetVolume(float Volume) {
  if (Buffer_) Buffer_->SetVolume(Volume);
}

void TMusicChannel::Prefill(int32_t Ms) {
  XYL_ASSERT(State_ == stateIdle, "TMusicChannel.Prefill: the instance is not idle");
  std::lock_guard<std::mutex> guard(FadeLock_);
  // The converter starts a position before the start at the start, so the
  // instance's position counts from there too.
  StartPosition_ = std::max(Ms, 0);
  Converter_->SetPosition(StartPosition_);
  const uint32_t n = Buffer_->GetInitialFillSize();
  Prefill_.resize(n);
  Exhausted_ = !Converter_->GetData(n);
  std::memcpy(Prefill_.data(), Converter_->OutBuffer().Data(), n);
  Converter_->OutBuffer().Consume(n);
  HasPrefill_ = true;
}

void TMusicChannel::Play(int32_t FadeMs) {
  if (!HasPrefill_) Prefill(0);
  {
    std::lock_guard<std::mutex> guard(FadeLock_);
    State_ = statePlaying;
    FadeInFrames_ = FadeFrames(Format_.SamplesPerSec, FadeMs);
    FadingIn_ = true;
    Gain_ = 0.0f;
    GainStep_ = 1.0f / float(FadeInFrames_);
  }
  Buffer_->Start();
}

void TMusicChannel::Stop(int32_t FadeMs) {
  {
    std::lock_guard<std::mutex> guard(FadeLock_);
    FadeOutFrames_ = FadeFrames(Format_.SamplesPerSec, FadeMs);
    FadingIn_ = false;
    GainStep_ = 1.0f / float(FadeOutFrames_);
    State_ = stateStopping;
    StopRequested_ = true;
  }
  Buffer_->BeginFadeOut();
}

void TMusicChannel::ProcessFrames(const uint8_t* Source, uint8_t* Target, uint32_t Count, bool Copying) {
  const uint32_t frames = Count / FrameBytes_;
  const uint16_t bits = Format_.BitsPerSample;
  XYL_ASSERT(bits == 8 || bits == 16, "TMusicChannel: a sample size other than 8 or 16 bits");
  const uint32_t samples = Format_.Channels;
  for (uint32_t f = 0; f < frames; ++f) {
    if (Copying && bits == 16 && !FadingIn_ && !FadingOut_) {
      // No fade left: the rest is a plain move.
      std::memmove(Target + f * FrameBytes_, Source + f * FrameBytes_, (frames - f) * FrameBytes_);
      return;
    }
    const uint8_t* in = Source + f * FrameBytes_;
    uint8_t* out = Target + f * FrameBytes_;
    if (bits == 8) {
      for (uint32_t c = 0; c < samples; ++c) {
        const int32_t s = in[c];
        out[c] = s <= 128 ? uint8_t(128 - std::lrint(float(128 - s) * Gain_))
                          : uint8_t(std::lrint(float(s - 128) * Gain_) + 128);
      }
    } else {
      for (uint32_t c = 0; c < samples; ++c) {
        int16_t s;
        std::memcpy(&s, in + 2 * c, 2);
        const int16_t scaled = int16_t(std::lrint(float(s) * Gain_));
        std::memcpy(out + 2 * c, &scaled, 2);
      }
    }
    FadeStep((f + 1) * FrameBytes_);
  }
}

void TMusicChannel::FillCopy(const uint8_t* Source, uint8_t* Target, uint32_t Count) {
  // A requested fade-out takes over from a fade-in.
  if (FadeOutFrames_ > 0 && FadingIn_) {
    FadingIn_ = false;
    FadingOut_ = true;
    if (FadeOutStartFrame_ < 0) FadeOutStartFrame_ = FramesOut_;
  }
  if (!FadingIn_ && !FadingOut_)
    std::memmove(Target, Source, Count);
  else
    ProcessFrames(Source, Target, Count, true);
  FramesOut_ += Count / FrameBytes_;
}

void TMusicChannel::FadeStep(uint32_t ByteOffset) {
  if (FadingIn_) {
    Gain_ += GainStep_;
    if (Gain_ >= 1.0f) {
      Gain_ = 1.0f;
      FadingIn_ = false;
    }
  } else if (FadingOut_) {
    Gain_ -= GainStep_;
    if (Gain_ <= 0.0f) {
      EndReached(ByteOffset);
      Gain_ = 0.0f;
    }
  }
}

void TMusicChannel::OnFirstFill(uint8_t* Data, uint32_t Count) {
  std::lock_guard<std::mutex> guard(FadeLock_);
  FillCopy(Prefill_.data(), Data, std::min<uint32_t>(Count, uint32_t(Prefill_.size())));
  Prefill_.clear();
  Prefill_.shrink_to_fit();
}

void TMusicChannel::OnFadeFill(uint8_t* Data, uint32_t Count) {
  std::lock_guard<std::mutex> guard(FadeLock_);
  if (FadeOutStartFrame_ < 0 && Count == 0) {
    // Nothing was queued ahead: the fade begins with the next fill.
    FadeOutStartFrame_ = FramesOut_;
  } else if (FadeOutStartFrame_ < 0) {
    // The faded region ends where the written audio ends.
    const uint32_t size = Buffer_->GetBufferSize();
    const uint32_t writeEnd = uint32_t((FramesOut_ * FrameBytes_) % size);
    uint32_t ahead = (writeEnd + size - Buffer_->GetRegionStart()) % size;
    if (ahead == 0) ahead = size;
    FadeOutStartFrame_ = FramesOut_ - ahead / FrameBytes_;
  }
  FadingOut_ = true;
  FadingIn_ = false;
  ProcessFrames(Data, Data, Count, false);
}

void TMusicChannel::OnFill(uint8_t* Data, uint32_t Count) {
  // Decoding a refill can take long (up to a second of audio from FFmpeg or a
  // composite source); the converter is this thread's alone once playing, so
  // only the gain pass, which reads the fade state, holds the lock.
  const bool exhausted = !Converter_->GetData(Count);
  std::lock_guard<std::mutex> guard(FadeLock_);
  Exhausted_ = exhausted;
  FillCopy(Converter_->OutBuffer().Data(), Data, Count);
  Converter_->OutBuffer().Consume(Count);
  if (Exhausted_) EndReached(0);
}

void TMusicChannel::MeasureEnd(uint32_t ByteOffset) {
  const double bytesPerSecond = std::max<double>(Format_.AvgBytesPerSec, 1);
  int64_t delay = std::llround((double(Buffer_->GetQueuedBytes()) + ByteOffset) / bytesPerSecond * 1000.0);
  if (delay <= 0) delay += 2000;
  delay += 20;
  EndBytes_ = Buffer_->GetPlayedBytes() + Buffer_->GetQueuedBytes() + ByteOffset;
  EndTick_ = int64_t(core::GetCurrentTicks());
  EndDelay_ = int32_t(std::min<int64_t>(delay, INT32_MAX));
}

void TMusicChannel::EndReached(uint32_t ByteOffset) {
  if (EndDelay_ == -1) {
    MeasureEnd(ByteOffset);
    if (!HandedOver_.exchange(true))
      if (TChannelKiller* killer = GetChannelKiller()) killer->Add(this);
  } else if (StopRequested_) {
    MeasureEnd(ByteOffset);
  }
  StopRequested_ = false;
}

void TMusicChannel::OnFailure() {
  // The output never played this instance: it ends at once and is reported
  // through the audio log by the buffer.
  if (EndDelay_ == -1) {
    EndBytes_ = 0;
    EndTick_ = int64_t(core::GetCurrentTicks());
    EndDelay_ = 0;
  }
  if (!HandedOver_.exchange(true))
    if (TChannelKiller* killer = GetChannelKiller()) killer->Add(this);
}

bool TMusicChannel::IsEnded() {
  const int32_t delay = EndDelay_;
  if (delay < 0) return false;
  const int64_t elapsed = int64_t(core::GetCurrentTicks()) - EndTick_;
  if (elapsed <= delay) return false;
  // An output that runs behind the tick clock (a loaded machine) has not yet
  // played what the delay promised: the instance waits for the bytes, but
  // not for ever, in case the output has stopped.
  return Buffer_->GetPlayedBytes() >= EndBytes_ || elapsed > 2 * int64_t(delay) + 2000;
}

void TMusicChannel::HandBack() { Owner_->InstanceEnded(this); }

int32_t TMusicChannel::GetPositionMs() {
  // Any start position the caller may ask for (up to INT32_MAX) plus the
  // time played stays a valid position instead of overflowing.
  const int64_t ms = int64_t(Buffer_ ? Buffer_->GetPlayedMs() : 0) + StartPosition_;
  return int32_t(std::clamp<int64_t>(ms, INT32_MIN, INT32_MAX));
}

}  // namespace media
