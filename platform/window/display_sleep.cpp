#include "platform/window/display_sleep.h"

#include <SDL.h>

namespace platform {

bool SetDisplayKeptAwake(bool Awake) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  // On X11 this suspends the server's saver for our connection and takes
  // the session's idle inhibit, both dropped when the process goes.
  if (Awake)
    SDL_DisableScreenSaver();
  else
    SDL_EnableScreenSaver();
  return true;
}

bool IsDisplayKeptAwake() { return SDL_WasInit(SDL_INIT_VIDEO) && !SDL_IsScreenSaverEnabled(); }

}  // namespace platform
