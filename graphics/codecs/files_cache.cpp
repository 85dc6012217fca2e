#include "graphics/codecs/files_cache.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/hook_registry.h"
#include "core/log.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "graphics/codecs/cache_dates.h"
#include "graphics/raster/image.h"
#include "ini/ini_document.h"
#include "os/file_stream.h"
#include "os/file_utils.h"
#include "os/folder_listing.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "platform/kernel/file_io.h"

namespace codecs {
namespace {

std::atomic<TLibraryMacroExpander> g_Expander{nullptr};
std::atomic<TGfxWriter> g_GfxWriter{nullptr};

constexpr char16_t kNoEntry[] = u"-error";
constexpr char16_t kDateSuffix[] = u"_Date?";
constexpr char16_t kLastAccessSuffix[] = u"_LastAccess?";
constexpr uint32_t kLockWaitStepMs = 500;
// Room left in a file name (255 bytes here) for the infix, counter and extension.
constexpr int32_t kMaxSourceNameBytes = 180;
constexpr int32_t kMaxNameCounter = 1000000;

// Folder paths compare in one spelling: '/' separators, none at the end.
UString NormalFolder(const UString& Folder) {
  UString result = Folder;
  for (char16_t& c : result)
    if (c == u'\\') c = u'/';
  while (result.size() > 1 && result.back() == u'/') result.pop_back();
  return result;
}

UString BaseName(const UString& Key) { return Key.substr(0, Key.find(u'|')); }

UString Lower(const UString& Text) { return core::UnicodeLowerCase(Text); }

bool EndsWith(const UString& Text, std::u16string_view Tail) {
  return Text.size() >= Tail.size() && std::u16string_view(Text).substr(Text.size() - Tail.size()) == Tail;
}

// The source file's name, cut so that the converted file's name fits.
UString SourceFileName(const UString& Key) {
  UString name = os::ExtractLastPathElement(BaseName(Key));
  while (!name.empty() && core::UTF8Length(name) > kMaxSourceNameBytes) {
    name.pop_back();
    if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) name.pop_back();
  }
  return name.empty() ? UString(u"picture") : name;
}

std::string Native(const UString& Path) { return core::UTF16ToUTF8(Path); }

void LogFailure(const UString& Prefix, const std::exception& E) {
  core::GetLog()->Add(Prefix + core::UTF8ToUTF16(E.what()));
}

struct TListedFile {
  UString Path;
  int64_t Size;
};

struct TListing {
  const TFilesCache* Cache;
  std::vector<TListedFile> Files;
};

bool ListOwnFile(void* Context, int32_t, const os::TFileParams& Params, bool&) {
  auto* listing = static_cast<TListing*>(Context);
  const UString path = listing->Cache->Folder() + u"/" + Params.Name;
  if (Params.IsDirectory || !listing->Cache->IsOwnCacheFile(path)) return false;
  listing->Files.push_back({path, Params.Size});
  return true;
}

}  // namespace

XYL_DECLARE_HOOK(g_LibraryMacroExpanderHook, "codecs::SetLibraryMacroExpander");
TLibraryMacroExpander SetLibraryMacroExpander(TLibraryMacroExpander Expander) {
  if (Expander) g_LibraryMacroExpanderHook.MarkInstalled();
  return g_Expander.exchange(Expander);
}

UString ExpandLibraryMacros(const UString& Name) {
  TLibraryMacroExpander expander = g_Expander.load();
  return expander ? expander(Name) : Name;
}

bool NeedsConversion(const UString& Name, bool IncludeBmp) {
  const size_t bar = Name.find(u'|');
  if (!os::FileExists(ExpandLibraryMacros(Name.substr(0, bar)))) return false;
  const UString ext = Lower(os::ExtractFileExt(Name));
  if (bar == UString::npos) return ext == u".png" || (IncludeBmp && ext == u".bmp");
  return ext == u".gif|framesatlas";
}

// --- TFilesCache ---------------------------------------------------------------------

TFilesCache::TFilesCache(const UString& Folder)
    : Folder_(NormalFolder(Folder)),
      IndexPath_(Folder_ + u"/" + kCacheIndexName),
      LockPath_(Folder_ + u"/" + kCacheLockName) {}

void TFilesCache::Dispose() {
  try {
    Unlock();
  } catch (const std::exception& e) {
    LogFailure(u"TFilesCache: ", e);
  }
  core::FreeAndNilObj(Index_);
  core::TRefObject::Dispose();
}

bool TFilesCache::IsOwnCacheFile(const UString& Path) const {
  if (Path.empty() || Path.find(u'\0') != UString::npos || TargetExt.empty() || NameInfix.empty())
    return false;
  const UString path = NormalFolder(Path);
  if (path.size() <= Folder_.size() + 1 || path.compare(0, Folder_.size(), Folder_) != 0 ||
      path[Folder_.size()] != u'/')
    return false;
  const UString name = path.substr(Folder_.size() + 1);
  if (name.find(u'/') != UString::npos || !EndsWith(Lower(name), Lower(TargetExt))) return false;
  const UString stem = name.substr(0, name.size() - TargetExt.size());
  const size_t infix = stem.rfind(NameInfix);
  if (infix == UString::npos || infix == 0) return false;
  for (size_t i = infix + NameInfix.size(); i < stem.size(); ++i)
    if (stem[i] < u'0' || stem[i] > u'9') return false;
  platform::TFileFacts facts;
  return platform::GetFileFacts(Native(path), facts) && !facts.IsLink && !facts.IsDirectory;
}

// Index names compare without case, file names here with it: an entry spelled
// otherwise belongs to another file ("Pic.png" is not "pic.png").
ini::TIniItem* TFilesCache::FindEntry(const UString& Key) const {
  const UString name = EscapeCacheKey(Key);
  ini::TIniSection* section = Index_->FindSection(kCacheSection);
  ini::TIniItem* item = section ? section->FindValue(name) : nullptr;
  return item && item->GetName() == name ? item : nullptr;
}

UString TFilesCache::ReadEntry(const UString& Key, const UString& Default) const {
  const ini::TIniItem* item = FindEntry(Key);
  return item ? UnescapeCacheKey(item->GetValue()) : Default;
}

void TFilesCache::WriteEntry(const UString& Key, const UString& Value) {
  const UString name = EscapeCacheKey(Key);
  Index_->WriteString(kCacheSection, name, EscapeCacheKey(Value));
  // The entry of a name differing only in case is taken over, spelling and
  // all, so that it is found as ours.
  if (ini::TIniSection* section = Index_->FindSection(kCacheSection))
    if (ini::TIniItem* item = section->FindValue(name); item && item->GetName() != name) item->SetName(name);
}

UString TFilesCache::GetCachedFile(const UString& Name) {
  const UString key = ExpandLibraryMacros(Name);
  XYL_ASSERT(LowerLimit && UpperLimit && !TargetExt.empty() && !NameInfix.empty(),
             "TFilesCache limits, extension and infix must be set");
  if (!Locked()) Lock();
  if (!IsFresh(key)) ConvertKey(key);
  return LookUp(key);
}

bool TFilesCache::IsFresh(const UString& Key) {
  const UString path = ReadEntry(Key, kNoEntry);
  if (path == kNoEntry) return false;
  const bool own = IsOwnCacheFile(path);
  const UString base = BaseName(Key);
  if (own && FileTimeMatches(base, ReadEntry(base + kDateSuffix, kNoEntry))) return true;
  // Stale: the converted file goes, unless the entry names something that
  // is not ours (a hand-edited index), which is left alone.
  if (own) DeleteConverted(path);
  return false;
}

void TFilesCache::DeleteConverted(const UString& Path) {
  os::DeleteFileForced(Path);
  Changed_ = true;
}

UString TFilesCache::FreeFileName(const UString& Key) const {
  const UString stem = Folder_ + u"/" + SourceFileName(Key) + NameInfix;
  platform::TFileFacts facts;
  UString name = stem + TargetExt;
  for (int32_t counter = 0; platform::GetFileFacts(Native(name), facts); ++counter) {
    if (counter >= kMaxNameCounter) return {};
    name = stem + core::UTF8ToUTF16(std::to_string(counter)) + TargetExt;
  }
  return name;
}

void TFilesCache::ConvertKey(const UString& Key) {
  const UString target = FreeFileName(Key);
  if (target.empty()) return;
  // The time read before converting: a source changed meanwhile is
  // converted again next time rather than taken as current.
  core::TSystemTime sourceTime;
  if (!GetFileWriteTime(BaseName(Key), sourceTime)) return;
  core::TRef<core::TStream> converted = Convert(Key);
  if (!converted) return;
  try {
    core::TRef<os::TFileStream> file = os::OpenFileStreamReadWrite(target, true);
    if (!file) return;
    converted->SetPosition(0);
    const int64_t size = converted->GetSize();
    if (file->CopyFrom(converted.Get(), size) != size) throw os::EFileWriteError(Native(target));
  } catch (const std::exception& e) {
    // A file cut short must not pass for a converted one.
    LogFailure(u"TFilesCache: ", e);
    platform::RemoveFile(Native(target));
    return;
  }
  WriteEntry(Key, target);
  WriteEntry(BaseName(Key) + kDateSuffix, SystemTimeToText(sourceTime));
}

UString TFilesCache::LookUp(const UString& Key) {
  const UString path = ReadEntry(Key, kNoEntry);
  // After a failed conversion the entry may still name a deleted file or
  // something that is not ours: neither is handed out.
  if (path == kNoEntry || !IsOwnCacheFile(path)) return {};
  WriteEntry(Key + kLastAccessSuffix, SystemTimeToText(CurrentUtcTime()));
  Used_.insert(Lower(path));
  return path;
}

bool TFilesCache::IsUsed(const UString& Path) const { return Used_.count(Lower(Path)) != 0; }

void TFilesCache::Lock() {
  XYL_ASSERT(!Locked(), "Attempt to lock already locked cache.");
  os::ForceDirectories(Folder_);
  const std::string lockPath = Native(LockPath_);
  static std::atomic<uint32_t> g_Staging{0};
  uint32_t waited = 0;
  while (true) {
    const std::string staging = Native(Folder_) + "/.LockedXylCache." + std::to_string(::getpid()) + "." +
                                std::to_string(g_Staging.fetch_add(1));
    const int fd = platform::CreateHeldLockFile(staging, lockPath);
    if (fd >= 0) {
      LockFd_ = fd;
      break;
    }
    if (errno != EEXIST) throw os::EFileAccessError(os::EFileError::FromCode, errno);
    // A lock file nobody holds was left by a process that ended: it goes.
    const int stale = platform::TakeFreeLockFile(lockPath);
    if (stale >= 0) {
      platform::UnlinkName(lockPath);
      platform::CloseFile(stale);
      continue;
    }
    if (errno == ENOENT) continue;  // freed meanwhile
    // A symbolic link under the lock's name is none of ours (ours is a
    // regular file): it goes as a lock file left behind would, the link
    // itself and not what it names.
    if (errno == ELOOP && platform::UnlinkName(lockPath)) continue;
    if (waited >= LockTimeoutMs) throw os::EFileAccessError(std::to_string(EBUSY) + " " + lockPath);
    core::SleepMs(kLockWaitStepMs);
    waited += kLockWaitStepMs;
  }
  try {
    if (!Index_) Index_ = core::Create<ini::TIniFile>();
    platform::TFileFacts facts;
    if (platform::GetFileFacts(Native(IndexPath_), facts) &&
        (facts.ModifiedNs != IndexModifiedNs_ || facts.ChangedNs != IndexChangedNs_ ||
         facts.Size != IndexSize_)) {
      Index_->Clear();
      // An index that cannot be read starts empty: its files are then only
      // found by the purge's listing.
      if (!Index_->LoadFromFile(IndexPath_)) Index_->Clear();
      IndexModifiedNs_ = facts.ModifiedNs;
      IndexChangedNs_ = facts.ChangedNs;
      IndexSize_ = facts.Size;
    }
  } catch (...) {
    ReleaseLockFile();
    throw;
  }
  Used_.clear();
  Changed_ = false;
}

void TFilesCache::ReleaseLockFile() {
  if (LockFd_ < 0) return;
  // Unlinked while still held, so nobody can take the name as free before.
  platform::UnlinkName(Native(LockPath_));
  platform::CloseFile(LockFd_);
  LockFd_ = -1;
}

void TFilesCache::SaveIndex() {
  if (!Index_->SaveToFile(IndexPath_)) throw os::EFileWriteError(Native(IndexPath_));
  platform::TFileFacts facts;
  if (platform::GetFileFacts(Native(IndexPath_), facts)) {
    IndexModifiedNs_ = facts.ModifiedNs;
    IndexChangedNs_ = facts.ChangedNs;
    IndexSize_ = facts.Size;
  }
}

void TFilesCache::Unlock() {
  if (!Locked()) return;
  try {
    Purge();
    SaveIndex();
  } catch (...) {
    ReleaseLockFile();
    throw;
  }
  ReleaseLockFile();
}

void TFilesCache::Purge() {
  TListing listing{this, {}};
  try {
    os::EnumFolder(&listing, Folder_, u"*" + TargetExt, &ListOwnFile);
  } catch (const os::EFolderNotFound&) {
  }
  int64_t total = 0;
  for (const TListedFile& file : listing.Files) total += file.Size;

  ini::TIniSection* section = Index_->FindSection(kCacheSection);
  // The source keys: names whose unescaped form does not end with "?".
  std::vector<UString> keys;
  if (section)
    for (ini::TIniItem* item : section->Items()) {
      const UString key = UnescapeCacheKey(item->GetName());
      if (!key.empty() && key.back() != u'?') keys.push_back(key);
    }

  if (total > int64_t(LowerLimit)) {
    for (const UString& key : keys) {
      core::TSystemTime lastAccess;
      if (!TryTextToSystemTime(ReadEntry(key + kLastAccessSuffix, {}), lastAccess) || !IsMonthOld(lastAccess))
        continue;
      const UString path = ReadEntry(key, {});
      if (IsOwnCacheFile(path) && !IsUsed(path)) DeleteConverted(path);
    }
  }
  if (total > int64_t(UpperLimit)) {
    for (size_t i = listing.Files.size(); i-- > 0 && total > int64_t(UpperLimit);) {
      const TListedFile& file = listing.Files[i];
      if (IsUsed(file.Path)) continue;
      DeleteConverted(file.Path);
      total -= file.Size;
    }
  }
  if (Changed_ && section) {
    for (const UString& key : keys) {
      const UString path = ReadEntry(key, {});
      if (path.empty() || os::FileExists(path)) continue;
      for (const UString& name : {key, key + kLastAccessSuffix, key + kDateSuffix})
        if (ini::TIniItem* item = FindEntry(name)) item->Free();
    }
  }
}

core::TRef<core::TStream> TFilesCache::Convert(const UString&) {
  core::AssertionFailure("Convert method in TFilesCache is not overrided.", __FILE_NAME__, __LINE__);
}

// --- TCacheConvertor -----------------------------------------------------------------

TGfxWriter SetCacheGfxWriter(TGfxWriter Writer) { return g_GfxWriter.exchange(Writer); }

TCacheConvertor::TCacheConvertor(const UString& Folder) : TFilesCache(Folder) {
  LowerLimit = kLowerLimit;
  UpperLimit = kUpperLimit;
  TargetExt = u".krgfx";
  NameInfix = u"_xylconv_";
}

core::TRef<core::TMemoryStream> TCacheConvertor::SaveGfx(raster::TDirectBitmap* Bitmap, const UString& Name) {
  TGfxWriter writer = g_GfxWriter.load();
  return writer && Bitmap ? writer(Bitmap, Name) : nullptr;
}

core::TRef<core::TStream> TCacheConvertor::Convert(const UString& Key) {
  try {
    core::TRef<core::TStream> source = core::ReadFile(BaseName(Key));
    if (!source) return nullptr;
    core::TRef<raster::TImage> image = raster::LoadImageStream(source.Detach(), Key, true);
    if (!image) return nullptr;
    return SaveGfx(image->GetDirectBitmap(), Key);
  } catch (const std::exception& e) {
    // A picture that no longer decodes is packed as it is.
    LogFailure(u"TCacheConvertor: ", e);
    return nullptr;
  }
}

}  // namespace codecs
