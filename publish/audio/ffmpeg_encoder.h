// The FFmpeg encoder driver: TFFEncoder turns the frames and PCM its owner
// hands it through callbacks into one output file. The container follows
// the file name's extension; one video and/or one audio encoder is opened by
// FFmpeg encoder name with a fixed set of settings plus free option texts
// (command_line.h); the file is written through the caller's TStream.
// TFFAudioResampler converts the supplied PCM to the audio encoder's sample
// format. TAVEncodeHelper binds a PCM source and a decoded video to an
// encoder's callbacks.
//
// Failures are logged as one line each (GetLog) and answered as false.
// Threads: an encoder is used by one thread at a time; the callbacks run on
// that thread, inside Encode.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "publish/audio/audio_source.h"
#include "publish/audio/command_line.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;
struct SwrContext;

namespace media {
class TFFMpegVideo;
}

namespace publish {

class TFFAudioResampler : public core::TRefObject {
 public:
  TFFAudioResampler();

  // FFmpeg layout masks, rates, channel counts and sample formats; Init
  // makes a layout of 0 into 3 (stereo), 0 channels into 2, a rate of 0 into
  // 44100, an input format of -1 into 1 (s16), an output format of -1 into
  // 8 (fltp).
  int64_t InChannelLayout = 0, OutChannelLayout = 0;
  int32_t InSampleRate = 0, InChannels = 0, InSampleFormat = -1;
  int32_t OutSampleRate = 0, OutChannels = 0, OutSampleFormat = -1;
  AVFrame* OutFrame = nullptr;      // borrowed: the encoder's audio frame
  const uint8_t* Input = nullptr;   // one interleaved buffer of OutFrame's sample count

  // False when a context exists already, no output frame is set, the input
  // format is planar, the input rate is not the output rate (one
  // input frame of samples must fill one output frame), or the context
  // cannot be made.
  bool Init();
  // Converts one output frame's worth of Input into OutFrame; the bytes made,
  // 0 on failure.
  int32_t Resample();

 protected:
  void Dispose() override;

 private:
  SwrContext* Swr_ = nullptr;
};

// The B-frames an encoder named Codec opens with, given MaxBFrames and the
// video option text (before its own "-bf"): at least 3 for libx264 with a
// "-preset" of medium, slow, slower, veryslow or placebo, as x264's presets
// have them; else MaxBFrames.
int32_t PresetBFrames(const core::UString& Codec, const TCommandLine* VideoOptions, int32_t MaxBFrames);

class TFFEncoder : public core::TRefObject {
 public:
  enum : uint8_t { modeVideo = 0, modeAudio = 1, modeBoth = 2 };

  TFFEncoder();

  // Settings, set between construction and CreateFile.
  core::UString VideoCodec;  // FFmpeg encoder name ("libx264", "h264_nvenc" ...); empty: not set
  int32_t Width = 0, Height = 0;  // pixels
  int32_t VideoBitRate = 0;       // bit/s; 0: the encoder's default
  // The wanted FFmpeg pixel format (0 yuv420p, 23 nv12). A codec that does
  // not take it gets the first of yuv420p, nv12, yuv422p, yuv444p it takes
  // (huffyuv: yuv422p); VideoFrame()->format tells which.
  int32_t PixelFormat = 0;
  // The matrix the frames' YCbCr was made with, 601 or 709 (anything else
  // reads as 709); the stream is tagged so (limited range).
  int32_t ColorMatrix = 709;
  // B-frames at most. libx264 with an option text naming x264's preset
  // "medium" or a slower one gets at least the 3 of that preset (an option
  // "-bf" in the text still has the last word); every other codec and
  // preset keeps this value.
  int32_t MaxBFrames = 0;
  // One frame lasts TimeBaseNum / TimeBaseDen s (29.97 fps: 1001/30000).
  int32_t TimeBaseNum = 1, TimeBaseDen = 25;
  core::UString AudioCodec;  // "libmp3lame", "aac" ...; empty: not set
  int32_t AudioBitRate = 0;  // bit/s
  int32_t SampleRate = 44100;
  int32_t ChannelLayout = 3;  // FFmpeg layout bits of the output
  // The PCM OnGetAudio delivers: FFmpeg layout, rate, channels, sample format.
  int64_t InChannelLayout = 3;
  int32_t InSampleRate = 44100, InChannels = 2, InSampleFormat = 1;

  // Fills Frame (the encoder's own, in PixelFormat and the frame size) with
  // picture FrameNumber (0 first); false when there is none.
  std::function<bool(TFFEncoder& Encoder, AVFrame* Frame, int32_t FrameNumber)> OnGetVideoFrame;
  // Fills ByteCount bytes of PCM in the In... format; the bytes filled (a
  // short count is padded with silence), negative on failure.
  std::function<int32_t(TFFEncoder& Encoder, uint8_t* Buffer, int32_t ByteCount)> OnGetAudio;

  // Opens the output on Stream (borrowed; kept alive by the caller until
  // CloseFile); FileName gives the container by its extension. Mode: modeVideo,
  // modeAudio or modeBoth. False when a step fails (logged); the encoder is
  // then closed by CloseFile or its release.
  bool CreateFile(core::TStream* Stream, const core::UString& FileName, const core::UString& VideoOptions,
                  const core::UString& AudioOptions, uint8_t Mode, bool WriteHeader);
  // One step: the next video frame or audio frame, whichever stream is
  // behind. False when the video has no further frame, the audio cannot be
  // had, or encoding or writing failed.
  bool Encode();
  // Sends one frame (nil: flushes) and writes what comes out. False also
  // when no header was written (CreateFile's WriteHeader false): nothing is
  // encoded then. A stream flushed to its end is not flushed again by
  // CloseFile.
  bool EncodeVideoEx(AVFrame* Frame);
  bool EncodeAudioEx(AVFrame* Frame);
  // Flushes the streams that started, writes the trailer when asked and the
  // encoders opened, and frees everything; nothing when not open. False when
  // flushing or the trailer failed (the file is then not whole).
  bool CloseFile(bool WriteTrailer);

  bool Opened() const { return Opened_; }
  AVFrame* VideoFrame() const { return VideoFrame_; }
  AVFrame* AudioFrame() const { return AudioFrame_; }
  // The encoder contexts while open (nil otherwise), for the owner's and the
  // tests' questions.
  AVCodecContext* VideoContext() const { return VideoCtx_; }
  AVCodecContext* AudioContext() const { return AudioCtx_; }
  // Video packets written to the last output (also after CloseFile).
  int32_t VideoPacketCount() const { return VideoPackets_; }

  // The size of the custom I/O buffer.
  static constexpr int32_t kIOBufferSize = 32832;

 protected:
  void Dispose() override;

 private:
  bool SetUpOutput();
  bool OpenVideo();
  bool OpenAudio();
  void ApplyOptions(AVCodecContext* Context, const TCommandLine* Options, bool Video);
  bool FillAudio();
  bool VideoStep();
  bool AudioStep();
  // Whether the video sent so far reaches past the audio sent so far.
  bool VideoAhead() const;
  bool WritePacket(AVStream* Stream, AVCodecContext* Context, bool Video);
  // Whether the header was written (logged when not).
  bool HeaderBeforePackets() const;
  void FreeAll();

  core::TStream* Stream_ = nullptr;
  core::UString FileName_;
  uint8_t Mode_ = modeBoth;
  bool Opened_ = false, HeaderWritten_ = false;
  AVFormatContext* Format_ = nullptr;
  AVIOContext* IO_ = nullptr;
  AVStream* VideoStream_ = nullptr;
  AVCodecContext* VideoCtx_ = nullptr;
  AVFrame* VideoFrame_ = nullptr;
  AVPacket* VideoPacket_ = nullptr;
  bool VideoError_ = false, VideoStarted_ = false;
  int64_t LastVideoTime_ = 0;
  int32_t VideoFrames_ = 0, VideoPackets_ = 0;
  AVStream* AudioStream_ = nullptr;
  AVCodecContext* AudioCtx_ = nullptr;
  AVFrame* AudioFrame_ = nullptr;
  AVPacket* AudioPacket_ = nullptr;
  bool AudioError_ = false, AudioStarted_ = false;
  int64_t LastAudioTime_ = 0;
  int32_t AudioFrames_ = 0, AudioFrameBytes_ = 0;
  core::TRef<TFFAudioResampler> Resampler_;
  uint8_t* AudioInput_ = nullptr;  // av_realloc
  int32_t AudioInputSize_ = 0;
  core::TRef<TCommandLine> VideoOptions_, AudioOptions_;
};

class TAVEncodeHelper : public core::TRefObject {
 public:
  TAVEncodeHelper();
  ~TAVEncodeHelper() override;
  // Each replaces (and releases) the object held before.
  void SetAudio(core::TRef<TAudioSource> Source) { Audio_ = std::move(Source); }
  void SetVideo(core::TRef<media::TFFMpegVideo> Video);
  // Fills the encoder's In... settings and both callbacks, which read this
  // helper: it must live while the encoder encodes. The source is
  // converted to the encoder's sample rate first; false (logged "Error Set
  // Audio Format") when it cannot be, and the source stays as it was.
  bool Attach(TFFEncoder& Encoder);
  TAudioSource* Audio() const { return Audio_.Get(); }

 protected:
  void Dispose() override;

 private:
  bool NextVideoFrame(AVFrame* Frame);
  // The audio callback: the bytes read (0 past the source's size, as
  // without a source), -1 (logged) when the source failed or ended before
  // its size.
  int32_t ReadAudio(uint8_t* Buffer, int32_t Count);

  core::TRef<TAudioSource> Audio_;
  core::TRef<media::TFFMpegVideo> Video_;
};

}  // namespace publish
