// The main conversion of an older project document to the current key set:
// a preamble (the folder the project was saved in, the show size, the
// folders the opener names) and a fixed sequence of steps, each tied to the
// format revision that introduced its keys. A document of revision r runs
// every step numbered above r in ascending order and ends marked current;
// the rules the steps call live in the other units of this folder.
//
// Old projects are outside input: the steps work only on sections and keys
// the document holds (the "opt_synchpos" and dialog runs stop at the first
// gap), durations are computed in 64 bits and saturated, and the objects a
// revision 1 - 9 show makes share one budget for the whole conversion.
// Threads: the thread that opens the project; the screen-size query is
// installed at start-up.
#pragma once

#include <cstdint>

#include "core/md5.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "project/convert/old_slide_objects.h"
#include "project/convert/project_converter.h"

namespace project {

// The largest ratio that fits the screen: (height x Ratio, height) when the
// ratio is below the screen's, else (width, width / Ratio), in single
// precision with halves to the even neighbour. A ratio that is not a positive
// finite number, or a screen with a zero side, gives the screen itself.
TShowSize FitRatioIntoSize(TShowSize Screen, float Ratio);

// The primary screen's pixel size, which a full-screen project's show size
// follows: the window layer's display 0 (1920 x 1080 when no display is
// open). Tests may install their own query; nil restores the default.
using TScreenSizeQuery = TShowSize (*)();
void SetScreenSizeQuery(TScreenSizeQuery Query);
TShowSize PrimaryScreenSize();

// The playback engine's converter of old music options (step 16), which the
// engine installs when a program linking it starts: this library sits below
// the engine's media and effects code and does not link it. Without one,
// step 16 makes no "Music" objects (logged once per process). Any thread.
using TOldMusicConverter = void (*)(ini::TIniFile* Document, const core::UString& ProjectFolder, void* Context);
void SetOldMusicConverter(TOldMusicConverter Converter);
TOldMusicConverter GetOldMusicConverter();

// Step 19: the "tmusicitem" blocks directly inside Music moved, in order,
// into its last "tmusictrack" block (nothing when it has none).
void GatherMusicItems(ini::TIniObject* Music);
// Step 20: each slide's sound comment becomes an item of the track
// "Comments" in the "Music" object of "main" (both made when missing) and
// the slide's "LinkedAudio" names it; every slide's "Music" object goes.
void ConvertSoundComments(ini::TIniFile* Document);
// Step 22: a slide's background style and its colour or file key.
void ConvertSlideBackground(ini::TIniList* Slide);
// Step 22: the show's background colour or file key.
void ConvertMainBackground(ini::TIniList* Main);
// Step 22: "Comment_DefText" from the numbered default comment lines.
void ConvertDefaultComment(ini::TIniList* Main);
// Step 22: "DefDuration" in ms from "opt_timerint" s and "opt_TimerMs" ms.
void ConvertDefaultDuration(ini::TIniList* Main);
// Step 26: the synchronisation keys of "main" moved to "times"; some
// obsolete show keys removed.
void MoveTimesKeys(ini::TIniFile* Document);
// Step 30: the first "VideoBoss" block of "main" becomes the section
// "Tracks".
void MoveVideoTracks(ini::TIniFile* Document);
// The MD5 digest of Section's content saved as a document of its own, as
// UTF-8 text with a byte-order mark.
core::TMD5Digest SectionDigest(const ini::TIniList* Section);
// Step 32: "dialog_startup" removed; "dialog_help" becomes the first free
// numbered dialog section "dialog_<n>_" with "SlideID" "help" and "help" 1
// (the digests of the help dialogs that old versions made by default are not
// known, so every old help dialog is kept).
void ConvertDialogs(ini::TIniFile* Document);

}  // namespace project
