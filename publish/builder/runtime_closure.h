// What a show executable packs of the player's native code: the player and
// the shared libraries it needs that a bare target system may lack, found by
// reading the ELF files' DT_NEEDED lists (never by running a program on
// them).
//
// The base system every x86-64 Linux brings (the C library family and its
// loader, the C++ runtime, zlib) and the GL driver family (the target's own
// driver must be used) are never packed.
//
// Files are read with bounds checks on every offset the file states: a
// damaged or hostile file gives false and an error text, never a read past
// its end. Only 64-bit little-endian ELF files are read.
//
// Threads: any; no shared state.
#pragma once

#include <string>
#include <vector>

namespace publish {

// The DT_NEEDED names of the ELF file Path, in file order. False with Error
// set when the file cannot be read or is no 64-bit little-endian ELF file
// with a readable dynamic section (a static program: true with none).
// SearchFolders, when given, gets the file's own library folders (DT_RPATH
// and DT_RUNPATH, "$ORIGIN" resolved against Path's folder).
bool ReadElfNeeded(const std::string& Path, std::vector<std::string>& Needed, std::string& Error,
                   std::vector<std::string>* SearchFolders = nullptr);

// Whether a library of that soname is left to the target system.
bool IsTargetSystemLibrary(const std::string& Soname);

// The folders sonames are resolved in: the system's library folders.
std::vector<std::string> SystemLibraryFolders();

// One library of the closure: its soname and the file it resolved to.
struct TPackedLibrary {
  std::string Soname;
  std::string Path;
};

// The libraries Roots need, directly or through each other, less the target
// system's, each once, resolved in Folders (the first folder holding the
// name wins; links are resolved to the file). Roots themselves are not in
// the result unless another root needs them. False with Error naming the
// first name that resolves nowhere or the file that cannot be read.
bool CollectLibraryClosure(const std::vector<std::string>& Roots, const std::vector<std::string>& Folders,
                           std::vector<TPackedLibrary>& Libraries, std::string& Error);

}  // namespace publish
