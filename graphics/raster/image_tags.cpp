#include "graphics/raster/image_tags.h"

namespace raster {

TTilesTag::TTilesTag(TBitmapStore* Store) {
  if (Store) Store->AddTag(this);
}

TTilesTag* GetTilesTag(TImage* Image) { return Image ? Image->Store()->FindTag<TTilesTag>() : nullptr; }

TImageTexStore* GetImageTexStore(TImage* Image) {
  return Image ? Image->Store()->FindOrAddTag<TImageTexStore>() : nullptr;
}

}  // namespace raster
