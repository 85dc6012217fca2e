// Folder operations over the file API: existence tests, file status, making
// and deleting folder trees, forced deletion, renaming, the letter case of a
// path as stored on disk, environment variables, and the program's own file.
//
// Paths take both separators; a name holding U+0000 fails like a missing one
// (EINVAL). Failures are false results unless a function says it raises; nothing here shows a system box or
// follows a symbolic link out of a tree it deletes (a link is removed as a link).
#pragma once

#include <cstdint>

#include "core/types.h"
#include "os/file_api.h"

namespace os {

using core::UString;

// The program's file, and its folder with a trailing '/'; found on first use.
const UString& ExeName();
const UString& ExePath();

UString GetCurrentDir(bool WithBackslash);
bool SetCurrentDir(const UString& Path);

enum TFileStatus : uint8_t {
  fsFolder = 0,
  fsFile = 1,
  fsNotFound = 2,      // the folder exists, the name does not
  fsPathNotFound = 3,  // a folder on the way is missing (or is a file)
  fsAccessDenied = 4,
  fsOther = 5,  // any other failure; a root; a name ending in a separator that is a file
};
// FindData receives the entry when found.
TFileStatus FileStatus(const UString& Path, TFindData& FindData);

bool DirectoryExists(const UString& Path);
bool FileExists(const UString& Path);
// The low 16 bits of the attributes; also answers through a folder search
// when the attributes cannot be read directly.
bool FileGetAttrQuiet(const UString& Path, uint16_t& Attributes);

// Creates Path and every missing folder above it; true when it exists after.
// Linear in the path's length; a path the system cannot hold (PATH_MAX bytes
// or more) gives false at once (ENAMETOOLONG).
bool ForceDirectories(const UString& Path);
// Removes an empty folder (clearing its read-only flag first).
bool RemoveDir(const UString& Path);
// Deletes Path and everything in it, read-only entries included, through
// descriptors: no link is followed at any depth, also when the tree changes
// while it is deleted. A link inside is deleted as the link (its target
// stays); Path itself being a link, with any trailing separators, deletes
// only the link; a last element "." or ".." is refused. Stops with false at
// the first entry it cannot delete, leaving the rest.
bool DeleteFolderTree(const UString& Path);
// Deletes a file, clearing its read-only flag when needed; nothing for a
// missing file. Raises EFileAccessError "<error code> <file name>" when the
// file stays, with its attributes as they were, and for a name holding U+0000.
void DeleteFileForced(const UString& Name);
// Renames without the long-path rule; fails when NewName exists.
bool RenameFile(const UString& OldName, const UString& NewName);

// Path with every element in the letter case stored on disk (an element that
// only matches without case takes the stored name); the part that cannot be
// found, and the root, in upper case. Prefix is put before Path for the
// lookups but is not part of the result.
UString GetTruePathCase(const UString& Prefix, const UString& Path);

// Text with every %NAME% of a defined environment variable replaced by its
// value; names compare exactly first, then without case.
UString ExpandEnvStrings(const UString& Text);
// The value of NAME or %NAME%; "" for an undefined variable, "" or "%",
// and for a "%" at one end only.
UString ExpandEnvVar(const UString& Value);

}  // namespace os
