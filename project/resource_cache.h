// The resource cache of a project's styles and transitions: under which
// name each library or outside file a transition refers to has its copy in
// the cache folder, and the scanner that walks a transition's file
// references, copies what is missing into the cache and points the
// references at the copies.
//
// References are stored names: "\" or "/" separators, path macros
// ("%effects%", "%styles%", "%store%") expanded through the library macro
// table only for file checks and copies. Names built here use "\" as the
// stored form does; the file layer takes either.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "effects/hash_list_ignore_case.h"

namespace ini {
class TIniFile;
}

namespace effects {
class TEffectProp;
}

namespace project {

using core::UString;

// File-path keys, compared as file names are (case folded); the hash is
// that of the effect names (the folded low byte of each unit), so equal
// keys share a bucket.
class THashFileList : public effects::THashListIgnoreCase {
 public:
  explicit THashFileList(int32_t BucketCount = 251) : effects::THashListIgnoreCase(BucketCount) {}
  bool KeysEqual(const UString& A, const UString& B) override;
};

// One cached file.
class TResourceCacheData : public core::TRefObject {
 public:
  UString SourceFile;  // the file the entry stands for (macros expanded)
  UString Subfolder;   // the subfolder it was cached under
  UString CachePath;   // where the copy lives (a real path or a macro path)
};

class TXYLResourceManager : public core::TRefObject {
 public:
  // Answers the folder the cache keeps its files in (the project's
  // resources folder). Without one the folder read from a cache file is used.
  using TFolderSource = std::function<UString()>;
  explicit TXYLResourceManager(TFolderSource FolderSource);

  // The number of distinct source files known.
  virtual int32_t GetEntryCount();
  // Empties the cache (the files stay).
  void Clear();
  UString GetCacheFolder() const;
  // The entry of Source (the first one); nil when unknown. Borrowed.
  TResourceCacheData* FindEntry(const UString& Source);

  // The cached name of Source (an expanded file path), entered when new
  // (IsNew). The cache name is Source's own file name; a name already known
  // as a cache name (of any source) is not entered again and its target is
  // that name in the current Subfolder. Target: the cache folder, Subfolder
  // and the name, or, when Subfolder holds a path macro, Subfolder and the name.
  void GetCacheName(const UString& Source, UString& Target, bool& IsNew, const UString& Subfolder);

  // Reads a "resource.cache" document: a key "folder" before the first
  // section, and blocks "cache" with "filename" and "cachename". Answers the
  // number of entries read (at most 10000: a cache file comes with a
  // project, the rest is not read); the old entries go. LoadCache reads the
  // file (0 when it cannot be read).
  int32_t LoadCache(const UString& FileName);
  int32_t LoadCacheFromIni(ini::TIniFile* Document);

  // Every cached path that lies below OldFolder gets NewFolder in place of it.
  void RebaseCache(const UString& OldFolder, const UString& NewFolder);
  // The cached files were copied from OldFolder to NewFolder.
  virtual void MoveFolder(const UString& OldFolder, const UString& NewFolder);

 protected:
  void Dispose() override;

 private:
  TResourceCacheData* AddEntry(const UString& Source, const UString& Subfolder, const UString& CacheName);
  static TResourceCacheData* FirstData(core::TKeyItem* Item);

  TFolderSource FolderSource_;
  UString Folder_;
  core::TRef<THashFileList> BySource_;
  core::TRef<THashFileList> ByCacheName_;
  // Owns the entries both lists point at.
  std::vector<core::TRef<TResourceCacheData>> Entries_;
};

// Scanner flags.
enum : uint32_t {
  rsCountFiles = 1,   // count the references whose file exists
  rsCopyFiles = 2,    // copy a file into the cache when its copy is missing
  rsRewriteRefs = 4,  // point the reference at the copy (not under "%store%")
};

// Walks every file reference of Transition (its background picture when
// "bstyle" is 2, and the file references of the objects of each of its
// variant sections, each section once) through the cache step: with a
// Manager its cache name under Folder, else Folder + the reference. A
// reference whose file does not exist is left alone; a copy never replaces
// an existing file, and with a Manager a reference whose cache name is
// taken by a file with other bytes is left alone too. Copies go into
// writable folders only (never into a read-only folder of the resource
// folder chain); a copy that fails is logged and its reference left alone.
// Answers the number of references whose file exists.
int32_t ScanResourceFiles(TXYLResourceManager* Manager, effects::TEffectProp* Transition, uint32_t Flags,
                          const UString& Folder);
// ScanResourceFiles through a fresh manager whose folder is Folder (which
// must be given: false without one). True when every file could be copied.
bool CacheEffectResources(effects::TEffectProp* Transition, uint32_t Flags, const UString& Folder);
// Gives the effect library's resource copier (user effects saved into their
// folders) CacheEffectResources. Called from a program's start list before
// other threads run; idempotent.
void InstallResourceCacheHook();

}  // namespace project
