#include "os/file_stream.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "core/case_folding.h"
#include "os/file_utils.h"
#include "platform/kernel/file_io.h"

namespace os {

namespace {

constexpr int32_t StackCopyBuffer = 32768;
constexpr int64_t StackCopyLimit = 1048576;
constexpr int64_t HeapCopyLimit = 8388608;

}  // namespace

// --- TFileStream -------------------------------------------------------------

TFileStream::TFileStream(const UString& FileName, uint32_t Access, uint32_t ShareMode, uint32_t Disposition) {
  Open(FileName, Access, ShareMode, Disposition);
}

core::TRef<TFileStream> TFileStream::CreateReadWrite(const UString& FileName) {
  return core::New<TFileStream>(FileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
}

void TFileStream::Open(const UString& FileName, uint32_t Access, uint32_t ShareMode, uint32_t Disposition) {
  Close();
  Handle_ = FileCreate(FileName, Access, ShareMode, Disposition);
  FileName_ = FileName;
  Access_ = Access;
  ShareMode_ = uint8_t(ShareMode);
}

void TFileStream::Adopt(THandle Handle, const UString& FileName, uint32_t Access, uint32_t ShareMode) {
  Close();
  Handle_ = Handle;
  FileName_ = FileName;
  Access_ = Access;
  ShareMode_ = uint8_t(ShareMode);
}

void TFileStream::OpenReadWrite(const UString& FileName) {
  Open(FileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
}

void TFileStream::Close() {
  if (Handle_ == INVALID_HANDLE_VALUE) return;
  const THandle h = Handle_;
  // The stream counts as closed even when the close reports an error: the
  // descriptor is gone either way.
  Handle_ = INVALID_HANDLE_VALUE;
  FileName_.clear();
  FileClose(h);
}

void TFileStream::Flush() {
  if (Handle_ != INVALID_HANDLE_VALUE) FileFlush(Handle_);
}

void TFileStream::Dispose() {
  try {
    Close();
  } catch (const EFileError&) {
    // Nothing is left to release and no caller to tell: a failed close of a
    // file being dropped changes nothing for the program.
  }
  core::TStream::Dispose();
}

int64_t TFileStream::GetPosition() { return FileSeek(Handle_, 0, FILE_CURRENT); }

void TFileStream::SetPosition(int64_t Position) { FileSeek(Handle_, Position, FILE_BEGIN); }

int64_t TFileStream::GetSize() { return FileGetSize(Handle_); }

void TFileStream::SetSize(int64_t NewSize) { FileSetSize(Handle_, NewSize); }

void TFileStream::Clear() {
  if (Handle_ != INVALID_HANDLE_VALUE) FileTruncate(Handle_, 0, 0);
}

int32_t TFileStream::Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  return FileRead(Handle_, Buffer.data(), Offset, Count);
}

int32_t TFileStream::Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  return FileWrite(Handle_, Buffer.data(), Offset, Count);
}

int64_t TFileStream::CopyFrom(core::TStream* Source, int64_t Count) {
  if (Handle_ == INVALID_HANDLE_VALUE) return 0;
  const int64_t size = Source->GetSize();
  const int64_t amount = size < 0 ? StackCopyLimit + 1 : std::min(Count, size - Source->GetPosition());
  uint8_t stackBuffer[StackCopyBuffer];
  std::unique_ptr<uint8_t[]> heapBuffer;
  uint8_t* buffer = stackBuffer;
  int64_t bufferSize = StackCopyBuffer;
  if (amount > StackCopyLimit) {
    bufferSize = std::min(amount, HeapCopyLimit);
    heapBuffer.reset(new uint8_t[size_t(bufferSize)]);
    buffer = heapBuffer.get();
  }
  int64_t copied = 0;
  while (Count >= 1) {
    const int32_t chunk = int32_t(std::min(bufferSize, Count));
    const int32_t n = Source->ReadData(buffer, chunk);
    if (n <= 0) break;
    // A short write means the device is full: the copy must not look complete.
    if (FileWrite(Handle_, buffer, 0, n) != n) RaiseLastFileError<EFileWriteError>();
    copied += n;
    Count -= n;
  }
  return copied;
}

// --- Opening and saving ----------------------------------------------------------

core::TRef<TFileStream> OpenFileStreamRead(const UString& FileName) {
  const uint32_t attributes = FileAPI()->GetFileAttributes(FileName);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  return core::New<TFileStream>(FileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

core::TRef<TFileStream> OpenFileStreamReadWrite(const UString& FileName, bool Recreate) {
  return core::New<TFileStream>(FileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                Recreate ? CREATE_ALWAYS : OPEN_ALWAYS);
}

TFileSave::TFileSave(const UString& FileName) {
  if (HoldsNul(FileName)) throw EFileOpenError(ToUtf8(FileName), EINVAL);
  // Through a link the link stays and the file it names gets the content.
  Target_ = platform::ResolveSaveTarget(ToNativePath(FileName));
  if (Target_.empty()) throw EFileOpenError(ToUtf8(FileName), int32_t(GetLastError()));
  platform::RemoveStaleTemporaries(Target_);
  // The pages of the file being replaced are garbage once the new one is in
  // place: given back now, the new file's pages come from them instead of
  // from reclaiming others (a large show rebuilt over itself).
  platform::DropCachedPages(Target_);
  const int fd = platform::CreateTemporaryBeside(Target_, Temp_);
  if (fd < 0) throw EFileOpenError(ToUtf8(FileName), int32_t(GetLastError()));
  File_ = core::New<TFileStream>();
  File_->Adopt(THandle(fd), FromNativePath(Temp_), GENERIC_WRITE, FILE_SHARE_READ);
}

TFileSave::~TFileSave() { Abandon(); }

void TFileSave::Commit() {
  if (!File_) return;
  try {
    File_->Flush();
    // Renamed while still open (and locked), so that no clean-up takes it
    // for a stale one between the close and the rename; closed at once, as
    // the lock now sits on the saved file. Native names on both sides: a
    // link may name a file whose name is no UTF-8, which a round trip
    // through program text would change.
    if (!platform::RenamePath(Temp_, Target_, true)) RaiseLastFileError<EFileWriteError>();
    File_->Close();
    File_ = nullptr;
    // The rename is only durable once the folder's entries reach the device.
    const size_t slash = Target_.rfind('/');
    if (!platform::SyncFolder(slash == std::string::npos ? std::string(".") : Target_.substr(0, slash + 1)))
      RaiseLastFileError<EFileWriteError>();
  } catch (...) {
    Abandon();
    throw;
  }
}

void TFileSave::SetMode(uint32_t Mode) {
  if (!File_) return;
  if (!platform::SetOpenFileMode(int(File_->Handle()), Mode)) RaiseLastFileError<EFileWriteError>();
}

void TFileSave::Abandon() noexcept {
  if (!File_) return;
  try {
    File_->Close();
  } catch (const EFileError&) {
    // The save has failed already; that error is the one to report.
  }
  File_ = nullptr;
  platform::UnlinkName(Temp_);
}

bool SaveStreamToFile(core::TStream* Stream, const UString& FileName) {
  TFileSave save(FileName);
  save.File()->LoadFromStream(Stream);  // a failure abandons the save with the object
  save.Commit();
  return true;
}

bool LoadStreamFromFile(const UString& FileName, core::TStream* Stream) {
  auto file = core::New<TFileStream>(FileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  Stream->LoadFromStream(file.Get());
  return true;
}

// --- Resources ---------------------------------------------------------------------

namespace {

struct TResource {
  const uint8_t* Data;
  size_t Size;
};

// Resource names compare without case; the key is the folded name and type.
std::string ResourceKey(const UString& Name, uint32_t ResourceType) {
  return std::to_string(ResourceType) + ":" + ToUtf8(core::FoldCase(Name));
}

struct TResourceTable {
  std::mutex Mutex;
  std::map<std::string, TResource> Entries;
};

TResourceTable& Resources() {
  static TResourceTable table;
  return table;
}

bool StartsWithResourcePrefix(const UString& Name) {
  return Name.size() >= 4 && core::SameText(std::u16string_view(Name).substr(0, 4), u"RES:");
}

}  // namespace

void RegisterResource(const UString& Name, uint32_t ResourceType, const uint8_t* Data, size_t Size) {
  TResourceTable& table = Resources();
  std::lock_guard lock(table.Mutex);
  table.Entries[ResourceKey(Name, ResourceType)] = TResource{Data, Size};
}

core::TRef<TResourceStream> CreateResourceStream(const UString& Name, uint32_t ResourceType) {
  TResource resource{nullptr, 0};
  {
    TResourceTable& table = Resources();
    std::lock_guard lock(table.Mutex);
    auto it = table.Entries.find(ResourceKey(Name, ResourceType));
    if (it != table.Entries.end()) resource = it->second;
  }
  if (!resource.Data || resource.Size == 0 ||
      resource.Size > size_t(core::TMemoryStream::MaxMemoryStreamSize))
    return nullptr;
  auto stream = core::New<TResourceStream>();
  stream->SetSize(int64_t(resource.Size));
  std::copy(resource.Data, resource.Data + resource.Size, stream->Memory());
  stream->SetPosition(0);
  return stream;
}

core::TRef<core::TStream> FileStreamReadFile(const UString& FileName) {
  if (StartsWithResourcePrefix(FileName)) {
    const size_t dot = FileName.find(u'.');
    const size_t end = dot == UString::npos ? FileName.size() : dot;
    return CreateResourceStream(FileName.substr(4, end > 4 ? end - 4 : 0), RT_RCDATA);
  }
  try {
    return OpenFileStreamRead(FileName);
  } catch (const EFileOpenError&) {
    return nullptr;  // there, but not ours to read
  }
}

core::TRef<core::TStream> FileStreamWriteFile(const UString& FileName, bool Recreate) {
  try {
    return OpenFileStreamReadWrite(FileName, Recreate);
  } catch (const EFileOpenError&) {
    return nullptr;
  }
}

void InstallFileStreamHooks() { core::InstallFileHooks(FileStreamReadFile, FileStreamWriteFile); }

}  // namespace os
