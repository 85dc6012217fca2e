// The UTF-8 decoder of the byte text scanners: counts and decodes a byte range
// that may end inside a sequence, so a scanner can convert block by block.
//
// Ranges are Bytes[Pos .. End - 1] (0-based; End is clamped to the buffer).
// Neither function reads outside the buffer.
#pragma once

#include <cstdint>
#include <span>

#include "core/types.h"

namespace core {

// Counts the UTF-16 units of the range into Units: a byte below 80 hex is one
// unit; leads C0..DF, E0..EF and F0..F7 start sequences of 2, 3 and 4 bytes
// giving 1, 1 and 2 units. False at a lead byte 80..BF or F8..FF (Pos stops
// there). A sequence that would run past End is not counted: Pos stops before
// it and the answer is true.
bool CountUTF8Units(std::span<const uint8_t> Bytes, int32_t& Pos, int32_t End, int32_t& Units);

// Decodes what CountUTF8Units accepts into Text (sized by that count) and
// moves Pos as far. False where counting fails, and also where a sequence is
// missing a continuation byte (Pos stops at its lead): such a byte is never
// swallowed into the character before it.
bool UTF8ToUnicode(std::span<const uint8_t> Bytes, int32_t& Pos, int32_t End, UString& Text);

// The surrogate pair of a code point 10000..10FFFF hex; any other value fails
// the assertion "Illegal char range for surrogates".
void EncodeSurrogates(uint32_t CodePoint, char16_t& High, char16_t& Low);

}  // namespace core
