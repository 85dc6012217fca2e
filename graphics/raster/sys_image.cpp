/*
 * Supplies mip levels to images from what a decoder or an existing bitmap can deliver, and turns
 * bitmaps into images. A level request goes to LoadLevel first; a picture found there passes
 * through the optional fix-up, otherwise the level above is fetched from the store and halved. The
 * orientation fix-ups work on the same TMipLevelData record, whose Owned flag decides who frees a
 * bitmap and whether it may be changed in place. StartSysImageUnit hands the conversion and the
 * fix-ups to the image code through hooks, and EndSysImageUnit withdraws them.
 */
#include "graphics/raster/sys_image.h"

#include "core/exceptions.h"
#include "graphics/raster/sys_bitmap_utils.h"

namespace raster {

// --- TSysBitmapStore ----------------------------------------------------------------

TSysBitmapStore::TSysBitmapStore(const core::UString& Name, TSize Size, TPixelFormat* Format,
                                 const TFixupChooser& FixupChooser) {
  Params_.Name = Name;
  Params_.Size = Size;
  Params_.PixelFormat = Format;
  // The chooser runs after Params_ is filled in, so it can read the size and format and replace
  // them.
  if (FixupChooser) LevelFixup = FixupChooser(Params_);
}

TMipLevelData TSysBitmapStore::LoadMipLevel(int32_t Index, TPixelFormat* Format,
                                            const TBitmapClass* BitmapClass) {
  XYL_ASSERT(Index >= 0, "TSysBitmapStore.GetMipLevel - Index<0");
  TMipLevelData data = LoadLevel(Index);
  if (data.Bitmap) {
    data.Bitmap->OnProgress = Progress;
    // The fix-up may exchange data.Bitmap and turn a borrowed level into an owned one; it writes
    // through the reference, so the changed record is what is answered.
    if (LevelFixup) LevelFixup(this, data);
    data.Level = Index;
    return data;
  }
  // Level 0 has nothing above it to halve, so a decoder that delivers no level 0 fails here.
  XYL_ASSERT(Index > 0, "");
  const bool alpha = Params_.PixelFormat && Params_.PixelFormat->HasAlpha();
  TPixelFormat* work = alpha ? pfA8r8g8b8.Get() : pfR8G8B8.Get();
  TPixelFormat* out = work;
  // A null Format counts as a request for straight alpha too; the filter still works on
  // premultiplied pixels.
  if (alpha && Format != pfA8r8g8b8.Get()) out = pfA8R8G8B8;

  TSysBitmap* source = nullptr;
  core::TRef<TSysBitmap> temporary;
  // Level 0 is looked at as it stands just for Index 1. Deeper levels take the last branch, which
  // asks for the level above already in the working format, so repeated halving needs no detour
  // through straight alpha.
  TBitmap* level0 = Index == 1 ? GetMipLevel(0) : nullptr;
  auto* sysLevel0 = dynamic_cast<TSysBitmap*>(level0);
  if (sysLevel0 && level0->PixelFormat() == work) {
    source = sysLevel0;
  } else if (level0 && work->Premultiplied()) {
    // A premultiplied copy that is not cached: level 0 stays as loaded.
    temporary = CreateWrappedBitmap(level0->Size(), work);
    XYL_ASSERT(temporary, "");
    temporary->CopyFrom(level0);
    source = temporary.Get();
  } else {
    source = static_cast<TSysBitmap*>(GetMipLevel(Index - 1, work, TSysBitmap::StaticClass()));
  }

  // Rounding up keeps the last odd column or row and stops a side from reaching 0: 5 x 1 becomes 3
  // x 1.
  const int32_t w = (source->Width() + 1) / 2, h = (source->Height() + 1) / 2;
  core::TRef<TSysBitmap> made;
  // The requested class is used when out is also the format wanted; otherwise a plain TSysBitmap
  // is made. The InheritsFrom test is what makes the static_cast below valid.
  if ((!Format || Format == out) && BitmapClass && BitmapClass->InheritsFrom(TSysBitmap::StaticClass())) {
    core::TRef<TBitmap> any = CreateBitmapVia(w, h, out, BitmapClass, nullptr, {});
    made = core::TRef<TSysBitmap>::Adopt(static_cast<TSysBitmap*>(any.Detach()));
  } else {
    made = CreateSysBitmapVia(w, h, out);
  }
  XYL_ASSERT(made, "");
  made->OnProgress = Progress;

  TSysBitmap* target = made.Get();
  core::TRef<TSysBitmap> halved;
  // The filter needs a target in the source's format, so a straight result goes through an
  // intermediate that CopyFrom converts at the end.
  if (out != work) {
    halved = CreateWrappedBitmap(w, h, work);
    XYL_ASSERT(halved, "");
    target = halved.Get();
  }
  const int32_t bytes = work->BytesPerPixel();
  XYL_ASSERT(bytes == 3 || bytes == 4, "");
  if (bytes == 3)
    HalveBitmap24(source, target);
  else
    HalveBitmap32(source, target);
  if (halved) made->CopyFrom(halved.Get());
  // Detach moves the reference into the record, and the true marks the level as owned, so its
  // receiver has to free it.
  return {made.Detach(), true, Index};
}

TBitmap* TSysBitmapStore::FindCompatible(TBitmap* Bitmap, const TBitmapClass* BitmapClass,
                                         TPixelFormat* Format) {
  auto* wrapper = dynamic_cast<TSysDirectWrapper*>(Bitmap);
  if (wrapper && BitmapClass && BitmapClass->InheritsFrom(TDirectBitmap::StaticClass()) &&
      wrapper->Bitmap() && wrapper->Bitmap()->IsCompatible(Format, BitmapClass))
    return wrapper->Bitmap();
  return TBitmapStore::FindCompatible(Bitmap, BitmapClass, Format);
}

// --- TWrapperBitmapStore ---------------------------------------------------------------

namespace {
TBitmap* CheckedBitmap(TBitmap* Bitmap) {
  XYL_ASSERT(Bitmap, "");
  return Bitmap;
}
}  // namespace

TWrapperBitmapStore::TWrapperBitmapStore(const core::UString& Name, TBitmap* Bitmap, bool OwnsBitmap,
                                         const TFixupChooser& FixupChooser)
    : TSysBitmapStore(Name, CheckedBitmap(Bitmap)->Size(), Bitmap->PixelFormat(), FixupChooser),
      Bitmap_(Bitmap),
      OwnsBitmap_(OwnsBitmap) {}

void TWrapperBitmapStore::Dispose() {
  if (OwnsBitmap_)
    core::FreeAndNilObj(Bitmap_);
  else
    Bitmap_ = nullptr;
  TSysBitmapStore::Dispose();
}

TMipLevelData TWrapperBitmapStore::LoadLevel(int32_t Index) {
  // The false marks level 0 as borrowed, which makes an in-place fix-up copy it first. The null
  // Bitmap for other levels sends LoadMipLevel on to halving.
  if (Index == 0) return {Bitmap_, false, 0};
  return {nullptr, false, Index};
}

// --- Bitmap to image ------------------------------------------------------------------

core::TRef<TImage> CreateImageFromBitmap(TBitmap* Bitmap, bool Owns, const core::UString& Name) {
  if (!Bitmap) return nullptr;
  TBitmap* held = Bitmap;
  bool owns = Owns;
  if (auto* direct = dynamic_cast<TDirectBitmap*>(Bitmap)) {
    held = core::Create<TSysDirectWrapper>(direct, Owns);
    // The wrapper is new, so the store must free it whatever Owns says; Owns now governs just the
    // inner bitmap.
    owns = true;
  } else if (!dynamic_cast<TSysBitmap*>(Bitmap)) {
    core::TRef<TSysDirectWrapper> copy = CreateWrappedBitmap(Bitmap->Size(), Bitmap->PixelFormat());
    if (copy) copy->CopyFrom(Bitmap);
    // Released even when the copy failed, so with Owns the caller has nothing left to free on
    // either path.
    if (Owns) Bitmap->Free();
    if (!copy) return nullptr;
    held = copy.Detach();
    owns = true;
  }
  core::TRef<TWrapperBitmapStore> store = core::New<TWrapperBitmapStore>(Name, held, owns, TFixupChooser());
  return core::New<TImage>(store.Get());
}

// --- Fix-ups ------------------------------------------------------------------------

void ReplaceLevelBitmap(TSysBitmapStore* Store, TMipLevelData& Level, core::TRef<TBitmap> Bitmap) {
  // Pointers taken earlier from an owned Level.Bitmap are dead after this, so the replacement must
  // be finished before the call.
  if (Level.Owned) core::Free(Level.Bitmap);
  Bitmap->OnProgress = Store->Progress;
  Level.Bitmap = Bitmap.Detach();
  Level.Owned = true;
}

namespace {

TPixelFormat* UprightFormat(TBitmap* Bitmap) {
  return Bitmap->PixelFormat()->HasAlpha() ? pfA8R8G8B8.Get() : pfR8G8B8.Get();
}

// Makes the level a TSysBitmap in the upright format; with RequireOwned a
// borrowed one is copied too, since it is about to be changed in place.
TSysBitmap* UprightLevel(TSysBitmapStore* Store, TMipLevelData& Level, bool RequireOwned) {
  TPixelFormat* format = UprightFormat(Level.Bitmap);
  auto* sys = dynamic_cast<TSysBitmap*>(Level.Bitmap);
  // A borrowed bitmap already in the right format is good enough for reading, but not for a change
  // in place.
  if (sys && sys->PixelFormat() == format && (Level.Owned || !RequireOwned)) return sys;
  core::TRef<TBitmap> converted =
      Level.Bitmap->CreateConverted(format, TSysBitmap::StaticClass(), Store->Progress);
  XYL_ASSERT(converted, "");
  ReplaceLevelBitmap(Store, Level, converted);
  return static_cast<TSysBitmap*>(Level.Bitmap);
}

template <void (*Rotate32)(TSysBitmap*, TSysBitmap*), void (*Rotate24)(TSysBitmap*, TSysBitmap*)>
void FixupQuarter(TSysBitmapStore* Store, TMipLevelData& Level) {
  TSysBitmap* source = UprightLevel(Store, Level, false);
  // The sides are exchanged: a 640 x 480 level gets a 480 x 640 target.
  core::TRef<TSysBitmap> turned =
      CreateSysBitmapVia(source->Height(), source->Width(), source->PixelFormat());
  XYL_ASSERT(turned, "");
  turned->OnProgress = Store->Progress;
  if (source->BytesPerPixel() == 4)
    Rotate32(source, turned.Get());
  else
    Rotate24(source, turned.Get());
  // This may free the bitmap source points to, so source must not be used afterwards.
  ReplaceLevelBitmap(Store, Level, turned);
}

}  // namespace

void FixupRotate180(TSysBitmapStore* Store, TMipLevelData& Level) {
  // Ownership is required because the turn happens in place and would otherwise alter a bitmap
  // that somebody else holds.
  TSysBitmap* bitmap = UprightLevel(Store, Level, true);
  if (bitmap->BytesPerPixel() == 4)
    Rotate180Bitmap32(bitmap);
  else
    Rotate180Bitmap24(bitmap);
}

void FixupRotateClockwise(TSysBitmapStore* Store, TMipLevelData& Level) {
  FixupQuarter<&RotateClockwise32, &RotateClockwise24>(Store, Level);
}

void FixupRotateCounterClockwise(TSysBitmapStore* Store, TMipLevelData& Level) {
  FixupQuarter<&RotateCounterClockwise32, &RotateCounterClockwise24>(Store, Level);
}

void StartSysImageUnit() {
  SetCreateImageFromBitmapHook(&CreateImageFromBitmap);
  SetOrientationFixups({&FixupRotate180, &FixupRotateClockwise, &FixupRotateCounterClockwise});
}

void EndSysImageUnit() {
  SetCreateImageFromBitmapHook(nullptr);
  SetOrientationFixups({});
}

}  // namespace raster
