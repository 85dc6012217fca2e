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
//
//   xyl_player_probe -openshow
//
//   xyl_player_probe -runplayer [player switches]
//
// Runs the whole player with the messages it would show in a box printed
// instead, one line each: "message <text>" (carriage returns as "|").
//
// Opens the show appended to the probe's own file, as a show executable
// does, and prints "show <version> <from container 0/1>", "folder <project
// folder>" and the digest of every named entry
// ("<name> <sha256>", names from the further parameters); "no show
// <message>" and exit code 4 when it holds none.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/utf8.h"
#include "platform/window/display_sleep.h"
#include "platform/window/event_loop.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/window_system.h"
#include "player/main_form.h"
#include "player/player_start.h"
#include "player/screen_saver.h"
#include "player/show_opening.h"

#include <openssl/evp.h>

#include <string>

namespace {

int OpenOwnShow(int argc, char** argv) {
  core::UString message;
  core::TRef<engine::TXylShowLocator> show = player::OpenShowFromExecutable(u"/proc/self/exe", message);
  if (!show) {
    std::printf("no show %s\n", core::UTF16ToUTF8(message).c_str());
    return 4;
  }
  std::printf("show %s %d\n", core::UTF16ToUTF8(show->VersionText()).c_str(), show->FromContainer ? 1 : 0);
  std::printf("folder %s\n", core::UTF16ToUTF8(show->Accessor()->ProjectFolder).c_str());
  for (int i = 2; i < argc; ++i) {
    core::TRef<core::TStream> entry = show->Accessor()->OpenStream(core::UTF8ToUTF16(argv[i]));
    std::string bytes(entry ? size_t(entry->GetSize()) : 0, '\0');
    if (entry && !bytes.empty()) entry->ReadData(bytes.data(), int32_t(bytes.size()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned j = 0; j < length; ++j) {
      static const char digits[] = "0123456789abcdef";
      hex += digits[digest[j] >> 4];
      hex += digits[digest[j] & 15];
    }
    std::printf("%s %s\n", argv[i], entry ? hex.c_str() : "nil");
  }
  return 0;
}

int RunPlayerWithMessageLog() {
  player::SetPlayerMessageHook([](const core::UString& Text, const core::UString& Caption) {
    std::string line = core::UTF16ToUTF8(Text);
    for (char& c : line)
      if (c == '\r') c = '|';
    std::printf("message %s (%s)\n", line.c_str(), core::UTF16ToUTF8(Caption).c_str());
    std::fflush(stdout);
  });
  if (!platform::StartSdlBackend()) {
    std::fprintf(stderr, "no window system\n");
    return 2;
  }
  const int32_t code = player::RunPlayer();
  platform::StopSdlBackend();
  return code;
}

}  // namespace

// The same system libraries and options as the player's and the test programs'.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }

int main(int argc, char** argv) {
  // A test's helper: no leak report in the folder it runs in, no viewer.
  core::LeakReportOff = true;
  core::StartLinkedUnits();
  if (argc >= 2 && std::string(argv[1]) == "-openshow") return OpenOwnShow(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "-runplayer") return RunPlayerWithMessageLog();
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
