/*
 * Opens files for the scene and connects picture providers to the image cache. A TFileAccessor
 * holds one TFileSource: OpenStream goes through the source's OpenBufferedStream, while LoadImage
 * hands the source and the name to the cache, which calls back into FileIdentity,
 * AskImageProviders and OpenBufferedStream. Sources and provider handles point at each other
 * without owning, and one process-wide lock guards both directions.
 */
#include "scene/file_accessor.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/load_callback.h"
#include "core/stream_utils.h"
#include "core/utf8.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "os/file_utils.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "platform/kernel/file_io.h"
#include "scene/image_cache.h"
#include "scene/library_macros.h"

namespace scene {
namespace {

constexpr int32_t kReadBlockBytes = 32768;
// Other openers may still read, write, rename or delete the file while a stream holds it.
constexpr uint32_t kShareAll = os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE;

// Ids start at 1 and tell sources apart in the image cache, where one name under two sources has
// two handles.
std::atomic<uint32_t> g_NextSourceId{0};

// Guards every source's provider list and every handle's owner, so that a
// handle and its source may go on different threads in either order.
std::mutex& ProvidersLock() {
  // Allocated and never deleted, so that a handle released while statics are destroyed still finds
  // a live mutex.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// A plain read-only stream of an existing regular file; nil when it is
// missing, special or cannot be opened.
core::TRef<core::TStream> OpenExistingFile(const UString& Path) {
  if (!os::FileExists(Path)) return nullptr;
  // A device, pipe or socket named as a picture could block the loader or
  // never end.
  platform::TFileFacts facts;
  if (!platform::GetFileFacts(os::ToNativePath(Path), facts) || facts.IsSpecial) return nullptr;
  try {
    return core::New<os::TFileStream>(Path, os::GENERIC_READ, kShareAll, os::OPEN_EXISTING);
  } catch (const os::EFileError&) {
    return nullptr;  // gone or unreadable since the check
  }
}

}  // namespace

// --- TCallbackHandle ---------------------------------------------------------------

TCallbackHandle::TCallbackHandle(TFileSource* Owner, TImageProviderFunc Callback)
    : Callback(std::move(Callback)), Owner_(Owner) {}

// The lock covers just the read. The returned pointer is borrowed, so the caller must know by
// other means that the source still lives.
TFileSource* TCallbackHandle::Owner() const {
  std::lock_guard<std::mutex> guard(ProvidersLock());
  return Owner_;
}

void TCallbackHandle::Dispose() {
  {
    std::lock_guard<std::mutex> guard(ProvidersLock());
    if (Owner_) {
      std::vector<TCallbackHandle*>& providers = Owner_->Providers_;
      providers.erase(std::remove(providers.begin(), providers.end(), this), providers.end());
      Owner_ = nullptr;
    }
  }
  TRefObject::Dispose();
}

// --- TFileSource -------------------------------------------------------------------

TFileSource::TFileSource() : WorkHook(&core::LoadCallBack), Id_(g_NextSourceId.fetch_add(1) + 1) {}

void TFileSource::Dispose() {
  {
    std::lock_guard<std::mutex> guard(ProvidersLock());
    for (TCallbackHandle* handle : Providers_) {
      XYL_ASSERT(handle->Owner_ == this, "TFileSource.Dispose: provider of another source");
      // With its owner cleared, a handle released later skips the erase and does not touch the
      // list of a source that is gone.
      handle->Owner_ = nullptr;
    }
    Providers_.clear();
  }
  TRefObject::Dispose();
}

UString TFileSource::FileIdentity(const UString& Name) { return core::UnicodeUpperCase(Name); }

core::TRef<core::TStream> TFileSource::OpenBufferedStream(const UString& Name) {
  core::TRef<core::TStream> file;
  {
    // The lock covers the opening alone; later reads from the stream run without it.
    std::lock_guard<std::mutex> guard(Lock_);
    file = OpenFile(Name);
  }
  if (!file) return nullptr;
  // Read before the next statement, because Detach empties file and the order in which arguments
  // are evaluated is not fixed.
  const int64_t size = file->GetSize();
  core::TRef<core::TPartialStream> buffered = core::New<core::TPartialStream>(file.Detach(), 0, size, true);
  // The hook is copied: the stream may outlive the source.
  buffered->SetChunkNotify(
      [hook = WorkHook](core::TStream* Sender) {
        if (hook) hook(Sender);
      },
      kReadBlockBytes);
  return buffered;
}

// The source lists the handle without a reference: the caller must keep the result, since
// releasing the last reference unregisters the provider. The handle is declared before the guard,
// so if push_back throws, the guard unlocks first and the handle's Dispose can take the same lock.
core::TRef<TCallbackHandle> TFileSource::AddImageProvider(TImageProviderFunc Callback) {
  core::TRef<TCallbackHandle> handle = core::New<TCallbackHandle>(this, std::move(Callback));
  std::lock_guard<std::mutex> guard(ProvidersLock());
  Providers_.push_back(handle.Get());
  return handle;
}

core::TRef<raster::TImage> TFileSource::AskImageProviders(const UString& Name) {
  // Each provider is held while it runs, so that it may be unregistered
  // meanwhile; a handle already going is skipped.
  std::vector<core::TRef<TCallbackHandle>> providers;
  {
    std::lock_guard<std::mutex> guard(ProvidersLock());
    providers.reserve(Providers_.size());
    for (TCallbackHandle* handle : Providers_)
      if (handle->TryAddRef()) providers.push_back(core::TRef<TCallbackHandle>::Adopt(handle));
  }
  // The callbacks run outside the lock, so one may add or release providers without deadlock. They
  // are asked in order of registration and the first picture ends the search.
  for (const core::TRef<TCallbackHandle>& handle : providers)
    if (handle->Callback)
      if (core::TRef<raster::TImage> image = handle->Callback(this, Name)) return image;
  return nullptr;
}

// --- TRealFileSource ---------------------------------------------------------------

core::TRef<core::TStream> TRealFileSource::OpenFile(const UString& Name) {
  const size_t bar = Name.find(u'|');
  // A name such as "/a.png|kind" opens "/a.png". The cut name holds no bar, so the recursion is
  // one level deep, and it calls OpenFile directly because the source's lock may already be held.
  if (bar != UString::npos) return OpenFile(Name.substr(0, bar));
  return OpenExistingFile(ExpandLibraryMacros(Name));
}

// Two paths that lead to the same file get the same identity, built from device and inode, so the
// cache does not take them for different files.
UString TRealFileSource::FileIdentity(const UString& Name) {
  const size_t bar = Name.find(u'|');
  const UString file = ExpandLibraryMacros(Name.substr(0, bar));
  uint64_t device = 0, inode = 0;
  if (file.empty() || !platform::GetFileIdentity(os::ToNativePath(file), device, inode)) {
    // Appended rather than "u\"?\" + ...": GCC 12 at -O3 warns falsely
    // (-Wrestrict) on inserting a literal in front of a temporary string.
    UString unknown(1, u'?');
    // The leading question mark keeps this form apart from the digits of a resolved identity.
    unknown += core::UnicodeUpperCase(Name);
    return unknown;
  }
  const std::string id = std::to_string(device) + ":" + std::to_string(inode);
  UString identity(id.begin(), id.end());
  // The part after the bar stays in the identity, or a derived picture would match its plain file:
  // device 8, inode 1234 and "/a.png|kind" give "8:1234|KIND".
  if (bar != UString::npos) identity += core::UnicodeUpperCase(Name.substr(bar));
  return identity;
}

// --- TFileAccessor -----------------------------------------------------------------

namespace {
TFileSource* CheckedSource(TFileSource* Source) {
  // Called from the initializer list, so a nil source is refused before Source_ is set.
  XYL_ASSERT(Source, "TFileAccessor.Create: Source not Assigned");
  return Source;
}
}  // namespace

TFileAccessor::TFileAccessor(TFileSource* Source) : Source_(CheckedSource(Source)) {}

void TFileAccessor::Dispose() {
  Source_.Reset();
  FallbackLoader = nullptr;
  text::TFileAccessor::Dispose();
}

// The copy shares the source and takes the project folder; Intercept and FallbackLoader are not
// carried over.
core::TRef<TFileAccessor> TFileAccessor::Clone() {
  core::TRef<TFileAccessor> copy = core::New<TFileAccessor>(Source_.Get());
  copy->ProjectFolder = ProjectFolder;
  return copy;
}

core::TRef<core::TStream> TFileAccessor::OpenStream(const UString& Name) {
  core::TRef<core::TStream> stream = Source_->OpenBufferedStream(Name);
  // Intercept sees only streams that the source opened; one from FallbackLoader does not pass
  // through it.
  if (stream && Intercept) Intercept(Name, stream);
  if (!stream && FallbackLoader) stream = FallbackLoader(Name);
  return stream;
}

// Tries the name as given, then with macros expanded, then its last element inside ProjectFolder:
// "/old/a.png" with the folder "/show" is looked for as "/show/a.png". Name is rewritten only when
// a later attempt succeeds.
bool TFileAccessor::FindFile(UString& Name) {
  if (os::FileExists(Name)) return true;
  UString expanded = ExpandLibraryMacros(Name);
  if (expanded != Name && os::FileExists(expanded)) {
    Name = std::move(expanded);
    return true;
  }
  const UString last = os::ExtractLastPathElement(Name);
  if (ProjectFolder.empty() || last.empty()) return false;
  UString inProject = os::JoinPath(ProjectFolder, last);
  if (!os::FileExists(inProject)) return false;
  Name = std::move(inProject);
  return true;
}

// Goes past the source, so neither its lock, the work hook nor Intercept takes part.
core::TRef<core::TStream> TFileAccessor::OpenFileDirect(const UString& Name) {
  UString found = Name;
  if (!FindFile(found)) return nullptr;
  return OpenExistingFile(found);
}

core::TRef<raster::TImage> TFileAccessor::LoadImage(const UString& Key) {
  // The qualifier is needed: inside the class the bare name would find this method instead of the
  // free function.
  return scene::LoadImage(this, Key);
}

core::TRef<file_access::TXylImage> LoadImage(TFileAccessor* Accessor, const UString& Name) {
  XYL_ASSERT(Accessor, "TFileAccessor not Assigned for fn: \"" + core::UTF16ToUTF8(Name) + "\"");
  return LoadCachedImage(Accessor->Source(), Name);
}

// --- The default accessor ------------------------------------------------------------

TFileAccessor* DefaultFileAccessor() {
  // Kept to the end of the process: pictures may load while statics go.
  static TFileAccessor* accessor = [] {
    core::TRef<TRealFileSource> source = core::New<TRealFileSource>();
    // The local reference ends with this lambda; from then on the accessor's Source_ keeps the
    // source alive.
    TFileAccessor* made = core::Create<TFileAccessor>(source.Get());
    core::ReleaseAtProcessEnd([made] { made->Free(); });
    return made;
  }();
  return accessor;
}

// The new source has its own id, so pictures cached through the default accessor are not shared
// with this one. The project folder is copied now and does not follow later changes.
core::TRef<TFileAccessor> CreateRealFileAccessor() {
  core::TRef<TRealFileSource> source = core::New<TRealFileSource>();
  core::TRef<TFileAccessor> accessor = core::New<TFileAccessor>(source.Get());
  accessor->ProjectFolder = DefaultFileAccessor()->ProjectFolder;
  return accessor;
}

}  // namespace scene
