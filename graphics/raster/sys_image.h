// TSysBitmapStore, the base of every file-backed store, which builds missing
// mip levels by halving the level above; TWrapperBitmapStore over an existing
// bitmap; the bitmap-to-image hook and the orientation fix-ups.
#pragma once

#include <cstdint>

#include "graphics/raster/image.h"
#include "graphics/raster/sys_bitmap.h"

namespace raster {

class TSysBitmapStore : public TBitmapStore {
 public:
  // The fix-up chooser, when given, is asked once with the parameters (it may
  // change them) and its answer becomes LevelFixup.
  TSysBitmapStore(const core::UString& Name, TSize Size, TPixelFormat* Format,
                  const TFixupChooser& FixupChooser);

  TLevelFixup LevelFixup = nullptr;

 protected:
  // The decoder's own picture for level Index, or a nil Bitmap when it has none.
  virtual TMipLevelData LoadLevel(int32_t Index) = 0;

  // The decoder's level when it has one (fixed up); otherwise the level above
  // halved: in "A8r8g8b8" for a format with alpha (premultiplied, so that
  // transparent pixels do not bleed their colour), else in "R8G8B8"; a level
  // with alpha is answered straight ("A8R8G8B8") unless "A8r8g8b8" is asked for.
  TMipLevelData LoadMipLevel(int32_t Index, TPixelFormat* Format, const TBitmapClass* BitmapClass) override;
  // A wrapper's inner TDirectBitmap serves requests for that class directly.
  TBitmap* FindCompatible(TBitmap* Bitmap, const TBitmapClass* BitmapClass, TPixelFormat* Format) override;
};

class TWrapperBitmapStore : public TSysBitmapStore {
 public:
  // Asserted: Bitmap assigned. With OwnsBitmap the store takes over one
  // reference the caller holds and frees it in Dispose.
  TWrapperBitmapStore(const core::UString& Name, TBitmap* Bitmap, bool OwnsBitmap,
                      const TFixupChooser& FixupChooser);
  TBitmap* Bitmap() const { return Bitmap_; }
  bool OwnsBitmap() const { return OwnsBitmap_; }

 protected:
  void Dispose() override;
  // Level 0: the bitmap (not owned by the level); other levels: none.
  TMipLevelData LoadLevel(int32_t Index) override;

 private:
  TBitmap* Bitmap_;
  bool OwnsBitmap_;
};

// A TDirectBitmap is wrapped (the wrapper takes over Owns), another
// non-TSysBitmap is copied into a new TSysBitmap (the original released when
// Owns), a TSysBitmap is used as it is; the image holds the only reference of
// a new TWrapperBitmapStore. Nil for nil or for a size the copy refuses.
core::TRef<TImage> CreateImageFromBitmap(TBitmap* Bitmap, bool Owns, const core::UString& Name);

// Frees the level's bitmap when owned; Bitmap gets the store's progress and
// becomes the level's, owned.
void ReplaceLevelBitmap(TSysBitmapStore* Store, TMipLevelData& Level, core::TRef<TBitmap> Bitmap);
// Orientation values 3, 6 and 8: half a turn, a quarter clockwise, a quarter
// counter-clockwise. The level becomes a TSysBitmap in "A8R8G8B8" (with alpha)
// or "R8G8B8".
void FixupRotate180(TSysBitmapStore* Store, TMipLevelData& Level);
void FixupRotateClockwise(TSysBitmapStore* Store, TMipLevelData& Level);
void FixupRotateCounterClockwise(TSysBitmapStore* Store, TMipLevelData& Level);

void StartSysImageUnit();
void EndSysImageUnit();

}  // namespace raster
