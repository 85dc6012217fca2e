// Moving a project between memory and disk: the slide timing section, the
// document prepared for saving or for the player (a copy of the project's
// own, which is never written itself), the safe save, the repair of file
// references after a project moved, and the collector of the open project's
// files. TXylProject::LoadFromIni (xyl_project.h) is the loading side.
//
// Times are whole milliseconds. Section "Times" of a document: for K from 1
// to N "opt_synchpos" + K is the end of slide K (the start of slide K + 1;
// slide 1 starts at 0), then "opt_slidescount" = N.
//
// GUI thread (the project and the process-wide path macros). A prepared
// document is independent of the project and may go to another thread.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "ini/text_savers.h"
#include "project/object_files_scanner.h"

namespace ini {
class TIniFile;
class TIniList;
}  // namespace ini

namespace project {

using core::UString;

class TGetProjFiles;
class TXylProject;

// The save modes: "Save" for the editor's own files, "Viewer" (any other
// mode) for documents handed to the player and to publishing.
inline constexpr char16_t kSaveModeSave[] = u"Save";
inline constexpr char16_t kSaveModeViewer[] = u"Viewer";
// The output kinds of PrepareSaveDocument's publishing keys: 2 the screen
// saver, 4 the Mac output, 5 the editor's own save.
inline constexpr int32_t kOutputScreenSaver = 2;
inline constexpr int32_t kOutputMac = 4;
inline constexpr int32_t kOutputEditorSave = 5;

// The process-wide procedure that tells the user why a document could not
// be loaded (caption, text: localised). The start-up installs the editor's
// message box; until then, and after nil is installed, nothing is shown.
using TLoadErrorHook = void (*)(const UString& Caption, const UString& Text);
// Answers the previous hook.
TLoadErrorHook SetLoadErrorHook(TLoadErrorHook Hook);
void CallLoadErrorHook(const UString& Caption, const UString& Text);

// Reads "opt_slidescount" (0 when missing) of Times (nil: an empty
// section); with Apply the first min(that, slide count) slides take the
// durations between their stored sync positions (a missing or malformed
// position reads as 0). A position below the one before it counts as that
// one (the slide lasts 0 ms), so the slides after it keep their stored
// positions. Without Apply nothing changes.
void ReadTimes(const ini::TIniList* Times, TXylProject* Project, bool Apply);
// Times := the sync positions of the project's slides, then
// "opt_slidescount" (with KeepUndoId: then the "undoid" key it has, when
// that is its last item; else nothing). When Times holds those keys in that
// order already, only the values that differ are written. True when Times
// changed (or was rebuilt); false for nil arguments.
bool WriteTimes(ini::TIniList* Times, TXylProject* Project, bool KeepUndoId = false);

// Target becomes a copy of the project's document made for Mode: "Times"
// regenerated from the slides as the last section, each slide's section under
// the name "Slide<n>" of its place (a slide that still owns its section, not
// yet put into the document, included), the undo's "undoid" keys
// and every key beginning with "$" removed at every depth, "RecoveryData"
// removed, "Main"/"ProjectFilePath" = FilePath; for a mode other than
// "Save" also the picture orientations and the publishing keys of output
// Kind. The project is not changed. False only for a nil target or project.
bool PrepareSaveDocument(ini::TIniFile* Target, const UString& FilePath, const UString& Mode, int32_t Kind,
                         TXylProject* Project);

// Writes Document (UTF-8 with a byte-order mark) to Path so that Path holds
// the old file or the new one whatever happens: a new file beside it, every
// write checked, flushed to the device, renamed over the old one. A symbolic
// link stays and the file it names is replaced; the old permissions are
// kept, with the owner's write bit added (saving over a read-only file
// makes it writable). On any failure (a full disk, a folder without write
// permission, an empty text) the old file is untouched, the new one
// removed, the failure logged and the answer false.
// Skip: items left out of the text (see ini::TTextSaver::SkipItem).
bool SaveDocumentSafely(ini::TIniFile* Document, const UString& Path,
                        ini::TTextSaver::TSkipItem Skip = nullptr);

// A document prepared for Mode and Kind at Path, with "Main"/
// "OverlapResourcePath" = *OverlapPath when given, saved safely. On success
// the active project's path macros follow the new name. The editor saves
// with "Save" and kind 5.
bool SaveProjectToFile(const UString& Path, const UString& Mode, int32_t Kind, TXylProject* Project,
                       const UString* OverlapPath);

// The files of the open project: a collector over a document prepared with
// "Save" and kind 5 (no path), in build mode ForBuild, filled with or without
// the extras a built show needs. The caller owns it; its Project reference
// is cleared (the prepared document is released), so only its lists serve.
core::TRef<TGetProjFiles> CollectProjectFiles(TXylProject* Project, bool WithExtras, bool ForBuild);

// "Main"/"ProjectFilePath" = Path; empty (logged) for a path holding a line
// break, which a value of the text format cannot hold (the same for
// SaveProjectToFile's overlap path).
void WriteProjectFilePath(ini::TIniFile* Document, TXylProject* Project, const UString& Path);
// Section "PathModifiers" of a document for the player: "Count", then for
// each entry i (from 0) of the process-wide library macro table "Env" + i
// (the macro), "Path" + i (its folder) and "Def" + i (1 for the fallback
// entry), then "storepaths": the resource folder chain joined by "|".
void WritePathModifiers(ini::TIniFile* Document);

// Repairs the file references of a loaded document against Folders: the keys
// "bfn", "opt_bfn", "opt_iconfn1" and "opt_logo_fn" of every section, the
// first "Root" block of every section and the soundtrack (the "Music" block
// of "Main", added when missing, as "Tracks" is). Forced when
// "Main"/"IsTemplate" is set.
void FixFileReferences(ini::TIniFile* Document, const TProjectFileFolders& Folders);

}  // namespace project
