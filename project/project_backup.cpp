/*
 * Packs a project, its media and its resources folder into a ZIP archive on a worker thread. Run,
 * on the GUI side, asks the user, gathers the files, writes a project copy into a temporary folder
 * and hands everything over under the monitor lock by setting Go_. Execute takes it, Pack writes
 * the archive, and posted messages bring progress (1) and the result (0) back to HandleMessage.
 * The duty to remove the copy folder moves with its name: from Run to CopyFolder_, to the
 * TCreateInfo, to Finish.
 */
#include "project/project_backup.h"

#include <stdlib.h>

#include <ctime>
#include <exception>
#include <set>
#include <unordered_set>

#include "core/case_folding.h"
#include "core/hook_registry.h"
#include "core/log.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "os/file_api.h"
#include "os/folder_operations.h"
#include "os/path_macros.h"
#include "os/path_strings.h"
#include "platform/kernel/file_io.h"
#include "project/program_services.h"
#include "project/project_defaults.h"
#include "project/project_file_list.h"
#include "project/project_load_save.h"
#include "project/xyl_project.h"
#include "scene/library_macros.h"

namespace project {

namespace {

// Atomic because the factory is read on the worker, inside Pack, while another thread may be
// installing one.
std::atomic<TArchiveWriterFactory> g_WriterFactory{nullptr};

core::TSystemTime LocalNow() { return core::UnixTimeToLocalSystemTime(int64_t(std::time(nullptr)), 0); }
// Nil stands for LocalNow; Run makes that choice when it proposes the archive's name.
TLocalClock g_Clock = nullptr;

void Log(const UString& Line) { core::GetLog()->Add(Line); }

// "a.jpg|x" gives "a.jpg". Without a "|" find answers npos and substr keeps the whole text.
UString FilePart(const UString& Reference) { return Reference.substr(0, Reference.find(u'|')); }

// A new folder of the program's temporary folder for one run's project copy,
// so its name is always the project's and nothing else in the shared
// temporary folder (another user's link, another run's copy) is met.
UString MakeCopyFolder() {
  std::string pattern = os::ToNativePath(CurrentProgram().GetTemporaryFolder());
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += "xyl-backup-XXXXXX";
  // mkdtemp writes the name it chose over the X's in pattern itself, so pattern holds the real
  // folder afterwards. The folder is made for the current user alone.
  if (!::mkdtemp(pattern.data())) return {};
  return core::UTF8ToUTF16(pattern);
}

// An empty name means there is nothing to remove and must not reach the tree removal. A failure is
// logged and does not change the backup's result.
void RemoveCopyFolder(const UString& Folder) {
  if (!Folder.empty() && !platform::RemoveFolderTree(os::ToNativePath(Folder)))
    Log(u"Backup: cannot remove " + Folder);
}

int32_t Ask(core::TRefObject* Owner, const UString& Text, const std::vector<UString>& Buttons,
            int32_t Default, int32_t Cancel) {
  return CurrentDialogs().MessageDlg(Owner, Text, ProgramTitle(), Buttons, kMessageIconWarning, Default,
                                     Cancel);
}

void Tell(core::TRefObject* Owner, const UString& Text) {
  Ask(Owner, Text, {LocalText(u"Common", u"BtnOK")}, 0, 0);
}

std::string WhatOf(const std::exception& E) { return E.what(); }

}  // namespace

XYL_DECLARE_HOOK(g_ArchiveWriterFactoryHook, "project::SetArchiveWriterFactory");
TArchiveWriterFactory SetArchiveWriterFactory(TArchiveWriterFactory Factory) {
  if (Factory) g_ArchiveWriterFactoryHook.MarkInstalled();
  return g_WriterFactory.exchange(Factory);
}

// Without a factory the answer is an empty reference, which Pack turns into an error text.
core::TRef<TProjectArchiveWriter> CreateArchiveWriter() {
  const TArchiveWriterFactory factory = g_WriterFactory.load();
  return factory ? factory() : core::TRef<TProjectArchiveWriter>();
}

TLocalClock SetBackupClock(TLocalClock Clock) { return std::exchange(g_Clock, Clock); }

// For "a:b" the result is like "a b_Mar14-2026_9-05-07": the colon becomes a space, and the date
// and time texts hold no character that a file name forbids.
UString ProposedBackupName(const UString& ProjectName, const core::TSystemTime& Time) {
  UString name = ProjectName.empty() ? UString(u"Project1") : ProjectName;
  os::ReplaceInvalidFileNameChars(name, ' ');
  return name + u"_" + DateText(Time, false) + u"_" + TimeText(Time);
}

int32_t ProgressPercent(int32_t Index, int32_t Count) {
  if (Count < 1) return 0;
  // Exact: (Index + 1) * 100 / Count with the remainder deciding, halves to even.
  const int64_t n = (int64_t(Index) + 1) * 100;
  // Index counts from 0, so the last item gives 100. Index 0 of 8: 100 / 8 is 12 with remainder 4,
  // a tie, and the even 12 stays. Index 2 of 8: 300 / 8 is 37 with remainder 4, and the odd 37
  // rises to 38. The 64-bit product cannot overflow for any 32-bit Index.
  int64_t q = n / Count;
  const int64_t twice = (n % Count) * 2;
  if (twice > Count || (twice == Count && (q & 1))) ++q;
  return int32_t(q);
}

// --- TCreateInfo ------------------------------------------------------------------------

void TXylBackupProject::TCreateInfo::Dispose() {
  // Finish empties CopyFolder beforehand, so this removes the folder just when the info is
  // released without having been finished.
  RemoveCopyFolder(std::exchange(CopyFolder, UString()));
  core::TRefObject::Dispose();
}

// --- TXylBackupProject ------------------------------------------------------------------

TXylBackupProject::TXylBackupProject() : core::TAppPostMonitor(true) {}

void TXylBackupProject::Dispose() {
  // A run handed over but never taken by the worker (stopped first).
  RemoveCopyFolder(std::exchange(CopyFolder_, UString()));
  Files_.Reset();
  Panel_.Reset();
  core::TAppPostMonitor::Dispose();
}

// EndRun touches the panel and the program's services, which belong to the GUI thread, hence the
// thread test. The Running_ test keeps a box without a run from writing an old SavedChanges_ into
// the program.
void TXylBackupProject::Terminate() {
  core::TAppPostMonitor::Terminate();
  // The box is closed: the finish of a run in progress will never arrive.
  if (Running_ && core::IsMainThread()) EndRun();
}

// One run at a time, since the members hold the state of a single run. True means that the worker
// has the job, not that the archive exists: the outcome comes through OnFinished. The steps before
// MakeCopyFolder create nothing on disk, so their early returns have nothing to clean up.
bool TXylBackupProject::Run(core::TRefObject* Owner, TXylProject* Project, core::TRefObject* PanelParent) {
  if (!Project || Running_ || StopRequested()) return false;
  TProgramServices& program = CurrentProgram();
  TProgramDialogs& dialogs = CurrentDialogs();
  const UString projectName = Project->ReadString(u"::projectname:Project1");

  // The archive's name.
  TSaveFileRequest request;
  request.Filter = LocalText(u"Messages", u"SaveDialogZip") + u" (*.zip)|*.zip";
  request.DefaultExtension = u"zip";
  const UString current = program.GetCurrentProjectFile();
  if (!current.empty() && os::FileExists(current))
    request.InitialFolder = os::ExtractParentPath(current, false);
  request.FileName = ProposedBackupName(projectName, (g_Clock ? g_Clock : &LocalNow)());
  if (!dialogs.PromptForSaveFile(Owner, request) || request.FileName.empty()) return false;
  // Read before the copy is prepared, because EndRun writes this value back when the run is over.
  const bool savedChanges = program.GetUnsavedChanges();

  // The files, each once (case ignored), none missing, no two of one name.
  core::TRef<TGetProjFiles> collected = CollectProjectFiles(Project, false, false);
  if (collected->MissingFiles->GetCount() > 0) {
    dialogs.ShowMissingFiles(Owner, collected->MissingFiles.Get(), false);
    return false;
  }
  auto unique = core::New<core::TStringList>();
  {
    // Cutting the suffix can make two entries one path: of "a.jpg|1" and "A.jpg|2" the first is
    // kept as "a.jpg", and the second fails the insert.
    std::unordered_set<UString> seen;
    for (int32_t i = 0; i < collected->UniqueFiles->GetCount(); ++i) {
      const UString file = FilePart(collected->UniqueFiles->GetString(i));
      if (seen.insert(core::UnicodeLowerCase(file)).second) unique->Add(file);
    }
  }
  if (CheckSameFileNames(Owner, unique.Get())) return false;
  if (ReadProgramBool(u":Main:OnlyLatinForBackup:1")) {
    for (int32_t i = 0; i < unique->GetCount(); ++i) {
      const UString name = os::ExtractLastPathElement(unique->GetString(i));
      if (IsAsciiName(name)) continue;
      // Button 0 continues; any other answer gives up the backup. The break after it means the
      // user is asked once, about the first such name, however many follow.
      if (Ask(Owner, name + u"\r\r" + LocalText(u"Messages", u"nonlatinsymbolsinzip"),
              {LocalText(u"Common", u"BtnContinue"), LocalText(u"Common", u"BtnCancel")}, 0, 1) != 0)
        return false;
      break;
    }
  }
  // The program's library files stay out: every computer has them.
  auto files = core::New<core::TStringList>();
  for (int32_t i = 0; i < unique->GetCount(); ++i) {
    const UString file = unique->GetString(i);
    // Both tests look at the reference as stored, before its macros are expanded. "navbar.ini"
    // counts anywhere in the path, in any case.
    if (core::UnicodeLowerCase(file).find(u"navbar.ini") != UString::npos || IsLibraryPath(file)) continue;
    files->Add(scene::ExpandLibraryMacros(file));
  }

  // The archive gets ".zip"; an earlier one stays until the new one is complete.
  UString archive = request.FileName;
  // "Trip.ZIP" stays as it is, while "Trip.v2" becomes "Trip.v2.zip".
  if (core::UnicodeLowerCase(os::ExtractFileExt(archive)) != u".zip") archive += u".zip";

  // The project copy, named after the project (made safe to be one name).
  UString copyName = SafeFileName(projectName);
  // A project called ".." has no safe name and is packed as "Project1.xyl"; "CON" becomes
  // "CON_.xyl".
  if (copyName.empty()) copyName = u"Project1";
  copyName += u".xyl";
  {
    // Names are compared again now that macros are expanded, this time together with the copy's
    // own name: a media file "project1.XYL" clashes with the copy "Project1.xyl". The copy is
    // tested last, so it is the one named if it collides.
    std::set<UString> names;
    UString clash;
    for (int32_t i = 0; i < files->GetCount(); ++i)
      if (!names.insert(core::UnicodeLowerCase(os::ExtractLastPathElement(files->GetString(i)))).second)
        clash = files->GetString(i);
    if (!names.insert(core::UnicodeLowerCase(copyName)).second) clash = copyName;
    if (!clash.empty()) {
      Tell(
          Owner,
          u"Xylomar can't create backup for project which contains files with equal file names in different "
          u"folders. " +
              clash +
              u"\r\rFor example (when it doesn't work):\rC:\\MyPictures\\Image1.jpg\rC:\\Photos\\Image1.jpg");
      return false;
    }
  }
  // From here a folder exists on disk, and a failure before the hand-over has to remove it.
  const UString copyFolder = MakeCopyFolder();
  if (copyFolder.empty()) {
    Tell(Owner, u"The project copy for the backup could not be made in " + program.GetTemporaryFolder());
    return false;
  }
  const UString copy = copyFolder + u"/" + copyName;
  bool written = false;
  {
    const UString previous = program.GetCurrentProjectFile();
    // Stored paths are made for the program's current project file, so the copy takes that place
    // while its document is prepared and saved. The catch below lets a std::exception still reach
    // the line that puts the previous file back.
    program.SetCurrentProjectFile(copy);
    try {
      auto document = core::New<ini::TIniFile>();
      PrepareSaveDocument(document.Get(), UString(), kSaveModeSave, kOutputEditorSave, Project);
      // The packed project opens as a template; the open one is not changed.
      document->WriteString(u"Main", u"IsTemplate", u"1");
      written = SaveDocumentSafely(document.Get(), copy);
    } catch (const std::exception& e) {
      Log(u"Backup: the project copy failed: " + core::UTF8ToUTF16(WhatOf(e)));
    }
    program.SetCurrentProjectFile(previous);
  }
  if (!written) {
    RemoveCopyFolder(copyFolder);
    Tell(Owner, u"The project copy for the backup could not be written: " + copy);
    return false;
  }
  files->Add(copy);

  Panel_ = dialogs.CreateProgressPanel(PanelParent);
  if (Panel_) Panel_->SetProgress(UString(), 0);
  Owner_ = Owner;
  SavedChanges_ = savedChanges;
  ProjectCopy_ = copy;
  Running_ = true;
  {
    // All fields change under one lock, so the worker cannot see Go_ with half of a run. The
    // resources folder is looked up here, which leaves the worker with texts and a file list and
    // no need to touch Project. After this block the copy folder is no longer Run's to remove.
    core::TMonitorLock lock(*this);
    Files_ = files;
    Archive_ = archive;
    ResourcesFolder_ = Project->GetKnownResourcesFolder(false);
    CopyFolder_ = copyFolder;
    ProgressPending_ = false;
    Go_ = true;
  }
  return true;
}

void TXylBackupProject::Execute() {
  for (;;) {
    auto info = core::New<TCreateInfo>();
    core::TRef<core::TStringList> files;
    {
      core::TMonitorLock lock(*this);
      while (!Go_ && !StopRequested()) YieldLock();
      // Stopping wins over a waiting run: Go_ may be set, but CopyFolder_ is left untouched and
      // Dispose removes the folder.
      if (StopRequested()) return;
      Go_ = false;
      info->Archive = Archive_;
      info->ResourcesFolder = ResourcesFolder_;
      // Emptied under the lock as it is taken, so the folder has one owner at a time.
      info->CopyFolder = std::exchange(CopyFolder_, UString());
      files = std::move(Files_);
    }
    // Runs outside the lock: packing can take long, and Progress takes the same lock from within
    // it.
    info->ErrorText = Pack(info.Get(), files.Get());
    files.Reset();
    // Exactly one answer per run; refused (and the copy removed with the
    // info) once the box is closed.
    PostBox()->Post(0, info.Detach());
  }
}

// Answers an empty text for success and the reason otherwise. A std::exception becomes a text too,
// so Execute still posts its answer and the GUI side can end the run.
UString TXylBackupProject::Pack(TCreateInfo* Info, core::TStringList* Files) {
  try {
    core::TRef<TProjectArchiveWriter> writer = CreateArchiveWriter();
    if (!writer) return u"No ZIP writer is installed.";
    writer->OnProgress = [this](const UString& FileName, int32_t Index, int32_t Count, bool& Cancel) {
      Progress(FileName, Index, Count, Cancel);
    };
    if (!writer->Open(Info->Archive))
      return writer->ErrorText.empty() ? u"Cannot make " + Info->Archive : writer->ErrorText;
    // A refused file is logged and the rest are still packed; a nil list adds nothing.
    for (int32_t i = 0; Files && i < Files->GetCount(); ++i)
      if (!writer->AddFile(Files->GetString(i), UString()))
        Log(u"Backup: left out (its name is taken): " + Files->GetString(i));
    if (!Info->ResourcesFolder.empty()) {
      // The trailing separator goes first so that the last element is the folder's own name:
      // "/p/Show.resources/" is packed as "Show.resources".
      const UString folder = os::ExcludeTrailingBackslash(Info->ResourcesFolder);
      writer->AddFolder(folder, os::ExtractLastPathElement(folder), true);
    }
    if (writer->Close()) return {};
    // Tested before the writer's own error, so a cancelled run is reported as stopped and not as a
    // write failure.
    if (StopRequested()) return u"The backup was stopped.";
    return writer->ErrorText.empty() ? u"The archive could not be written: " + Info->Archive
                                     : writer->ErrorText;
  } catch (const std::exception& e) {
    return core::UTF8ToUTF16(WhatOf(e));
  }
}

void TXylBackupProject::Progress(const UString& FileName, int32_t Index, int32_t Count, bool& Cancel) {
  // Set before the early returns, so a stop reaches the writer even when there is no count or a
  // progress message is still waiting.
  Cancel = StopRequested();
  if (Count < 1) return;
  {
    core::TMonitorLock lock(*this);
    // At most one progress message is under way. Steps reported meanwhile are dropped, so a fast
    // writer cannot flood the GUI's queue; HandleMessage clears the flag and the next step is
    // posted again.
    if (ProgressPending_) return;
    ProgressPending_ = true;
    ProgressPercent_ = ProgressPercent(Index, Count);
    ProgressFile_ = FileName;
  }
  PostBox()->Post(1, nullptr);
}

void TXylBackupProject::HandleMessage(int32_t Id, core::TRefObject* Data) {
  if (Id == 1) {
    int32_t percent;
    UString file;
    {
      // The values are copied under the lock and shown after it, so the worker does not wait for
      // the panel to draw. The panel may already be gone by then.
      core::TMonitorLock lock(*this);
      ProgressPending_ = false;
      percent = ProgressPercent_;
      file = ProgressFile_;
    }
    if (Panel_) Panel_->SetProgress(os::ExtractLastPathElement(file), percent);
  } else if (Id == 0) {
    // The cast gives null for missing data or another type, and such a message is ignored.
    if (auto* info = dynamic_cast<TCreateInfo*>(Data)) Finish(info);
  }
}

void TXylBackupProject::Finish(TCreateInfo* Info) {
  RemoveCopyFolder(std::exchange(Info->CopyFolder, UString()));
  // Kept aside because EndRun clears Owner_. EndRun comes before the message and OnFinished, so
  // the panel is gone when the box appears and the handler finds Running_ false and may start
  // another run. OnFinished is called for success, with an empty text, and for failure.
  core::TRefObject* owner = Owner_;
  EndRun();
  if (!Info->ErrorText.empty()) {
    Log(u"Backup failed: " + Info->ErrorText);
    Tell(owner, u"The backup " + Info->Archive +
                    u" could not be written (an earlier archive of that name is kept): " + Info->ErrorText);
  }
  if (OnFinished) OnFinished(this, Info->Archive, Info->ErrorText);
}

void TXylBackupProject::EndRun() {
  Panel_.Reset();
  ProjectCopy_.clear();
  Owner_ = nullptr;
  Running_ = false;
  TProgramServices& program = CurrentProgram();
  // Puts back the flag that Run remembered. The program is told only when it is true, since that
  // call exists to enable the save action again.
  program.SetUnsavedChanges(SavedChanges_);
  if (SavedChanges_) program.UnsavedChangesRestored();
}

}  // namespace project
