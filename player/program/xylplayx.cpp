// The program XylplayX: plays the show appended to its own file, a show
// executable or a project named on its command line (player/player_start.h).
#include <cstdlib>

#include "core/ref_object.h"
#include "platform/window/sdl_backend.h"
#include "player/main_form.h"
#include "player/player_start.h"

// The leak checker's suppressions of this program (only sanitizer builds call
// the hook), the same system libraries as the test programs': fontconfig
// loses a few hundred bytes parsing its configuration, and SDL's video start
// keeps its session-bus connection until SDL_Quit. Our own leaks stay visible.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
// Nor a record of the GL driver's thread blocks, which made the checker's
// final pass crash (tests/support/test_main.cpp says why).
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }

int main() {
  core::SetLeakReportForBuild();
  if (!platform::StartSdlBackend()) {
    player::ShowError(player::kNoAccelerationMessage);
    return 0;
  }
  const int32_t code = player::RunPlayer();
  platform::StopSdlBackend();
  return code;
}
