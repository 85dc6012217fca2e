#include "project/resource_cache.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

#include "core/case_folding.h"
#include "core/log.h"
#include "effects/effect_manager.h"
#include "effects/library_hooks.h"
#include "effects/resource_links.h"
#include "effects/user_effects.h"
#include "ini/ini_document.h"
#include "os/file_api.h"
#include "os/file_copier.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "project/model/object_tree.h"
#include "scene/library_macros.h"

namespace project {

namespace {

constexpr size_t kMaxReferenceUnits = 4096;  // longer names name no file here
constexpr char16_t kStoreMacro[] = u"%store%";
// A cache file comes with a project: entries past this many (more than the
// library files any project uses) are not read, as the lists' fixed buckets
// make each entry cost in proportion to the entries before it.
constexpr int32_t kMaxCacheFileEntries = 10000;

bool HasPrefixIgnoreCase(const UString& Text, std::u16string_view Prefix) {
  return Text.size() >= Prefix.size() &&
         core::SameText(std::u16string_view(Text).substr(0, Prefix.size()), Prefix);
}

// The part with exactly one trailing "\" (nothing for an empty part).
UString WithBackslash(const UString& Part) {
  size_t end = Part.size();
  while (end > 0 && os::IsPathSeparator(Part[end - 1])) --end;
  if (end == 0) return {};
  return Part.substr(0, end) + u'\\';
}

bool HoldsPathMacro(const UString& Text) { return scene::ExpandLibraryMacros(Text) != Text; }

// Whether Target exists as another file than Source with other bytes.
// Unreadable counts as other, and so does anything but a plain file (a
// pipe would block the read).
bool HoldsOtherFile(const UString& Source, const UString& Target) {
  if (os::SameFileName(Source, Target) || !os::FileExists(Target)) return false;
  std::error_code e1, e2;
  if (!std::filesystem::is_regular_file(os::ToNativePath(Source), e1) ||
      !std::filesystem::is_regular_file(os::ToNativePath(Target), e2))
    return true;
  std::ifstream a(os::ToNativePath(Source), std::ios::binary), b(os::ToNativePath(Target), std::ios::binary);
  if (!a || !b) return true;
  a.seekg(0, std::ios::end);
  b.seekg(0, std::ios::end);
  if (!a || !b || a.tellg() != b.tellg()) return true;
  a.seekg(0);
  b.seekg(0);
  std::vector<char> x(size_t(1) << 16), y(x.size());
  while (a && b) {
    a.read(x.data(), std::streamsize(x.size()));
    b.read(y.data(), std::streamsize(y.size()));
    if (a.gcount() != b.gcount() || !std::equal(x.begin(), x.begin() + a.gcount(), y.begin())) return true;
  }
  return a.eof() != b.eof();
}

// Whether Path lies in a read-only folder of the resource folder chain (the
// first folder holding it decides).
bool InReadOnlyResourceFolder(const UString& Path) {
  for (int32_t i = 0;; ++i) {
    const core::TRef<effects::TVirtFileSystem> node = effects::GetResourceFolder(i);
    if (!node) return false;
    if (node->Owns(Path)) return node->ReadOnly;
  }
}

// A reference no file can have: empty, NUL inside, or longer than a path.
bool IsUsableReference(const UString& Reference) {
  return !Reference.empty() && Reference.size() <= kMaxReferenceUnits &&
         Reference.find(u'\0') == UString::npos;
}

}  // namespace

bool THashFileList::KeysEqual(const UString& A, const UString& B) { return os::SameFileName(A, B); }

// --- TXYLResourceManager ----------------------------------------------------------------

TXYLResourceManager::TXYLResourceManager(TFolderSource FolderSource)
    : FolderSource_(std::move(FolderSource)) {}

void TXYLResourceManager::Dispose() {
  Clear();
  BySource_.Reset();
  ByCacheName_.Reset();
  core::TRefObject::Dispose();
}

void TXYLResourceManager::Clear() {
  if (BySource_) BySource_->Clear(false);
  if (ByCacheName_) ByCacheName_->Clear(false);
  Entries_.clear();
}

int32_t TXYLResourceManager::GetEntryCount() {
  if (!BySource_) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < BySource_->BucketCount(); ++i)
    if (core::THashItem* bucket = BySource_->BucketAt(i))
      for (core::TKeyItem* item = bucket->First(); item; item = item->Next()) ++count;
  return count;
}

UString TXYLResourceManager::GetCacheFolder() const { return FolderSource_ ? FolderSource_() : Folder_; }

TResourceCacheData* TXYLResourceManager::FirstData(core::TKeyItem* Item) {
  return Item && Item->Count() > 0 ? static_cast<TResourceCacheData*>(Item->GetItem(0)) : nullptr;
}

TResourceCacheData* TXYLResourceManager::FindEntry(const UString& Source) {
  core::TKeyItem* item = nullptr;
  return BySource_ && BySource_->Find(Source, item) ? FirstData(item) : nullptr;
}

TResourceCacheData* TXYLResourceManager::AddEntry(const UString& Source, const UString& Subfolder,
                                                  const UString& CacheName) {
  if (!BySource_) BySource_ = core::New<THashFileList>();
  if (!ByCacheName_) ByCacheName_ = core::New<THashFileList>();
  auto entry = core::New<TResourceCacheData>();
  entry->SourceFile = Source;
  entry->Subfolder = Subfolder;
  BySource_->GetOrAdd(Source)->Add(entry.Get());
  ByCacheName_->GetOrAdd(CacheName)->Add(entry.Get());
  Entries_.push_back(entry);
  return entry.Get();
}

void TXYLResourceManager::GetCacheName(const UString& Source, UString& Target, bool& IsNew,
                                       const UString& Subfolder) {
  const UString name = os::ExtractLastPathElement(Source);
  TResourceCacheData* entry = nullptr;
  core::TKeyItem* known = nullptr;
  if (ByCacheName_ && (ByCacheName_->Find(name, known) || ByCacheName_->Find(Source, known))) {
    IsNew = false;
    entry = FirstData(known);
    Target = name;
  } else if (BySource_ && BySource_->Find(Source, known) && FirstData(known)) {
    IsNew = false;
    entry = FirstData(known);
    Target = os::ExtractLastPathElement(entry->CachePath);
  } else {
    IsNew = true;
    Target = name;
    entry = AddEntry(Source, Subfolder, name);
  }
  if (HoldsPathMacro(Subfolder))
    Target = WithBackslash(Subfolder) + Target;
  else
    Target = WithBackslash(GetCacheFolder()) + WithBackslash(Subfolder) + Target;
  if (entry) entry->CachePath = Target;
}

int32_t TXYLResourceManager::LoadCache(const UString& FileName) {
  auto document = core::New<ini::TIniFile>();
  if (!document->LoadFromFile(FileName)) return 0;
  return LoadCacheFromIni(document.Get());
}

int32_t TXYLResourceManager::LoadCacheFromIni(ini::TIniFile* Document) {
  Clear();
  if (!Document) return 0;
  Folder_ = Document->ReadValueString(u"folder", GetCacheFolder());
  int32_t count = 0;
  const auto readBlocks = [&](ini::TIniList* List) {
    for (ini::TIniObject* block = List->GetFirstObject(); block && count < kMaxCacheFileEntries;
         block = List->GetNextObject(block)) {
      if (!core::SameText(block->GetName(), u"cache")) continue;
      const UString source = block->ReadValueString(u"filename", UString());
      const UString cached = block->ReadValueString(u"cachename", UString());
      if (!IsUsableReference(source) || !IsUsableReference(cached)) continue;
      AddEntry(source, UString(), os::ExtractLastPathElement(cached))->CachePath = cached;
      ++count;
    }
  };
  readBlocks(Document);
  for (int32_t i = 0; i < Document->SectionCount() && count < kMaxCacheFileEntries; ++i)
    readBlocks(Document->GetSection(i));
  if (count == kMaxCacheFileEntries)
    core::GetLog()->Add(u"Resource cache: entries past the first 10000 not read");
  return count;
}

void TXYLResourceManager::RebaseCache(const UString& OldFolder, const UString& NewFolder) {
  if (OldFolder.empty()) return;
  const UString oldPrefix = WithBackslash(OldFolder);
  const UString newPrefix = WithBackslash(NewFolder);
  for (const core::TRef<TResourceCacheData>& entry : Entries_) {
    UString& path = entry->CachePath;
    if (path.size() < oldPrefix.size()) continue;
    // The folder's own separators may be either.
    bool below = true;
    for (size_t i = 0; below && i < oldPrefix.size(); ++i) {
      const char16_t a = path[i], b = oldPrefix[i];
      below = (os::IsPathSeparator(a) && os::IsPathSeparator(b)) ||
              core::SameText(std::u16string_view(&a, 1), std::u16string_view(&b, 1));
    }
    if (below) path = newPrefix + path.substr(oldPrefix.size());
  }
}

void TXYLResourceManager::MoveFolder(const UString& OldFolder, const UString& NewFolder) {
  RebaseCache(OldFolder, NewFolder);
}

// --- The scanner ------------------------------------------------------------------------

namespace {

class TResourceScanner : public core::TRefObject {
 public:
  TResourceScanner(TXYLResourceManager* Manager, uint32_t Flags, const UString& Folder)
      : Manager_(Manager), Flags_(Flags), Folder_(Folder) {}

  int32_t Count = 0;
  int32_t Failures = 0;

  // One reference; true when it was rewritten.
  bool Step(UString& Reference) {
    if (!IsUsableReference(Reference)) return false;
    const UString expanded = scene::ExpandLibraryMacros(Reference);
    if (!os::FileExists(expanded)) return false;
    ++Count;
    UString target;
    if (Manager_) {
      bool isNew = false;
      Manager_->GetCacheName(expanded, target, isNew, Folder_);
    } else {
      target = Folder_ + Reference;
      if (!os::FileExists(scene::ExpandLibraryMacros(target))) return false;
    }
    // A cached copy is one file inside its folder: a name that would climb
    // out of it or name the folder itself is never written to.
    if (!effects::IsPlainPathElement(os::ExtractLastPathElement(target))) return false;
    // A file of that name already there with other bytes (the library's
    // own, or another source of the same name) is not the referenced file:
    // pointing the reference at it would show something else.
    if (Manager_ && HoldsOtherFile(expanded, scene::ExpandLibraryMacros(target))) return false;
    // A copy that was not made leaves the reference on the file it names.
    if ((Flags_ & rsCopyFiles) && !CopyWhenMissing(expanded, target)) return false;
    if ((Flags_ & rsRewriteRefs) && Reference != target && !HasPrefixIgnoreCase(Reference, kStoreMacro)) {
      Reference = target;
      return true;
    }
    return false;
  }

  void OnFile(TXylFileScanner*, ini::TIniObject*, UString& FileName, bool& Changed, bool, bool) {
    Changed = Step(FileName);
  }

 private:
  // True when Target is there (copied now or before).
  bool CopyWhenMissing(const UString& Source, const UString& Target) {
    const UString expandedTarget = scene::ExpandLibraryMacros(Target);
    if (os::SameFileName(Source, expandedTarget) || os::FileExists(expandedTarget)) return true;
    // A macro name resolves to the program's own library where the user's
    // folder cannot hold it (a link on the way leading out of it): copies
    // go into writable folders only.
    if (!InReadOnlyResourceFolder(expandedTarget)) {
      os::ForceDirectories(os::ExtractParentPath(expandedTarget, false));
      if (os::CopyOneFile(Source, expandedTarget, true, true, true) == os::crCopied) return true;
    }
    ++Failures;
    core::GetLog()->Add(u"Resource file not copied: " + Source + u" -> " + expandedTarget);
    return false;
  }

  TXYLResourceManager* Manager_;
  uint32_t Flags_;
  UString Folder_;
};

void ScanBackgroundFile(effects::TEffectProp* Transition, TResourceScanner& Scanner) {
  if (Transition->GetParamValue(u"bstyle") != u"2") return;
  UString file = Transition->GetParamValue(u"bfn");
  if (file.empty()) return;
  if (Scanner.Step(file)) Transition->SetParamValue(u"bfn", file);
}

void ScanVariantSections(effects::TEffectProp* Transition, TResourceScanner& Scanner) {
  auto files = core::New<TXylFileScanner>();
  files->OnFile = TXylFileEvent::Of<&TResourceScanner::OnFile>(&Scanner);
  // Variants may share a section: each is walked once.
  std::set<ini::TIniSection*> walked;
  for (const int32_t variant : Transition->VariantsWithItems()) {
    ini::TIniSection* section = Transition->GetVariantSection(variant, false);
    if (!section || !walked.insert(section).second) continue;
    ScanObjectFiles(files.Get(), section, nullptr, false);
  }
  files->OnFile = nullptr;
}

int32_t Scan(TXYLResourceManager* Manager, effects::TEffectProp* Transition, uint32_t Flags,
             const UString& Folder, int32_t* Failures) {
  if (!Transition) return 0;
  auto scanner = core::New<TResourceScanner>(Manager, Flags, Folder);
  ScanBackgroundFile(Transition, *scanner);
  ScanVariantSections(Transition, *scanner);
  if (Failures) *Failures = scanner->Failures;
  return scanner->Count;
}

}  // namespace

int32_t ScanResourceFiles(TXYLResourceManager* Manager, effects::TEffectProp* Transition, uint32_t Flags,
                          const UString& Folder) {
  return Scan(Manager, Transition, Flags, Folder, nullptr);
}

bool CacheEffectResources(effects::TEffectProp* Transition, uint32_t Flags, const UString& Folder) {
  if (Folder.empty()) return false;
  auto manager = core::New<TXYLResourceManager>([Folder] { return Folder; });
  int32_t failures = 0;
  Scan(manager.Get(), Transition, Flags, UString(), &failures);
  return failures == 0;
}

void InstallResourceCacheHook() { effects::SetCopyEffectResourcesHook(&CacheEffectResources); }

}  // namespace project
