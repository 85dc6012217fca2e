// The converted-files cache: a folder of files converted from source files
// (for publishing: pictures turned into cached-graphics files), indexed in
// "XylCache.ini" by source name with the source's modification time and the
// time of last use, guarded between processes by "LockedXylCache.plf" and
// trimmed when it grows too large.
//
// Index (section "main"; keys and values escaped with EscapeCacheKey):
//   <source key>              the converted file's path
//   <base name>_Date?         the source's last-write time (time text, UTC)
//   <source key>_LastAccess?  when the converted file was last handed out (UTC)
// The source key is the requested name with the library macros expanded,
// a "|" variant suffix included ("anim.gif|framesatlas"); the base name is
// the key cut before its first "|". Index names compare without case, as
// every INI name of the system does, but file names here with it: an entry
// is only taken for a key spelled exactly as it is, and a key differing
// only in case takes its entries over.
//
// Converted files are named <folder>/<source file name><infix><ext>, or with
// a counter 0, 1, 2 ... before <ext> when that name is taken. The cache only
// ever deletes, or hands out, regular files directly in its folder that are
// named that way: a path in the index that is anything else is ignored.
//
// Lock file: created already locked (an exclusive advisory lock held while
// the cache is locked), so a second process, or a second cache object over
// the same folder, waits for it; a lock file nobody holds (left by a process
// that ended) is taken over. A lock not freed within LockTimeoutMs raises
// os::EFileAccessError.
//
// One thread uses a cache object at a time.
#pragma once

#include <cstdint>
#include <set>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "graphics/raster/bitmap.h"

namespace ini {
class TIniFile;
class TIniItem;
}  // namespace ini

namespace codecs {

using core::UString;

inline constexpr char16_t kCacheIndexName[] = u"XylCache.ini";
inline constexpr char16_t kCacheLockName[] = u"LockedXylCache.plf";
inline constexpr char16_t kCacheSection[] = u"main";

// The library path macros of a name expanded, through a hook the scene
// model installs; until then the name unchanged.
using TLibraryMacroExpander = UString (*)(const UString& Name);
TLibraryMacroExpander SetLibraryMacroExpander(TLibraryMacroExpander Expander);
UString ExpandLibraryMacros(const UString& Name);

// True for a picture that publishing converts: without "|", an existing
// file ending ".png", or ".bmp" with IncludeBmp (any case); with "|", an
// existing file before the first "|" and a name ending ".gif|framesatlas".
bool NeedsConversion(const UString& Name, bool IncludeBmp);

class TFilesCache : public core::TRefObject {
 public:
  // Folder: the cache folder ('/' or '\' separators; made on first lock).
  explicit TFilesCache(const UString& Folder);

  // Entries not used for a month are removed above LowerLimit bytes of
  // converted files; above UpperLimit files are removed until below it.
  uint32_t LowerLimit = 0, UpperLimit = 0;
  UString TargetExt;  // with its dot
  UString NameInfix;
  // How long Lock waits for another holder of the lock file.
  uint32_t LockTimeoutMs = 120000;

  // The converted file for Name, converting it when the cache holds none for
  // the source's current modification time; empty when no conversion
  // results (the caller then uses the source itself). Locks the cache and
  // leaves it locked. Errors of the file system (a stale converted file that
  // cannot be deleted, the lock) raise.
  UString GetCachedFile(const UString& Name);
  void GetCachedFile(UString& Path, const UString& Name) { Path = GetCachedFile(Name); }

  // Takes the lock file and loads the index when it changed on disk. Locking
  // twice fails the assertion "Attempt to lock already locked cache.".
  void Lock();
  // Purges, saves the index and frees the lock file; nothing when unlocked.
  // The lock is freed also when the purge or the save raises.
  void Unlock();
  bool Locked() const { return LockFd_ >= 0; }

  // The converted bytes for a source key, or nil when it cannot be
  // converted. The base fails the assertion "Convert method in TFilesCache
  // is not overrided.".
  virtual core::TRef<core::TStream> Convert(const UString& Key);

  const UString& Folder() const { return Folder_; }
  const UString& IndexPath() const { return IndexPath_; }
  const UString& LockPath() const { return LockPath_; }
  // The index in memory (nil before the first lock); for tests.
  ini::TIniFile* Index() const { return Index_; }
  // True for a regular file (no link) directly in the folder, named as this
  // cache names its converted files.
  bool IsOwnCacheFile(const UString& Path) const;

 protected:
  void Dispose() override;

 private:
  ini::TIniItem* FindEntry(const UString& Key) const;
  UString ReadEntry(const UString& Key, const UString& Default) const;
  void WriteEntry(const UString& Key, const UString& Value);
  bool IsFresh(const UString& Key);
  void ConvertKey(const UString& Key);
  UString LookUp(const UString& Key);
  UString FreeFileName(const UString& Key) const;
  bool IsUsed(const UString& Path) const;
  void DeleteConverted(const UString& Path);
  void Purge();
  void SaveIndex();
  void ReleaseLockFile();

  UString Folder_, IndexPath_, LockPath_;
  int LockFd_ = -1;
  ini::TIniFile* Index_ = nullptr;
  // What identifies the index file as this object last saved or loaded it.
  int64_t IndexModifiedNs_ = -1, IndexChangedNs_ = -1, IndexSize_ = -1;
  bool Changed_ = false;
  std::set<UString> Used_;  // converted files handed out since the lock, lower case
};

// A bitmap written as a cached-graphics file, the name recorded in its
// "File" field; nil when it cannot be stored. Installed by the unit that
// writes that format.
using TGfxWriter = core::TRef<core::TMemoryStream> (*)(raster::TDirectBitmap* Bitmap, const UString& Name);
TGfxWriter SetCacheGfxWriter(TGfxWriter Writer);

// The cache of publishing: pictures become cached-graphics files.
class TCacheConvertor : public TFilesCache {
 public:
  static constexpr uint32_t kLowerLimit = 12000000, kUpperLimit = 190000000;

  explicit TCacheConvertor(const UString& Folder);

  // Loads the source through the image-loader registry (by the key's own
  // extension) and writes level 0 upright as a cached-graphics file; nil for
  // a source that cannot be opened or loaded.
  core::TRef<core::TStream> Convert(const UString& Key) override;
  // Through the installed writer; nil without one.
  core::TRef<core::TMemoryStream> SaveGfx(raster::TDirectBitmap* Bitmap, const UString& Name);
};

}  // namespace codecs
