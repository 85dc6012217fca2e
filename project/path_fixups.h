// Repairs of a project moved to another folder or machine together with its
// media: stored absolute paths whose files are missing are pointed at the
// file of the same name in the project's own folder. Used where a project is
// opened without asking the user (frame server, audio server, previews).
#pragma once

#include "core/string_list.h"
#include "core/types.h"

namespace ini {
class TIniFile;
}

namespace project {

using core::UString;

// Fixes every value of every section and object block (keyframe blocks and
// what they hold aside) in place. Nothing for a nil document, a missing
// project file, or a project of revision ("Main" "MinorVersion") 9 or less.
void FixMovedFilePaths(ini::TIniFile* Document, const UString& ProjectFileName);
// Folder + the last element of Value when Value is a missing drive path
// ("X:\...", more than 3 characters) whose last element (after the last "\"
// or "/": never empty, "." or "..") exists in Folder; else Value.
UString FixMovedFilePath(const UString& Value, const UString& Folder);
// Adds to List the value of every section key whose name contains "flnm_"
// in the project file, without the text up to its first "=" (its name
// part). Nothing when the file is missing or unreadable.
void CollectFileMapNames(const UString& ProjectFileName, core::TStringList* List);

}  // namespace project
