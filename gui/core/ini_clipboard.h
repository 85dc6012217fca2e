// An INI document on the clipboard as text behind a marker line: the marker,
// CR LF, then the document's text as the INI writer saves it for a file but
// without the byte-order mark. Any program may write such a text, so the
// paste treats it as outside input: the marker must match exactly, and the
// text is bounded by the INI loader's own limit (kMaxIniTextSize).
//
// Threads: the GUI thread (the clipboard's).
#pragma once

#include "core/types.h"

namespace ini {
class TIniFile;
}

namespace gui {

// Puts Marker + CR LF + Document's text on the clipboard (GlobalClipboard).
// Document is only read.
void CopyIniToClipboard(ini::TIniFile* Document, const core::UString& Marker);

// When the clipboard text begins exactly (letter case included) with Marker,
// drops the marker and the two characters after it and loads Document from
// the rest (Document is cleared first); true then. False, with Document
// untouched, for a clipboard without text, a text that does not begin with
// Marker, or a rest the INI loader refuses (too large, not text). An empty
// Marker matches any text and drops nothing.
bool PasteIniFromClipboard(ini::TIniFile* Document, const core::UString& Marker);

// The same over a given text (what the clipboard routines hand on).
core::UString IniClipboardText(ini::TIniFile* Document, const core::UString& Marker);
bool LoadIniFromClipboardText(ini::TIniFile* Document, const core::UString& Text, const core::UString& Marker);

}  // namespace gui
