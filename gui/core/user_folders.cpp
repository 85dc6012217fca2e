/*
 * Finds the root folders of a kind and delivers them in two ways. WalkShellRoots does the search
 * for both and reports through a callback: an enumerator turns each root into an object and posts
 * it at once, while a list's task gathers them all and hands them over when it has finished. A
 * list keeps its entry objects across refreshes, since Merge changes only what differs. Events
 * from the task manager and the drive notifier come in through one handler, which a list frees
 * before its items.
 */
#include "gui/core/user_folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "core/case_folding.h"
#include "gui/core/icon_utils.h"
#include "gui/core/shell_notification.h"
#include "gui/core/win_icon_utils.h"
#include "os/drives.h"
#include "os/file_api.h"
#include "os/path_strings.h"
#include "os/special_folders.h"

namespace gui {

namespace {

// Follows symbolic links, as stat does, so a link to a folder counts; an empty path or a failing
// stat is no folder.
bool IsFolderAtPath(const core::UString& Path) {
  struct stat st {};
  return !Path.empty() && ::stat(os::ToNativePath(Path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Stops at one character so that "/" stays "/"; "/media/usb//" becomes "/media/usb". The path
// comparisons below rely on this trimmed form.
core::UString FolderTrimmed(core::UString Path) {
  while (Path.size() > 1 && (Path.back() == u'/' || Path.back() == u'\\')) Path.pop_back();
  return Path;
}

// Empty when HOME is unset or not an absolute path; IsFolderAtPath then rejects it, so no home
// entry is reported.
core::UString HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home == '/' ? FolderTrimmed(os::FromNativePath(home)) : core::UString();
}

// Walks Folders (XDG user directory names) in order; each that exists once.
void WalkUserDirs(std::initializer_list<const char*> Folders, const TRootFound& Found, bool& Stop) {
  std::vector<core::UString> seen;
  for (const char* name : Folders) {
    if (Stop) return;
    const core::UString path = FolderTrimmed(os::GetXdgUserDir(name, false));
    if (!IsFolderAtPath(path)) continue;
    bool again = false;
    // Two names may be set to the same folder: if DOCUMENTS and MUSIC both lead to /home/u/files,
    // only the first is reported.
    for (const core::UString& s : seen) again = again || s == path;
    if (again) continue;
    seen.push_back(path);
    Found(path, os::ExtractLastPathElement(path), Stop);
  }
}

void WalkDrives(const TRootFound& Found, bool& Stop) {
  Found(u"/", u"/", Stop);
  const core::UString home = HomeFolder();
  if (!Stop && home != u"/" && IsFolderAtPath(home)) Found(home, os::ExtractLastPathElement(home), Stop);
  // Roots are gathered first and reported after the enumeration, so Found runs outside
  // EnumLogicalDrives and Stop can end the reporting.
  std::vector<core::UString> media;
  os::DriveAPI()->EnumLogicalDrives([&](const core::UString& Root) {
    const int32_t kind = os::DriveAPI()->GetDriveType(Root);
    if (kind == os::dkRemovable || kind == os::dkCDRom) media.push_back(Root);
  });
  for (const core::UString& root : media) {
    if (Stop) return;
    const core::UString path = FolderTrimmed(root);
    if (path == u"/" || path == home || !IsFolderAtPath(path)) continue;
    os::TVolumeInfo info;
    core::UString name;
    // The volume is asked for by the root as enumerated, not by the trimmed path; a medium without
    // a label shows its mount folder's name, such as "usb" for /media/usb.
    if (os::DriveAPI()->GetVolumeInfo(root, info)) name = info.VolumeName;
    if (name.empty()) name = os::ExtractLastPathElement(path);
    Found(path, name, Stop);
  }
}

int32_t ComparePaths(void* A, void* B) {
  return core::CompareTextRange(static_cast<TUserFolder*>(A)->Path, static_cast<TUserFolder*>(B)->Path);
}

}  // namespace

void WalkShellRoots(const std::string& Kind, const TRootFound& Found) {
  bool stop = false;
  if (Kind == kDrivesKind)
    WalkDrives(Found, stop);
  else if (Kind == kLinksKind)
    WalkUserDirs({"DESKTOP", "DOWNLOAD", "TEMPLATES", "PUBLICSHARE", "DOCUMENTS", "MUSIC", "PICTURES", "VIDEOS"},
                 Found, stop);
  else if (Kind == kLibrarysKind)
    WalkUserDirs({"DOCUMENTS", "VIDEOS", "PICTURES", "MUSIC"}, Found, stop);
}

// --- Folder entries -----------------------------------------------------------------------

core::TRef<raster::TImage> TUserFolder::GetIcon(int32_t) { return nullptr; }

void TUserFolder::Dispose() {
  if (AttachedObjects) AttachedObjects->ClearThenFreeItems();
  core::FreeAndNilObj(AttachedObjects);
  core::TRefObject::Dispose();
}

core::TRef<raster::TImage> TWin32UserFolder::GetIcon(int32_t Size) {
  if (IconLocation.empty() || Size < 1) return nullptr;
  core::TRef<raster::TImage> image = LoadIconAtLocation(IconLocation, Size, Size);
  return image ? ResampleIconImage(image.Get(), Size, Size) : nullptr;
}

// --- Root enumerators -------------------------------------------------------------------------

TShellFolderRootEnum2::TShellFolderRootEnum2(TRootItemMethod OnItem) : core::TAppPostMonitor(true), OnItem(OnItem) {}

void TShellFolderRootEnum2::AddRoot(const core::UString& Path, const core::UString& Name, const std::string& Kind,
                                    bool& Stop) {
  TUserFolder* root = core::Create<TUserFolder>();
  root->Path = os::IncludeTrailingBackslash(Path);
  root->Name = Name;
  root->Kind = Kind;
  PostBox()->Post(1, root);
  // Read after the post, so a root found while a stop comes in is still posted, and the walk ends
  // with it.
  Stop = StopRequested();
}

void TShellFolderRootEnum2::HandleMessage(int32_t Id, core::TRefObject* Data) {
  if (Id == 1 && OnItem) OnItem(static_cast<TUserFolder*>(Data));
}

void TWinShellFolderRootEnum2::Execute() {
  for (const char* kind : {kDrivesKind, kLinksKind, kLibrarysKind}) {
    if (StopRequested()) return;
    Kind = kind;
    // WalkShellRoots keeps its stop flag to itself, so the callback copies it out here to end the
    // loop over the kinds too.
    bool stopped = false;
    WalkShellRoots(kind, [&](const core::UString& Path, const core::UString& Name, bool& Stop) {
      AddRoot(Path, Name, Kind, Stop);
      stopped = Stop;
    });
    if (stopped) return;
  }
}

core::TAppPostMonitor* NewShellFolderRootEnum(TRootItemMethod OnItem) {
  return core::Create<TWinShellFolderRootEnum2>(OnItem);
}

core::TAppPostMonitor* NewNetComputersEnum(TRootItemMethod OnItem) {
  return core::Create<TWinShellNetComputersEnum2>(OnItem);
}

// --- User folder lists ----------------------------------------------------------------------------

TUserFolderList::TUserFolderList() { Events = core::Create<os::TEvents>(this, 16); }

void TUserFolderList::Changed() { Events->Notify(1, nullptr); }

void TUserFolderList::Dispose() {
  core::FreeAndNilObj(Events);
  core::TRefObject::Dispose();
}

void TShellEventHandler::HandleEvent(core::TRefObject* Sender, int32_t Code, void* Data) {
  Owner->HandleShellEvent(Sender, Code, Data);
}

TExtractFolderShellTask::TExtractFolderShellTask(std::string Kind) : Kind(std::move(Kind)) {
  Items = core::Create<core::TList>();
}

void TExtractFolderShellTask::Execute() {
  core::TRef<TWinIconUtils> icons = core::New<TWinIconUtils>();
  // The stop flag is left alone, so a task walks its kind to the end; a partial result would make
  // Merge free entries that still exist.
  WalkShellRoots(Kind, [&](const core::UString& Path, const core::UString& Name, bool&) {
    TWin32UserFolder* folder = core::Create<TWin32UserFolder>();
    folder->Path = Path;
    folder->Name = Name;
    folder->Kind = Kind;
    icons->GetFolderIconLocation(Path, folder->IconLocation);
    Items->Add(folder);
  });
}

void TExtractFolderShellTask::Dispose() {
  // Holds what Merge did not take: nothing after a merge, the whole result when the task was never
  // merged.
  if (Items) Items->ClearThenFreeItems();
  core::FreeAndNilObj(Items);
  os::TTask::Dispose();
}

TWin32UserFolderList::TWin32UserFolderList(std::string Kind) : Kind(std::move(Kind)) {
  Items = core::Create<core::TList>();
  ShellHandler = core::Create<TShellEventHandler>(this);
}

void TWin32UserFolderList::AfterConstruction() {
  TUserFolderList::AfterConstruction();
  TaskId = os::NewTaskId();
  // Subscribed before the first task is added, so that its result finds the handler in place. The
  // task id serves as the event code by which HandleShellEvent knows this list's results.
  os::GetTaskManager()->Events()->Add(TaskId, ShellHandler);
  RefreshFolders();
}

TUserFolder* TWin32UserFolderList::GetItem(int32_t Index) { return static_cast<TUserFolder*>(Items->GetItem(Index)); }

int32_t TWin32UserFolderList::GetCount() { return Items->Count(); }

void TWin32UserFolderList::RefreshFolders() {
  os::GetTaskManager()->AddTask(TaskId, core::Create<TExtractFolderShellTask>(Kind));
}

void TWin32UserFolderList::HandleShellEvent(core::TRefObject* Sender, int32_t Code, void* Data) {
  if (Sender == os::GetTaskManager() && Code == TaskId && Data)
    if (auto* task = dynamic_cast<TExtractFolderShellTask*>(static_cast<core::TRefObject*>(Data))) Merge(task);
}

void TWin32UserFolderList::Merge(TExtractFolderShellTask* Task) {
  core::TList* found = Task->Items;
  auto indexIn = [](core::TList* List, const core::UString& Path) {
    for (int32_t i = 0; i < List->Count(); ++i)
      if (core::SameText(static_cast<TUserFolder*>(List->GetItem(i))->Path, Path)) return i;
    return -1;
  };
  // Backwards, because Delete moves the later items down. With /a and /b held and /b and /c found,
  // /a is freed and /b keeps its object but takes the new name.
  for (int32_t i = Items->Count() - 1; i >= 0; --i) {
    auto* entry = static_cast<TWin32UserFolder*>(Items->GetItem(i));
    const int32_t at = indexIn(found, entry->Path);
    if (at < 0) {
      Items->Delete(i);
      entry->Free();
    } else {
      auto* now = static_cast<TWin32UserFolder*>(found->GetItem(at));
      entry->Name = now->Name;
    }
  }
  // Extract takes the item out without freeing it and closes the gap, so i moves on only when the
  // item stays. In the example /c moves over and /b stays behind.
  for (int32_t i = 0; i < found->Count();) {
    auto* item = static_cast<TWin32UserFolder*>(found->GetItem(i));
    if (indexIn(Items, item->Path) < 0)
      Items->Add(found->Extract(i));
    else
      ++i;
  }
  // Frees the leftovers, whose paths the list already holds through its own objects.
  found->ClearThenFreeItems();
  Items->SortByMethod(core::TListSortCompareMethod(&ComparePaths));
  Changed();
}

void TWin32UserFolderList::Dispose() {
  // The handler leaves the task manager's list (and the notifier's) as it
  // goes, without making either again when the program's end freed it first.
  core::FreeAndNilObj(ShellHandler);
  if (Items) Items->ClearThenFreeItems();
  core::FreeAndNilObj(Items);
  TUserFolderList::Dispose();
}

void TWin32DrivesList::AfterConstruction() {
  TWin32UserFolderList::AfterConstruction();
  GetDriveChangeNotifier()->Events->Add(1, ShellHandler);
}

void TWin32DrivesList::HandleShellEvent(core::TRefObject* Sender, int32_t Code, void* Data) {
  // Told by type: asking for the notifier would make it again when the
  // program's end freed it before a last task result came in.
  if (Code == 1 && dynamic_cast<TDriveChangeShellNotifier*>(Sender)) {
    RefreshFolders();
    return;
  }
  TWin32UserFolderList::HandleShellEvent(Sender, Code, Data);
}

void TWin32DrivesList::Dispose() {
  // Its subscription to the drive-change notifier goes with the shell handler.
  TWin32UserFolderList::Dispose();
}

namespace {
TWin32UserFolderList* gLists[3] = {};
}  // namespace

TUserFolderList* GetUserFolderList(const std::string& Kind) {
  int32_t index = Kind == kDrivesKind ? 0 : Kind == kLinksKind ? 1 : Kind == kLibrarysKind ? 2 : -1;
  if (index < 0) return nullptr;
  TWin32UserFolderList*& list = gLists[index];
  // Made on first use. The new list is empty until its first task is merged, and code 1 of Events
  // tells when that has happened.
  if (!list) list = index == 0 ? core::Create<TWin32DrivesList>() : core::Create<TWin32UserFolderList>(Kind);
  return list;
}

void FreeUserFolderLists() {
  // Each slot becomes nil, so a later GetUserFolderList would make a new list.
  for (TWin32UserFolderList*& list : gLists) core::FreeAndNilObj(list);
}

}  // namespace gui
