// Small structures and parsers over TByteString values: TCommaList (one byte
// string viewed as parts split at a separator, without copying it), part
// replacement, line stepping, a growable array of byte strings, a parser of
// "key: value; key: value" texts against a fixed key list, and the colour text.
//
// Byte positions are 0-based. Reading a missing or empty part is never an
// error: the caller's default or an empty result comes back. No reader here
// raises for bad text; the assertions (EAssertionFailed) mark misuse by code.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/byte_string.h"
#include "core/types.h"

namespace core {

struct TCommaList {
  TByteString Source;  // shared, never copied
  // The separator positions. Positive: how many are stored in Positions.
  // Zero or top bit set: up to five positions packed inline, each as
  // position + 1 in a 6-bit group from the lowest group up; so up to five
  // separators at offsets below 63 cost no allocation.
  uint32_t PackedCount = 0;
  std::vector<int32_t> Positions;  // only in the positive form

  static TCommaList Split(const TByteString& S, uint8_t Separator);
  // The same over the UTF-8 form of a UTF-16 string.
  static TCommaList SplitStr(std::u16string_view S, uint8_t Separator);

  // The number of parts: 0 for an empty source, else separators + 1.
  int32_t Count() const;
  int32_t SeparatorCount() const;
  int32_t SeparatorAt(int32_t I) const;
  // The byte range of part N; true when the part exists and is not empty. A
  // missing part gives Len 0 and From the source length (0 for N < 0).
  bool GetRange(int32_t N, int32_t& From, int32_t& Len) const;
  // Part N as UTF-16; the empty string when missing, empty or not valid UTF-8.
  UString GetStr(int32_t N) const;
  UString GetStrDef(int32_t N, const UString& Default) const;
  // Part N as a byte string; the shared empty value when missing or empty.
  TByteString GetByteString(int32_t N) const;
  int32_t GetIntDef(int32_t N, int32_t Default) const;
  double GetFloatDef(int32_t N, double Default) const;
  // A part of exactly one byte: "0" false, "1" true; else the default.
  bool GetBoolDef(int32_t N, bool Default) const;
  // "#" and hexadecimal: Value := that number and true; else Value := the
  // decimal number (Default when missing or not a number) and false.
  bool GetIntOrHexDef(int32_t N, int32_t Default, int32_t& Value) const;

 private:
  void AddSeparator(int32_t P);
};

// Replaces part N of S with Part; when S has fewer parts, separators are
// added first ('a' with part 3 'x' becomes 'a,,,x'). False only for N < 0.
bool ReplaceCommaPart(TByteString& S, int32_t N, const TByteString& Part, uint8_t Separator);

// The bytes from Pos up to the next CR or LF or the end; 0 at or past the end.
void GetLineLength(const TByteString& S, int32_t Pos, int32_t& Len);
// From the line (Pos, Len) to the next: the break at Pos + Len is passed (CR
// LF and LF CR are one break, CR CR and LF LF two) and Len becomes the next
// line's length. At the end of S: false, Pos := Pos + Len. The byte at
// Pos + Len, when inside S, must be a break (an assertion).
bool NextLine(const TByteString& S, int32_t& Pos, int32_t& Len);

struct TByteStringArray {
  std::vector<TByteString> Items;  // capacity 16 first, then doubled
  int32_t Count = 0;

  // Reserves the next index and answers it.
  int32_t NewSlot();
  int32_t Add(const TByteString& S);
};

// A fixed key list for ParseKeyValues; keys compare without case.
struct TKeyValueKeys {
  TByteStringArray Keys;  // the UTF-8 names
  // Key position to value index; empty while every value index equals its
  // key's position.
  std::vector<int32_t> IndexMap;
  int32_t LastValueIndex = -1;

  // Value indexes must increase strictly from key to key (an assertion).
  void AddKey(std::u16string_view Name, int32_t ValueIndex);
  int32_t ValueIndex(int32_t KeyPosition) const;
};

// Parses "key KeyEnd value PairEnd ..." (blanks around keys and values
// dropped) into Values, one slot per value index, each the shared empty value
// unless given. Keys must appear in the list's order (a key may repeat).
// Answers the number of pairs, or the bitwise complement of the byte offset
// where parsing failed (the values before it stay).
int32_t ParseKeyValues(const TKeyValueKeys& Keys, std::vector<TByteString>& Values, const TByteString& Text,
                       uint8_t KeyEnd, uint8_t PairEnd);

// The 32-bit colour (A << 24 | R << 16 | G << 8 | B) of a colour text:
// "#RRGGBB" or a decimal COLORREF (red in the low byte), each with an optional
// ",alpha" (decimal or "#" hexadecimal, 255 when absent, limited to 0 .. 255);
// or "R,G,B[,A]" in decimal, each taken modulo 256. Default for an empty text,
// a first part that is no number, or five parts and more.
uint32_t ByteStringToColor(const TByteString& S, uint32_t Default);
// With transparent black (0) as the default.
uint32_t ByteStringToColorDefault(const TByteString& S);
uint32_t StrToColor(std::u16string_view S);

// Count entries filled from a comma list: entry i is part i (0 when not a
// number) while parts last, then the last part's value again; an empty text
// fills every entry with 100.
struct TIntArrayFill {
  int32_t Count = 0;
  std::vector<int32_t> Values;
};
void ParseIntArrayFill(const TByteString& S, TIntArrayFill& Target);

}  // namespace core
