/*
 * Makes or accepts a per-user folder through one shared check of type, owner and mode, which
 * repairs the mode only when making.
 */
#include "platform/kernel/private_folder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

bool IsPrivateFolder(const std::string& Path, bool Fix) {
  struct stat st;
  if (::lstat(Path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    errno = EACCES;
    return false;
  }
  // Only these nine bits count: 02700 passes, 0750 needs the chmod.
  if ((st.st_mode & 0777) == 0700) return true;
  return Fix && ::chmod(Path.c_str(), 0700) == 0;
}

}  // namespace

bool MakePrivateFolder(const std::string& Path) {
  if (Path.empty()) {
    errno = ENOENT;
    return false;
  }
  // EEXIST may also mean a file or a link, so the check below decides.
  if (::mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(Path, true);
}

std::string PrivateRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative value is refused, since its meaning would shift with the current folder.
  return runtime && runtime[0] == '/' && IsPrivateFolder(runtime, false) ? runtime : std::string();
}

uint32_t CurrentUserId() { return uint32_t(::geteuid()); }

}  // namespace platform
