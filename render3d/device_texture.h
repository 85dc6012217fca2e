// Textures that the program's own code fills, on a drawing screen.
//
// TCustomTexture keeps the requested size and the kind of device texture,
// makes the device texture on first use (GetTexture), uploads its content
// through FillTexture, derives the mip levels, and gives the device texture up
// whenever the device goes. There is no read-back: a descendant must be able
// to produce its content again at any time. A render target that cannot be
// made for lack of video memory releases the screen's managed textures, the
// newer half of what remains at each attempt, and logs every attempt.
//
// Sizes: a filled texture's device sides are the smallest power of two not
// below the requested side, at least 32; a render target's (a target kind)
// are the requested sides. A side of 0 or less, or above 2^30, gives 0 (no
// device texture). A side above the adapter's maximum makes no device
// texture either. Level 0's content sits at the bottom-left of the texture
// (columns 0 .. W - 1, the bottom H rows).
//
// Threads: the thread that owns the screen; no lock is taken.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "graphics/raster/sys_bitmap.h"
#include "render3d/dev3d_core.h"

namespace render3d {

class T3DScreen;

// The bitmap premultiplied textures receive their content through: a view of
// rows owned by somebody else (a locked texture level) in the premultiplied
// 32-bit format, so whatever is drawn into it is stored premultiplied.
class TSysBitmapPrem : public raster::TSysBitmap {
  XYL_BITMAP_CLASS(TSysBitmapPrem, TSysBitmap)
 public:
  using TSysBitmap::TSysBitmap;
};

// Fills a mip level from the level above it: an exact half is the truncated
// 2 x 2 mean of every channel, any other size is resampled linearly. Both
// asserted present, of the same format, A8R8G8B8 or its premultiplied twin.
void DownsampleLevel(raster::TBitmap* Source, raster::TBitmap* Dest);

// The device-texture side of a filled texture for a requested side (see above).
int32_t TextureSideFor(int32_t Requested);
// The device-texture side of a render target for a requested side (see above).
int32_t TargetSideFor(int32_t Requested);

class TCustomTexture : public core::TRefObject {
 public:
  // Registers with Screen (asserted non-nil). Kind 0, opacity 255.
  explicit TCustomTexture(T3DScreen* Screen);

  // The device texture, made and filled when needed; nil when the screen is
  // not ready, the size is not usable or creation failed.
  virtual T3DTexture* GetTexture();
  // Releases the device texture when the size changes.
  virtual void SetSize(int32_t Width, int32_t Height);
  // The descendant draws its content into Bitmap (the requested size, level 0).
  virtual void FillTexture(raster::TBitmap* Bitmap);
  // Uploads the content when it is stale (render targets keep theirs).
  virtual void UpdateContent();
  // The upload of a texture of one level, not premultiplied, whose requested
  // size is its size: a descendant whose content already lies in memory in
  // the level's format uploads it from there (T3DTexture::UploadLevel) and
  // answers true; false leaves the fill to FillTexture through a lock.
  virtual bool UploadContentDirect() { return false; }
  // Drops the device texture and marks the content stale (also the device
  // texture's device-gone event). Descendants extend it.
  virtual void ReleaseTexture();
  // GetTexture, then the device texture uploads its pending changes.
  virtual void PrepareTexture();

  // Releases the device texture, also when Kind is unchanged; the device
  // sides follow the kind (see Sizes above).
  void SetKind(TTextureKind Kind);
  // The first switch on of a filled texture releases it (a mip chain is needed).
  void SetMipmapped(bool Value);
  // Copied to the device texture; nothing is released.
  void SetPremultiplied(bool Value);

  // Rect in bottom-up rows of the texture, clipped; nil without a device
  // texture, for an empty rectangle or when the lock fails.
  raster::TBitmap* LockLevelRect(const TRect& Rect, int32_t Level);

  T3DScreen* Screen;                    // borrowed; nil after the screen is gone
  T3DTexture* DeviceTexture = nullptr;  // owned
  TTextureKind Kind = tkImage;
  int32_t RequestedWidth = 0, RequestedHeight = 0;
  int32_t TexWidth = 0, TexHeight = 0;
  double InvTexWidth = 0, InvTexHeight = 0;  // 0 when the side is not positive
  bool Mipmapped = false;
  double MipLodBias = 0;
  bool MipmappedOnce = false;
  bool Premultiplied = false;
  bool ContentValid = false;
  bool PointSampling = false;
  uint8_t Opacity = 255;  // 0 draws nothing; below 255 blends

 protected:
  void Dispose() override;

 private:
  T3DTexture* CreateDeviceTexture(T3DRenderer* Renderer);
  void SizeDeviceTexture();
  void RecoverRenderTarget(T3DRenderer* Renderer);
};

// The base of the colour-grading lookup textures.
class TCustomColoringTexture : public core::TRefObject {
 public:
  // Registers with Screen (asserted non-nil).
  explicit TCustomColoringTexture(T3DScreen* Screen);
  // Drops the device object (also its device-gone event, which the
  // descendant's GetTexture sets).
  void Release();
  // Makes the device object on first use.
  virtual TBaseTexture* GetTexture() = 0;

  T3DScreen* Screen;                     // borrowed; nil after the screen is gone
  TBaseTexture* DeviceObject = nullptr;  // owned: a T3DTexture or a TVolumeTexture

 protected:
  void Dispose() override;
};

}  // namespace render3d
