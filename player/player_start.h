// The player's start: the display check, the colour switches, the hooks the
// program installs, and the run of the one host form until it closes.
//
// Threads: the GUI thread (the process's main thread).
#pragma once

#include <cstdint>

#include "core/types.h"
#include "os/command_line.h"

namespace player {

using core::UString;

inline constexpr char16_t kNoAccelerationMessage[] =
    u"Slideshow requires hardware acceleration of the video card.\rIt is highly recommended to update or reinstall "
    u"the drivers of your video card.";
inline constexpr char16_t kLowColorMessage[] =
    u"Currently you have 256 or 16 colors display mode.\rSet True color or High color display mode.";

// One program parameter equals Text exactly (case-sensitive).
bool HasParam(const UString& Text);

// An OpenGL 3.3 context can be made (any renderer, a software one too) and
// the display's depth is above 15 bits; each failed test shows its message.
bool CheckDisplayRequirements();

// "noicc" turns colour management off; "icc" NAME forces an output profile:
// "auto" or none the display's, "sRGB", "AdobeRGB", "ZodivUDO" the built-in
// ones, any other an ICC file (a missing one forces nothing; one that is no
// readable regular file, a FIFO or a device among them, gives sRGB at once).
void ApplyColorSwitches(os::TCommandsStorage* Commands);

// The player's start list, every unit the program starts, in start order:
// the units of its libraries (core's timers, the file streams and the HTTP
// client, the FFmpeg frame source and the image codecs above it, the GUI
// core's application, cursors, list theme, icon utilities and tablet query,
// the Direct3D unit, the scene, effect and engine units with the project converter), then
// the program's own hooks (pictures, the 3D form drawer, the scene's root
// item and shadows, the transitions, the text vectorizer, the menu services,
// drag and drop) and the FFmpeg libraries. RunPlayer calls it before anything
// else; idempotent. GUI thread, before other threads run.
void InstallPlayerHooks();

// The whole player after the window system started: the log and colour
// switches, the application, the host form with the main form, the first
// show and the message loop. The exit code.
int32_t RunPlayer();

}  // namespace player
