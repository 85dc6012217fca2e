// Small projects built on the fly so that the player and the preview
// renderer can play single things: a project of one slide around one media
// file (a picture, a video or a sound from the file browser), a project of
// one slide cut out of an open project, and a project around a video alone,
// with the player options such projects get.
//
// Every builder answers a project as an INI document in its saved form, ready
// to be written to a temporary project file (the caller owns it).
//
// Sizes and durations come from outside files: picture sizes from the
// bounded header probes of the image codecs (or the picture the file accessor
// loads), video frame sizes and durations from the cached video parameters.
// Durations are milliseconds (beyond the 32-bit range clamped). A video
// whose parameters give no usable duration (a frame rate of 0, no frames) or
// no frame size is shown as one 2500 ms slide on a 512 x 512 screen; a sound
// of unknown length plays on a 2500 ms slide.
//
// GUI thread only (the projects' option stores, the translation hook).
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "project/xyl_project.h"

namespace codecs {
struct TVideoParams;
}

namespace project {

// The duration a video's parameters give, in ms: their own, else frames /
// rate (0 for a rate of 0 or none; clamped to the 32-bit range).
int32_t VideoDurationMs(const codecs::TVideoParams& Params);

// The slide of a media project whose file gives no duration or size.
inline constexpr int32_t kMediaSlideMs = 2500;
inline constexpr int32_t kNoSizeScreen = 512;
// Media longer than this get the video navigation bar.
inline constexpr int32_t kNavigationBarAboveMs = 3000;

struct TMediaShowInfo {
  // In: the background colour (red in the low byte, as "opt_bcolor" holds it).
  int32_t BackColor = 0;
  // The caller's; cleared by BuildMediaShowProject.
  bool Flag = false;
  // Out: the duration (0 for a picture), the screen as the project holds it,
  // and the project document.
  int32_t DurationMs = 0;
  int32_t ScreenWidth = 0, ScreenHeight = 0;
  core::TRef<ini::TIniFile> Document;
};

// A new project with its defaults (Dissolve: the "dissolve" transition is
// checked too), one new slide of DurationMs and a fresh project undo
// (CreateProjectUndo) installed and committed once.
core::TRef<TXylProject> NewSingleSlideProject(int32_t DurationMs, bool Dissolve);

// The project around one media file; false for a missing file, a file name
// with a line break (no value of the project's text holds one) and for a
// video or animated GIF that the video file filter refuses. See the file
// comment for files without duration or size.
bool BuildMediaShowProject(const UString& FileName, TMediaShowInfo& Info, bool FullFixedSize);
// The project of slide SlideIndex (0-based) of Document: its "Main" and that
// slide as "Slide1", without music, with the slide numbers of the whole
// project kept in its texts and its time to the end of the next transition.
// Nil for a nil document or a negative index; a slide the document lacks
// gives an empty "Slide1".
core::TRef<ini::TIniFile> BuildSlideShowProject(const ini::TIniFile* Document, int32_t SlideIndex);
// The project around one video; nil for a missing file, a file name with a
// line break, one the video file filter refuses, and a video whose parameters give no duration (their own
// pass duration, as an animated GIF's, else frames / rate).
core::TRef<ini::TIniFile> BuildVideoShowProject(const UString& FileName);

// Writes the video navigation bar keys into "Main" of Document.
void SetVideoNavigationBar(ini::TIniFile* Document);
// The navigation bar, a full screen (of fixed size when the show was in a
// window) and the preview's mouse and keyboard keys.
void SetFullScreenPreviewDefaults(ini::TIniFile* Document);
// Into the "Music" block Music: "Options" (no repeat) and "Track1" holding
// "Item1" with the file and its duration. Nil is ignored.
void WriteSingleMusicTrack(ini::TIniObject* Music, const UString& FileName, int32_t DurationMs);

// Adds FileName under Parent as a picture or video object (AddMediaObject),
// marks it the main picture ("ImageIndex" 1) and answers its "GUID"; false
// (Guid unchanged) when no object was made.
bool AddMediaObjectWithImageIndex(UString& Guid, ini::TIniList* Parent, const UString& FileName,
                                  int32_t DurationMs);

// --- Hooks ------------------------------------------------------------------------

// Adds a media file as a picture or video object under Parent and answers
// the block (borrowed from Parent), or nil. The object editor installs its
// builders; the least one makes an "Image" block ("ImageName", the GIF
// animation keys) or, for a video name, a "Video" block ("FileName",
// "Duration"), each with a new "GUID" and an empty first keyframe.
using TAddMediaObject = ini::TIniObject* (*)(ini::TIniList* Parent, const UString& FileName,
                                             int32_t DurationMs);
// Nil installs the least one; answers the previous one.
TAddMediaObject SetAddMediaObject(TAddMediaObject Builder);
ini::TIniObject* AddMediaObject(ini::TIniList* Parent, const UString& FileName, int32_t DurationMs);

// The duration of a sound file in ms (0 when unknown). By default the media
// layer's header readers answer.
using TAudioDurationHook = int32_t (*)(const UString& FileName);
TAudioDurationHook SetAudioDurationHook(TAudioDurationHook Hook);

// The program-wide default background and hider colours that slide
// previews take (red in the low byte); black until the program sets them.
struct TPreviewColors {
  int32_t BackColor = 0;
  int32_t HiderColor = 0;
};
void SetPreviewColors(const TPreviewColors& Colors);
TPreviewColors GetPreviewColors();

// Fills Target with Project in its saved form. The default is the editor's
// own save (PrepareSaveDocument in "Save" mode, output kind 5); tests and
// other writers may install theirs (nil puts the default back).
using TSavedDocumentWriter = void (*)(ini::TIniFile* Target, TXylProject* Project);
TSavedDocumentWriter SetSavedDocumentWriter(TSavedDocumentWriter Writer);

}  // namespace project
