// The desktop's handlers: opening a document, a folder or a web address with
// the program the user chose for it, and showing a file in the file manager.
// Both run helper programs from an argument vector, never through a shell.
// Any thread.
#pragma once

#include <string>

namespace platform {

// Hands Target (a path or an address) to the desktop's opener ("xdg-open").
// False when the opener is missing or could not be started; its own failure
// to find a handler is the desktop's to report.
bool OpenWithDesktop(const std::string& Target);

// Shows Path selected in the file manager: through the session's file-manager
// service when it answers, else by opening Path's folder with the desktop.
bool ShowInFileManager(const std::string& Path);

// Replaces the opener program (tests install a spy); empty restores "xdg-open".
void SetDesktopOpener(const std::string& Program);

}  // namespace platform
