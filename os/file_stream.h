// TFileStream (a TStream over a file handle of the file API), the resource
// streams opened by "RES:" names, the open-and-save functions, and the file
// hooks of core/stream.h, which InstallFileStreamHooks installs (every
// program's start list calls it).
//
// Failures of an open file raise the EFileError family (os/file_utils.h);
// the Open*/ReadFile forms that answer null do so only for a missing file.
#pragma once

#include <cstdint>
#include <string>

#include "core/stream.h"
#include "os/file_api.h"

namespace os {

class TFileStream : public core::TStream {
 public:
  // A stream with no file (Handle() = -1).
  TFileStream() = default;
  // Opens at once; raises EFileOpenError.
  TFileStream(const UString& FileName, uint32_t Access, uint32_t ShareMode, uint32_t Disposition);
  // GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS.
  static core::TRef<TFileStream> CreateReadWrite(const UString& FileName);

  // Closes any open file first. On failure the stream stays closed and
  // EFileOpenError passes on.
  void Open(const UString& FileName, uint32_t Access, uint32_t ShareMode, uint32_t Disposition);
  void OpenReadWrite(const UString& FileName);
  // Takes over an open handle of the file API, which the stream now closes.
  void Adopt(THandle Handle, const UString& FileName, uint32_t Access, uint32_t ShareMode);
  void Close();
  // Flushes the file's data to the device (fsync); nothing when closed.
  void Flush();

  int64_t GetPosition() override;
  void SetPosition(int64_t Position) override;
  int64_t GetSize() override;
  // Keeps the position, even when it now lies past the end.
  void SetSize(int64_t NewSize) override;
  // Empties an open file; nothing on a closed stream.
  void Clear() override;
  // Copies in chunks of up to 8 MiB (small copies need no heap buffer);
  // answers the bytes read from Source; nothing on a closed stream. A write
  // that takes fewer bytes than given raises EFileWriteError.
  int64_t CopyFrom(core::TStream* Source, int64_t Count) override;
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;

  THandle Handle() const { return Handle_; }
  uint32_t Access() const { return Access_; }
  uint8_t ShareMode() const { return ShareMode_; }
  const UString& FileName() const { return FileName_; }

 protected:
  void Dispose() override;

 private:
  THandle Handle_ = INVALID_HANDLE_VALUE;
  uint32_t Access_ = 0;
  uint8_t ShareMode_ = 0;
  UString FileName_;
};

// A copy of one resource linked into the program.
class TResourceStream : public core::TMemoryStream {};

// GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING; null when no such file exists.
core::TRef<TFileStream> OpenFileStreamRead(const UString& FileName);
// Read and write, FILE_SHARE_READ; CREATE_ALWAYS with Recreate, else OPEN_ALWAYS.
core::TRef<TFileStream> OpenFileStreamReadWrite(const UString& FileName, bool Recreate);

// Replaces FileName with all of Stream: the bytes go to a new file beside it,
// every write is checked, the file is flushed to the device and renamed over
// the old one. On any failure the old file is untouched, the new one removed,
// and the EFileError (or EStreamError) passes on, with the system's error
// code in ErrorCode(). True on success.
//   - A symbolic link (or a chain of them) is saved through: the link stays
//     and the file it names, in its own folder, is replaced. Links that
//     loop raise EFileOpenError (ELOOP) and stay as they are.
//   - The temporary name is short (".~xyl-<hash>-XXXXXX"), so every name the
//     system takes can be saved; temporaries that saves of the same file
//     killed midway left behind are removed first (a save in progress holds
//     its own locked, and keeps it).
//   - A file with several hard links: the saved name gets a new file with
//     the new content, the other names keep the old one. The save stays
//     atomic; writing in place so that every name saw the change would
//     leave a half-written file after a crash.
//   - A name holding U+0000 raises EFileOpenError (EINVAL).
bool SaveStreamToFile(core::TStream* Stream, const UString& FileName);
// A save in the manner of SaveStreamToFile for writers that stream their
// bytes: File() is a new file beside FileName; Commit flushes it and renames it
// over FileName; without a Commit (or when it fails) the new file is removed
// and FileName stays as it was (its cached pages are given back at the
// start: the kernel need not reclaim others for the new file). The
// constructor raises EFileOpenError.
class TFileSave {
 public:
  explicit TFileSave(const UString& FileName);
  ~TFileSave();
  TFileSave(const TFileSave&) = delete;
  TFileSave& operator=(const TFileSave&) = delete;

  // The new file; nil after Commit or Abandon.
  TFileStream* File() const { return File_.Get(); }
  // Raises EFileWriteError (the new file is removed then).
  void Commit();
  // Gives the new file the permission bits Mode (07777 of it) in place of
  // those of the file it replaces (or, for a new name, those of any newly
  // created file). Raises EFileWriteError; nothing after Commit or Abandon.
  void SetMode(uint32_t Mode);
  void Abandon() noexcept;

 private:
  std::string Target_, Temp_;
  core::TRef<TFileStream> File_;
};

// Stream.LoadFromStream of the file's content; raises on failure. True on success.
bool LoadStreamFromFile(const UString& FileName, core::TStream* Stream);

// --- Resources ----------------------------------------------------------------
// Bytes linked into the program (cmake/XylEmbed.cmake registers them at start).

constexpr uint32_t RT_RCDATA = 10;

// Makes Data (which must live as long as the program) known as Name of
// ResourceType. Names compare without case, as resource names do.
void RegisterResource(const UString& Name, uint32_t ResourceType, const uint8_t* Data, size_t Size);
// A new stream holding a copy of the resource at position 0, or null when
// there is none or it is empty.
core::TRef<TResourceStream> CreateResourceStream(const UString& Name, uint32_t ResourceType);

// The hooks installed into core: a name beginning "RES:" (any case) opens the
// RCDATA resource named by the text after the prefix up to the name's first
// "."; any other name opens the file (null when missing).
core::TRef<core::TStream> FileStreamReadFile(const UString& FileName);
core::TRef<core::TStream> FileStreamWriteFile(const UString& FileName, bool Recreate);

// Installs the hooks above into core: called from a program's start list,
// before other threads run; idempotent (callable again after a test replaced
// them).
void InstallFileStreamHooks();

}  // namespace os
