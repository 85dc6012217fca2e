#include "player/started_show.h"

#include <cstdlib>

#include "effects/show_source.h"
#include "os/file_api.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"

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
    // The window system names the windows' class after the program's file
    // unless told otherwise: the show's name, as when the player was the show.
    // A ".scr" show is a screen saver by its own name.
    if (!found->empty()) effects::SetShowProgramFileName(*found);
    if (!found->empty()) setenv("SDL_VIDEO_X11_WMCLASS", os::ToNativePath(os::ExtractLastPathElement(*found)).c_str(), 0);
    return found;
  }();
  return *show;
}

const core::UString& ShowProgramFile() {
  const core::UString& started = TakeStartedShow();
  return started.empty() ? os::ExeName() : started;
}

}  // namespace player
