// The one road by which a project file is opened: the converter chain brings
// its text to the current format, music objects get their GUIDs, the
// project's transitions are brought up to date with the effect library.
//
// Project files are outside input: text the parser rejects gives nil, never
// a crash. Any thread may open (each open carries its own parameters); the
// effect library files are shared with other processes under a lock.
#pragma once

#include <functional>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "project/convert/project_limits.h"

namespace project {

using core::UString;

struct TOpenProjectFlags {
  bool Newer = false;      // written by a newer program
  bool Converted = false;  // converted from an older format
  // Why the open gave no document (None when it gave one); the user was told
  // through the load-error hook.
  TProjectRefusal Refused = TProjectRefusal::None;
};

// Tells the user why a project is not opened: the load-error hook with
// "Caption_Error" and the refusal's own message (ProjectRefusalText).
// Nothing for None.
void ReportProjectRefusal(TProjectRefusal Refusal);

// The one text every program gives for a project file that the opener
// refused: the file, a colon and the refusal's own message
// (ProjectRefusalText), so the publisher and the video export say the same.
// Empty for None (a file that could not be read at all is no refusal).
UString ProjectNotOpenedText(TProjectRefusal Refusal, const UString& FileName);

class TOpenXylProjectFile {
 public:
  // Opens the project text in Stream (from its start). ButtonsFolder must
  // be an existing folder (else core::EAssertionFailed "<folder> folder
  // does not exists."); VersionText is the program's (kProgramVersionText),
  // its first "." removed and the rest a whole number (else the strict
  // conversion error). ForEffects: the project is opened as a transition
  // source. SyncEffects: the project's effects and those of the user and
  // library files are brought to the newest of each ("effectuser.ini" may
  // be rewritten, "effectstore.ini" never is). Nil, with Flags.Refused set
  // and the user told (ReportProjectRefusal), when no converter knows the
  // text (Foreign), it is larger than the INI loader reads (TooLarge), it
  // holds more slides or sections than a project may (TooManySlides: told
  // from one pass over the raw text, before anything is parsed or
  // converted) or its counts disagree or it cannot be read (Damaged). The
  // format revision ("MinorVersion" of "main") decides whether the text is a
  // project: a document without "globalversion" in "Main" gets it true, one
  // whose "globalversion" is not true is refused (Foreign), so a document
  // this answers passes TXylProject::LoadFromIni.
  static core::TRef<ini::TIniFile> Open(core::TStream* Stream, const UString& FileName,
                                        const UString& ButtonsFolder, const UString& VersionText, bool ForEffects,
                                        TOpenProjectFlags& Flags, bool SyncEffects);
  // The program version number of a version text ("9.00" gives 900).
  static int32_t VersionNumber(const UString& VersionText);
  // Brings the effects of Document and of the user and library files to
  // the newest of each (see Open).
  static void SynchronizeEffects(ini::TIniFile* Document);
};

// Loads "effectuser.ini" (empty when missing), lets Change edit it and saves
// it atomically when Change answers true, all under the advisory lock that
// every process of ours takes for that file ("effectuser.ini.lock" beside
// it), so no two writers lose each other's changes. False when the lock
// could not be had within seconds or the save failed (logged).
bool UpdateEffectUserFile(const std::function<bool(ini::TIniFile* Document)>& Change);

// Open over the file (read, shared for reading; the file stream's error when
// it cannot be opened).
core::TRef<ini::TIniFile> OpenProjectFile(const UString& FileName, const UString& ButtonsFolder,
                                          const UString& VersionText, bool ForEffects, TOpenProjectFlags& Flags,
                                          bool SyncEffects);
core::TRef<ini::TIniFile> OpenXylProjectFile(core::TStream* Stream, const UString& FileName,
                                             const UString& ButtonsFolder, const UString& VersionText,
                                             bool ForEffects, TOpenProjectFlags& Flags, bool SyncEffects);

}  // namespace project
