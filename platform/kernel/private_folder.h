// A folder only the current user may enter: made with mode 0700 when
// missing; an existing one must be a real folder (not a symbolic link) owned
// by the user, and is set to 0700. The per-user base of the program's
// temporary folders is chosen here too.
#pragma once

#include <string>

namespace platform {

// True when Path is (now) such a folder; false (errno set) when it cannot be
// made or belongs to someone else or is a link.
bool MakePrivateFolder(const std::string& Path);

// The folder the temporary root goes in: $XDG_RUNTIME_DIR when it names a
// private folder of the user, else "<$TMPDIR or /tmp>/xylomar-<uid>" (made
// private by MakePrivateFolder). Empty when neither can be had.
std::string PrivateTempBase();

}  // namespace platform
