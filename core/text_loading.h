// Whole-text loading: the text of a stream as UTF-8 bytes, with the encoding
// told by a byte-order mark, by strict UTF-8 or by the caller's code page.
#pragma once

#include <cstdint>
#include <span>

#include "core/byte_dyn_array.h"
#include "core/stream.h"

namespace core {

// Result codes of LoadTextAsUTF8.
enum : uint8_t {
  ltFailed = 0,
  ltCodePage = 1,    // text in the caller's code page (or plain ASCII), converted
  ltUTF16LE = 2,     // UTF-16 little-endian with its mark
  ltUTF8Mark = 3,    // UTF-8 with its mark (the mark is not in Bytes)
  ltUTF8NoMark = 4,  // strict UTF-8 without a mark, holding non-ASCII text; taken as it is
};

// Texts above this many bytes are refused.
constexpr int64_t MaxLoadTextSize = 134217727;

// Reads the rest of Stream (from its position, normally its start) into Bytes
// as UTF-8. CodePage 0 is the ANSI code page; it is used only for text that
// has no mark and is not strict UTF-8, so valid UTF-8 is never converted a
// second time. A short read gives ltFailed (with the bytes that came, for the
// UTF-8 and code-page forms); an exception of the stream empties Bytes and
// gives ltFailed. A nil stream, one of unknown size or one above
// MaxLoadTextSize gives ltFailed.
uint8_t LoadTextAsUTF8(TByteDynArray& Bytes, TStream* Stream, int32_t CodePage);

// The length of Prefix when Data begins with it, else 0.
int32_t StartsWithBytes(std::span<const uint8_t> Data, std::span<const uint8_t> Prefix);

}  // namespace core
