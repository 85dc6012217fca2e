// Video decoding through FFmpeg: TFFMpegVideo picks the first video stream of
// a container (TFFAVStream), opens a decoder for it (VA-API hardware decoding
// where the machine has a device, else software), decodes frames with their
// times, seeks to a time, and describes the stream (TVideoStreamInfo).
//
// Times are microseconds from the stream's start; kNoPts when unknown.
// Threads: one object is used by one thread at a time; objects may be created
// and freed on any thread.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "media/ffmpeg_stream.h"

struct AVFrame;

namespace media {

struct TRational {
  int32_t num = 0, den = 1;
};

// What a video stream is; the defaults describe an absent stream.
struct TVideoStreamInfo {
  core::UString Language;   // metadata tag "language"
  int32_t CodecId = 0;      // FFmpeg codec id
  core::UString CodecName;  // CodecDisplayName
  // Raw values in the stream's time base and the same in µs (µs only when
  // the raw value is known).
  int64_t StartTime = -1, StartTimeUs = -1, Duration = -1, DurationUs = -1;
  int32_t BitRate = -1, Height = -1, Width = -1;
  float SampleAspect = -1, DisplayAspect = -1;
  TRational SampleAspectRatio, DisplayAspectRatio;
  int32_t PixelFormat = -1;  // FFmpeg pixel format
  TRational FrameRate;
  bool IsBGRA = false;
  int32_t Rotation = 0;  // 0..359 degrees clockwise to turn upright
};

// The minimum time that makes any decoded frame current, and the one that
// makes none current (the frame is decoded and skipped).
constexpr int64_t kTakeAnyFrame = -2147483647;
constexpr int64_t kSkipFrame = 2147483647;

class TFFMpegVideo : public core::TRefObject {
 public:
  TFFMpegVideo();

  // Opens the container over Source (borrowed; it must outlive the video or
  // the next Close). The stream facts are refreshed also after a failure.
  bool Open(core::TStream* Source, const core::UString& FileName);
  void Close();

  // Index -1: the selected stream, else the first video stream. Answers the
  // stream now selected, or -1 (logged) for a missing or non-video stream.
  int32_t SelectVideoStream(int32_t Index);
  // Decodes the next frame; it becomes current when its time is at least
  // Minimum µs (kTakeAnyFrame: any frame). True also when the frame was
  // decoded but skipped (then CurrentFrame is nil). False at the end or on an
  // error; EndOfVideo tells the end.
  bool DecodeFrame(int64_t Minimum);
  // Seeks to Target µs and decodes up to the frame shown at that time.
  bool SeekTo(int64_t Target);

  TVideoStreamInfo GetVideoStreamInfo(int32_t Index) const;
  TFileStreamInfo GetFileStreamInfo() const { return Stream_->GetFileStreamInfo(); }
  // H.264, VP9 or HEVC of more than 30000000 pixels per second.
  bool IsHeavyStream() const;
  bool IsMultiThreadCodec() const;
  bool IsEndOfStream() const { return Stream_->EndOfStream(); }

  int32_t StreamCount() const { return StreamCount_; }
  int32_t VideoStreamCount() const { return VideoStreamCount_; }
  int64_t FileDuration() const { return FileDuration_; }
  int32_t FrameCount() const { return FrameCount_; }
  const TVideoStreamInfo& Info() const { return Info_; }
  // The current frame (nil when the last decode made none current); its
  // planes are valid until the next decode, seek or close.
  AVFrame* CurrentFrame() const { return Current_; }
  int32_t FramePixelFormat() const { return FramePixelFormat_; }
  bool FrameInterlaced() const { return FrameInterlaced_; }
  bool FrameTopFieldFirst() const { return FrameTopFieldFirst_; }
  bool FrameFactsValid() const { return FrameFactsValid_; }
  int64_t LastFrameTime() const { return LastFrameTime_; }
  bool EndOfVideo() const { return End_; }
  // Whether hardware decoding is in effect for the open decoder.
  bool HardwareInEffect() const { return HwInEffect_; }

  // Set before the first decode after an open.
  int32_t RequestedThreads = 1;
  bool HardwareRequested = false;
  // The most frames one SeekTo decodes: a stream whose times never reach the
  // target (or a key frame far before it) must not keep the caller busy for
  // the whole file. SeekTo then succeeds with no current frame.
  int32_t MaxSeekDecodes = 1 << 16;

 protected:
  void Dispose() override;

 private:
  AVCodecContext* OpenVideoDecoder(int32_t Index);
  // Selects the stream and opens its decoder at the first use after an open.
  bool EnsureDecoder();
  void CloseDecoder();
  void ResetFrameState();
  void RefreshFacts();
  void TakeHardwareRequest();
  // One seek to From, then decoding up to the frame shown at Target;
  // FirstPast tells whether the first frame decoded lay past Target;
  // Decodes counts on from the tries before.
  bool SeekAndDecode(int64_t From, int64_t Target, int64_t Step, int32_t& Decodes, bool& FirstPast);
  int64_t FrameTimeUs(const AVFrame* Frame);

  core::TRef<TFFAVStream> Stream_;
  int32_t StreamCount_ = 0, VideoStreamCount_ = 0, FirstVideoStream_ = -1;
  int32_t Selected_ = -1, SeekIndex_ = -1;
  int64_t FileDuration_ = -1;
  int32_t FrameCount_ = 0;
  TVideoStreamInfo Info_;
  TRational TimingRate_;
  AVCodecContext* Decoder_ = nullptr;
  int32_t DecoderIndex_ = -1;
  bool HwInEffect_ = false, HwTaken_ = false;
  AVFrame* Decoded_ = nullptr;
  AVFrame* Transfer_ = nullptr;
  AVFrame* Current_ = nullptr;
  int32_t FramePixelFormat_ = -1;
  bool FrameInterlaced_ = false, FrameTopFieldFirst_ = false, FrameFactsValid_ = false;
  int64_t LastFrameTime_ = kNoPts;
  bool End_ = false;
};

// Creates the process's hardware decoding device once (VA-API); without one
// every decoder runs in software. Run by LoadFFmpegLibraries.
void SetupHardwareDecoding();
// Whether the set-up found a device.
bool HardwareDecodingAvailable();

}  // namespace media
