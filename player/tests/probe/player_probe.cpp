// A stand-in for the player's start in the screen-saver tests: it starts as
// the player does for a loaded show and then waits to be killed.
//
//   xyl_player_probe [switches]
//
// A saver start ("/s", "-root", "-window-id <id>", $XSCREENSAVER_WINDOW) takes
// the instance lock of the program's own file and enters screen-saver mode;
// another instance holding it ends the probe at once with exit code 3. Any
// other start keeps the display awake (the window system is started first
// when $DISPLAY is set). "running <kept awake 0/1>" on standard output says
// it got that far.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/utf8.h"
#include "platform/window/display_sleep.h"
#include "platform/window/event_loop.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/window_system.h"
#include "player/screen_saver.h"

int main(int argc, char** argv) {
  std::vector<core::UString> params;
  for (int i = 0; i < argc; ++i) params.push_back(core::UTF8ToUTF16(argv[i]));
  const char* display = std::getenv("DISPLAY");
  if (display && *display && !platform::StartSdlBackend()) {
    std::fprintf(stderr, "no window system\n");
    return 2;
  }
  player::TScreenSaverUtils* utils = player::GetScreenSaverUtils();
  if (player::IsScreenSaverStart(params)) {
    if (utils->IsAnotherInstanceRunning() || !utils->EnterScreenSaverMode()) return 3;
  } else {
    utils->KeepDisplayOn();
  }
  std::printf("running %d\n", platform::IsDisplayKeptAwake() ? 1 : 0);
  std::fflush(stdout);
  if (!display || !*display)
    for (;;) pause();
  // A player's message loop, which hands our requests to the window system.
  std::unique_ptr<platform::TEventLoop> loop = platform::NewEventLoop();
  platform::SetThreadQueue(loop.get());
  for (platform::TLoopMessage message;;)
    if (loop->WaitMessage(message, 1000)) platform::DispatchMessage(message);
}
