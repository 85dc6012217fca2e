// The show's links: web sites and e-mail (actions 8 and 9) go to the
// desktop's handler, programs (actions 10 and 11) to the guarded launcher
// (os/process_launch.h: no shell, the user confirms).
//
// Show texts are outside input. Only "http://", "https://" and "mailto:"
// addresses reach the desktop's handler, as one argument. A program's word
// must name an executable regular file (a bare name in the program folder
// or the search path, a relative one from the program folder); anything
// else (a document, a ".desktop" launcher, a folder, a missing file, more
// than one command) is refused and logged, never handed to the desktop.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <functional>

#include "core/types.h"

namespace player {

using core::UString;

// Action types of the links.
enum : int32_t { atWebSite = 8, atMail = 9, atRunProgram = 10, atRunProgramAndExit = 11 };

// The address of a web or mail action: "http://" put in front unless the
// text begins with "http://" or "https://" (any letter case) for type 8,
// "mailto:" unless it begins so (any case) for type 9.
UString LinkAddress(int32_t Type, const UString& Text);

// The executable regular file a program action's command text starts, or
// empty (Why says what is wrong). Folder: where bare and relative names are
// looked for first.
UString ProgramOfCommand(const UString& CommandText, const UString& Folder, UString& Why);

// Where the links go (tests replace them).
struct TLinkRunners {
  std::function<bool(const UString& Address)> OpenAddress;
  std::function<void(const UString& CommandText, const UString& Folder)> RunCommand;
};
// Nil members restore the real ones (the desktop's handler, the guarded
// launcher over Window).
void SetLinkRunners(TLinkRunners Runners);

// Carries out link action Type (8 to 11) with Text; false when it was
// refused (logged) or is no link type.
bool RunLinkAction(int32_t Type, const UString& Text, const UString& ProgramFolder, intptr_t Window);

}  // namespace player
