/*
 * Lends textures out and takes them back through two lists: FreeList_ holds the idle ones, InUse_
 * the lent ones. Acquire moves a texture to InUse_, creating it if none is free; Release, or the
 * texture's own Dispose, takes it out again through Forget. The texture's Owner is set just as
 * long as a pool lists it in InUse_, so whichever of the two goes first can tell the other. The
 * sides stay 0 until SetSize is called.
 */
#include "render3d/render_target_pool.h"

#include <algorithm>

#include "core/bit_set.h"
#include "core/exceptions.h"

namespace render3d {

namespace {

TTextureKind TargetKind(bool Premultiplied, bool Wide) {
  if (Wide) return tkTargetDeep;
  return Premultiplied ? tkTargetRGBA : tkTargetRGB;
}

}  // namespace

// ---- TRenderTargetTexture ----------------------------------------------------

TRenderTargetTexture::TRenderTargetTexture(T3DScreen* Screen, int32_t Width, int32_t Height,
                                           bool Premultiplied, bool Wide)
    : TCustomTexture(Screen) {
  // The kind first: a render target's device texture is its size exactly.
  SetKind(TargetKind(Premultiplied, Wide));
  SetSize(Width, Height);
  SetPremultiplied(Premultiplied);
}

void TRenderTargetTexture::FillTexture(raster::TBitmap*) {}

void TRenderTargetTexture::Dispose() {
  // A free texture has no Owner, so only one that dies while lent out is struck from a pool's
  // list.
  if (Owner) Owner->Forget(this);
  Owner = nullptr;
  TCustomTexture::Dispose();
}

// ---- TRenderTargetManager ----------------------------------------------------

TRenderTargetManager::TRenderTargetManager(bool Premultiplied, bool Wide, bool PowerOfTwoSides)
    : FreeList_(core::Create<core::TList>()),
      Premultiplied_(Premultiplied),
      Wide_(Wide),
      PowerOfTwoSides_(PowerOfTwoSides) {}

int32_t TRenderTargetManager::PoolSide(int32_t Side, bool PowerOfTwo) {
  constexpr int64_t kLargest = int64_t(1) << 30;
  if (Side <= 0 || Side > kLargest) return 0;
  // A side of 100 becomes 128 in a power-of-two pool and 104 otherwise; 64 stays 64 in both. The
  // sum is taken in 64 bits, so a side just below 2^30 goes over the limit and yields 0 instead of
  // wrapping.
  const int64_t pot = core::NextPowerOfTwo(uint32_t(Side));
  const int64_t side = PowerOfTwo || pot == Side ? pot : int64_t(Side) + kTargetMargin;
  return side > kLargest ? 0 : int32_t(side);
}

void TRenderTargetManager::SetSize(int32_t Width, int32_t Height) {
  RequestedWidth_ = Width;
  RequestedHeight_ = Height;
  const int32_t w = PoolSide(Width, PowerOfTwoSides_), h = PoolSide(Height, PowerOfTwoSides_);
  // The rounded sides decide, not the requested ones: in a power-of-two pool, going from 100 to
  // 120 stays at 128 and keeps the free textures.
  if (w != Width_ || h != Height_) ReleaseFreeTextures();
  Width_ = w;
  Height_ = h;
}

TRenderTargetTexture* TRenderTargetManager::Acquire(T3DScreen* Screen) {
  auto* texture = static_cast<TRenderTargetTexture*>(FreeList_->Extract(FreeList_->Count() - 1));
  if (!texture) texture = core::Create<TRenderTargetTexture>(Screen, Width_, Height_, Premultiplied_, Wide_);
  texture->Owner = this;
  InUse_.push_back(texture);
  texture->GetTexture();
  return texture;
}

void TRenderTargetManager::Release(TRenderTargetTexture* Texture) {
  if (!Texture) return;
  XYL_ASSERT(Texture->Premultiplied == Premultiplied_, "Dev3DRTPool: texture of the other kind");
  // The pool it came from (this one, or another of its kind) stops counting it.
  if (Texture->Owner) Texture->Owner->Forget(Texture);
  Texture->Owner = nullptr;
  // The texture's requested size is the rounded size Acquire created it with, hence the comparison
  // with Width_ and Height_ and not with the pool's own requested size.
  if (Texture->RequestedWidth != Width_ || Texture->RequestedHeight != Height_) {
    // Taken before the pool was resized: it fits no later request.
    Texture->Free();
    return;
  }
  FreeList_->Add(Texture);
}

void TRenderTargetManager::Forget(TRenderTargetTexture* Texture) {
  auto it = std::find(InUse_.begin(), InUse_.end(), Texture);
  if (it != InUse_.end()) InUse_.erase(it);
}

void TRenderTargetManager::ReleaseFreeTextures() {
  while (FreeList_->Count() > 0)
    static_cast<TRenderTargetTexture*>(FreeList_->Extract(FreeList_->Count() - 1))->Free();
}

void TRenderTargetManager::Dispose() {
  ReleaseFreeTextures();
  core::FreeAndNilObj(FreeList_);
  // Textures still in use outlive the pool; their later release frees them.
  for (TRenderTargetTexture* texture : InUse_) texture->Owner = nullptr;
  InUse_.clear();
  TRefObject::Dispose();
}

}  // namespace render3d
