// The program XylplayX: plays the show appended to its own file, a show
// executable or a project named on its command line (player/player_start.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ref_object.h"
#include "platform/window/sdl_backend.h"
#include "player/player_start.h"
#include "player/started_show.h"

// The leak checker's suppressions of this program (only sanitizer builds call
// the hook), the same system libraries as the test programs': fontconfig
// loses a few hundred bytes parsing its configuration, and SDL's video start
// keeps its session-bus connection until SDL_Quit. Our own leaks stay visible.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
// Nor a record of the GL driver's thread blocks, which made the checker's
// final pass crash (tests/support/test_main.cpp says why).
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }

int main(int, char** argv) {
  core::SetLeakReportForBuild();
  // Before the window system starts: it names the windows' class then.
  player::TakeStartedShow();
  if (!platform::StartSdlBackend()) {
    // The window system did not start: there is no display to open a window
    // on (the video card is tested later, on a display), and no window to say
    // so in. A script that starts the show sees the failure.
    const char* display = std::getenv("DISPLAY");
    const char* slash = argv[0] ? std::strrchr(argv[0], '/') : nullptr;
    std::fprintf(stderr, "%s: no display to play on (%s)\n", slash ? slash + 1 : (argv[0] ? argv[0] : "XylplayX"),
                 display && *display ? "the display named by DISPLAY cannot be opened" : "DISPLAY is not set");
    return 1;
  }
  const int32_t code = player::RunPlayer();
  platform::StopSdlBackend();
  return code;
}
