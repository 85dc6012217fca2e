// The GDI drawer: paints into a 24-bit bitmap in memory ("R8G8B8" or
// "B8G8R8"), which its window descendant makes as a DIB section (CreateDIB)
// and copies to the window.
//
// Every drawing call is clipped to the bitmap and to the dirty rectangle and
// blends in integer arithmetic (blend24.h). A stretched picture keeps one
// scaled copy in the transform's link (a TSysImageTag), so repeated paints at
// one size resample once. Turned, sheared or mirrored placements, and
// stretches too large to keep a copy of, are drawn through raster's affine
// drawer straight into the clipped destination (on "R8G8B8" bitmaps; a
// "B8G8R8" one takes the axis-aligned size of such placements).
//
// Failure: when CreateDIB gives no bitmap (an area too large for memory) the
// drawer has none and draws nothing until the next size change; this is
// logged once per Setup. A bitmap of another pixel format is an internal error.
// Threads: the form's GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "graphics/raster/affine_drawer.h"
#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "render3d/dev_drawer.h"

namespace render3d {

// The 32-bit twin of a 24-bit format: "R8G8B8" -> "A8R8G8B8", "B8G8R8" ->
// "A8B8G8R8"; any other format fails "Usupported Pixel Format".
raster::TPixelFormat* AlphaFormatOf(raster::TPixelFormat* Format);

// The nearest integer, halves to even; NaN gives 0 and values beyond the
// 32-bit range clamp to it.
int32_t RoundHalfEven(float Value);

// A picture scaled to the size it was last drawn at; lives in a transform's link.
// The tag holds a reference to the picture it copied: a borrowed address could
// be freed and handed to another picture, which would then be shown as the old
// one's copy.
class TSysImageTag : public core::TRefObject {
 public:
  core::TRef<raster::TImage> Image;      // the picture the copy was made of
  raster::TSysBitmap* Bitmap = nullptr;  // owned

 protected:
  void Dispose() override;
};

class TSysDevDrawer : public TDevDrawer {
 public:
  // The bitmap drawn into (owned); nil while the size is empty or after
  // CreateDIB failed.
  raster::TSysBitmap* DIB() const { return DIB_; }

  void Setup(TWindowHandle Handle, const TRect& Bounds) override;
  void FillRect(const TRect& R, uint32_t Color) override;
  void DrawBitmap(raster::TImage* Image, const TRect& Clip, TDrawTransform& Transform) override;

  // Scaled copies larger than this many pixels are not kept; such
  // stretches draw through the affine drawer instead.
  static constexpr int64_t kMaxScaledPixels = int64_t(4096) * 4096;

 protected:
  // A new 24-bit bitmap of that size for the drawer to own; nil when it
  // cannot be made.
  virtual core::TRef<raster::TSysBitmap> CreateDIB(int32_t Width, int32_t Height) = 0;
  void Dispose() override;

 private:
  void BlendFill(const TRect& R, uint32_t Color);
  void DrawAffine(raster::TImage* Image, const TRect& Dest, const TDrawTransform& Transform, int32_t D);
  raster::TSysBitmap* ScaledSource(raster::TImage* Image, TDrawTransform& Transform, int32_t W, int32_t H,
                                   raster::TPixelFormat* Format);

  raster::TSysBitmap* DIB_ = nullptr;
  core::TRef<raster::TBilinearDrawer> Affine_;  // made on the first turned picture
};

// A GDI drawer over a 24-bit DIB section of its own, for off-screen painting
// and tests; it shows nothing (Present answers false).
class TMemoryDevDrawer : public TSysDevDrawer {
 protected:
  core::TRef<raster::TSysBitmap> CreateDIB(int32_t Width, int32_t Height) override;
};

}  // namespace render3d
