// UTF-8 <-> UTF-16 conversion.
//
// Encoding (every encoder): each UTF-16 code unit is encoded on its own, in 1,
// 2 or 3 bytes, so a character outside the Basic Multilingual Plane becomes two
// three-byte sequences (one per surrogate), never one four-byte sequence.
// Decoding accepts that form and four-byte sequences.
//
// Ranges: UTF-16 ranges are (Start, Count) with Start 1-based (below 1 counts
// as 1); byte ranges of raw buffers are (From, Count) with From 0-based
// (negative counts as 0) over a buffer whose last valid index is High. Counts
// that reach past the end stop at the end.
//
// Strict decoders (UTF8ToUTF16, UTF8ToUTF16Range, UTF8BytesToStr) raise
// EUTF8Error for malformed text ("Invalid UTF8 Char") and for a sequence cut off
// by the end of the range ("Not Enought UTF8 Data"). Malformed text comes from
// outside files, so this is an ordinary error, not an assertion. Callers that
// must not fail use TryUTF8ToUTF16 or the lenient DecodeUTF8Char.
//
// All routines are thread-safe and read nothing outside the given ranges. A
// thread that converts text of more than a few thousand characters keeps a
// conversion buffer of its own (at most 2 MiB) until it ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/byte_dyn_array.h"
#include "core/exceptions.h"
#include "core/types.h"

namespace core {

XYL_DECLARE_EXCEPTION(EUTF8Error, TCommonException);

constexpr int32_t kWholeText = INT32_MAX;

// Bytes the encoder writes for a UTF-16 range.
int32_t UTF8Length(std::u16string_view S, int32_t Start = 1, int32_t Count = kWholeText);

std::string UTF16ToUTF8(std::u16string_view S);
std::string UTF16ToUTF8Range(std::u16string_view S, int32_t Start, int32_t Count);
// Nil for an empty range.
TByteDynArray UTF16ToUTF8Bytes(std::u16string_view S, int32_t Start = 1, int32_t Count = kWholeText);

// Encodes a UTF-16 range into Buffer from Pos while each code unit's bytes end
// at or before min(Limit, High + 1); stops at the first unit that does not fit.
// Advances Pos; returns the number of code units encoded (0 when Start < 1 or
// Pos < 0).
int32_t EncodeUTF8(std::u16string_view S, int32_t Start, int32_t Count, uint8_t* Buffer, int32_t High,
                   int32_t& Pos, int32_t Limit);

// Strict decoding of a whole 8-bit string.
UString UTF8ToUTF16(std::string_view S);
// Strict decoding of a byte range; Start is 1-based over the bytes.
UString UTF8ToUTF16Range(std::string_view Bytes, int32_t Start, int32_t Count);
// Strict decoding of a range of a raw buffer (From 0-based).
UString UTF8BytesToStr(const uint8_t* Bytes, int32_t High, int32_t From, int32_t Count);
// The same without failing: false and an empty S for malformed or truncated
// input; an empty range gives true and the empty string.
bool TryUTF8ToUTF16(const uint8_t* Bytes, int32_t High, int32_t From, int32_t Count, UString& S);

// Whether Bytes decode, by every decoder here, to text that every encoder here
// writes back as the same bytes: ASCII and the shortest two- and three-byte
// sequences of characters below 10000 hex other than surrogates. Nothing
// beyond U+FFFF qualifies (its four bytes come back as two three-byte
// surrogates from the encoders here, or its surrogates as four bytes from a
// standard one), nor any malformed sequence. Such bytes can stand for their
// UTF-16 text where the text would only be encoded again.
bool IsRoundTripUTF8(std::string_view Bytes);

// One code unit in High (Low is 0) for C below 10000 hex, else the surrogate
// pair; answers the number of units. C above 10FFFF is a programming error
// (EAssertionFailed "Invalud Unicode Range"): the decoders never pass one.
int32_t CodePointToUTF16(uint32_t C, char16_t& High, char16_t& Low);

// Lenient decoding of one character at Pos of a buffer whose last index is
// High; answers the code point or -1 and moves Pos past what it read:
//   - Pos at or past the end (a negative Pos counts as 0): -1, Pos unchanged;
//   - a stray continuation byte (80..BF) or FE/FF: -1, Pos past it and past
//     the continuation bytes after it;
//   - leads C0..FD start sequences of 2 to 6 bytes (no overlong check; a value
//     may exceed 10FFFF, which callers treat as malformed);
//   - a sequence cut off by the end: -1, Pos where it would have ended (past
//     the end);
//   - a byte that is not a continuation where one is due: -1, Pos at that byte;
//   - a high surrogate followed by a 3-to-6-byte sequence of a low surrogate:
//     the combined code point (10000..10FFFF), Pos past both.
// Never reads outside 0 .. High.
int32_t DecodeUTF8Char(const uint8_t* Buffer, int32_t High, int32_t& Pos);

constexpr bool IsHighSurrogate(uint32_t C) { return C - 0xD800 < 0x400; }
constexpr bool IsLowSurrogate(uint32_t C) { return C - 0xDC00 < 0x400; }
constexpr uint32_t CombineSurrogates(uint32_t High, uint32_t Low) {
  return 0x10000 + ((High - 0xD800) << 10) + (Low - 0xDC00);
}

}  // namespace core
