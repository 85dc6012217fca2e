#include "render3d/tex_store.h"

#include <algorithm>

#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"

namespace render3d {

bool SameTexKey(const TTexKey& A, const TTexKey& B) {
  if (A.Level != B.Level || A.HasParams != B.HasParams || A.AltFormat != B.AltFormat) return false;
  return !A.HasParams || (A.ParamA == B.ParamA && A.ParamB == B.ParamB);
}

void TTexItem::Dispose() {
  core::FreeAndNilObj(Texture);
  TRefObject::Dispose();
}

namespace {
int32_t BucketOf(int32_t Level) {
  const int32_t b = Level % TTexStore::kBuckets;
  return b < 0 ? b + TTexStore::kBuckets : b;
}
}  // namespace

TTexStore::TTexStore() : StoreLock(core::New<core::TCriticalSection>()) {}

TTexItem* TTexStore::Find(TTextureManager6* Manager, const TTexKey& Key) const {
  for (TTexItem* i = Buckets[BucketOf(Key.Level)]; i; i = i->Next)
    // Manager is compared through the texture too: a manager made at the
    // address of a gone one must not find that one's items.
    if (i->Manager == Manager && i->Texture && i->Texture->Manager == Manager && SameTexKey(i->Key, Key))
      return i;
  return nullptr;
}

void TTexStore::DropOrphans() {
  for (TTexItem*& chain : Buckets)
    for (TTexItem** link = &chain; *link;) {
      TTexItem* item = *link;
      if (item->Texture && !ManagerGone(*item->Texture)) {
        link = &item->Next;
        continue;
      }
      *link = item->Next;
      item->Free();
    }
}

void TTexStore::Insert(TTexItem* Item) {
  TTexItem*& head = Buckets[BucketOf(Item->Key.Level)];
  Item->Next = head;
  head = Item;
}

int32_t TTexStore::ItemCount() {
  StoreLock->Enter();
  int32_t n = 0;
  for (TTexItem* chain : Buckets)
    for (TTexItem* i = chain; i; i = i->Next) ++n;
  StoreLock->Leave();
  return n;
}

void TTexStore::Dispose() {
  for (TTexItem*& chain : Buckets)
    while (chain) {
      TTexItem* next = chain->Next;
      chain->Free();
      chain = next;
    }
  StoreLock = nullptr;
  TRefObject::Dispose();
}

TTexStore* GetTexStore(raster::TImage* Image, bool Create) {
  if (!Image) return nullptr;
  raster::TBitmapStore* store = Image->Store();
  return Create ? store->FindOrAddTag<TTexStore>() : store->FindTag<TTexStore>();
}

TImageTextureSource::TImageTextureSource(T3DScreen* OnScreen)
    : Screen(OnScreen), Manager(core::New<TTextureManager6>(OnScreen)) {}

namespace {
// The level at which the picture's larger side has halved to one pixel:
// deeper levels are that one (the store makes each level from the one above,
// so an unbounded level would recurse without end).
int32_t SmallestLevel(const raster::TSize& Size) {
  if (Size.Width <= 0 && Size.Height <= 0) return INT32_MAX;  // size not known: no limit
  int32_t level = 0;
  for (int64_t side = std::max(Size.Width, Size.Height); side > 1; side /= 2) ++level;
  return level;
}
}  // namespace

TMultiTexture6* TImageTextureSource::GetTexture(raster::TImage* Image, const TTexKey& Key) {
  if (Key.Level < 0 || !Image) return nullptr;
  TTexStore* store = GetTexStore(Image, true);
  if (!store) return nullptr;
  {
    store->StoreLock->Enter();
    store->DropOrphans();
    TTexItem* found = store->Find(Manager.Get(), Key);
    store->StoreLock->Leave();
    if (found) return found->Texture;
  }
  // Made outside the lock: the upload of a large picture must not hold up
  // other drawers' look-ups.
  raster::TPixelFormat* format = Key.Level >= 1 && Key.AltFormat ? raster::pfA8r8g8b8.Get() : nullptr;
  raster::TBitmap* bitmap = Image->Store()->GetMipLevel(
      std::min(Key.Level, SmallestLevel(Image->Params().Size)), format, raster::TSysBitmap::StaticClass());
  auto* item = core::Create<TTexItem>();
  item->Manager = Manager.Get();
  item->Key = Key;
  item->Texture = core::Create<TMultiTexture6>(Manager.Get());
  const bool atlas = Key.HasParams && Key.ParamA >= 1 && Key.ParamB >= 1 && Key.ParamA <= bitmap->Width() &&
                     Key.ParamB <= bitmap->Height();
  item->Texture->SetSource(bitmap, false, {0, 0, bitmap->Width(), bitmap->Height()}, atlas ? Key.ParamA : 1,
                           atlas ? Key.ParamB : 1, bitmap->PixelFormat()->Premultiplied(), atlas);
  store->StoreLock->Enter();
  TTexItem* found = store->Find(Manager.Get(), Key);
  if (!found) store->Insert(item);
  store->StoreLock->Leave();
  if (found) {
    item->Free();  // another thread was faster
    return found->Texture;
  }
  return item->Texture;
}

TTexKey TexKeyOf(const TTextureKey& Key) {
  TTexKey key;
  key.Level = Key.LevelOfDetail;
  key.HasParams = Key.Atlas;
  key.ParamA = Key.AtlasColumns;
  key.ParamB = Key.AtlasRows;
  key.AltFormat = Key.Premultiplied;
  return key;
}

void TImageTextureSource::PrepareImage(raster::TImage* Image, const TTextureKey& Key) {
  if (TMultiTexture6* t = GetTexture(Image, TexKeyOf(Key))) t->Preload();
}

}  // namespace render3d
