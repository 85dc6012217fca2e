/*
 * Builds the table that maps the macros "%styles%", "%effects%" and "%store%" to folders, and the
 * chain of folders for virtual resources. One builder serves a loaded project, the other a bare
 * document; both read the program's folders once, fill a local list in order, hand it over whole
 * and then install the chain. An unknown folder travels as an empty text and is dropped on its way
 * into the list.
 */
#include "project/path_macros.h"

#include <mutex>
#include <optional>

#include "core/byte_string_lists.h"
#include "effects/resource_links.h"
#include "ini/ini_document.h"
#include "ini/option_stores.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "os/special_folders.h"
#include "project/program_services.h"
#include "project/xyl_project.h"
#include "scene/library_macros.h"

namespace project {

namespace {

constexpr char16_t kStyles[] = u"%styles%";
constexpr char16_t kEffects[] = u"%effects%";
constexpr char16_t kStore[] = u"%store%";
constexpr char16_t kStylesFolder[] = u"Slide Styles";
constexpr char16_t kEffectsFolder[] = u"Transitions";

// The optional tells "never set" from "set with empty folders": the second is answered as it
// stands, without the defaults.
std::optional<TProgramFolders>& InstalledFolders() {
  static std::optional<TProgramFolders> folders;
  return folders;
}

// Empty stays empty, so calls can be nested and an unknown root gives no entry in Add instead of a
// path made of Name alone.
UString In(const UString& Folder, const UString& Name) {
  return Folder.empty() ? UString() : os::JoinPath(Folder, Name);
}

void Add(scene::TLibraryMacroList& List, const char16_t* Macro, const UString& Folder, bool Fallback) {
  // Folders are literal here: no environment text of a document is expanded.
  if (!Folder.empty()) scene::AddLibraryMacro(List, Macro, Folder, Fallback, false);
}

// Unlike the other entries, these are tested on disk while the table is built, so a folder made
// later counts from the next installation.
void AddExtraStyleFolders(scene::TLibraryMacroList& List, const TProgramFolders& F) {
  for (const UString& Folder : F.ExtraStyleFolders)
    if (os::DirectoryExists(Folder)) Add(List, kStyles, Folder, false);
}

// Without Resources the chain begins with the user's folder. With "/p/Show.resources" it is that
// folder, the user's folder, then the library.
void InstallChain(const UString& Resources, const TProgramFolders& F, int32_t Flag) {
  UString Chain;
  if (!Resources.empty()) Chain = Resources + u"|";
  Chain += F.UserDataFolder + u"|" + F.LibraryFolder;
  effects::SetVirtualResourceFolders(core::TCommaList::SplitStr(Chain, '|'), Flag);
}

// A program setting of "Main", or Default when unset or no settings.
UString ProgramSetting(const char16_t* Key, const UString& Default) {
  TProgramServices* S = GetProgramServices();
  ini::TOptionsStore* Settings = S ? S->GetSettings() : nullptr;
  if (!Settings) return Default;
  // "EffectsFolder" gives the descriptor ":Main:EffectsFolder:", whose default part is empty; an
  // empty answer counts as unset.
  const UString Value = Settings->ReadString(UString(u":Main:") + Key + u":");
  return Value.empty() ? Default : Value;
}

}  // namespace

TProgramFolders GetProgramFolders() {
  if (InstalledFolders()) return *InstalledFolders();
  TProgramFolders F;
  F.LibraryFolder = os::GetAppDataFolder(0, false);
  F.UserDataFolder = os::JoinPath(os::GetAppDataFolder(1, false), u"Xylomar");
  F.DocumentsFolder = os::JoinPath(os::GetDocumentsFolder(false, false), u"Xylomar");
  return F;
}

void SetProgramFolders(const TProgramFolders* Folders) {
  if (Folders)
    InstalledFolders() = *Folders;
  else
    InstalledFolders().reset();
}

UString GetNavigationBarFolder() { return In(GetProgramFolders().LibraryFolder, u"NavBar"); }

void TXylProject::InstallPathMacros() {
  const TProgramFolders F = GetProgramFolders();
  const UString R = GetResourcesFolder();
  // Without a user library the table would send new files nowhere.
  if (F.UserDataFolder.empty()) throw std::logic_error("The user's transitions folder is not known");
  // Nothing is installed before this point, so the throw above leaves the earlier table and chain
  // in place.
  scene::TLibraryMacroList List;
  Add(List, kStyles, In(F.LibraryFolder, kStylesFolder), false);
  Add(List, kStyles, In(F.UserDataFolder, kStylesFolder), true);
  Add(List, kStyles, In(In(F.UserDataFolder, kStylesFolder), u"Mirror"), false);
  Add(List, kStyles, In(R, kStylesFolder), false);
  AddExtraStyleFolders(List, F);
  Add(List, kEffects, In(F.LibraryFolder, kEffectsFolder), false);
  Add(List, kEffects, In(F.UserDataFolder, kEffectsFolder), true);
  Add(List, kEffects, In(R, kEffectsFolder), false);
  Add(List, kStore, F.UserDataFolder, true);
  Add(List, kStore, R, false);
  scene::SetLibraryMacros(List);
  // The folder new transitions go to: the user's, as the fallback entry.
  os::ForceDirectories(In(F.UserDataFolder, kEffectsFolder));
  InstallChain(R, F, 1);
}

void InstallPathMacrosForDocument(ini::TIniFile* Document, const UString& FileName) {
  const TProgramFolders F = GetProgramFolders();
  scene::TLibraryMacroList List;
  Add(List, kStyles, In(F.LibraryFolder, kStylesFolder), false);
  Add(List, kStyles, ProgramSetting(u"SlideStylesFolder", In(F.DocumentsFolder, kStylesFolder)), true);
  AddExtraStyleFolders(List, F);
  Add(List, kEffects, In(F.LibraryFolder, kEffectsFolder), false);
  Add(List, kEffects, ProgramSetting(u"EffectsFolder", In(F.DocumentsFolder, kEffectsFolder)), true);
  Add(List, kStore, F.UserDataFolder, true);
  // A nil document counts as one without the entry. For "/p/Show.xyl" the folder is then
  // "/p/Show.resources"; with no file name either, the chain holds the user's and library folders
  // alone.
  UString R = Document ? Document->ReadString(u"Main", u"OverlapResourcePath", UString()) : UString();
  if (R.empty() && !FileName.empty()) R = os::ChangeFileExt(FileName, u".resources");
  if (!R.empty()) {
    Add(List, kStyles, In(R, kStylesFolder), true);
    Add(List, kEffects, In(R, kEffectsFolder), false);
    Add(List, kStore, R, false);
  }
  scene::SetLibraryMacros(List);
  InstallChain(R, F, 0);
}

}  // namespace project
