// Small routines over UTF-16 text: trimming, character-set scans, "%1"
// argument substitution, the strict integer converters, comma-separated items
// and fixed-length hexadecimal fields.
//
// Positions are 1-based. Only StrToIntStrict, StrToInt64Strict and
// StrToIntArray raise (EConvertError); everything else answers a default, an
// empty string or false, and no routine reads outside its string.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/exceptions.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace core {

XYL_DECLARE_EXCEPTION(EConvertError, TCommonException);

// A set of the characters 0 .. 255; a character at or above 256 is never in it.
class TCharSet {
 public:
  constexpr TCharSet() = default;
  constexpr explicit TCharSet(std::u16string_view Chars) {
    for (char16_t c : Chars) Include(c);
  }
  constexpr TCharSet& Include(uint32_t C) {
    if (C < 256) Bits_[C >> 6] |= uint64_t(1) << (C & 63);
    return *this;
  }
  constexpr TCharSet& IncludeRange(uint32_t First, uint32_t Last) {
    for (uint32_t c = First; c <= Last && c < 256; ++c) Include(c);
    return *this;
  }
  constexpr bool Contains(uint32_t C) const { return C < 256 && (Bits_[C >> 6] >> (C & 63)) & 1; }

 private:
  uint64_t Bits_[4] = {};
};

// Without leading and trailing U+0020 (that character only).
UString TrimSpaces(std::u16string_view S);
// Without trailing characters up to U+0020.
UString TrimRight(std::u16string_view S);

// The first position at or after From (below 1 counts as 1) whose character is
// not in / is in the set; Length + 1 when there is none.
int32_t SkipCharsInSetW(std::u16string_view S, const TCharSet& Set, int32_t From);
int32_t FindCharInSetW(std::u16string_view S, const TCharSet& Set, int32_t From);
// The same within From .. To. Forward: the first such position, To + 1 when
// there is none (also when the scan runs past the end of S). Backward: the last
// such position scanning down from To (positions past the end are not read),
// From - 1 when there is none.
int32_t SkipCharsInSetRangeW(std::u16string_view S, const TCharSet& Set, int32_t From, int32_t To,
                             bool Backward);
int32_t FindCharInSetRangeW(std::u16string_view S, const TCharSet& Set, int32_t From, int32_t To,
                            bool Backward);

// Template with each "%N" replaced by argument N (1-based). A "%" whose number
// (possibly none) names no argument is removed with its digits, and the scan
// skips as many characters as were removed: "%%" leaves "%", "%%1" leaves "%1".
UString FormatPercent(std::u16string_view Template, const std::vector<UString>& Args);

// Decimal integers: leading spaces and tabs and one sign allowed, then digits
// to the end of the text, in range. Raise EConvertError with the message
// "\"<S>\" is not a valid integer value".
int32_t StrToIntStrict(std::u16string_view S);
int64_t StrToInt64Strict(std::u16string_view S);
// The same rules; Default when the text is not an integer.
int32_t StrToIntDef(std::u16string_view S, int32_t Default);
// Non-raising form of the reader: false when S is not an integer in
// [Min, Max].
bool TryStrToInt64(std::u16string_view S, int64_t& Value, int64_t Min = INT64_MIN, int64_t Max = INT64_MAX);

// The next ","-separated item from Pos (below 1 counts as 1): false when Pos is
// past the end. Start and Len give the item (Trim removes tabs and spaces at
// both ends); Pos moves past its comma.
bool NextCommaItem(std::u16string_view S, int32_t& Pos, int32_t& Start, int32_t& Len, bool Trim);
// The number of items NextCommaItem yields: 0 for "", a trailing comma adds none.
int32_t CountCommaItems(std::u16string_view S, bool Trim);
// The trimmed items converted by StrToIntStrict.
std::vector<int32_t> StrToIntArray(std::u16string_view S);

// Exactly Count hexadecimal digits (0-9, A-F, a-f) from Pos; false (Value left
// alone) at the first other character or when the field runs past the end.
bool HexToInt(std::u16string_view S, int32_t Pos, int32_t Count, uint32_t& Value);
bool HexToWord(std::u16string_view S, int32_t Pos, int32_t Count, uint16_t& Value);
bool HexToByte(std::u16string_view S, int32_t Pos, int32_t Count, uint8_t& Value);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", exactly 38 characters. The fields
// are stored as they are read, so a failure can leave G partly written.
bool TryStringToGUID(std::u16string_view S, TGuid& G);
// G in that form, with upper-case digits.
UString GUIDToString(const TGuid& G);
// A new random GUID (version 4, RFC 4122 variant). Any thread.
TGuid CreateGUID();

}  // namespace core
