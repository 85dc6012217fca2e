// The desktop's icon theme and file types: icon names looked up in the
// freedesktop icon themes (the Adwaita theme, then hicolor), and the MIME type
// of a file name from the shared MIME database's glob patterns.
//
// Folders searched: $HOME/.icons, $XDG_DATA_HOME/icons, then icons/ under each
// of $XDG_DATA_DIRS (default /usr/local/share:/usr/share), and /usr/share/pixmaps
// last; the MIME database's globs2, icons and generic-icons files under the
// same data folders, the user's first. Only PNG images are used.
//
// Both are read on first use and kept for the process (files larger than
// 8 MiB and lines past the first 200000 are not read). Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"

namespace gui {

// The theme's image of Name nearest to Size pixels; empty when no theme has it.
core::UString FindThemeIcon(const std::string& Name, int32_t Size);
// The icon name when Path is an image inside one of the theme folders, else "".
std::string ThemeIconNameOf(const core::UString& Path);

// The MIME type of a file name by its glob patterns ("" when none matches):
// the highest weight wins, then the longest pattern; patterns match ignoring
// case unless the database marks them case-sensitive.
std::string MimeTypeOfName(const core::UString& FileName);
// The icon names to try for a MIME type, in order: the database's own icon,
// the type with "/" as "-", the database's generic icon, then the media
// type's "-x-generic".
std::vector<std::string> MimeIconNames(const std::string& MimeType);

// Forgets what was read (tests that change the environment).
void ResetDesktopIconData();

}  // namespace gui
