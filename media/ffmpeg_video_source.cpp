/*
 * Serves a video's frames by index and copies the current one into YUV images or bitmaps. The
 * factory function builds a source, whose constructor opens the stream and decodes one frame
 * before the source counts as opened; a failed open passes the stream on to the factory installed
 * earlier. Seeking then either decodes forward or jumps by time, and the read methods hand the
 * planes of the decoder's current frame to the copy functions. These copy matching formats row by
 * row and send other formats through a convertor kept between calls. The sources share one atomic
 * count of hardware grants.
 */
#include "media/ffmpeg_video_source.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/log.h"
#include "core/monitors.h"
#include "core/sys_lock.h"
#include "core/utf8.h"
#include "graphics/raster/sys_bitmap.h"
#include "media/ffmpeg_entries.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_video.h"

namespace media {

namespace {

constexpr int32_t kMaxHardwareGrants = 10;
constexpr int32_t kMaxHardwareErrors = 5;
// Atomic because sources are created and freed on any thread. Each source with Hardware_ set
// accounts for one unit, which ReturnGrant gives back.
std::atomic<int32_t> g_HardwareGrants{0};
codecs::TFrameSourceFactory g_PreviousFactory = nullptr;

// Without a decoding device a grant would only be a claim: none is given.
bool TakeGrant() {
  if (!LoadFFmpegLibraries() || !HardwareDecodingAvailable()) return false;
  // Adds first and tests the result, so two threads can't both take the last grant. With 10 held,
  // the next caller gets 10 + 1 = 11, which is over the limit, and takes its unit back below.
  if (g_HardwareGrants.fetch_add(1) + 1 <= kMaxHardwareGrants) return true;
  g_HardwareGrants.fetch_sub(1);
  return false;
}

// The destination has one pointer per row, so its rows may lie anywhere in memory, while the
// source is one block with a fixed stride. Bytes is the used row length without padding. The row
// offset is computed in ptrdiff_t so that a large picture does not overflow int.
void CopyRows(uint8_t* const* DestRows, const uint8_t* Source, int SourceStride, int32_t Bytes,
              int32_t Rows) {
  for (int32_t Y = 0; Y < Rows; ++Y)
    std::memcpy(DestRows[Y], Source + ptrdiff_t(Y) * SourceStride, size_t(Bytes));
}

// Begins access to planes First..Last of Image; ends it again on every path.
class TPlaneAccess {
 public:
  TPlaneAccess(codecs::TYUVImage* Image, int32_t First, int32_t Last) : Image_(Image), First_(First) {
    for (int32_t I = First; I <= Last; ++I) {
      raster::TSysBitmap* Plane = Image->GetPlane(I);
      // Stops at the first plane that is refused. Complete_ stays false and Count_ covers just the
      // planes obtained, so End gives back those and no others.
      if (!Plane) return;
      Planes_[Count_++] = Plane;
    }
    Complete_ = true;
  }
  ~TPlaneAccess() { End(); }
  TPlaneAccess(const TPlaneAccess&) = delete;
  TPlaneAccess& operator=(const TPlaneAccess&) = delete;
  bool Complete() const { return Complete_; }
  raster::TSysBitmap* operator[](int32_t I) const { return Planes_[I]; }
  int32_t Count() const { return Count_; }
  // Ends the access; false when the image did not recognise a plane.
  bool End() {
    bool Ok = true;
    // Ok stands on the right of the && so that IsPlaneBitmap runs for every plane, even after one
    // has answered false.
    for (int32_t I = 0; I < Count_; ++I) Ok = Image_->IsPlaneBitmap(First_ + I, Planes_[I]) && Ok;
    // With the count at zero, the destructor's call after an explicit End does nothing, so no
    // plane is ended twice.
    Count_ = 0;
    return Ok;
  }

 private:
  codecs::TYUVImage* Image_;
  int32_t First_;
  raster::TSysBitmap* Planes_[3] = {};
  int32_t Count_ = 0;
  bool Complete_ = false;
};

bool PlaneFits(const raster::TSysBitmap* Plane, int32_t Width, int32_t Height, int32_t BytesPerPixel) {
  return Plane->Width() >= Width && Plane->Height() >= Height && Plane->BytesPerPixel() == BytesPerPixel;
}

// The 4:2:0 copy of planes Y, U, V given by Data/LineSize into the planes.
void CopyYuv420(const TPlaneAccess& Planes, const uint8_t* const Data[3], const int LineSize[3],
                int32_t Width, int32_t Height) {
  // Chroma has half the size, rounded up, so that an odd last column or row keeps its colour: 5 x
  // 3 luma pixels need 3 x 2 chroma samples.
  const int32_t CW = (Width + 1) / 2, CH = (Height + 1) / 2;
  CopyRows(Planes[0]->ScanLines().data(), Data[0], LineSize[0], Width, Height);
  CopyRows(Planes[1]->ScanLines().data(), Data[1], LineSize[1], CW, CH);
  CopyRows(Planes[2]->ScanLines().data(), Data[2], LineSize[2], CW, CH);
}

// NV12 keeps chroma in one plane of alternating U and V bytes. Sample X of a row has its U at byte
// 2X and its V at 2X + 1, so sample 3 comes from bytes 6 and 7.
void SplitNv12(const TPlaneAccess& Planes, const uint8_t* Chroma, int Stride, int32_t Width, int32_t Height) {
  const int32_t CW = (Width + 1) / 2, CH = (Height + 1) / 2;
  for (int32_t Y = 0; Y < CH; ++Y) {
    const uint8_t* Row = Chroma + ptrdiff_t(Y) * Stride;
    uint8_t* U = Planes[1]->ScanLines8(Y);
    uint8_t* V = Planes[2]->ScanLines8(Y);
    for (int32_t X = 0; X < CW; ++X) {
      U[X] = Row[2 * X];
      V[X] = Row[2 * X + 1];
    }
  }
}

bool ConvertIntoYuvPlanes(const TPlaneAccess& Planes, const TFramePlanes& Frame, int32_t Format,
                          core::TRef<TFFVideoFormatConvertor>& Slot) {
  if (!Slot) Slot = core::New<TFFVideoFormatConvertor>(AV_PIX_FMT_YUV420P, SWS_BICUBIC);
  // With a nonzero pitch in all three planes, swscale can write straight into the image from the
  // first row's address. Otherwise the result goes through the convertor's own picture and is
  // copied row by row.
  const bool Direct = Planes[0]->Pitch() && Planes[1]->Pitch() && Planes[2]->Pitch();
  if (Direct) {
    Slot->UseExternalPicture(Frame.Width, Frame.Height);
    // Set again for each frame, since the convertor keeps raw pointers and would otherwise write
    // into the planes of an earlier image.
    for (int32_t I = 0; I < 3; ++I) Slot->SetPlane(I, Planes[I]->ScanLines8(0), Planes[I]->Pitch());
    return Slot->ConvertPicture(Frame.Data, Frame.LineSize, Format);
  }
  if (!Slot->AllocPicture(Frame.Width, Frame.Height) ||
      !Slot->ConvertPicture(Frame.Data, Frame.LineSize, Format))
    return false;
  CopyYuv420(Planes, Slot->Planes(), Slot->LineSizes(), Frame.Width, Frame.Height);
  return true;
}

}  // namespace

int32_t HardwareGrantCount() { return g_HardwareGrants.load(); }

int32_t ClassifyAspect(float DisplayAspect) {
  if (DisplayAspect == 0) return 0;
  if (std::fabs(DisplayAspect - 1.7777777777777777) < 0.001) return 1;
  if (std::fabs(DisplayAspect - 1.3333333333333333) < 0.001) return 2;
  return 0;
}

// --- TFFVideoFormatConvertor ---

TFFVideoFormatConvertor::TFFVideoFormatConvertor(int32_t DestFormat, int32_t SwsFlags)
    : DestFormat_(DestFormat), SwsFlags_(SwsFlags) {}

void TFFVideoFormatConvertor::Dispose() {
  FreeBuffer();
  if (Context_) FF.sws_freeContext(Context_);
  Context_ = nullptr;
  TRefObject::Dispose();
}

// Planes_ keeps its old addresses, so the planes must be filled again, by AllocPicture or
// SetPlane, before the next conversion.
void TFFVideoFormatConvertor::FreeBuffer() {
  if (Buffer_) FF.av_free(Buffer_);
  Buffer_ = nullptr;
  Capacity_ = 0;
}

bool TFFVideoFormatConvertor::AllocPicture(int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) return false;
  if (Buffer_ && Width == Width_ && Height == Height_) return true;
  // The alignment of 32 pads each line, so a line size may exceed the row's pixels: 100 BGRA
  // pixels take 400 bytes in a line of 416. The call that fills the planes below must use the same
  // alignment, or the lines would not match the allocated size.
  const int Needed = FF.av_image_get_buffer_size(AVPixelFormat(DestFormat_), Width, Height, 32);
  if (Needed <= 0) return false;
  // The buffer only grows: a smaller picture reuses the larger block with new plane addresses and
  // line sizes.
  if (!Buffer_ || Capacity_ < Needed) {
    FreeBuffer();
    Buffer_ = static_cast<uint8_t*>(FF.av_malloc(size_t(Needed)));
    if (!Buffer_) return false;
    Capacity_ = Needed;
  }
  if (FF.av_image_fill_arrays(Planes_, LineSizes_, Buffer_, AVPixelFormat(DestFormat_), Width, Height, 32) <
      0)
    return false;
  Width_ = Width;
  Height_ = Height;
  // Makes the next ConvertPicture look up its scaling context again.
  SourceFormat_ = -1;
  return true;
}

// Drops the own buffer, so a later AllocPicture can't take its early return and leave the external
// planes in use. When the planes were external already and the size is the same, the scaling
// context is kept.
void TFFVideoFormatConvertor::UseExternalPicture(int32_t Width, int32_t Height) {
  if (Buffer_) {
    FreeBuffer();
  } else if (Width == Width_ && Height == Height_) {
    return;
  }
  Width_ = Width;
  Height_ = Height;
  SourceFormat_ = -1;
}

void TFFVideoFormatConvertor::SetPlane(int32_t Index, uint8_t* Data, int32_t LineSize) {
  if (Index < 0 || Index > 3) return;
  Planes_[Index] = Data;
  LineSizes_[Index] = LineSize;
}

bool TFFVideoFormatConvertor::ConvertPicture(const uint8_t* const SourcePlanes[4],
                                             const int SourceLineSizes[4], int32_t SourceFormat) {
  if (SourceFormat < 0 || Width_ <= 0 || Height_ <= 0) return false;
  // The context is looked up again only when the format or size changed, or when the last lookup
  // failed. sws_getCachedContext takes over the old context, reusing or freeing it, so its result
  // must replace Context_ even when that is null.
  if (SourceFormat != SourceFormat_ || Width_ != SourceWidth_ || Height_ != SourceHeight_ || !Context_) {
    Context_ =
        FF.sws_getCachedContext(Context_, Width_, Height_, AVPixelFormat(SourceFormat), Width_, Height_,
                                AVPixelFormat(DestFormat_), SwsFlags_, nullptr, nullptr, nullptr);
    SourceFormat_ = SourceFormat;
    SourceWidth_ = Width_;
    SourceHeight_ = Height_;
  }
  if (!Context_) return false;
  // sws_scale answers the number of rows written; zero or a negative value counts as failure.
  return FF.sws_scale(Context_, SourcePlanes, SourceLineSizes, 0, Height_, Planes_, LineSizes_) > 0;
}

// --- the copies ---

bool CopyFrameToYUV(codecs::TYUVImage* Image, bool Rgb, const TFramePlanes& Frame, int32_t Format,
                    core::TRef<TFFVideoFormatConvertor>& Slot) {
  if (Format < 0 || !Frame.Data || !Image) return false;
  // Rows are copied at the image's size: a frame of another size (a stream
  // that changed its size midway) would be read or written past its end.
  if (Frame.Width != Image->Width() || Frame.Height != Image->Height() || Frame.Width <= 0 ||
      Frame.Height <= 0)
    return false;
  const int32_t W = Frame.Width, H = Frame.Height;
  // Declared before Planes, so on an early return the plane access ends while the image is still
  // locked.
  core::TMonitorLock Guard(*Image);
  TPlaneAccess Planes(Image, Rgb ? 4 : 0, Rgb ? 4 : 2);
  if (!Planes.Complete()) return false;
  bool Ok;
  if (Rgb) {
    // An RGB image takes BGRA frames only; there is no conversion on this path.
    Ok = Format == AV_PIX_FMT_BGRA && PlaneFits(Planes[0], W, H, 4);
    if (Ok) CopyRows(Planes[0]->ScanLines().data(), Frame.Data[0], Frame.LineSize[0], W * 4, H);
  } else {
    const int32_t CW = (W + 1) / 2, CH = (H + 1) / 2;
    Ok = PlaneFits(Planes[0], W, H, 1) && PlaneFits(Planes[1], CW, CH, 1) && PlaneFits(Planes[2], CW, CH, 1);
    if (!Ok) {
    } else if (Format == AV_PIX_FMT_YUV420P) {
      // Full-range 4:2:0 (YUVJ420P) is not copied: the planes are studio
      // range, and the scaler maps it there as it does every other format.
      CopyYuv420(Planes, Frame.Data, Frame.LineSize, W, H);
    } else if (Format == AV_PIX_FMT_NV12) {
      CopyRows(Planes[0]->ScanLines().data(), Frame.Data[0], Frame.LineSize[0], W, H);
      SplitNv12(Planes, Frame.Data[1], Frame.LineSize[1], W, H);
    } else {
      Ok = ConvertIntoYuvPlanes(Planes, Frame, Format, Slot);
    }
  }
  // End comes first so that its answer counts together with the copy's: the result is true only
  // when both succeeded.
  return Planes.End() && Ok;
}

bool CopyFrameToBitmap(raster::TDirectBitmap* Bitmap, const TFramePlanes& Frame, int32_t Format,
                       core::TRef<TFFVideoFormatConvertor>& Slot) {
  if (!Bitmap || !Frame.Data || Format < 0) return false;
  const int32_t Bits = Bitmap->PixelFormat()->BitsPerPixel();
  if (Bits != 24 && Bits != 32) return false;
  if (Bitmap->Width() != Frame.Width || Bitmap->Height() != Frame.Height) return false;
  const int32_t Dest = Bits == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
  // The destination format is fixed per convertor, so a switch between 24 and 32 bits replaces it,
  // along with its buffer and context.
  if (!Slot || Slot->DestFormat() != Dest) Slot = core::New<TFFVideoFormatConvertor>(Dest, SWS_BICUBIC);
  // A direct bitmap's rows are separate blocks: convert into the convertor's
  // picture, then copy the rows.
  if (!Slot->AllocPicture(Frame.Width, Frame.Height) ||
      !Slot->ConvertPicture(Frame.Data, Frame.LineSize, Format))
    return false;
  // Copies only the pixels of each row, since the convertor's lines may be padded beyond them.
  for (int32_t Y = 0; Y < Frame.Height; ++Y)
    std::memcpy(Bitmap->Lines8(Y), Slot->Planes()[0] + ptrdiff_t(Y) * Slot->LineSizes()[0],
                size_t(Frame.Width) * size_t(Bits / 8));
  return true;
}

// --- TVideoSource2 ---

TVideoSource2::TVideoSource2(core::TStream* Stream, bool OwnsStream, const core::UString& FileName,
                             bool WantHardware, bool AllowThreads)
    : FileName_(FileName), Stream_(Stream), OwnsStream_(OwnsStream), AllowThreads_(AllowThreads) {
  if (!Stream_) return;
  // Kept so that Rewind can bring the stream back to where the container begins, which need not be
  // position 0.
  StartPosition_ = Stream_->GetPosition();
  Hardware_ = WantHardware && TakeGrant();
  // Runs at most twice: ReturnGrant clears Hardware_, so a second failure leaves. OpenVideo may
  // itself have given the grant back for a light stream, and then there is no second try. After a
  // failure Video_ is nil, which is what Opened reports.
  for (;;) {
    if (OpenVideo()) return;
    Video_.Reset();
    if (!Hardware_ || !Rewind()) return;
    // The hardware open failed: once more in software.
    ReturnGrant();
  }
}

void TVideoSource2::Dispose() {
  YuvConvertor_.Reset();
  BitmapConvertor_.Reset();
  // The video borrows the stream and must go before the stream is freed.
  Video_.Reset();
  if (OwnsStream_ && Stream_) core::Free(Stream_);
  Stream_ = nullptr;
  ReturnGrant();
  TFrameSource::Dispose();
}

// May be called repeatedly: the flag is cleared with the first return, so the shared count drops
// once per grant.
void TVideoSource2::ReturnGrant() {
  if (Hardware_) g_HardwareGrants.fetch_sub(1);
  Hardware_ = false;
}

bool TVideoSource2::Rewind() {
  try {
    Stream_->SetPosition(StartPosition_);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TVideoSource2::OpenVideo() {
  Video_ = core::New<TFFMpegVideo>();
  if (!Video_->Open(Stream_, FileName_)) return false;
  // A light stream gives its grant back at once, which leaves it to another source.
  if (Hardware_ && !Video_->IsHeavyStream()) ReturnGrant();
  // This and the thread count must be set before the first DecodeFrame below, as the decoder is
  // opened there.
  Video_->HardwareRequested = Hardware_;
  int32_t Threads = 1;
  if (Video_->IsMultiThreadCodec() && AllowThreads_) Threads = int32_t(core::GetProcessorCount());
  // Eight decoder threads leave no processor to the rest of the playback.
  if (Threads == 8) Threads = 6;
  Video_->RequestedThreads = Threads;

  const TVideoStreamInfo& Info = Video_->Info();
  codecs::TVideoParams& P = VideoParams_;
  P = codecs::TVideoParams();
  P.Rotation = Info.Rotation;
  P.RGB = Info.IsBGRA ? 1 : 0;
  P.Width = Info.Width;
  P.Height = Info.Height;
  if (Info.FrameRate.num && Info.FrameRate.den) {
    P.FrameRate = double(Info.FrameRate.num) / Info.FrameRate.den;
    // Microseconds per frame: a rate of 30000 / 1001 gives about 33366.67. Without a rate both
    // factors are 0, so each index maps to time 0 and each time to frame 0.
    FrameDuration_ = double(Info.FrameRate.den) * 1000000 / Info.FrameRate.num;
    FramesPerUs_ = 1 / FrameDuration_;
  } else {
    P.FrameRate = 0;
    FrameDuration_ = FramesPerUs_ = 0;
  }
  P.FrameRateNum = Info.FrameRate.num;
  P.FrameRateDen = Info.FrameRate.den;
  P.FrameCount = Video_->FrameCount();
  const int32_t Aspect = ClassifyAspect(Info.DisplayAspect);
  // The two numberings differ: 16:9 is 1 from ClassifyAspect but 2 here, and 4:3 is 2 there but 1
  // here.
  P.AspectKind = Aspect == 1 ? 2 : Aspect == 2 ? 1 : 0;

  Current_ = -1;
  // Decoding one frame proves that the decoder works and supplies the facts read below. Current_
  // is -1 until then, so a failure leaves no frame current.
  if (!Video_->DecodeFrame(kTakeAnyFrame) || !Video_->FrameFactsValid() || !Video_->CurrentFrame() ||
      Video_->FramePixelFormat() < 0)
    return false;
  FirstFrameOk_ = true;
  Interlaced_ = Video_->FrameInterlaced();
  TopFieldFirst_ = Video_->FrameTopFieldFirst();
  Current_ = 0;
  switch (Info.CodecId) {
    case AV_CODEC_ID_MPEG2VIDEO:
      P.Codec = "MPEG2";
      break;
    case AV_CODEC_ID_MPEG4:
      P.Codec = "MPEG4";
      break;
    case AV_CODEC_ID_H264:
      P.Codec = "H264";
      break;
    case AV_CODEC_ID_VP9:
      P.Codec = "VP9";
      break;
    case AV_CODEC_ID_HEVC:
      P.Codec = "HEVC";
      break;
    default:
      P.Codec = "OTHER";
      break;
  }
  return true;
}

// Half a frame is added before truncating, so a time slightly early still finds its frame. At 25
// frames per second, 39999 µs gives (39999 + 20000) / 40000 = 1.49, so frame 1 instead of 0. The
// clamp turns negative times into frame 0.
int32_t TVideoSource2::FrameAt(int64_t TimeUs) const {
  return int32_t(
      std::clamp<double>(std::trunc((double(TimeUs) + 0.5 * FrameDuration_) * FramesPerUs_), 0, INT32_MAX));
}

bool TVideoSource2::SeekFrame(int32_t Index) { return GoToFrame(Index, true); }

bool TVideoSource2::GoToFrame(int32_t Index, bool MayFallBack) {
  if (!Video_) return false;
  Index = std::max(Index, 0);
  // LastFrame_ is learned from an earlier request past the end; 0 means not known yet.
  if (LastFrame_ > 0 && Index > LastFrame_) Index = LastFrame_;
  // The number of whole frames in 100 ms: 2 at 25 frames per second. Targets up to that far ahead
  // are reached by decoding on, without a seek.
  const int32_t Window = int32_t(std::trunc(100000 * FramesPerUs_));
  bool Ok;
  // Widened to 64 bits so that the sum can't overflow near the largest index. A request for the
  // current frame enters here too and decodes nothing.
  if (Current_ >= 0 && Index >= Current_ && int64_t(Current_) + Window >= Index) {
    Ok = true;
    while (Current_ < Index) {
      ++Current_;
      // Frames on the way are decoded but not made current, as later ones may depend on them. From
      // frame 10 to 12, frame 11 is skipped and 12 is taken.
      if (!Video_->DecodeFrame(Current_ < Index ? kSkipFrame : kTakeAnyFrame) ||
          (Current_ == Index && !Video_->CurrentFrame())) {
        // The decoder's place no longer matches a known index, so -1 forces the next request to
        // seek.
        Current_ = -1;
        Ok = false;
        break;
      }
    }
  } else {
    HardwareErrors_ = 0;
    // Clamped: a frame rate of 1 / 2^31 Hz makes times no integer holds.
    auto TimeOf = [this](int32_t I) {
      return int64_t(std::clamp(std::trunc(I * FrameDuration_), 0.0, 4503599627370496.0));
    };
    Ok = Video_->SeekTo(TimeOf(Index)) && Video_->CurrentFrame();
    // TimeOf cuts off fractions and can fall just short of the frame's time: frame 1 at 33366.67
    // µs is sought at 33366, then here at 33367. At the end of the video a later time would not
    // help, so this is left out.
    if (!Ok && !Video_->EndOfVideo()) Ok = Video_->SeekTo(TimeOf(Index) + 1) && Video_->CurrentFrame();
    // Past the end: the last frame, remembered as the end for later requests.
    // A container without an index seeks by bytes: past its end the seek
    // fails or lands behind the last frame. Then the frame count tells it.
    const int32_t Count = VideoParams_.FrameCount;
    const bool PastCount = Count > 0 && Index >= Count;
    int32_t Last = -1;
    if (!Ok && Video_->EndOfVideo() && Video_->LastFrameTime() != kNoPts)
      Last = FrameAt(Video_->LastFrameTime());
    else if (!Ok && PastCount)
      Last = Count - 1;
    if (Last >= 0) {
      Index = Last;
      // The failed seek left no usable frame, so the last one is sought itself; only when that
      // works is it remembered as the end.
      Ok = Video_->SeekTo(TimeOf(Index)) && Video_->CurrentFrame();
      if (Ok) LastFrame_ = Index;
    }
    if (!Ok)
      Current_ = -1;
    else
      Current_ = Video_->LastFrameTime() != kNoPts ? FrameAt(Video_->LastFrameTime()) : Index;
  }
  if (Ok || !MayFallBack || Video_->IsEndOfStream() || !FirstFrameOk_ || !Hardware_) return Ok;
  ++HardwareErrors_;
  core::GetLog()->Add(u"ffmpeg. fHWErrors = " + core::UTF8ToUTF16(std::to_string(HardwareErrors_)));
  if (HardwareErrors_ <= kMaxHardwareErrors) return false;
  core::GetLog()->Add(u"ffmpeg. Fallback to software decoder");
  Video_.Reset();
  ReturnGrant();
  FirstFrameOk_ = false;
  if (!Rewind() || !OpenVideo()) {
    Video_.Reset();
    return false;
  }
  return GoToFrame(Index, false);
}

// The planes point into the decoder's frame and hold only until the next decode, seek or close.
// Without a current frame Data stays null, which the copy functions answer with false.
TFramePlanes TVideoSource2::CurrentPlanes() const {
  TFramePlanes Planes;
  const AVFrame* Frame = Video_ && Current_ >= 0 ? Video_->CurrentFrame() : nullptr;
  if (!Frame) return Planes;
  Planes.Data = Frame->data;
  Planes.LineSize = Frame->linesize;
  Planes.Width = Frame->width;
  Planes.Height = Frame->height;
  return Planes;
}

std::string TVideoSource2::GetPixelFormatName() {
  const int32_t Format = Video_ ? Video_->FramePixelFormat() : -1;
  switch (Format) {
    case -1:
      return "None";
    case AV_PIX_FMT_YUV420P:
      return "YUV420P";
    case AV_PIX_FMT_YUVJ420P:
      return "YUVJ420P";
    case AV_PIX_FMT_NV12:
      return "NV12";
    case AV_PIX_FMT_YUV420P10LE:
      return "YUV420P10LE";
    default:
      return "Unknown #" + std::to_string(Format);
  }
}

bool TVideoSource2::ReadFrame(codecs::TYUVImage* Image) {
  if (!Image) return false;
  const bool Ok = CopyFrameToYUV(Image, VideoParams_.RGB != 0, CurrentPlanes(),
                                 Video_ ? Video_->FramePixelFormat() : -1, YuvConvertor_);
  // Called after a failed copy too, as some planes may have been written by then.
  Image->FrameUpdated();
  return Ok;
}

bool TVideoSource2::ReadFrameBitmap(raster::TDirectBitmap* Bitmap) {
  return CopyFrameToBitmap(Bitmap, CurrentPlanes(), Video_ ? Video_->FramePixelFormat() : -1,
                           BitmapConvertor_);
}

// --- the factory ---

core::TRef<codecs::TFrameSource> CreateFFmpegVideoSource(core::TStream* Stream, bool OwnsStream,
                                                         const core::UString& FileName, bool WantHardware,
                                                         bool AllowThreads) {
  if (!Stream) return nullptr;
  int64_t Start = 0;
  try {
    Start = Stream->GetPosition();
  } catch (const std::exception&) {
  }
  // Passes false for ownership, so that a source that fails to open does not free the stream still
  // needed below.
  auto Source = core::New<TVideoSource2>(Stream, false, FileName, WantHardware, AllowThreads);
  if (Source->Opened()) {
    // Only now the source takes the stream over: a failed one leaves it to
    // the next factory or the caller.
    if (OwnsStream) Source->AddOwnedObject(Stream);
    return Source;
  }
  // Releases the failed source, and with it the decoder reading from the stream, before the stream
  // is moved back for the next factory.
  Source.Reset();
  if (g_PreviousFactory) {
    try {
      Stream->SetPosition(Start);
      return g_PreviousFactory(Stream, OwnsStream, FileName, WantHardware, AllowThreads);
    } catch (const std::exception&) {
    }
  }
  if (OwnsStream) core::Free(Stream);
  return nullptr;
}

void StartFFmpegVideoSourceUnit() {
  static std::once_flag Started;
  // Must run once only: a second run would get CreateFFmpegVideoSource back as its own
  // predecessor, and a failed open would then call itself without end.
  std::call_once(Started,
                 [] { g_PreviousFactory = codecs::SetFrameSourceFactory(&CreateFFmpegVideoSource); });
}

}  // namespace media
