// One value read straight from the INI text of a stream, without building a
// document: enough to tell a project's format before choosing how to load it.
#pragma once

#include <functional>

#include "core/stream.h"
#include "core/types.h"
#include "ini/ini_parser.h"

namespace ini {

// Lines longer than this are passed over unread (they name no section or key
// a caller asks for), so a hostile text costs no memory.
inline constexpr int32_t kMaxScannedLine = 64 * 1024;

// Scans Stream from its position for the section "[Section]", then inside it
// for the first key "Key=..." outside object blocks (names compared without
// case) and answers its value with trailing characters below 33 removed. The
// next "[" line ends the section. Default when the section or key is missing.
// The stream is left wherever the scan stopped: the caller rewinds it.
// Reads Stream from its position line by line with the text form's line
// parser, handing Visit each line's kind and the parser standing on it
// (lines longer than kMaxScannedLine are passed over); Visit answers false to
// stop. Memory stays bounded by one line whatever the text. The stream is
// left wherever the scan stopped: the caller rewinds it.
void ScanIniStream(core::TStream* Stream, const std::function<bool(TIniLineKind Kind, const TIniParser& Line)>& Visit);

core::UString ReadIniStreamValue(core::TStream* Stream, const core::UString& Section, const core::UString& Key,
                                 const core::UString& Default);

}  // namespace ini
