// The program Xylomar: the process-mode dispatch (see editor/main/process_modes.h).
#include <string>
#include <vector>

#include "core/ref_object.h"
#include "editor/main/process_modes.h"

// The leak checker's suppressions of this program (only sanitizer builds call
// the hook), the player's: fontconfig loses a few hundred bytes parsing its
// configuration, and SDL's video start (the encoder's window on a display)
// keeps its session-bus connection until SDL_Quit. Our own leaks stay visible.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
// Nor a record of the GL driver's thread blocks, which made the checker's
// final pass crash at the end of an export now and then (the encoder's window
// and its preview run the driver; tests/support/test_main.cpp says why).
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }

int main(int argc, char** argv) {
  core::SetLeakReportForBuild();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return editor::RunProgram(args);
}
