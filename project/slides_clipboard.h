// Slides on the clipboard, inside one editor or between two: the header line
// ";Xylorun-Slides-Clipboard-V9", CR LF, then an INI document (without its
// byte-order mark) holding, in this order:
//
//   [Tracks]            the "VideoClip" blocks the copied slides' videos use, each once
//   [Slide1] [Slide2]   each copied slide's section, numbered in project order, with
//                       "CopiedSlideID", "CopiedSlideTime" and "meta_FullTime" added,
//                       "undoid" removed and its linked soundtrack items as "Linked:Music"
//   [Main] effect_...   the definitions of the transitions the receiver may lack
//
// A paste reads outside text: the header must match exactly (letter case
// too), the text is bounded by the INI loader's limit and must close every
// block it opens, and the whole document is read before anything goes into
// the project. Pasted slides keep their actions (run-app, web) as data: a
// paste runs nothing.
//
// Threads: the GUI thread.
#pragma once

#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_document.h"


namespace project {

class TTrackList;
class TXylProject;

inline constexpr char16_t kSlidesClipboardHeader[] = u";Xylorun-Slides-Clipboard-V9";

// The clipboard document of the project's selected slides; nil (and the
// "meta_FullTime" of no slide changed) when there is no slide or no
// selection. Soundtrack: the editor's current soundtrack list (nil: one
// built from the project). A transition known nowhere (not built in, not in
// the project, the effects library or the user's effects) abandons the copy:
// nil, after the localised message "Messages"/"CopySlidesUnknownTransition"
// was shown through the program's dialogs.
core::TRef<ini::TIniFile> BuildSlidesClipboard(TXylProject* Project, TTrackList* Soundtrack);
// BuildSlidesClipboard put on the clipboard; true when something was put.
bool CopySelectedSlides(TXylProject* Project, TTrackList* Soundtrack);

// Pastes the slides of a clipboard text (see the file comment). False, with
// the project unchanged, for a text that is not in this format, too large,
// or cut off inside a block; true otherwise (a document without "Slide1"
// inserts nothing). The new slides go in at the timeline cursor in timeline
// mode, else at the current slide when exactly one is selected, else at the
// end, and become the selection.
bool PasteSlidesFromText(TXylProject* Project, const core::UString& Text);
// PasteSlidesFromText of the clipboard's text.
bool PasteSlides(TXylProject* Project);

}  // namespace project
