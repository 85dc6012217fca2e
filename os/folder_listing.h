// Folder listings: the file-information record of one entry, listing with
// the folder exceptions, symbolic-link targets, file times and attributes.
//
// Times are local time (core::TSystemTime). Listings go through FileAPI();
// "." and ".." never appear.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/list.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "os/file_utils.h"

namespace os {

using core::UString;

struct TFileParams {
  UString Name;        // the entry's name, not its path
  int32_t ExtPos = 1;  // 1-based position of the last "." in Name; length + 1 when none
  UString ShortName;   // Name: this system has no alternate names
  uint16_t Attributes = 0;
  bool IsDirectory = false;
  int64_t Size = 0;        // 0 for a folder
  int64_t SizeOnDisk = 0;  // Size (no compressed files here); 0 for a folder
  core::TSystemTime CreationTime, LastAccessTime, LastWriteTime;
};

class TFileInfo : public core::TRefObject {
 public:
  TFileParams Params;
  int32_t Index = 0;                     // entries accepted before it in its listing
  bool IsFile = false;                   // not Params.IsDirectory
  core::TRefObject* Attached = nullptr;  // for the listing's users; borrowed, never freed here
  // Name from ExtPos on, with the dot ("" when there is none).
  UString GetExtension() const;
};

class EFolderError : public EFileError {
 public:
  using EFileError::EFileError;
  EFolderError() = default;
};
XYL_DECLARE_EXCEPTION(EFolderAccessDenied, EFolderError);
XYL_DECLARE_EXCEPTION(EFolderNotFound, EFolderError);

// Counts the entry when it answers true (Count: entries counted so far);
// setting Stop ends the listing.
using TEnumFolderCallback = bool (*)(void* Context, int32_t Count, const TFileParams& Params, bool& Stop);

// Lists the entries of Folder that match Mask ("*.*" is every entry); answers
// the number counted (every entry without a callback). A mask that matches
// nothing gives 0; a missing folder raises EFolderNotFound, a folder that
// cannot be read EFolderAccessDenied (after trying a link's target), other
// failures EFolderError with the folder path as message.
int32_t EnumFolder(void* Context, const UString& Folder, const UString& Mask, TEnumFolderCallback Callback);
// Appends a new TFileInfo (owned by List) per entry; answers the count.
int32_t GetFileListMask(const UString& Folder, const UString& Mask, core::TList* List);
int32_t GetFileList(const UString& Folder, core::TList* List);
struct TFindData;
// The record of a search entry.
TFileParams FileParamsOf(const TFindData& Data);
// The record of one file or folder; false when it cannot be found.
bool GetFileInfo(const UString& Path, TFileParams& Params);

// Sets the access and modification times (local time); this system keeps no
// settable creation time, so Creation is not stored. False when the path does
// not exist or the times cannot be set.
bool SetFileTimes(const UString& Path, const core::TSystemTime& Creation, const core::TSystemTime& LastAccess,
                  const core::TSystemTime& LastWrite);
bool SetFileAttributesSafe(const UString& Path, uint16_t Attributes);

// File times count 100 ns from 1601-01-01 UTC.
core::TSystemTime FileTimeToLocalSystemTime(int64_t FileTime);
int64_t LocalSystemTimeToFileTime(const core::TSystemTime& Time);

// True for a symbolic link.
bool IsReparsePoint(const UString& Path);
// The target of a symbolic link as stored; IsMountPoint is always false here
// (there are no junctions). False for anything that is not a link.
bool ReadReparseTarget(const UString& Path, UString& Target, bool& IsMountPoint);

}  // namespace os
