// TByteString: the system's UTF-8 byte string, and TByteStringBuilder, the
// growable buffer new byte strings are made in.
//
// A TByteString holds one shared TByteDynArray (nil for the empty string; an
// array of length 0 never occurs). Copies share the array and no operation
// changes bytes of an array a TByteString holds, so values may be shared
// between threads for reading. A builder belongs to one thread.
//
// Ranges: byte positions are 0-based; a range is (From, Count); a negative From
// counts as 0 and a Count past the end stops at the end. UTF-16 ranges are
// (Start, Count) with Start 1-based. Raw buffers are given with their last
// valid index High.
//
// Text is UTF-8 as the encoders of core/utf8.h write it. Comparisons are by
// code point through the lenient decoder (DecodeUTF8Char) and never fail:
// malformed sequences, sequences cut by the range end and values above 10FFFF
// count as -1 and sort first. Number readers never raise; malformed text gives
// the caller's default.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/byte_dyn_array.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "core/utf8.h"

namespace core {

// A set of byte values.
using TByteSet = std::bitset<256>;

class TByteString {
 public:
  TByteDynArray Bytes;

  TByteString() = default;
  // Takes (shares) the array.
  explicit TByteString(TByteDynArray Array) : Bytes(std::move(Array)) {}
  // A copy of 8-bit text (convenience for literals and tests).
  static TByteString FromString(std::string_view Text);

  void SetBytes(TByteDynArray Array) { Bytes = std::move(Array); }
  // A copy of a range of a raw buffer.
  void SetFromBuffer(const uint8_t* Buffer, int32_t High, int32_t From, int32_t Count);
  // The range as a new value; the whole string without ForceCopy shares the array.
  TByteString Copy(int32_t From, int32_t Count, bool ForceCopy = false) const;
  void Clear() { Bytes = TByteDynArray(); }

  int32_t Length() const { return Bytes.Length(); }
  bool IsEmpty() const { return Bytes.IsNil(); }
  const uint8_t* Data() const { return Bytes.Data(); }
  std::string_view View() const {
    return {reinterpret_cast<const char*>(Bytes.Data()), size_t(Bytes.Length())};
  }
  // The clamped length of a range, never negative.
  int32_t RangeLength(int32_t From, int32_t Count) const;
  // The rotate-13 hash of the text in a range (see core/hashing.h), exact or
  // with case folded; the range is clamped, so From + Count cannot overflow.
  uint32_t HashCode(int32_t From = 0, int32_t Count = INT32_MAX) const;
  uint32_t HashCodeIgnoreCase(int32_t From = 0, int32_t Count = INT32_MAX) const;
  // Pos must lie within 0 .. Length - 1 (checked: EAssertionFailed).
  uint8_t GetByte(int32_t Pos) const;
  // Copies a range into Buffer at DestPos (negative counts as 0), as many bytes
  // as fit before High + 1; answers the number copied.
  int32_t CopyTo(int32_t From, int32_t Count, uint8_t* Buffer, int32_t High, int32_t DestPos) const;
  // The range decoded strictly (EUTF8Error for malformed text, see core/utf8.h).
  UString ToStr(int32_t From = 0, int32_t Count = kWholeText) const;

  // First position at or after From whose byte is (not) in the set; Length when none.
  int32_t FindCharInSet(int32_t From, const TByteSet& Set) const;
  int32_t SkipCharsInSet(int32_t From, const TByteSet& Set) const;

  // Number readers over a range: leading spaces and backspaces (not tabs) and
  // one sign are allowed, nothing after the number.
  int32_t ToIntDef(int32_t Default, int32_t From = 0, int32_t Count = kWholeText) const;
  int32_t ToInt(int32_t From = 0, int32_t Count = kWholeText) const { return ToIntDef(0, From, Count); }
  int64_t ToInt64Def(int64_t Default, int32_t From = 0, int32_t Count = kWholeText) const;
  int64_t ToInt64(int32_t From = 0, int32_t Count = kWholeText) const { return ToInt64Def(0, From, Count); }
  // Digits with at most one ".", then optionally "E"/"e" and a ToIntDef exponent;
  // the value is the text correctly rounded (beyond the range of a double:
  // infinity, below it: zero), never NaN.
  double ToFloatDef(double Default, int32_t From = 0, int32_t Count = kWholeText) const;
  double ToFloat(int32_t From = 0, int32_t Count = kWholeText) const { return ToFloatDef(0, From, Count); }
  // Exactly one byte: "0" false, "1" true.
  bool ToBoolDef(bool Default, int32_t From = 0, int32_t Count = kWholeText) const;
  // Hexadecimal digits (excess digits shift out); an empty range gives 0.
  uint32_t ToHexDef(uint32_t Default, int32_t From = 0, int32_t Count = kWholeText) const;

  // Byte-for-byte equality of the whole value with a range.
  bool SameAsRange(const TByteString& Other, int32_t From = 0, int32_t Count = kWholeText) const;
  bool SameAsBytes(const uint8_t* Buffer, int32_t High, int32_t From, int32_t Count) const;
  // Code-point comparisons of the whole value with a range: negative, 0, positive.
  int32_t CompareRange(const TByteString& Other, int32_t From = 0, int32_t Count = kWholeText) const;
  int32_t CompareRangeIgnoreCase(const TByteString& Other, int32_t From = 0,
                                 int32_t Count = kWholeText) const;
  int32_t CompareBytes(const uint8_t* Buffer, int32_t High, int32_t From, int32_t Count) const;
  int32_t CompareStr(std::u16string_view S, int32_t Start = 1, int32_t Count = kWholeText) const;
  // Case-folded: the key comparison of the INI model.
  int32_t CompareText(std::u16string_view S, int32_t Start = 1, int32_t Count = kWholeText) const;
  // A range of the value with a UTF-16 range.
  int32_t CompareStrAt(int32_t From, int32_t Count, std::u16string_view S, int32_t Start,
                       int32_t SCount) const;
  int32_t CompareTextAt(int32_t From, int32_t Count, std::u16string_view S, int32_t Start,
                        int32_t SCount) const;
};

// The shared empty value for absent values.
const TByteString& EmptyByteString();
// True when both hold the same array (two empty values included).
inline bool SamePointerValue(const TByteString& A, const TByteString& B) {
  return A.Bytes.SameArray(B.Bytes);
}

TByteString StrToByteString(std::u16string_view S, int32_t Start = 1, int32_t Count = kWholeText);
TByteString IntToByteString(int32_t N);
// The text of TByteStringBuilder::InsertFloat.
TByteString FloatToByteString(double X, int32_t Digits);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case.
TByteString GUIDToByteString(const TGuid& G);
TByteString IntsToByteString(const std::vector<int32_t>& Values, uint8_t Separator);
TByteString FloatsToByteString(const std::vector<double>& Values, int32_t Digits, uint8_t Separator);
// True when the range at Pos (Pos >= 0) is exactly the byte "1".
bool ByteStringFlagAt(const TByteString& S, int32_t Pos, int32_t Count);

// Code-point comparisons of byte ranges and UTF-16 ranges (rules above; the
// NoCase forms fold ASCII capitals by adding 32 and every other code point
// through the case-folding table). When one side ends first: 1 while the first
// still has data, -1 while the second has, else 0.
int32_t CompareUTF8Ranges(const uint8_t* A, int32_t HighA, int32_t FromA, int32_t CountA, const uint8_t* B,
                          int32_t HighB, int32_t FromB, int32_t CountB);
int32_t CompareUTF8RangesNoCase(const uint8_t* A, int32_t HighA, int32_t FromA, int32_t CountA,
                                const uint8_t* B, int32_t HighB, int32_t FromB, int32_t CountB);
int32_t CompareUTF8WithText(const uint8_t* A, int32_t HighA, int32_t From, int32_t Count,
                            std::u16string_view S, int32_t Start, int32_t SCount);
int32_t CompareUTF8WithTextNoCase(const uint8_t* A, int32_t HighA, int32_t From, int32_t Count,
                                  std::u16string_view S, int32_t Start, int32_t SCount);

// X to the integer power N by repeated squaring; N < 0 gives 1 / X^|N|.
double IntPower(double X, int32_t N);
// Writes the decimal text of N at Pos (negative counts as 0) when it ends at or
// before min(Limit, High + 1); answers its length, or minus its length when it
// does not fit (nothing written).
int32_t IntToBuffer(int64_t N, uint8_t* Buffer, int32_t High, int32_t Pos, int32_t Limit);

// The buffer new byte strings are built in. Positions of -1, or beyond Count,
// append. Inserts answer the position they wrote at.
//
// A copy of a builder gets bytes of its own: a copy sharing the array could
// hand it to a TByteString and then have the other builder write into it.
class TByteStringBuilder {
 public:
  // The capacity is Bytes.Length(); only the first Count bytes are used.
  TByteDynArray Bytes;
  int32_t Count = 0;

  TByteStringBuilder() = default;
  TByteStringBuilder(const TByteStringBuilder& Other)
      : Bytes(Other.Bytes.Data(), Other.Bytes.Length()), Count(Other.Count) {}
  TByteStringBuilder& operator=(const TByteStringBuilder& Other) {
    if (this != &Other) *this = TByteStringBuilder(Other);
    return *this;
  }
  TByteStringBuilder(TByteStringBuilder&& Other) noexcept = default;
  TByteStringBuilder& operator=(TByteStringBuilder&& Other) noexcept = default;

  // An array of exactly Capacity zero bytes, Count 0.
  void Reset(int32_t Capacity);
  // Opens a gap of N bytes at Pos; Fill -1 leaves it to the caller, 1..255 fills it.
  // The capacity starts at max(N, 16) and doubles.
  int32_t InsertSpace(int32_t Pos, int32_t N, int32_t Fill = -1);
  int32_t InsertBytes(int32_t Pos, const uint8_t* Buffer, int32_t High, int32_t From, int32_t Count);
  int32_t InsertByteString(int32_t Pos, const TByteString& S, int32_t From = 0, int32_t Count = kWholeText);
  // The UTF-8 form of a UTF-16 range.
  int32_t InsertStr(int32_t Pos, std::u16string_view S, int32_t Start = 1, int32_t Count = kWholeText);
  int32_t AppendByte(uint8_t B);
  int32_t InsertInt(int32_t Pos, int32_t N) { return InsertInt64(Pos, N); }
  int32_t InsertInt64(int32_t Pos, int64_t N);
  // Fixed-point text with Digits decimals (0..60), correctly rounded, "." as
  // the point whatever the locale, at most 18 significant digits (places
  // beyond are zeros), trailing zeros (and a bare point) dropped. Non-finite
  // values give "inf", "-inf", "nan".
  int32_t InsertFloat(int32_t Pos, double X, int32_t Digits);
  // Exactly Digits upper-case hexadecimal digits of the low bits of Value
  // (digits beyond the eighth are 0; Digits <= 0 inserts nothing).
  int32_t InsertHex(int32_t Pos, uint32_t Value, int32_t Digits);
  int32_t InsertGUID(int32_t Pos, const TGuid& G);
  // Removes up to N bytes at Pos; answers the number removed.
  int32_t Delete(int32_t Pos, int32_t N);

  int32_t Length() const { return Bytes.IsNil() ? 0 : Count; }
  std::string_view View() const { return {reinterpret_cast<const char*>(Bytes.Data()), size_t(Length())}; }
  UString ToStr(int32_t From = 0, int32_t Count = kWholeText) const;
  TByteDynArray CopyBytes(int32_t From = 0, int32_t Count = kWholeText) const;
  // Hands the bytes out (cut to Count); the builder is left without an array.
  TByteString ToByteString();
};

}  // namespace core
