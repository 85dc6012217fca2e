// What shows a video through the system: the parameters of a video stream
// (TVideoParams), the frame-source base (TFrameSource), the image a frame is
// delivered into (TYUVImage) and the factory that turns a stream into a
// frame source. Decoders install themselves into the factory at start-up;
// each installer keeps the hook it replaced and falls back to it.
#pragma once

#include <cstdint>
#include <string>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "graphics/raster/bitmap.h"

namespace codecs {

struct TVideoParams {
  int32_t Width = 0, Height = 0;  // coded frame size in pixels
  uint8_t AspectKind = 0;         // 0 coded size, 1 as 4:3, 2 as 16:9
  double FrameRate = 0;           // frames per second
  int32_t FrameRateNum = 1, FrameRateDen = 1;
  uint8_t RGB = 0;           // 1: frames come as one 32-bit picture (plane 4)
  int32_t PassDuration = 0;  // ms of one pass through the frames
  int32_t FrameCount = 0;
  std::string Codec;     // short codec name ("GIF", "H264")
  int32_t Rotation = 0;  // degrees clockwise to turn upright
};

// A frame's destination. Planes 0, 1, 2 are Y, U and V; an RGB source asks
// for plane 4, one 32-bit picture of the coded size.
class TYUVImage : public core::TRefObject {
 public:
  TYUVImage(int32_t Width, int32_t Height) : Width_(Width), Height_(Height) {}
  int32_t Width() const { return Width_; }
  int32_t Height() const { return Height_; }
  // Begins access to a plane: a bitmap over its pixels, or nil.
  virtual raster::TDirectBitmap* GetPlane(int32_t Index) = 0;
  // Ends the access begun by GetPlane; true when Bitmap is that plane.
  virtual bool IsPlaneBitmap(int32_t Index, raster::TDirectBitmap* Bitmap) = 0;
  // Told after a frame source has filled the planes.
  virtual void FrameUpdated() = 0;

 private:
  int32_t Width_, Height_;
};

// A source of video frames; one consumer thread at a time.
class TFrameSource : public core::TRefObject {
 public:
  const TVideoParams& VideoParams() const { return VideoParams_; }
  // Makes frame Index the current one.
  virtual bool SeekFrame(int32_t Index) = 0;
  virtual std::string GetPixelFormatName() { return "PF_BGRA8"; }
  // Decodes the current frame into the image's planes.
  virtual bool ReadFrame(TYUVImage* Image) = 0;
  // Decodes the current frame into Bitmap (the copy converts formats).
  virtual bool ReadFrameBitmap(raster::TDirectBitmap* Bitmap) = 0;
  virtual bool IsHardwareDecoding() { return false; }

 protected:
  TVideoParams VideoParams_;
};

// The factory: stream (handed over when OwnsStream), name, and two option
// flags (hardware decoding, second option); a new source or nil.
using TFrameSourceFactory = core::TRef<TFrameSource> (*)(core::TStream* Stream, bool OwnsStream,
                                                         const core::UString& Name, bool Hardware,
                                                         bool Option2);
// May refuse a name before the factory is asked.
using TFrameSourceNameFilter = bool (*)(const core::UString& Name);

// Install a hook; answer the one replaced. Meant for start-up.
TFrameSourceFactory SetFrameSourceFactory(TFrameSourceFactory Factory);
TFrameSourceNameFilter SetFrameSourceNameFilter(TFrameSourceNameFilter Filter);

// Nil without a factory, or when the filter refuses the name (the stream is
// then released when handed over).
core::TRef<TFrameSource> CreateFrameSource(core::TStream* Stream, bool OwnsStream, const core::UString& Name);

}  // namespace codecs
