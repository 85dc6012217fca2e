// Keeping the display awake: the desktop's screen saver and display power
// saving are held off while a show plays. The hold belongs to the process
// (the window system's connection and the session bus), so it ends with the
// process whichever way it ends, and nothing of it is left to restore by hand.
//
// Threads: the GUI thread, with the window backend started.
#pragma once

namespace platform {

// Holds the screen saver off (true) or lets it run again (false). False when
// no window system is up (nothing could be held).
bool SetDisplayKeptAwake(bool Awake);
// Whether the window system holds the screen saver off for this process.
bool IsDisplayKeptAwake();

}  // namespace platform
