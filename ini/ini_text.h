// The INI text form beyond the model: building a tree from the line parser,
// escaped single-line values, and the limits applied to outside text.
#pragma once

#include <cstdint>

#include "core/byte_string.h"
#include "core/text_loading.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "ini/ini_parser.h"

namespace ini {

// Texts of this size or more (128 MiB) are refused by the loaders: the limit
// of the whole-text loader, which the stream loads go through.
constexpr int64_t kMaxIniTextSize = core::MaxLoadTextSize + 1;
// Object blocks nest at most this deep. A deeper "object" header is kept as a
// text line of the deepest block, and every "end" closes the innermost block,
// so untrusted text cannot make the recursive operations (save, clone, free)
// exhaust the stack, and a loaded and saved text reloads to the same tree.
// ResolvePath creates no block deeper either.
constexpr int32_t kMaxObjectDepth = 256;
// Children of blocks are indented two spaces per level up to this many
// spaces; deeper levels keep it (the reader ignores indentation).
constexpr int32_t kMaxSavedIndent = 32;

// What an "end" line outside every block does when sections are not allowed.
enum class TParseEnd : uint8_t {
  Stops,       // it closes the list being filled (the content of one block)
  KeepAsText,  // it stays a text line (the stored content of a section)
};

// Builds children of List from the parser. Root is the document when section
// headers are allowed, nil otherwise; then a section header at the top level
// ends the parse, and a top-level "end" does what TopEnd says. With a root, a
// top-level "end" stays a text line "end", and a section header inside a block
// closes every open block and starts (or continues) its section.
void ParseFrom(TIniList* List, TIniParser& Parser, TIniFile* Root, TParseEnd TopEnd = TParseEnd::Stops);
// Loads Doc from Text, from byte Start on, every byte of it as text: the
// loaders that have taken an encoding mark off already (or never see one)
// pass 0, so a leading U+FEFF stays the first line's. False (and an empty
// document) for a text of kMaxIniTextSize bytes or more.
bool LoadIniText(TIniFile* Doc, const core::TByteString& Text, int32_t Start);

// One escaped value for a multi-line text: "\" doubled, each line break
// (CR, LF, CR LF, LF CR) as "\n", other control characters dropped.
core::TByteString EscapeIniText(const core::UString& Text);
// Undoes the escaping of Count bytes from Start into Target (bytes that do not
// fit beyond TargetHigh are not written): "\\" gives "\", "\n" CR LF. Returns
// the length written, or -1 for a malformed value (any other escape, or a
// trailing backslash).
int32_t UnescapeIniBytes(const core::TByteString& Source, uint8_t* Target, int32_t TargetHigh, int32_t Start,
                         int32_t Count);
// Empty for a malformed value.
core::TByteString UnescapeIniValue(const core::TByteString& Bytes, int32_t Start, int32_t Count);
core::UString UnescapeIniText(const core::TByteString& Bytes);

}  // namespace ini
