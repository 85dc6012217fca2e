/*
 * Rewrites project file names that start in a library macro or contain a registered one, using a
 * process-wide table of folders behind one lock. ExpandLibraryMacros scans a name from left to
 * right: the three built-in macros hand the whole rest to the linked-path resolver and end the
 * scan, while another macro is looked up in the table and tried folder by folder against the disk.
 * Tables are built by AddLibraryMacro, which normalises names and folders, and are then swapped in
 * whole by SetLibraryMacros.
 */
#include "scene/library_macros.h"

#include <atomic>
#include <mutex>

#include "core/case_folding.h"
#include "graphics/codecs/files_cache.h"
#include "os/folder_operations.h"
#include "os/path_macros.h"

namespace scene {
namespace {

constexpr char16_t kStoreMacro[] = u"%store%";
constexpr char16_t kStylesMacro[] = u"%styles%";
constexpr char16_t kEffectsMacro[] = u"%effects%";
constexpr char16_t kStylesFolder[] = u"Slide Styles";
constexpr char16_t kEffectsFolder[] = u"Transitions";
constexpr size_t kTableCapacity = 8;

// Atomic, so that installing a resolver needs no lock against the threads resolving paths.
std::atomic<TLinkedPathResolver> g_Resolver{nullptr};

// Made on first use and never destroyed, so that names expanded while the
// program's statics go still find a table.
struct TMacroTable {
  std::mutex Lock;
  TLibraryMacroList List = DefaultLibraryMacros();
};
TMacroTable& Table() {
  static TMacroTable* table = new TMacroTable;
  return *table;
}

// Compares exactly, which relies on AddLibraryMacro having case-folded the stored names. Table
// order is kept, as it decides which folder is tried first.
std::vector<TLibraryMacro> EntriesNamed(const UString& Macro) {
  std::vector<TLibraryMacro> entries;
  TMacroTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  for (const TLibraryMacro& entry : table.List.Items)
    if (entry.Name == Macro) entries.push_back(entry);
  return entries;
}

bool IsSeparator(char16_t C) { return C == u'/' || C == u'\\'; }

bool ExistsBeforeMember(const UString& Name) { return os::FileExists(Name.substr(0, Name.find(u'|'))); }

// Name from after the macro (its length counted from the start of the name)
// and one separator on, inside Folder (none: as it is), resolved, with the
// member part kept.
UString LinkedLibraryPath(const UString& Name, size_t MacroLength, const char16_t* Folder) {
  // "%store%" has 7 characters, so for "%store%\pack.zip|3" start is 8, the path "pack.zip" and
  // the member "|3". A name that ends with the macro gives an empty path.
  const size_t start = MacroLength + 1;
  const UString rest = start < Name.size() ? Name.substr(start) : UString();
  const size_t bar = rest.find(u'|');
  UString path = rest.substr(0, bar);
  const UString member = bar == UString::npos ? UString() : rest.substr(bar);
  if (Folder) path = UString(Folder) + u"/" + path;
  return ResolveLinkedPath(path) + member;
}

bool IsOneMacro(const UString& Name) {
  // The first "%" after the opening one must be the last character: "%a%" passes, "%%" is too
  // short and "%a%b%" fails because the search stops at index 2.
  return Name.size() >= 3 && Name.front() == u'%' && Name.back() == u'%' &&
         Name.find(u'%', 1) == Name.size() - 1;
}

}  // namespace

UString ExpandLibraryMacros(const UString& Name) {
  UString result = Name;
  int32_t pos = 1;  // 1-based, as the path-macro scanner counts
  UString macro;
  while (os::FindPathMacro(result, pos, macro, true, true)) {
    if (macro == kStoreMacro) return LinkedLibraryPath(result, std::size(kStoreMacro) - 1, nullptr);
    if (macro == kStylesMacro) return LinkedLibraryPath(result, std::size(kStylesMacro) - 1, kStylesFolder);
    if (macro == kEffectsMacro)
      return LinkedLibraryPath(result, std::size(kEffectsMacro) - 1, kEffectsFolder);
    // pos is 1-based just past the closing "%": the macro spans [open, end).
    const size_t end = size_t(pos) - 1;
    const size_t open = end - macro.size();
    // Each candidate is built from the name as it stood before this macro, so a later entry
    // replaces an accepted missing one and open and end stay valid.
    const UString base = result;
    for (const TLibraryMacro& entry : EntriesNamed(macro)) {
      UString candidate = base.substr(0, open) + entry.Folder + base.substr(end);
      const bool exists = ExistsBeforeMember(candidate);
      if (exists || entry.AcceptMissing) {
        result = std::move(candidate);
        // Scanning goes on behind the inserted folder, so a "%" inside the folder is not expanded
        // again.
        pos = int32_t(open + entry.Folder.size()) + 1;
      }
      if (exists) break;
    }
  }
  return result;
}

bool LibraryFileExists(const UString& Name) { return os::FileExists(ExpandLibraryMacros(Name)); }

void SetLibraryMacros(const TLibraryMacroList& List) {
  // The copy is made before the lock is taken, and the old entries, swapped into it, are freed
  // after the guard has let go.
  TLibraryMacroList copy = List;
  if (copy.Items.capacity() < kTableCapacity) copy.Items.reserve(kTableCapacity);
  TMacroTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  table.List.Items.swap(copy.Items);
}

void GetLibraryMacros(TLibraryMacroList& List) {
  // Snapshot first: refilling List expands paths and allocates, which is kept out of the lock.
  TLibraryMacroList copy;
  {
    TMacroTable& table = Table();
    std::lock_guard<std::mutex> guard(table.Lock);
    copy = table.List;
  }
  ClearLibraryMacros(List);
  for (const TLibraryMacro& entry : copy.Items)
    AddLibraryMacro(List, entry.Name, entry.Folder, entry.AcceptMissing);
}

int32_t AddLibraryMacro(TLibraryMacroList& List, const UString& Name, const UString& Folder,
                        bool AcceptMissing, bool AllowEnvironment) {
  if (!IsOneMacro(Name) || Folder.empty()) return -1;
  UString folder = Folder;
  // A lone separator stays, or the root folder would become an empty path.
  if (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  os::ExpandPathMacros(folder, false, AllowEnvironment);
  UString absolute;
  os::MakeAbsolutePath(absolute, folder);
  if (List.Items.capacity() < kTableCapacity) List.Items.reserve(kTableCapacity);
  List.Items.push_back({core::FoldCase(Name), std::move(absolute), AcceptMissing});
  return List.Count() - 1;
}

// Swapping with an empty vector also gives back the memory, which clear() would keep.
void ClearLibraryMacros(TLibraryMacroList& List) { std::vector<TLibraryMacro>().swap(List.Items); }

TLibraryMacroList DefaultLibraryMacros() {
  TLibraryMacroList list;
  AddLibraryMacro(list, kStylesMacro, u"%PROGRAMDATA%/All/Themes", false);
  AddLibraryMacro(list, kStylesMacro, u"%LOCALAPPDATA%/Korvane/Styles", true);
  AddLibraryMacro(list, kEffectsMacro, u"%PROGRAMDATA%/All/Effects", false);
  AddLibraryMacro(list, kEffectsMacro, u"%LOCALAPPDATA%/Korvane/Effects", true);
  return list;
}

TLinkedPathResolver SetLinkedPathResolver(TLinkedPathResolver Resolver) {
  return g_Resolver.exchange(Resolver);
}

UString ResolveLinkedPath(const UString& Path) {
  // Loaded once, so the pointer tested is the pointer called even if another thread replaces the
  // resolver in between.
  const TLinkedPathResolver resolver = g_Resolver.load();
  return resolver ? resolver(Path) : Path;
}

void InstallLibraryMacroExpander() { codecs::SetLibraryMacroExpander(&ExpandLibraryMacros); }

}  // namespace scene
