#include "scene/image_cache.h"

#include <atomic>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/hash_list.h"
#include "core/hook_registry.h"
#include "core/log.h"
#include "core/load_callback.h"
#include "core/string_list.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "os/file_names.h"
#include "scene/file_accessor.h"
#include "text/vector_text.h"

namespace scene {

using file_access::TImageHandle;

namespace {

constexpr int32_t kCacheBuckets = 9997;
// The longest file name a placeholder shows; longer ones are cut, so that a
// hostile name cannot make the text's layout costly.
constexpr size_t kMaxShownName = 255;

std::atomic<file_access::THandleDisposeHook> g_DisposeHook{nullptr};

// Made on first use and never destroyed: images may be released while the
// program's statics go. The lock is re-entrant because releasing a handle's
// store may release further cached images (a store's tags). The table goes
// after the statics (nil then: a handle released later only leaves Live).
struct TImageCache {
  std::recursive_mutex Lock;
  core::THashList* Table = core::Create<core::THashList>(kCacheBuckets);
  std::unordered_set<TImageHandle*> Live;  // borrowed
  int32_t Keys = 0;
};
TImageCache& Cache() {
  static TImageCache* cache = [] {
    auto* made = new TImageCache;
    core::ReleaseAtProcessEnd([made] {
      std::lock_guard<std::recursive_mutex> guard(made->Lock);
      core::FreeAndNilObj(made->Table);
    });
    return made;
  }();
  return *cache;
}

// Drops one handle reference under the cache lock, so that a last release
// and a lookup never overlap.
void ReleaseHandle(TImageHandle* Handle) {
  if (!Handle) return;
  std::lock_guard<std::recursive_mutex> guard(Cache().Lock);
  Handle->Free();
}

// One reference held for the length of a load.
class THeldHandle {
 public:
  explicit THeldHandle(TImageHandle* Handle) : Handle_(Handle) {}
  THeldHandle(const THeldHandle&) = delete;
  THeldHandle& operator=(const THeldHandle&) = delete;
  ~THeldHandle() { ReleaseHandle(Handle_); }
  TImageHandle* Get() const { return Handle_; }

 private:
  TImageHandle* Handle_;
};

// The handle of Source for Identity under Key, found (a reference taken
// while its count is above 0) or made; the caller owns one reference.
TImageHandle* TakeHandle(const UString& Key, uint32_t SourceId, const UString& Identity) {
  TImageCache& cache = Cache();
  std::lock_guard<std::recursive_mutex> guard(cache.Lock);
  bool added = false;
  core::TKeyItem* bucket = cache.Table->GetOrAddEx(Key, added);
  if (added) ++cache.Keys;
  for (int32_t i = 0; i < bucket->Count(); ++i) {
    auto* handle = static_cast<TImageHandle*>((*bucket)[i]);
    if (handle->SourceId() == SourceId && handle->Identity() == Identity && handle->TryAddRef())
      return handle;
  }
  TImageHandle* handle = core::Create<TImageHandle>(bucket, SourceId, Identity);
  bucket->Add(handle);
  cache.Live.insert(handle);
  return handle;
}

raster::TFixupChooser ChooserOf(TFileSource* Source) {
  return Source->DecodeCallback ? Source->DecodeCallback : raster::GetOrientationFixupChooser();
}

// The picture of a file, or nil; Opened tells whether a stream opened.
core::TRef<raster::TBitmapStore> DecodeFile(TFileSource* Source, const UString& Name, bool& Opened) {
  core::TRef<core::TStream> stream = Source->OpenBufferedStream(Name);
  Opened = bool(stream);
  if (!stream) return nullptr;
  core::TRef<raster::TBitmapStore> store =
      raster::CreateBitmapStoreFromStream(stream.Detach(), Name, true, ChooserOf(Source));
  // Set before anyone else sees the store. Decoding always goes on.
  if (store)
    store->Progress = [](float) {
      core::LoadCallBack(nullptr);
      return true;
    };
  return store;
}

core::TRef<raster::TBitmapStore> StoreOf(const core::TRef<raster::TImage>& Image) {
  return Image ? core::TRef<raster::TBitmapStore>(Image->Store()) : nullptr;
}

}  // namespace

namespace file_access {

// What the cache does to a handle's private state.
class TImageCacheAccess {
 public:
  static void LoadOnce(TImageHandle* Handle, TFileSource* Source, const UString& Name) {
    std::lock_guard<std::mutex> guard(Handle->Lock_);
    if (Handle->Loaded()) return;
    core::TRef<raster::TBitmapStore> store = StoreOf(Source->AskImageProviders(Name));
    bool opened = false;
    if (!store) store = DecodeFile(Source, Name, opened);
    if (!store) {
      // Said once: the placeholder stands in for it from now on. Only a
      // file's name (a path): other names are made pictures (text, effect
      // buffers) that their providers may not have yet.
      // A derived picture ("file|kind") is named when its file fails to load.
      if (!Name.empty() && Name.front() == u'/' && (opened || Name.find(u'|') == UString::npos))
        core::ReportMissingFile(opened ? u"Image load error" : u"Image not found", Name);
      store = StoreOf(CreateMissingImageBitmap(Name, opened, false));
    }
    Handle->Store_.store(store.Detach(), std::memory_order_release);
    Handle->Loaded_.store(true, std::memory_order_release);
  }
};

TImageHandle::TImageHandle(core::TKeyItem* Bucket, uint32_t SourceId, core::UString Identity)
    : Bucket_(Bucket), SourceId_(SourceId), Identity_(std::move(Identity)) {}

int64_t TImageHandle::DecodedBytes() const {
  const raster::TBitmapStore* store = Store();
  return store ? store->DecodedBytes() : 0;
}

XYL_DECLARE_HOOK(g_HandleDisposeHook, "scene::SetHandleDisposeHook");
void SetHandleDisposeHook(THandleDisposeHook Hook) {
  if (Hook) g_HandleDisposeHook.MarkInstalled();
  g_DisposeHook.store(Hook);
}

void TImageHandle::Dispose() {
  if (const THandleDisposeHook hook = g_DisposeHook.load()) hook(this);
  TImageCache& cache = Cache();
  {
    std::lock_guard<std::recursive_mutex> guard(cache.Lock);
    if (Bucket_ && cache.Table) {
      Bucket_->Remove(this);
      if (Bucket_->Count() == 0) {
        cache.Table->Remove(Bucket_->Key());
        --cache.Keys;
      }
      Bucket_ = nullptr;
    }
    cache.Live.erase(this);
  }
  core::Free(Store_.exchange(nullptr));
  TRefObject::Dispose();
}

namespace {
raster::TBitmapStore* CheckedStore(TImageHandle* Handle) {
  XYL_ASSERT(Handle && Handle->Store(), "TXylImage.Create: Handle not Assigned");
  return Handle->Store();
}
}  // namespace

file_access::TXylImage::TXylImage(TImageHandle* Handle) : raster::TImage(CheckedStore(Handle)), Handle_(Handle) {
  Handle_->_AddRef();
}

core::TRef<raster::TImage> file_access::TXylImage::Clone() { return core::New<file_access::TXylImage>(Handle_); }

void file_access::TXylImage::Dispose() {
  ReleaseHandle(std::exchange(Handle_, nullptr));
  raster::TImage::Dispose();
}

}  // namespace file_access

core::TRef<file_access::TXylImage> LoadCachedImage(TFileSource* Source, const UString& Name) {
  if (!Source) return nullptr;
  const UString identity = Source->FileIdentity(Name);
  THeldHandle handle(TakeHandle(core::UnicodeUpperCase(Name), Source->Id(), identity));
  file_access::TImageCacheAccess::LoadOnce(handle.Get(), Source, Name);
  if (!handle.Get()->Store()) return nullptr;
  return core::New<file_access::TXylImage>(handle.Get());
}

int32_t ImageCacheHandleCount() {
  std::lock_guard<std::recursive_mutex> guard(Cache().Lock);
  return int32_t(Cache().Live.size());
}

int32_t ImageCacheKeyCount() {
  std::lock_guard<std::recursive_mutex> guard(Cache().Lock);
  return Cache().Keys;
}

int64_t ImageCacheBytes() {
  std::lock_guard<std::recursive_mutex> guard(Cache().Lock);
  int64_t bytes = 0;
  for (const TImageHandle* handle : Cache().Live) bytes += handle->DecodedBytes();
  return bytes;
}

// --- Placeholders ------------------------------------------------------------------

std::vector<UString> MissingImageLines(const UString& FileName, bool LoadError, bool Video) {
  const char16_t* message = Video ? (LoadError ? u"Video load error:" : u"Video not found")
                                  : (LoadError ? u"Image load error:" : u"Image not found");
  UString name = os::ExtractLastPathName(FileName);
  if (name.size() > kMaxShownName) name = name.substr(0, kMaxShownName) + u"\u2026";
  // Appended rather than "u\" \" + ...": GCC 12 at -O3 warns falsely
  // (-Wrestrict) on inserting a literal in front of a temporary string.
  auto spaced = [](std::u16string_view Text) {
    UString line;
    line.reserve(Text.size() + 2);
    line += u' ';
    line += Text;
    line += u' ';
    return line;
  };
  return {spaced(message), spaced(name)};
}

core::TRef<raster::TImage> CreateMissingImageBitmap(const UString& FileName, bool LoadError, bool Video) {
  const std::vector<UString> lines = MissingImageLines(FileName, LoadError, Video);
  const core::TRef<core::TStringList> list = core::New<core::TStringList>();
  for (const UString& line : lines) list->Add(line);
  const raster::TColor32 text = raster::MakeFColorA(230, 230, 230, 255);
  const raster::TColor32 back = raster::MakeFColorA(100, 100, 100, 255);
  core::TRef<raster::TImage> image;
  if (core::TRef<text::TSimpleVectorText> vector =
          text::CreateVectorText(text::DefaultFontParams(), list.Get())) {
    const core::TRef<text::TTextProducer> producer = core::New<text::TTextProducer>();
    producer->SetVectorText(vector.Detach(), true);
    image = producer->RenderBitmap(text, back, 0.5);
  }
  if (!image) {
    // No vectorizer or no font: a plain grey picture still marks the place.
    core::TRef<raster::TDirectBitmap> grey = raster::TDirectBitmap::TryCreate(16, 16, raster::pfA8R8G8B8);
    if (!grey) return nullptr;
    raster::FillBitmapRect(grey.Get(), {0, 0, 16, 16}, back);
    image = raster::CreateImageFromBitmap(grey.Detach(), true, lines[0]);
  }
  return image;
}

}  // namespace scene
