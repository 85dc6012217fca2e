/*
 * Attaches helper objects to an image's store as tags, so images sharing a store, clones included,
 * find the same objects.
 */
#include "graphics/raster/image_tags.h"

namespace raster {

TTilesTag::TTilesTag(TBitmapStore* Store) {
  // Without a store the new tag stays unattached.
  if (Store) Store->AddTag(this);
}

TTilesTag* GetTilesTag(TImage* Image) { return Image ? Image->Store()->FindTag<TTilesTag>() : nullptr; }

void TImageTexStore::Dispose() {
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* entry = static_cast<TImageTexEntry*>(GetItem(i))) entry->DetachFromStore();
  FreeItems();
  TList::Dispose();
}

TImageTexStore* GetImageTexStore(TImage* Image) {
  return Image ? Image->Store()->FindOrAddTag<TImageTexStore>() : nullptr;
}

}  // namespace raster
