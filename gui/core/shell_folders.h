// Known and special folders of the shell: the user's XDG folders; links are
// symbolic links. Answers are COM-style results (S_OK, or E_FAIL / E_NOTIMPL
// with the outputs empty); nothing raises. Any thread.
#pragma once

#include <cstdint>
#include <functional>

#include "core/types.h"

namespace gui {

constexpr int32_t S_OK = 0;
constexpr int32_t E_NOTIMPL = int32_t(0x80004001);
constexpr int32_t E_FAIL = int32_t(0x80004005);

// Known-folder ids (brace form, any case): documents, pictures, music,
// videos, desktop, downloads, the profile, and the links folder (the

extern const char16_t* const FOLDERID_Documents;
extern const char16_t* const FOLDERID_Pictures;
extern const char16_t* const FOLDERID_Music;
extern const char16_t* const FOLDERID_Videos;
extern const char16_t* const FOLDERID_Desktop;
extern const char16_t* const FOLDERID_Downloads;
extern const char16_t* const FOLDERID_Profile;

// ParsingName := the folder's path, DisplayName := its last element; E_FAIL
// for an id without a folder here, E_NOTIMPL for an unknown id.
int32_t GetKnownFolderNames(const core::UString& FolderId, core::UString& ParsingName, core::UString& DisplayName);

// Calls Callback(path, display name, stop) for each entry of the known folder
// (sorted by name): hidden entries (a leading dot) and entries that are not
// files or folders are skipped; a symbolic link is given as its target, and
// skipped when that does not exist. Ends when Callback sets stop.
using TKnownFolderCallback = std::function<void(const core::UString& Path, const core::UString& Name, bool& Stop)>;
int32_t EnumKnownFolderItems(const core::UString& FolderId, const TKnownFolderCallback& Callback);

// Target := the absolute path a symbolic link leads to (through a chain of
// them); E_FAIL (Target empty) for a broken link, a loop or no link.
int32_t ResolveShellLink(const core::UString& LinkFile, core::UString& Target);

// The folder of a CSIDL number (os::GetSpecialFolder) and its last element.
int32_t GetSpecialFolderNames(int32_t Csidl, core::UString& ParsingPath, core::UString& DisplayName);

}  // namespace gui
