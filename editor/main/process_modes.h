// The start of the program Xylomar: the hooks its start-up installs and the
// process-mode dispatch. A process started with "-frameserver" and a
// frame-server parameter string serves a consumer in another process;
// "-encoder" and an encoder parameter string exports projects as video
// (without a window on screen: its figures go to stderr once a second);
// "-audserver" streams a project's mix to a reader in another process. The
// editor's own window is not part of this program yet.
//
// GUI thread (the process's main thread).
#pragma once

#include <string>
#include <vector>

namespace editor {

// The program's start list, every unit its process modes start, in start
// order: the units of its libraries (core's timers, the file streams and the
// HTTP client, the FFmpeg frame source and the image codecs above it, the GUI
// core's application, cursors, list theme, icon utilities and tablet query,
// the Direct3D unit, the scene, effect and engine units, the project converter and the
// resource cache, the FFmpeg audio converter), then the program's own hooks:
// the Direct3D form drawer, the scene's root item, the picture, shadow,
// effect and filter hooks, the text vectorizer, the menu services, drag and
// drop, the style templates' media tests, the music icons' label renderer;
// picture textures at their on-screen size (texture scale 1). Each mode calls
// it before anything else; idempotent. GUI thread, before other threads run.
void InstallProgramHooks();

// Process exit codes of RunProgram.
enum : int {
  ecOk = 0,
  ecFailed = 1,  // the mode ran and failed (its set-up refused, a frame that would not render)
  ecUsage = 2,   // no mode, or one this program does not have
};

// Args without the program name. "-frameserver" <string>: runs the frame
// server until its loop has ended; "-encoder" <string>: encodes every item
// (ecOk when all were whole; SIGTERM or SIGINT stops the encode, which is
// then finished and kept, ecFailed); "-audserver" <string>: sends the mix
// (ends also when the process that started it ends). Runs the process's
// message loop.
int RunProgram(const std::vector<std::string>& Args);

}  // namespace editor
