// What shows a video through the system: the parameters of a video stream
// (TVideoParams), the frame-source base (TFrameSource), the image a frame is
// delivered into (TYUVImage), the factory that turns a stream into a frame
// source, and the process-wide cache of the parameters of video files.
//
// Decoders install themselves into the factory at start-up; each installer
// keeps the hook it replaced and falls back to it. With no decoder installed
// every video is unknown: CreateFrameSource answers nil and GetVideoFileParams
// the empty record.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/monitors.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/sys_bitmap.h"

namespace codecs {

// Copied by value. The default record is the empty one: what callers get when
// nothing is known.
struct TVideoParams {
  int32_t Width = 0, Height = 0;  // coded frame size in pixels
  uint8_t AspectKind = 0;         // 0 coded size, 1 as 4:3, 2 as 16:9
  double FrameRate = 0;           // frames per second; 0 when either fraction part is 0
  int32_t FrameRateNum = 1, FrameRateDen = 1;
  uint8_t RGB = 0;           // 1: frames come as one 32-bit picture (plane 4)
  int32_t PassDuration = 0;  // ms of one pass through the frames (0 from the media layer)
  int32_t FrameCount = 0;
  bool Loop = false;     // frames go on from the first past the end (animated pictures)
  std::string Codec;     // short codec name as the decoder reports it ("GIF", "H264")
  int32_t Rotation = 0;  // degrees clockwise to turn upright (any integer; see GetVideoRotation)

  bool operator==(const TVideoParams&) const = default;
};

// A frame's destination, lockable by the threads that fill and show it.
// Planes 0, 1, 2 are Y and the blue- and red-difference chroma at half width
// and half height (rounded up); an RGB source asks for plane 4, one 32-bit
// picture of the coded size.
class TYUVImage : public core::TMonitor {
 public:
  TYUVImage(int32_t Width, int32_t Height) : Width_(Width), Height_(Height) {}
  int32_t Width() const { return Width_; }
  int32_t Height() const { return Height_; }
  // Begins access to a plane: a bitmap over its pixels (borrowed; valid until
  // IsPlaneBitmap ends the access), or nil when the image has no such plane.
  virtual raster::TSysBitmap* GetPlane(int32_t Index) = 0;
  // Ends the access begun by GetPlane; true when Bitmap is that plane.
  virtual bool IsPlaneBitmap(int32_t Index, raster::TSysBitmap* Bitmap) = 0;
  // Told after a frame source has filled the planes.
  virtual void FrameUpdated() = 0;

  // The owner marks the content lost (a device loss took the planes): sets
  // Invalid, then tells OnInvalidated, unless Invalid was set already (one
  // notice until a decode clears it). Any thread.
  void Invalidate();
  // Whoever fills the image hooks this (SetInvalidatedHandler; its own small
  // lock, not the image's, so a device loss never waits for a decoder).
  using TInvalidatedHandler = std::function<void(TYUVImage* Image)>;
  void SetInvalidatedHandler(TInvalidatedHandler Handler);
  // Set by Invalidate and a failed decode; cleared as a decode begins (a loss while it writes stays).
  std::atomic<bool> Invalid{false};

 private:
  int32_t Width_, Height_;
  std::mutex HandlerLock_;
  TInvalidatedHandler OnInvalidated_;  // under HandlerLock_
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

  // Takes over one reference the caller holds to Object (nil is ignored); it
  // is released when the source is disposed, in the order added.
  void AddOwnedObject(core::TRefObject* Object);
  // Objects owned so far.
  size_t OwnedObjectCount() const { return OwnedObjects_ ? OwnedObjects_->size() : 0; }

 protected:
  void Dispose() override;

  TVideoParams VideoParams_;

 private:
  // Made on first use: most sources own nothing.
  std::unique_ptr<std::vector<core::TRefObject*>> OwnedObjects_;
};

// The factory: stream (handed over when OwnsStream), name, and two option
// flags (hardware decoding wanted, multi-threaded decoding allowed); a new
// source or nil.
using TFrameSourceFactory = core::TRef<TFrameSource> (*)(core::TStream* Stream, bool OwnsStream,
                                                         const core::UString& Name, bool Hardware,
                                                         bool AllowThreads);
// The video file filter: the program-wide test of whether a file may be
// opened as a moving-picture source, asked before the factory. A unit that
// brings a kind of frame source installs its test at the head, keeping the
// one it replaced and handing it every name it does not claim. Nil (the
// state at start) refuses nothing.
using TVideoFileFilter = bool (*)(const core::UString& FileName);

// Install a hook; answer the one replaced. Meant for start-up (thread-safe).
TFrameSourceFactory SetFrameSourceFactory(TFrameSourceFactory Factory);
TVideoFileFilter SetVideoFileFilter(TVideoFileFilter Filter);
// The installed filter, nil for none.
TVideoFileFilter GetVideoFileFilter();
// The installed filter's answer for FileName; true when none is installed.
// Callers about to open a file as a frame source ask it and give up on false.
bool VideoFileFilter(const core::UString& FileName);

// Nil without a factory, or when the video file filter refuses the name (the
// stream is then released when handed over). A source made for the name of
// an existing file also fills the parameter cache for that file. The two
// options are handed to the factory. Any thread.
core::TRef<TFrameSource> CreateFrameSource(core::TStream* Stream, bool OwnsStream, const core::UString& Name,
                                           bool WantHardware = false, bool AllowThreads = false);

// The parameters of a video file: from the cache when the file (by name and
// last-write time, to the second) was asked about before, else by opening it
// through CreateFrameSource. A missing or unreadable file, a device or pipe
// (never opened), or one no source accepts, gives the empty record and is
// not cached. Any thread; the probe
// runs outside the cache lock, so two threads may probe one file at once.
TVideoParams GetVideoFileParams(const core::UString& FileName);
void GetVideoFileParams(TVideoParams& Params, const core::UString& FileName);

// The cache key of a file: its name, ":", and its last-write time in local
// time as "DD.MM.YYYY HH:MM:SS" (through a symbolic link, the time of the
// file the link names). Empty when the file cannot be found.
std::string VideoParamsCacheKey(const core::UString& FileName);
// Stores Params under Key unless the key is present (the first store wins;
// entries are never replaced or removed). Any thread.
void StoreVideoParams(const std::string& Key, const TVideoParams& Params);
// The cached record of Key; false when absent.
bool FindVideoParams(const std::string& Key, TVideoParams& Params);
// Entries in the cache (for tests and diagnostics).
int32_t VideoParamsCacheCount();

// FrameCount / FrameRate in ms, rounded to nearest (halves to even); 0 for a
// frame rate of 0 or less. Clamped to the 32-bit range.
int32_t VideoParamsDurationMs(const TVideoParams& Params);
// Rotation reduced into 0 .. 359 (-90 gives 270, 450 gives 90).
int32_t GetVideoRotation(const TVideoParams& Params);
// The size to show: the coded size, with the width made Height * 4 div 3 for
// aspect kind 1 and Height * 16 div 9 for kind 2; with WithRotation and a
// rotation of 90 or 270 the two are swapped. First the width, then the height.
std::pair<int32_t, int32_t> GetVideoDisplaySize(const TVideoParams& Params, bool WithRotation);
// True for the codec "H264" exactly (case counts) above 920,000 pixels.
bool IsLargeH264Video(const TVideoParams& Params);

}  // namespace codecs
