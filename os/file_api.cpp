#include "os/file_api.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/case_folding.h"
#include "core/hook_registry.h"
#include "core/utf8.h"
#include "platform/kernel/file_io.h"

namespace os {

namespace {

constexpr int32_t LongPathLimit = 248;
// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t UnixEpochTicks = 116444736000000000LL;

int64_t NsToFileTime(int64_t Ns) { return Ns / 100 + UnixEpochTicks; }

uint32_t AttributesOf(const platform::TFileFacts& Facts, std::string_view Name) {
  uint32_t a = 0;
  if (Facts.IsDirectory) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (Facts.IsLink) a |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (Facts.ReadOnly) a |= FILE_ATTRIBUTE_READONLY;
  if (!Name.empty() && Name[0] == '.' && Name != "." && Name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  if (!a) a = Facts.IsDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  return a;
}

// Windows mask rules: '*' any run, '?' one unit, case folded; "*.*" is
// everything.
bool MatchesMask(const UString& Name, const UString& Mask) {
  if (Mask == u"*" || Mask == u"*.*") return true;
  size_t n = 0, m = 0, starM = UString::npos, starN = 0;
  while (n < Name.size()) {
    if (m < Mask.size() && (Mask[m] == u'?' || core::FoldChar(Mask[m]) == core::FoldChar(Name[n]))) {
      ++n;
      ++m;
    } else if (m < Mask.size() && Mask[m] == u'*') {
      starM = m++;
      starN = n;
    } else if (starM != UString::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < Mask.size() && Mask[m] == u'*') ++m;
  return m == Mask.size();
}

bool HasWildcards(const UString& S) { return S.find_first_of(u"*?") != UString::npos; }

// A folder search in progress: the matching names, read when it started.
struct TSearch {
  std::string Folder;  // native, with a trailing '/' unless empty
  std::vector<std::string> Names;
  size_t Next = 0;
};

class TSearchTable {
 public:
  THandle Add(std::unique_ptr<TSearch> Search) {
    std::lock_guard lock(Mutex_);
    const THandle h = ++Last_;
    Searches_[h] = std::move(Search);
    return h;
  }
  TSearch* Find(THandle H) {
    std::lock_guard lock(Mutex_);
    auto it = Searches_.find(H);
    return it == Searches_.end() ? nullptr : it->second.get();
  }
  bool Remove(THandle H) {
    std::lock_guard lock(Mutex_);
    return Searches_.erase(H) > 0;
  }

 private:
  std::mutex Mutex_;
  THandle Last_ = 0;
  std::map<THandle, std::unique_ptr<TSearch>> Searches_;
};

TSearchTable& Searches() {
  static TSearchTable* table = new TSearchTable;  // outlives every static user
  return *table;
}

// Fills Data from the entry Name of the search; false when it vanished.
bool DescribeEntry(const TSearch& Search, const std::string& Name, TFindData& Data) {
  platform::TFileFacts facts;
  if (!platform::GetFileFacts(Search.Folder + Name, facts)) return false;
  Data = FindDataOf(facts, Name);
  return true;
}

bool NextEntry(TSearch& Search, TFindData& Data) {
  while (Search.Next < Search.Names.size())
    if (DescribeEntry(Search, Search.Names[Search.Next++], Data)) return true;
  SetLastError(ENOENT);
  return false;
}

platform::TFileCreation CreationOf(uint32_t Disposition) {
  switch (Disposition) {
    case CREATE_NEW:
      return platform::TFileCreation::CreateNew;
    case CREATE_ALWAYS:
      return platform::TFileCreation::CreateAlways;
    case OPEN_ALWAYS:
      return platform::TFileCreation::OpenAlways;
    case TRUNCATE_EXISTING:
      return platform::TFileCreation::TruncateExisting;
    default:
      return platform::TFileCreation::OpenExisting;
  }
}

platform::TFileLock LockOf(uint32_t Access, uint32_t ShareMode) {
  if (!(ShareMode & FILE_SHARE_READ)) return platform::TFileLock::Exclusive;
  if ((Access & GENERIC_WRITE) && !(ShareMode & FILE_SHARE_WRITE)) return platform::TFileLock::Exclusive;
  return platform::TFileLock::Shared;
}

// Names reach the system as C strings, where a U+0000 would end the name
// early and address another file: such a name is refused with EINVAL.
void AppendNativePath(const UString& Path, std::string& Out);

bool NativeName(const UString& Path, std::string& Native) {
  if (HoldsNul(Path)) {
    SetLastError(EINVAL);
    return false;
  }
  // Written into Native's own room: a caller that keeps its string across
  // calls allocates nothing.
  Native.clear();
  AppendNativePath(Path, Native);
  return true;
}

int Fd(THandle H) { return (H < 0 || H > INT32_MAX) ? -1 : int(H); }

// Set once the installed API has been released at process end.
std::atomic<bool> g_InstalledReleased{false};

struct TInstalledApi {
  core::TRef<TFileAPI> Api = core::New<TFileAPI>();
  // The flag goes up before the member is released.
  ~TInstalledApi() { g_InstalledReleased = true; }
};

// Made on first use, so it is there before any file code runs, and released
// at process end before the leak report is written.
TInstalledApi& Installed() {
  static TInstalledApi installed;
  return installed;
}

// File code can still run after that release: a stream closed by the
// destructor of a static made before the first file use. It gets a plain API
// made then and kept to the very end, never the released one.
TFileAPI* LateApi() {
  static TFileAPI* late = core::New<TFileAPI>().Detach();
  return late;
}

// Never destroyed, so it still locks for the file code that runs last.
std::mutex& InstallMutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}

}  // namespace

uint32_t GetLastError() { return uint32_t(errno); }
void SetLastError(uint32_t Code) { errno = int(Code); }

// --- Path forms --------------------------------------------------------------

bool HoldsNul(const UString& Name) { return Name.find(u'\0') != UString::npos; }

bool HasLongPathPrefix(const UString& Path, int32_t Length) {
  return Length > 4 && Path.size() >= 4 && Path.compare(0, 4, u"\\\\?\\") == 0;
}

UString AddLongPathPrefix(const UString& Path) {
  const int32_t length = int32_t(Path.size());
  if (length < LongPathLimit || HasLongPathPrefix(Path, length)) return Path;
  const bool posix = Path[0] == u'/' || (Path.find(u'\\') == UString::npos);
  if (posix) return Path;
  if (Path[0] == u'\\' && Path[1] == u'\\') return u"\\\\?\\UNC" + Path.substr(1);
  return u"\\\\?\\" + Path;
}

UString RemoveLongPathPrefix(const UString& Text, int32_t Length) {
  if (Length < 0) return {};
  const UString s = Text.substr(0, size_t(Length));
  if (!HasLongPathPrefix(s, int32_t(s.size()))) return s;
  if (s.size() > 8 && core::SameText(std::u16string_view(s).substr(4, 4), u"UNC\\")) {
    // "\\?\UNC\srv" becomes "\\srv": the C before the server turns into its first backslash.
    UString unc = s.substr(6);
    unc[0] = u'\\';
    return unc;
  }
  return s.substr(4);
}

namespace {

// The UTF-8 of Text appended to Out (standard form, as ToUtf8 says); with
// Slashes each backslash becomes '/'. Runs of ASCII, nearly every path, go
// byte by byte into room reserved once: paths are converted on every file
// call, and this is most of what a cheap call costs besides the system call.
void AppendNativeUtf8(std::u16string_view Text, bool Slashes, std::string& Out) {
  const size_t start = Out.size();
  // All ASCII: narrowed in loops the compiler runs many units a step.
  char16_t any = 0;
  for (const char16_t c : Text) any |= c;
  if (any < 0x80) {
    Out.resize(start + Text.size());
    char* out = Out.data() + start;
    for (size_t i = 0; i < Text.size(); ++i) out[i] = char(Text[i]);
    if (Slashes)
      for (size_t i = 0; i < Text.size(); ++i) out[i] = out[i] == '\\' ? '/' : out[i];
    return;
  }
  Out.resize(start + Text.size() * 3);
  char* p = Out.data() + start;
  for (size_t i = 0; i < Text.size(); ++i) {
    uint32_t c = Text[i];
    if (c < 0x80) {
      *p++ = Slashes && c == '\\' ? '/' : char(c);
      continue;
    }
    if (core::IsHighSurrogate(c) && i + 1 < Text.size() && core::IsLowSurrogate(Text[i + 1])) {
      c = core::CombineSurrogates(c, Text[++i]);
    } else if (core::IsHighSurrogate(c) || core::IsLowSurrogate(c)) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      *p++ = char(0xC0 | c >> 6);
    } else if (c < 0x10000) {
      *p++ = char(0xE0 | c >> 12);
      *p++ = char(0x80 | (c >> 6 & 0x3F));
    } else {
      // A pair: four bytes for two units, within the room of six.
      *p++ = char(0xF0 | c >> 18);
      *p++ = char(0x80 | (c >> 12 & 0x3F));
      *p++ = char(0x80 | (c >> 6 & 0x3F));
    }
    *p++ = char(0x80 | (c & 0x3F));
  }
  Out.resize(size_t(p - Out.data()));
}

void AppendNativePath(const UString& Path, std::string& Out) {
  if (HasLongPathPrefix(Path, int32_t(Path.size())))
    AppendNativeUtf8(RemoveLongPathPrefix(Path, int32_t(Path.size())), true, Out);
  else
    AppendNativeUtf8(Path, true, Out);
}

}  // namespace

// Standard UTF-8 (surrogate pairs joined), not the system's own encoder that
// writes each surrogate on its own: the names go to the kernel, and other
// programs must see the same names. A lone surrogate is written as U+FFFD.
std::string ToUtf8(const UString& Text) {
  std::string out;
  AppendNativeUtf8(Text, false, out);
  return out;
}

TFindData FindDataOf(const platform::TFileFacts& Facts, const std::string& Name) {
  TFindData data;
  data.FileAttributes = AttributesOf(Facts, Name);
  data.CreationTime = NsToFileTime(Facts.BornNs);
  data.LastAccessTime = NsToFileTime(Facts.AccessedNs);
  data.LastWriteTime = NsToFileTime(Facts.ModifiedNs);
  data.FileSize = Facts.Size;
  data.FileName = FromNativePath(Name);
  return data;
}

std::string ToNativePath(const UString& Path) {
  std::string out;
  AppendNativePath(Path, out);
  return out;
}

// Lenient: a byte sequence that is not UTF-8 becomes U+FFFD per bad byte run,
// so that a foreign name never stops a listing.
UString FromNativePath(const std::string& Path) {
  UString out;
  out.reserve(Path.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(Path.data());
  const int32_t high = int32_t(Path.size()) - 1;
  int32_t pos = 0;
  while (pos <= high) {
    // Runs of ASCII (most of any path or text) need no decoding.
    if (bytes[pos] < 0x80) {
      out += char16_t(bytes[pos++]);
      continue;
    }
    const int32_t c = core::DecodeUTF8Char(bytes, high, pos);
    if (c < 0 || c > 0x10FFFF) {
      out += u'\uFFFD';
      continue;
    }
    char16_t hi, lo;
    if (core::CodePointToUTF16(uint32_t(c), hi, lo) == 2) {
      out += hi;
      out += lo;
    } else {
      out += hi;
    }
  }
  return out;
}

// --- TFileAPI ------------------------------------------------------------------

UString TFileAPI::GetModuleFileName(THandle Module) {
  if (Module != 0) return {};
  return FromNativePath(platform::ExecutableFile());
}

UString TFileAPI::GetCommandLine() {
  UString line;
  for (const std::string& arg : platform::CommandLineArguments()) {
    if (!line.empty()) line += u' ';
    const UString a = FromNativePath(arg);
    line += (a.find(u' ') != UString::npos || a.empty()) ? u"\"" + a + u"\"" : a;
  }
  return line;
}

UString TFileAPI::GetCurrentDirectory() {
  UString dir = FromNativePath(platform::CurrentFolder());
  if (dir.size() > 32767) dir.resize(32767);
  return RemoveLongPathPrefix(dir, int32_t(dir.size()));
}

bool TFileAPI::SetCurrentDirectory(const UString& Path) {
  std::string native;
  return NativeName(Path, native) && platform::ChangeFolder(native);
}

THandle TFileAPI::FindFirstFile(const UString& Mask, TFindData& Data) {
  std::string native;
  if (!NativeName(Mask, native)) return INVALID_HANDLE_VALUE;
  const size_t slash = native.rfind('/');
  auto search = std::make_unique<TSearch>();
  search->Folder = slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
  const UString name = FromNativePath(slash == std::string::npos ? native : native.substr(slash + 1));
  if (name.empty()) {
    SetLastError(ENOENT);
    return INVALID_HANDLE_VALUE;
  }
  if (HasWildcards(name)) {
    std::vector<std::string> all;
    if (!platform::ListFolder(search->Folder.empty() ? "." : search->Folder, all))
      return INVALID_HANDLE_VALUE;
    for (std::string& entry : all)
      if (MatchesMask(FromNativePath(entry), name)) search->Names.push_back(std::move(entry));
  } else {
    platform::TFileFacts facts;
    if (!platform::GetFileFacts(native, facts)) return INVALID_HANDLE_VALUE;
    search->Names.push_back(native.substr(slash == std::string::npos ? 0 : slash + 1));
  }
  if (!NextEntry(*search, Data)) return INVALID_HANDLE_VALUE;
  return Searches().Add(std::move(search));
}

bool TFileAPI::FindNextFile(THandle Search, TFindData& Data) {
  TSearch* search = Searches().Find(Search);
  if (!search) {
    SetLastError(EBADF);
    return false;
  }
  return NextEntry(*search, Data);
}

bool TFileAPI::FindClose(THandle Search) {
  if (Searches().Remove(Search)) return true;
  SetLastError(EBADF);
  return false;
}

uint32_t TFileAPI::GetFileAttributes(const UString& Path) {
  // A plain local: file code also runs in static teardown, after a
  // thread's own buffers are gone.
  std::string native;
  platform::TFileFacts facts;
  // Attributes are flags: no birth time asked (a second system call per file).
  if (!NativeName(Path, native) || !platform::GetFileFacts(native, facts, false)) return INVALID_FILE_ATTRIBUTES;
  const size_t slash = native.find_last_not_of('/');
  const size_t start = slash == std::string::npos ? 0 : native.rfind('/', slash);
  return AttributesOf(facts, std::string_view(native).substr(start == std::string::npos ? 0 : start + 1));
}

bool TFileAPI::SetFileAttributes(const UString& Path, uint32_t Attributes) {
  std::string native;
  return NativeName(Path, native) &&
         platform::SetReadOnly(native, (Attributes & FILE_ATTRIBUTE_READONLY) != 0);
}

bool TFileAPI::CreateDirectory(const UString& Path, const void*) {
  std::string native;
  return NativeName(Path, native) && platform::MakeFolder(native);
}

bool TFileAPI::RemoveDirectory(const UString& Path) {
  std::string native;
  if (!NativeName(Path, native)) return false;
  // A link to a folder is removed as the link, never through it.
  platform::TFileFacts facts;
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (platform::GetFileFacts(native, facts) && facts.IsLink) {
    errno = ENOTDIR;
    return false;
  }
  return platform::RemoveFolder(native);
}

THandle TFileAPI::CreateFile(const UString& Path, uint32_t Access, uint32_t ShareMode, const void*,
                             uint32_t CreationDisposition, uint32_t, THandle) {
  uint32_t access = 0;
  if (Access & GENERIC_READ) access |= platform::faRead;
  if (Access & GENERIC_WRITE) access |= platform::faWrite;
  if (!access) access = platform::faRead;
  std::string native;
  if (!NativeName(Path, native)) return INVALID_HANDLE_VALUE;
  const int fd =
      platform::OpenFile(native, access, CreationOf(CreationDisposition), LockOf(Access, ShareMode));
  return fd < 0 ? INVALID_HANDLE_VALUE : THandle(fd);
}

int64_t TFileAPI::GetFileSize(THandle File) {
  SetLastError(0);
  return platform::FileSizeOf(Fd(File));
}

bool TFileAPI::CloseHandle(THandle Handle) {
  if (Fd(Handle) < 0) {
    SetLastError(EBADF);
    return false;
  }
  return platform::CloseFile(Fd(Handle));
}

bool TFileAPI::MoveFileEx(const UString& OldName, const UString& NewName, uint8_t Flags) {
  std::string from, to;
  if (!NativeName(OldName, from) || !NativeName(NewName, to) ||
      !platform::RenamePath(from, to, (Flags & MOVEFILE_REPLACE_EXISTING) != 0))
    return false;
  if (!(Flags & MOVEFILE_WRITE_THROUGH)) return true;
  // The rename is only durable once the folder's entries reach the device.
  const size_t slash = to.rfind('/');
  return platform::SyncFolder(slash == std::string::npos ? std::string(".") : to.substr(0, slash + 1));
}

bool TFileAPI::DeleteFile(const UString& Path) {
  std::string native;
  return NativeName(Path, native) && platform::RemoveFile(native);
}

bool TFileAPI::DeleteTree(const UString& Path) {
  std::string native;
  return NativeName(Path, native) && platform::RemoveFolderTree(native);
}

int32_t TFileAPI::GetFileVersion(const UString&) { return -1; }

bool TFileAPI::GetShortPathName(const UString& Path, std::string& Result) {
  Result = ToNativePath(Path);
  platform::TFileFacts facts;
  std::string native;
  return NativeName(Path, native) && platform::GetFileFacts(native, facts);
}

int64_t TFileAPI::SetFilePointer(THandle File, int64_t Distance, uint32_t MoveMethod) {
  SetLastError(0);
  return platform::SeekFile(Fd(File), Distance, int(MoveMethod));
}

bool TFileAPI::SetEndOfFile(THandle File) {
  const int64_t here = platform::SeekFile(Fd(File), 0, 1);
  return here >= 0 && platform::TruncateFile(Fd(File), here);
}

bool TFileAPI::ReadFile(THandle File, void* Buffer, uint32_t Count, uint32_t& Done) {
  const int64_t n = platform::ReadFull(Fd(File), Buffer, Count);
  Done = n < 0 ? 0 : uint32_t(n);
  return n >= 0;
}

bool TFileAPI::WriteFile(THandle File, const void* Buffer, uint32_t Count, uint32_t& Done) {
  const int64_t n = platform::WriteFull(Fd(File), Buffer, Count);
  Done = uint32_t(n);
  // Some bytes and then an error is a short count; the next call reports the error.
  return n == Count || n > 0;
}

bool TFileAPI::FlushFileBuffers(THandle File) { return platform::SyncFile(Fd(File)); }

TFileAPI* FileAPI() {
  std::lock_guard lock(InstallMutex());
  if (g_InstalledReleased) return LateApi();
  return Installed().Api.Get();
}

XYL_DECLARE_HOOK(g_FileAPIHook, "os::InstallFileAPI");
void InstallFileAPI(core::TRef<TFileAPI> Api) {
  if (Api) g_FileAPIHook.MarkInstalled();
  std::lock_guard lock(InstallMutex());
  if (g_InstalledReleased) return;  // the process is ending
  Installed().Api = Api ? std::move(Api) : core::New<TFileAPI>();
}

}  // namespace os
