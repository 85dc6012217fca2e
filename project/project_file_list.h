// Which files a project uses, and which of them are missing: the collector
// that the show builder, the project backup, the template writer and the
// missing-file handling ask, and the list of the files of the themes a
// project uses. Files on disk are only looked at, never changed; with a
// mapping document the references it maps are rewritten in the document
// that was collected.
//
// A file reference is a text whose file part ends at its first "|" (the
// object files scanner appends such suffixes); the file part may hold library
// macros ("%store%", "%styles%", "%effects%", registered ones).
//
// GUI thread (the process-wide macro table and program folders are read).
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"

namespace ini {
class TIniFile;
class TIniItem;
class TIniList;
class TIniSection;
}  // namespace ini

namespace project {

using core::UString;

// True when Name names an entry of a program folder (a theme, a navigation-bar
// skin) and nothing beyond it: no separator, not "." or "..". A project names
// its themes and skins; a name that would leave the folder names none.
bool IsPlainEntryName(const UString& Name);

// True when Path begins, without case, with "%store%", "%styles%" or "%effects%".
bool IsLibraryPath(const UString& Path);

class TGetProjFiles : public core::TRefObject {
 public:
  // Project is borrowed: the caller keeps it alive while the collector runs.
  explicit TGetProjFiles(ini::TIniFile* Project);

  // Sets build mode and answers the collector, for chaining; switching it on
  // is logged.
  TGetProjFiles* SetFilesForBuild(bool Value);
  // Fills the lists from Source (usually Project) through the section
  // "Files" of Mapping (nil: no mapping). With WithExtras also the files
  // only a built show needs: custom transitions, navigation-bar pictures,
  // themes.
  void Collect(bool WithExtras, ini::TIniFile* Source, ini::TIniFile* Mapping);

  // Every reference found, in order, duplicates kept; never an empty one.
  core::TRef<core::TStringList> FileRefs = core::New<core::TStringList>();
  // FileRefs without exact (case-sensitive) duplicates, first one kept.
  core::TRef<core::TStringList> UniqueFiles = core::New<core::TStringList>();
  // The file parts of UniqueFiles (as stored: macros unexpanded, no "|"
  // suffix) whose file does not exist (a folder does not count, nor a link
  // whose target is gone or a loop of links).
  core::TRef<core::TStringList> MissingFiles = core::New<core::TStringList>();
  ini::TIniFile* Project = nullptr;
  // Section "Files" of the mapping document while Collect runs, else nil.
  ini::TIniList* FileMap = nullptr;
  bool ForBuild = false;

 protected:
  void Dispose() override;

 private:
  void AddRef(const UString& Reference);
  void AddAll(const std::vector<UString>& References);
  void CollectSection(ini::TIniSection* Section, ini::TIniSection* Main, ini::TIniSection* Tracks);
  void CollectMainFiles(ini::TIniSection* Main);
  void CollectNavigationBar(ini::TIniSection* Main, bool WithExtras);
  // The mapping step: the item's value replaced by its mapped path.
  void MapItem(ini::TIniItem* Item);
  void FinishLists();
};

// Appends to Result every file (not entering subfolders) of the folders of
// the themes that Document's slides and show dialogs use, in the sorted
// order of the lower-cased theme names; at the first theme folder that does
// not exist the folder of "aqua" joins the list once. Nothing while the
// program has no themes folder.
void GetProjectThemeFiles(ini::TIniFile* Document, core::TStringList* Result);

// The files a navigation-bar file names: the values of its keys whose names
// hold "flnm_", each without the text up to its first "=". Nothing when the
// file does not exist.
void ListNavBarFiles(const UString& FileName, core::TStringList* List);

}  // namespace project
