#include "media/ffmpeg_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/exceptions.h"
#include "media/decoder_factory.h"
#include "media/ffmpeg_audio.h"
#include "media/ffmpeg_loader.h"
#include "media/stream_wrapper.h"

namespace media {

namespace {

constexpr uint32_t kBlockSize = 4096;

std::unique_ptr<TWavConverter> MakeFFmpegConverter(const core::UString& FileName) {
  if (!LoadFFmpegLibraries()) return nullptr;
  return std::make_unique<TFFMpegConverter2>(FileName);
}

// The extension cut before its last "?" (a member name may follow one).
core::UString BareExtension(const core::UString& Extension) {
  const size_t Mark = Extension.rfind(u'?');
  return Mark == core::UString::npos ? Extension : Extension.substr(0, Mark);
}

}  // namespace

TFFMpegConverter2::TFFMpegConverter2(const core::UString& FileName) : FileName_(FileName) {
  BlockSize_ = kBlockSize;
}

TFFMpegConverter2::~TFFMpegConverter2() = default;

bool TFFMpegConverter2::Open(const TWaveInfo& Info) {
  if (!TWavConverter::Open(Info) || !Source_) return false;
  if (!Audio_) Audio_ = core::New<TFFMpegAudio>();
  // The description may have read anywhere; the container is read from its start.
  StreamWrapper::Seek(Source_, 0, 0);
  if (!Audio_->Open(Source_, FileName_) || Audio_->AudioStreamCount() == 0) return false;
  const auto Channels = uint16_t(Audio_->OutputChannels());
  const auto BytesPerSample = uint16_t(Audio_->OutputBytesPerSample());
  const auto Rate = uint32_t(Audio_->OutputRate());
  TWaveFormatEx& Format = Decoded_.Format;
  Format.FormatTag = AudioOutputFormat.FormatTag;
  Format.Channels = Channels;
  Format.SamplesPerSec = Rate;
  Format.BlockAlign = uint16_t(Channels * BytesPerSample);
  Format.AvgBytesPerSec = Rate * Format.BlockAlign;
  Format.BitsPerSample = uint16_t(BytesPerSample * 8);
  Format.ExtraSize = 0;
  Decoded_.Grow(BlockSize_);
  // What the base delivers is the PCM decoded here, whatever the description
  // said (a library's description of a file it no longer decodes).
  OutBuffer_.Format = AudioOutputFormat;
  Resampler_.reset();
  PcmResampler_.reset();
  if (Rate == AudioOutputFormat.SamplesPerSec && Channels == AudioOutputFormat.Channels &&
      Format.BitsPerSample == AudioOutputFormat.BitsPerSample)
    return true;
  PcmResampler_ = std::make_unique<TPcmResampler>();
  SourceFormat_ = Format;
  return true;
}

void TFFMpegConverter2::TakeOutput() {
  const auto N = uint32_t(Audio_->OutputCount());
  if (N == 0 || !Audio_->OutputData()) return;
  if (PcmResampler_) {
    const uint32_t M = PcmResampler_->Prepare(SourceFormat_, AudioOutputFormat, N);
    Decoded_.Reserve(M);
    PcmResampler_->Convert(Audio_->OutputData(), Decoded_.WritePtr());
    Decoded_.SetFilled(Decoded_.Filled() + M);
  } else {
    Decoded_.Append(Audio_->OutputData(), N);
  }
}

bool TFFMpegConverter2::DecodePacket() {
  XYL_ASSERT(Audio_, "");
  if (Audio_->ReadFrame()) TakeOutput();
  return Decoded_.Filled() > 0;
}

bool TFFMpegConverter2::ConvertBlock(TLocalBuffer&) {
  if (!Audio_ || !DecodePacket()) return false;
  return TWavConverter::ConvertBlock(Decoded_);
}

void TFFMpegConverter2::SetPosition(double Ms) {
  if (!Audio_ || Audio_->AudioStreamCount() == 0) return;
  Ms = ValidPositionMs(Ms);
  InBuffer_.Clear();
  OutBuffer_.Clear();
  Decoded_.Clear();
  Audio_->SeekTo(int64_t(std::llround(Ms * 1000)));
  // The packet the seek stopped at is the first one at or after the target
  // (at 0: the first of the file); dropping it would lose the start.
  TakeOutput();
  Position_ = Ms;
}

bool ProbeFFmpegAudio(core::TStream* Stream, const core::UString& Extension, TWaveInfo& Info) {
  if (!Stream || !LoadFFmpegLibraries()) return false;
  core::TRef<TFFMpegAudio> Audio = core::New<TFFMpegAudio>();
  StreamWrapper::Seek(Stream, 0, 0);
  if (!Audio->Open(Stream, u"qwe" + BareExtension(Extension)) || Audio->AudioStreamCount() == 0) return false;
  int64_t Us = Audio->Info().DurationUs;
  // Containers such as Ogg and ASF may know only the file's duration.
  if (Us < 0) Us = Audio->FileDuration();
  ZeroWaveInfo(Info);
  Info.Kind = kindFFmpeg;
  Info.DurationMs =
      int32_t(std::clamp<double>(std::round(double(std::max<int64_t>(Us, 0)) / 1000), 0, INT32_MAX));
  Info.Format = AudioOutputFormat;
  return true;
}

void StartFFmpegAudioUnit() {
  FFmpegConverterFactory = MakeFFmpegConverter;
  FFmpegConverterFactoryEntry.MarkInstalled();
  FFmpegProbe = ProbeFFmpegAudio;
  FFmpegProbeEntry.MarkInstalled();
}

}  // namespace media
