// Auto-recovery: while the editor runs it keeps a copy of the open project in
// a recovery file of its own ("<settings folder>/RecoveredProjects/<GUID>.xyl":
// the project's INI text with a "RecoveryData" section holding
// "IsRecoveredProject" = 1 and "OriginalFN" = the project's file name),
// rewritten at most every seven minutes while the project changes.
//
// A live instance holds a shared advisory lock on its file for the whole run
// (others may read it, nobody may take it); a file nobody holds was left by
// an instance that ended abnormally, and the next start takes it up. Every
// rewrite goes to a locked file beside the old one under a temporary name,
// which then takes the name, so the name never gives a torn copy nor an
// unlocked one. The old copy is not freed but swapped onto the temporary
// name and kept, locked, to be rewritten by the next write (while the
// instance has written, the folder holds its file and that one temporary);
// a reader that holds a shared lock on a copy it opened keeps that copy as
// it was, a reader without one must not keep it open across two rewrites.
// Only the user may read or write these copies (mode 0600 whatever the umask:
// a project's text is private).
//
// GUI thread only (like the project it copies).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "ini/text_savers.h"

namespace ini {
class TIniFile;
}

namespace project {

using core::UString;

class TXylProject;

inline constexpr char16_t kAutoRecoverySetting[] = u":Main:sav_autorecovery:1";
// A rewrite needs more than this since the last one (ms), unless forced.
inline constexpr uint32_t kRecoveryInterval = 420000;

// The millisecond clock the interval is measured by (the low 32 bits are
// used); tests install their own. Nil puts core::GetCurrentTicks back.
using TRecoveryClock = uint64_t (*)();
TRecoveryClock SetRecoveryClock(TRecoveryClock Clock);

// The text a recovery write saves: Document with its "RecoveryData" section
// set (the document itself is not changed).
std::string RecoveryText(ini::TIniFile* Document, const UString& OriginalName);
// The same text, written into Saver.
void WriteRecoveryText(ini::TTextSaver* Saver, ini::TIniFile* Document, const UString& OriginalName);

class TXylRecoveryProject : public core::TRefObject {
 public:
  // The folder is SettingsFolder + "/RecoveredProjects" (the editor's
  // start-up makes it); the file is named by a new GUID. Opens nothing.
  explicit TXylRecoveryProject(const UString& SettingsFolder);

  const UString& FileName() const { return FileName_; }
  const UString& Folder() const { return Folder_; }

  // Writes Project's document when the program setting ":Main:sav_autorecovery"
  // is on and Force is set or more than kRecoveryInterval ms passed since the
  // last write (the first call only starts the interval). Raises the file
  // errors when the file cannot be written (the old one then stays).
  void SaveRecovery(TXylProject* Project, bool Force);
  // Deletes the recovery file and the old copy kept beside it and gives up
  // their locks (save-as, close, end); temporaries that killed rewrites of
  // the file left and nobody holds go too.
  void DeleteRecovery();

  // Takes up a file left behind by an instance that ended: the first regular
  // "*.xyl" of the folder that nobody holds is claimed (locked, then renamed
  // to a name of this instance's, so no other starting instance takes it
  // too) and its new name answered; empty when there is none. The claim is
  // held until ReleaseFoundProject. Temporary files that killed rewrites
  // left beside the files looked at are removed.
  UString FindRecoveredProject();
  // The claimed file's text, read through the claim (a reader taking a share
  // lock of its own would be refused while the claim holds the file); for
  // OpenXylProjectFile. Nil without a claim; raises the file errors.
  core::TRef<core::TStream> ReadFoundProject();
  // Ends the claim; the claimed file is deleted with Delete (once its project
  // was opened and this instance wrote its own copy), else kept for a later
  // start (a file the opener refused).
  void ReleaseFoundProject(bool Delete);

 protected:
  void Dispose() override;

 private:
  void WriteFile(std::string_view Bytes);
  // The kept old copy, locked exclusively, and its name; -1 when there is
  // none or somebody else holds it (it is then given up).
  int TakeSpare(std::string& Temp);
  void DropSpare();

  uint32_t LastWrite_ = 0;
  bool Written_ = false;
  UString FileName_;
  UString Folder_;
  int File_ = -1;       // the recovery file, locked; -1 before the first write
  int Spare_ = -1;      // the copy the last rewrite replaced, locked; -1 when none
  std::string SpareName_;  // its temporary name (native)
  int Found_ = -1;      // a claimed left-behind file, locked
  UString FoundName_;
  core::TRef<ini::TBytesTextSaver> Saver_;  // the text's buffer, kept between writes
};

}  // namespace project
