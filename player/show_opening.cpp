#include "player/show_opening.h"

#include <algorithm>
#include <string>

#include "core/byte_string_lists.h"
#include "effects/resource_links.h"
#include "engine/show_color_management.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "player/packed_file_source.h"
#include "project/container/xyl_unpack.h"
#include "scene/library_macros.h"

namespace player {

namespace {

constexpr char16_t kPathModifiers[] = u"PathModifiers";
constexpr char16_t kRunningProgramLink[] = u"/proc/self/exe";

// The file a show path stands for: the running program's own file for its
// /proc link (the link itself lies in /proc/self/, not beside the show).
UString ShowFileName(const UString& Path) { return Path == kRunningProgramLink ? os::ExeName() : Path; }

struct TRememberedProject {
  UString ExecutableName;
  UString ProjectFile;
};

TRememberedProject& Remembered() {
  static TRememberedProject* remembered = new TRememberedProject;
  return *remembered;
}

UString Indexed(const char16_t* Key, int32_t I) {
  UString key(Key);
  const std::string digits = std::to_string(I);
  key.append(digits.begin(), digits.end());
  return key;
}

// [PathModifiers] "Count" entries of "Env<i>" (the macro), "Path<i>" (its
// folder) and "Def<i>" (accept a missing file) become the macro table.
void InstallPathModifiers(ini::TIniFile* Ini) {
  ini::TIniSection* section = Ini->FindSection(kPathModifiers);
  if (!section) return;
  const int32_t count = std::clamp(Ini->ReadInteger(kPathModifiers, u"Count", 0), 0, MaxPathModifiers);
  scene::TLibraryMacroList list;
  for (int32_t i = 0; i < count; ++i) {
    // A project's folders are taken literally: no environment text of it is
    // expanded.
    scene::AddLibraryMacro(list, Ini->ReadString(kPathModifiers, Indexed(u"Env", i), UString()),
                           Ini->ReadString(kPathModifiers, Indexed(u"Path", i), UString()),
                           Ini->ReadBool(kPathModifiers, Indexed(u"Def", i), false), false);
  }
  scene::SetLibraryMacros(list);
}

void InstallStorePaths(ini::TIniFile* Ini) {
  const UString stores = Ini->ReadString(kPathModifiers, u"storepaths", UString());
  // The player writes into none of them.
  effects::SetVirtualResourceFolders(core::TCommaList::SplitStr(stores, '|'), -1);
}

}  // namespace

void SetRememberedProject(const UString& ExecutableName, const UString& ProjectFile) {
  Remembered() = {ExecutableName, ProjectFile};
}

core::TRef<scene::TFileAccessor> OpenContainerSource(const UString& Path, UString& Message) {
  auto reader = core::New<project::TXylUnpack>(Path);
  if (!reader->IsOpen()) {
    Message = reader->ErrorText();
    return nullptr;
  }
  Message.clear();
  auto source = core::New<TPackedFileSource>(reader.Detach(), true);
  return core::New<scene::TFileAccessor>(source.Get());
}

core::TRef<scene::TFileAccessor> CreateProjectAccessor() {
  auto source = core::New<engine::TMappedFileSource>();
  return core::New<scene::TFileAccessor>(source.Get());
}

core::TRef<engine::TXylShowLocator> OpenShowFromExecutable(const UString& Path, UString& Message) {
  const TRememberedProject remembered = Remembered();
  const UString showFile = ShowFileName(Path);
  if (!remembered.ProjectFile.empty() && os::SameFileName(showFile, remembered.ExecutableName)) {
    Message.clear();
    return OpenShowFromProject(remembered.ProjectFile);
  }
  core::TRef<scene::TFileAccessor> accessor = OpenContainerSource(Path, Message);
  if (!accessor) return nullptr;
  // Read through Path (the link keeps reading the running file even when
  // it is renamed); names resolve beside the file it is.
  accessor->ProjectFolder = os::ExtractParentPath(showFile, true);
  auto locator = core::New<engine::TXylShowLocator>(accessor.Get(), true, kShowProjectName);
  if (!locator->Ini()) {
    Message = kErrorExecutableOpen;
    return nullptr;
  }
  locator->FromContainer = true;
  // A built show carries the conversion of each of its pictures' profiles
  // into the profile it was made for; a profile without one (the pictures
  // that need none) is drawn as decoded, as the show's video export draws it.
  locator->HasEmbeddedTransforms = true;
  return locator;
}

core::TRef<engine::TXylShowLocator> OpenShowFromProject(const UString& Path) {
  core::TRef<scene::TFileAccessor> accessor = CreateProjectAccessor();
  auto locator = core::New<engine::TXylShowLocator>(accessor.Get(), true, Path);
  ini::TIniFile* ini = locator->Ini();
  if (!ini) return nullptr;
  // Relative names resolve as they will beside the built executable.
  accessor->ProjectFolder = os::ExtractParentPath(ini->ReadString(u"Main", u"opt_exefn", UString()), true);
  InstallPathModifiers(ini);
  InstallStorePaths(ini);
  return locator;
}

void MakeShowCurrent(core::TRef<engine::TXylShowLocator> Show) {
  if (engine::CurrentLocator()) engine::PopLocator();
  if (Show) engine::PushLocator(Show.Detach());
}

}  // namespace player
