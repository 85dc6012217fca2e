/*
 * Keeps the variant sections of each user effect in a document inside a folder named after the
 * effect. The manager turns a name into a folder path and the effect builds its file name from
 * that; an empty path means the name has no files. The first variant lookup fills Source_ by
 * loading or making the document, later lookups share it, and Save writes it out. An effect that
 * is a reference hands lookups and saves to the effect StoreEffect returns.
 */
#include "effects/user_effects.h"

#include "effects/library_hooks.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"

namespace effects {
namespace {

constexpr char16_t kSourceExtension[] = u".effsrc";
// The resource scanner's flags for the files an effect is saved with.
constexpr uint32_t kEffectResourceFlags = 6;

// An empty folder stays empty: a lone "/" would name the file system root, and GetRootFolder takes
// empty to mean that none was given.
UString WithTrailingSlash(const UString& Folder) {
  if (Folder.empty() || Folder.back() == u'/' || Folder.back() == u'\\') return Folder;
  return Folder + u"/";
}

}  // namespace

// Whole names are compared with the dots, so "a..b" passes. A zero character is refused because C
// path functions would end the name there.
bool IsPlainPathElement(const UString& Name) {
  if (Name.empty() || Name == u"." || Name == u"..") return false;
  for (const char16_t c : Name)
    if (c == u'/' || c == u'\\' || c == 0) return false;
  return true;
}

// --- TXYLUserEffectManager -----------------------------------------------------------

TXYLUserEffectManager::TXYLUserEffectManager(ini::TIniFile* Document, const UString& Folder)
    : TXYLEffectManager(Document, -1, -1), RootFolder(WithTrailingSlash(Folder)) {}

// Existence is tested on every call, so the answer changes when the folder appears or vanishes; an
// effect that has cached its file name keeps the earlier path.
UString TXYLUserEffectManager::GetRootFolder() {
  if (!RootFolder.empty() && os::DirectoryExists(RootFolder)) return RootFolder;
  return os::ExtractParentPath(GetEffectUserFileName(), true);
}

UString TXYLUserEffectManager::GetEffectPath(const UString& Name) {
  if (Name.empty()) return GetRootFolder();
  return IsPlainPathElement(Name) ? GetRootFolder() + Name + u"/" : UString();
}

UString TXYLUserEffectManager::GetFolder(const UString& Name) {
  return Name.empty() ? UString() : Name + u"/";
}

core::TRef<TEffectProp> TXYLUserEffectManager::NewEffectProp(ini::TIniObject* Node) {
  return core::New<TUserEffectProp>(Node, this);
}

bool TXYLUserEffectManager::DeleteEffect(TEffectProp* Effect) {
  // Read before the base call, which removes the store entry. If that call refuses, the files stay
  // too.
  const UString name = GetName(Effect);
  if (!TXYLEffectManager::DeleteEffect(Effect)) return false;
  // Only a strict child of the root goes: never the root itself (an empty
  // name) nor anything a ".." or a separator would reach.
  if (!IsPlainPathElement(name)) return true;
  const UString folder = GetEffectPath(name);
  if (os::DirectoryExists(folder)) os::DeleteFolderTree(folder);
  return true;
}

// --- TUserEffectProp -------------------------------------------------------------------

TUserEffectProp::TUserEffectProp(ini::TIniObject* Node, TXYLEffectManager* Manager)
    : TEffectProp(Node, Manager) {}

void TUserEffectProp::Dispose() {
  Source_.Reset();
  TEffectProp::Dispose();
}

UString TUserEffectProp::GetSourceFileName() {
  // Only a successful result is cached; an empty one is worked out again on the next call.
  // SetNameAndType clears the cache.
  if (SourceFileName_.empty()) {
    const UString name = GetName();
    if (!IsPlainPathElement(name)) return {};
    const UString folder = GetManager()->GetEffectPath(name);
    if (folder.empty()) return {};
    SourceFileName_ = WithTrailingSlash(folder) + name + kSourceExtension;
  }
  return SourceFileName_;
}

ini::TIniSection* TUserEffectProp::GetVariantSection(int32_t I, bool Create) {
  if (IsReference()) {
    TEffectProp* store = StoreEffect();
    return store ? store->GetVariantSection(I, true) : nullptr;
  }
  // The item's value is the GUID that names the section; an index without an item gives nil.
  const ini::TIniItem* item = GetVariantItem(I);
  return item ? GetVariantSectionByName(item->GetValue(), Create) : nullptr;
}

// The section returned belongs to the document in Source_, which SetNameAndType and Dispose
// release, so don't hold the pointer across them.
ini::TIniSection* TUserEffectProp::GetVariantSectionByName(const UString& Guid, bool Create) {
  if (IsReference()) {
    TEffectProp* store = StoreEffect();
    return store ? store->GetVariantSectionByName(Guid, true) : nullptr;
  }
  if (!Source_) {
    const UString path = GetSourceFileName();
    if (!path.empty() && os::FileExists(path)) Source_ = OpenProjectFile(path, ProgramOpenSettings());
    if (!Source_) {
      // The effect's folder is made now, while the new document exists only in memory until Save.
      // A read-only store gets no folder.
      if (!path.empty() && !GetManager()->ReadOnly) os::ForceDirectories(os::ExtractParentPath(path, false));
      Source_ = core::New<ini::TIniFile>();
      // This project lives only to the end of the block, so its "Main" entries are cloned into
      // Source_ rather than shared.
      const core::TRef<ini::TIniFile> project = NewCustomEffectProject(nullptr, GetDuration());
      if (const ini::TIniSection* main = project ? project->FindSection(u"Main") : nullptr)
        Source_->GetOrAddSection(u"Main")->AddClonesOf(main);
    }
  }
  const UString name = u"effect_" + Guid;
  return Create ? Source_->GetOrAddSection(name) : Source_->FindSection(name);
}

int32_t TUserEffectProp::GetDuration() {
  if (!IsReference()) {
    // An entry that is present wins even when its value is 0.
    if (const ini::TIniItem* own = GetNode()->FindValue(u"time")) return own->GetInteger(0);
  }
  return TEffectProp::GetDuration();
}

void TUserEffectProp::Save() {
  if (IsReference()) {
    // The comparison with this stops an effect that is its own store from calling Save without
    // end.
    if (TEffectProp* store = StoreEffect(); store && store != this) store->Save();
    return;
  }
  if (GetManager()->ReadOnly) return;
  if (Source_) {
    const UString path = GetSourceFileName();
    if (path.empty()) return;
    const UString folder = os::ExtractParentPath(path, false);
    if (!os::FileExists(path)) os::ForceDirectories(folder);
    CopyEffectResources(this, kEffectResourceFlags, folder);
    Source_->SaveToFile(path);
  }
  // If no variant was ever looked up there is no document: no file is written and the entry's
  // "minorversion" stays as it was.
  const UString minor = Source_ ? Source_->ReadString(u"Main", u"minorversion", u"") : UString();
  if (!minor.empty()) SetParamValue(u"minorversion", minor);
}

void TUserEffectProp::SetNameAndType(const UString& Name, const UString& Type) {
  TEffectProp::SetNameAndType(Name, Type);
  // Both must go together: the next lookup then works out the new path and loads from there.
  // Variant changes not yet saved are dropped with the document.
  SourceFileName_.clear();
  Source_.Reset();
}

// --- The creators ---------------------------------------------------------------------------

core::TRef<TXYLEffectManager> CreateUserEffectManager(ini::TIniFile* Document) {
  // The empty folder makes GetRootFolder fall back to the folder of the user effect file.
  return core::New<TXYLUserEffectManager>(Document, u"");
}

core::TRef<TXYLEffectManager> CreateUserEffectManagerIn(ini::TIniFile* Document, const UString& Folder) {
  return core::New<TXYLUserEffectManager>(Document, Folder);
}

void InstallUserEffectCreators() {
  SetEffectManagerCreators(&CreateUserEffectManager, &CreateUserEffectManagerIn);
}

}  // namespace effects
