// An INI document on the clipboard as text behind a marker line: the marker,
// CR LF, then the document's text as the INI writer saves it for a file but
// without the byte-order mark. Any program may write such a text, so the
// paste treats it as outside input: the marker must match exactly, and the
// text is bounded by the INI loader's own limit (kMaxIniTextSize).
//
// Threads: the GUI thread (the clipboard's).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/types.h"

namespace ini {
class TIniFile;
}

namespace gui {

// Puts Marker + CR LF + Document's text on the clipboard (GlobalClipboard).
// Document is only read. The text is the saved file's without its mark,
// unless the document's text begins with a mark of its own (then the file's
// stays in front of it: the paste drops one). Malformed UTF-8 the document
// kept from what it read goes as U+FFFD (as the document reads it): the copy
// does not fail on it.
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

// The clipboard's bytes of IniClipboardText, as CopyIniToClipboard stores
// them: the document's saved bytes behind the marker line as they stand
// when they are their text's (core::IsRoundTripUTF8), without decoding them
// to encode them again.
std::string IniClipboardUtf8(ini::TIniFile* Document, const core::UString& Marker);

// A clipboard text read once for a paste under Marker, in the form that is
// cheaper to use. Found: the text begins with Marker (TClipbrd::TextBeginsWith,
// letter case included); nothing else is filled otherwise. Then, when the
// clipboard's bytes up to a NUL (where GetText ends the text) are their
// text's, Utf8 holds them (IsUtf8); else Text holds what GetText reads.
struct TIniClipboardText {
  bool Found = false;
  bool IsUtf8 = false;
  std::string Utf8;
  core::UString Text;
};
TIniClipboardText ReadIniClipboardText(const core::UString& Marker);

// IniClipboardBodyStart and LoadIniFromClipboardText over such UTF-8 bytes
// (a byte offset): the answers the UTF-16 forms give for their text. Other
// bytes go to the loader as they stand.
size_t IniClipboardBodyStart(std::string_view Utf8, std::u16string_view Marker);
bool LoadIniFromClipboardText(ini::TIniFile* Document, std::string_view Utf8, const core::UString& Marker);

}  // namespace gui
