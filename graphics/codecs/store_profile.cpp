/*
 * Setting creates the store's tag on demand and fills it only while it is empty; reading only
 * searches, so it adds no tag to a store.
 */
#include "graphics/codecs/store_profile.h"

namespace codecs {

void SetStoreColorProfile(raster::TBitmapStore* Store, raster::TColorProfile* Profile) {
  if (!Store || !Profile) return;
  TStoreProfileTag* tag = Store->FindOrAddTag<TStoreProfileTag>();
  if (!tag->Profile) tag->Profile = core::TRef<raster::TColorProfile>(Profile);
}

raster::TColorProfile* GetStoreColorProfile(raster::TBitmapStore* Store) {
  if (!Store) return nullptr;
  TStoreProfileTag* tag = Store->FindTag<TStoreProfileTag>();
  return tag ? tag->Profile.Get() : nullptr;
}

}  // namespace codecs
