// File-name cleaning, root tests, relative paths made absolute, and the path
// macros with which projects, settings and codec paths are written.
//
// Paths take both '/' and '\' as separators; what these functions add is '/'.
//
// Path macros ("%NAME%", compared without case) map to this system's folders:
//   %TEMP%          $TMPDIR, or /tmp
//   %TARGETOS%      "Win64" (the name stored paths use for the program's
//                   platform folder)
//   %APPNAME%       the program's file name without extension
//   %APPPATH%       the program's folder
//   %EXENAME%       the program's file
//   %APPDATA%       $XDG_CONFIG_HOME (~/.config)
//   %LOCALAPPDATA%  $XDG_DATA_HOME (~/.local/share)
//   %PROGRAMDATA%   the program's data folder (share/xylomar under the install
//                   prefix, data/ beside the program in the build tree)
//   %SYSTEMROOT%    $SYSTEMROOT, or "/"
// and any other %NAME% is the environment variable NAME, unless the caller
// forbids that (ExpandPathMacros with AllowEnvironment false).
//
// Project files are outside data: their paths reach ExpandPathMacros through
// the project and media loaders, and expanding any environment variable there
// would let a shared project read the user's environment into paths it
// writes back or sends on. Those callers pass AllowEnvironment false; settings
// files and the program's own paths keep the environment.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "os/special_folders.h"

namespace os {

using core::UString;

// Every invalid character of Name (codes 0 .. 31 and * | \ : " < > ? /)
// becomes Replacement, except control characters, which become a space.
// Answers how many were replaced. Replacement must itself be valid (an
// assertion).
int32_t ReplaceInvalidFileNameChars(UString& Name, char Replacement);
// True for a root ("C:", "C:\", "\\server\share", "/") alone or with one
// separator after it.
bool IsRootFolder(const UString& Path);
// An empty path stays empty; otherwise one '/' is added when wanted and
// missing, or one trailing separator removed when not wanted.
void SetTrailingBackslash(UString& Path, bool Want);
// False (Result untouched) when S holds no OldChar; else every OldChar replaced.
bool ReplaceChar(UString& Result, const UString& S, char16_t NewChar, char16_t OldChar);

// Path relative to Base: a path with a root ("C:\x", "\\srv\share", "/x") is
// the result as it is; leading "..\" groups climb from Base (never above its
// root), a single leading "\" is taken relative to Base. Separator, when it is
// neither '/' nor '\', counts as a separator too.
void CombinePath(UString& Result, const UString& Base, const UString& Path, char16_t Separator = u'\\');
// CombinePath against the program's folder.
void MakeAbsolutePath(UString& Result, const UString& Path, char16_t Separator = u'\\');
// Against the program's folder, or the current folder when UseProgramFolder
// is false.
void MakeAbsolutePathEx(UString& Result, const UString& Path, bool UseProgramFolder,
                        char16_t Separator = u'\\');

// The next macro from Pos (below 1 counts as 1). With Search the scan moves to
// the next "%" (not the last character); without it only a macro at position 1
// is taken. Macro is the text from "%" to "%" inclusive (case-folded when
// FoldCase); Pos moves after it. False when there is none (Pos past the end
// when no closing "%" follows).
bool FindPathMacro(const UString& Path, int32_t& Pos, UString& Macro, bool FoldCase, bool Search);
// The value of a macro (see above); a bare NAME is looked up as %NAME% and
// answered without a trailing separator. Empty for "", "%" or an unknown
// name. AllowEnvironment false answers only the listed macros.
UString PathMacroValue(const UString& Macro, bool WithBackslash, bool AllowEnvironment = true);
// Replaces every macro with a value (one at position 1 only, with
// OnlyAtStart); a macro without value stays as written. True when one was
// replaced.
bool ExpandPathMacros(UString& Path, bool OnlyAtStart, bool AllowEnvironment = true);
// ExpandPathMacros, then MakeAbsolutePath.
void ExpandPathVar(UString& Path);
UString ExpandPath(const UString& Path);

}  // namespace os
