// TFileAPI: the one replaceable object every file operation of the system
// goes through, over the POSIX layer (platform/kernel/file_io.h).
//
// Paths are UTF-16. Both '/' and '\' are separators; a long-path prefix
// ("\\?\", "\\?\UNC\") is taken off before a path reaches the system, so
// callers may hand over Windows-form paths. Results use '/'.
//
// Failure is reported the way the callers expect of the file API: a false,
// -1 or INVALID_* result, with the reason in the calling thread's last error
// (GetLastError(): an errno value). Nothing here raises.
//
// A name holding U+0000 is refused by every operation with EINVAL (the
// system would end it at the NUL and address another file).
//
// FileAPI() is installed on first use (or by InstallFileAPI) and stays for the
// life of the process; tests may install a replacement.
#pragma once

#include <cstdint>
#include <string>

#include "core/ref_object.h"
#include "core/types.h"

namespace platform {
struct TFileFacts;
}

namespace os {

using core::UString;

// A file or search handle. A file handle is a descriptor, so 0 is valid.
using THandle = intptr_t;
constexpr THandle INVALID_HANDLE_VALUE = -1;

constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;

constexpr uint32_t FILE_SHARE_READ = 1;
constexpr uint32_t FILE_SHARE_WRITE = 2;
constexpr uint32_t FILE_SHARE_DELETE = 4;

constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;

constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
// Set for a symbolic link; a link to a folder also has FILE_ATTRIBUTE_DIRECTORY.
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr uint8_t MOVEFILE_REPLACE_EXISTING = 1;
constexpr uint8_t MOVEFILE_COPY_ALLOWED = 2;
constexpr uint8_t MOVEFILE_WRITE_THROUGH = 8;

// Last-error values the callers test for (errno values on this system).
uint32_t GetLastError();
void SetLastError(uint32_t Code);

// One entry of a folder search. Times count 100 ns from 1601-01-01 UTC.
struct TFindData {
  uint32_t FileAttributes = 0;
  int64_t CreationTime = 0;
  int64_t LastAccessTime = 0;
  int64_t LastWriteTime = 0;
  int64_t FileSize = 0;
  UString FileName;  // the name alone, as stored on disk
};

// The search record of a folder entry with the given facts and native name.
TFindData FindDataOf(const platform::TFileFacts& Facts, const std::string& Name);

class TFileAPI : public core::TRefObject {
 public:
  // Module 0 is the program itself; other modules give the empty string.
  virtual UString GetModuleFileName(THandle Module);
  // The arguments joined by spaces, each with spaces quoted.
  virtual UString GetCommandLine();
  virtual UString GetCurrentDirectory();
  virtual bool SetCurrentDirectory(const UString& Path);
  // Mask is a folder and a name that may hold '*' and '?' ("*.*" matches
  // every name). Matching ignores case, names without wildcards are looked
  // up exactly. Answers a search handle (INVALID_HANDLE_VALUE and the error
  // ENOENT when nothing matches) and fills Data with the first match.
  virtual THandle FindFirstFile(const UString& Mask, TFindData& Data);
  virtual bool FindNextFile(THandle Search, TFindData& Data);
  virtual bool FindClose(THandle Search);
  // INVALID_FILE_ATTRIBUTES when the path does not exist. A link answers for
  // itself (REPARSE_POINT) and is never followed into.
  virtual uint32_t GetFileAttributes(const UString& Path);
  // Only FILE_ATTRIBUTE_READONLY has an effect here.
  virtual bool SetFileAttributes(const UString& Path, uint32_t Attributes);
  virtual bool CreateDirectory(const UString& Path, const void* SecurityAttributes);
  virtual bool RemoveDirectory(const UString& Path);
  // Share modes become advisory locks between our own processes: a handle
  // that denies reading, or writes and denies writing, locks exclusively;
  // any other locks shared. A refused lock fails with EWOULDBLOCK.
  virtual THandle CreateFile(const UString& Path, uint32_t Access, uint32_t ShareMode,
                             const void* SecurityAttributes, uint32_t CreationDisposition,
                             uint32_t FlagsAndAttributes, THandle TemplateFile);
  // -1 on failure.
  virtual int64_t GetFileSize(THandle File);
  virtual bool CloseHandle(THandle Handle);
  // The names are used as given (no prefix rule). Without
  // MOVEFILE_REPLACE_EXISTING an existing target fails; with
  // MOVEFILE_WRITE_THROUGH the answer comes once the new name is on the device.
  virtual bool MoveFileEx(const UString& OldName, const UString& NewName, uint8_t Flags);
  // Fails with EBUSY for a file that one of our processes holds open.
  virtual bool DeleteFile(const UString& Path);
  // Deletes the folder Path with everything in it without following any
  // link at any depth (platform::RemoveFolderTree): a link is removed as the
  // link; a last element "." or ".." is refused (EINVAL). False with the
  // error at the first entry that stays; entries deleted so far are gone.
  virtual bool DeleteTree(const UString& Path);
  // Programs here carry no version resource: always -1.
  virtual int32_t GetFileVersion(const UString& Path);
  // There are no short names: Result is the path in UTF-8; true when the path exists.
  virtual bool GetShortPathName(const UString& Path, std::string& Result);

  // New position, or -1.
  static int64_t SetFilePointer(THandle File, int64_t Distance, uint32_t MoveMethod);
  // Cuts or extends the file to the current position.
  static bool SetEndOfFile(THandle File);
  // A short Done with a true answer means the file ended (reading) or the
  // device is full (writing, also with the error ENOSPC).
  static bool ReadFile(THandle File, void* Buffer, uint32_t Count, uint32_t& Done);
  static bool WriteFile(THandle File, const void* Buffer, uint32_t Count, uint32_t& Done);
  static bool FlushFileBuffers(THandle File);
};

// The installed file API; never null.
TFileAPI* FileAPI();
// Installs Api, or a TFileAPI when null.
void InstallFileAPI(core::TRef<TFileAPI> Api = nullptr);

// True when Name holds U+0000, which no name on the system can.
bool HoldsNul(const UString& Name);
// True when Length > 4 and Path begins with "\\?\".
bool HasLongPathPrefix(const UString& Path, int32_t Length);
// The form of a path the Windows file calls take: unchanged below 248
// characters or when prefixed already; "\\?\UNC" + Path[2..] for a network
// path; "\\?\" + Path otherwise. POSIX paths (beginning with '/', or holding
// '/' and no '\') are never prefixed: there is no length limit to lift.
UString AddLongPathPrefix(const UString& Path);
// A path as shown to the rest of the system: "\\?\UNC\srv" becomes "\\srv",
// "\\?\C:\x" becomes "C:\x"; other text is unchanged. The first Length units
// of Text are used; a negative length gives the empty string.
UString RemoveLongPathPrefix(const UString& Text, int32_t Length);

// The UTF-8 POSIX path the system calls take for Path: prefix removed and
// every '\' turned into '/'.
std::string ToNativePath(const UString& Path);
// Text as standard UTF-8 (a lone surrogate becomes U+FFFD).
std::string ToUtf8(const UString& Text);
// A name or path from the system, as UTF-16.
UString FromNativePath(const std::string& Path);

}  // namespace os
