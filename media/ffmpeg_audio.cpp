#include "media/ffmpeg_audio.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "media/ffmpeg_entries.h"
#include "media/ffmpeg_loader.h"

namespace media {

namespace {

int64_t ToUs(int64_t Value, AVRational TimeBase) { return FF.av_rescale_q(Value, TimeBase, AV_TIME_BASE_Q); }

core::UString NumberText(int64_t Value) { return core::UTF8ToUTF16(std::to_string(Value)); }

// More channels than any real file has: the channel count comes from the
// file and sizes every buffer.
constexpr int32_t kMaxChannels = 64;

// Seek targets beyond 2^52 µs (142 years) mean nothing.
constexpr int64_t kMaxTimeUs = int64_t(1) << 52;

// The layout a frame's samples are in: its own when it names the channels
// (native order), else the default layout of its channel count.
AVChannelLayout SourceLayout(const AVFrame* Frame) {
  AVChannelLayout Layout{};
  if (Frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && Frame->ch_layout.nb_channels > 0)
    Layout = Frame->ch_layout;
  else
    FF.av_channel_layout_default(&Layout, Frame->ch_layout.nb_channels);
  return Layout;
}

}  // namespace

TFFMpegAudio::TFFMpegAudio() : Stream_(core::New<TFFAVStream>()) {
  Stream_->Mode = 2;
  ResetOutput();
}

void TFFMpegAudio::Dispose() {
  Close();
  Stream_.Reset();
  TRefObject::Dispose();
}

bool TFFMpegAudio::Open(core::TStream* Source, const core::UString& FileName) {
  Close();
  const bool Opened = Stream_->Open(Source, FileName);
  RefreshFacts();
  return Opened;
}

void TFFMpegAudio::Close() {
  ResetOutput();
  FreeResampler();
  SrcFilled_ = false;
  CloseDecoder();
  // Without the libraries nothing was ever allocated and there is no entry
  // point to free with.
  if (Frame_) FF.av_frame_free(&Frame_);
  if (Scratch_) FF.av_freep(&Scratch_);
  ScratchSize_ = 0;
  if (OutBuffer_) FF.av_free(OutBuffer_);
  OutBuffer_ = nullptr;
  OutCapacity_ = 0;
  Stream_->Close();
  Selected_ = SeekIndex_ = -1;
  DecodedFrames_ = 0;
  End_ = false;
  RefreshFacts();
}

void TFFMpegAudio::CloseDecoder() {
  if (Decoder_) FF.avcodec_free_context(&Decoder_);
  Decoder_ = nullptr;
  DecoderIndex_ = -1;
  Stream_->Slot.Decoder = nullptr;
}

void TFFMpegAudio::FreeResampler() {
  if (Swr_) FF.swr_free(&Swr_);
  Swr_ = nullptr;
}

void TFFMpegAudio::ResetOutput() {
  OutChannels_ = kOutputChannels;
  OutRate_ = kOutputRate;
  OutSampleFormat_ = kOutputFormat;
  OutBytesPerSample_ = FF.av_get_bytes_per_sample ? FF.av_get_bytes_per_sample(AV_SAMPLE_FMT_S16) : 0;
  OutBytesPerSecond_ = OutChannels_ * OutRate_ * OutBytesPerSample_;
  LastPacketTime_ = PacketDts_ = PacketPts_ = OutputTime_ = kNoPts;
  PacketStream_ = -1;
  DataReady_ = false;
  Output_ = nullptr;
  OutputCount_ = 0;
  OutputDurationUs_ = 0;
}

void TFFMpegAudio::RefreshFacts() {
  StreamCount_ = AudioStreamCount_ = 0;
  FirstAudioStream_ = -1;
  if (const AVFormatContext* Format = Stream_->FormatContext()) {
    StreamCount_ = int32_t(Format->nb_streams);
    for (int32_t I = 0; I < StreamCount_; ++I)
      if (Format->streams[I]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (FirstAudioStream_ < 0) FirstAudioStream_ = I;
        ++AudioStreamCount_;
      }
  }
  Info_ = GetAudioStreamInfo(-1);
  FileDuration_ = Stream_->GetFileStreamInfo().Duration;
}

int32_t TFFMpegAudio::SelectAudioStream(int32_t Index) {
  const AVFormatContext* Format = Stream_->FormatContext();
  if (!Format) return -1;
  int32_t Result = Index;
  if (Index == -1) {
    Result = Selected_ >= 0 ? Selected_ : FirstAudioStream_;
    if (Result < 0) {
      LogFFmpeg(u"No audio stream.");
      return -1;
    }
  } else if (Index < 0 || Index >= StreamCount_) {
    LogFFmpeg(u"Stream index is invalid (" + NumberText(Index) + u")");
    return -1;
  } else if (Format->streams[Index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
    LogFFmpeg(u"Stream is not audio stream (" + NumberText(Index) + u")");
    return -1;
  }
  if (Result != Selected_) {
    ResetOutput();
    FreeResampler();
    SrcFilled_ = false;
  }
  Selected_ = SeekIndex_ = Result;
  return Result;
}

AVCodecContext* TFFMpegAudio::OpenAudioDecoder(int32_t Index) {
  const AVFormatContext* Format = Stream_->FormatContext();
  if (!Format || Index < 0 || Index >= StreamCount_) return nullptr;
  const AVStream* S = Format->streams[Index];
  const AVCodecParameters* Par = S->codecpar;
  XYL_ASSERT(Par->codec_type == AVMEDIA_TYPE_AUDIO, "");
  if (Decoder_ && DecoderIndex_ == Index) return Decoder_;
  CloseDecoder();
  const AVCodec* Codec = FF.avcodec_find_decoder(Par->codec_id);
  if (!Codec) {
    LogFFmpeg(u"Unsupported codec (id=" + NumberText(Par->codec_id) + u") for input file stream #" +
              NumberText(Index));
    return nullptr;
  }
  // FFmpeg 5.1 has no decoder context inside the stream: the decoder gets one
  // of its own, filled from the stream's codec parameters.
  AVCodecContext* Context = FF.avcodec_alloc_context3(Codec);
  if (!Context || FF.avcodec_parameters_to_context(Context, Par) < 0 ||
      (Context->pkt_timebase = S->time_base, FF.avcodec_open2(Context, Codec, nullptr) < 0)) {
    LogFFmpeg(u"Error while opening codec for input file stream #" + NumberText(Index));
    FF.avcodec_free_context(&Context);
    return nullptr;
  }
  Decoder_ = Context;
  DecoderIndex_ = Index;
  return Decoder_;
}

bool TFFMpegAudio::EnsureDecoder() {
  TPacketSlot& Slot = Stream_->Slot;
  if (!Slot.OpenedOnce) {
    Slot.OpenedOnce = true;
    Slot.StreamIndex = SelectAudioStream(-1);
    Slot.Decoder = Slot.StreamIndex >= 0 ? OpenAudioDecoder(Slot.StreamIndex) : nullptr;
  }
  return Slot.Decoder != nullptr;
}

int64_t TFFMpegAudio::PacketTimeUs() const {
  const AVPacket* Packet = Stream_->Slot.Packet;
  const AVStream* S = Stream_->FormatContext()->streams[Selected_];
  int64_t Raw = Packet->dts != AV_NOPTS_VALUE ? Packet->dts : Packet->pts;
  if (Raw == AV_NOPTS_VALUE) return kNoPts;
  int64_t Shifted;
  if (S->start_time != AV_NOPTS_VALUE && !__builtin_sub_overflow(Raw, S->start_time, &Shifted)) Raw = Shifted;
  return ToUs(Raw, S->time_base);
}

int64_t TFFMpegAudio::FrameTimeUs(const AVFrame* Frame) const {
  const AVStream* S = Stream_->FormatContext()->streams[Selected_];
  int64_t Raw = Frame->best_effort_timestamp != AV_NOPTS_VALUE ? Frame->best_effort_timestamp : Frame->pts;
  if (Raw == AV_NOPTS_VALUE) return kNoPts;
  int64_t Shifted;
  if (S->start_time != AV_NOPTS_VALUE && !__builtin_sub_overflow(Raw, S->start_time, &Shifted)) Raw = Shifted;
  return ToUs(Raw, S->time_base);
}

void TFFMpegAudio::SkipOutput(int64_t Us) {
  const int64_t FrameBytes = int64_t(OutChannels_) * OutBytesPerSample_;
  if (Us <= 0 || FrameBytes <= 0 || !Output_) return;
  const int64_t Bytes =
      std::min<int64_t>(std::llround(double(Us) * OutRate_ / 1000000) * FrameBytes, OutputCount_);
  Output_ += Bytes;
  OutputCount_ -= int32_t(Bytes);
  OutputDurationUs_ = std::llround(double(OutputCount_) * 1000000 / double(FrameBytes) / OutRate_);
  if (OutputTime_ != kNoPts) OutputTime_ += std::llround(double(Bytes / FrameBytes) * 1000000 / OutRate_);
}

bool TFFMpegAudio::ReadFrame() {
  if (!Stream_->IsOpen() || End_ || !EnsureDecoder()) return false;
  TPacketSlot& Slot = Stream_->Slot;
  if (!Frame_ && !(Frame_ = FF.av_frame_alloc())) return false;
  ResetOutput();
  int Result;
  for (;;) {
    if (!Slot.Draining && !Stream_->ReadPacket(Slot)) {
      // A damaged packet is skipped as one that gives no sound: the sound
      // after it still plays (each one skipped was read, so this ends).
      if (Slot.Refused) continue;
      if (!Stream_->EndOfStream()) return false;
      // The input ended: let the decoder give the frames it still holds.
      FF.avcodec_send_packet(Slot.Decoder, nullptr);
      Slot.Draining = true;
    }
    Result = FF.avcodec_receive_frame(Slot.Decoder, Frame_);
    if (Result >= 0) break;
    if (Result == AVERROR_EOF || (Result == AVERROR(EAGAIN) && Slot.Draining)) {
      End_ = true;
      // The sound ends with what the resampler still holds.
      return TakeResamplerTail();
    }
    if (Result != AVERROR(EAGAIN)) return false;
    Stream_->DropPacket(Slot);
  }
  if (Slot.Held) {
    LastPacketTime_ = PacketTimeUs();
    PacketDts_ = Slot.Packet->dts;
    PacketPts_ = Slot.Packet->pts;
  }
  const int64_t FrameTime = FrameTimeUs(Frame_);
  OutputTime_ = FrameTime != kNoPts ? FrameTime : LastPacketTime_;
  int64_t Count = 0;
  // Every frame of the packet, one after the other.
  while (Result >= 0) {
    const int64_t Added = ConvertFrame(Count, Frame_);
    FF.av_frame_unref(Frame_);
    if (Added < 0) {
      Stream_->DropPacket(Slot);
      return false;
    }
    Count += Added;
    Result = FF.avcodec_receive_frame(Slot.Decoder, Frame_);
  }
  Stream_->DropPacket(Slot);
  if (Result == AVERROR_EOF) {
    End_ = true;
    const int64_t Tail = FlushResampler(Count);
    if (Tail < 0) return false;
    Count += Tail;
  }
  if (Result != AVERROR(EAGAIN) && Result != AVERROR_EOF) return false;
  PacketStream_ = Slot.StreamIndex;
  OutputCount_ = int32_t(Count);
  Output_ = OutBuffer_;
  OutputDurationUs_ =
      OutBytesPerSample_ > 0
          ? std::llround(double(Count) * 1000000 / OutBytesPerSample_ / OutRate_ / OutChannels_)
          : 0;
  DataReady_ = true;
  ++DecodedFrames_;
  OutputEnd_ = OutputTime_ != kNoPts ? OutputTime_ + OutputDurationUs_ : kNoPts;
  return true;
}

int64_t TFFMpegAudio::AppendOutput(int64_t Offset, const uint8_t* Data, int64_t Bytes) {
  if (Offset + Bytes > MaxOutputBytes) {
    // A packet that claims more than this is cut: the rest is dropped.
    if (!LoggedCap_) LogFFmpeg(u"Decoded packet too large; cut");
    LoggedCap_ = true;
    Bytes = MaxOutputBytes - Offset;
  }
  if (Bytes <= 0) return 0;
  if (OutCapacity_ < Offset + Bytes) {
    auto* Grown = static_cast<uint8_t*>(FF.av_realloc(OutBuffer_, size_t(Offset + Bytes)));
    // The old buffer stays valid (and owned) when it cannot grow.
    if (!Grown) return -1;
    OutBuffer_ = Grown;
    OutCapacity_ = Offset + Bytes;
  }
  std::memcpy(OutBuffer_ + Offset, Data, size_t(Bytes));
  return Bytes;
}

int64_t TFFMpegAudio::ConvertFrame(int64_t Offset, AVFrame* Frame) {
  const int32_t Channels = Frame->ch_layout.nb_channels;
  if (Channels < 1 || Channels > kMaxChannels || Frame->sample_rate < 1 || Frame->nb_samples < 0) return -1;
  AVChannelLayout Src = SourceLayout(Frame);
  int64_t Flushed = 0;
  if (!SrcFilled_ || Src.u.mask != SrcLayoutMask_ || int32_t(Src.order) != SrcLayoutOrder_ ||
      Channels != SrcChannels_ || Frame->sample_rate != SrcRate_ || Frame->format != SrcFormat_) {
    // The sound converted so far ends with the old context's tail.
    Flushed = FlushResampler(Offset);
    if (Flushed < 0) return Flushed;
    Offset += Flushed;
    FreeResampler();
    SrcFilled_ = true;
    SrcLayoutMask_ = Src.u.mask;
    SrcLayoutOrder_ = int32_t(Src.order);
    SrcChannels_ = Channels;
    SrcRate_ = Frame->sample_rate;
    SrcFormat_ = Frame->format;
  }
  AVChannelLayout Out{};
  FF.av_channel_layout_default(&Out, OutChannels_);
  if (FF.av_channel_layout_compare(&Src, &Out) == 0 && SrcRate_ == OutRate_ &&
      SrcFormat_ == OutSampleFormat_) {
    const int Bytes =
        FF.av_samples_get_buffer_size(nullptr, Channels, Frame->nb_samples, AVSampleFormat(Frame->format), 1);
    if (Bytes < 0) return Bytes;
    const int64_t Added = AppendOutput(Offset, Frame->data[0], Bytes);
    return Added >= 0 ? Flushed + Added : AVERROR(ENOMEM);
  }
  if (!Swr_) {
    if (FF.swr_alloc_set_opts2(&Swr_, &Out, AVSampleFormat(OutSampleFormat_), OutRate_, &Src,
                               AVSampleFormat(SrcFormat_), SrcRate_, 0, nullptr) >= 0 &&
        Swr_ && FF.swr_init(Swr_) < 0) {
      LogFFmpeg(u"swr_init() failed");
      FreeResampler();
    }
    if (!Swr_) {
      LogFFmpeg(u"Can not resample");
      return -1;
    }
  }
  // Room for the frame at the output rate; capped like the output itself.
  const int64_t FrameBytes = int64_t(OutChannels_) * OutBytesPerSample_;
  const int64_t OutSamples = std::min<int64_t>(
      int64_t(Frame->nb_samples) * OutRate_ / SrcRate_ + OutSampleSlack, MaxOutputBytes / FrameBytes);
  if (OutSamples < 1) return -1;
  const int ScratchBytes = FF.av_samples_get_buffer_size(nullptr, OutChannels_, int(OutSamples),
                                                         AVSampleFormat(OutSampleFormat_), 0);
  if (ScratchBytes < 0) return ScratchBytes;
  FF.av_fast_malloc(&Scratch_, &ScratchSize_, size_t(ScratchBytes));
  if (!Scratch_) {
    LogFFmpeg(u"av_fast_malloc() failed");
    return -12;
  }
  int64_t Total = 0;
  const uint8_t** In = const_cast<const uint8_t**>(Frame->extended_data);
  int InSamples = Frame->nb_samples;
  for (;;) {
    const int N = FF.swr_convert(Swr_, &Scratch_, int(OutSamples), In, InSamples);
    if (N < 0) {
      LogFFmpeg(u"swr_convert() failed");
      return N;
    }
    const int64_t Added = AppendOutput(Offset + Total, Scratch_, N * FrameBytes);
    if (Added < 0) return AVERROR(ENOMEM);
    Total += Added;
    // A full output means the context still holds converted samples: take
    // them (no new input) instead of making the context afresh, which would
    // drop them. Stops at the output cap.
    if (N < OutSamples || Offset + Total >= MaxOutputBytes) break;
    InSamples = 0;
  }
  return Flushed + Total;
}

int64_t TFFMpegAudio::FlushResampler(int64_t Offset) {
  if (!Swr_) return 0;
  const int64_t FrameBytes = int64_t(OutChannels_) * OutBytesPerSample_;
  const int Room = kTailRoom;
  const int ScratchBytes =
      FF.av_samples_get_buffer_size(nullptr, OutChannels_, Room, AVSampleFormat(OutSampleFormat_), 0);
  if (ScratchBytes < 0) return ScratchBytes;
  FF.av_fast_malloc(&Scratch_, &ScratchSize_, size_t(ScratchBytes));
  if (!Scratch_) {
    LogFFmpeg(u"av_fast_malloc() failed");
    return -12;
  }
  int64_t Total = 0;
  // No input: the context gives the samples its filter still holds, then 0.
  for (;;) {
    const int N = FF.swr_convert(Swr_, &Scratch_, Room, nullptr, 0);
    if (N < 0) {
      LogFFmpeg(u"swr_convert() failed");
      return N;
    }
    const int64_t Added = AppendOutput(Offset + Total, Scratch_, N * FrameBytes);
    if (Added < 0) return AVERROR(ENOMEM);
    Total += Added;
    if (N < Room || Offset + Total >= MaxOutputBytes) break;
  }
  // A flushed context takes no more input: the next sound needs a new one.
  FreeResampler();
  SrcFilled_ = false;
  return Total;
}

bool TFFMpegAudio::TakeResamplerTail() {
  ResetOutput();
  const int64_t Count = FlushResampler(0);
  if (Count <= 0) return false;
  // The tail follows the last output in time.
  OutputTime_ = OutputEnd_;
  OutputCount_ = int32_t(Count);
  Output_ = OutBuffer_;
  OutputDurationUs_ = std::llround(double(Count) * 1000000 / OutBytesPerSample_ / OutRate_ / OutChannels_);
  DataReady_ = true;
  return true;
}

bool TFFMpegAudio::SeekTo(int64_t Target) {
  Target = std::clamp(Target, -kMaxTimeUs, kMaxTimeUs);
  if (!Stream_->IsOpen() || !EnsureDecoder()) return false;
  // Nothing decoded yet and the target is the start: the container is there
  // already. A seek would only flush the decoder, and some decoders (AAC with
  // its priming samples) then begin differently from a plain first read.
  const bool AtStart = Target == 0 && DecodedFrames_ == 0;
  bool Sought = AtStart || Stream_->Seek(Decoder_, SeekIndex_, Target, 0);
  End_ = false;
  ResetOutput();
  // The resampler's history belongs to the old place.
  FreeResampler();
  SrcFilled_ = false;
  // A container that refuses to seek is still at its start when nothing was
  // decoded yet.
  if (!Sought && DecodedFrames_ == 0 && Target == 0) Sought = true;
  if (!Sought) return false;
  for (int32_t Reads = 0; Reads < MaxSeekReads; ++Reads) {
    // A read that fails without reaching the end would fail again: stop.
    if (!ReadFrame()) break;
    if (Target <= 0) break;
    // The seek lands on a packet at or before the target: the sound before
    // the target is dropped, so that the output begins where it was asked.
    if (OutputTime_ != kNoPts && OutputTime_ + OutputDurationUs_ > Target) {
      SkipOutput(Target - OutputTime_);
      break;
    }
    if (Stream_->EndOfStream() || End_) {
      // Past the end: no sound lies at the target.
      if (OutputTime_ != kNoPts) SkipOutput(Target - OutputTime_);
      break;
    }
  }
  return true;
}

TAudioStreamInfo TFFMpegAudio::GetAudioStreamInfo(int32_t Index) const {
  TAudioStreamInfo Info;
  const AVFormatContext* Format = Stream_->FormatContext();
  if (!Format) return Info;
  if (Index == -1) Index = FirstAudioStream_;
  if (Index < 0 || Index >= StreamCount_) return Info;
  AVStream* S = Format->streams[Index];
  const AVCodecParameters* Par = S->codecpar;
  if (Par->codec_type != AVMEDIA_TYPE_AUDIO) return Info;
  Info.Language = GetMetadataTag(S->metadata, "language", u"");
  if (const AVCodec* Codec = FF.avcodec_find_decoder(Par->codec_id))
    Info.CodecName = CodecDisplayNameOf(Codec->name);
  if (S->time_base.den == 0) S->time_base.den = S->time_base.num ? S->time_base.num : 1;
  Info.StartTime = S->start_time;
  if (S->start_time != AV_NOPTS_VALUE) Info.StartTimeUs = ToUs(S->start_time, S->time_base);
  Info.Duration = S->duration;
  if (S->duration != AV_NOPTS_VALUE) Info.DurationUs = ToUs(S->duration, S->time_base);
  Info.BitRate = int32_t(std::clamp<int64_t>(Par->bit_rate, INT32_MIN, INT32_MAX));
  Info.Channels = Par->ch_layout.nb_channels;
  Info.SampleRate = Par->sample_rate;
  Info.SampleFormat = Par->format;
  return Info;
}

}  // namespace media
