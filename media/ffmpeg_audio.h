// Audio decoding through FFmpeg: TFFMpegAudio picks an audio stream of a
// container (TFFAVStream), decodes it packet by packet and converts every
// frame to one fixed PCM format (2 channels, 44100 Hz, interleaved signed
// 16-bit) with swresample when the frame is in another; it seeks to a time
// and describes the stream (TAudioStreamInfo).
//
// Times are microseconds from the stream's start; kNoPts when unknown.
// Threads: one object is used by one thread at a time; no lock inside.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "media/ffmpeg_stream.h"

struct AVFrame;
struct SwrContext;

namespace media {

// What an audio stream is; the defaults describe an absent stream.
struct TAudioStreamInfo {
  core::UString Language;   // metadata tag "language"
  core::UString CodecName;  // CodecDisplayName
  // Raw values in the stream's time base and the same in µs (µs only when
  // the raw value is known).
  int64_t StartTime = -1, StartTimeUs = -1, Duration = -1, DurationUs = -1;
  int32_t BitRate = -1, Channels = -1, SampleRate = -1, SampleFormat = -1;
};

class TFFMpegAudio : public core::TRefObject {
 public:
  // The PCM every read delivers.
  static constexpr int32_t kOutputChannels = 2;
  static constexpr int32_t kOutputRate = 44100;
  static constexpr int32_t kOutputFormat = 1;  // AV_SAMPLE_FMT_S16
  TFFMpegAudio();

  // Opens the container over Source (borrowed; it must outlive the audio or
  // the next Close). The stream facts are refreshed also after a failure.
  bool Open(core::TStream* Source, const core::UString& FileName);
  void Close();

  // Index -1: the selected stream, else the first audio stream. Answers the
  // stream now selected, or -1 (logged) for a missing or non-audio stream.
  int32_t SelectAudioStream(int32_t Index);
  // Decodes the next packet; on true OutputData()/OutputCount() hold its PCM
  // (possibly 0 bytes). False at the end or on an error.
  bool ReadFrame();
  // Seeks to Target µs and reads up to the packet whose sound holds it; the
  // output afterwards is that packet's PCM from the target on (the PCM of
  // the first packet after it when no packet holds it, as in a gap).
  bool SeekTo(int64_t Target);

  TAudioStreamInfo GetAudioStreamInfo(int32_t Index) const;
  TFileStreamInfo GetFileStreamInfo() const { return Stream_->GetFileStreamInfo(); }

  int32_t StreamCount() const { return StreamCount_; }
  int32_t AudioStreamCount() const { return AudioStreamCount_; }
  int64_t FileDuration() const { return FileDuration_; }
  const TAudioStreamInfo& Info() const { return Info_; }
  int32_t OutputChannels() const { return OutChannels_; }
  int32_t OutputRate() const { return OutRate_; }
  int32_t OutputBytesPerSample() const { return OutBytesPerSample_; }
  int32_t OutputBytesPerSecond() const { return OutBytesPerSecond_; }
  // The PCM of the last read: valid until the next read, seek or close.
  const uint8_t* OutputData() const { return Output_; }
  int32_t OutputCount() const { return OutputCount_; }
  int64_t OutputDurationUs() const { return OutputDurationUs_; }
  bool DataReady() const { return DataReady_; }
  int64_t LastPacketTime() const { return LastPacketTime_; }
  // The time of the output's first sample (µs): the decoded frame's time,
  // which counts the samples a decoder drops at the start, else the packet's;
  // kNoPts when neither is known.
  int64_t OutputTimeUs() const { return OutputTime_; }
  int32_t DecodedFrames() const { return DecodedFrames_; }
  bool IsEndOfStream() const { return Stream_->EndOfStream(); }

  // Samples added to the room asked of swresample per frame (256). Tests
  // lower it to make the converter's output fill up.
  int32_t OutSampleSlack = 256;
  // The most PCM one read delivers (16 MiB, about 95 s): a packet claiming
  // more is cut there, so a hostile file cannot make the output grow without
  // bound. Tests lower it.
  int64_t MaxOutputBytes = int64_t(16) << 20;
  // The most reads one SeekTo makes before it gives up on reaching the target.
  int32_t MaxSeekReads = 1 << 20;

 protected:
  void Dispose() override;

 private:
  AVCodecContext* OpenAudioDecoder(int32_t Index);
  bool EnsureDecoder();
  void CloseDecoder();
  void ResetOutput();
  void FreeResampler();
  void RefreshFacts();
  // Appends the frame's PCM at Offset; the bytes appended, or a negative
  // FFmpeg error.
  int64_t ConvertFrame(int64_t Offset, AVFrame* Frame);
  // Appends what the resampler still holds at Offset and frees it; the
  // bytes appended (0 without a resampler), or a negative FFmpeg error.
  int64_t FlushResampler(int64_t Offset);
  // At the end: the resampler's last samples become the output. False when
  // it held none (or there was none).
  bool TakeResamplerTail();
  // Samples taken from the resampler per call while flushing.
  static constexpr int kTailRoom = 4096;
  // Appends up to the output cap; the bytes appended, -1 when the buffer cannot grow.
  int64_t AppendOutput(int64_t Offset, const uint8_t* Data, int64_t Bytes);
  int64_t PacketTimeUs() const;
  int64_t FrameTimeUs(const AVFrame* Frame) const;
  // Drops the first Us µs of the output.
  void SkipOutput(int64_t Us);

  core::TRef<TFFAVStream> Stream_;
  int32_t StreamCount_ = 0, AudioStreamCount_ = 0, FirstAudioStream_ = -1;
  int32_t Selected_ = -1, SeekIndex_ = -1;
  int64_t FileDuration_ = -1;
  TAudioStreamInfo Info_;
  int32_t OutChannels_ = 0, OutRate_ = 0, OutSampleFormat_ = -1;
  int32_t OutBytesPerSample_ = 0, OutBytesPerSecond_ = 0;
  int64_t LastPacketTime_ = kNoPts, PacketDts_ = kNoPts, PacketPts_ = kNoPts, OutputTime_ = kNoPts;
  int32_t PacketStream_ = -1;
  // Where the last read's output ended (µs; kNoPts when unknown): the time
  // of the resampler's tail.
  int64_t OutputEnd_ = kNoPts;
  bool DataReady_ = false;
  const uint8_t* Output_ = nullptr;
  int32_t OutputCount_ = 0;
  int64_t OutputDurationUs_ = 0;
  uint8_t* OutBuffer_ = nullptr;  // av_realloc
  int64_t OutCapacity_ = 0;
  uint8_t* Scratch_ = nullptr;  // av_fast_malloc
  unsigned int ScratchSize_ = 0;
  // The source format the resampler was made for; SrcFilled_ false until the
  // first frame that needed one.
  bool SrcFilled_ = false;
  int32_t SrcRate_ = 0, SrcChannels_ = 0, SrcFormat_ = -1;
  uint64_t SrcLayoutMask_ = 0;
  int32_t SrcLayoutOrder_ = 0;
  SwrContext* Swr_ = nullptr;
  AVCodecContext* Decoder_ = nullptr;
  int32_t DecoderIndex_ = -1;
  AVFrame* Frame_ = nullptr;
  int32_t DecodedFrames_ = 0;
  bool End_ = false;
  bool LoggedCap_ = false;
};

}  // namespace media
