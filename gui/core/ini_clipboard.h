// An INI document on the clipboard as text behind a marker line: the marker,
// CR LF, then the document's text as the INI writer saves it for a file but
// without the byte-order mark. Any program may write such a text, so the
// paste treats it as outside input: the marker must match exactly, and the
// text is bounded by the INI loader's own limit (kMaxIniTextSize).
//
// Threads: the GUI thread (the clipboard's).
#pragma once

#include <cstddef>
#include <string_view>

#include "core/types.h"

namespace ini {
class TIniFile;
}

namespace gui {

// Puts Marker + CR LF + Document's text on the clipboard (GlobalClipboard).
// Document is only read. The text is the saved file's without its mark,
// unless the document's text begins with a mark of its own (then the file's
// stays in front of it: the paste drops one).
void CopyIniToClipboard(ini::TIniFile* Document, const core::UString& Marker);

// When the clipboard text's first line is exactly (letter case included)
// Marker, drops that line with its line end (and a mark behind it, see
// IniClipboardBodyStart) and loads Document from the rest
// (Document is cleared first); true then. False, with Document untouched, for
// a clipboard without text, a text whose first line is not Marker (another
// case, or more on the line: another marker), or a rest the INI loader
// refuses (too large, not text). An empty Marker matches any text and drops
// only a leading mark.
bool PasteIniFromClipboard(ini::TIniFile* Document, const core::UString& Marker);

// Where the document's text begins in Text: behind Marker and the line end
// after it (CR LF, LF, CR or LF CR, one of them; or the end of Text), and
// behind a U+FEFF there (the mark of a file's text that its writer kept).
// npos when Text does not begin with Marker or its first line goes on after
// it. Any line end counts because a text passed on by other programs may
// have had its line ends changed, and cutting a fixed two characters then
// eats the first section's header; a kept mark would be the first line's
// and hide its section the same way.
size_t IniClipboardBodyStart(std::u16string_view Text, std::u16string_view Marker);

// The same over a given text (what the clipboard routines hand on).
core::UString IniClipboardText(ini::TIniFile* Document, const core::UString& Marker);
bool LoadIniFromClipboardText(ini::TIniFile* Document, const core::UString& Text, const core::UString& Marker);

}  // namespace gui
