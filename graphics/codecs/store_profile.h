// The colour profile a picture loader found for its store (the ICC profile
// embedded in the file, or a profile that converts nothing), kept as a tag
// of the store so that every store class, the wrapper stores included, can
// carry one.
#pragma once

#include "core/ref_object.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/image.h"

namespace codecs {

class TStoreProfileTag : public core::TRefObject {
 public:
  core::TRef<raster::TColorProfile> Profile;
};

// Attaches Profile (nil does nothing); a store has one profile, the first set.
void SetStoreColorProfile(raster::TBitmapStore* Store, raster::TColorProfile* Profile);
// The store's profile or nil; borrowed, lives as long as the store.
raster::TColorProfile* GetStoreColorProfile(raster::TBitmapStore* Store);

}  // namespace codecs
