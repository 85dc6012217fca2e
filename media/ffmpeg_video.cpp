#include "media/ffmpeg_video.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "media/ffmpeg_entries.h"
#include "media/ffmpeg_loader.h"

namespace media {

namespace {

// The device lives for the rest of the process once made: decoders on any
// thread hold references to it, and freeing it in static teardown would race
// them.
struct THardwareDevice {
  std::once_flag Once;
  AVBufferRef* Device = nullptr;
  AVPixelFormat SurfaceFormat = AV_PIX_FMT_NONE;
  bool Available = false;
};

THardwareDevice& Hardware() {
  static THardwareDevice* Device = new THardwareDevice;
  return *Device;
}

constexpr const char* kHardwareType = "vaapi";

AVPixelFormat SurfaceFormatOf(AVHWDeviceType Type) {
  switch (Type) {
    case AV_HWDEVICE_TYPE_VAAPI:
      return AV_PIX_FMT_VAAPI;
    case AV_HWDEVICE_TYPE_CUDA:
      return AV_PIX_FMT_CUDA;
    default:
      return AV_PIX_FMT_NONE;
  }
}

AVPixelFormat GetHardwareFormat(AVCodecContext*, const AVPixelFormat* Formats) {
  for (const AVPixelFormat* F = Formats; *F != AV_PIX_FMT_NONE; ++F)
    if (*F == Hardware().SurfaceFormat) return *F;
  LogFFmpeg(u"Failed to get HW surface format.");
  return AV_PIX_FMT_NONE;
}

// The rational as a double; 0 when a part is 0.
double RateOf(TRational R) { return R.num && R.den ? double(R.num) / R.den : 0; }

int64_t VideoToUs(int64_t Value, AVRational TimeBase) { return FF.av_rescale_q(Value, TimeBase, AV_TIME_BASE_Q); }

// The largest frame decoded (8192 x 8192): a header claiming more is refused
// before the decoder allocates anything.
constexpr int64_t kMaxFramePixels = int64_t(8192) * 8192;

// Frame times come from the file: sums of them saturate instead of
// overflowing.
int64_t SaturatingAdd(int64_t A, int64_t B) {
  int64_t Sum;
  if (!__builtin_add_overflow(A, B, &Sum)) return Sum;
  return B > 0 ? INT64_MAX : INT64_MIN;
}
int64_t SaturatingSub(int64_t A, int64_t B) {
  int64_t Difference;
  if (!__builtin_sub_overflow(A, B, &Difference)) return Difference;
  return B < 0 ? INT64_MAX : INT64_MIN;
}

// Seek targets and frame steps beyond 2^52 µs (142 years) mean nothing.
constexpr int64_t kVideoMaxTimeUs = int64_t(1) << 52;
// A seek whose first frame lies past its target starts again this far
// before it (at least a frame), then twice as far, up to the retry count:
// 0.1 s back to 25.6 s back, more than the longest group of frames in use.
constexpr int64_t kSeekBackUs = 100000;
constexpr int32_t kMaxSeekRetries = 8;

core::UString VideoNumberText(int64_t Value) { return core::UTF8ToUTF16(std::to_string(Value)); }

}  // namespace

void SetupHardwareDecoding() {
  if (!LoadFFmpegLibraries()) return;
  THardwareDevice& Hw = Hardware();
  std::call_once(Hw.Once, [&Hw] {
    const AVHWDeviceType Type = FF.av_hwdevice_find_type_by_name(kHardwareType);
    Hw.SurfaceFormat = SurfaceFormatOf(Type);
    bool Failed = false;
    if (Type == AV_HWDEVICE_TYPE_NONE ||
        FF.av_hwdevice_ctx_create(&Hw.Device, Type, nullptr, nullptr, 0) < 0) {
      LogFFmpeg(u"Failed to create specified HW device.");
      Failed = true;
    }
    if (Hw.SurfaceFormat == AV_PIX_FMT_NONE) {
      LogFFmpeg(u"Cannot support \"vaapi\" in this example.");
      Failed = true;
    }
    Hw.Available = !Failed;
  });
}

// Through the set-up's once-flag: a caller that saw the libraries loaded may
// come before the set-up that the loading thread runs next.
bool HardwareDecodingAvailable() {
  SetupHardwareDecoding();
  return Hardware().Available;
}

TFFMpegVideo::TFFMpegVideo() : Stream_(core::New<TFFAVStream>()) { Stream_->Mode = 1; }

void TFFMpegVideo::Dispose() {
  Close();
  // The frames exist only after a decode; without the libraries (a codec
  // folder that does not hold them) there is no entry point to call.
  if (Decoded_) FF.av_frame_free(&Decoded_);
  if (Transfer_) FF.av_frame_free(&Transfer_);
  Stream_.Reset();
  TRefObject::Dispose();
}

bool TFFMpegVideo::Open(core::TStream* Source, const core::UString& FileName) {
  Close();
  const bool Opened = Stream_->Open(Source, FileName);
  RefreshFacts();
  return Opened;
}

void TFFMpegVideo::Close() {
  ResetFrameState();
  CloseDecoder();
  Stream_->Close();
  Selected_ = SeekIndex_ = -1;
  End_ = false;
  RefreshFacts();
  HwInEffect_ = HwTaken_ = false;
}

void TFFMpegVideo::CloseDecoder() {
  if (Decoder_) FF.avcodec_free_context(&Decoder_);
  Decoder_ = nullptr;
  DecoderIndex_ = -1;
  Stream_->Slot.Decoder = nullptr;
}

void TFFMpegVideo::ResetFrameState() {
  Current_ = nullptr;
  if (Decoded_) FF.av_frame_unref(Decoded_);
  if (Transfer_) FF.av_frame_unref(Transfer_);
  if (LastFrameTime_ != kNoPts) Stream_->PrevFrameTime = LastFrameTime_;
  LastFrameTime_ = kNoPts;
  FramePixelFormat_ = -1;
  FrameInterlaced_ = FrameTopFieldFirst_ = FrameFactsValid_ = false;
}

void TFFMpegVideo::RefreshFacts() {
  StreamCount_ = VideoStreamCount_ = 0;
  FirstVideoStream_ = -1;
  if (const AVFormatContext* Format = Stream_->FormatContext()) {
    StreamCount_ = int32_t(Format->nb_streams);
    for (int32_t I = 0; I < StreamCount_; ++I)
      if (Format->streams[I]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (FirstVideoStream_ < 0) FirstVideoStream_ = I;
        ++VideoStreamCount_;
      }
  }
  Info_ = VideoStreamCount_ ? GetVideoStreamInfo(-1) : TVideoStreamInfo();
  FileDuration_ = Stream_->GetFileStreamInfo().Duration;
  FrameCount_ = 0;
  if (VideoStreamCount_ && Info_.FrameRate.den >= 1) {
    const int64_t Us = Info_.DurationUs > 0 ? Info_.DurationUs : FileDuration_;
    if (Us > 0)
      FrameCount_ = int32_t(std::llround(double(Us) / 1000000 * Info_.FrameRate.num / Info_.FrameRate.den));
  }
}

int32_t TFFMpegVideo::SelectVideoStream(int32_t Index) {
  const AVFormatContext* Format = Stream_->FormatContext();
  if (!Format) return -1;
  int32_t Result = Index;
  if (Index == -1) {
    Result = Selected_ >= 0 ? Selected_ : FirstVideoStream_;
    if (Result < 0) {
      LogFFmpeg(u"no video stream.");
      return -1;
    }
  } else if (Index < 0 || Index >= StreamCount_) {
    LogFFmpeg(u"stream index #" + VideoNumberText(Index) + u" is invalid.");
    return -1;
  } else if (Format->streams[Index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    LogFFmpeg(u"stream #" + VideoNumberText(Index) + u" is not video stream.");
    return -1;
  }
  if (Result != Selected_) {
    ResetFrameState();
    const AVStream* S = Format->streams[Result];
    const AVRational Rate =
        S->avg_frame_rate.num && S->avg_frame_rate.den ? S->avg_frame_rate : S->r_frame_rate;
    TimingRate_ = {Rate.num, Rate.den};
  }
  Selected_ = SeekIndex_ = Result;
  return Result;
}

AVCodecContext* TFFMpegVideo::OpenVideoDecoder(int32_t Index) {
  const AVFormatContext* Format = Stream_->FormatContext();
  if (!Format || Index < 0 || Index >= StreamCount_) return nullptr;
  const AVStream* S = Format->streams[Index];
  const AVCodecParameters* Par = S->codecpar;
  XYL_ASSERT(Par->codec_type == AVMEDIA_TYPE_VIDEO, "");
  if (Par->width <= 0 || Par->height <= 0 || int64_t(Par->width) * Par->height > kMaxFramePixels) {
    LogFFmpeg(u"frame size of codec is invalid in OpenVideoDecoder");
    return nullptr;
  }
  if (Decoder_ && DecoderIndex_ == Index) return Decoder_;
  CloseDecoder();
  const AVCodec* Codec = FF.avcodec_find_decoder(Par->codec_id);
  if (!Codec) {
    LogFFmpeg(u"avcodec_find_decoder: Unsupported codec");
    return nullptr;
  }
  LogFFmpeg(u"avcodec_find_decoder: LDecoder.name = " + core::UTF8ToUTF16(Codec->name));
  // FFmpeg 5.1 has no decoder context inside the stream: the decoder gets one
  // of its own, filled from the stream's codec parameters.
  AVCodecContext* Context = FF.avcodec_alloc_context3(Codec);
  if (!Context || FF.avcodec_parameters_to_context(Context, Par) < 0) {
    FF.avcodec_free_context(&Context);
    return nullptr;
  }
  Context->pkt_timebase = S->time_base;
  // Also frames whose size changes midway stay within the limit.
  Context->max_pixels = kMaxFramePixels;
  const bool Hw = HwInEffect_ && HardwareDecodingAvailable();
  Context->thread_count = Hw ? 1 : std::clamp(RequestedThreads, 1, 8);
  if (Hw) {
    Context->get_format = GetHardwareFormat;
    Context->hw_device_ctx = FF.av_buffer_ref(Hardware().Device);
    if (!Context->hw_device_ctx) {
      FF.avcodec_free_context(&Context);
      return nullptr;
    }
  }
  if (FF.avcodec_open2(Context, Codec, nullptr) < 0) {
    LogFFmpeg(u"Error while opening codec for input file stream");
    FF.avcodec_free_context(&Context);
    return nullptr;
  }
  Decoder_ = Context;
  DecoderIndex_ = Index;
  return Decoder_;
}

void TFFMpegVideo::TakeHardwareRequest() {
  if (HwTaken_) return;
  HwInEffect_ = HardwareRequested;
  HwTaken_ = true;
}

int64_t TFFMpegVideo::FrameTimeUs(const AVFrame* Frame) {
  const AVStream* S = Stream_->FormatContext()->streams[Selected_];
  const TPacketSlot& Slot = Stream_->Slot;
  int64_t Raw = Frame->best_effort_timestamp;
  if (Raw == AV_NOPTS_VALUE) Raw = Frame->pts;
  if (Raw == AV_NOPTS_VALUE && Slot.Held)
    Raw = Slot.Packet->dts != AV_NOPTS_VALUE ? Slot.Packet->dts : Slot.Packet->pts;
  int64_t Time = kNoPts;
  if (Raw != AV_NOPTS_VALUE) {
    if (S->start_time != AV_NOPTS_VALUE) Raw = SaturatingSub(Raw, S->start_time);
    Time = VideoToUs(Raw, S->time_base);
  } else if (Stream_->EndPending() && LastFrameTime_ != kNoPts && Stream_->PrevFrameTime != kNoPts) {
    // The last frames of a stream may come without a time: continue the step.
    Time = SaturatingSub(SaturatingAdd(LastFrameTime_, LastFrameTime_), Stream_->PrevFrameTime);
  }
  if (LastFrameTime_ != kNoPts) Stream_->PrevFrameTime = LastFrameTime_;
  return Time;
}

bool TFFMpegVideo::EnsureDecoder() {
  TPacketSlot& Slot = Stream_->Slot;
  if (!Slot.OpenedOnce) {
    Slot.OpenedOnce = true;
    Slot.StreamIndex = SelectVideoStream(-1);
    Slot.Decoder = Slot.StreamIndex >= 0 ? OpenVideoDecoder(Slot.StreamIndex) : nullptr;
  }
  return Slot.Decoder != nullptr;
}

bool TFFMpegVideo::DecodeFrame(int64_t Minimum) {
  TakeHardwareRequest();
  Current_ = nullptr;
  if (!Stream_->IsOpen() || End_ || !EnsureDecoder()) return false;
  TPacketSlot& Slot = Stream_->Slot;
  if (!Decoded_ && !(Decoded_ = FF.av_frame_alloc())) return false;
  if (!Transfer_ && !(Transfer_ = FF.av_frame_alloc())) return false;
  for (;;) {
    if (!Slot.Draining && !Stream_->ReadPacket(Slot)) {
      if (!Stream_->EndOfStream()) return false;
      // The input ended: let the decoder give the frames it still holds.
      FF.avcodec_send_packet(Slot.Decoder, nullptr);
      Slot.Draining = true;
    }
    const int Result = FF.avcodec_receive_frame(Slot.Decoder, Decoded_);
    if (Result >= 0) break;
    if (Result == AVERROR_EOF || (Result == AVERROR(EAGAIN) && Slot.Draining)) {
      End_ = true;
      return false;
    }
    if (Result != AVERROR(EAGAIN)) return false;
    Stream_->DropPacket(Slot);
  }
  const int64_t Time = FrameTimeUs(Decoded_);
  LastFrameTime_ = Time;
  // A frame without any time is taken only by a request for any frame.
  if (Time == kNoPts ? Minimum != kTakeAnyFrame : Time < Minimum) {
    FF.av_frame_unref(Decoded_);
    return true;
  }
  AVFrame* Frame = Decoded_;
  if (HwInEffect_ && HardwareDecodingAvailable() && Decoded_->format == Hardware().SurfaceFormat) {
    FF.av_frame_unref(Transfer_);
    if (FF.av_hwframe_transfer_data(Transfer_, Decoded_, 0) < 0) return false;
    Frame = Transfer_;
  }
  Current_ = Frame;
  FramePixelFormat_ = Frame->format;
  FrameInterlaced_ = Decoded_->interlaced_frame != 0;
  FrameTopFieldFirst_ = Decoded_->top_field_first != 0;
  FrameFactsValid_ = true;
  return true;
}

bool TFFMpegVideo::SeekTo(int64_t Target) {
  Target = std::clamp(Target, -kVideoMaxTimeUs, kVideoMaxTimeUs);
  End_ = false;
  TakeHardwareRequest();
  if (!Stream_->IsOpen() || !EnsureDecoder()) return false;
  // The duration the frame count was made from: a container's may include
  // the time before the stream starts (an MP4 starting at 1000 s claims
  // 1004 s), which would make a step that accepts any frame.
  const int64_t Duration = Info_.DurationUs > 0 ? Info_.DurationUs : FileDuration_;
  const int64_t Step = FrameCount_ > 0 ? std::clamp<int64_t>(Duration / FrameCount_, 1, kVideoMaxTimeUs) : 1;
  // A container indexed by decode times (AVI) finds the key frame whose
  // packet lies at the target, though the frames shown just before it come
  // after it in the file and need the group before (an open group of
  // B-frames): the decoder drops them and the first frame lies past the
  // target. Such a seek starts again from further back, a bounded number of
  // times, each going back twice as far.
  int64_t From = Target, Back = std::max<int64_t>(Step, kSeekBackUs);
  int32_t Decodes = 0;  // over all the tries: MaxSeekDecodes bounds the whole seek
  for (int32_t Retry = 0;; ++Retry) {
    bool FirstPast = false;
    if (!SeekAndDecode(From, Target, Step, Decodes, FirstPast)) return false;
    if (!FirstPast || From <= 0 || Retry >= kMaxSeekRetries) return true;
    From = std::max<int64_t>(SaturatingSub(From, Back), 0);
    Back = std::min(SaturatingAdd(Back, Back), kVideoMaxTimeUs);
  }
}

bool TFFMpegVideo::SeekAndDecode(int64_t From, int64_t Target, int64_t Step, int32_t& Decodes,
                                 bool& FirstPast) {
  const bool Sought = Stream_->Seek(Decoder_, SeekIndex_, From, 0);
  if (!Sought && Stream_->EndOfStream()) End_ = true;
  ResetFrameState();
  if (!Sought) return false;
  const int64_t Half = Step / 2;
  for (bool First = true;; First = false, ++Decodes) {
    if (!DecodeFrame(Target - Half)) return false;
    if (First && LastFrameTime_ != kNoPts && SaturatingSub(LastFrameTime_, Target) > Half) FirstPast = true;
    if (End_ || Target <= 0 || Current_ || Decodes >= MaxSeekDecodes) break;
    if (LastFrameTime_ != kNoPts && SaturatingSub(Target + Half, LastFrameTime_) < Step) break;
  }
  return true;
}

TVideoStreamInfo TFFMpegVideo::GetVideoStreamInfo(int32_t Index) const {
  TVideoStreamInfo Info;
  const AVFormatContext* Format = Stream_->FormatContext();
  if (!Format) return Info;
  if (Index == -1) {
    Index = FirstVideoStream_;
    if (Index < 0) {
      LogFFmpeg(u"no video stream.");
      return Info;
    }
  } else if (Index < 0 || Index >= StreamCount_) {
    LogFFmpeg(u"stream index #" + VideoNumberText(Index) + u" is invalid.");
    return Info;
  }
  AVStream* S = Format->streams[Index];
  const AVCodecParameters* Par = S->codecpar;
  if (Par->codec_type != AVMEDIA_TYPE_VIDEO) {
    LogFFmpeg(u"stream #" + VideoNumberText(Index) + u" is not video stream.");
    return Info;
  }
  Info.Language = GetMetadataTag(S->metadata, "language", u"");
  Info.CodecId = Par->codec_id;
  if (const AVCodec* Codec = FF.avcodec_find_decoder(Par->codec_id))
    Info.CodecName = CodecDisplayNameOf(Codec->name);
  if (S->time_base.den == 0) S->time_base.den = S->time_base.num ? S->time_base.num : 1;
  Info.StartTime = S->start_time;
  if (S->start_time != AV_NOPTS_VALUE) Info.StartTimeUs = VideoToUs(S->start_time, S->time_base);
  Info.Duration = S->duration;
  if (S->duration != AV_NOPTS_VALUE) Info.DurationUs = VideoToUs(S->duration, S->time_base);
  Info.BitRate = int32_t(std::clamp<int64_t>(Par->bit_rate, INT32_MIN, INT32_MAX));
  Info.Width = Par->width;
  Info.Height = Par->height;
  const AVRational Sar = S->sample_aspect_ratio.num ? S->sample_aspect_ratio : Par->sample_aspect_ratio;
  Info.SampleAspectRatio = {Sar.num, Sar.den};
  if (Sar.den) Info.SampleAspect = float(double(Sar.num) / Sar.den);
  if (Sar.num && Sar.den) {
    int Num = 0, Den = 1;
    FF.av_reduce(&Num, &Den, int64_t(Sar.num) * Par->width, int64_t(Sar.den) * Par->height, 1048576);
    Info.DisplayAspectRatio = {Num, Den};
    if (Den) Info.DisplayAspect = float(double(Num) / Den);
  }
  if (Info.DisplayAspect == -1 && Par->height > 0)
    Info.DisplayAspect = float(double(Par->width) / Par->height);
  Info.PixelFormat = Par->format;
  Info.IsBGRA = Par->format == AV_PIX_FMT_BGRA;
  const AVRational Rate =
      S->avg_frame_rate.num && S->avg_frame_rate.den ? S->avg_frame_rate : S->r_frame_rate;
  Info.FrameRate = {Rate.num, Rate.den};
  size_t Size = 0;
  const uint8_t* Matrix = FF.av_stream_get_side_data(S, AV_PKT_DATA_DISPLAYMATRIX, &Size);
  if (Matrix && Size >= 9 * sizeof(int32_t)) {
    const double Angle = FF.av_display_rotation_get(reinterpret_cast<const int32_t*>(Matrix));
    if (!std::isnan(Angle)) Info.Rotation = ((int32_t(std::trunc(-Angle)) % 360) + 360) % 360;
  }
  return Info;
}

bool TFFMpegVideo::IsHeavyStream() const {
  const int32_t Id = Info_.CodecId;
  if (Id != AV_CODEC_ID_H264 && Id != AV_CODEC_ID_VP9 && Id != AV_CODEC_ID_HEVC) return false;
  const double Fps = Info_.FrameRate.num && Info_.FrameRate.den ? std::round(RateOf(Info_.FrameRate)) : 30;
  return double(Info_.Width) * Info_.Height * Fps > 30000000;
}

bool TFFMpegVideo::IsMultiThreadCodec() const {
  const int32_t Id = Info_.CodecId;
  return Id == AV_CODEC_ID_H264 || Id == AV_CODEC_ID_VP9 || Id == AV_CODEC_ID_HEVC || Id == AV_CODEC_ID_AV1;
}

}  // namespace media
