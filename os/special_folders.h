// The special folders of the user and the program, mapped to the XDG base and
// user directories of this system. Each answer passes through
// SetTrailingBackslash with the caller's WithBackslash. Nothing here raises:
// a folder the desktop does not name falls back as each getter says.
#pragma once

#include <cstdint>
#include <string>

#include "core/types.h"

namespace os {

using core::UString;

// Folder numbers of the stored settings and the callers.
enum : int32_t {
  CSIDL_PERSONAL = 5,
  CSIDL_MYDOCUMENTS = 12,
  CSIDL_MYMUSIC = 13,
  CSIDL_MYVIDEO = 14,
  CSIDL_APPDATA = 26,
  CSIDL_LOCAL_APPDATA = 28,
  CSIDL_COMMON_APPDATA = 35,
  CSIDL_WINDOWS = 36,
  CSIDL_MYPICTURES = 39,
  CSIDL_COMMON_DOCUMENTS = 46,
};

// The folder of a number above: documents, music, videos and pictures from
// the user's XDG user directories ($XDG_CONFIG_HOME/user-dirs.dirs, then the
// XDG_*_DIR variables), common documents from the public-share directory;
// empty for a number without a folder here or one the desktop leaves unset.
UString GetSpecialFolder(int32_t Csidl, bool WithBackslash);
// The XDG user directory of Name ("DESKTOP", "DOWNLOAD", "TEMPLATES",
// "PUBLICSHARE", "DOCUMENTS", "MUSIC", "PICTURES", "VIDEOS"), read as
// GetSpecialFolder reads them; empty when unset.
UString GetXdgUserDir(const std::string& Name, bool WithBackslash);
// $TMPDIR when it names a folder, else /tmp.
UString GetTempFolder(bool WithBackslash);
// Kind 0: the program's data folder (share/xylomar under the install prefix,
// else data/ beside the program); 1: $XDG_DATA_HOME (~/.local/share); 2 and
// any other: $XDG_CONFIG_HOME (~/.config).
UString GetAppDataFolder(int32_t Kind, bool WithBackslash);
// $SYSTEMROOT, else "/".
UString GetWindowsFolder(bool WithBackslash);
// The user's documents; with Common the public-share folder (the user's
// documents when there is none).
UString GetDocumentsFolder(bool Common, bool WithBackslash);
// Kind 1 pictures, 2 music, 3 videos; empty (or another kind) gives the
// documents folder, and that empty gives GetAppDataFolder(1).
UString GetMediaFolder(int32_t Kind, bool WithBackslash);

}  // namespace os
