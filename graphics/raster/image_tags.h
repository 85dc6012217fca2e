// Objects that other subsystems attach to an image's store.
//
//   TTilesTag       marks a store whose picture the image codecs loaded as tiles.
//   TImageTexStore  the device textures made for one image; the rendering layer
//                   fills it, this layer only makes it (empty) and the store owns it.
#pragma once

#include "core/list.h"
#include "core/ref_object.h"
#include "graphics/raster/image.h"

namespace raster {

class TTilesTag : public core::TRefObject {
 public:
  // Attaches itself to Store when one is given: the reference that
  // core::Create answers is then the store's.
  explicit TTilesTag(TBitmapStore* Store = nullptr);
};

// Nil for a nil image, else the tiles tag of its store or nil.
TTilesTag* GetTilesTag(TImage* Image);

// An entry of a texture store. The rendering layer fills DetachFromStore: the
// store calls it on every entry as it goes, before freeing the entries, so no
// entry leaves a store that no longer exists.
class TImageTexEntry : public core::TRefObject {
 public:
  virtual void DetachFromStore() = 0;
};

// Its items are TImageTexEntry objects, owned; at most one per texture
// manager of the rendering layer.
class TImageTexStore : public core::TList {
 protected:
  void Dispose() override;
};

// Nil for a nil image; otherwise the store's texture store, made and attached
// on first use (under the store's tag lock).
TImageTexStore* GetImageTexStore(TImage* Image);

}  // namespace raster
