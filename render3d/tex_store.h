// The device textures made from an image, kept with the image.
//
// A TTexStore hangs in the tag list of an image's bitmap store (one per
// image); its items are multi-textures (tiled device textures) made from one
// mip level of the image for one texture manager (one device) and one key.
// TImageTextureSource belongs to one drawer: it answers the texture of an
// image for a key, making it once and finding it again in the store.
//
// Threads: a store may be reached from several drawers and threads. Look-ups
// and inserts hold the store's lock; a texture is made outside it, and a
// second look-up decides between two threads that made one at once (the later
// one's is freed). The multi-textures themselves are drawn on the thread of
// their screen.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/threads.h"
#include "graphics/raster/image.h"
#include "render3d/drawer3d.h"
#include "render3d/tiled_texture.h"

namespace render3d {

// Compared field by field; ParamA and ParamB only when HasParams is set.
struct TTexKey {
  int32_t Level = 0;               // mip level to upload; also picks the bucket
  int32_t ParamA = 0, ParamB = 0;  // atlas columns and rows when HasParams
  bool HasParams = false;
  bool AltFormat = false;  // levels >= 1 in the premultiplied 32-bit format
};
bool SameTexKey(const TTexKey& A, const TTexKey& B);
// The store's key of a drawer's key: the level, the atlas grid as the
// parameters (compared only for an atlas), premultiplied as the 32-bit format.
TTexKey TexKeyOf(const TTextureKey& Key);

class TTexItem : public core::TRefObject {
 public:
  TTextureManager6* Manager = nullptr;  // borrowed: identifies the device
  TMultiTexture6* Texture = nullptr;    // owned
  TTexKey Key;
  TTexItem* Next = nullptr;  // bucket chain

 protected:
  void Dispose() override;
};

class TTexStore : public core::TRefObject {
 public:
  static constexpr int32_t kBuckets = 8;
  TTexStore();
  // The item of Manager and Key, or nil. The caller holds StoreLock.
  TTexItem* Find(TTextureManager6* Manager, const TTexKey& Key) const;
  // Puts Item at the front of its bucket (taking it over). The caller holds StoreLock.
  void Insert(TTexItem* Item);
  // Frees the items whose texture manager is gone (their drawer went): they
  // can cut no tiles and would hold their tiles' textures until the image
  // goes. The caller holds StoreLock.
  void DropOrphans();
  // Items in the store; takes the lock.
  int32_t ItemCount();

  core::TRef<core::TCriticalSection> StoreLock;
  TTexItem* Buckets[kBuckets] = {};  // owned chains; bucket = Level mod 8

 protected:
  void Dispose() override;
};

// The image's store, made and attached when absent and Create is set, else
// nil when absent. Nil for a nil image. Any thread.
TTexStore* GetTexStore(raster::TImage* Image, bool Create);

class TImageTextureSource : public TTextureSource {
 public:
  // Screen borrowed (must outlive the source); the texture manager is owned.
  explicit TImageTextureSource(T3DScreen* Screen);

  // The multi-texture of Image for Key on this source's device; nil for a nil
  // image or a level below 0. Levels past the one where the picture is one
  // pixel wide and high are filled from that level. Borrowed: it lives as long as the
  // image's store.
  TMultiTexture6* GetTexture(raster::TImage* Image, const TTexKey& Key);
  // GetTexture, then every tile is filled and uploaded now.
  void PrepareImage(raster::TImage* Image, const TTextureKey& Key) override;

  T3DScreen* Screen;  // borrowed
  core::TRef<TTextureManager6> Manager;
};

}  // namespace render3d
