// The string hash functions of the containers. All results are unsigned 32-bit
// and stable across runs and builds (tables keyed by them may be kept).
//
//   - ELF hash (HashAnsi over bytes, HashWide over the low 8 bits of each UTF-16
//     code unit): the hash of THashList and TIntHashList.
//   - Rotate-13 hash (HashStep, HashCodePoint, HashText, HashBytes and their
//     case-insensitive forms): text is hashed in its UTF-8 form, a character
//     outside the Basic Multilingual Plane as its two surrogates of three bytes
//     each, so a UTF-16 string and its UTF-8 byte string hash alike.
//
// Ranges are clamped, never rejected: a start before the beginning counts from
// the beginning, a count past the end stops at the end, an empty range hashes
// to 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/types.h"

namespace core {

uint32_t HashAnsi(std::string_view S);
uint32_t HashWide(std::u16string_view S);
// HashWide (S) mod N; N = 0 fails an assertion.
uint32_t HashWideMod(std::u16string_view S, uint32_t N);

// One step of the rotate-13 hash (start value 0).
inline uint32_t HashStep(uint32_t H, uint8_t Byte) {
  H += Byte;
  return H - ((H << 13) | (H >> 19));
}
// Continues H over the bytes that encode the code point (a surrogate pair in
// three-byte form above FFFF); a value above 10FFFF leaves H unchanged.
uint32_t HashCodePoint(uint32_t H, uint32_t CodePoint);

// Over the UTF-16 code units of S from Start (1-based) for Count units.
uint32_t HashText(std::u16string_view S, int32_t Start = 1, int32_t Count = INT32_MAX);
// The same with every code point case-folded (an ASCII capital as its lower
// case); a surrogate pair is folded as one code point, a lone surrogate as
// itself. Equals HashBytesNoCase over the UTF-8 form of the range.
uint32_t HashTextNoCase(std::u16string_view S, int32_t Start = 1, int32_t Count = INT32_MAX);

// Over the code points decoded from the bytes From .. To-1 of a buffer of
// Length bytes (From below 0 counts as 0, To beyond Length as Length). Each
// character is decoded leniently: a malformed sequence, or one above 10FFFF,
// contributes nothing; six-byte and four-byte forms of a character hash alike.
uint32_t HashBytes(const uint8_t* Buffer, int32_t Length, int32_t From, int32_t To);
uint32_t HashBytesNoCase(const uint8_t* Buffer, int32_t Length, int32_t From, int32_t To);

}  // namespace core
