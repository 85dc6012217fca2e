#include "graphics/raster/image.h"

#include <atomic>

#include "core/exceptions.h"
#include "core/hook_registry.h"
#include "graphics/raster/file_bytes.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_bitmap.h"

namespace raster {

// --- TBitmapStore -------------------------------------------------------------------

TBitmapStore::TBitmapStore()
    : TagLock_(core::Create<core::TCriticalSection>()), LevelLock_(core::Create<core::TCriticalSection>()) {
  Levels_.reserve(4);
}

void TBitmapStore::Dispose() {
  for (TLevelCache& level : Levels_)
    for (size_t i = size_t(level.FirstOwned); i < level.Bitmaps.size(); ++i) level.Bitmaps[i]->Free();
  Levels_.clear();
  DecodedBytes_.store(0, std::memory_order_relaxed);
  if (Tags_) {
    core::TList* tags = Tags_;
    Tags_ = nullptr;
    tags->FreeItems();
    tags->Free();
  }
  core::FreeAndNilObj(Extra);
  core::FreeAndNilObj(TagLock_);
  core::FreeAndNilObj(LevelLock_);
  TRefObject::Dispose();
}

TBitmap* TBitmapStore::FindCompatible(TBitmap* Bitmap, const TBitmapClass* BitmapClass,
                                      TPixelFormat* Format) {
  return Bitmap->IsCompatible(Format, BitmapClass) ? Bitmap : nullptr;
}

TBitmap* TBitmapStore::GetMipLevel(int32_t Index, TPixelFormat* Format, const TBitmapClass* BitmapClass) {
  TSectionGuard guard(LevelLock_);
  XYL_ASSERT(Index >= 0, "TSysBitmapStore.GetMipLevel - Index<0");
  if (Levels_.size() <= size_t(Index)) {
    size_t capacity = std::max<size_t>(Levels_.capacity(), 4);
    while (capacity <= size_t(Index)) capacity *= 2;
    Levels_.reserve(capacity);
    Levels_.resize(size_t(Index) + 1);
  }
  for (TBitmap* cached : Levels_[size_t(Index)].Bitmaps)
    if (TBitmap* found = FindCompatible(cached, BitmapClass, Format)) return found;

  TBitmap* base;
  if (Levels_[size_t(Index)].Bitmaps.empty()) {
    // The load may recurse into the level above and grow Levels_: the level
    // is looked up again afterwards.
    const TMipLevelData data = LoadMipLevel(Index, Format, BitmapClass);
    XYL_ASSERT(data.Bitmap,
               "\"" + ClassName() + ".GetMipLevel(" + std::to_string(Index) + ")\" Not Assigned");
    XYL_ASSERT(data.Level == Index, "");
    TLevelCache& level = Levels_[size_t(Index)];
    level.Bitmaps.push_back(data.Bitmap);
    CountBytes(data.Bitmap);
    level.FirstOwned = data.Owned ? 0 : 1;
    if (TBitmap* found = FindCompatible(data.Bitmap, BitmapClass, Format)) return found;
    base = data.Bitmap;
  } else {
    base = Levels_[size_t(Index)].Bitmaps[0];
  }
  TPixelFormat* format = Format ? Format : base->PixelFormat();
  XYL_ASSERT(format, "krBitmap.DefBitmapClass Not Assigned");
  core::TRef<TBitmap> variant = base->CreateConverted(format, BitmapClass, Progress);
  XYL_ASSERT(variant, "Invalid Combination Of Bitmap Parameters");
  Levels_[size_t(Index)].Bitmaps.push_back(variant.Get());
  CountBytes(variant.Get());
  return variant.Detach();
}

void TBitmapStore::CountBytes(const TBitmap* Bitmap) {
  const TPixelFormat* format = Bitmap->PixelFormat();
  const int64_t bits = format ? format->BitsPerPixel() : 0;
  DecodedBytes_.fetch_add((int64_t(Bitmap->Width()) * bits + 7) / 8 * Bitmap->Height(),
                          std::memory_order_relaxed);
}

void TBitmapStore::AddTag(core::TRefObject* Object) {
  if (!Object) return;
  TSectionGuard guard(TagLock_);
  if (!Tags_) Tags_ = core::Create<core::TList>();
  Tags_->Add(Object);
}

bool TBitmapStore::RemoveTag(core::TRefObject* Object) {
  TSectionGuard guard(TagLock_);
  return Tags_ && Tags_->Remove(Object) >= 0;
}

// --- TImage ---------------------------------------------------------------------

namespace {
TBitmapStore* CheckedStore(TBitmapStore* Store) {
  XYL_ASSERT(Store, "");
  return Store;
}
}  // namespace

TImage::TImage(TBitmapStore* Store) : Store_(CheckedStore(Store)), Params_(Store->Params()) {
  Store_->_AddRef();
}

void TImage::Dispose() {
  core::FreeAndNilObj(Store_);
  if (Tags_) {
    core::TList* tags = Tags_;
    Tags_ = nullptr;
    tags->FreeItems();
    tags->Free();
  }
  TRefObject::Dispose();
}

TBitmap* TImage::GetBitmap() { return Store_->GetMipLevel(0); }

TDirectBitmap* TImage::GetDirectBitmap() {
  TPixelFormat* format =
      Params_.PixelFormat && Params_.PixelFormat->HasAlpha() ? pfA8R8G8B8.Get() : pfR8G8B8.Get();
  return static_cast<TDirectBitmap*>(Store_->GetMipLevel(0, format, TDirectBitmap::StaticClass()));
}

TSysBitmap* TImage::GetSysBitmap(bool WantAlpha, bool WantPremultiplied, bool ForcePremultiplied) {
  TPixelFormat* own = Params_.PixelFormat;
  TPixelFormat* format = pfR8G8B8;
  if (own && own->HasAlpha() && WantAlpha)
    format = ForcePremultiplied || (own->Premultiplied() && WantPremultiplied) ? pfA8r8g8b8.Get()
                                                                               : pfA8R8G8B8.Get();
  return static_cast<TSysBitmap*>(Store_->GetMipLevel(0, format, TSysBitmap::StaticClass()));
}

core::TList* TImage::GetTags() {
  if (!Tags_) Tags_ = core::Create<core::TList>();
  return Tags_;
}

core::TRef<TImage> TImage::Clone() { return core::New<TImage>(Store_); }

int32_t MipLevelForSize(TSize Size, int32_t MaxWidth, int32_t MaxHeight) {
  XYL_ASSERT(MaxWidth >= 1 && MaxHeight >= 1, "");
  int32_t level = -1;
  int64_t w = Size.Width, h = Size.Height;
  while (w > MaxWidth && h > MaxHeight) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    ++level;
  }
  return std::max(level, 0);
}

// --- Loaders ----------------------------------------------------------------------

namespace {

std::vector<TImageLoader>& Loaders() {
  static std::vector<TImageLoader> loaders;
  return loaders;
}

std::mutex g_HookLock;
TOrientationFixups g_Fixups;
std::atomic<TCreateImageFromBitmapFunc> g_CreateImageFromBitmap{nullptr};

char16_t FoldAscii(char16_t C) { return C >= u'A' && C <= u'Z' ? char16_t(C - u'A' + u'a') : C; }

bool SameTextAscii(const core::UString& A, const core::UString& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (FoldAscii(A[i]) != FoldAscii(B[i])) return false;
  return true;
}

core::UString ExtensionOf(const core::UString& Name) {
  const size_t dot = Name.find_last_of(u'.');
  if (dot == core::UString::npos) return {};
  // A dot inside a folder name is no extension.
  const size_t separator = Name.find_last_of(u"/\\");
  if (separator != core::UString::npos && separator > dot) return {};
  return Name.substr(dot);
}

bool HasPngSignature(core::TStream* Stream) {
  uint8_t head[8] = {};
  const int32_t got = Stream->Read(head, 0, 8);
  if (got > 0) Stream->SetPosition(Stream->GetPosition() - got);
  return got == 8 && std::equal(head, head + 8, kPngSignature.begin());
}

bool LoaderListsExtension(const TImageLoader& Loader, const core::UString& Extension) {
  for (const core::UString& e : Loader.Extensions)
    if (SameTextAscii(e, Extension)) return true;
  return false;
}

}  // namespace

core::UString NormaliseImageExtension(const core::UString& Extension) {
  size_t i = 0;
  while (i < Extension.size() && Extension[i] <= 32) ++i;
  if (i < Extension.size() && Extension[i] == u'*') ++i;
  core::UString rest = Extension.substr(i);
  if (rest.empty() || rest[0] != u'.') rest.insert(rest.begin(), u'.');
  return rest;
}

void RegisterImageLoader(TImageLoadFunc Load, const std::vector<core::UString>& Extensions) {
  TImageLoader loader;
  loader.Load = Load;
  for (const core::UString& e : Extensions) loader.Extensions.push_back(NormaliseImageExtension(e));
  std::vector<TImageLoader>& loaders = Loaders();
  if (loaders.capacity() == 0) loaders.reserve(8);
  loaders.push_back(std::move(loader));
}

void ClearImageLoaders() { Loaders().clear(); }

namespace {
// Made on first use: the codecs install their chooser during static start-up,
// possibly before a namespace-scope std::function here would be constructed
// (which would then wipe it).
TFixupChooser& FixupChooser() {
  static TFixupChooser chooser;
  return chooser;
}
}  // namespace

void SetOrientationFixupChooser(TFixupChooser Chooser) {
  std::lock_guard<std::mutex> guard(g_HookLock);
  FixupChooser() = std::move(Chooser);
}
TFixupChooser GetOrientationFixupChooser() {
  std::lock_guard<std::mutex> guard(g_HookLock);
  return FixupChooser();
}

core::TRef<TBitmapStore> CreateBitmapStoreFromStream(core::TStream* Stream, const core::UString& Name,
                                                     bool OwnsStream, const TFixupChooser& Chooser) {
  if (!Stream) return nullptr;
  core::UString extension = ExtensionOf(Name);
  // Files saved as .bmp that hold PNG data are common; the test is
  // case-sensitive, as the loaders of other extensions never see them.
  if (extension == u".bmp" && HasPngSignature(Stream)) extension = u".png";
  core::TRef<core::TStream> hold(Stream);  // the extra reference for the search
  core::TRef<TBitmapStore> store;
  for (const TImageLoader& loader : Loaders()) {
    if (!extension.empty() && !LoaderListsExtension(loader, extension)) continue;
    store = loader.Load(Stream, Name, OwnsStream, Chooser);
    if (store) break;
  }
  if (!store && OwnsStream) Stream->Free();
  return store;
}

core::TRef<TImage> LoadImageStream(core::TStream* Stream, const core::UString& Name, bool OwnsStream) {
  core::TRef<TBitmapStore> store =
      CreateBitmapStoreFromStream(Stream, Name, OwnsStream, GetOrientationFixupChooser());
  return store ? core::New<TImage>(store.Get()) : nullptr;
}

core::TRef<TImage> LoadImageFile(const core::UString& Name) {
  core::TRef<core::TStream> stream = core::ReadFile(Name);
  if (!stream) return nullptr;
  return LoadImageStream(stream.Detach(), Name, true);
}

core::TRef<TImage> LoadImageData(const std::string& Data, const core::UString& Name) {
  return LoadImageStream(core::Create<core::TStringStream>(Data), Name, true);
}

core::TRef<TImage> LoadImageFromStream(core::TStream* Stream, const core::UString& Name) {
  return LoadImageStream(Stream, Name, false);
}

uint8_t GetImageAlpha(TImage* Image, uint32_t X, uint32_t Y) {
  if (!Image) return 0;
  const TImageParams& p = Image->Params();
  if (X >= uint32_t(std::max(p.Size.Width, 0)) || Y >= uint32_t(std::max(p.Size.Height, 0))) return 0;
  if (!p.PixelFormat || !p.PixelFormat->HasAlpha()) return 255;
  TBitmap* level = Image->Store()->GetMipLevel(0, pfA8R8G8B8, nullptr);
  if (X >= uint32_t(level->Width()) || Y >= uint32_t(level->Height())) return 0;
  uint32_t pixel = 0;
  level->GetPixels32({&pixel, 1}, 0, int32_t(X), int32_t(Y), 1);
  return uint8_t(pixel >> 24);
}

XYL_DECLARE_HOOK(g_CreateImageFromBitmapHook, "raster::SetCreateImageFromBitmapHook");
void SetCreateImageFromBitmapHook(TCreateImageFromBitmapFunc Hook) {
  if (Hook) g_CreateImageFromBitmapHook.MarkInstalled();
  g_CreateImageFromBitmap.store(Hook);
}

core::TRef<TImage> CreateImageFromBitmapVia(TBitmap* Bitmap, bool Owns, const core::UString& Name) {
  EnsureRasterUnits();
  const TCreateImageFromBitmapFunc hook = g_CreateImageFromBitmap.load();
  if (!hook) {
    if (Owns) core::Free(Bitmap);
    return nullptr;
  }
  return hook(Bitmap, Owns, Name);
}

void SetOrientationFixups(const TOrientationFixups& Fixups) {
  std::lock_guard<std::mutex> guard(g_HookLock);
  g_Fixups = Fixups;
}
TOrientationFixups GetOrientationFixups() {
  EnsureRasterUnits();
  std::lock_guard<std::mutex> guard(g_HookLock);
  return g_Fixups;
}

}  // namespace raster
