// Folders only the current user may enter: made with mode 0700 when
// missing; an existing one must be a real folder (not a symbolic link) owned
// by the user, and is set to 0700.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// True when Path is (now) such a folder; false (errno set) when it cannot be
// made, belongs to someone else or is a link.
bool MakePrivateFolder(const std::string& Path);

// $XDG_RUNTIME_DIR when it names such a folder already; empty otherwise.
std::string PrivateRuntimeFolder();

// The effective user id, for naming per-user folders in shared places.
uint32_t CurrentUserId();

}  // namespace platform
