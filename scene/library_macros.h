// The library macros of project file names: "%store%", "%styles%",
// "%effects%" and the macros registered in the process-wide table, each
// naming one or more folders of the installed or the user's library.
//
// A name may carry a container member after a "|" ("%store%\pack.zip|3");
// the member is kept as it is. Macros compare without case.
//
// Threads: the table has one lock; every function here may be called from
// any thread. File checks run on a copy of the table, outside the lock.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"

namespace scene {

using core::UString;

struct TLibraryMacro {
  UString Name;    // case-folded, with both "%"
  UString Folder;  // absolute, no trailing separator
  // Use this folder even when the file does not exist there.
  bool AcceptMissing = false;
};

// Entries in the order they are tried.
struct TLibraryMacroList {
  std::vector<TLibraryMacro> Items;
  int32_t Count() const { return int32_t(Items.size()); }
};

// The name with its library macros expanded:
//   - "%store%" (its sign, one separator and the rest) becomes the rest
//     resolved through ResolveLinkedPath, the member after "|" kept;
//   - "%styles%" and "%effects%" likewise, the rest taken inside the
//     library folders "Slide Styles" and "Transitions";
//   - a registered macro becomes the folder of the first of its entries in
//     which the file (the part before "|") exists, else the folder of the
//     last entry that accepts a missing file, else stays as written.
// Expansion stops at a "%" that no second "%" closes.
UString ExpandLibraryMacros(const UString& Name);
// True when the expanded name is an existing file.
bool LibraryFileExists(const UString& Name);

// The table becomes a copy of List.
void SetLibraryMacros(const TLibraryMacroList& List);
// List is cleared and refilled with every table entry, in order.
void GetLibraryMacros(TLibraryMacroList& List);
// Appends an entry: Name case-folded; Folder with one trailing separator
// removed, its path macros expanded (the environment's only with
// AllowEnvironment) and made absolute against the program's folder.
// Answers the new entry's index, or -1 (nothing added) when Name is not one
// macro ("%" + at least one character without "%" + "%") or Folder is empty.
int32_t AddLibraryMacro(TLibraryMacroList& List, const UString& Name, const UString& Folder,
                        bool AcceptMissing, bool AllowEnvironment = true);
void ClearLibraryMacros(TLibraryMacroList& List);

// The table as the program starts with it: "%styles%" and "%effects%", each
// first in the installed library (program data folder, file must exist),
// then in the user's library under %LOCALAPPDATA% (accepting missing files).
TLibraryMacroList DefaultLibraryMacros();

// Where a path inside the library really lives (resource links may move it
// to another folder). Until a resolver is installed the path is unchanged.
// The resolver must be safe to call from any thread.
using TLinkedPathResolver = UString (*)(const UString& Path);
// Answers the resolver it replaces; nil restores the identity.
TLinkedPathResolver SetLinkedPathResolver(TLinkedPathResolver Resolver);
UString ResolveLinkedPath(const UString& Path);

// Installs ExpandLibraryMacros as the codecs' expander (done at unit start).
void InstallLibraryMacroExpander();

}  // namespace scene
