// Video preview pictures: for a video file the picture loaders answer one
// frame of the video (at 10 s, or the middle of a shorter video), turned
// upright and decorated with film-strip perforations along its sides.
// TDirectYUVImage is the frame's destination: Y and half-size chroma planes,
// or one 32-bit picture for sources that deliver RGB.
//
// Threads: a store is used through its level lock; the film-strip picture is
// made once, on first use, for the whole process.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "graphics/codecs/frame_source.h"
#include "graphics/raster/image.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"

namespace codecs {

// The 22 extensions the preview loader is registered for (".avi" ...).
extern const char16_t* const kVideoPreviewExtensions[22];

class TDirectYUVImage : public TYUVImage {
 public:
  explicit TDirectYUVImage(const TVideoParams& Params);
  // The plane wrapper; indexes above 2 give plane 0 (an RGB source asks for 4).
  raster::TSysBitmap* GetPlane(int32_t Index) override;
  bool IsPlaneBitmap(int32_t Index, raster::TSysBitmap* Bitmap) override;
  void FrameUpdated() override {}
  // A new "A8R8G8B8" picture of the frame at its display size (no rotation):
  // YUV converted as BT.601 limited range.
  core::TRef<raster::TDirectBitmap> ToBitmap() const;
  int32_t Rotation() const { return Rotation_; }
  bool IsRGB() const { return RGB_; }

 protected:
  void Dispose() override;

 private:
  bool RGB_;
  int32_t DisplayWidth_, DisplayHeight_, Rotation_;
  raster::TSysDirectWrapper* Planes_[3] = {};  // owned
};

class TVideoPreviewImage : public raster::TSysBitmapStore {
 public:
  // Asserted: Source assigned. With OwnsSource the store releases it.
  TVideoPreviewImage(const core::UString& Name, TFrameSource* Source, bool OwnsSource,
                     const raster::TFixupChooser& Chooser);
  // Takes the preview frame out of the source once and drops the source.
  void ExtractPreview();
  TDirectYUVImage* Preview() const { return Preview_.Get(); }
  TFrameSource* Source() const { return Source_; }

 protected:
  raster::TMipLevelData LoadLevel(int32_t Index) override;
  void Dispose() override;

 private:
  TFrameSource* Source_;
  bool OwnsSource_;
  core::TRef<TDirectYUVImage> Preview_;
};

// The index of the preview frame: the smaller of 10 s of frames and half the count.
int32_t PreviewFrameIndex(const TVideoParams& Params);

core::TRef<raster::TBitmapStore> LoadVideoPreviewStore(core::TStream* Stream, const core::UString& Name,
                                                       bool OwnsStream, const raster::TFixupChooser& Chooser);

// Registers LoadVideoPreviewStore for the video extensions.
void RegisterVideoPreviewLoader();

// The film-strip bands copied over the left and right edges of Bitmap (with
// Consume a "A8R8G8B8" TDirectBitmap is worked on in place and the caller's
// reference passes to the call; otherwise a copy is decorated).
core::TRef<raster::TSysBitmap> DecorateVideoPreview(raster::TBitmap* Bitmap, bool Consume);

// The 58 x 187 film-strip picture: two columns of rounded holes on a dark edge.
core::TRef<raster::TDirectBitmap> DrawFilmStrip();

}  // namespace codecs
