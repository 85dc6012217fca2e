// Helpers for file names that users type or settings store: path splitters,
// the newest subfolder holding a file, quote stripping, storing a file next
// to a base file by its bare name, and the program at the start of a
// command line. Plain functions without state; any thread.
#pragma once

#include <cstdint>

#include "core/string_list.h"
#include "core/types.h"

namespace os {

using core::UString;

// The last element of Path (as ExtractLastPathElement).
UString ExtractLastPathName(const UString& Path);
// The folder part of Path (as ExtractParentPath).
UString ExtractFolderPath(const UString& Path, bool WithBackslash);
// Fills List with the names of Folder's subfolders that hold a file named
// FileName, in listing order; NewestIndex: the one created last (the first
// of equal times), -1 when none. Links to folders count as folders.
// A missing or unreadable Folder raises the listing's folder error.
void ListFoldersContaining(const UString& Folder, const UString& FileName, core::IStringList* List,
                           int32_t& NewestIndex);
// Removes a double quote at both ends; false (Text unchanged) unless both are there.
bool StripQuotes(UString& Text);
// Value without quotes; its bare name when it lies in BaseFile's folder
// (compared ignoring case).
UString StripBaseFolder(const UString& BaseFile, const UString& Value);
// The program named at the start of CommandLine (quoted or up to the first
// blank), resolved against BaseFile's folder.
UString ExtractProgramPath(const UString& BaseFile, const UString& CommandLine);

}  // namespace os
