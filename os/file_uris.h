// URIs of files as other programs hand them over (file choosers, drops):
// "file:" URIs of this machine turned into paths, and the display name of a
// URI that names something elsewhere.
//
// URIs come from other programs and are outside input: escapes are decoded
// exactly once ("%2541" is "%41", never "A"), a malformed escape or an
// escaped NUL makes the URI unusable, and only "file:" URIs naming this
// machine ("file:///p", "file://localhost/p", "file://<our host name>/p",
// "file:/p") give a path. Text is UTF-8 bytes, passed through unchanged.
// Threads: any.
#pragma once

#include <string>
#include <string_view>

namespace os {

// Text with every "%XX" replaced by its byte; false (Out unspecified) for a
// "%" not followed by two hex digits or a decoded NUL.
bool DecodePercentEscapes(std::string_view Text, std::string& Out);
// True when Text begins with a URI scheme and "://" (or is a "file:/" URI).
bool LooksLikeUri(std::string_view Text);
// Path := the absolute path a local "file:" URI names; false for any other
// URI (another scheme, another host, a query, a fragment), a bad escape, an
// escaped "/" (no name holds one) or a path holding NUL.
bool LocalPathOfFileUri(std::string_view Uri, std::string& Path);
// The last non-empty element of the URI's path, unescaped (the host when it
// has no path; the URI itself when nothing decodes or the name would hold "/").
std::string DisplayNameOfUri(std::string_view Uri);

}  // namespace os
