// What the project document reads of the program object, and the hooks the
// program's higher layers fill: the program services (its settings store),
// the maker of a project's resource cache, and the auto-recovery notice. The
// editor installs its own at start-up; tests install theirs. Without them the
// project reads every program setting's default, gets the plain resource
// cache (resource_cache.h) and no recovery runs.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "core/types.h"
#include "ini/option_stores.h"
#include "ini/xyl_undo_abstract.h"
#include "project/resource_cache.h"

namespace project {

using core::UString;

class TXylProject;

class TProgramServices : public core::TRefObject {
 public:
  // The program settings (descriptors with section "Main" read its
  // "Settings.ini"); borrowed, nil for none.
  virtual ini::TOptionsStore* GetSettings() = 0;
  // The folder of the music-times cache ("MusicTimes" in the program's cache
  // folder); empty for none.
  virtual UString GetMusicTimesFolder() { return {}; }
  // The installed navigation-bar skins ("<folder>/<scheme>.xy/NavBar.ini")
  // and themes ("<folder>/<theme>/"); empty for none.
  virtual UString GetNavBarsFolder() { return {}; }
  virtual UString GetThemesFolder() { return {}; }
  // The program's pause-mode flag that shows built for the player carry.
  virtual bool GetNewPauseMode() { return false; }
  // Set while a bulk change runs (the slides keep their durations as they
  // are given), and while the timeline edits the show.
  virtual bool IsBulkChange() { return false; }
  virtual bool IsTimelineMode() { return false; }

  // The program's temporary folder, with a trailing separator.
  virtual UString GetTemporaryFolder();
  // The folder of the user's project templates (by default "Templates" in
  // the user's program-data folder) and the project a new one starts from
  // (empty for none).
  virtual UString GetTemplatesFolder();
  virtual UString GetDefaultProjectFile() { return {}; }
  // The program's current project file: the file the open project is saved
  // as, which the paths a save writes are made for.
  virtual UString GetCurrentProjectFile() { return CurrentProjectFile_; }
  virtual void SetCurrentProjectFile(const UString& FileName) { CurrentProjectFile_ = FileName; }
  // The program's unsaved-changes flag; UnsavedChangesRestored tells the main
  // window that it was set back to true (it enables its save action again).
  virtual bool GetUnsavedChanges() { return UnsavedChanges_; }
  virtual void SetUnsavedChanges(bool Value) { UnsavedChanges_ = Value; }
  virtual void UnsavedChangesRestored() {}

 private:
  UString CurrentProjectFile_;
  bool UnsavedChanges_ = false;
};

// Installs Services (a reference is taken; nil removes them); answers the
// previous ones (the caller's reference).
core::TRef<TProgramServices> SetProgramServices(TProgramServices* Services);
TProgramServices* GetProgramServices();
// The installed services, else a process-wide least one (no settings, the
// defaults above); never nil.
TProgramServices& CurrentProgram();
// A program setting through the installed settings; the descriptor's
// default without them.
bool ReadProgramBool(const UString& Descriptor);

// The folder of the project the program has open, with a trailing
// separator; empty for an unsaved project. Loading a project sets it.
const UString& GetCurrentProjectFolder();
void SetCurrentProjectFolder(const UString& Folder);

// The program settings the project reads.
inline constexpr char16_t kShowFullSlideDuration[] = u":Main:sav_showfullslideduration:0";
inline constexpr char16_t kScaleKeyframes[] = u":Main:sav_slide_scalekeyframes:1";
inline constexpr char16_t kKeepSlideDuration[] = u":Main:sav_keepslideduration:0";

using TResourceManagerFactory =
    core::TRef<TXYLResourceManager> (*)(TXYLResourceManager::TFolderSource Source);
// Installs a factory (nil: the plain cache); answers the previous one.
TResourceManagerFactory SetResourceManagerFactory(TResourceManagerFactory Factory);
core::TRef<TXYLResourceManager> CreateResourceManager(TXYLResourceManager::TFolderSource Source);

// The project undo that the editor installs in the projects it makes
// (committed once right after). The least one records nothing; the
// project's snapshot undo installs its factory.
using TProjectUndoFactory = core::TRef<ini::TAbstractXylUndo> (*)(TXylProject* Project);
// Installs a factory (nil: the least one); answers the previous one.
TProjectUndoFactory SetProjectUndoFactory(TProjectUndoFactory Factory);
core::TRef<ini::TAbstractXylUndo> CreateProjectUndo(TXylProject* Project);

// Tells the program's auto-recovery that Project's document changed (without
// forcing a recovery save). Nothing until the recovery is installed.
using TRecoveryNotice = void (*)(TXylProject* Project);
TRecoveryNotice SetRecoveryNotice(TRecoveryNotice Notice);
void RecoveryDocumentChanged(TXylProject* Project);

}  // namespace project
