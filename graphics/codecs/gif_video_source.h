// Animated GIFs played as video: a frame source whose frames are whole
// logical-screen pictures, composed by the GIF compositor from the file's
// frames with their positions, transparency, delays and disposal methods.
// The unit installs itself into the frame-source factory at start-up, for
// names ending ".gif" (other names go to the factory it replaced). A GIF
// with one image and no looping block is no video: the factory refuses it.
//
// Playing in order decodes one frame per step; a random seek resumes from the
// nearest cached keyframe (every tenth frame keeps the compositor's state
// once it was passed), so it decodes at most nine frames after the first
// pass. The cached states together stay within kGifKeyframeCacheBytes (frame
// 0's always kept): past it the state used longest ago is dropped, and a seek
// resumes from the nearest state still cached. One consumer thread at a time;
// nothing is locked.
#pragma once

#include <cstdint>
#include <vector>

#include "core/stream.h"
#include "graphics/codecs/frame_source.h"
#include "graphics/codecs/gif_compositor.h"
#include "graphics/codecs/gif_reader.h"

namespace codecs {

// The most pixel bytes the cached keyframe states of one source hold.
constexpr int64_t kGifKeyframeCacheBytes = int64_t(64) << 20;

struct TGifFrameData {
  uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
  uint8_t Packed = 0;
  TGifGraphicControl Control{};  // zeroed without a control extension
  bool IsKeyFrame = false;
  // The compositor's state after a keyframe, once composed.
  TGifCompositorState Cached;
  bool HasCached = false;
  int64_t CachedBytes = 0;  // pixel bytes Cached holds
  int64_t CacheUse = 0;     // when Cached was last made or used (larger: later)
  // Where reading the next frame starts (right after this frame's data).
  int64_t StreamPosition = 0;

  int32_t DurationMs() const { return GifFrameDelay(Control.Delay); }
  int32_t Disposal() const { return (Control.Packed >> 2) & 7; }
};

class TGifVideoSource : public TFrameSource {
 public:
  // Takes a reference to Stream (and frees it with itself when OwnsStream).
  TGifVideoSource(core::TStream* Stream, bool OwnsStream, const core::UString& FileName);
  ~TGifVideoSource() override;

  bool Valid() const { return Valid_; }
  // Reads the first frame and walks the others (skipping their data); false
  // for a still GIF or a first frame that cannot be read.
  bool Prepare();

  bool SeekFrame(int32_t Index) override;
  // Plane 4 of Image receives the frame for Position.
  bool ReadFrame(TYUVImage* Image) override;
  bool ReadFrameBitmap(raster::TDirectBitmap* Bitmap) override;

  // The composed screen picture of GIF frame Index into Out (screen size);
  // false when a frame on the way cannot be read (the next call starts over
  // from a keyframe).
  bool RenderFrame(raster::TDirectBitmap* Out, int32_t Index);
  // The GIF frame shown at a video position (frame number at FrameRate).
  int32_t FrameIndexAt(int32_t Position) const;

  int32_t ScreenWidth() const { return ScreenWidth_; }
  int32_t ScreenHeight() const { return ScreenHeight_; }
  int32_t LoopCount() const { return Reader_->LoopCount(); }
  const std::vector<TGifFrameData>& Frames() const { return Frames_; }
  // Frames decoded since creation (Prepare's first frame included).
  int64_t DecodedFrames() const { return DecodedFrames_; }
  // Pixel bytes of the keyframe states cached now.
  int64_t CachedStateBytes() const { return CachedStateBytes_; }

 private:
  // Reads frame Index (> 0) from its place in the stream and composes it.
  bool ComposeNext(int32_t Index);
  bool ComposeFrame(int32_t Index);
  // Caches the compositor's state as frame Index's, dropping the states used
  // longest ago (never frame 0's) to stay within the cache budget.
  void CacheState(int32_t Index);

  core::TRef<core::TStream> Stream_;
  core::TRef<TFPReaderGif> Reader_;
  bool Valid_ = false;
  core::UString FileName_;
  int32_t ScreenWidth_ = 0, ScreenHeight_ = 0;
  std::vector<TGifFrameData> Frames_;
  std::unique_ptr<TGifCompositor> Compositor_;
  core::TRef<raster::TDirectBitmap> FirstFrame_;
  int32_t LastIndex_ = -1;
  int32_t Position_ = 0;
  int32_t MinDurationMs_ = 1000;
  int64_t DecodedFrames_ = 0;
  int64_t CachedStateBytes_ = 0;
  int64_t CacheClock_ = 0;
};

// True for a ".gif" name (any case) that opens, is a GIF and is animated.
// Never raises.
bool IsAnimatedGifFile(const core::UString& FileName);

// The GIF unit's video file filter: true for a name whose extension (after
// the last "/" or "\", lower-cased) is ".gif"; any other name goes to the
// filter that was installed before this one, and is accepted when there was
// none. Never raises; any thread.
bool GifVideoFileFilter(const core::UString& FileName);
// Keeps the installed video file filter as the earlier test and puts
// GifVideoFileFilter in its place (a second call keeps the earlier test).
void InstallGifVideoFileFilter();

// Installs the factory at the head of the factory chain and the GIF video
// file filter (done at start-up, before any window; idempotent). Nothing
// takes them out again at shutdown.
void StartGifVideoSourceUnit();

}  // namespace codecs
