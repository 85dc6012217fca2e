#include "os/file_existence.h"

#include <climits>
#include <functional>
#include <typeinfo>

#include "os/file_api.h"
#include "os/folder_operations.h"
#include "platform/kernel/file_io.h"

namespace os {

namespace {

constexpr int32_t kChecksBeforeReading = 8;
constexpr int32_t kMostReading = 8;
// A listing record takes about 32 bytes, and reading one costs a sixth of a
// check or less: each check lets 16 more be read, a part at a time.
constexpr int32_t kBytesPerCheck = 16 * 32;
constexpr int32_t kPartBytes = 4096;

uint64_t NameHash(std::string_view Name) { return std::hash<std::string_view>()(Name); }

bool IsDotName(std::string_view Name) { return Name == "." || Name == ".."; }

// The listing reads the disk itself: only the system's own file API agrees
// with it.
bool SystemFileApi() {
  const TFileAPI* Api = FileAPI();
  return typeid(*Api) == typeid(TFileAPI);
}

}  // namespace

void TFileExistence::TFolder::Index() {
  size_t Size = 16;
  while (Size < Names.size() * 2) Size *= 2;
  Table.assign(Size, 0);
  for (size_t I = 0; I < Names.size(); ++I) {
    const uint64_t Hash = NameHash(Names[I]);
    size_t Slot = size_t(Hash) & (Size - 1);
    while (Table[Slot] != 0) Slot = (Slot + 1) & (Size - 1);
    Table[Slot] = (Hash & ~uint64_t(0xFFFFFFFF)) | uint64_t(I + 1);
  }
}

TFileExistence::TAnswer TFileExistence::TFolder::Lookup(std::string_view Name) const {
  if (Table.empty()) return TAnswer::Ask;
  const uint64_t Hash = NameHash(Name);
  const size_t Mask = Table.size() - 1;
  for (size_t Slot = size_t(Hash) & Mask; Table[Slot] != 0; Slot = (Slot + 1) & Mask) {
    const uint64_t Held = Table[Slot];
    if ((Held ^ Hash) >> 32) continue;
    const size_t I = size_t(Held & 0xFFFFFFFF) - 1;
    if (Names[I] == Name) return IsFile[I] ? TAnswer::File : TAnswer::NoFile;
  }
  return TAnswer::Ask;
}

TFileExistence::TFolder& TFileExistence::FolderOf(std::string_view Folder) {
  // The names of a pass mostly come folder after folder.
  if (LastFolder_ && LastFolderName_ == Folder) return *LastFolder_;
  LastFolderName_.assign(Folder);
  LastFolder_ = &Folders_[LastFolderName_];
  return *LastFolder_;
}

bool TFileExistence::AskSystem(const UString& Path) {
  ++SystemChecks_;
  return os::FileExists(Path);
}

TFileExistence::~TFileExistence() {
  for (auto& [Name, F] : Folders_) StopReading(F);
}

void TFileExistence::StopReading(TFolder& F) {
  if (F.Fd < 0) return;
  platform::CloseFile(F.Fd);
  F.Fd = -1;
  --Reading_;
}

void TFileExistence::ReadOn(const std::string& Folder, TFolder& F) {
  if (F.Fd < 0) {
    if (Reading_ >= kMostReading) return;
    F.Fd = platform::OpenFolderAt(platform::kCurrentFolder, Folder, true);
    if (F.Fd < 0) {
      F.Unreadable = true;
      return;
    }
    ++Reading_;
  }
  std::vector<platform::TListedName> Part;
  while (F.Credit >= kPartBytes) {
    F.Credit -= kPartBytes;
    Part.clear();
    const int More = platform::ReadFolderKinds(F.Fd, size_t(kPartBytes), Part);
    for (platform::TListedName& E : Part) {
      if (E.Kind == platform::TListedKind::Unknown) continue;
      F.Names.push_back(std::move(E.Name));
      F.IsFile.push_back(E.Kind == platform::TListedKind::File);
    }
    if (More > 0) continue;
    StopReading(F);
    if (More < 0) {
      F.Unreadable = true;
      F.Names.clear();
      F.IsFile.clear();
      return;
    }
    F.Index();
    F.Listed = true;
    ++ListedFolders_;
    return;
  }
}

bool TFileExistence::FileExists(const UString& Path) {
  if (Path.empty() || HoldsNul(Path) || !SystemFileApi()) return AskSystem(Path);
  // The name as the system is handed it (separators and prefixes as the
  // file API takes them).
  const std::string Native = ToNativePath(Path);
  const size_t Slash = Native.rfind('/');
  // A listing may hold a name whose whole path is longer than the system
  // takes: the system finds no file by it, so neither may the listing.
  if (Native.empty() || Native[0] != '/' || Slash == std::string::npos || Native.size() >= size_t(PATH_MAX))
    return AskSystem(Path);
  const std::string_view Name = std::string_view(Native).substr(Slash + 1);
  if (Name.empty() || IsDotName(Name)) return AskSystem(Path);
  const std::string_view FolderName = Slash == 0 ? std::string_view("/") : std::string_view(Native).substr(0, Slash);
  TFolder& F = FolderOf(FolderName);
  if (F.Listed) {
    const TAnswer A = F.Lookup(Name);
    return A == TAnswer::Ask ? AskSystem(Path) : A == TAnswer::File;
  }
  const bool Exists = AskSystem(Path);
  F.Searchable |= Exists;
  ++F.Checks;
  if (F.Searchable && !F.Unreadable) {
    F.Credit += kBytesPerCheck;
    if (F.Checks >= kChecksBeforeReading && F.Credit >= kPartBytes) ReadOn(LastFolderName_, F);
  }
  return Exists;
}

}  // namespace os
