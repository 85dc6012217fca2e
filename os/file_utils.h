// The EFileError family and the handle-level file functions the file streams
// use. Each function goes through FileAPI() and raises on failure; a short
// read or write is returned, not raised.
#pragma once

#include <cstdint>
#include <string>

#include "core/exceptions.h"
#include "core/types.h"
#include "os/file_api.h"

namespace os {

class EFileError : public core::TCommonException {
 public:
  struct TFromCode {};
  static constexpr TFromCode FromCode{};

  using core::TCommonException::TCommonException;
  EFileError() = default;
  // The system's text for Code (an errno value), and the code itself.
  EFileError(TFromCode, int32_t Code);
  // A message of the caller's (a file name, say) with the code that caused it.
  EFileError(std::string Message, int32_t Code);

  // 0 when the error was made from a message.
  int32_t ErrorCode() const { return ErrorCode_; }

 private:
  int32_t ErrorCode_ = 0;
};

XYL_DECLARE_EXCEPTION(EFileOpenError, EFileError);
XYL_DECLARE_EXCEPTION(EFileSeekError, EFileError);
XYL_DECLARE_EXCEPTION(EFileReadError, EFileError);
XYL_DECLARE_EXCEPTION(EFileWriteError, EFileError);
XYL_DECLARE_EXCEPTION(EFileAccessError, EFileError);

// Raises E made from the calling thread's last error.
template <class E>
[[noreturn]] void RaiseLastFileError() {
  throw E(EFileError::FromCode, int32_t(GetLastError()));
}

// Opens or creates a file; EFileOpenError (message: the file name) when the
// file API refuses or raises. Never answers INVALID_HANDLE_VALUE.
THandle FileCreate(const UString& FileName, uint32_t Access, uint32_t ShareMode, uint32_t Disposition,
                   const void* SecurityAttributes = nullptr);
// Origin: FILE_BEGIN, FILE_CURRENT or FILE_END. Answers the new position;
// EFileSeekError on failure.
int64_t FileSeek(THandle File, int64_t Offset, uint32_t Origin);
// EFileError on failure.
int64_t FileGetSize(THandle File);
// Changes the size and keeps the position (even past the new end);
// EFileAccessError on failure.
void FileSetSize(THandle File, int64_t Size);
// Changes the size and moves to Position; EFileAccessError on failure.
void FileTruncate(THandle File, int64_t Size, int64_t Position);
// Move Count bytes between the file and Buffer + Offset; answer the count
// moved (short at the end of the file or of the device's room).
// EFileReadError/EFileWriteError when the system reports failure.
int32_t FileRead(THandle File, void* Buffer, int32_t Offset, int32_t Count);
int32_t FileWrite(THandle File, const void* Buffer, int32_t Offset, int32_t Count);
// Flushes the file's data to the device; EFileWriteError on failure.
void FileFlush(THandle File);
// EFileAccessError on failure.
void FileClose(THandle File);

}  // namespace os
