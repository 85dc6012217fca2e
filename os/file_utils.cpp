#include "os/file_utils.h"

#include "core/exceptions.h"

namespace os {

EFileError::EFileError(TFromCode, int32_t Code)
    : core::TCommonException(core::SystemErrorMessage(Code).substr(0, 255)), ErrorCode_(Code) {}

EFileError::EFileError(std::string Message, int32_t Code)
    : core::TCommonException(std::move(Message)), ErrorCode_(Code) {}

THandle FileCreate(const UString& FileName, uint32_t Access, uint32_t ShareMode, uint32_t Disposition,
                   const void* SecurityAttributes) {
  THandle h = INVALID_HANDLE_VALUE;
  try {
    h = FileAPI()->CreateFile(FileName, Access, ShareMode, SecurityAttributes, Disposition,
                              FILE_ATTRIBUTE_NORMAL, 0);
  } catch (...) {
    h = INVALID_HANDLE_VALUE;
  }
  // A descriptor of 0 is a file like any other here; only -1 is failure.
  if (h == INVALID_HANDLE_VALUE) throw EFileOpenError(ToUtf8(FileName), int32_t(GetLastError()));
  return h;
}

int64_t FileSeek(THandle File, int64_t Offset, uint32_t Origin) {
  const int64_t p = TFileAPI::SetFilePointer(File, Offset, Origin);
  if (p < 0) RaiseLastFileError<EFileSeekError>();
  return p;
}

int64_t FileGetSize(THandle File) {
  const int64_t size = FileAPI()->GetFileSize(File);
  if (size < 0) RaiseLastFileError<EFileError>();
  return size;
}

void FileSetSize(THandle File, int64_t Size) {
  const int64_t position = TFileAPI::SetFilePointer(File, 0, FILE_CURRENT);
  if (position < 0) RaiseLastFileError<EFileAccessError>();
  FileTruncate(File, Size, position);
}

void FileTruncate(THandle File, int64_t Size, int64_t Position) {
  if (TFileAPI::SetFilePointer(File, Size, FILE_BEGIN) < 0 || !TFileAPI::SetEndOfFile(File) ||
      TFileAPI::SetFilePointer(File, Position, FILE_BEGIN) < 0)
    RaiseLastFileError<EFileAccessError>();
}

int32_t FileRead(THandle File, void* Buffer, int32_t Offset, int32_t Count) {
  if (Count <= 0) return 0;
  uint32_t done = 0;
  if (!TFileAPI::ReadFile(File, static_cast<uint8_t*>(Buffer) + Offset, uint32_t(Count), done))
    RaiseLastFileError<EFileReadError>();
  return int32_t(done);
}

int32_t FileWrite(THandle File, const void* Buffer, int32_t Offset, int32_t Count) {
  if (Count <= 0) return 0;
  uint32_t done = 0;
  if (!TFileAPI::WriteFile(File, static_cast<const uint8_t*>(Buffer) + Offset, uint32_t(Count), done))
    RaiseLastFileError<EFileWriteError>();
  return int32_t(done);
}

void FileFlush(THandle File) {
  if (!TFileAPI::FlushFileBuffers(File)) RaiseLastFileError<EFileWriteError>();
}

void FileClose(THandle File) {
  if (!FileAPI()->CloseHandle(File)) RaiseLastFileError<EFileAccessError>();
}

}  // namespace os
