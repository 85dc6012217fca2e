// The ICC profile that the desktop publishes for the display.
//
// Under X11 a colour-managed desktop puts the profile's bytes into the
// _ICC_PROFILE property of the root window. Xlib is loaded at run time
// (libX11.so.6), so programs and tests without a display or without the
// library simply find no profile.
#pragma once

#include <string>

namespace platform {

// The file of the display's profile: the property's bytes kept in a file of
// the user's private runtime folder (named by their hash, written once); empty
// when there is no display, no X library, no such property, a property over
// 8 MiB, or the file cannot be written. Thread-safe; opens and closes its own
// display connection on each call.
std::string DisplayProfileFile();

}  // namespace platform
