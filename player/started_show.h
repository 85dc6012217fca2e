// The show file a player stands for. A show executable's starter unpacks
// the player into a private folder and names the show file in the
// environment variable "XYL_SHOW_EXECUTABLE"; the player then plays that
// file and names itself after it (captions, its windows' class, the folder
// other shows are found in). Otherwise the player's own file.
//
// Threads: the GUI thread; TakeStartedShow before any other thread runs.
#pragma once

#include "core/types.h"

namespace player {

// Reads and clears the variable (shows started from this one do not see
// it); later calls answer what the first found. Empty: none.
const core::UString& TakeStartedShow();
// The started show, else the running program's file.
const core::UString& ShowProgramFile();

}  // namespace player
