// The program's folders the project document resolves library names in,
// and the installation of the process-wide path macro table and resource
// folder chain for a project (or a project document being published).
//
// GUI thread: installing replaces the table whole under its lock, so loader
// threads that expand names meanwhile see the old table or the new one.
#pragma once

#include <vector>

#include "core/types.h"

namespace ini {
class TIniFile;
}

namespace project {

using core::UString;

struct TProgramFolders {
  UString LibraryFolder;   // the installed library (read-only)
  UString UserDataFolder;  // the user's library and stores
  // Further style folders in the program's order; missing ones are skipped.
  std::vector<UString> ExtraStyleFolders;
  // The user's documents folder of the program (publishing defaults).
  UString DocumentsFolder;
};

// The installed folders; until the program sets them: its data folder,
// "$XDG_DATA_HOME/Xylomar" and "<documents>/Xylomar" (read at each call,
// so tests may point the environment elsewhere).
TProgramFolders GetProgramFolders();
// Nil restores the defaults.
void SetProgramFolders(const TProgramFolders* Folders);

// The navigation bars of shows: "NavBar" in the installed library folder
// (empty while that folder is unknown).
UString GetNavigationBarFolder();

// The table and chain for a document that is not loaded as a project: its
// "Main"/"OverlapResourcePath", else FileName's ".resources" folder (none
// for an empty name). Makes no folder.
void InstallPathMacrosForDocument(ini::TIniFile* Document, const UString& FileName);

}  // namespace project
