// Music-file icons: for a sound file the picture loaders answer a document
// icon with a music note and the file's extension written on it. One store
// per extension (compared without case) is shared by every request; the icon
// cache keeps each store for the rest of the program, so a store is never
// freed while another thread is about to take it.
//
// Threads: the loader may run on any loading thread (the cache has one
// lock); a store's picture is made under the store's own level lock.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "graphics/raster/sys_image.h"

namespace codecs {

// The extensions the music-icon loader is registered for.
extern const char16_t* const kMusicIconExtensions[6];

class TMusIcoStore : public raster::TSysBitmapStore {
 public:
  // Base: the icon's base picture (the store keeps a clone).
  TMusIcoStore(const core::UString& Name, int32_t Slot, raster::TImage* Base,
               const raster::TFixupChooser& Chooser);
  int32_t Slot() const { return Slot_; }

 protected:
  // Level 0: the base picture with the extension label, made once; kept by
  // the store. Other levels: none (the base store halves level 0).
  raster::TMipLevelData LoadLevel(int32_t Index) override;
  void Dispose() override;

 private:
  int32_t Slot_;
  core::TRef<raster::TImage> Base_;
};

// The loader function (never nil): the store of the name's extension.
core::TRef<raster::TBitmapStore> LoadMusicIconStore(core::TStream* Stream, const core::UString& Name,
                                                    bool OwnsStream, const raster::TFixupChooser& Chooser);

// Registers LoadMusicIconStore for the music extensions.
void RegisterMusicIconLoader();

// The label picture of Text (the extension, upper case): 50 pixels high,
// grey (98, 98, 98). Made through the label renderer the text layer
// installs; nil without one or when Text measures no height.
using TExtensionLabelRenderer = core::TRef<raster::TImage> (*)(const core::UString& Text);
TExtensionLabelRenderer SetExtensionLabelRenderer(TExtensionLabelRenderer Renderer);
core::TRef<raster::TImage> RenderExtensionLabel(const core::UString& Text);

// The 256 x 256 base picture: a white page with a folded corner and a blue
// note, straight alpha.
core::TRef<raster::TDirectBitmap> DrawMusicIconBase();

// Stores in the cache (for tests).
int32_t MusicIconCacheCount();

}  // namespace codecs
