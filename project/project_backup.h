// The project backup: the open project with every media file it uses and
// its resources folder packed into one ZIP archive, so that the show can
// move to another computer. The GUI thread asks for the archive's name,
// checks the files and writes a copy of the project; a worker packs them
// and reports its progress to a progress panel.
//
// The ZIP writer lives in publishing, above this library: publishing
// installs its factory (SetArchiveWriterFactory) at the programs' start;
// tests install theirs.
//
// The archive is written beside its target under a temporary name and put
// in place only once complete: a run that fails (an unreadable source, a
// full disk) or is stopped leaves no partial file and an earlier archive of
// that name as it was; the run still finishes (panel freed, project copy
// removed, unsaved-changes flag restored) and the user is told why.
//
// The worker never touches the open project: it gets the list of files, the
// archive path and the resources folder, prepared on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>

#include "core/app_postman.h"
#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "project/program_dialogs.h"

namespace project {

class TXylProject;

// The ZIP writer as the backup uses it. One run at a time, on the thread
// that made it.
class TProjectArchiveWriter : public core::TRefObject {
 public:
  // Called on the writing thread before each file is packed: its source,
  // its index from 0, the count of files; setting Cancel stops the write.
  using TProgress = std::function<void(const UString& FileName, int32_t Index, int32_t Count, bool& Cancel)>;
  TProgress OnProgress;
  // Why the last call failed.
  UString ErrorText;

  // Starts an archive at Path (nothing is written there before Close).
  virtual bool Open(const UString& Path) = 0;
  // Source under its own file name in ArchiveFolder (empty: the root);
  // false for an entry name already taken (the file is left out).
  virtual bool AddFile(const UString& Source, const UString& ArchiveFolder) = 0;
  // Every file below Folder; with KeepNames under their subfolders' names.
  virtual bool AddFolder(const UString& Folder, const UString& ArchiveFolder, bool KeepNames) = 0;
  // Writes the archive and puts it in place; false with ErrorText when it
  // could not (then no archive is left, an earlier one is kept).
  virtual bool Close() = 0;
};

using TArchiveWriterFactory = core::TRef<TProjectArchiveWriter> (*)();
// Installs Factory (nil: none); answers the previous one. Set before any
// worker runs: workers read it.
TArchiveWriterFactory SetArchiveWriterFactory(TArchiveWriterFactory Factory);
// A new writer, nil when none is installed. Any thread.
core::TRef<TProjectArchiveWriter> CreateArchiveWriter();

// The archive name proposed for a project named ProjectName at Time:
// ProjectName (empty: "Project1") with what a file name cannot hold
// replaced by spaces, "_", DateText, "_", TimeText.
UString ProposedBackupName(const UString& ProjectName, const core::TSystemTime& Time);
// The clock the proposal reads (local time); tests fix it. Nil restores it.
using TLocalClock = core::TSystemTime (*)();
TLocalClock SetBackupClock(TLocalClock Clock);

class TXylBackupProject : public core::TAppPostMonitor {
 public:
  // One run's request to the worker and its answer to the GUI thread.
  class TCreateInfo : public core::TRefObject {
   public:
    UString Archive;
    UString ResourcesFolder;
    // The folder holding the project copy (removed with the info: a run the
    // GUI thread never hears of leaves nothing in the temporary folder).
    UString CopyFolder;
    // Empty when the archive was written.
    UString ErrorText;

   protected:
    void Dispose() override;
  };

  // The worker starts at once and waits for a run.
  TXylBackupProject();

  // GUI thread: asks, checks, writes the project copy and starts packing.
  // True when a packing run was started; false when the user cancelled, a
  // check failed (the user was told), a run is still packing, or the copy
  // could not be written. Owner and PanelParent are borrowed.
  bool Run(core::TRefObject* Owner, TXylProject* Project, core::TRefObject* PanelParent);
  // A run was started and has not finished yet (GUI thread).
  bool Running() const { return Running_; }
  // Called on the GUI thread when a run finished (Error empty: written).
  std::function<void(TXylBackupProject* Sender, const UString& Archive, const UString& Error)> OnFinished;

  // On the GUI thread a run in progress is finished there too (panel freed,
  // unsaved-changes flag restored); the worker stops packing at its next file.
  void Terminate() override;

 protected:
  void HandleMessage(int32_t Id, core::TRefObject* Data) override;
  void Execute() override;
  void Dispose() override;

 private:
  // Worker thread, called by the writer for each file.
  void Progress(const UString& FileName, int32_t Index, int32_t Count, bool& Cancel);
  // Packs one run's files; the error text, empty on success.
  UString Pack(TCreateInfo* Info, core::TStringList* Files);
  void Finish(TCreateInfo* Info);
  void EndRun();

  // GUI thread only.
  core::TRef<TProgressPanel> Panel_;
  UString ProjectCopy_;
  bool SavedChanges_ = false;
  bool Running_ = false;
  core::TRefObject* Owner_ = nullptr;
  // Under the lock.
  core::TRef<core::TStringList> Files_;
  bool Go_ = false;
  UString Archive_;
  UString ResourcesFolder_;
  UString CopyFolder_;
  bool ProgressPending_ = false;
  int32_t ProgressPercent_ = 0;
  UString ProgressFile_;
};

// (Index + 1) / Count as a whole percentage, halves to even.
int32_t ProgressPercent(int32_t Index, int32_t Count);

}  // namespace project
