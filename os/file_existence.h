// FileExists for the many names one pass checks in few folders (opening a
// project checks each of its pictures): a folder asked about often enough
// is listed once, and a name its listing shows as a file or as a folder is
// answered from the listing instead of one system call per name.
//
// Every answer is the one FileExists (folder_operations.h) gives for the
// disk as it was when the folder was listed; whatever a listing cannot tell
// alone is asked of the system each time: links, names the listing does not
// hold (on a file system that ignores letter case, another spelling may
// still name a file), relative paths, paths too long for the system,
// names ending in "/", "." or "..", names in a folder no check has found a
// file in yet (a folder may be readable but not searchable), and everything
// while a replacement file API is installed.
//
// Listings are never refreshed: make one object per pass (a few seconds at
// most) and drop it. A folder is read a part at a time once it has had 8
// checks and one found a file: each check lets about 16 more entries be read
// (reading one costs a sixth of a check or less), so a large folder that is
// hardly used costs at most about three times its checks, and a folder whose
// names are mostly checked is read whole after a small share of them.
// At most 8 folders are held open while being read.
//
// One thread; memory is the names of the listed folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/types.h"

namespace os {

using core::UString;

class TFileExistence {
 public:
  TFileExistence() = default;
  ~TFileExistence();
  TFileExistence(const TFileExistence&) = delete;
  TFileExistence& operator=(const TFileExistence&) = delete;

  // As os::FileExists(Path): true for an existing entry that is not a folder
  // (a link to a folder counts as a folder).
  bool FileExists(const UString& Path);

  // Checks asked of the system, and folders listed (for tests).
  int64_t SystemChecks() const { return SystemChecks_; }
  int32_t ListedFolders() const { return ListedFolders_; }

 private:
  enum class TAnswer : uint8_t { File, NoFile, Ask };
  struct TFolder {
    int32_t Checks = 0;
    int32_t Credit = 0;       // entries that may still be read
    int Fd = -1;              // open while being read
    bool Searchable = false;  // a check found a file in it
    bool Listed = false;
    bool Unreadable = false;
    // Once listed: the files and folders, and an open-addressing table
    // over them (a slot holds the upper half of a name's hash and its
    // index + 1; 0 is free), a power of two at least twice their count.
    std::vector<std::string> Names;
    std::vector<bool> IsFile;
    std::vector<uint64_t> Table;
    void Index();
    TAnswer Lookup(std::string_view Name) const;
  };

  TFolder& FolderOf(std::string_view Folder);
  bool AskSystem(const UString& Path);
  void ReadOn(const std::string& Folder, TFolder& F);
  void StopReading(TFolder& F);

  std::unordered_map<std::string, TFolder> Folders_;
  std::string LastFolderName_;
  TFolder* LastFolder_ = nullptr;
  int64_t SystemChecks_ = 0;
  int32_t ListedFolders_ = 0;
  int32_t Reading_ = 0;  // folders held open
};

}  // namespace os
