#include "publish/audio/ffmpeg_audio_converter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <utility>

#include "core/exceptions.h"
#include "core/log.h"
#include "media/ffmpeg_entries.h"
#include "media/ffmpeg_loader.h"

namespace publish {

using media::FF;

namespace {

// Our speaker bit i is FFmpeg's bit kSpeakerToFF[i].
constexpr int kSpeakerCount = 25;
constexpr int kSpeakerToFF[kSpeakerCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                             13, 14, 15, 16, 17, 29, 30, 31, 32, 33, 34, 35};

// swresample takes no more channels than this.
constexpr int32_t kMaxChannels = 64;

void Log(const core::UString& Message) { core::GetLog()->Add(Message); }

bool IsPlanar(const TAudioFormat& Format) { return (Format.Flags & afPlanar) != 0; }

// The FFmpeg layout of Format: its speakers, or the usual layout of its
// channel count when it names none. False when the mask names another
// number of channels than the format has.
bool LayoutOf(const TAudioFormat& Format, AVChannelLayout& Layout) {
  Layout = {};
  if (Format.Channels < 1 || Format.Channels > kMaxChannels) return false;
  const uint64_t Mask = LayoutFromChannelMask(Format);
  if (Mask == 0) {
    FF.av_channel_layout_default(&Layout, Format.Channels);
    return Layout.nb_channels == Format.Channels;
  }
  if (std::popcount(Mask) != Format.Channels) return false;
  Layout.order = AV_CHANNEL_ORDER_NATIVE;
  Layout.nb_channels = Format.Channels;
  Layout.u.mask = Mask;
  return true;
}

// Whether the resampler can take the pair at all (formats, layouts).
bool Convertible(const TAudioFormat& From, const TAudioFormat& To) {
  if (IsPlanar(From) || IsPlanar(To)) return false;
  if (SampleFormatToFF(From.Bits, From.Flags) < 0 || SampleFormatToFF(To.Bits, To.Flags) < 0) return false;
  AVChannelLayout Layout;
  return LayoutOf(From, Layout) && LayoutOf(To, Layout);
}

}  // namespace

int32_t SampleFormatToFF(int32_t Bits, uint8_t Flags) {
  const bool Planar = (Flags & afPlanar) != 0;
  int32_t Interleaved = -1;
  if (Flags & afFloat) {
    if (Bits == 32) Interleaved = AV_SAMPLE_FMT_FLT;
    if (Bits == 64) Interleaved = AV_SAMPLE_FMT_DBL;
  } else if (Flags & afSigned) {
    if (Bits == 16) Interleaved = AV_SAMPLE_FMT_S16;
    if (Bits == 32) Interleaved = AV_SAMPLE_FMT_S32;
    if (Bits == 64) Interleaved = AV_SAMPLE_FMT_S64;
  } else if (Bits == 8) {
    Interleaved = AV_SAMPLE_FMT_U8;
  }
  if (Interleaved < 0 || !Planar) return Interleaved;
  switch (Interleaved) {
    case AV_SAMPLE_FMT_FLT:
      return AV_SAMPLE_FMT_FLTP;
    case AV_SAMPLE_FMT_DBL:
      return AV_SAMPLE_FMT_DBLP;
    case AV_SAMPLE_FMT_S16:
      return AV_SAMPLE_FMT_S16P;
    case AV_SAMPLE_FMT_S32:
      return AV_SAMPLE_FMT_S32P;
    case AV_SAMPLE_FMT_S64:
      return AV_SAMPLE_FMT_S64P;
    default:
      return AV_SAMPLE_FMT_U8P;
  }
}

TSampleFormat SampleFormatFromFF(int32_t Number) {
  switch (Number) {
    case AV_SAMPLE_FMT_U8:
      return {8, 0};
    case AV_SAMPLE_FMT_S16:
      return {16, afSigned};
    case AV_SAMPLE_FMT_S32:
      return {32, afSigned};
    case AV_SAMPLE_FMT_FLT:
      return {32, afSigned | afFloat};
    case AV_SAMPLE_FMT_DBL:
      return {64, afSigned | afFloat};
    case AV_SAMPLE_FMT_U8P:
      return {8, afPlanar};
    case AV_SAMPLE_FMT_S16P:
      return {16, afSigned | afPlanar};
    case AV_SAMPLE_FMT_S32P:
      return {32, afSigned | afPlanar};
    case AV_SAMPLE_FMT_FLTP:
      return {32, afSigned | afFloat | afPlanar};
    case AV_SAMPLE_FMT_DBLP:
      return {64, afSigned | afFloat | afPlanar};
    case AV_SAMPLE_FMT_S64:
      return {64, afSigned};
    case AV_SAMPLE_FMT_S64P:
      return {64, afSigned | afPlanar};
    default:
      return {};
  }
}

uint64_t LayoutFromChannelMask(const TAudioFormat& Format) {
  uint64_t Layout = 0;
  for (int I = 0; I < kSpeakerCount; ++I)
    if (uint32_t(Format.ChannelMask) & (1u << I)) Layout |= uint64_t(1) << kSpeakerToFF[I];
  return Layout;
}

TChannelCount ChannelMaskFromLayout(uint64_t Layout) {
  TChannelCount Result;
  for (int I = 0; I < kSpeakerCount; ++I)
    if (Layout & (uint64_t(1) << kSpeakerToFF[I])) {
      Result.Mask |= int32_t(1u << I);
      ++Result.Channels;
    }
  return Result;
}

bool FFmpegAvailable() { return media::LoadFFmpegLibraries(); }

TFFMpegAudioConverter::TFFMpegAudioConverter(core::TRef<TAudioSource> Source, const TAudioFormat& Format)
    : TBlockAudioSource(Format, Source ? Source->Duration() : 0.0), Source_(std::move(Source)) {
  XYL_ASSERT(Source_, "TFFMpegAudioConverter: no source");
  XYL_ASSERT(FFmpegAvailable(), "FFMpegDll2 not Inited");
  const int32_t From = Source_->Format().SampleRate, To = Format.SampleRate;
  if (From < 1 || To < 1) {
    // A rate of 0: no data, and so a size of 0.
    SetDuration(0);
    return;
  }
  const int32_t G = std::gcd(From, To);
  SourcePart_ = From / G;
  TargetPart_ = To / G;
  // The size is what the source's whole size converts to (the rounding of
  // the target rate x the duration may differ by a frame): a reader of Size
  // bytes gets them all.
  const int64_t SourceFrames = Source_->BlockAlign() > 0 ? Source_->Size() / Source_->BlockAlign() : 0;
  SetDuration(double(ScaledFrames(SourceFrames)) * 1000.0 / To);
  const int64_t N = 1023 / TargetPart_ + 1;
  const int64_t InBytes = N * SourcePart_ * Source_->BlockAlign();
  const int64_t OutBytes = N * TargetPart_ * BlockAlign();
  if (InBytes < 1 || OutBytes < 1 || InBytes > kMaxBlockBytes || OutBytes > kMaxBlockBytes) {
    Log(u"Audio conversion: the rate ratio gives blocks too large.");
    return;
  }
  InBlockFrames_ = int32_t(N * SourcePart_);
  OutBlockFrames_ = int32_t(N * TargetPart_);
  InBlockBytes_ = int32_t(InBytes);
  OutBlockBytes_ = int32_t(OutBytes);
  if (!MakeResampler() || !Prime()) FreeBuffers();
}

bool TFFMpegAudioConverter::Prime() {
  // A block of silence before the sound gives the filter a quiet history, as
  // if the sound were preceded by silence. Its output is the length of the
  // block at the target rate exactly; what the resampler holds back of it
  // comes first in the next output and is dropped there.
  std::memset(InBuffer_, 0, size_t(InBlockBytes_));
  const uint8_t* In = InBuffer_;
  const int N = FF.swr_convert(Swr_, &OutBuffer_, OutBlockFrames_, &In, InBlockFrames_);
  if (N < 0) {
    Log(u"swr_convert(audio) failed");
    return false;
  }
  DropFrames_ = OutBlockFrames_ - N;
  return true;
}

bool TFFMpegAudioConverter::MakeResampler() {
  InBuffer_ = static_cast<uint8_t*>(FF.av_realloc(InBuffer_, size_t(InBlockBytes_)));
  OutBuffer_ = static_cast<uint8_t*>(FF.av_realloc(OutBuffer_, size_t(OutBlockBytes_)));
  if (!InBuffer_ || !OutBuffer_) return false;
  const TAudioFormat& From = Source_->Format();
  const TAudioFormat& To = Format();
  AVChannelLayout InLayout, OutLayout;
  if (!LayoutOf(From, InLayout) || !LayoutOf(To, OutLayout)) return false;
  const int32_t InFormat = SampleFormatToFF(From.Bits, From.Flags);
  const int32_t OutFormat = SampleFormatToFF(To.Bits, To.Flags);
  if (InFormat < 0 || OutFormat < 0) return false;
  return OpenResampler(Swr_, OutLayout, OutFormat, To.SampleRate, InLayout, InFormat, From.SampleRate);
}

bool OpenResampler(SwrContext*& Swr, AVChannelLayout& Out, int32_t OutFormat, int32_t OutRate,
                   AVChannelLayout& In, int32_t InFormat, int32_t InRate) {
  if (FF.swr_alloc_set_opts2(&Swr, &Out, AVSampleFormat(OutFormat), OutRate, &In, AVSampleFormat(InFormat), InRate,
                             0, nullptr) < 0 ||
      !Swr) {
    Log(u"Cannot create audio resample context.");
    return false;
  }
  if (FF.swr_init(Swr) < 0) {
    Log(u"Cannot initialize audio resample context.");
    FF.swr_free(&Swr);
    return false;
  }
  return true;
}

void TFFMpegAudioConverter::FreeBuffers() {
  if (Swr_) FF.swr_free(&Swr_);
  Swr_ = nullptr;
  if (InBuffer_) FF.av_free(InBuffer_);
  if (OutBuffer_) FF.av_free(OutBuffer_);
  InBuffer_ = OutBuffer_ = nullptr;
}

void TFFMpegAudioConverter::Dispose() {
  FreeBuffers();
  Source_.Reset();
  TBlockAudioSource::Dispose();
}

int32_t TFFMpegAudioConverter::ReadInputFrames() {
  const int32_t Align = Source_->BlockAlign();
  int32_t Got = 0;
  // A source may deliver less than asked before its end: the block is filled
  // up, so that only the last block is short.
  while (Got < InBlockBytes_) {
    const int32_t N = Source_->Read(InBuffer_ + Got, InBlockBytes_ - Got);
    if (N <= 0) break;
    Got += N;
  }
  // Nothing of an earlier block may reach the resampler: a short last block
  // and a part of a frame at its end are silence.
  const int32_t Frames = Got / Align;
  std::memset(InBuffer_ + size_t(Frames) * Align, 0, size_t(InBlockBytes_ - Frames * Align));
  return Frames;
}

int64_t TFFMpegAudioConverter::ExpectedOutputFrames() const { return ScaledFrames(InputFrames_); }

int64_t TFFMpegAudioConverter::ScaledFrames(int64_t InputFrames) const {
  const __int128 Scaled = __int128(InputFrames) * TargetPart_;
  int64_t Whole = int64_t(Scaled / SourcePart_);
  const int64_t Rest = int64_t(Scaled % SourcePart_);
  if (2 * Rest > SourcePart_ || (2 * Rest == SourcePart_ && (Whole & 1))) ++Whole;
  return Whole;
}

int32_t TFFMpegAudioConverter::Deliver(int32_t N, const uint8_t*& Block) {
  const int32_t Skip = int32_t(std::min<int64_t>(DropFrames_, N));
  DropFrames_ -= Skip;
  N -= Skip;
  if (SourceEnded_) N = int32_t(std::clamp<int64_t>(ExpectedOutputFrames() - OutputFrames_, 0, N));
  OutputFrames_ += N;
  Block = OutBuffer_ + size_t(Skip) * BlockAlign();
  return N * BlockAlign();
}

int32_t TFFMpegAudioConverter::Convert(int32_t Frames, const uint8_t*& Block) {
  const uint8_t* In = InBuffer_;
  const int N = FF.swr_convert(Swr_, &OutBuffer_, OutBlockFrames_, Frames > 0 ? &In : nullptr, Frames);
  if (N < 0) {
    Log(u"swr_convert(audio) failed");
    return -1;
  }
  return Deliver(N, Block);
}

int32_t TFFMpegAudioConverter::GetNextBlock(const uint8_t*& Block) {
  Block = nullptr;
  if (!Swr_ || Drained_) return 0;
  while (!SourceEnded_) {
    const int32_t Frames = ReadInputFrames();
    if (Frames <= 0) {
      SourceEnded_ = true;
      break;
    }
    InputFrames_ += Frames;
    // The resampler may give fewer frames than the block's share (it keeps a
    // few for its filter) or hold some back when the room is full; both come
    // out later. A block that gives nothing yet (a tiny one) is followed by
    // the next.
    const int32_t Bytes = Convert(Frames, Block);
    if (Bytes < 0) {
      Drained_ = true;
      return 0;
    }
    if (Bytes > 0) return Bytes;
  }
  // The source has ended. Silence after it runs the filter out, as silence
  // before it ran the filter in; the output is cut at the length the input
  // calls for, and should the resampler give less, silence makes it up.
  while (OutputFrames_ < ExpectedOutputFrames() && RunOutBlocks_ < kRunOutBlocks) {
    ++RunOutBlocks_;
    std::memset(InBuffer_, 0, size_t(InBlockBytes_));
    const int32_t Bytes = Convert(RunOutBlocks_ < kRunOutBlocks ? InBlockFrames_ : 0, Block);
    if (Bytes < 0) break;
    if (Bytes > 0) return Bytes;
  }
  const int64_t Missing = ExpectedOutputFrames() - OutputFrames_;
  if (Missing <= 0) {
    Drained_ = true;
    Block = nullptr;
    return 0;
  }
  const int32_t Pad = int32_t(std::min<int64_t>(Missing, OutBlockFrames_));
  std::memset(OutBuffer_, 0, size_t(Pad) * BlockAlign());
  OutputFrames_ += Pad;
  Block = OutBuffer_;
  return Pad * BlockAlign();
}

core::TRef<TAudioSource> CreateFFmpegConverter(core::TRef<TAudioSource> Source, const TAudioFormat& Format) {
  if (!Source || !FFmpegAvailable() || !Convertible(Source->Format(), Format)) return nullptr;
  core::TRef<TFFMpegAudioConverter> Converter = core::New<TFFMpegAudioConverter>(std::move(Source), Format);
  // A rate of 0 makes a converter that delivers nothing, as asked; a
  // resampler that could not be made is a failure.
  const bool Silent = Converter->SourcePart() == 0;
  if (!Converter->Ready() && !Silent) return nullptr;
  return Converter;
}

void StartFFmpegAudioConverterUnit() {
  AudioConverterFactory = CreateFFmpegConverter;
  AudioConverterFactoryEntry.MarkInstalled();
}

}  // namespace publish
