// The FFmpeg frame source: TVideoSource2 delivers the frames of a video by
// index through the frame-source base, over TFFMpegVideo, and the frame
// copies into the system's YUV images and bitmaps, converting unusual pixel
// formats through swscale (TFFVideoFormatConvertor).
//
// Hardware decoding is granted to at most ten sources at a time and used only
// for heavy streams; a source falls back to software after repeated failures.
//
// Threads: a source is used by one thread at a time; sources may be created
// and freed on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "graphics/codecs/frame_source.h"
#include "graphics/raster/bitmap.h"

struct SwsContext;

namespace media {

class TFFMpegVideo;

// Converts pictures into one pixel format at the same size, into a picture of
// its own or into planes given from outside. Keeps its context and buffer
// while the source format and size stay.
class TFFVideoFormatConvertor : public core::TRefObject {
 public:
  // DestFormat and SwsFlags are FFmpeg's numbering.
  TFFVideoFormatConvertor(int32_t DestFormat, int32_t SwsFlags);
  // An own picture of Width x Height; false for a size of 0 or less or when
  // memory runs out.
  bool AllocPicture(int32_t Width, int32_t Height);
  // Planes set by SetPlane, of Width x Height.
  void UseExternalPicture(int32_t Width, int32_t Height);
  void SetPlane(int32_t Index, uint8_t* Data, int32_t LineSize);
  // Converts a picture of the picture's size in format SourceFormat.
  bool ConvertPicture(const uint8_t* const SourcePlanes[4], const int SourceLineSizes[4],
                      int32_t SourceFormat);

  uint8_t* const* Planes() const { return Planes_; }
  const int* LineSizes() const { return LineSizes_; }
  int32_t Width() const { return Width_; }
  int32_t Height() const { return Height_; }
  int32_t DestFormat() const { return DestFormat_; }

 protected:
  void Dispose() override;

 private:
  void FreeBuffer();

  int32_t DestFormat_, SwsFlags_;
  uint8_t* Buffer_ = nullptr;
  int32_t Capacity_ = 0;
  uint8_t* Planes_[4] = {};
  int LineSizes_[4] = {};
  int32_t Width_ = 0, Height_ = 0;
  SwsContext* Context_ = nullptr;
  int32_t SourceFormat_ = -1, SourceWidth_ = 0, SourceHeight_ = 0;
};

// A decoded picture: its planes and line sizes as FFmpeg gives them, and its size.
struct TFramePlanes {
  const uint8_t* const* Data = nullptr;
  const int* LineSize = nullptr;
  int32_t Width = 0, Height = 0;
};

// Copies a frame into Image's planes (plane 4 for an image of one 32-bit
// picture, else planes 0..2 in studio-range YUV 4:2:0), converting other
// formats (full range among them) through the convertor in Slot (made on
// first use). False for a format of -1, a
// missing frame, a frame of another size than the image, planes that do not
// lock, or a failed conversion.
bool CopyFrameToYUV(codecs::TYUVImage* Image, bool Rgb, const TFramePlanes& Frame, int32_t Format,
                    core::TRef<TFFVideoFormatConvertor>& Slot);
// Copies a frame into a bitmap of 24 bits (B, G, R) or 32 bits (B, G, R, A)
// per pixel of the frame's size. False otherwise.
bool CopyFrameToBitmap(raster::TDirectBitmap* Bitmap, const TFramePlanes& Frame, int32_t Format,
                       core::TRef<TFFVideoFormatConvertor>& Slot);

// 0 other, 1 for 16:9, 2 for 4:3 (within 0.001).
int32_t ClassifyAspect(float DisplayAspect);

class TVideoSource2 : public codecs::TFrameSource {
 public:
  // Stream is borrowed unless OwnsStream (then released with the source).
  TVideoSource2(core::TStream* Stream, bool OwnsStream, const core::UString& FileName, bool WantHardware,
                bool AllowThreads);
  // Whether the open succeeded (the first frame is current).
  bool Opened() const { return Video_ != nullptr; }

  // Makes frame Index (0-based) current; true when a frame is current.
  bool SeekFrame(int32_t Index) override;
  std::string GetPixelFormatName() override;
  bool ReadFrame(codecs::TYUVImage* Image) override;
  bool ReadFrameBitmap(raster::TDirectBitmap* Bitmap) override;
  bool IsHardwareDecoding() override { return Hardware_; }

  int32_t CurrentFrame() const { return Current_; }
  bool Interlaced() const { return Interlaced_; }
  bool TopFieldFirst() const { return TopFieldFirst_; }

 protected:
  void Dispose() override;

 private:
  bool OpenVideo();
  bool GoToFrame(int32_t Index, bool MayFallBack);
  bool Rewind();
  void ReturnGrant();
  TFramePlanes CurrentPlanes() const;
  int32_t FrameAt(int64_t TimeUs) const;

  core::UString FileName_;
  core::TStream* Stream_;
  bool OwnsStream_;
  int64_t StartPosition_ = 0;
  bool Hardware_ = false, FirstFrameOk_ = false, AllowThreads_;
  int32_t HardwareErrors_ = 0;
  core::TRef<TFFMpegVideo> Video_;
  double FrameDuration_ = 0, FramesPerUs_ = 0;
  int32_t Current_ = -1, LastFrame_ = 0;
  bool Interlaced_ = false, TopFieldFirst_ = false;
  core::TRef<TFFVideoFormatConvertor> YuvConvertor_, BitmapConvertor_;
};

// The frame-source factory: a source of Stream or nil (a stream handed over
// is then released).
core::TRef<codecs::TFrameSource> CreateFFmpegVideoSource(core::TStream* Stream, bool OwnsStream,
                                                         const core::UString& FileName, bool WantHardware,
                                                         bool AllowThreads);
// Installs CreateFFmpegVideoSource as the frame-source factory, in front of
// the one installed before (idempotent). A program's start list has it done
// through EnsureMediaUnits, ahead of the GIF source (see media_units.h).
void StartFFmpegVideoSourceUnit();
// Sources holding a hardware grant now (at most 10).
int32_t HardwareGrantCount();

}  // namespace media
