// The files a project's objects use: repairing their references after the
// project moved (fix mode), collecting them for the builder and the backup
// (collect mode), replacing a slide's main media, and the listings the show
// builder needs (files of the custom transitions, fonts, picture
// orientations, soundtrack formats, whether any video is used).
//
// Stored names may use "\" or "/" and foreign absolute forms ("D:\a\b.jpg");
// both are separators here. Missing files are never errors.
//
// GUI thread (the scanner reads the active project); the pure functions
// (ResolveProjectFilePath with explicit folders) may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "project/model/object_tree.h"

namespace ini {
class TIniFile;
class TIniList;
class TIniObject;
class TIniSection;
}  // namespace ini

namespace os {
class TFileExistence;
}  // namespace os

namespace project {

using core::UString;

class TXylProject;

// The folders a stored name is repaired against. Each is a folder path
// (either separator, trailing one optional); empty when unknown.
struct TProjectFileFolders {
  UString ProjectFolder;  // where the project file is now
  UString SavedFolder;    // where it was at its last save ("ProjectFilePath")
  UString BaseFolder;     // set while effect documents are repaired
};

// The folders of the active project (none: all empty).
TProjectFileFolders ActiveProjectFileFolders();

// The repaired form of a stored name: "/" and "\" become the platform's
// separator; unless forced, an existing file is answered as it is; else the
// first existing of: the project folder plus the last element, the project
// folder plus the name's path below the saved folder (".." steps where it
// lay beside it), the base folder's parent plus the last element; else, for
// a picture the builder converts (".png", ".bmp", ".dib", ".gif"), its
// converted copy (name + "_xylconv_.krgfx") or that copy's last element in
// the project folder. When nothing exists the normalised name is answered.
// ".." steps are path arithmetic, never followed on disk; a name holding
// U+0000 matches nothing; cost is linear in the name's length. Existence,
// when given (borrowed), answers the file checks for a pass over many names.
UString ResolveProjectFilePath(const UString& FileName, bool Force, const TProjectFileFolders& Folders,
                               os::TFileExistence* Existence = nullptr);
// The same against the active project's folders.
UString ResolveProjectFilePath(const UString& FileName, bool Force);

// Replaces the picture or video of an object by MediaFile. Texts A and B
// and Last are passed on for the object editor's routine.
using TReplaceObjectMedia = void (*)(ini::TIniObject* Object, const ini::TIniList* Tracks, const UString& MediaFile,
                                     const UString& A, const UString& B, bool Last);
// Installs the object editor's routine (nil: the least one below); answers
// the previous one.
TReplaceObjectMedia SetReplaceObjectMedia(TReplaceObjectMedia Routine);
// Through the installed routine. The default one: a picture (or mask
// preset, or sized text) file goes into an "Image" object's "ImageName", a
// video file or an animated GIF makes it a "Video" of the file's length; a
// "Video" object takes a video file into its clip in Tracks (A: empty for
// its own "ClipGUID", "-" for none, else that clip's GUID) or itself, its
// played range starting over when the length differs by more than 500 ms,
// and becomes an "Image" for a picture or mask preset; a "Text" with
// "Rasterize" takes a ".png". The object's name follows the file when it
// was the old file's base name (case ignored). Other files change nothing.
void ReplaceObjectMedia(ini::TIniObject* Object, const ini::TIniList* Tracks, const UString& MediaFile,
                        const UString& A, const UString& B, bool Last);

class TObjectFilesScanner {
 public:
  // Tracks: the project's "Tracks" section (videos of shared clips); FileMap:
  // old names as keys, their replacements as values, used outside fix mode.
  // Both borrowed, may be nil.
  TObjectFilesScanner(const ini::TIniList* Tracks, const ini::TIniList* FileMap);
  virtual ~TObjectFilesScanner();
  TObjectFilesScanner(const TObjectFilesScanner&) = delete;
  TObjectFilesScanner& operator=(const TObjectFilesScanner&) = delete;

  // Repairs every file name below List through ResolveProjectFilePath.
  void FixPaths(ini::TIniList* List);
  // The names below List, in walk order (duplicates kept), mapped through
  // the file map; videos read from disk at show time are skipped when
  // CheckLoadFromDisk is set and they lie directly in List.
  std::vector<UString> CollectFiles(ini::TIniList* List);
  // Applies MediaFile to every main object of the slide tree List; true
  // when there was one. Guid comes back as the last one handled.
  bool ReplaceMainMedia(ini::TIniList* List, const UString& MediaFile, UString& Guid);

  bool CheckLoadFromDisk = false;
  bool FrameAtlas = false;
  // The folders fix mode repairs against (the active project's by default).
  TProjectFileFolders Folders;
  // Borrowed; when set, fix mode checks files through it (one pass over a
  // document), else each check asks the system.
  os::TFileExistence* Existence = nullptr;

 private:
  void HandleFile(TXylFileScanner* Scanner, ini::TIniObject* Object, UString& FileName, bool& Changed,
                  bool LoadFromDisk, bool MainPicture);
  void HandleMainObject(ini::TIniObject* Object);

  core::TRef<TXylFileScanner> Scanner_;
  bool FixMode_ = false;
  bool CollectMode_ = false;
  bool ForceFix_ = false;
  std::vector<UString>* Collected_ = nullptr;
  const ini::TIniList* Tracks_;
  const ini::TIniList* FileMap_;
  uint8_t ReplaceMode_ = 0;
  UString MediaFile_;
  UString Guid_;
  bool Found_ = false;
};

// The effect sections (by GUID) the custom transitions use: the variants of
// every checked or local custom effect of the document's store, then those
// of each slide's custom transition. A name may come more than once.
std::vector<UString> ListCustomEffectNames(ini::TIniFile* Document);
// Adds every file of one effect section (nil: nothing) to Target, each once;
// without KeepMissing names of missing files are skipped.
void CollectEffectFiles(ini::TIniList* Section, std::vector<UString>& Target, bool KeepMissing, bool FrameAtlas);
// Every file of all custom transition effects of the document.
std::vector<UString> ListEffectFiles(ini::TIniFile* Document, bool FrameAtlas);
// Repairs the background and object files of every section of Effects
// against BaseFolder.
void FixEffectPaths(const UString& BaseFolder, ini::TIniFile* Effects);
// Fonts lists the distinct lower-cased "FontName"s of every slide's objects.
void CollectProjectFonts(std::vector<UString>& Fonts, TXylProject* Project);
// Writes into Target's section "RotationState" one line per distinct
// rotated picture of the project's images.
void CollectImageRotations(ini::TIniFile* Target, TXylProject* Project);

struct TSoundtrackFormats {
  bool Wma = false, Ogg = false, M4a = false, Flac = false;
};
TSoundtrackFormats GetSoundtrackFormats(ini::TIniFile* Document);
// True when a slide, the soundtrack or a custom transition uses video.
bool ProjectUsesVideo(ini::TIniFile* Document);

}  // namespace project
