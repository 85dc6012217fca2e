#include "os/folder_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "core/utf8.h"
#include "os/file_api.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"

namespace os {

namespace {

constexpr int64_t kFileTimeUnixOffset = 116444736000000000;  // 1601 to 1970 in 100 ns

template <class E>
[[noreturn]] void RaiseFolder(int32_t Code) {
  throw E(EFileError::FromCode, Code);
}

void FillParams(const TFindData& Data, TFileParams& Params) {
  // Every field is set for every entry, so one record can be reused.
  Params = TFileParams();
  Params.Name = Data.FileName;
  const size_t dot = Params.Name.rfind(u'.');
  Params.ExtPos = dot == UString::npos ? int32_t(Params.Name.size()) + 1 : int32_t(dot) + 1;
  Params.ShortName = Params.Name;
  Params.Attributes = uint16_t(Data.FileAttributes);
  Params.IsDirectory = (Data.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  Params.Size = Params.IsDirectory ? 0 : Data.FileSize;
  Params.SizeOnDisk = Params.Size;
  Params.CreationTime = FileTimeToLocalSystemTime(Data.CreationTime);
  Params.LastAccessTime = FileTimeToLocalSystemTime(Data.LastAccessTime);
  Params.LastWriteTime = FileTimeToLocalSystemTime(Data.LastWriteTime);
}

bool IsListedName(const UString& Name) { return !Name.empty() && Name != u"." && Name != u".."; }

int32_t ListFolder(void* Context, const UString& Folder, const UString& Mask, TEnumFolderCallback Callback,
                   bool FollowLink) {
  TFindData data;
  const THandle search = FileAPI()->FindFirstFile(JoinPath(Folder, Mask), data);
  if (search == INVALID_HANDLE_VALUE) {
    const int32_t code = int32_t(GetLastError());
    // The system gives one code for a missing folder and a mask that matches
    // nothing; the folder itself tells them apart.
    if (code == ENOENT && DirectoryExists(Folder)) return 0;
    if (code == ENOENT || code == ENOTDIR) RaiseFolder<EFolderNotFound>(code);
    if (code == EACCES || code == EPERM) {
      UString target;
      bool mountPoint;
      if (FollowLink && ReadReparseTarget(Folder, target, mountPoint)) {
        UString absolute = target;
        if (GetPathRootLength(target) == 0) absolute = JoinPath(ExtractParentPath(Folder, true), target);
        return ListFolder(Context, absolute, Mask, Callback, false);
      }
      RaiseFolder<EFolderAccessDenied>(code);
    }
    throw EFolderError(core::UTF16ToUTF8(Folder));
  }
  int32_t count = 0;
  bool stop = false;
  TFileParams params;
  try {
    do {
      if (!IsListedName(data.FileName)) continue;
      FillParams(data, params);
      if (!Callback)
        ++count;
      else if (Callback(Context, count, params, stop))
        ++count;
    } while (!stop && FileAPI()->FindNextFile(search, data));
  } catch (...) {
    FileAPI()->FindClose(search);
    throw;
  }
  FileAPI()->FindClose(search);
  return count;
}

bool AppendFileInfo(void* Context, int32_t Count, const TFileParams& Params, bool&) {
  TFileInfo* info = core::Create<TFileInfo>();
  info->Params = Params;
  info->Index = Count;
  info->IsFile = !Params.IsDirectory;
  static_cast<core::TList*>(Context)->Add(info);
  return true;
}

}  // namespace

TFileParams FileParamsOf(const TFindData& Data) {
  TFileParams params;
  FillParams(Data, params);
  return params;
}

UString TFileInfo::GetExtension() const {
  const size_t from = size_t(Params.ExtPos) - 1;
  return from < Params.Name.size() ? Params.Name.substr(from) : UString();
}

int32_t EnumFolder(void* Context, const UString& Folder, const UString& Mask, TEnumFolderCallback Callback) {
  return ListFolder(Context, Folder, Mask, Callback, true);
}

int32_t GetFileListMask(const UString& Folder, const UString& Mask, core::TList* List) {
  return EnumFolder(List, Folder, Mask, AppendFileInfo);
}

int32_t GetFileList(const UString& Folder, core::TList* List) {
  return GetFileListMask(Folder, u"*.*", List);
}

bool GetFileInfo(const UString& Path, TFileParams& Params) {
  TFindData data;
  THandle search = FileAPI()->FindFirstFile(Path, data);
  if (search == INVALID_HANDLE_VALUE && (GetLastError() == EACCES || GetLastError() == EPERM)) {
    UString target;
    bool mountPoint;
    if (ReadReparseTarget(Path, target, mountPoint)) search = FileAPI()->FindFirstFile(target, data);
  }
  if (search == INVALID_HANDLE_VALUE) return false;
  FileAPI()->FindClose(search);
  if (!IsListedName(data.FileName)) return false;
  FillParams(data, Params);
  return true;
}

core::TSystemTime FileTimeToLocalSystemTime(int64_t FileTime) {
  const int64_t sinceUnix = FileTime - kFileTimeUnixOffset;
  int64_t seconds = sinceUnix / 10000000, rest = sinceUnix % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  return core::UnixTimeToLocalSystemTime(seconds, uint16_t(rest / 10000));
}

int64_t LocalSystemTimeToFileTime(const core::TSystemTime& Time) {
  tm local{};
  local.tm_year = Time.Year - 1900;
  local.tm_mon = Time.Month - 1;
  local.tm_mday = Time.Day;
  local.tm_hour = Time.Hour;
  local.tm_min = Time.Minute;
  local.tm_sec = Time.Second;
  local.tm_isdst = -1;
  const time_t t = mktime(&local);
  return int64_t(t) * 10000000 + int64_t(Time.Milliseconds) * 10000 + kFileTimeUnixOffset;
}

bool SetFileTimes(const UString& Path, const core::TSystemTime&, const core::TSystemTime& LastAccess,
                  const core::TSystemTime& LastWrite) {
  uint16_t attributes;
  if (!FileGetAttrQuiet(Path, attributes)) return false;
  auto toSpec = [](const core::TSystemTime& T) {
    const int64_t sinceUnix = LocalSystemTimeToFileTime(T) - kFileTimeUnixOffset;
    timespec spec{};
    spec.tv_sec = time_t(sinceUnix / 10000000);
    spec.tv_nsec = long(sinceUnix % 10000000) * 100;
    if (spec.tv_nsec < 0) {
      spec.tv_nsec += 1000000000;
      --spec.tv_sec;
    }
    return spec;
  };
  const timespec times[2] = {toSpec(LastAccess), toSpec(LastWrite)};
  return utimensat(AT_FDCWD, ToNativePath(Path).c_str(), times, 0) == 0;
}

bool SetFileAttributesSafe(const UString& Path, uint16_t Attributes) {
  return FileAPI()->SetFileAttributes(Path, Attributes);
}

bool IsReparsePoint(const UString& Path) {
  const uint32_t attributes = FileAPI()->GetFileAttributes(Path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool ReadReparseTarget(const UString& Path, UString& Target, bool& IsMountPoint) {
  if (!IsReparsePoint(Path)) return false;
  std::string buffer(16384, '\0');
  const ssize_t n =
      readlink(ToNativePath(ExcludeTrailingBackslash(Path)).c_str(), buffer.data(), buffer.size());
  if (n <= 0 || size_t(n) >= buffer.size()) return false;
  buffer.resize(size_t(n));
  Target = FromNativePath(buffer);
  IsMountPoint = false;
  return true;
}

}  // namespace os
