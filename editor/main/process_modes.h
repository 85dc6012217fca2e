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

// The rendering layer's off-screen drawing and what the scene's slides are
// drawn with: the Direct3D form drawer, the scene's root item, the picture,
// shadow, effect and filter hooks, the file streams, the music icons' label
// renderer; picture textures at their on-screen size (texture scale 1).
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
