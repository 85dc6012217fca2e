#include "os/file_copier.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>

#include "core/utf8.h"
#include "os/file_api.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "platform/kernel/file_io.h"
#include "platform/kernel/process.h"

namespace os {

namespace {

class TFd {
 public:
  explicit TFd(int Fd = -1) : Fd_(Fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return Fd_; }
  bool Open() const { return Fd_ >= 0; }
  bool Close() {
    const bool ok = Fd_ < 0 || platform::CloseFile(Fd_);
    Fd_ = -1;
    return ok;
  }

 private:
  int Fd_;
};

bool InsideReal(const std::string& Target, const std::string& Source) {
  if (Target.empty() || Source.empty()) return false;
  return Target == Source || Target.rfind(Source == "/" ? Source : Source + "/", 0) == 0;
}

// Copying a folder into its own subtree would walk the copy it makes.
bool Inside(const UString& Target, const UString& Source) {
  return InsideReal(platform::RealPath(ToNativePath(Target)), platform::RealPath(ToNativePath(Source)));
}

// The real path of the nearest folder of Path that exists (Path itself when
// it does): where a target that is still to be made would be made.
std::string NearestRealPath(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  for (;;) {
    const std::string real = platform::RealPath(Path);
    if (!real.empty() || Path.empty() || Path == "/" || Path == ".") return real;
    const size_t slash = Path.find_last_of('/');
    Path = slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : Path.substr(0, slash);
  }
}

// Makes the folder Path (its parent exists) unless it is there already.
bool MakeTargetFolder(const std::string& Path) {
  if (platform::MakeFolder(Path)) return true;
  platform::TFileFacts facts;
  return errno == EEXIST && platform::GetFileFacts(Path, facts) && facts.IsDirectory;
}

}  // namespace

void TFileCopier::Dispose() {
  if (Entries_) {
    Entries_->FreeItems();
    core::FreeAndNilObj(Entries_);
  }
  core::TRefObject::Dispose();
}

bool TFileCopier::CopyFolder(const UString& Source, const UString& Target) {
  FilesCopied = 0;
  TotalBytes = 0;
  // An empty name would mean the root of the file system.
  if (Source.empty() || Target.empty()) return false;
  const UString source = IncludeTrailingBackslash(Source);
  const UString target = IncludeTrailingBackslash(Target);
  // Refused before anything is made, so no empty copy is left in the source;
  // checked again once made, for names whose ".." or links only then resolve.
  if (InsideReal(NearestRealPath(ToNativePath(target)), platform::RealPath(ToNativePath(source))))
    return false;
  if (!ForceDirectories(target)) return false;
  if (Inside(target, source)) return false;
  if (!Entries_) Entries_ = core::Create<core::TList>();
  bool ok = false;
  try {
    ok = CopyFolderContents(source, target, Entries_);
  } catch (...) {
    Entries_->FreeItems();
    throw;
  }
  Entries_->FreeItems();
  return ok;
}

bool TFileCopier::CopyFolderContents(const UString& Source, const UString& Target, core::TList* List) {
  // The folder named is entered as named (through a link too); below it the
  // walk goes by descriptors and never follows a link.
  TFd dir(platform::OpenFolderAt(platform::kCurrentFolder, ToNativePath(Source), true));
  if (!dir.Open()) {
    const int32_t code = int32_t(errno);
    if (code == ENOENT || code == ENOTDIR) throw EFolderNotFound(EFileError::FromCode, code);
    if (code == EACCES || code == EPERM) throw EFolderAccessDenied(EFileError::FromCode, code);
    throw EFolderError(core::UTF16ToUTF8(Source));
  }
  if (!CountOnly && !ForceDirectories(Target)) return false;
  return CopyTreeAt(dir.Get(), Source, Target, ToNativePath(Target), List);
}

bool TFileCopier::CopyTreeAt(int Dir, const UString& Source, const UString& Target,
                             const std::string& NativeTarget, core::TList* List) {
  std::vector<platform::TFolderEntry> found;
  if (!platform::ListFolderAt(Dir, found)) return false;
  if (!CountOnly && !MakeTargetFolder(NativeTarget)) return false;
  // The entries as the handlers see them (names shown as text), each beside
  // the bytes it is opened and copied under.
  const int32_t first = List->Count();
  for (const platform::TFolderEntry& e : found) {
    TFileInfo* info = core::Create<TFileInfo>();
    info->Params = FileParamsOf(FindDataOf(e.Facts, e.Name));
    info->Index = List->Count() - first;
    info->IsFile = !info->Params.IsDirectory;
    List->Add(info);
  }
  auto entry = [&](size_t I) { return static_cast<TFileInfo*>(List->GetItem(first + int32_t(I))); };
  auto release = [&] {
    for (int32_t i = List->Count() - 1; i >= first; --i) {
      core::Free(static_cast<TFileInfo*>(List->GetItem(i)));
      List->Delete(i);
    }
  };
  bool ok = true;
  try {
    for (int pass = 0; pass < 2; ++pass) {
      const bool folders = pass == 0;
      for (size_t i = 0; i < found.size(); ++i) {
        const platform::TFolderEntry& e = found[i];
        TFileInfo* info = entry(i);
        if (e.Facts.IsLink || e.Facts.IsDirectory != folders) continue;
        if (OnFilter && !OnFilter(this, Source, info)) continue;
        const UString& name = info->Params.Name;
        if (name.find(u'\\') != UString::npos) {
          // A "\" reads as a separator in this system's paths: "a\b" would
          // name the file b of the folder a. Such an entry cannot be copied.
          ok = false;
          continue;
        }
        // A name that is not UTF-8 is shown with replacement characters and
        // copied under its own bytes.
        const std::string target = NativeTarget + e.Name;
        if (folders) {
          TFd sub(platform::OpenFolderAt(Dir, e.Name, false));
          // Gone or swapped for a link or a file since it was listed: not followed.
          if (!sub.Open() ||
              !CopyTreeAt(sub.Get(), Source + name + u"/", Target + name + u"/", target + "/", List)) {
            ok = false;
          } else if (!CountOnly) {
            CarryOver(target, e.Facts, true);
          }
        } else {
          TFd in(platform::OpenFileAt(Dir, e.Name));
          const int32_t code = in.Open() ? CopyOpenFile(in.Get(), target, Source + name, Target + name)
                                         : int32_t(crSourceError);
          if (code == crCopied)
            ++FilesCopied;
          else
            ok = false;
        }
      }
    }
  } catch (...) {
    release();
    throw;
  }
  release();
  return ok;
}

void TFileCopier::CarryOver(const std::string& Target, const platform::TFileFacts& From, bool IsFolder) {
  if (CopyTimes) platform::SetPathTimes(Target, From.AccessedNs, From.ModifiedNs);
  // A read-only folder would refuse the files copied into it later; folders keep theirs writable.
  if (CopyAttributes && !IsFolder) platform::SetReadOnly(Target, From.ReadOnly);
}

int32_t TFileCopier::CopyData(int SourceFd, int TargetFd, int64_t Size, const UString& Source,
                              const UString& Target) {
  const size_t bufferSize = size_t(std::clamp(BufferSize, kMinBuffer, kMaxBuffer));
  if (Buffer.size() != bufferSize) Buffer.assign(bufferSize, 0);
  bool cancel = false;
  int64_t done = 0;
  while (done < Size) {
    if (OnProgress) OnProgress(this, Source, Target, done, Size, cancel);
    if (cancel) break;
    const int64_t got = platform::ReadFull(SourceFd, Buffer.data(),
                                           size_t(std::min<int64_t>(int64_t(bufferSize), Size - done)));
    if (got <= 0) return crReadError;
    if (platform::WriteFull(TargetFd, Buffer.data(), size_t(got)) != got) return crWriteError;
    TotalBytes += got;
    done += got;
  }
  if (OnProgress) OnProgress(this, Source, Target, Size, Size, cancel);
  return cancel ? crSkipped : crCopied;
}

int32_t TFileCopier::CopyFile(const UString& Source, const UString& Target) {
  if (Source.empty() || Target.empty() || HoldsNul(Source) || HoldsNul(Target)) return crSourceError;
  const std::string source = ToNativePath(Source);
  platform::TFileFacts facts;
  // A pipe or a device would block the copy or never end.
  if (!platform::GetFileFacts(source, facts) || facts.IsDirectory || facts.IsSpecial) return crSourceError;
  TFd in(platform::OpenFile(source, platform::faRead, platform::TFileCreation::OpenExisting,
                            platform::TFileLock::None));
  if (!in.Open()) return crSourceError;
  return CopyOpenFile(in.Get(), ToNativePath(Target), Source, Target);
}

int32_t TFileCopier::CopyOpenFile(int SourceFd, const std::string& target, const UString& Source,
                                  const UString& Target) {
  platform::TFileFacts facts;
  if (!platform::GetOpenFileFacts(SourceFd, facts) || facts.IsDirectory || facts.IsSpecial)
    return crSourceError;
  const int64_t size = facts.Size;

  platform::TFileFacts existing;
  if (platform::GetFileFacts(target, existing)) {
    if (existing.IsDirectory && !existing.IsLink) return crTargetError;
    // Created anew, the source itself (by another spelling or hard link) would
    // be emptied before it is read; a device or pipe would be deleted after a
    // failed write.
    if (!existing.IsLink && (existing.IsSpecial || platform::IsFileOf(SourceFd, target)))
      return crTargetError;
    if (!Overwrite) {
      if (!OnOverwrite) return crTargetError;
      if (!OnOverwrite(this, Source, Target)) return crSkipped;
    }
    if (!CountOnly && existing.ReadOnly && !existing.IsLink && !platform::SetReadOnly(target, false))
      return crTargetError;
  }
  if (CountOnly) {
    TotalBytes += size;
    return crCopied;
  }
  // The copy is written beside the target and renamed over it when complete:
  // a copy killed midway leaves no target that looks whole (its size is set
  // at once), and a failed overwrite keeps the old file. The rename replaces
  // a link at the target instead of writing through to wherever it points.
  platform::RemoveStaleTemporaries(target);
  std::string temp;
  TFd out(platform::CreateTemporaryBeside(target, temp));
  if (!out.Open()) return crTargetError;
  int32_t code = platform::TruncateFile(out.Get(), size) ? CopyData(SourceFd, out.Get(), size, Source, Target)
                                                         : crWriteError;
  if (!out.Close() && code == crCopied) code = crWriteError;
  if (code == crCopied && !platform::RenamePath(temp, target, true)) code = crTargetError;
  if (code == crCopied) {
    CarryOver(target, facts, false);
  } else {
    platform::UnlinkName(temp);
  }
  return code;
}

int32_t CopyOneFile(const UString& Source, const UString& Target, bool CopyAttributes, bool CopyTimes,
                    bool Overwrite) {
  core::TRef<TFileCopier> copier = core::New<TFileCopier>();
  copier->CopyAttributes = CopyAttributes;
  copier->CopyTimes = CopyTimes;
  copier->Overwrite = Overwrite;
  return copier->CopyFile(Source, Target);
}

bool CopyFolderTree(const UString& Source, const UString& Target, bool CopyAttributes, bool CopyTimes,
                    bool Overwrite) {
  core::TRef<TFileCopier> copier = core::New<TFileCopier>();
  copier->CopyAttributes = CopyAttributes;
  copier->CopyTimes = CopyTimes;
  copier->Overwrite = Overwrite;
  return copier->CopyFolder(Source, Target);
}

bool GetFileTimes(const UString& FileName, core::TSystemTime& Created, core::TSystemTime& Accessed,
                  core::TSystemTime& Written) {
  TFileParams params;
  if (!GetFileInfo(FileName, params)) return false;
  Created = params.CreationTime;
  Accessed = params.LastAccessTime;
  Written = params.LastWriteTime;
  return true;
}

namespace {
UString Digits(int64_t N) {
  const std::string text = std::to_string(N);
  return UString(text.begin(), text.end());
}

// Texts are built by appending: GCC 12 warns falsely (-Wrestrict) on
// "literal" + temporary at -O3.
UString Prefixed(const char16_t* Prefix, const UString& Text) {
  UString result(Prefix);
  result += Text;
  return result;
}

}  // namespace

UString TwoDigits(int64_t N) { return N < 10 ? Prefixed(u"0", Digits(N)) : Digits(N); }

UString FormatMsTime(int64_t Milliseconds, int32_t Decimals, int32_t MinDecimals, bool WithMinutes,
                     bool WithHours) {
  const bool negative = Milliseconds < 0;
  const uint64_t magnitude = negative ? 0 - uint64_t(Milliseconds) : uint64_t(Milliseconds);
  const int64_t seconds = int64_t(magnitude / 1000);
  UString fraction = Digits(int64_t(magnitude % 1000 + 1000)).substr(1);
  if (Decimals < 3) fraction.resize(size_t(std::max(Decimals, 0)));
  const size_t minimum = size_t(std::clamp(MinDecimals, 0, 3));
  while (fraction.size() < minimum) fraction += u'0';
  while (fraction.size() > minimum && fraction.back() == u'0') fraction.pop_back();
  UString text;
  if (WithMinutes && seconds >= 60) {
    if (WithHours && seconds >= 3600)
      text = Digits(seconds / 3600) + u":" + TwoDigits(seconds / 60 % 60) + u":" + TwoDigits(seconds % 60);
    else
      text = Digits(seconds / 60) + u":" + TwoDigits(seconds % 60);
  } else {
    text = Digits(seconds);
  }
  if (!fraction.empty()) {
    text += u'.';
    text += fraction;
  }
  return negative ? Prefixed(u"-", text) : text;
}

UString FormatDurationMs(int64_t Milliseconds) {
  const bool negative = Milliseconds < 0;
  const uint64_t magnitude = negative ? 0 - uint64_t(Milliseconds) : uint64_t(Milliseconds);
  const int64_t seconds = int64_t(magnitude / 1000);
  UString text;
  if (seconds >= 3600)
    text = Digits(seconds / 3600) + u":" + TwoDigits(seconds / 60 % 60) + u":" + TwoDigits(seconds % 60);
  else
    text = TwoDigits(seconds / 60) + u":" + TwoDigits(seconds % 60);
  return negative ? Prefixed(u"-", text) : text;
}

}  // namespace os
