// Temporary working folders: every part of the program gets its own
// uniquely named folder under one per-user root, marked in use by a lock
// file held open (an exclusive advisory lock) for as long as the folder is
// used, and removed at the end of the run or, after a crash, by the next
// first use of the root.
//
// Root: "KORVANE_TEMP_ROOT1" in the per-user temporary base (PerUserTempBase),
// a private folder (mode 0700) that is never a symbolic link. Working folders are named by a new GUID in
// square brackets; beside each, "<name>.lock" in the root.
//
// A lock file's liveness is its lock: the clean-up removes only folders
// whose lock file nobody holds, and deleting never follows a symbolic link.
// Making a folder and holding its lock is one step for every other process:
// the lock file appears under its name already locked (made in the new
// folder, locked, then linked beside it). The clean-up takes only lock files
// named as this manager names them ("[" GUID "].lock"), and holds the lock
// across deleting the folder and then the lock file; a release of this run
// holds its own lock the same way. Instances may start, clean up and make
// folders at the same time in any number of processes.
// Paths use '/'; the functions are for the main thread.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "os/file_stream.h"

namespace ini {

using core::UString;

// Where the temporary root goes: $XDG_RUNTIME_DIR when it is the user's
// private folder, else "xylomar-<uid>" in the system temporary folder
// ($TMPDIR or /tmp), made private (mode 0700, owned by the user, not a
// link). Empty when neither can be had.
UString PerUserTempBase();

// True for a working folder's name ("[" + 36 GUID characters + "]"), or with
// LockFile for that name + ".lock".
bool IsWorkingFolderName(const UString& Name, bool LockFile);

class TTempManager : public core::TRefObject {
 public:
  static constexpr char16_t RootName[] = u"KORVANE_TEMP_ROOT1";

  // Base: the folder the root goes in (made private when missing); empty
  // means the per-user default.
  explicit TTempManager(UString Base = {});

  // The root with a trailing '/'. The first call cleans up after earlier
  // runs; a root that cannot be made fails the consistency check
  // "VendorTemp Create Error: " + path, one gone after the clean-up "Temp
  // Path not Found".
  UString GetTempRoot();
  // Makes and registers a new working folder; the result ends with '/'
  // when asked. A name lost to a race is given up for a new one; a root that
  // takes no new folder at all raises EFileOpenError after 1000 tries.
  UString CreateUniqueTempFolder(bool WithBackslash);
  // Removes a registered folder of this run (its lock closed and deleted,
  // its tree deleted) and unregisters it; false when the path is not
  // registered or the folder cannot be deleted (it is then marked by a new
  // lock file for the next run).
  bool ReleaseTempFolder(const UString& Path);
  // The removal step: closes LockStream (when given) and deletes its lock
  // file, then the folder tree; false when the tree stays.
  bool RemoveTempFolder(const UString& Path, os::TFileStream* LockStream);
  void RemoveAllTempFolders();
  int32_t FolderCount() const { return Registry_ ? Registry_->GetCount() : 0; }

 protected:
  void Dispose() override;

 private:
  void CleanUpEarlierRuns();
  // Registered folders (without trailing '/'), each with its lock stream (an owned reference).
  core::TStringList* Registry();
  UString Base_;
  UString Root_;  // empty until the first GetTempRoot
  core::TStringList* Registry_ = nullptr;
};

// The process's manager, made on first use; its folders are removed at
// process end (it holds the file API it needs for that, so exit order
// cannot take it away first).
TTempManager* TempManager();
UString GetTempRoot();
UString CreateUniqueTempFolder(bool WithBackslash);
bool ReleaseTempFolder(const UString& Path);
bool RemoveTempFolder(const UString& Path, os::TFileStream* LockStream);
void RemoveAllTempFolders();

}  // namespace ini
