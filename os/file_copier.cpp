#include "os/file_copier.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>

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

bool IsLinkEntry(const TFileParams& Params) { return Params.Attributes & FILE_ATTRIBUTE_REPARSE_POINT; }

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
  const int32_t first = List->Count();
  GetFileList(Source, List);
  const int32_t end = List->Count();
  auto entry = [&](int32_t I) { return static_cast<TFileInfo*>(List->GetItem(I)); };
  auto release = [&] {
    for (int32_t i = List->Count() - 1; i >= first; --i) {
      core::Free(entry(i));
      List->Delete(i);
    }
  };
  bool ok = true;
  try {
    if (!CountOnly && !ForceDirectories(Target)) {
      release();
      return false;
    }
    for (int pass = 0; pass < 2; ++pass) {
      const bool folders = pass == 0;
      for (int32_t i = first; i < end; ++i) {
        TFileInfo* info = entry(i);
        if (info->Params.IsDirectory != folders || IsLinkEntry(info->Params)) continue;
        if (OnFilter && !OnFilter(this, Source, info)) continue;
        const UString& name = info->Params.Name;
        if (name.find(u'\\') != UString::npos) {
          // A "\" reads as a separator in the paths built here: "a\b" would
          // name the file b of the folder a. Such an entry cannot be copied.
          ok = false;
          continue;
        }
        if (folders) {
          if (!CopyFolderContents(Source + name + u"/", Target + name + u"/", List)) {
            ok = false;
          } else if (!CountOnly) {
            CarryOver(Target + name, info->Params, true);
          }
        } else {
          const int32_t code = CopyFile(Source + name, Target + name);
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

void TFileCopier::CarryOver(const UString& Target, const TFileParams& From, bool IsFolder) {
  if (CopyTimes) SetFileTimes(Target, From.CreationTime, From.LastAccessTime, From.LastWriteTime);
  // A read-only folder would refuse the files copied into it later; folders keep theirs writable.
  if (CopyAttributes && !IsFolder)
    platform::SetReadOnly(ToNativePath(Target), From.Attributes & FILE_ATTRIBUTE_READONLY);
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
  const std::string target = ToNativePath(Target);
  platform::TFileFacts facts;
  TFileParams params;
  // A pipe or a device would block the copy or never end.
  if (!platform::GetFileFacts(source, facts) || facts.IsDirectory || facts.IsSpecial ||
      !GetFileInfo(Source, params))
    return crSourceError;
  TFd in(platform::OpenFile(source, platform::faRead, platform::TFileCreation::OpenExisting,
                            platform::TFileLock::None));
  if (!in.Open()) return crSourceError;
  const int64_t size = platform::FileSizeOf(in.Get());
  if (size < 0) return crSourceError;

  platform::TFileFacts existing;
  if (platform::GetFileFacts(target, existing)) {
    if (existing.IsDirectory && !existing.IsLink) return crTargetError;
    // Created anew, the source itself (by another spelling or hard link) would
    // be emptied before it is read; a device or pipe would be deleted after a
    // failed write.
    if (!existing.IsLink && (existing.IsSpecial || platform::IsFileOf(in.Get(), target)))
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
  int32_t code = platform::TruncateFile(out.Get(), size) ? CopyData(in.Get(), out.Get(), size, Source, Target)
                                                         : crWriteError;
  if (!out.Close() && code == crCopied) code = crWriteError;
  if (code == crCopied && !platform::RenamePath(temp, target, true)) code = crTargetError;
  if (code == crCopied) {
    CarryOver(Target, params, false);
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
