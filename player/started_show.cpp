#include "player/started_show.h"

#include <cstdlib>

#include "os/file_api.h"
#include "os/folder_operations.h"

namespace player {

const core::UString& TakeStartedShow() {
  static const core::UString* show = [] {
    auto* found = new core::UString;
    if (const char* value = std::getenv("XYL_SHOW_EXECUTABLE"); value && *value == '/')
      *found = os::FromNativePath(value);
    unsetenv("XYL_SHOW_EXECUTABLE");
    // The starter's library path to the private folder is for this process
    // only, not for the programs a show runs.
    if (!found->empty()) unsetenv("LD_LIBRARY_PATH");
    return found;
  }();
  return *show;
}

const core::UString& ShowProgramFile() {
  const core::UString& started = TakeStartedShow();
  return started.empty() ? os::ExeName() : started;
}

}  // namespace player
