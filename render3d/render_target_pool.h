// Pools of render-target textures: offscreen layers (blur and sharpen layers,
// motion-blur frames, group opacity, masks, transition textures) that are
// needed for a moment and given back, so that they cost no device allocation
// in steady state.
//
// A pool hands out textures of one size and one kind; a new size drops the
// free textures. Free textures are reused last in, first out.
//
// Sizes: a side that is a power of two is taken as it is; any other gets a
// margin of kTargetMargin texels beyond it, which stays clear round what is
// drawn from (0, 0): the layer shaders that read neighbouring texels
// (sharpening one texel, the transitions' tiles as far as their sampled
// border) and the wrapping sampler find cleared texels past every edge of
// the content, as they always did. A pool made for power-of-two sides rounds
// each side up to one instead (the blur's half-size layers centre their
// picture in the layer and blur as far as the layer reaches).
//
// Ownership: Acquire hands the caller one reference; Release takes it back
// (the free list holds it). A texture in use whose last reference the caller
// drops instead is destroyed and the pool forgets it. A texture given back to
// a pool whose size changed since it was taken (or whose pool is gone) is freed.
//
// Threads: the thread of the screen's device only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/list.h"
#include "core/ref_object.h"
#include "render3d/device_texture.h"

namespace render3d {

class T3DScreen;
class TRenderTargetManager;

class TRenderTargetTexture : public TCustomTexture {
 public:
  // Kind: wide, a render target of 16 bits a channel (32 bits with alpha where
  // the device has none); else premultiplied, 32 bits with alpha; else 32 bits
  // without alpha. The premultiplied flag is the texture's.
  TRenderTargetTexture(T3DScreen* Screen, int32_t Width, int32_t Height, bool Premultiplied, bool Wide);

  // A render target has no content to restore.
  void FillTexture(raster::TBitmap* Bitmap) override;

  // The pool it was taken from while in use, else nil (borrowed).
  TRenderTargetManager* Owner = nullptr;

 protected:
  void Dispose() override;
};

// Texels of clear margin beyond a side that is not a power of two.
constexpr int32_t kTargetMargin = 4;

class TRenderTargetManager : public core::TRefObject {
 public:
  TRenderTargetManager(bool Premultiplied, bool Wide, bool PowerOfTwoSides = false);

  // Sizes each side (PoolSide); a new size releases the free textures.
  void SetSize(int32_t Width, int32_t Height);
  // A texture of the pool's size and kind with its device texture made (when
  // the device allows: a texture without one is handed out all the same).
  TRenderTargetTexture* Acquire(T3DScreen* Screen);
  // Takes a texture back; nil does nothing. One of another size (the pool was
  // resized since) is freed. One from another pool of this kind and size is
  // kept here, and that pool no longer counts it. One of the other premultiplied kind is an internal
  // error: it was never this pool's.
  void Release(TRenderTargetTexture* Texture);

  // The size last asked for, before rounding.
  int32_t RequestedWidth() const { return RequestedWidth_; }
  int32_t RequestedHeight() const { return RequestedHeight_; }
  int32_t Width() const { return Width_; }
  int32_t Height() const { return Height_; }
  bool Premultiplied() const { return Premultiplied_; }
  bool Wide() const { return Wide_; }
  bool PowerOfTwoSides() const { return PowerOfTwoSides_; }
  core::TList* FreeList() const { return FreeList_; }
  // The pool's side for a requested side (see Sizes above); 0 for a side <= 0
  // or a pool side above 2^30.
  static int32_t PoolSide(int32_t Side, bool PowerOfTwo);

 protected:
  void Dispose() override;

 private:
  friend class TRenderTargetTexture;
  void Forget(TRenderTargetTexture* Texture);
  void ReleaseFreeTextures();

  core::TList* FreeList_;  // owned, with one reference to each texture
  int32_t Width_ = 0, Height_ = 0;
  int32_t RequestedWidth_ = 0, RequestedHeight_ = 0;
  bool Premultiplied_;
  bool Wide_;
  bool PowerOfTwoSides_;
  std::vector<TRenderTargetTexture*> InUse_;  // borrowed: told when the pool goes
};

}  // namespace render3d
