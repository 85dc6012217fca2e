/*
 * Mixes timed sound tracks into 16-bit stereo blocks through a shared array of 32-bit sums. A
 * track waits in Pending_, moves to Active_ when a block reaches its start, and ends in Finished_
 * when its fade-out or its data run out, or when it cannot be opened. Mix clears the sums, lets
 * the active tracks add their frames, starts the tracks now due and then clips the sums into the
 * caller's buffer. Start has to run after the tracks are added and before the first Mix, since the
 * search for due tracks relies on sorted start times.
 */
#include "publish/audio/track_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "core/exceptions.h"
#include "core/log.h"
#include "media/decoder_factory.h"
#include "media/media_headers.h"
#include "media/music_classes.h"
#include "media/music_player.h"
#include "media/stream_wrapper.h"
#include "os/path_strings.h"

namespace publish {

namespace {

constexpr int32_t kBlockAlign = 4;       // two 16-bit channels
constexpr int32_t kUsualFadeMs = 10;

// Halves to the even neighbour.
int64_t RoundEven(double X) { return int64_t(std::nearbyint(X)); }

// Saturates instead of wrapping: a start plus a duration past the 32-bit range gives INT32_MAX,
// not a negative end time.
int32_t ClampToInt(int64_t X) { return int32_t(std::clamp<int64_t>(X, INT32_MIN, INT32_MAX)); }

}  // namespace

// --- TReelcraftChannel ----------------------------------------------------------

TReelcraftChannel::TReelcraftChannel(const core::UString& FileName, int32_t Start, int32_t Offset,
                                     int32_t Duration, int32_t FadeIn, int32_t FadeOut)
    : Start_(Start),
      End_(ClampToInt(int64_t(Start) + Duration)),
      Offset_(Offset),
      Duration_(Duration),
      FileName_(FileName),
      FadeInTime_(FadeIn),
      FadeOutTime_(FadeOut) {
  media::ZeroWaveInfo(Info_);
}

// The converter was given a bare pointer to the stream and so goes first. Left to the members' own
// order, the stream would go first, as it is declared after the converter.
TReelcraftChannel::~TReelcraftChannel() {
  Converter_.reset();
  CloseStream();
}

void TReelcraftChannel::CloseStream() { Stream_ = nullptr; }

bool TReelcraftChannel::Open(const media::TWaveFormatEx& OutputFormat) {
  Format_ = OutputFormat;
  Finished_ = false;
  FadingIn_ = FadingOut_ = false;
  try {
    if (media::GetCompositeInfo && media::GetCompositeInfo(FileName_, Info_)) {
      if (media::CreateCompositeConverter) Converter_ = media::CreateCompositeConverter(nullptr, FileName_);
    } else {
      // A member of a container is named after a "?"; its MP3 data may sit
      // inside a RIFF file, past the header.
      const core::UString Name = media::StripQuery(FileName_);
      Stream_ = media::StreamWrapper::Open(Name);
      if (!Stream_ ||
          !media::TMediaInfoExtractor::GetInfo(Stream_.Get(), os::ExtractFileExt(FileName_), Info_) ||
          Info_.Kind == media::kindUnknown)
        return false;
      if (Info_.Kind == media::kindMp3 && Info_.EmbeddedMp3 != 0 && Info_.DataOffset != 0) {
        Stream_ = media::StreamWrapper::OpenShifted(Name, Info_.DataOffset);
        // The reopened stream begins at the MP3 data, so an offset left in place would count the
        // header twice.
        Info_.DataOffset = 0;
        if (!Stream_) return false;
      }
      media::StreamWrapper::Seek(Stream_.Get(), 0, 0);
      if (media::DecoderFactory) Converter_ = media::DecoderFactory(Stream_.Get(), FileName_, Info_);
    }
    if (!Converter_) return false;
    Converter_->SetSource(Stream_.Get());
    if (!Converter_->Open(Info_)) {
      Converter_.reset();
      return false;
    }
    Converter_->SetOutputFormat(Format_);
  } catch (const std::exception&) {
    // A file that vanishes or breaks while it is being described.
    Converter_.reset();
    return false;
  }
  return true;
}

void TReelcraftChannel::StartMix(int32_t* MixBuffer, int32_t Frames, int32_t NowMs) {
  const int32_t Rate = int32_t(Format_.SamplesPerSec);
  const int32_t FadeMs = FadeInTime_ > 0 ? FadeInTime_ : kUsualFadeMs;
  // At 44100 Hz the usual 10 ms give 441 frames and a step of 1/441. The product is taken in 64
  // bits because 44100 x 60000 already passes the 32-bit range.
  FadeInLength_ = ClampToInt(int64_t(Rate) * FadeMs / 1000);
  FadingIn_ = FadeInLength_ > 0;
  if (FadingIn_) {
    Gain_ = 0;
    GainStep_ = 1.0f / float(FadeInLength_);
  }
  Converter_->SetPosition(Offset_);
  // The frames of the block before the start stay silent for this track; a
  // track that should have started before the block starts with it.
  const int64_t Skip =
      std::clamp<int64_t>(RoundEven(double(Rate) * (double(Start_) - NowMs) / 1000.0), 0, INT32_MAX);
  // Rounding can put the start just past the block; the track then begins with the next block.
  if (Frames - Skip < 0) return;
  // With a block at 0 ms and a start at 50 ms, Skip is 2205 frames at 44100 Hz: mixing begins at
  // sum 4410, and the time handed on is 50.
  MixBlock(MixBuffer + Skip * 2, int32_t(Frames - Skip),
           ClampToInt(NowMs + RoundEven(double(Skip) / Rate * 1000.0)));
}

void TReelcraftChannel::MixBlock(int32_t* MixBuffer, int32_t Frames, int32_t NowMs) {
  if (Frames <= 0 || Finished_) return;
  const double Rate = Format_.SamplesPerSec;
  const uint32_t Bytes = uint32_t(Frames) * Format_.BlockAlign;
  const int32_t FadeOutMs = std::max(FadeOutTime_, kUsualFadeMs);
  // Tests the whole block once, so that the time of each frame is worked out only near the end.
  // With End_ 5000, a 10 ms fade-out and blocks of 100 ms, the block at 4800 gives 4910 and is not
  // near, the one at 4900 gives 5010 and is.
  const bool NearEnd = int64_t(NowMs) + RoundEven(Frames / Rate * 1000.0) + FadeOutMs >= End_;
  // Past the end of the file the block is silence, still mixed: it may carry
  // the last sound of a fade.
  if (!Converter_->GetData(Bytes)) Finished_ = true;
  XYL_ASSERT(Format_.BitsPerSample == 16 && Converter_->OutputFormat().BitsPerSample == 16,
             "TReelcraftChannel: 16-bit samples expected");
  const uint8_t* Samples = Converter_->OutBuffer().Data();
  for (int32_t I = 0; I < Frames; ++I) {
    if (NearEnd && !FadingOut_ && int64_t(NowMs) + RoundEven(I / Rate * 1000.0) + FadeOutMs >= End_) {
      // Gain_ is kept, so a fade-in cut short falls from the level it reached: from 0.5 with 441
      // frames it is silent after about 221. A rate too low for one frame of fade gives length 0,
      // and the step of 1 then ends the track after one frame.
      FadeOutLength_ = ClampToInt(int64_t(Format_.SamplesPerSec) * FadeOutMs / 1000);
      FadingIn_ = false;
      FadingOut_ = true;
      GainStep_ = FadeOutLength_ > 0 ? 1.0f / float(FadeOutLength_) : 1.0f;
    }
    const bool Fading = FadingIn_ || FadingOut_;
    for (int C = 0; C < 2; ++C) {
      int16_t Sample;
      std::memcpy(&Sample, Samples + (2 * size_t(I) + C) * 2, 2);
      MixBuffer[2 * I + C] += Fading ? int32_t(std::nearbyint(float(Sample) * Gain_)) : int32_t(Sample);
    }
    if (FadingIn_) {
      Gain_ += GainStep_;
      // The fade ends at full gain: a sum a step past 1 would make the rest
      // of the track (and the start of its fade-out) louder than the file.
      if (Gain_ >= 1) {
        Gain_ = 1;
        FadingIn_ = false;
      }
    } else if (FadingOut_) {
      Gain_ -= GainStep_;
      if (Gain_ <= 0) {
        Gain_ = 0;
        // Makes Mix move the track out of Active_; the frames left in this block get nothing from
        // it.
        Finished_ = true;
        break;
      }
    }
  }
  Converter_->OutBuffer().Consume(Bytes);
}

// --- TReelcraftSound -------------------------------------------------------------

TReelcraftSound::TReelcraftSound(int64_t DurationMs, int32_t SampleRate) : Duration_(DurationMs) {
  // The bytes per second (rate x 4) must fit the format record.
  const auto Rate = uint32_t(std::clamp(SampleRate, 1, kMaxRate));
  Format_ = {media::WAVE_FORMAT_PCM, 2, Rate, Rate * kBlockAlign, kBlockAlign, 16, 0};
}

TReelcraftSound::~TReelcraftSound() = default;

void TReelcraftSound::AddChannel(const core::UString& FileName, int32_t Start, int32_t Offset, int32_t Duration,
                                 int32_t FadeIn, int32_t FadeOut) {
  // Only queues the track; the file is opened when a block reaches its start.
  Pending_.push_back(std::make_unique<TReelcraftChannel>(FileName, Start, Offset, Duration, FadeIn, FadeOut));
}

void TReelcraftSound::Start() {
  CurrentTime_ = 0;
  std::stable_sort(Pending_.begin(), Pending_.end(),
                   [](const auto& A, const auto& B) { return A->Start() < B->Start(); });
}

void TReelcraftSound::StartPending(int32_t Frames, double NewTime) {
  const auto NowMs = ClampToInt(RoundEven(CurrentTime_));
  size_t Taken = 0;
  while (Taken < Pending_.size() && NewTime >= Pending_[Taken]->Start()) {
    // Leaves a null slot in Pending_; the taken slots form a prefix that is erased in one step
    // after the loop.
    std::unique_ptr<TReelcraftChannel> Channel = std::move(Pending_[Taken++]);
    if (!Channel->Open(Format_)) {
      // The track is left out of the mix (silence); said once per file.
      core::ReportMissingFile(u"Sound cannot be read (silent)", Channel->FileName());
      Finished_.push_back(std::move(Channel));
      continue;
    }
    Channel->StartMix(Sums_.data(), Frames, NowMs);
    (Channel->Finished() ? Finished_ : Active_).push_back(std::move(Channel));
  }
  Pending_.erase(Pending_.begin(), Pending_.begin() + std::ptrdiff_t(Taken));
}

void TReelcraftSound::StoreOutput(uint8_t* Out, int32_t Frames) {
  for (size_t I = 0; I < size_t(Frames) * 2; ++I) {
    // Clipping waits until all tracks are summed: 30000 + 10000 - 20000 gives 20000, whereas
    // clipping on the way would give 12767.
    const auto Sample = int16_t(std::clamp(Sums_[I], -32768, 32767));
    std::memcpy(Out + I * 2, &Sample, 2);
  }
}

void TReelcraftSound::Mix(void* Buffer, int32_t ByteCount) {
  if (ByteCount <= 0 || !Buffer) return;
  const int32_t Frames = ByteCount / kBlockAlign;
  const double NewTime = CurrentTime_ + double(ByteCount) / Format_.AvgBytesPerSec * 1000.0;
  if (Sums_.size() < size_t(Frames) * 2) Sums_.resize(size_t(Frames) * 2);
  std::fill_n(Sums_.begin(), size_t(Frames) * 2, 0);
  const auto NowMs = ClampToInt(RoundEven(CurrentTime_));
  for (size_t I = 0; I < Active_.size();) {
    Active_[I]->MixBlock(Sums_.data(), Frames, NowMs);
    if (Active_[I]->Finished()) {
      Finished_.push_back(std::move(Active_[I]));
      Active_.erase(Active_.begin() + std::ptrdiff_t(I));
    } else {
      ++I;
    }
  }
  // Runs after the loop above because StartMix already mixes a track's first block; started
  // earlier, the track would be mixed twice into this one.
  StartPending(Frames, NewTime);
  auto* Out = static_cast<uint8_t*>(Buffer);
  StoreOutput(Out, Frames);
  std::memset(Out + size_t(Frames) * kBlockAlign, 0, size_t(ByteCount - Frames * kBlockAlign));
  CurrentTime_ = NewTime;
}

}  // namespace publish
