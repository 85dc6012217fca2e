// Project templates: folders "<name>.xy" in the program's templates folder,
// each holding the project file "<name>.xyl" (written with "IsTemplate" 1),
// a flat copy of every file the project uses and a copy of its resources
// folder. Listing them, finding a template's project file, and saving the
// open project as one.
//
// Template names come from the user: what a file name cannot hold becomes a
// space (SafeFileName), so no name reaches another folder, and a name that
// names no folder of its own is asked for again. Replacing a template
// writes only inside its folder: a link in the way (the folder, the project
// file, a copy, the resources folder) is removed, never written through.
//
// GUI thread only.
#pragma once

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"

namespace project {

using core::UString;

class TXylProject;

// Clears List (nil: an assertion), makes Folder when missing and adds the
// name (without ".xy") of every subfolder whose extension is exactly ".xy",
// in listing order. A listing that fails keeps what was added before.
void GetProjectTemplates(core::TStringList* List, const UString& Folder);
// The project file of the template Name in the program's templates folder,
// or for an empty Name the program's default project file; empty when no
// file is there.
UString GetTemplateProjectFile(const UString& Name);
// Saves Project as a template (the user is asked for its name); the path of
// the written project file, or empty when nothing was written (files
// missing or of equal names, the prompt cancelled, the project file not
// written). Files that could not be copied are named to the user; the
// template keeps what was copied.
UString SaveProjectAsTemplate(core::TRefObject* Owner, TXylProject* Project);

}  // namespace project
