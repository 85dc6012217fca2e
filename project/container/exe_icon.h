// The icon of a show's player copy: every icon of a Windows program replaced
// by the images of an icon file, all its other resources kept as they were.
//
// The program is rewritten as data (pe_resource_writer.h), never loaded or
// run. A Linux player is an ELF file, which holds no icon resources (and no
// Linux desktop reads an icon from a program file): ReplaceMainIcon answers
// false for it and leaves it as it is, and the builder stores the player
// unchanged.
//
// The rewrite is all or nothing: the new program goes to a file beside the
// old one, flushed and renamed over it, so a failure at any point leaves
// ExeFile unchanged.
#pragma once

#include "core/types.h"

namespace project {

// What the rewrite reads of the files at most.
inline constexpr int64_t MaxExecutableBytes = int64_t(512) << 20;
inline constexpr int64_t MaxIconFileBytes = int64_t(64) << 20;

// Copies SourceExe to the new file DestExe (an existing DestExe is an error),
// then ReplaceMainIcon(DestExe, IconFile). Raises EFileOpenError when a file
// cannot be opened or made, EFileWriteError when the copy fails.
bool CopyExecutableWithIcon(const core::UString& SourceExe, const core::UString& DestExe,
                            const core::UString& IconFile);

// Replaces the icons of the program ExeFile: icon images 1 .. N (language
// 1033, English, United States) from the N images of IconFile, the icon
// group "MAINICON" of them, and every other resource of the program under its
// own type, name and language with its own data; the program's icons and icon
// groups are dropped. True when the program was rewritten. False, ExeFile
// unchanged, when it is no Windows program with a resource section (an ELF
// player), when a resource it lists cannot be read or its resources together
// hold more bytes than the program, when IconFile is no icon file whose image
// count, sizes and offsets lie within it (its images together no larger than
// it), or when the program's headers have no room for the rewrite. Raises EFileOpenError when
// IconFile cannot be opened (ExeFile unchanged) and the file errors of
// writing the new program.
bool ReplaceMainIcon(const core::UString& ExeFile, const core::UString& IconFile);

// Whether FileName names an icon file the show's icon may come from: its
// extension is ".ico" in any case.
bool IsShowIconFileName(const core::UString& FileName);

// The resource calls are our own code: there is nothing to bind, and this
// always succeeds.
bool LoadResourceUpdateFunctions();

}  // namespace project
