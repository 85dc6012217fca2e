// The program's two data folders, read from the configuration beside the
// program ("Settings.ini": "Params" "ConfigCommon" and "Config"), and the
// import of another version's settings folder on the first run of a new
// version.
//
// A data folder carries a "Version" marker: its first line is the program
// version that used it ("10.2"). Versions compare as major * 100 + minor (a
// minor above 99 divided by 10 until it is at most 99); other text counts 0.
//
// The import dialog and the move of the styles library belong to later
// layers: they are hooks here (none installed: no folder is chosen, nothing
// is moved). GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/ref_object.h"
#include "core/text_scanner.h"
#include "core/types.h"

namespace project {

using core::UString;

// Reads and expands both folders (the path macros of the system's folders)
// and drops one trailing separator from each, except from "/" and a drive
// root ("X:\"). An empty folder fails the assertion "XylAppData: ...". A
// missing configuration reads as empty.
void ReadAppDataConfig(const UString& ConfigFile, UString& CommonFolder, UString& UserFolder);

// The version number of a version text ("10.12" 1012, "10.123" 1012, "9.5"
// 905, "9.00" 900); 0 for anything else. A text after a space (" Beta 2") is
// ignored.
int32_t VersionMarkerNumber(const UString& Text);
// The first line of Folder's "Version" (a regular file, at most 256 bytes
// read); empty when there is none.
UString ReadVersionMarker(const UString& Folder);
// The line splitter of the settings texts over a scanner: false at the end;
// else Start and Length (bytes) of the line before its break, and the scanner
// past it (CR LF and LF CR one break, two equal breaks two lines).
bool NextTextLine(core::TTextScanner* Scanner, int64_t& Start, int32_t& Length);

// The import dialog: shows Candidates (full paths, oldest first) with
// Preselected chosen and calls Done once with the chosen folder or empty.
using TImportFolderPicker = void (*)(const std::vector<UString>& Candidates, int32_t Preselected,
                                     const std::function<void(const UString& Chosen)>& Done);
TImportFolderPicker SetImportFolderPicker(TImportFolderPicker Picker);
// Moves "styles.ini", "userstyles_v9.ini", "effectuser.ini", "Slide Styles"
// and "Transitions" from the old styles and effects folders into NewFolder.
using TMoveStylesLibrary = bool (*)(const UString& StylesFolder, const UString& EffectsFolder,
                                    const UString& NewFolder);
TMoveStylesLibrary SetMoveStylesLibrary(TMoveStylesLibrary Move);

class TXylImportSettings : public core::TRefObject {
 public:
  // Fired exactly once per Start, at once or after the dialog.
  std::function<void(TXylImportSettings* Sender)> OnFinish;

  bool ImportOffered() const { return ImportOffered_; }
  // Offers the settings folders beside TargetFolder (sub-folders of its
  // parent holding "apr.ini", none of a newer version than CurrentVersion)
  // unless TargetFolder has its own "apr.ini".
  void Start(const UString& TargetFolder, const UString& CurrentVersion, const UString& BetaText);
  // Copies Source (empty: nothing chosen) into the target, moves the styles
  // library, fires OnFinish.
  void Finish(const UString& Source);
  // Whether the copy takes the entry Name of Folder (the walk's filter).
  bool CopiesEntry(const UString& Folder, const UString& Name) const;
  // The candidates in the order they are offered.
  static void SortCandidates(std::vector<UString>& Folders);
  // Whether the last Finish copied every entry it took (a failed entry
  // leaves the others copied).
  bool CopySucceeded() const { return CopySucceeded_; }

 private:
  void MoveStyles();

  bool ImportOffered_ = false;
  UString Target_;
  UString Source_;
  UString BetaText_;
  bool CopySucceeded_ = true;
};

}  // namespace project
