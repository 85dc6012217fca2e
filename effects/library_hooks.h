// What the effect library takes from the project, program and style code
// above it, as process-wide hooks that those layers install at start-up.
// Until they do, each hook has a least default of its own (see below), so the
// library works alone (in the player and in tests).
//
// The hooks are atomic: they may be set and called from any thread; what a
// hook does runs on the caller's thread.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_document.h"

namespace effects {

using core::UString;

class TEffectProp;
class TXYLEffectManager;

// --- Opening a project file --------------------------------------------------------

// The settings a project is opened with (the program object keeps the
// standard ones).
struct TProjectOpenSettings {
  // Projects of older versions are converted to the current form.
  bool ConvertOlderVersions = true;
};
// Opens an existing project file for reading; nil when it is missing or
// cannot be read.
using TOpenProjectFileFunc = core::TRef<ini::TIniFile> (*)(const UString& Path,
                                                           const TProjectOpenSettings& Settings);
// Default: the file loaded as it is (no conversion).
TOpenProjectFileFunc SetOpenProjectFileHook(TOpenProjectFileFunc Hook);
core::TRef<ini::TIniFile> OpenProjectFile(const UString& Path, const TProjectOpenSettings& Settings);

// The settings the program opens projects with. Default: TProjectOpenSettings{}.
using TProgramOpenSettingsFunc = TProjectOpenSettings (*)();
TProgramOpenSettingsFunc SetProgramOpenSettingsHook(TProgramOpenSettingsFunc Hook);
TProjectOpenSettings ProgramOpenSettings();

// --- A new custom-effect project ---------------------------------------------------------

// A new project whose first slide is a custom-effect slide lasting DurationMs:
// its objects copied from Section, or, without one, the two effect-buffer
// pictures. The caller owns the document.
using TNewCustomEffectProjectFunc = core::TRef<ini::TIniFile> (*)(const ini::TIniSection* Section,
                                                                  int32_t DurationMs);
// Default: a "Main" section, one slide ("Slide1", set up by Section's copy or
// SetEffectCoverMode) and "Times" with that slide from 0 to DurationMs.
TNewCustomEffectProjectFunc SetNewCustomEffectProjectHook(TNewCustomEffectProjectFunc Hook);
core::TRef<ini::TIniFile> NewCustomEffectProject(const ini::TIniSection* Section, int32_t DurationMs);

// --- Copying an effect's files ----------------------------------------------------------

// Copies the files an effect's properties and variant sections refer to into
// Folder (which must be given) and points the references at the copies;
// Flags are the resource scanner's. True when every file could be copied.
using TCopyEffectResourcesFunc = bool (*)(TEffectProp* Effect, uint32_t Flags, const UString& Folder);
// Default: copies nothing and logs that it did not (true).
TCopyEffectResourcesFunc SetCopyEffectResourcesHook(TCopyEffectResourcesFunc Hook);
bool CopyEffectResources(TEffectProp* Effect, uint32_t Flags, const UString& Folder);

// --- Effect managers over the library files ----------------------------------------------

// The creators the project code makes its managers over "effectuser.ini" and
// "effectstore.ini" with; the user effects install theirs at start-up.
using TEffectManagerCreator = core::TRef<TXYLEffectManager> (*)(ini::TIniFile* Document);
using TEffectManagerCreatorIn = core::TRef<TXYLEffectManager> (*)(ini::TIniFile* Document,
                                                                  const UString& Folder);
void SetEffectManagerCreators(TEffectManagerCreator Create, TEffectManagerCreatorIn CreateIn);
// The installed creator's manager, else a plain TXYLEffectManager (Document,
// -1, -1). Document: borrowed, must outlive the manager.
core::TRef<TXYLEffectManager> NewLibraryEffectManager(ini::TIniFile* Document);
core::TRef<TXYLEffectManager> NewLibraryEffectManagerIn(ini::TIniFile* Document, const UString& Folder);

}  // namespace effects
