/*
 * Points drive-letter file names in a loaded project document at files of the same name beside the
 * project file, and separately gathers names from a project's file map. For the repair, each
 * section's lists are walked and their values tested one by one against the disk. Changes stay in
 * the document in memory; saving is left to the caller. The gathering loads its own copy of the
 * project and shares no state with the repair.
 */
#include "project/path_fixups.h"

#include <utility>
#include <vector>

#include "ini/ini_document.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "project/model/object_tree.h"

namespace project {

namespace {

// A bare root such as "C:\" is too short to pass, and "C:/a.jpg" fails on its third character.
bool IsDrivePath(const UString& Value) { return Value.size() > 3 && Value[1] == u':' && Value[2] == u'\\'; }

void FixValues(ini::TIniList* List, const UString& Folder) {
  for (ini::TIniItem* Item : List->Items()) {
    if (!Item->IsValue()) continue;
    const UString Value = Item->GetValue();
    const UString Fixed = FixMovedFilePath(Value, Folder);
    if (Fixed != Value) Item->SetValue(Fixed);
  }
}

// The lists below Root, depth first, keyframe blocks left out; without
// recursion, since a document nests as deep as its file says.
template <class Visit>
void WalkLists(ini::TIniList* Root, Visit&& Visitor) {
  std::vector<ini::TIniList*> Pending{Root};
  while (!Pending.empty()) {
    ini::TIniList* List = Pending.back();
    Pending.pop_back();
    Visitor(List);
    for (ini::TIniObject* O = List->GetFirstObject(); O; O = List->GetNextObject(O)) {
      // Skipping the block here also leaves out everything nested below it.
      if (!IsObjectType(O, u"KeyPoint") && !ini::SameNameText(O->GetNameBytes(), u"keypoint", 8)) {
        Pending.push_back(O);
      }
    }
  }
}

}  // namespace

UString FixMovedFilePath(const UString& Value, const UString& Folder) {
  if (!IsDrivePath(Value) || os::FileExists(Value)) return Value;
  // Always finds a separator, since IsDrivePath saw one at index 2.
  const size_t Cut = Value.find_last_of(u"\\/");
  const UString Name = Value.substr(Cut + 1);
  // An empty, "." or ".." name would make the folder itself (or its parent)
  // the file.
  if (Name.empty() || Name == u"." || Name == u"..") return Value;
  // Plain joining, so Folder must end in a separator: "D:\a\b.jpg" with "/p/" tries "/p/b.jpg".
  const UString Moved = Folder + Name;
  return os::FileExists(Moved) ? Moved : Value;
}

void FixMovedFilePaths(ini::TIniFile* Document, const UString& ProjectFileName) {
  if (!Document || !os::FileExists(ProjectFileName)) return;
  // A document without the entry reads as 0 and is left untouched too.
  if (Document->ReadInteger(u"Main", u"MinorVersion", 0) <= 9) return;
  const UString Folder = os::ExtractParentPath(ProjectFileName, true);
  for (int32_t S = 0; S < Document->SectionCount(); ++S) {
    WalkLists(Document->GetSection(S), [&](ini::TIniList* List) { FixValues(List, Folder); });
  }
}

void CollectFileMapNames(const UString& ProjectFileName, core::TStringList* List) {
  if (!List || ProjectFileName.empty() || !os::FileExists(ProjectFileName)) return;
  auto Document = core::New<ini::TIniFile>();
  if (!Document->LoadFromFile(ProjectFileName)) return;
  for (int32_t S = 0; S < Document->SectionCount(); ++S) {
    for (const ini::TIniItem* Item : Document->GetSection(S)->Items()) {
      if (!Item->IsValue() || Item->GetName().find(u"flnm_") == UString::npos) continue;
      const UString Value = Item->GetValue();
      // Cuts at the first "=" only, so "a=b=c" adds "b=c".
      const size_t Eq = Value.find(u'=');
      List->Add(Eq == UString::npos ? Value : Value.substr(Eq + 1));
    }
  }
}

}  // namespace project
