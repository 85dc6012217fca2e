#include "publish/audio/ffmpeg_encoder.h"

#include <locale.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <string>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/utf8.h"
#include "media/ffmpeg_entries.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_video.h"
#include "publish/audio/ffmpeg_audio_converter.h"

namespace publish {

using media::FF;

namespace {

void EncoderLog(const core::UString& Message) { core::GetLog()->Add(Message); }
core::UString Num(int64_t Value) { return core::UTF8ToUTF16(std::to_string(Value)); }

// A layout of the given FFmpeg channel bits (the usual one of Count channels
// when the bits are 0).
AVChannelLayout LayoutOfMask(uint64_t Mask, int32_t Count) {
  AVChannelLayout Layout{};
  if (Mask == 0) {
    FF.av_channel_layout_default(&Layout, std::max(Count, 1));
    return Layout;
  }
  Layout.order = AV_CHANNEL_ORDER_NATIVE;
  Layout.nb_channels = std::popcount(Mask);
  Layout.u.mask = Mask;
  return Layout;
}

// The custom I/O over the owner's stream. No exception may pass through
// FFmpeg's C code: a failing stream answers an I/O error.
int ReadStream(void* Opaque, uint8_t* Buffer, int Size) {
  try {
    const int32_t N = static_cast<core::TStream*>(Opaque)->ReadData(Buffer, Size);
    return N > 0 ? N : AVERROR_EOF;
  } catch (const std::exception&) {
    return AVERROR(EIO);
  }
}

int WriteStream(void* Opaque, uint8_t* Buffer, int Size) {
  try {
    const int32_t N = static_cast<core::TStream*>(Opaque)->WriteData(Buffer, Size);
    return N == Size ? N : AVERROR(EIO);
  } catch (const std::exception&) {
    return AVERROR(EIO);
  }
}

int64_t SeekStream(void* Opaque, int64_t Offset, int Whence) {
  auto* Stream = static_cast<core::TStream*>(Opaque);
  try {
    switch (Whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        Stream->SetPosition(Offset);
        return 0;
      case SEEK_CUR:
        Stream->SetPosition(Stream->GetPosition() + Offset);
        return 0;
      case SEEK_END:
        Stream->SetPosition(Stream->GetSize() + Offset);
        return 0;
      case AVSEEK_SIZE:
        return Stream->GetSize();
      default:
        EncoderLog(u"Unknown seek \"whence\" parameter");
        return AVERROR(EINVAL);
    }
  } catch (const std::exception&) {
    return AVERROR(EIO);
  }
}

// FFmpeg reads the numbers of option values with strtod, which follows the
// calling thread's locale: option texts write "1.5" whatever the user's
// locale is, so they are applied with the C locale's numbers.
class TCNumbers {
 public:
  TCNumbers() : C_(newlocale(LC_NUMERIC_MASK, "C", locale_t(0))), Previous_(C_ ? uselocale(C_) : locale_t(0)) {}
  ~TCNumbers() {
    if (!C_) return;
    uselocale(Previous_);
    freelocale(C_);
  }
  TCNumbers(const TCNumbers&) = delete;
  TCNumbers& operator=(const TCNumbers&) = delete;

 private:
  locale_t C_;
  locale_t Previous_;
};

bool IsH264OrMpeg2(AVCodecID Id) { return Id == AV_CODEC_ID_H264 || Id == AV_CODEC_ID_MPEG2VIDEO; }

// The planar and semi-planar formats whose frames the owners know how to
// fill, the nearest to the wanted one first.
constexpr AVPixelFormat kFillableFormats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV422P,
                                              AV_PIX_FMT_YUV444P};

bool CodecTakes(const AVCodec* Codec, AVPixelFormat Format) {
  if (!Codec->pix_fmts) return true;  // the codec names none: it takes what it is given
  for (const AVPixelFormat* f = Codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == Format) return true;
  return false;
}

// The wanted format when the codec takes it, else the first fillable one
// it takes (an encoder of 4:2:2 or RGB only would refuse 4:2:0 at open);
// AV_PIX_FMT_NONE when it takes none of them.
AVPixelFormat PixelFormatFor(const AVCodec* Codec, AVPixelFormat Wanted) {
  if (CodecTakes(Codec, Wanted)) return Wanted;
  for (AVPixelFormat f : kFillableFormats)
    if (CodecTakes(Codec, f)) return f;
  return AV_PIX_FMT_NONE;
}

}  // namespace

// --- TFFAudioResampler ----------------------------------------------------------

TFFAudioResampler::TFFAudioResampler() { media::LoadFFmpegLibraries(); }

void TFFAudioResampler::Dispose() {
  if (Swr_) FF.swr_free(&Swr_);
  TRefObject::Dispose();
}

bool TFFAudioResampler::Init() {
  if (Swr_ || !OutFrame || !media::LoadFFmpegLibraries()) return false;
  if (InChannelLayout == 0) InChannelLayout = 3;
  if (OutChannelLayout == 0) OutChannelLayout = 3;
  if (InChannels == 0) InChannels = 2;
  if (OutChannels == 0) OutChannels = 2;
  if (InSampleRate == 0) InSampleRate = 44100;
  if (OutSampleRate == 0) OutSampleRate = 44100;
  if (InSampleFormat == -1) InSampleFormat = AV_SAMPLE_FMT_S16;
  if (OutSampleFormat == -1) OutSampleFormat = AV_SAMPLE_FMT_FLTP;
  AVChannelLayout In = LayoutOfMask(uint64_t(InChannelLayout), InChannels);
  AVChannelLayout Out = LayoutOfMask(uint64_t(OutChannelLayout), OutChannels);
  // The layouts must hold the channel counts the buffers are sized by.
  if (In.nb_channels != InChannels || Out.nb_channels != OutChannels) {
    EncoderLog(u"Cannot create audio resample context.");
    return false;
  }
  // The input is one interleaved buffer of exactly one output frame's
  // samples: a planar format would make swresample read planes that are not
  // there, another rate would leave the frame partly filled.
  const TSampleFormat InFormat = SampleFormatFromFF(InSampleFormat);
  if ((InFormat.Flags & afPlanar) || InSampleRate != OutSampleRate) {
    EncoderLog(u"Cannot create audio resample context.");
    return false;
  }
  return OpenResampler(Swr_, Out, OutSampleFormat, OutSampleRate, In, InSampleFormat, InSampleRate);
}

int32_t TFFAudioResampler::Resample() {
  if (!Swr_ || !OutFrame || !Input) return 0;
  const int Count = OutFrame->nb_samples;
  const uint8_t* In = Input;
  const int N = FF.swr_convert(Swr_, OutFrame->extended_data, Count, &In, Count);
  if (N < 0) {
    EncoderLog(u"swr_convert(audio) failed");
    return 0;
  }
  return N * OutChannels * FF.av_get_bytes_per_sample(AVSampleFormat(OutSampleFormat));
}

// --- TFFEncoder --------------------------------------------------------------------

TFFEncoder::TFFEncoder() { media::LoadFFmpegLibraries(); }

void TFFEncoder::Dispose() {
  CloseFile(true);
  TRefObject::Dispose();
}

bool TFFEncoder::CreateFile(core::TStream* Stream, const core::UString& FileName,
                            const core::UString& VideoOptions, const core::UString& AudioOptions, uint8_t Mode,
                            bool WriteHeader) {
  CloseFile(true);
  VideoPackets_ = 0;
  Stream_ = Stream;
  FileName_ = FileName;
  Mode_ = Mode;
  VideoOptions_ = core::New<TCommandLine>(VideoOptions, u'-');
  AudioOptions_ = core::New<TCommandLine>(AudioOptions, u'-');
  Opened_ = true;
  if (!media::LoadFFmpegLibraries()) {
    EncoderLog(u"FFmpeg libraries are not loaded.");
    return false;
  }
  if (!Stream_ || Mode_ > modeBoth) {
    EncoderLog(!Stream_ ? u"No output stream." : u"Unknown encoding mode " + Num(Mode_) + u".");
    return false;
  }
  if (!SetUpOutput()) return false;
  if (Mode_ != modeAudio && !OpenVideo()) return false;
  if (Mode_ != modeVideo && !OpenAudio()) return false;
  if (WriteHeader) {
    const int R = FF.avformat_write_header(Format_, nullptr);
    if (R < 0) {
      EncoderLog(u"avformat_write_header() failed: " + Num(R));
      return false;
    }
    HeaderWritten_ = true;
  }
  return true;
}

bool TFFEncoder::SetUpOutput() {
  auto* Buffer = static_cast<uint8_t*>(FF.av_malloc(kIOBufferSize));
  if (!Buffer) return false;
  IO_ = FF.avio_alloc_context(Buffer, kIOBufferSize, 1, Stream_, ReadStream, WriteStream, SeekStream);
  if (!IO_) {
    FF.av_free(Buffer);
    return false;
  }
  // "test" and the file's extension: the container is guessed by it alone.
  const size_t Dot = FileName_.rfind(u'.');
  const size_t Slash = FileName_.find_last_of(u"/\\");
  const core::UString Extension =
      Dot != core::UString::npos && (Slash == core::UString::npos || Dot > Slash) ? FileName_.substr(Dot) : u"";
  const std::string Probe = "test" + core::UTF16ToUTF8(Extension);
  const AVOutputFormat* Output = FF.av_guess_format(nullptr, Probe.c_str(), nullptr);
  if (!Output) {
    EncoderLog(u"av_guess_format() failed.");
    return false;
  }
  const int R = FF.avformat_alloc_output_context2(&Format_, Output, nullptr, Probe.c_str());
  if (R < 0 || !Format_) {
    EncoderLog(u"avformat_alloc_output_context2() failed: " + Num(R));
    return false;
  }
  Format_->pb = IO_;
  Format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  return true;
}

int32_t PresetBFrames(const core::UString& Codec, const TCommandLine* VideoOptions, int32_t MaxBFrames) {
  if (Codec != u"libx264" || !VideoOptions) return MaxBFrames;
  const TCommand* preset = VideoOptions->Find(u"preset");
  if (!preset) return MaxBFrames;
  // x264's presets from medium on decide with 3 B-frames or more; an export
  // with none costs quality per bit against any other x264 at the same
  // settings.
  const core::UString name = preset->GetParamsText();
  for (const char16_t* slow : {u"medium", u"slow", u"slower", u"veryslow", u"placebo"})
    if (name == slow) return std::max(MaxBFrames, int32_t(3));
  return MaxBFrames;
}

void TFFEncoder::ApplyOptions(AVCodecContext* Context, const TCommandLine* Options, bool Video) {
  if (!Options) return;
  const TCNumbers Numbers;
  for (int32_t I = 0; I < Options->Count(); ++I) {
    const TCommand* Command = Options->Commands(I);
    const std::string Name(Command->Name.View());
    const core::UString Value = Command->GetParamsText();
    const int R = FF.av_opt_set(Context, Name.c_str(), core::UTF16ToUTF8(Value).c_str(), AV_OPT_SEARCH_CHILDREN);
    EncoderLog(u"av_opt_set(" + core::UString(Video ? u"video" : u"audio") + u", " + Command->GetName() + u"," + Value +
        u") Result: " + Num(R));
  }
}

bool TFFEncoder::OpenVideo() {
  if (VideoCodec.empty()) {
    EncoderLog(u"Video codec is not set.");
    return false;
  }
  const AVCodec* Codec = FF.avcodec_find_encoder_by_name(core::UTF16ToUTF8(VideoCodec).c_str());
  if (!Codec) {
    EncoderLog(u"avcodec_find_encoder_by_name(" + VideoCodec + u") failed");
    return false;
  }
  VideoStream_ = FF.avformat_new_stream(Format_, nullptr);
  if (!VideoStream_) {
    EncoderLog(u"avformat_new_stream(video) failed.");
    return false;
  }
  VideoStream_->id = int(Format_->nb_streams) - 1;
  // FFmpeg 5.1 streams carry no encoder context: the encoder has its own,
  // whose parameters go to the stream once it is open.
  VideoCtx_ = FF.avcodec_alloc_context3(Codec);
  if (!VideoCtx_) {
    EncoderLog(u"fVideoCtx is nil.");
    return false;
  }
  AVCodecContext* C = VideoCtx_;
  const int Ticks = IsH264OrMpeg2(Codec->id) ? 2 : 1;
  // The time bases are TimeBaseNum / (TimeBaseDen x ticks): each part must be
  // a positive int.
  if (TimeBaseNum < 1 || TimeBaseDen < 1 || TimeBaseDen > INT32_MAX / Ticks) {
    EncoderLog(u"Invalid video time base: " + Num(TimeBaseNum) + u"/" + Num(TimeBaseDen));
    return false;
  }
  C->ticks_per_frame = Ticks;
  VideoStream_->time_base = {TimeBaseNum, TimeBaseDen * Ticks};
  C->bit_rate = VideoBitRate;
  C->width = Width;
  C->height = Height;
  C->time_base = {TimeBaseNum, TimeBaseDen * Ticks};
  // Frames per second: the inverse of one frame's duration.
  C->framerate = {TimeBaseDen, TimeBaseNum};
  // The tags say what the frames hold: a player that reads them decodes
  // the colours with the matrix they were made with.
  C->color_range = AVCOL_RANGE_MPEG;
  if (ColorMatrix == 601) {
    C->color_primaries = AVCOL_PRI_SMPTE170M;
    C->color_trc = AVCOL_TRC_SMPTE170M;
    C->colorspace = AVCOL_SPC_SMPTE170M;
  } else {
    C->color_primaries = AVCOL_PRI_BT709;
    C->color_trc = AVCOL_TRC_BT709;
    C->colorspace = AVCOL_SPC_BT709;
  }
  C->gop_size = Codec->id == AV_CODEC_ID_MPEG4 ? 25 : 250;
  C->keyint_min = 25;
  C->max_b_frames = PresetBFrames(VideoCodec, VideoOptions_.Get(), MaxBFrames);
  C->pix_fmt = PixelFormatFor(Codec, AVPixelFormat(PixelFormat));
  if (C->pix_fmt == AV_PIX_FMT_NONE) {
    EncoderLog(u"The video codec " + VideoCodec + u" takes no planar YUV frames");
    return false;
  }
  if (Format_->oformat->flags & AVFMT_GLOBALHEADER) C->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (Codec->id == AV_CODEC_ID_H264 || Codec->id == AV_CODEC_ID_HEVC) {
    const int R = FF.av_opt_set(C->priv_data, "preset", "slow", 0);
    if (R < 0) EncoderLog(u"av_opt_set() failed: " + Num(R));
  }
  ApplyOptions(C, VideoOptions_.Get(), true);
  if (VideoCodec == u"h264_qsv") C->max_b_frames = 0;
  int R = FF.avcodec_open2(C, Codec, nullptr);
  if (R < 0) {
    EncoderLog(u"avcodec_open2(video) failed: " + Num(R));
    VideoError_ = true;
    return false;
  }
  R = FF.avcodec_parameters_from_context(VideoStream_->codecpar, C);
  if (R < 0) {
    EncoderLog(u"avcodec_parameters_from_context(video) failed: " + Num(R));
    return false;
  }
  VideoFrame_ = FF.av_frame_alloc();
  if (!VideoFrame_) {
    EncoderLog(u"av_frame_alloc(video) failed");
    return false;
  }
  VideoFrame_->format = C->pix_fmt;
  VideoFrame_->width = C->width;
  VideoFrame_->height = C->height;
  VideoFrame_->pts = 0;
  R = FF.av_frame_get_buffer(VideoFrame_, 0);
  if (R < 0) {
    EncoderLog(u"av_frame_get_buffer() failed: " + Num(R));
    return false;
  }
  R = FF.av_frame_make_writable(VideoFrame_);
  if (R < 0) {
    EncoderLog(u"av_frame_make_writable() failed: " + Num(R));
    return false;
  }
  VideoPacket_ = FF.av_packet_alloc();
  if (!VideoPacket_) return false;
  LastVideoTime_ = 0;
  VideoFrames_ = 0;
  return true;
}

bool TFFEncoder::OpenAudio() {
  if (AudioCodec.empty()) {
    EncoderLog(u"Audio codec is not set.");
    return false;
  }
  const AVCodec* Codec = FF.avcodec_find_encoder_by_name(core::UTF16ToUTF8(AudioCodec).c_str());
  if (!Codec) {
    EncoderLog(u"avcodec_find_encoder_by_name(" + AudioCodec + u") failed");
    return false;
  }
  AudioStream_ = FF.avformat_new_stream(Format_, nullptr);
  if (!AudioStream_) {
    EncoderLog(u"avformat_new_stream(audio) failed.");
    return false;
  }
  AudioStream_->id = int(Format_->nb_streams) - 1;
  AudioCtx_ = FF.avcodec_alloc_context3(Codec);
  if (!AudioCtx_) {
    EncoderLog(u"fAudioCtx is nil.");
    return false;
  }
  AVCodecContext* C = AudioCtx_;
  C->bit_rate = AudioBitRate;
  C->ch_layout = LayoutOfMask(uint32_t(ChannelLayout), 2);
  C->sample_rate = SampleRate;
  C->sample_fmt = Codec->sample_fmts ? Codec->sample_fmts[0] : AV_SAMPLE_FMT_NONE;
  C->time_base = {1, std::max(SampleRate, 1)};
  if (Format_->oformat->flags & AVFMT_GLOBALHEADER) C->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  ApplyOptions(C, AudioOptions_.Get(), false);
  int R = FF.avcodec_open2(C, Codec, nullptr);
  if (R < 0) {
    EncoderLog(u"avcodec_open2(audio) failed: " + Num(R));
    AudioError_ = true;
    return false;
  }
  R = FF.avcodec_parameters_from_context(AudioStream_->codecpar, C);
  if (R < 0) {
    EncoderLog(u"avcodec_parameters_from_context(audio) failed: " + Num(R));
    return false;
  }
  AudioStream_->time_base = C->time_base;
  AudioFrame_ = FF.av_frame_alloc();
  if (!AudioFrame_) {
    EncoderLog(u"av_frame_alloc(audio) failed");
    return false;
  }
  // Encoders that take any frame size (PCM) get frames of 1024 samples.
  AudioFrame_->nb_samples = C->frame_size > 0 ? C->frame_size : 1024;
  AudioFrame_->format = C->sample_fmt;
  FF.av_channel_layout_copy(&AudioFrame_->ch_layout, &C->ch_layout);
  AudioFrame_->pts = 0;
  AudioFrameBytes_ = FF.av_samples_get_buffer_size(nullptr, C->ch_layout.nb_channels, AudioFrame_->nb_samples,
                                                   C->sample_fmt, 0);
  if (AudioFrameBytes_ < 0) {
    EncoderLog(u"Audio. Could not get sample buffer size.");
    return false;
  }
  if (FF.av_frame_get_buffer(AudioFrame_, 0) < 0) {
    EncoderLog(u"Audio. av_frame_get_buffer() failed");
    return false;
  }
  AudioPacket_ = FF.av_packet_alloc();
  if (!AudioPacket_) return false;
  LastAudioTime_ = 0;
  AudioFrames_ = 0;
  Resampler_ = core::New<TFFAudioResampler>();
  Resampler_->InChannelLayout = InChannelLayout;
  Resampler_->InSampleRate = InSampleRate;
  Resampler_->InChannels = InChannels;
  Resampler_->InSampleFormat = InSampleFormat;
  Resampler_->OutChannelLayout = int64_t(C->ch_layout.u.mask);
  Resampler_->OutSampleRate = C->sample_rate;
  Resampler_->OutChannels = C->ch_layout.nb_channels;
  Resampler_->OutSampleFormat = C->sample_fmt;
  Resampler_->OutFrame = AudioFrame_;
  if (!Resampler_->Init()) {
    EncoderLog(u"Failed to init fAudioResampler.");
    return false;
  }
  return true;
}

bool TFFEncoder::FillAudio() {
  if (!AudioFrame_ || !Resampler_ || !OnGetAudio) return false;
  // Sized as the resampler reads it: by the input it was made for, with its
  // defaults (0 channels are 2, format -1 is s16).
  const int32_t InFormat = Resampler_->InSampleFormat;
  const int32_t PerSample = FF.av_get_bytes_per_sample(AVSampleFormat(InFormat));
  const int64_t Bytes = int64_t(AudioFrame_->nb_samples) * Resampler_->InChannels * PerSample;
  if (Bytes <= 0 || Bytes > INT32_MAX) return false;
  if (!AudioInput_ || AudioInputSize_ < Bytes) {
    auto* Grown = static_cast<uint8_t*>(FF.av_realloc(AudioInput_, size_t(Bytes)));
    if (!Grown) return false;
    AudioInput_ = Grown;
    AudioInputSize_ = int32_t(Bytes);
  }
  const int32_t Got = OnGetAudio(*this, AudioInput_, int32_t(Bytes));
  if (Got < 0) {
    EncoderLog(u"Failed in Get Audio Callback");
    return false;
  }
  // A short read (the end of the sound) leaves no bytes of the frame before:
  // the rest is silence.
  const int32_t Filled = std::min<int32_t>(Got, int32_t(Bytes));
  const bool Unsigned = InFormat == AV_SAMPLE_FMT_U8;
  std::memset(AudioInput_ + Filled, Unsigned ? 0x80 : 0, size_t(Bytes - Filled));
  if (FF.av_frame_make_writable(AudioFrame_) < 0) return false;
  Resampler_->Input = AudioInput_;
  if (Resampler_->Resample() <= 0) {
    EncoderLog(u"Failed in fAudioResampler.Resample");
    return false;
  }
  return true;
}

bool TFFEncoder::VideoStep() {
  if (!VideoFrame_) return false;
  XYL_ASSERT(OnGetVideoFrame, "TFFEncoder: no video callback");
  // The encoder may still hold the frame's last picture.
  if (FF.av_frame_make_writable(VideoFrame_) < 0) return false;
  if (!OnGetVideoFrame(*this, VideoFrame_, VideoFrames_)) return false;
  return EncodeVideoEx(VideoFrame_);
}

bool TFFEncoder::AudioStep() {
  if (!AudioFrame_) return false;
  XYL_ASSERT(OnGetAudio, "TFFEncoder: no audio callback");
  return FillAudio() && EncodeAudioEx(AudioFrame_);
}

bool TFFEncoder::VideoAhead() const {
  if (!VideoStream_ || !AudioStream_ || !AudioFrame_) return false;
  // By what was sent, not by the packets out: each encoder holds back its
  // own delay, and the audio ran on past the video's end by the difference.
  // An audio frame goes only when it ends within the video sent, so the
  // audio ends less than one frame before the video does.
  const int64_t videoSent = VideoFrames_;
  const int64_t audioEnd = int64_t(AudioFrames_ + 1) * AudioFrame_->nb_samples;
  return FF.av_compare_ts(videoSent, AVRational{TimeBaseNum, TimeBaseDen}, audioEnd,
                          AVRational{1, std::max(SampleRate, 1)}) >= 0;
}

bool TFFEncoder::Encode() {
  // Also after a CreateFile that failed: a stream that did not open gives nothing.
  if (!Opened_ || (Mode_ != modeAudio && !VideoFrame_) || (Mode_ != modeVideo && !AudioFrame_)) return false;
  switch (Mode_) {
    case modeVideo:
      return VideoStep();
    case modeAudio:
      return AudioStep();
    default:
      XYL_ASSERT(OnGetVideoFrame && OnGetAudio, "TFFEncoder: no callbacks");
      return VideoAhead() ? AudioStep() : VideoStep();
  }
}

bool TFFEncoder::WritePacket(AVStream* Stream, AVCodecContext* Context, bool Video) {
  AVPacket* Packet = Video ? VideoPacket_ : AudioPacket_;
  // Video frames are numbered in frames; audio ones in the encoder's time base.
  const AVRational From = Video ? AVRational{TimeBaseNum, TimeBaseDen} : Context->time_base;
  if (Video && Packet->duration == 0) Packet->duration = 1;
  FF.av_packet_rescale_ts(Packet, From, Stream->time_base);
  (Video ? LastVideoTime_ : LastAudioTime_) = Packet->pts;
  Packet->stream_index = Stream->index;
  const int R = FF.av_interleaved_write_frame(Format_, Packet);
  FF.av_packet_unref(Packet);
  if (R < 0) {
    if (Video)
      EncoderLog(u"Saving video frame failed (" + Num(VideoFrames_) + u"): " + Num(R));
    else
      EncoderLog(u"Saving audio pack failed (" + Num(AudioFrames_) + u"): " + Num(R));
    return false;
  }
  return true;
}

bool TFFEncoder::HeaderBeforePackets() const {
  if (HeaderWritten_) return true;
  // The muxer sets itself up in the header: a packet without it has nowhere to go.
  EncoderLog(u"No file header was written: nothing is encoded.");
  return false;
}

bool TFFEncoder::EncodeVideoEx(AVFrame* Frame) {
  if (!Opened_ || !VideoCtx_ || !VideoPacket_ || !HeaderBeforePackets()) return false;
  // Frames sent; the flush (nil) is none, or the audio's catch-up below
  // would take it for one more frame of video.
  if (Frame) ++VideoFrames_;
  VideoStarted_ = true;
  if (Frame) Frame->pts = VideoFrames_ - 1;
  int R = FF.avcodec_send_frame(VideoCtx_, Frame);
  if (R < 0) {
    EncoderLog(u"avcodec_send_frame() failed: " + Num(R));
    return false;
  }
  for (;;) {
    R = FF.avcodec_receive_packet(VideoCtx_, VideoPacket_);
    // A stream flushed to its end has nothing left for CloseFile to flush.
    if (R == AVERROR_EOF && !Frame) VideoStarted_ = false;
    if (R == AVERROR(EAGAIN) || (R == AVERROR_EOF && !Frame)) return true;
    if (R < 0) {
      EncoderLog(u"avcodec_receive_packet(" + Num(VideoFrames_) + u") failed: " + Num(R));
      return false;
    }
    ++VideoPackets_;
    if (!WritePacket(VideoStream_, VideoCtx_, true)) return false;
    if (Frame) return true;
    // Flushing with both streams: the audio catches up with every packet.
    if (Mode_ == modeBoth && OnGetAudio)
      while (VideoAhead() && FillAudio())
        if (!EncodeAudioEx(AudioFrame_)) return false;
  }
}

bool TFFEncoder::EncodeAudioEx(AVFrame* Frame) {
  if (!Opened_ || !AudioCtx_ || !AudioPacket_ || !HeaderBeforePackets()) return false;
  ++AudioFrames_;
  AudioStarted_ = true;
  // The first frame starts at 0.
  if (Frame) Frame->pts = int64_t(AudioFrames_ - 1) * Frame->nb_samples;
  int R = FF.avcodec_send_frame(AudioCtx_, Frame);
  if (R < 0) {
    EncoderLog(u"avcodec_send_frame(audio) failed: " + Num(R));
    return false;
  }
  for (;;) {
    R = FF.avcodec_receive_packet(AudioCtx_, AudioPacket_);
    if (R == AVERROR_EOF && !Frame) AudioStarted_ = false;
    if (R == AVERROR(EAGAIN) || (R == AVERROR_EOF && !Frame)) return true;
    if (R < 0) {
      EncoderLog(u"avcodec_receive_packet (audio) (" + Num(AudioFrames_) + u") failed: " + Num(R));
      return false;
    }
    if (!WritePacket(AudioStream_, AudioCtx_, false)) return false;
    if (Frame) return true;
  }
}

bool TFFEncoder::CloseFile(bool WriteTrailer) {
  if (!Opened_) return true;
  bool Whole = true;
  if (Format_) {
    if (Mode_ != modeAudio && VideoStarted_ && !EncodeVideoEx(nullptr)) Whole = false;
    if (Mode_ != modeVideo && AudioStarted_ && !EncodeAudioEx(nullptr)) Whole = false;
    VideoStarted_ = AudioStarted_ = false;
    // A trailer needs the header before it: a muxer whose header was never
    // written has nothing set up to end.
    if (WriteTrailer && HeaderWritten_ && !VideoError_ && !AudioError_) {
      const int R = FF.av_write_trailer(Format_);
      if (R < 0) {
        EncoderLog(u"av_write_trailer() failed: " + Num(R));
        Whole = false;
      }
    }
  }
  FreeAll();
  return Whole;
}

void TFFEncoder::FreeAll() {
  Resampler_.Reset();
  if (VideoFrame_) FF.av_frame_free(&VideoFrame_);
  if (AudioFrame_) FF.av_frame_free(&AudioFrame_);
  if (AudioInput_) FF.av_freep(&AudioInput_);
  AudioInputSize_ = 0;
  if (VideoPacket_) FF.av_packet_free(&VideoPacket_);
  if (AudioPacket_) FF.av_packet_free(&AudioPacket_);
  if (VideoCtx_) FF.avcodec_free_context(&VideoCtx_);
  if (AudioCtx_) FF.avcodec_free_context(&AudioCtx_);
  if (IO_) {
    // The context may have replaced the buffer it was given.
    FF.av_freep(&IO_->buffer);
    FF.avio_context_free(&IO_);
  }
  if (Format_) FF.avformat_free_context(Format_);
  Format_ = nullptr;
  VideoStream_ = AudioStream_ = nullptr;
  VideoOptions_.Reset();
  AudioOptions_.Reset();
  VideoError_ = AudioError_ = HeaderWritten_ = false;
  VideoFrames_ = AudioFrames_ = 0;
  LastVideoTime_ = LastAudioTime_ = 0;
  Opened_ = false;
}

// --- TAVEncodeHelper ---------------------------------------------------------------

TAVEncodeHelper::TAVEncodeHelper() { media::LoadFFmpegLibraries(); }
TAVEncodeHelper::~TAVEncodeHelper() = default;

void TAVEncodeHelper::SetVideo(core::TRef<media::TFFMpegVideo> Video) { Video_ = std::move(Video); }

void TAVEncodeHelper::Dispose() {
  Audio_.Reset();
  Video_.Reset();
  TRefObject::Dispose();
}

bool TAVEncodeHelper::Attach(TFFEncoder& Encoder) {
  TAudioFormat Format;
  if (Audio_) {
    Format = Audio_->Format();
    Format.SampleRate = Encoder.SampleRate;
    // A failed conversion releases only the reference handed to it.
    core::TRef<TAudioSource> Converted = ConvertAudioSource(Audio_, Format);
    if (!Converted) {
      EncoderLog(u"Error Set Audio Format");
      return false;
    }
    Audio_ = std::move(Converted);
    Format = Audio_->Format();
  } else {
    const TChannelCount Speakers = ChannelMaskFromLayout(uint32_t(Encoder.ChannelLayout));
    Format = {Encoder.SampleRate, 16, afSigned, Speakers.Channels, Speakers.Mask};
  }
  Encoder.InSampleRate = Encoder.SampleRate;
  Encoder.InChannelLayout = int64_t(LayoutFromChannelMask(Format));
  Encoder.InChannels = Format.Channels;
  Encoder.InSampleFormat = SampleFormatToFF(Format.Bits, Format.Flags);
  Encoder.OnGetVideoFrame = [this](TFFEncoder&, AVFrame* Frame, int32_t) { return NextVideoFrame(Frame); };
  Encoder.OnGetAudio = [this](TFFEncoder&, uint8_t* Buffer, int32_t Count) { return ReadAudio(Buffer, Count); };
  return true;
}

int32_t TAVEncodeHelper::ReadAudio(uint8_t* Buffer, int32_t Count) {
  if (!Audio_) return 0;
  const int32_t N = Audio_->Read(Buffer, Count);
  // Past its size the sound goes on as silence (a longer video); a source
  // that fails, or ends before its size, has broken off and ends the
  // encoding, or an owner that reads up to the size would wait forever.
  if (N < 0 || (N == 0 && Audio_->Position() < Audio_->Size())) {
    EncoderLog(u"The audio source broke off before its end.");
    return -1;
  }
  return N;
}

bool TAVEncodeHelper::NextVideoFrame(AVFrame* Frame) {
  if (!Video_) return false;
  do {
    if (!Video_->DecodeFrame(media::kTakeAnyFrame)) return false;
  } while (!Video_->CurrentFrame());
  const AVFrame* From = Video_->CurrentFrame();
  // The picture is copied plane by plane as 4:2:0: the sizes must match.
  const bool Planar420 = From->format == AV_PIX_FMT_YUV420P || From->format == AV_PIX_FMT_YUVJ420P;
  if (From->width != Frame->width || From->height != Frame->height || !Planar420 ||
      Frame->format != AV_PIX_FMT_YUV420P) {
    EncoderLog(u"Video frame does not match the encoder's frame.");
    return false;
  }
  for (int P = 0; P < 3; ++P) {
    const int Rows = P ? (Frame->height + 1) / 2 : Frame->height;
    const int Bytes = P ? (Frame->width + 1) / 2 : Frame->width;
    for (int Y = 0; Y < Rows; ++Y)
      std::memcpy(Frame->data[P] + ptrdiff_t(Y) * Frame->linesize[P], From->data[P] + ptrdiff_t(Y) * From->linesize[P],
                  size_t(Bytes));
  }
  return true;
}

}  // namespace publish
