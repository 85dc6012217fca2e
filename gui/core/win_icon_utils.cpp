#include "gui/core/win_icon_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "core/byte_string.h"
#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/stream.h"
#include "core/utf8.h"
#include "graphics/raster/ico_file.h"
#include "graphics/raster/pe_resources.h"
#include "gui/core/icon_theme.h"
#include "os/drives.h"
#include "os/file_api.h"
#include "os/folder_operations.h"
#include "os/path_macros.h"
#include "os/path_strings.h"
#include "os/special_folders.h"

namespace gui {

namespace {

constexpr char16_t kSystemFolder[] = u"%SystemRoot%\\system32\\";
constexpr char16_t kShellClassInfo[] = u".ShellClassInfo";
// Largest program or library whose string table is read for a folder name.
constexpr int64_t kMaxStringTableFile = 16 << 20;
// Largest string table block read (16 strings of at most 65535 characters).
constexpr uint32_t kMaxStringBlock = 16 * (2 + 2 * 65535);

bool StatPath(const core::UString& Path, struct stat& St) { return ::stat(os::ToNativePath(Path).c_str(), &St) == 0; }

core::UString WithoutTrailingSlash(core::UString Path) {
  while (Path.size() > 1 && (Path.back() == u'/' || Path.back() == u'\\')) Path.pop_back();
  return Path;
}

// The bytes of Path when it is a regular file of at most Cap bytes (checked
// on the open file, which opening never blocks on, so a FIFO or a device put
// in its place is refused too).
bool ReadRegularFile(const core::UString& Path, int64_t Cap, std::string& Bytes) {
  Bytes.clear();
  if (Path.empty() || Path.find(u'\0') != core::UString::npos) return false;
  const int fd = ::open(os::ToNativePath(Path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= Cap;
  if (ok) {
    // Reads at most Cap + 1 bytes: a file that grew meanwhile is refused.
    Bytes.resize(size_t(Cap) + 1);
    size_t got = 0;
    while (got < Bytes.size()) {
      const ssize_t n = ::read(fd, Bytes.data() + got, Bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      got += size_t(n);
    }
    ok = ok && got <= size_t(Cap);
    Bytes.resize(ok ? got : 0);
  }
  ::close(fd);
  return ok;
}

core::TRef<ini::TIniFile> LoadFolderInfoFile(const core::UString& File) {
  std::string bytes;
  if (!ReadRegularFile(File, kMaxFolderInfoFile, bytes)) return nullptr;
  // Read as a text file is: by its mark UTF-8 or UTF-16 LE (what the other
  // system writes for names beyond ASCII), else UTF-8 or the ANSI code page.
  auto text = core::New<core::TStringStream>(std::move(bytes));
  auto doc = core::New<ini::TIniFile>();
  if (!doc->LoadFromStream(text.Get())) return nullptr;
  return doc;
}

// The theme icons of the user's special folders.
core::UString SpecialFolderIcon(const core::UString& Path) {
  static constexpr struct {
    int32_t Csidl;
    const char* Icon;
  } kFolders[] = {{os::CSIDL_PERSONAL, "folder-documents"},
                  {os::CSIDL_MYPICTURES, "folder-pictures"},
                  {os::CSIDL_MYMUSIC, "folder-music"},
                  {os::CSIDL_MYVIDEO, "folder-videos"}};
  const core::UString path = WithoutTrailingSlash(os::FromNativePath(os::ToNativePath(Path)));
  for (const auto& f : kFolders) {
    const core::UString folder =
        WithoutTrailingSlash(os::FromNativePath(os::ToNativePath(os::GetSpecialFolder(f.Csidl, false))));
    if (!folder.empty() && folder == path) return FindThemeIcon(f.Icon, 48);
  }
  return {};
}

// Icon and Name of the folder's ".directory" file ("Desktop Entry" section);
// an icon named by path must be a regular file.
bool ReadDirectoryFile(const core::UString& Folder, core::UString& Icon, core::UString& Name) {
  core::TRef<ini::TIniFile> doc = LoadFolderInfoFile(os::JoinPath(Folder, u".directory"));
  if (!doc) return false;
  const core::UString icon = doc->ReadString(u"Desktop Entry", u"Icon", u"");
  Name = doc->ReadString(u"Desktop Entry", u"Name", u"");
  if (icon.empty() || icon.size() > 4096) return true;
  if (icon[0] == u'/') {
    struct stat ist {};
    if (StatPath(icon, ist) && S_ISREG(ist.st_mode)) Icon = icon;
  } else {
    Icon = FindThemeIcon(core::UTF16ToUTF8(icon), 48);
  }
  return true;
}

// The desktop's own folder icon and name: ".directory", then the special folders.
bool DesktopFolderIcon(const core::UString& Path, core::UString& Icon, core::UString& Name) {
  struct stat st {};
  if (Path.empty() || !StatPath(Path, st) || !S_ISDIR(st.st_mode)) return false;
  ReadDirectoryFile(Path, Icon, Name);
  if (Icon.empty()) Icon = SpecialFolderIcon(Path);
  return !Icon.empty();
}

// --- The file-type cache -----------------------------------------------------------

class TFileTypeCache {
 public:
  bool Find(const core::TByteString& Key, const core::UString& Ext, core::UString& Location) {
    std::lock_guard<std::mutex> guard(Lock_);
    for (int32_t i = Heads_[Bucket(Key)]; i; i = Entries_[size_t(i - 1)].Next + 1) {
      const TEntry& entry = Entries_[size_t(i - 1)];
      if (entry.Key.CompareText(Ext) == 0) {
        Location = entry.Location;
        return true;
      }
    }
    return false;
  }
  // New entries go first in their bucket, so a later insertion of the same key wins.
  void Add(const core::TByteString& Key, const core::UString& Location) {
    std::lock_guard<std::mutex> guard(Lock_);
    if (Entries_.size() == Entries_.capacity()) {
      const size_t grown = Entries_.empty() ? 64 : Entries_.capacity() * 2;
      XYL_ASSERT(grown > Entries_.size() && grown <= size_t(INT32_MAX), "");
      Entries_.reserve(grown);
    }
    const uint32_t bucket = Bucket(Key);
    Entries_.push_back({Key, Location, Heads_[bucket] - 1});
    Heads_[bucket] = int32_t(Entries_.size());
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(Lock_);
    Entries_.clear();
    std::fill(std::begin(Heads_), std::end(Heads_), 0);
  }

 private:
  struct TEntry {
    core::TByteString Key;
    core::UString Location;
    int32_t Next;  // index of the next entry of the bucket, -1 at the end
  };
  static uint32_t Bucket(const core::TByteString& Key) { return uint32_t(Key.HashCodeIgnoreCase()) & 4095; }
  std::mutex Lock_;
  std::vector<TEntry> Entries_;
  int32_t Heads_[4096] = {};  // entry index + 1; 0 empty
};

TFileTypeCache& FileTypeCache() {
  static TFileTypeCache* cache = new TFileTypeCache;  // asked until the very end
  return *cache;
}

bool IsOwnIconExtension(const core::UString& Ext) {
  return core::SameText(Ext, u".exe") || core::SameText(Ext, u".scr") || raster::IsIconFileName(Ext);
}

// "%SystemRoot%\system32\" when the system drive is named so, for the file
// part of a location; the icon index kept.
core::UString NormaliseLocation(const core::UString& Location) {
  const size_t comma = Location.rfind(u',');
  if (comma == core::UString::npos) return NormaliseIconFile(Location);
  return NormaliseIconFile(Location.substr(0, comma)) + Location.substr(comma);
}

}  // namespace

// --- Unit-level functions ------------------------------------------------------------

core::UString SystemIconLocation(int32_t Id) {
  return u"%SystemRoot%\\system32\\imageres.dll," + core::UTF8ToUTF16(std::to_string(Id));
}

core::UString GetDriveIconLocation(const core::UString& Root) {
  if (os::GetPathRootLength(Root) >= 5) return SystemIconLocation(-143);
  const core::UString root = os::IncludeTrailingBackslash(os::FromNativePath(os::ToNativePath(Root)));
  switch (os::DriveAPI()->GetDriveType(root)) {
    case 0:
      return SystemIconLocation(-75);
    case os::dkRemovable:
      return SystemIconLocation(-35);
    case os::dkFixed:
      return SystemIconLocation(root == u"/" ? -36 : -32);
    case os::dkRemote:
      return SystemIconLocation(-33);
    case os::dkCDRom:
      return SystemIconLocation(-30);
    case os::dkRamDisk:
      return SystemIconLocation(-34);
    default:
      return SystemIconLocation(-32);
  }
}

core::TRef<ini::TIniFile> LoadDesktopIni(const core::UString& Folder) {
  return LoadFolderInfoFile(os::JoinPath(Folder, u"desktop.ini"));
}

bool HasDesktopIni(const core::UString& Path, core::TRef<ini::TIniFile>& Ini) {
  Ini = nullptr;
  uint16_t attributes = 0;
  if (Path.empty() || !os::FileGetAttrQuiet(Path, attributes)) return false;
  if (!(attributes & os::FILE_ATTRIBUTE_DIRECTORY) || !(attributes & CustomFolderMask)) return false;
  Ini = LoadDesktopIni(Path);
  return bool(Ini);
}

core::UString IconFromDesktopIni(ini::TIniFile* Ini) {
  if (!Ini) return {};
  core::UString value = Ini->ReadString(kShellClassInfo, u"IconResource", u"");
  if (!value.empty()) return value;
  value = Ini->ReadString(kShellClassInfo, u"IconFile", u"");
  if (!value.empty()) {
    const core::UString index = Ini->ReadString(kShellClassInfo, u"IconIndex", u"");
    return index.empty() ? value : value + u"," + index;
  }
  const core::UString clsid = Ini->ReadString(kShellClassInfo, u"CLSID", u"");
  if (clsid.empty()) return {};
  core::TRef<TRegistry> registry = CreateRegistry();
  core::UString icon;
  if (RegOpen(registry.Get(), HKEY_CLASSES_ROOT, u"\\CLSID\\" + clsid + u"\\DefaultIcon", 0))
    registry->ReadStringDef(icon, u"", u"");
  return icon;
}

bool ReadPEStringResource(const core::UString& File, uint32_t Id, core::UString& Text) {
  Text.clear();
  if (Id > 0xFFFF) return false;
  std::string bytes;
  if (!ReadRegularFile(File, kMaxStringTableFile, bytes)) return false;
  auto stream = core::New<core::TStringStream>(std::move(bytes));
  return ReadPEStringResource(stream.Get(), Id, Text);
}

bool ReadPEStringResource(core::TStream* Stream, uint32_t Id, core::UString& Text) {
  Text.clear();
  if (!Stream || Id > 0xFFFF) return false;
  core::TStream* stream = Stream;
  stream->SetPosition(0);
  auto list = core::New<raster::TPEResourceList>();
  if (!list->Load(stream)) return false;
  // Strings come in blocks of 16, block N + 1 holding ids 16 N .. 16 N + 15.
  raster::TPEResourceItem* block = list->FindItem(u"6", core::UTF8ToUTF16(std::to_string(Id / 16 + 1)));
  if (!block || block->Size > kMaxStringBlock) return false;
  stream->SetPosition(block->DataPosition);
  int64_t left = block->Size;
  for (uint32_t i = 0; i <= Id % 16; ++i) {
    if (left < 2 || stream->GetSize() - stream->GetPosition() < 2) return false;
    const uint16_t length = stream->ReadWord();
    left -= 2;
    if (int64_t(length) * 2 > left || stream->GetSize() - stream->GetPosition() < int64_t(length) * 2) return false;
    if (i == Id % 16) {
      Text.resize(length);
      for (uint16_t c = 0; c < length; ++c) Text[c] = char16_t(stream->ReadWord());
      return length > 0;
    }
    stream->SetPosition(stream->GetPosition() + int64_t(length) * 2);
    left -= int64_t(length) * 2;
  }
  return false;
}

core::UString GetLocalizedFolderName(ini::TIniFile* Ini) {
  if (!Ini) return {};
  const core::UString value = Ini->ReadString(kShellClassInfo, u"LocalizedResourceName", u"");
  if (value.empty() || value[0] != u'@') return value;
  // "@file,-id": exactly two parts.
  const core::UString rest = value.substr(1);
  const size_t comma = rest.find(u',');
  if (comma == core::UString::npos || rest.find(u',', comma + 1) != core::UString::npos) return {};
  const core::UString idText = rest.substr(comma + 1);
  if (idText.size() < 2 || idText.size() > 6 || idText[0] != u'-') return {};
  uint32_t id = 0;
  for (size_t i = 1; i < idText.size(); ++i) {
    if (idText[i] < u'0' || idText[i] > u'9') return {};
    id = id * 10 + uint32_t(idText[i] - u'0');
  }
  if (id == 0) return {};
  const core::UString file = os::ExpandPath(rest.substr(0, comma));
  core::UString name;
  ReadPEStringResource(file, id, name);
  return name;
}

core::UString ReadDefaultIcon(HKEY RootKey, const core::UString& Prefix, const core::UString& Name) {
  core::TRef<TRegistry> registry = CreateRegistry();
  if (!RegOpen(registry.Get(), RootKey, Prefix + os::ExtractFileExt(Name), 0)) return {};
  core::UString className;
  registry->ReadStringDef(className, u"", u"");
  RegClose(registry.Get());
  if (className.empty()) className = Name;
  if (!RegOpen(registry.Get(), RootKey, Prefix + className + u"\\DefaultIcon", 0)) return {};
  core::UString icon;
  registry->ReadStringDef(icon, u"", u"");
  return icon;
}

core::UString NormaliseIconFile(const core::UString& Text) {
  core::UString file = Text;
  if (file.size() > 1 && file.front() == u'"' && file.back() == u'"') file = file.substr(1, file.size() - 2);
  if (file.find(u'\\') == core::UString::npos && file.find(u'/') == core::UString::npos) file = kSystemFolder + file;
  return file;
}

void ResetFileTypeIconCache() { FileTypeCache().Clear(); }

// --- TWinIconUtils ---------------------------------------------------------------------

void TWinIconUtils::GetDialogIconLocation(core::UString& Location, TDlgIconType Kind) {
  static constexpr int32_t kIds[] = {-98, -84, -99, -81};
  Location.clear();
  if (Kind == 0) return;
  XYL_ASSERT(Kind >= 1 && Kind <= 4, "Unknown TDlgIconType");
  Location = SystemIconLocation(kIds[Kind - 1]);
}

void TWinIconUtils::GetPathIconLocation(core::UString& Location, const core::UString& Path) {
  Location.clear();
  if (!Path.empty() && os::IsRootFolder(Path)) {
    Location = GetDriveIconLocation(Path);
    return;
  }
  // One status call: whether the path is there and a folder (a link counts
  // as what it leads to) is all a file's icon needs; folders read their
  // attributes again for desktop.ini.
  struct stat st {};
  const std::string native = os::ToNativePath(Path);
  // A dangling link is still there (its own attributes can be read).
  const bool found = !Path.empty() && Path.find(u'\0') == core::UString::npos &&
                     (::stat(native.c_str(), &st) == 0 || ::lstat(native.c_str(), &st) == 0);
  if (found && S_ISDIR(st.st_mode)) {
    GetFolderIconLocation(Path, Location);
    return;
  }
  const core::UString ext = os::ExtractFileExt(Path);
  if (IsOwnIconExtension(ext)) {
    Location = found ? Path : SystemIconLocation(-15);
    return;
  }
  Location = GetFileTypeIconLocation(ext);
  if (Location.empty()) Location = SystemIconLocation(-2);
}

namespace {

// The folder's icon location, and with DisplayName its name (a localised
// name is read from a program's string table only when asked for).
bool FolderIconAndName(const core::UString& Path, core::UString& Location, core::UString* DisplayName) {
  if (DisplayName) DisplayName->clear();
  Location = kStandardFolderIconLocation;
  if (Path.empty()) return false;
  if (os::IsRootFolder(Path)) {
    Location = GetDriveIconLocation(Path);
    return Location != kStandardFolderIconLocation;
  }
  core::TRef<ini::TIniFile> ini;
  if (HasDesktopIni(Path, ini)) {
    if (DisplayName) *DisplayName = GetLocalizedFolderName(ini.Get());
    const core::UString icon = IconFromDesktopIni(ini.Get());
    if (!icon.empty()) {
      Location = icon;
      return Location != kStandardFolderIconLocation;
    }
  }
  core::UString icon, name;
  if (DesktopFolderIcon(Path, icon, name)) Location = icon;
  if (DisplayName && DisplayName->empty()) *DisplayName = name;
  return Location != kStandardFolderIconLocation;
}

}  // namespace

bool TWinIconUtils::GetFolderIconLocation(const core::UString& Path, core::UString& Location) {
  return FolderIconAndName(Path, Location, nullptr);
}

bool TWinIconUtils::GetFolderInfo(const core::UString& Path, core::UString& Location, core::UString& DisplayName) {
  return FolderIconAndName(Path, Location, &DisplayName);
}

core::UString TWinIconUtils::GetFileTypeIconLocation(const core::UString& Extension) {
  const core::UString ext = Extension.size() > 1 && Extension[0] == u'.' &&
                                    Extension.find_first_of(u"/\\") == core::UString::npos
                                ? Extension
                                : os::ExtractFileExt(Extension);
  if (ext.empty()) return {};
  const core::TByteString key = core::TByteString::FromString(core::UTF16ToUTF8(ext));
  core::UString location;
  if (FileTypeCache().Find(key, ext, location)) return location;
  if (core::SameText(ext, u".exe")) return SystemIconLocation(-15);
  location = ReadDefaultIcon(HKEY_CLASSES_ROOT, u"\\", ext);
  if (location.empty()) location = ReadDefaultIcon(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Classes\\", ext);
  if (location.size() <= 1) return location;
  location = NormaliseLocation(location);
  FileTypeCache().Add(key, location);
  return location;
}

void TWinIconUtils::GetFileIconLocation(core::UString& Location, const core::UString& Path) {
  Location = GetFileTypeIconLocation(Path);
  if (Location.empty()) Location = SystemIconLocation(-2);
}

core::TRef<raster::TImage> TWinIconUtils::LoadIconBitmap(const core::UString& Location, int32_t Width,
                                                         int32_t Height) {
  if (Width < 1 || Height < 1) return nullptr;
  if (core::TRef<raster::TImage> image = LoadIconAtLocation(Location, Width, Height)) return image;
  if (Location.find(u',') == core::UString::npos) {
    core::TRef<raster::TImage> image;
    if (IsExecutableName(Location))
      image = LoadIconAtLocation(SystemIconLocation(-15), Width, Height);
    else if (IsLibraryName(Location))
      image = LoadIconAtLocation(Location + u",0", Width, Height);
    if (image) return image;
  }
  return LoadIconAtLocation(SystemIconLocation(-2), Width, Height);
}

core::TRef<raster::TImage> TWinIconUtils::GetIconImage(const core::UString& Path, int32_t Width, int32_t Height) {
  core::UString location;
  GetPathIconLocation(location, Path);
  return LoadIconBitmap(location, Width, Height);
}

// --- Shortcuts ---------------------------------------------------------------------------

core::UString GetPathIconLocation(const core::UString& Path) {
  core::UString location;
  GetIconUtils()->GetPathIconLocation(location, Path);
  return location;
}

core::UString GetPathFileTypeIconLocation(const core::UString& Path) {
  core::UString location;
  GetIconUtils()->GetFileIconLocation(location, Path);
  return location;
}

core::TRef<raster::TImage> LoadPathIcon(const core::UString& Path, int32_t Width, int32_t Height) {
  if (Width < 1 || Height < 1) return nullptr;
  for (const core::UString& location : {GetPathIconLocation(Path), GetPathFileTypeIconLocation(Path)})
    if (core::TRef<raster::TImage> image = LoadIconAtLocation(location, Width, Height))
      return ResampleIconImage(image.Get(), Width, Height);
  return nullptr;
}

void MakeFileIconRecord(TFileIconRecord& Record, const core::UString& Path, int32_t Width, int32_t Height) {
  Record = {};
  core::TRef<raster::TImage> image = GetFileIconBitmap(Path, false, Width, Height);
  if (!image || !image->GetBitmap()) return;
  Record.Width = Width > 0 ? Width : image->GetBitmap()->Width();
  Record.Height = Height > 0 ? Height : image->GetBitmap()->Height();
  Record.Image = std::move(image);
}

bool GetFolderDisplayName(const core::UString& Path, core::UString& Name) {
  core::UString location;
  GetIconUtils()->GetFolderInfo(Path, location, Name);
  if (!Name.empty()) return true;
  Name = os::ExtractLastPathElement(Path);
  return false;
}

void StartWinIconUtilsUnit() {
  SetIconUtilsFactory([]() -> core::TRef<TIconUtils> { return core::New<TWinIconUtils>(); });
}

}  // namespace gui
