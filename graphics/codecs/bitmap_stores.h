// The picture loaders of ordinary files (JPEG, PNG, BMP, GIF) and the bitmap
// stores they answer. Every loader keeps the registry's contract: a new store
// (its size and pixel format known from the header at once, pixels produced
// when a level is first asked for) or nil, with the stream back where it was
// and the caller's reference untouched. Exceptions of the format readers are
// caught; none leaves a loader. With OwnsStream a loader that succeeds
// releases the caller's stream reference (the store keeps what it needs).
//
// Stores produce their levels under the store's level lock; the loaders keep
// no shared state and may run on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/byte_string.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "graphics/codecs/gif_reader.h"
#include "graphics/codecs/jpeg_loader.h"
#include "graphics/codecs/png_image.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/image_tags.h"
#include "graphics/raster/sys_image.h"

namespace codecs {

// A JPEG over its loader, which keeps the compressed bytes for the store's
// life: levels 0 to 3 are decoded at 1/1, 1/2, 1/4 and 1/8 of the size, the
// smaller ones halved from level 3 by the base store. "R8G8B8" when the
// loader's PixelFormat is 0 and "Y8" when it is 1 (grey output, expanded to
// 24 bits through the palette). A level that cannot be decoded although the
// header could is a black blank of the level's size.
class TJpegBitmapStore : public raster::TSysBitmapStore {
 public:
  // Asserted: Loader given; the store takes a reference of its own.
  TJpegBitmapStore(const core::UString& Name, TJpegLoader* Loader, const raster::TFixupChooser& Chooser);
  TJpegLoader* Loader() const { return Loader_.Get(); }

 protected:
  void Dispose() override;
  raster::TMipLevelData LoadLevel(int32_t Index) override;

 private:
  void ForwardProgress(TJpegLoader* Sender, uint8_t Stage, uint8_t Percent, bool Redraw,
                       const core::TRect& ChangedRect, const core::UString& Note);
  core::TRef<raster::TBitmap> ExpandGrey(raster::TDibBitmap* Grey);
  void ReportProgress(float Fraction);

  core::TRef<TJpegLoader> Loader_;
};

// A PNG decoded at open time; level 0 is converted from it once and the
// decoded image is freed then. Other levels are halved by the base store.
class TPngBitmapStore : public raster::TSysBitmapStore {
 public:
  // Asserted: Png given; the store takes it over.
  TPngBitmapStore(const core::UString& Name, std::unique_ptr<TPNGObject> Png,
                  const raster::TFixupChooser& Chooser);

 protected:
  raster::TMipLevelData LoadLevel(int32_t Index) override;

 private:
  std::unique_ptr<TPNGObject> Png_;
};

// The frames atlas of an animated GIF: every frame, composed on the logical
// screen, side by side in one row of cells of the screen's size.
class TTilesTag : public raster::TTilesTag {
 public:
  using raster::TTilesTag::TTilesTag;
  int32_t FrameCount = 0;
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t TileWidth = 0;
  int32_t TileHeight = 0;
  int32_t TotalDuration = 0;    // ms
  int32_t MeanDuration = 0;     // ms, TotalDuration div FrameCount
  core::TByteString Durations;  // each frame's ms, decimal, joined by ","
  int32_t LoopCount = 0;        // as the GIF reader reports it (0 endless)
};

struct TFramesAtlasInfo {
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t FrameCount = 0;
  int32_t LoopCount = 0;
  core::TByteString Durations;
};

// False when the image's store carries no tiles tag; otherwise the tag's
// values, the durations text being the mean duration when the tag has none.
bool GetFramesAtlasInfo(raster::TImage* Image, TFramesAtlasInfo& Info);

// The atlas holds at most this many pixels (screen width x height x frames),
// counting the frame about to be added; a first frame is always kept.
constexpr int64_t kGifAtlasMaxPixels = 26214400;
// Frames may reach past the screen, but what the atlas decodes stays within
// twice its cells' pixels plus this many: once the frames read so far
// (counted at their own size) decoded more, no further frame is read, so a
// small screen whose frames claim huge rectangles costs no more than a few
// of them, however many the file holds.
constexpr int64_t kGifAtlasDecodeSlack = int64_t(1) << 22;
// Screen pixels copied into atlas cells by this process so far (any thread);
// for tests and benchmarks that check what an atlas costs.
int64_t GifCellPixelsCopied();

core::TRef<raster::TBitmapStore> LoadJpegStore(core::TStream* Stream, const core::UString& Name,
                                               bool OwnsStream, const raster::TFixupChooser& Chooser);
core::TRef<raster::TBitmapStore> LoadPngStore(core::TStream* Stream, const core::UString& Name,
                                              bool OwnsStream, const raster::TFixupChooser& Chooser);
// The BMP reader's picture (an all-zero alpha made opaque) in a wrapper store.
core::TRef<raster::TBitmapStore> LoadBmpStore(core::TStream* Stream, const core::UString& Name,
                                              bool OwnsStream, const raster::TFixupChooser& Chooser);
// The first frame composed on the logical screen: a picture of the screen's
// size (transparent where the frame does not reach), not the frame alone at
// its own size, since callers place the picture as the file's whole. A
// screen the bitmap rules refuse (a side of 0, or too large) gives the frame
// alone.
core::TRef<raster::TBitmapStore> LoadGifStore(core::TStream* Stream, const core::UString& Name,
                                              bool OwnsStream, const raster::TFixupChooser& Chooser);
// The frames atlas with its tiles tag for an animated GIF, the first frame
// alone (no tag) for a still one. Frames after one that cannot be read, or
// after the decoding allowance (kGifAtlasDecodeSlack) is spent, are dropped;
// the frames read so far stay.
core::TRef<raster::TBitmapStore> LoadGifAtlasStore(core::TStream* Stream, const core::UString& Name,
                                                   bool OwnsStream, const raster::TFixupChooser& Chooser);

// The embedded ICC profiles, named after the file; nil when there is none.
// Both read from the stream's position and leave it where they stopped.
core::TRef<raster::TColorProfile> ReadJpegColorProfile(core::TStream* Stream, const core::UString& Name);
core::TRef<raster::TColorProfile> ReadPngColorProfile(core::TStream* Stream, const core::UString& Name);

}  // namespace codecs
