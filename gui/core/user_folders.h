// The roots a file browser shows above its folder tree, in three kinds:
// "drives" (the root file system, the home folder and mounted removable
// media), "links" (the user's folders that exist of those the desktop names:
// desktop, downloads, templates, public, documents, music, pictures, videos)
// and "librarys" (documents, videos, pictures and music, where they exist).
//
// Two ways deliver them, both off the GUI thread:
// - Root enumerators walk once on a worker of their own and post each root
//   to the GUI thread (paths with a trailing "/"), until told to stop.
//   Network computers are not enumerated here: that enumerator posts nothing.
// - User folder lists, one long-lived list per kind, refill themselves through
//   the task manager, merge each result into what they hold (entries keep
//   their objects, gone ones are freed), stay sorted by path ignoring case and
//   fire code 1 of their Events; the drives list refreshes on every drive
//   change.
//
// Threads: enumerators and lists are made, read and freed on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/app_postman.h"
#include "core/list.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "os/events.h"
#include "os/task_manager.h"

namespace gui {

// The kinds, spelled as stored.
inline constexpr char kDrivesKind[] = "drives";
inline constexpr char kLinksKind[] = "links";
inline constexpr char kLibrarysKind[] = "librarys";

class TUserFolder : public core::TRefObject {
 public:
  core::TList* AttachedObjects = nullptr;  // owned with its items, or nil
  core::UString Path;
  core::UString Name;
  std::string Kind;
  // The icon at Size x Size, or nil.
  virtual core::TRef<raster::TImage> GetIcon(int32_t Size);

 protected:
  void Dispose() override;
};

// An item of the user folder lists: IconLocation is a folder icon location.
class TWin32UserFolder : public TUserFolder {
 public:
  core::UString IconLocation;
  // Nil when IconLocation is empty; else exactly Size x Size.
  core::TRef<raster::TImage> GetIcon(int32_t Size) override;
};

// Calls Found(path, display name, stop) for every root of Kind, as it is now,
// until stop is set. Paths are as the system gives them (no "/" added).
using TRootFound = std::function<void(const core::UString& Path, const core::UString& Name, bool& Stop)>;
void WalkShellRoots(const std::string& Kind, const TRootFound& Found);

// --- Root enumerators ---------------------------------------------------------------

// Told on the GUI thread of each root; Root is lent for the call (a receiver
// that keeps it takes a reference).
using TRootItemMethod = core::TKeptMethod<void(TUserFolder* Root)>;

class TShellFolderRootEnum2 : public core::TAppPostMonitor {
 public:
  explicit TShellFolderRootEnum2(TRootItemMethod OnItem);
  TRootItemMethod OnItem;

 protected:
  void HandleMessage(int32_t Id, core::TRefObject* Data) override;
  void Execute() override {}
  // On the worker: posts a root (Path with a trailing "/"); Stop := a stop was asked.
  void AddRoot(const core::UString& Path, const core::UString& Name, const std::string& Kind, bool& Stop);
};

// The walk over every kind, "drives", "links", then "librarys".
class TWinShellFolderRootEnum2 : public TShellFolderRootEnum2 {
 public:
  using TShellFolderRootEnum2::TShellFolderRootEnum2;
  std::string Kind;  // the kind being walked

 protected:
  void Execute() override;
};

// Network computers: none are listed on this system.
class TWinShellNetComputersEnum2 : public TShellFolderRootEnum2 {
 public:
  using TShellFolderRootEnum2::TShellFolderRootEnum2;
};

// Made and started; the caller stops and frees it (core::TerminateAndFree).
core::TAppPostMonitor* NewShellFolderRootEnum(TRootItemMethod OnItem);
core::TAppPostMonitor* NewNetComputersEnum(TRootItemMethod OnItem);

// --- User folder lists ------------------------------------------------------------------

class TUserFolderList : public core::TRefObject {
 public:
  TUserFolderList();
  os::TEvents* Events = nullptr;  // owned; code 1 when the list changed
  virtual TUserFolder* GetItem(int32_t Index) = 0;  // nil outside the range
  virtual int32_t GetCount() = 0;
  void Changed();

 protected:
  void Dispose() override;
};

class TWin32UserFolderList;

class TShellEventHandler : public os::TEventHandler {
 public:
  explicit TShellEventHandler(TWin32UserFolderList* Owner) : Owner(Owner) {}
  void HandleEvent(core::TRefObject* Sender, int32_t Code, void* Data) override;
  TWin32UserFolderList* const Owner;
};

class TExtractFolderShellTask : public os::TTask {
 public:
  explicit TExtractFolderShellTask(std::string Kind);
  void Execute() override;
  const std::string Kind;
  core::TList* Items = nullptr;  // of TWin32UserFolder, owned

 protected:
  void Dispose() override;
};

class TWin32UserFolderList : public TUserFolderList {
 public:
  explicit TWin32UserFolderList(std::string Kind);
  void AfterConstruction() override;
  TUserFolder* GetItem(int32_t Index) override;
  int32_t GetCount() override;
  // A new task of the kind; its result is merged when it arrives.
  void RefreshFolders();
  // GUI thread: a finished task of this list is merged.
  virtual void HandleShellEvent(core::TRefObject* Sender, int32_t Code, void* Data);
  // Takes the task's items in: entries still there take the task's name,
  // gone ones are freed, new ones move over; sorted by path ignoring case;
  // Changed.
  void Merge(TExtractFolderShellTask* Task);

  core::TList* Items = nullptr;  // of TWin32UserFolder, owned
  const std::string Kind;
  int32_t TaskId = 0;
  TShellEventHandler* ShellHandler = nullptr;  // owned

 protected:
  void Dispose() override;
};

// Also refreshes on every drive change.
class TWin32DrivesList : public TWin32UserFolderList {
 public:
  TWin32DrivesList() : TWin32UserFolderList(kDrivesKind) {}
  void AfterConstruction() override;
  void HandleShellEvent(core::TRefObject* Sender, int32_t Code, void* Data) override;

 protected:
  void Dispose() override;
};

// The list of a kind (borrowed; the same object on every call); nil for any
// other kind. FreeUserFolderLists frees the three lists (the program's end).
TUserFolderList* GetUserFolderList(const std::string& Kind);
void FreeUserFolderLists();

}  // namespace gui
