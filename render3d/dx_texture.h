// The device resources that hold pixels: 2D textures of the six kinds,
// volume textures, the surfaces of their levels, render-target surfaces and
// the staging pool through which device textures are filled.
//
// A device-pool texture is written through a system-memory staging texture
// taken from its store's pool (GetSurfaceLevel -> LockRect -> UnlockRect) and
// uploaded at the next bind (Commit), after which the staging texture goes
// back to the pool for the next texture of the same kind, size and mip flag.
// Render targets (kinds 1, 2, 5, the back buffer) are read back through a
// system-memory copy (CopyToBitmap).
//
// Threads: creation and Dispose run under Direct3DLock. Locking and unlocking
// a surface do not take it: system-memory textures are host memory, so the
// owner's thread (a decoder) may fill them while another thread draws. A
// texture is filled by one thread at a time.
#pragma once

#include <cstdint>
#include <mutex>

#include "render3d/dev3d_core.h"

namespace platform::d3d9 {
class IDirect3DTexture9;
class IDirect3DVolumeTexture9;
class IDirect3DSurface9;
}  // namespace platform::d3d9

namespace render3d {

class TDevStore;
class T3DSurface9;

// Largest side of a texture the layer asks the device for (the device may allow less).
constexpr int32_t kMaxTextureSide = 16384;
// Largest side of a volume texture.
constexpr int32_t kMaxVolumeSide = 2048;

class T3DTexture9 : public T3DTexture {
 public:
  T3DTexture9() = default;

  int32_t GetLevelCount() override;
  // A surface per level (made once, owned by the texture): T3DSurfaceRT for
  // the render-target kinds, T3DSurface9 else. Nil without a device texture
  // or for a level outside the chain.
  T3DSurface* GetSurfaceLevel(int32_t Level) override;
  // Uploads pending staging pixels (device pool) and gives the staging
  // texture back to the pool; a failed upload logs "update tex fail" and
  // drops them.
  void Commit() override;
  // The device's host-memory upload (device pool, non-target kinds only).
  bool UploadLevel(int32_t Level, const uint8_t* Rows, int32_t Pitch) override;
  void SetAddressMode(TTexAddress U, TTexAddress V) override;
  void GetAddressMode(TTexAddress& U, TTexAddress& V) override;
  void SetFilter(TTexFilter Filter) override;
  void GetFilter(TTexFilter& Filter) override;
  void SetMipmapped(bool Value) override;
  void SetLodBias(float Bias) override;

  platform::d3d9::IDirect3DTexture9* Texture = nullptr;  // one reference
  TTexAddress AddressU = taWrap, AddressV = taWrap;
  TTexFilter Filter = tfPoint;
  bool Mipmapped = false;
  float LodBias = 0;
  core::TList* Levels = nullptr;  // T3DSurface9 by level, owned
  TDevStore* Store = nullptr;     // nil once the store went
  bool MipChain = false;
  int32_t Width = 0, Height = 0;
  uint8_t Pool = 0;                   // 0: device memory, 2: system memory
  T3DTexture9* Staging = nullptr;     // pending pixels (device pool), from the pool
  bool Dirty = false;                 // Staging holds pixels not uploaded yet
  T3DTexture9* NextInPool = nullptr;  // while it lies in a staging pool
  // Locks of this texture's level surfaces not yet unlocked. Staging,
  // Store, Dirty, OpenLocks and Orphaned change under StagingStateLock.
  int32_t OpenLocks = 0;
  // Given up by its holder while a lock was open (the store went, or its
  // texture did): the last unlock answers false, uploads nothing and frees
  // the staging texture. An unlock after the store detached it answers false
  // too.
  bool Orphaned = false;

 protected:
  void Dispose() override;
};

class TVolumeTexture9 : public TVolumeTexture {
 public:
  int32_t GetLevelCount() override;
  // The box (right, bottom, back exclusive) as one bitmap in "A8R8G8B8":
  // X2 - X1 wide, (Y2 - Y1) * (Z2 - Z1) rows, the slices stacked one below
  // the other. Nil for a box outside the volume, empty, or without a device
  // texture. A device-pool volume is written through its staging copy.
  raster::TBitmap* LockBox(int32_t Level, int32_t X1, int32_t Y1, int32_t Z1, int32_t X2, int32_t Y2,
                           int32_t Z2) override;
  // Frees Bitmap (the one LockBox gave); answers whether the unlock succeeded.
  bool UnlockBox(int32_t Level, raster::TBitmap* Bitmap) override;
  // Uploads a pending staging copy (at bind time).
  bool Commit();

  platform::d3d9::IDirect3DVolumeTexture9* Texture = nullptr;  // one reference
  TDevStore* Store = nullptr;
  int32_t Width = 0, Height = 0, Depth = 0;
  uint8_t Pool = 0;
  TVolumeTexture9* Staging = nullptr;  // owned, made on first lock
  bool Dirty = false;

 protected:
  void Dispose() override;
};

// One level of a texture, a back buffer or a system-memory copy.
class T3DSurface9 : public T3DSurface {
 public:
  explicit T3DSurface9(int32_t Level);

  // Target: any bitmap with row access (TDirectBitmap, TSysBitmap) of at
  // least the surface's size, rows in any order and spacing; its pixels land
  // in its top-left, converted to Target's format. A 32-bit render target
  // goes into "A8R8G8B8" and "R8G8B8" bitmaps without a copy surface, a block
  // of rows at a time through 1 MB the calling thread keeps. On false Target
  // may hold part of the pixels.
  bool CopyToBitmap(raster::TBitmap* Target) override;
  bool CopyRowsToBitmap(raster::TBitmap* Target, int32_t Width, int32_t Height, TRowStep Step) override;
  uint64_t GetSize() override;
  raster::TPixelFormat* GetPixelFormat() override;
  // A bitmap view of Rect (inside the surface, not empty) holding a reference
  // to the surface; nil when the lock fails. Level surfaces of device-pool
  // textures lock the owner's staging texture (taken from the pool).
  raster::TBitmap* LockRect(const TRect& Rect, bool ReadOnly) override;
  // Frees Bitmap and sets it nil in every case; false when the unlock failed
  // or the store went while the lock was open.
  bool UnlockRect(raster::TBitmap*& Bitmap) override;

  int32_t Level;
  platform::d3d9::IDirect3DSurface9* Surface = nullptr;  // one reference
  TDevStore* Store = nullptr;                            // borrowed
  T3DTexture9* Owner = nullptr;                          // borrowed: the texture whose level it is

  // Drops the device surface (device loss); later calls answer false.
  void ReleaseDeviceObjects();

 protected:
  void Dispose() override;
};

// A render target or back buffer: read back through a system-memory copy.
class T3DSurfaceRT : public T3DSurface9 {
 public:
  using T3DSurface9::T3DSurface9;
};

// A texture of Kind on Store (device pool, or system memory for staging
// unless Kind is a render target): registered with the store. Nil without a
// store or device, for sizes outside 1 .. kMaxTextureSide ("create tex fail"
// logged for device refusals); LastResult receives the kind.
// LostMarker becomes 2 when the device reported itself lost.
T3DTexture9* CreateTexture9(TDevStore* Store, TTextureKind Kind, int32_t Width, int32_t Height, bool Mipmaps,
                            bool SystemMemory, TDxResult& LastResult, uint8_t& LostMarker);
TVolumeTexture9* CreateVolumeTexture9(TDevStore* Store, int32_t Width, int32_t Height, int32_t Depth,
                                      bool SystemMemory, TDxResult& LastResult, uint8_t& LostMarker);
// The store goes: Texture's staging goes back to the pool (or, while a lock
// is open, is orphaned: its unlock answers false and frees it), its device
// texture is released, Store := nil. Called by the store under Direct3DLock.
void DetachTexture(T3DTexture9* Texture);
void DetachVolume(TVolumeTexture9* Volume);
// Guards the staging hand-over between a filling thread and the store
// (taken inside Direct3DLock, never the other way round).
std::mutex& StagingStateLock();
// A new level-0 system-memory copy of a render-target surface; false without
// a store or device or when the copy fails.
bool CopyRenderTarget(TDevStore* Store, T3DSurface9* Source, T3DSurface9*& Copy);

// The staging-pool key table (process-wide): the dense key index of
// (Kind, Width, Height, MipChain), added when new. 512 buckets over an entry
// array of 32 that doubles. Thread-safe.
int32_t StagingKeyIndex(TTextureKind Kind, int32_t Width, int32_t Height, bool MipChain);
// The entry capacity of the key table (the pool arrays grow to it).
int32_t StagingKeyCapacity();
// The bucket of a key: (5 * kind + 2 * width + 3 * height + flag) mod 512.
int32_t StagingKeyBucket(TTextureKind Kind, int32_t Width, int32_t Height, bool MipChain);
// Releases the key table (unit end).
void ReleaseStagingKeys();
// Staging textures lying in pools now (diagnostics).
int32_t PooledStagingCount();

// A staging texture for the key from Store's pool, or a new one.
T3DTexture9* TakeStaging(TDevStore* Store, TTextureKind Kind, int32_t Width, int32_t Height, bool MipChain);
// Puts Staging on its key's chain and clears it; nothing for nil.
void ReturnStaging(TDevStore* Store, T3DTexture9*& Staging);
// Frees every texture of Store's pool (under its PoolLock).
void FreeStagingPool(TDevStore* Store);

}  // namespace render3d
