// Path strings: trailing separators, roots, parents, last elements,
// extensions, relative paths and joining. Pure functions of UTF-16 text.
//
// Both '/' and '\' are separators; a separator these functions add is '/'.
// Text taken from the input keeps its own separators. Windows-form paths
// ("C:\a", "\\server\share\a") are understood as well as POSIX ones ("/a").
// Positions are 1-based, as everywhere in program text.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace os {

using core::UString;

inline bool IsPathSeparator(char16_t C) { return C == u'/' || C == u'\\'; }

// Path with a '/' added when it does not end with a separator; "" gives "/".
UString IncludeTrailingBackslash(const UString& Path);
// Path without one trailing separator.
UString ExcludeTrailingBackslash(const UString& Path);

// The length of the path's root: 2 for a drive ("C:", "C:\dir"); the length of
// "\\server\share" for a network path (0 when the server or share name is
// missing); 1 for a POSIX absolute path ("/home"); 0 for a relative path.
int32_t GetPathRootLength(const UString& Path);
UString ExtractPathRoot(const UString& Path);

// The folder part: the last character is ignored, then the text up to the
// separator before it, with or without that separator ("" when there is
// none). So a folder given with a trailing separator yields its parent.
UString ExtractParentPath(const UString& Path, bool WithBackslash);
// The text after the last separator, one trailing separator ignored.
UString ExtractLastPathElement(const UString& Path);

// The position of the extension's dot, or length + 1 when the last element
// has none.
int32_t FindExtensionPos(const UString& Name);
// The extension with its dot ("" when none, or when the dot is the last character).
UString ExtractFileExt(const UString& Name);
int32_t GetExtensionLength(const UString& Name);
// Name without its extension, plus Ext (a '.' put between unless Ext is
// empty or begins with one).
UString ChangeFileExt(const UString& Name, const UString& Ext);

// Target relative to BaseFolder ("../" once per folder to climb), compared in
// upper case; Target unchanged when the base has no root or the roots differ.
UString ExtractRelativePath(const UString& BaseFolder, const UString& Target);

// Folder + Name with exactly one separator between them.
UString JoinPath(const UString& Folder, const UString& Name);
// The parts joined with one separator between each; a trailing separator
// stays only with KeepTrailingBackslash.
UString JoinPaths(const core::TDynStringArray& Parts, bool KeepTrailingBackslash);

// Equal under the simple case folding.
bool SameFileName(const UString& A, const UString& B);
// The case-folded name: a lookup key for file names.
UString FileNameKey(const UString& Name);

}  // namespace os
