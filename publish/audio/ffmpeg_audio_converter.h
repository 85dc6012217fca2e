// Format conversion of PCM sources through swresample, and the translations
// between TAudioFormat and FFmpeg's sample formats and channel layouts that
// the encoder driver shares.
//
// TFFMpegAudioConverter reads its source in blocks sized by the reduced rate
// ratio (44100 to 48000 Hz: 1029 frames in, up to 1120 out) and hands out
// what the resampler gives. The sound is taken as preceded and followed by
// silence: the output holds round(input frames x target rate / source rate)
// frames (halves to even), aligned with the input (no added delay). Size()
// is that length for the source's whole size (the duration follows it, so
// it may differ from the source's by part of a frame); a converter that
// delivers nothing (a rate of 0) has the size 0.
//
// The FFmpeg libraries are bound at run time (media/ffmpeg_loader.h); no
// FFmpeg header is needed here. Threads: as every source, one reader at a
// time.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "publish/audio/audio_source.h"

struct SwrContext;
struct AVChannelLayout;

namespace publish {

struct TSampleFormat {
  int32_t Bits = 0;
  uint8_t Flags = 0;
};

struct TChannelCount {
  int32_t Channels = 0;
  int32_t Mask = 0;
};

// The FFmpeg sample format number of Bits and Flags, or -1 when FFmpeg has
// none (24-bit samples, unsigned 16-bit, ...).
int32_t SampleFormatToFF(int32_t Bits, uint8_t Flags);
// Bits and Flags of an FFmpeg sample format number; {0, 0} for an unknown one.
TSampleFormat SampleFormatFromFF(int32_t Number);
// The FFmpeg channel-layout mask of Format's speaker bits (bits 0..17 keep
// their place, bits 18..24 go to FFmpeg's bits 29..35).
uint64_t LayoutFromChannelMask(const TAudioFormat& Format);
// The speaker bits of an FFmpeg layout mask and their number (FFmpeg bits
// without a speaker bit of ours are dropped).
TChannelCount ChannelMaskFromLayout(uint64_t Layout);

// Makes and initialises Swr to convert In (layout, FFmpeg sample format
// number, rate in Hz) to Out. Logs and answers false (Swr nil) when FFmpeg
// refuses either step.
bool OpenResampler(SwrContext*& Swr, AVChannelLayout& Out, int32_t OutFormat, int32_t OutRate,
                   AVChannelLayout& In, int32_t InFormat, int32_t InRate);

// Whether the FFmpeg libraries are loaded (they are loaded on the first ask).
bool FFmpegAvailable();

class TFFMpegAudioConverter : public TBlockAudioSource {
 public:
  // Source: must not be nil (asserted). Ready() tells whether the resampler
  // could be made; a converter that is not ready delivers no data (as one
  // with a rate of 0 in either format).
  TFFMpegAudioConverter(core::TRef<TAudioSource> Source, const TAudioFormat& Format);

  bool Ready() const { return Swr_ != nullptr; }
  // The reduced rate ratio {source rate / g, target rate / g}.
  int32_t SourcePart() const { return SourcePart_; }
  int32_t TargetPart() const { return TargetPart_; }
  // Frames of one input block and room for one output block.
  int32_t InputBlockFrames() const { return InBlockFrames_; }
  int32_t OutputBlockFrames() const { return OutBlockFrames_; }
  TAudioSource* Source() const { return Source_.Get(); }

  // Blocks above this many bytes are refused (a rate pair whose reduced parts
  // are huge); the converter then is not ready.
  static constexpr int64_t kMaxBlockBytes = int64_t(64) << 20;

 protected:
  int32_t GetNextBlock(const uint8_t*& Block) override;
  void Dispose() override;

 private:
  bool MakeResampler();
  // Converts a block of silence, whose output is dropped.
  bool Prime();
  // Converts Frames frames of the input buffer (0: drains the resampler) and
  // delivers the output; its byte count, or -1 when the resampler failed.
  int32_t Convert(int32_t Frames, const uint8_t*& Block);
  // Reads up to one input block; the whole frames read.
  int32_t ReadInputFrames();
  // Takes N converted frames: cut to what the input allows once it ended.
  int32_t Deliver(int32_t N, const uint8_t*& Block);
  // round(InputFrames_ x TargetPart / SourcePart), halves to even.
  int64_t ExpectedOutputFrames() const;
  // The same of InputFrames.
  int64_t ScaledFrames(int64_t InputFrames) const;
  void FreeBuffers();

  core::TRef<TAudioSource> Source_;
  int32_t SourcePart_ = 0, TargetPart_ = 0;
  int32_t InBlockFrames_ = 0, OutBlockFrames_ = 0;
  int32_t InBlockBytes_ = 0, OutBlockBytes_ = 0;
  uint8_t* InBuffer_ = nullptr;   // av_realloc
  uint8_t* OutBuffer_ = nullptr;  // av_realloc
  SwrContext* Swr_ = nullptr;
  int64_t InputFrames_ = 0, OutputFrames_ = 0;
  // Output frames still to drop: what the resampler held back of the
  // priming silence.
  int64_t DropFrames_ = 0;
  // Blocks of silence converted after the end (the last of them drains the
  // resampler instead).
  static constexpr int32_t kRunOutBlocks = 3;
  int32_t RunOutBlocks_ = 0;
  bool SourceEnded_ = false, Drained_ = false;
};

// The factory of ConvertAudioSource: nil when either format is planar, has
// no FFmpeg sample format, names another channel count in its mask than it
// has, when the source is nil, FFmpeg is missing or the resampler cannot be
// made.
core::TRef<TAudioSource> CreateFFmpegConverter(core::TRef<TAudioSource> Source, const TAudioFormat& Format);

// Installs CreateFFmpegConverter as the converter factory. A program calls it
// in its start list, before other threads run; nothing starts it on its own.
// Idempotent.
void StartFFmpegAudioConverterUnit();

}  // namespace publish
