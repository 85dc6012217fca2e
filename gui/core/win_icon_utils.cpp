#include "gui/core/win_icon_utils.h"

#include <sys/stat.h>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/utf8.h"
#include "graphics/raster/ico_file.h"
#include "gui/core/icon_theme.h"
#include "ini/ini_document.h"
#include "os/file_api.h"
#include "os/path_strings.h"
#include "os/special_folders.h"

// Keeps this unit (and so the installed object) in every program that links the library.
extern "C" void xyl_gui_win_icon_utils_unit() {}

namespace gui {

namespace {

constexpr char16_t kLibrary[] = u"%SystemRoot%\\system32\\imageres.dll,";
constexpr int64_t kMaxDirectoryFile = 64 * 1024;

core::UString SystemIcon(int32_t Id) { return core::UString(kLibrary) + u"-" + core::UTF8ToUTF16(std::to_string(Id)); }

bool StatPath(const core::UString& Path, struct stat& St) { return ::stat(os::ToNativePath(Path).c_str(), &St) == 0; }

core::UString WithoutTrailingSlash(core::UString Path) {
  while (Path.size() > 1 && (Path.back() == u'/' || Path.back() == u'\\')) Path.pop_back();
  return Path;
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
    const core::UString folder = WithoutTrailingSlash(os::FromNativePath(os::ToNativePath(os::GetSpecialFolder(f.Csidl, false))));
    if (!folder.empty() && folder == path) return FindThemeIcon(f.Icon, 48);
  }
  return {};
}

// Icon and Name of the folder's ".directory" file ("Desktop Entry" section).
bool ReadDirectoryFile(const core::UString& Folder, core::UString& Icon, core::UString& Name) {
  const core::UString file = os::JoinPath(Folder, u".directory");
  struct stat st {};
  if (!StatPath(file, st) || !S_ISREG(st.st_mode) || st.st_size > kMaxDirectoryFile) return false;
  auto doc = core::New<ini::TIniFile>();
  if (!doc->LoadFromFile(file)) return false;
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

}  // namespace

void TWinIconUtils::GetDialogIconLocation(core::UString& Location, TDlgIconType Kind) {
  static constexpr int32_t kIds[] = {98, 84, 99, 81};
  Location.clear();
  if (Kind == 0) return;
  XYL_ASSERT(Kind >= 1 && Kind <= 4, "Unknown TDlgIconType");
  Location = SystemIcon(kIds[Kind - 1]);
}

void TWinIconUtils::GetPathIconLocation(core::UString& Location, const core::UString& Path) {
  Location.clear();
  struct stat st {};
  const bool found = !Path.empty() && StatPath(Path, st);
  if (found && S_ISDIR(st.st_mode)) {
    if (WithoutTrailingSlash(os::FromNativePath(os::ToNativePath(Path))) == u"/") {
      Location = SystemIcon(36);
      return;
    }
    GetFolderIconLocation(Path, Location);
    return;
  }
  const core::UString ext = os::ExtractFileExt(Path);
  if (IsExecutableName(Path) || raster::IsIconFileName(ext)) {
    Location = found ? Path : SystemIcon(15);
    return;
  }
  GetFileIconLocation(Location, Path);
}

bool TWinIconUtils::GetFolderIconLocation(const core::UString& Path, core::UString& Location) {
  core::UString name;
  return GetFolderInfo(Path, Location, name);
}

bool TWinIconUtils::GetFolderInfo(const core::UString& Path, core::UString& Location, core::UString& DisplayName) {
  DisplayName.clear();
  Location = kStandardFolderIconLocation;
  struct stat st {};
  if (Path.empty() || !StatPath(Path, st) || !S_ISDIR(st.st_mode)) return false;
  core::UString icon;
  ReadDirectoryFile(Path, icon, DisplayName);
  if (icon.empty()) icon = SpecialFolderIcon(Path);
  if (!icon.empty()) Location = icon;
  return Location != kStandardFolderIconLocation;
}

void TWinIconUtils::GetFileIconLocation(core::UString& Location, const core::UString& Path) {
  for (const std::string& name : MimeIconNames(MimeTypeOfName(os::ExtractLastPathElement(Path)))) {
    Location = FindThemeIcon(name, 48);
    if (!Location.empty()) return;
  }
  Location = SystemIcon(2);
}

core::TRef<raster::TImage> TWinIconUtils::GetIconImage(const core::UString& Path, int32_t Width, int32_t Height) {
  core::UString location;
  GetPathIconLocation(location, Path);
  if (core::TRef<raster::TImage> image = LoadIconAtLocation(location, Width, Height)) return image;
  return LoadIconAtLocation(SystemIcon(2), Width, Height);
}

void StartWinIconUtilsUnit() {
  SetIconUtilsFactory([]() -> core::TRef<TIconUtils> { return core::New<TWinIconUtils>(); });
}

namespace {
const bool kStarted = (StartWinIconUtilsUnit(), true);
}  // namespace

}  // namespace gui
