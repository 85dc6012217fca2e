/*
 * Implements byte strings, their number and hash readers, code-point comparisons, and the builder
 * that makes new byte strings. Every reader first turns its (From, Count) or (Buffer, High)
 * arguments into a clamped range, and the shared helpers then work on that range without further
 * bounds arguments. Comparisons feed two code-point readers, UTF-8 or UTF-16, into one loop. New
 * text is formatted into a small stack buffer or straight into a builder, whose ToByteString hands
 * the array over and leaves the builder empty. That handover keeps the bytes of a finished string
 * from being written again through the builder.
 */
#include "core/byte_string.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/case_folding.h"
#include "core/hashing.h"
#include "core/text_range.h"

namespace core {
namespace {

// The subtraction wraps for bytes below '0', so one unsigned compare covers both ends: '/' gives
// 4294967295 and ':' gives 10, and both fail.
inline bool IsDigitByte(uint8_t B) { return unsigned(B - '0') < 10u; }

// A range of a byte string, clamped.
struct TBytes {
  const uint8_t* Data;
  // End is exclusive. Readers test a position against End before they touch Data, so an empty
  // range may carry a null Data.
  int32_t From, End;
};
TBytes RangeOf(const uint8_t* Data, int32_t Length, int32_t From, int32_t Count) {
  const TTextRange r = ClampByteRange(Length, From, Count);
  return {Data, r.Offset, r.Offset + r.Length};
}
TBytes RangeOf(const TByteString& S, int32_t From, int32_t Count) {
  return RangeOf(S.Data(), S.Length(), From, Count);
}

// The shared number prefix: blanks (space, backspace), then one sign.
// Answers the position after it; Negative tells the sign.
int32_t SkipNumberPrefix(const TBytes& R, bool& Negative) {
  // The position may come back equal to End, for an empty range, blanks only or a lone sign.
  // Callers have to treat that as "no number". Blanks after the sign are not skipped and so fail
  // as digits.
  int32_t pos = R.From;
  while (pos < R.End && (R.Data[pos] == ' ' || R.Data[pos] == 8)) ++pos;
  Negative = false;
  if (pos < R.End && (R.Data[pos] == '+' || R.Data[pos] == '-')) Negative = R.Data[pos++] == '-';
  return pos;
}

// Digits from Pos to the end into an unsigned value no greater than Limit;
// false for no digits, any other byte, or a value above Limit.
bool ReadDigits(const TBytes& R, int32_t Pos, uint64_t Limit, uint64_t& Value) {
  if (Pos >= R.End) return false;
  uint64_t value = 0;
  for (; Pos < R.End; ++Pos) {
    const uint8_t b = R.Data[Pos];
    if (!IsDigitByte(b)) return false;
    const uint64_t digit = b - '0';
    // Tests before multiplying, so value * 10 + digit can neither pass Limit nor wrap. With Limit
    // 2147483647 and value 214748364, digit 7 gives (2147483640) / 10 = 214748364 and is accepted,
    // while digit 8 gives 214748363 and is refused.
    if (value > (Limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Value is written on success only; after false it still holds whatever the caller had there.
  Value = value;
  return true;
}

int32_t ReadInt32(const TBytes& R, int32_t Default) {
  bool negative;
  const int32_t pos = SkipNumberPrefix(R, negative);
  uint64_t value;
  // Up to 2,147,483,647, or 2,147,483,648 with a minus sign.
  if (!ReadDigits(R, pos, negative ? 2147483648u : 2147483647u, value)) return Default;
  // Negating in 64 bits lets 2147483648 become the lowest int32_t, which has no positive
  // counterpart in 32 bits.
  return negative ? int32_t(-int64_t(value)) : int32_t(value);
}

// --- Code-point readers for the comparisons ----------------------------------

template <bool kFold>
struct TUTF8Side {
  const uint8_t* Data;
  int32_t Pos, End;
  // Set only for folding; the exact comparison passes null here and never looks at it.
  const TCharPage* const* Pages;
  bool HasMore() const { return Pos < End; }
  int32_t Next() {
    const uint8_t b = Data[Pos];
    if (b < 0x80) {
      ++Pos;
      // Capitals skip the table: 'A' (65) becomes 97. The UTF-16 reader has no such shortcut, so
      // the two kinds of text match only while the table folds ASCII capitals in the same way.
      return kFold && unsigned(b - 'A') < 26u ? b + 32 : b;
    }
    // The range end bounds the decoder: a sequence cut by it reads as malformed.
    const int32_t c = DecodeUTF8Char(Data, End - 1, Pos);
    // Has to come before the table lookup, where -1 or a value above 10FFFF would index outside
    // the intended pages. Two malformed sequences both read as -1 and therefore compare equal.
    if (c < 0 || c > 0x10FFFF) return -1;
    return kFold ? int32_t(TCharPage::MapChar(Pages[c >> 8], uint32_t(c))) : c;
  }
};

template <bool kFold>
struct TUTF16Side {
  const char16_t* Text;
  int32_t Pos, End;
  const TCharPage* const* Pages;
  bool HasMore() const { return Pos < End; }
  int32_t Next() {
    uint32_t c = Text[Pos++];
    // A pair is joined only when its second half lies inside the range. A surrogate left alone, or
    // cut off by End, is compared under its own value instead of failing.
    if (IsHighSurrogate(c) && Pos < End && IsLowSurrogate(Text[Pos])) c = CombineSurrogates(c, Text[Pos++]);
    return kFold ? int32_t(TCharPage::MapChar(Pages[c >> 8], c)) : int32_t(c);
  }
};

// Both readers are taken by value, so walking them leaves the caller's copies where they were.
// Each pass takes one code point from each side, however many bytes or UTF-16 units that uses.
template <class TA, class TB>
int32_t CompareSides(TA A, TB B) {
  for (;;) {
    const bool moreA = A.HasMore(), moreB = B.HasMore();
    // The end test precedes the reads because Next does not check for it. A proper prefix sorts
    // first: "ab" against "abc" gives -1.
    if (!moreA || !moreB) return moreA ? 1 : moreB ? -1 : 0;
    const int32_t a = A.Next(), b = B.Next();
    // Values lie between -1 and 10FFFF, so the difference cannot overflow. Callers may rely on its
    // sign, not on its being 1 or -1.
    if (a != b) return a - b;
  }
}

template <bool kFold>
TUTF8Side<kFold> UTF8Side(const TBytes& R) {
  return {R.Data, R.From, R.End, kFold ? CaseFoldingPages() : nullptr};
}
template <bool kFold>
TUTF16Side<kFold> UTF16Side(std::u16string_view S, int32_t Start, int32_t Count) {
  // Clamping turns the 1-based Start into a 0-based offset, so from here on both readers count
  // from 0.
  const TTextRange r = ClampUTF16Range(int64_t(S.size()), Start, Count);
  return {S.data(), r.Offset, r.Offset + r.Length, kFold ? CaseFoldingPages() : nullptr};
}

template <bool kFold>
int32_t CompareRanges(const TBytes& A, const TBytes& B) {
  return CompareSides(UTF8Side<kFold>(A), UTF8Side<kFold>(B));
}
template <bool kFold>
int32_t CompareWithText(const TBytes& A, std::u16string_view S, int32_t Start, int32_t SCount) {
  return CompareSides(UTF8Side<kFold>(A), UTF16Side<kFold>(S, Start, SCount));
}

// A High of -1 describes an empty buffer; lower values are treated as empty too.
TBytes BufferRange(const uint8_t* Buffer, int32_t High, int32_t From, int32_t Count) {
  return RangeOf(Buffer, std::max(High + 1, 0), From, Count);
}
TBytes Whole(const TByteString& S) { return {S.Data(), 0, S.Length()}; }

// Fixed-point text of X with Digits decimals, correctly rounded and with
// "." whatever the locale, but never more than 18 significant digits: the
// places beyond those are written as zeros. 18 digits read back to the same
// double, and the text stays short for large values. Non-finite values give
// "inf", "-inf" or "nan". Answers the length written into Out (room for 400).
int32_t FormatFixed(double X, int32_t Digits, char* Out, size_t Size) {
  constexpr int32_t kSignificant = 18;
  char* const end = Out + Size;
  // Has to return here: the text of an infinity or NaN has no exponent part, and the parsing below
  // depends on finding the 'e'.
  if (!std::isfinite(X)) return int32_t(std::to_chars(Out, end, X).ptr - Out);
  char scientific[40];
  const char* sciEnd = std::to_chars(scientific, scientific + sizeof scientific, X,
                                     std::chars_format::scientific, kSignificant - 1)
                           .ptr;
  // "d.ddddddddddddddddde+XX": the exponent of the first significant digit.
  const char* e = static_cast<const char*>(std::memchr(scientific, 'e', size_t(sciEnd - scientific)));
  // std::from_chars does not accept a leading '+', so that sign is stepped over, while a '-' is
  // left for it to read.
  int32_t exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), sciEnd, exponent);
  // Where the 18 digits need more decimals than asked for, the rounding to
  // Digits decimals decides, and that text has fewer significant digits.
  if (kSignificant - 1 - exponent > Digits)
    return int32_t(std::to_chars(Out, end, X, std::chars_format::fixed, Digits).ptr - Out);
  // From here the text is laid out from the 18 digits alone. For 1e20 the exponent is 20: the
  // digits cover 10^20 down to 10^3, digitFor supplies '0' for the last three places, and no point
  // is written.
  const char* mantissa = scientific;
  int32_t length = 0;
  if (*mantissa == '-') Out[length++] = *mantissa++;
  char significant[kSignificant];
  significant[0] = mantissa[0];
  std::memcpy(significant + 1, mantissa + 2, kSignificant - 1);  // past the point
  // The digit standing for 10^Power.
  auto digitFor = [&](int32_t Power) {
    const int32_t place = exponent - Power;
    return place >= 0 && place < kSignificant ? significant[place] : '0';
  };
  // Starting at power 0 or higher gives values below 1 their leading "0"; digitFor answers '0'
  // there because the place is negative.
  for (int32_t power = std::max(exponent, 0); power >= 0; --power) Out[length++] = digitFor(power);
  // Decimals end at the last significant digit, not at Digits. With exponent 11 and Digits 10,
  // last is -6 and six decimals are written; the four left out could only be zeros.
  const int32_t last = exponent - (kSignificant - 1);  // power of the last significant digit
  if (last < 0) {
    Out[length++] = '.';
    for (int32_t power = -1; power >= last; --power) Out[length++] = digitFor(power);
  }
  return length;
}

// Decimal text of N into Out (room for 20 bytes); answers its length.
int32_t FormatDecimal(int64_t N, char* Out) {
  char digits[20];
  // Negating as unsigned also works for the lowest int64_t. Its 19 digits and the sign fill
  // exactly the 20 bytes that callers provide.
  uint64_t value = N < 0 ? uint64_t(0) - uint64_t(N) : uint64_t(N);
  int32_t count = 0;
  // The body runs at least once so that 0 gives "0". Digits come out lowest first and are reversed
  // when copied to Out.
  do {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  int32_t length = 0;
  if (N < 0) Out[length++] = '-';
  while (count) Out[length++] = digits[--count];
  return length;
}

// The significant digits of a decimal text and the power of ten that
// scales them (value = 0.Digits x 10^Exponent), gathered while the grammar is
// checked, then converted with correct rounding.
class TDecimalText {
 public:
  // Kept in 64 bits, so an exponent near the int32_t limits can be added to the count of digits
  // without overflow.
  int64_t Exponent = 0;

  // For "12.5" the digits 1 and 2 raise Exponent to 2 and the 5 leaves it there: 0.125 x 10^2. For
  // "0.0012" the two zeros after the point lower it to -2: 0.12 x 10^-2.
  void AddDigit(uint8_t Digit, bool AfterPoint) {
    if (Count_ == 0 && Digit == '0') {
      if (AfterPoint) --Exponent;  // leading zeros only move the point
      return;
    }
    // Counts digits that are no longer stored as well, since each digit before the point still
    // scales the value by ten.
    if (!AfterPoint) ++Exponent;
    if (Count_ < kKeptDigits) {
      Digits_[Count_++] = char(Digit);
    } else if (Digit != '0') {
      Sticky_ = true;
    }
  }

  double Value() const {
    // Comes before the exponent checks so that zero stays zero whatever its exponent: "0E999"
    // gives 0, not infinity.
    if (Count_ == 0) return 0;
    // Far outside the range of a double the answer is plain (and keeps the
    // text below short).
    if (Exponent > 400) return HUGE_VAL;
    if (Exponent < -400) return 0;
    char text[kKeptDigits + 32];
    int32_t length = 0;
    text[length++] = '0';
    text[length++] = '.';
    std::memcpy(text + length, Digits_, size_t(Count_));
    length += Count_;
    // Digits past the kept ones matter only as "something follows", which a
    // final 1 says exactly as well for the rounding.
    if (Sticky_) text[length++] = '1';
    text[length++] = 'e';
    length += FormatDecimal(Exponent, text + length);
    double value = 0;
    const std::from_chars_result result = std::from_chars(text, text + length, value);
    // std::from_chars leaves value unchanged when the result is out of range, so the sign of
    // Exponent tells overflow from underflow.
    if (result.ec == std::errc::result_out_of_range) return Exponent > 0 ? HUGE_VAL : 0;
    return value;
  }

 private:
  // More than the 767 significant digits that can decide the rounding of a double.
  static constexpr int32_t kKeptDigits = 800;
  char Digits_[kKeptDigits];
  int32_t Count_ = 0;
  bool Sticky_ = false;
};

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

// --- TByteString -------------------------------------------------------------

TByteString TByteString::FromString(std::string_view Text) {
  return TByteString(TByteDynArray(Text.data(), int32_t(Text.size())));
}

// The new array is made before the old one is released, so Buffer may point into the bytes this
// string holds now.
void TByteString::SetFromBuffer(const uint8_t* Buffer, int32_t High, int32_t From, int32_t Count) {
  const TBytes r = BufferRange(Buffer, High, From, Count);
  Bytes = TByteDynArray(Buffer + r.From, r.End - r.From);
}

TByteString TByteString::Copy(int32_t From, int32_t Count, bool ForceCopy) const {
  const TBytes r = RangeOf(*this, From, Count);
  // Compares clamped lengths, so any range that covers the whole string shares the array, for
  // example a Count far past the end.
  if (r.End - r.From == Length() && !ForceCopy) return *this;
  return TByteString(TByteDynArray(Data() + r.From, r.End - r.From));
}

int32_t TByteString::RangeLength(int32_t From, int32_t Count) const {
  const TBytes r = RangeOf(*this, From, Count);
  return r.End - r.From;
}

uint8_t TByteString::GetByte(int32_t Pos) const {
  XYL_ASSERT(Pos >= 0 && Pos < Length(), "");
  return Bytes[Pos];
}

int32_t TByteString::CopyTo(int32_t From, int32_t Count, uint8_t* Buffer, int32_t High,
                            int32_t DestPos) const {
  const TBytes r = RangeOf(*this, From, Count);
  DestPos = std::max(DestPos, 0);
  // The room left is worked out in 64 bits and limited to the range: with 10 bytes to copy, High 7
  // and DestPos 5, three are copied. A DestPos past High gives 0 and Buffer is not touched.
  const int32_t n = int32_t(std::clamp<int64_t>(int64_t(High) + 1 - DestPos, 0, r.End - r.From));
  if (n > 0) std::memcpy(Buffer + DestPos, Data() + r.From, size_t(n));
  return n;
}

UString TByteString::ToStr(int32_t From, int32_t Count) const {
  return UTF8BytesToStr(Data(), Length() - 1, From, Count);
}

int32_t TByteString::FindCharInSet(int32_t From, const TByteSet& Set) const {
  // A From beyond the end also answers Length(), so the result can always serve as an exclusive
  // end.
  for (int32_t pos = std::max(From, 0); pos < Length(); ++pos)
    if (Set.test(Bytes[pos])) return pos;
  return Length();
}

int32_t TByteString::SkipCharsInSet(int32_t From, const TByteSet& Set) const {
  for (int32_t pos = std::max(From, 0); pos < Length(); ++pos)
    if (!Set.test(Bytes[pos])) return pos;
  return Length();
}

int32_t TByteString::ToIntDef(int32_t Default, int32_t From, int32_t Count) const {
  return ReadInt32(RangeOf(*this, From, Count), Default);
}

int64_t TByteString::ToInt64Def(int64_t Default, int32_t From, int32_t Count) const {
  const TBytes r = RangeOf(*this, From, Count);
  bool negative;
  const int32_t pos = SkipNumberPrefix(r, negative);
  // With a minus sign the limit is one higher, and the negation is done unsigned, so
  // "-9223372036854775808" is read exactly.
  constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t value;
  if (!ReadDigits(r, pos, negative ? kMax + 1 : kMax, value)) return Default;
  return negative ? int64_t(uint64_t(0) - value) : int64_t(value);
}

double TByteString::ToFloatDef(double Default, int32_t From, int32_t Count) const {
  const TBytes r = RangeOf(*this, From, Count);
  bool negative;
  int32_t pos = SkipNumberPrefix(r, negative);
  if (pos >= r.End) return Default;
  // The grammar: digits with at most one point, then an optional exponent.
  // The digits are only located here; the value is made by one correctly
  // rounded conversion, so a long mantissa or an exponent near the ends of
  // the range neither drifts nor overflows on the way.
  TDecimalText number;
  bool point = false;
  // Stops at the first byte that is neither a digit nor a point; what follows must be a complete
  // exponent, or the whole text is refused.
  for (; pos < r.End; ++pos) {
    const uint8_t b = r.Data[pos];
    if (b == '.') {
      if (point) return Default;
      point = true;
    } else if (IsDigitByte(b)) {
      number.AddDigit(b, point);
    } else {
      break;
    }
  }
  if (pos < r.End) {
    if ((r.Data[pos] != 'E' && r.Data[pos] != 'e') || pos + 1 >= r.End) return Default;
    constexpr int32_t kNoExponent = std::numeric_limits<int32_t>::max();
    // The remaining bytes go through the int reader with its own sign, so "2.5E-3" adds -3. The
    // largest int32_t stands for failure, because 0 and negative numbers are valid exponents.
    const int32_t e = ReadInt32({r.Data, pos + 1, r.End}, kNoExponent);
    if (e == kNoExponent) return Default;
    number.Exponent += e;
  }
  const double value = number.Value();
  return negative ? -value : value;
}

bool TByteString::ToBoolDef(bool Default, int32_t From, int32_t Count) const {
  const TBytes r = RangeOf(*this, From, Count);
  // No blanks or sign are skipped here, unlike in the number readers: " 1" gives Default.
  if (r.End - r.From != 1) return Default;
  const uint8_t b = r.Data[r.From];
  return b == '1' ? true : b == '0' ? false : Default;
}

uint32_t TByteString::ToHexDef(uint32_t Default, int32_t From, int32_t Count) const {
  const TBytes r = RangeOf(*this, From, Count);
  uint32_t value = 0;
  for (int32_t pos = r.From; pos < r.End; ++pos) {
    const uint8_t b = r.Data[pos];
    uint32_t digit;
    if (IsDigitByte(b))
      digit = b - '0';
    else if (b >= 'A' && b <= 'F')
      digit = b - 'A' + 10;
    else if (b >= 'a' && b <= 'f')
      digit = b - 'a' + 10;
    else
      return Default;
    // Eight digits fill the value and each further one pushes out the highest: "123456789" gives
    // 23456789 hexadecimal.
    value = value << 4 | digit;
  }
  return value;
}

bool TByteString::SameAsRange(const TByteString& Other, int32_t From, int32_t Count) const {
  const TBytes r = RangeOf(Other, From, Count);
  // Lengths are compared first, so memcmp sees equal sizes, and it is not called for empty values,
  // whose data pointers may be null.
  return r.End - r.From == Length() &&
         (Length() == 0 || std::memcmp(Data(), r.Data + r.From, size_t(Length())) == 0);
}

bool TByteString::SameAsBytes(const uint8_t* Buffer, int32_t High, int32_t From, int32_t Count) const {
  const TBytes r = BufferRange(Buffer, High, From, Count);
  return r.End - r.From == Length() &&
         (Length() == 0 || std::memcmp(Data(), r.Data + r.From, size_t(Length())) == 0);
}

int32_t TByteString::CompareRange(const TByteString& Other, int32_t From, int32_t Count) const {
  return CompareRanges<false>(Whole(*this), RangeOf(Other, From, Count));
}
int32_t TByteString::CompareRangeIgnoreCase(const TByteString& Other, int32_t From, int32_t Count) const {
  return CompareRanges<true>(Whole(*this), RangeOf(Other, From, Count));
}
int32_t TByteString::CompareBytes(const uint8_t* Buffer, int32_t High, int32_t From, int32_t Count) const {
  return CompareRanges<false>(Whole(*this), BufferRange(Buffer, High, From, Count));
}
int32_t TByteString::CompareStr(std::u16string_view S, int32_t Start, int32_t Count) const {
  return CompareWithText<false>(Whole(*this), S, Start, Count);
}
int32_t TByteString::CompareText(std::u16string_view S, int32_t Start, int32_t Count) const {
  return CompareWithText<true>(Whole(*this), S, Start, Count);
}
int32_t TByteString::CompareStrAt(int32_t From, int32_t Count, std::u16string_view S, int32_t Start,
                                  int32_t SCount) const {
  return CompareWithText<false>(RangeOf(*this, From, Count), S, Start, SCount);
}
int32_t TByteString::CompareTextAt(int32_t From, int32_t Count, std::u16string_view S, int32_t Start,
                                   int32_t SCount) const {
  return CompareWithText<true>(RangeOf(*this, From, Count), S, Start, SCount);
}

// Made on the first call and kept until the program ends, so the reference may be stored by
// callers.
const TByteString& EmptyByteString() {
  static const TByteString empty;
  return empty;
}

// --- Making byte strings -----------------------------------------------------

TByteString StrToByteString(std::u16string_view S, int32_t Start, int32_t Count) {
  return TByteString(UTF16ToUTF8Bytes(S, Start, Count));
}

TByteString IntToByteString(int32_t N) {
  char text[20];
  // Both arguments are evaluated before the constructor runs, so text is already filled when its
  // bytes are copied.
  return TByteString(TByteDynArray(text, FormatDecimal(N, text)));
}

TByteString FloatToByteString(double X, int32_t Digits) {
  TByteStringBuilder builder;
  builder.InsertFloat(-1, X, Digits);
  return builder.ToByteString();
}

TByteString GUIDToByteString(const TGuid& G) {
  TByteStringBuilder builder;
  builder.InsertGUID(-1, G);
  return builder.ToByteString();
}

// The separator goes between values only: 1 and 20 with ',' give "1,20". An empty list never
// touches the builder and yields the empty string.
TByteString IntsToByteString(const std::vector<int32_t>& Values, uint8_t Separator) {
  TByteStringBuilder builder;
  for (size_t i = 0; i < Values.size(); ++i) {
    if (i) builder.AppendByte(Separator);
    builder.InsertInt(-1, Values[i]);
  }
  return builder.ToByteString();
}

TByteString FloatsToByteString(const std::vector<double>& Values, int32_t Digits, uint8_t Separator) {
  TByteStringBuilder builder;
  for (size_t i = 0; i < Values.size(); ++i) {
    if (i) builder.AppendByte(Separator);
    builder.InsertFloat(-1, Values[i], Digits);
  }
  return builder.ToByteString();
}

bool ByteStringFlagAt(const TByteString& S, int32_t Pos, int32_t Count) {
  // The order matters. RangeLength would clamp a negative Pos to 0, and GetByte asserts on a
  // position outside the string, so both earlier tests must pass before the byte is read.
  return Pos >= 0 && S.RangeLength(Pos, Count) == 1 && S.GetByte(Pos) == '1';
}

// --- Unit-level routines -----------------------------------------------------

int32_t CompareUTF8Ranges(const uint8_t* A, int32_t HighA, int32_t FromA, int32_t CountA, const uint8_t* B,
                          int32_t HighB, int32_t FromB, int32_t CountB) {
  return CompareRanges<false>(BufferRange(A, HighA, FromA, CountA), BufferRange(B, HighB, FromB, CountB));
}
int32_t CompareUTF8RangesNoCase(const uint8_t* A, int32_t HighA, int32_t FromA, int32_t CountA,
                                const uint8_t* B, int32_t HighB, int32_t FromB, int32_t CountB) {
  return CompareRanges<true>(BufferRange(A, HighA, FromA, CountA), BufferRange(B, HighB, FromB, CountB));
}
int32_t CompareUTF8WithText(const uint8_t* A, int32_t HighA, int32_t From, int32_t Count,
                            std::u16string_view S, int32_t Start, int32_t SCount) {
  return CompareWithText<false>(BufferRange(A, HighA, From, Count), S, Start, SCount);
}
int32_t CompareUTF8WithTextNoCase(const uint8_t* A, int32_t HighA, int32_t From, int32_t Count,
                                  std::u16string_view S, int32_t Start, int32_t SCount) {
  return CompareWithText<true>(BufferRange(A, HighA, From, Count), S, Start, SCount);
}

double IntPower(double X, int32_t N) {
  if (N == 0) return 1;
  // The unsigned negation covers the lowest int32_t as well.
  uint32_t m = N < 0 ? uint32_t(0) - uint32_t(N) : uint32_t(N);
  double r = 1;
  // r * X^m stays equal to the wanted power. For 3^5: r becomes 3 with m 4, X is squared to 9 and
  // then 81 while m falls to 1, and r ends as 243.
  while (m > 0) {
    while (m % 2 == 0) {
      m /= 2;
      X *= X;
    }
    --m;
    r *= X;
  }
  return N < 0 ? 1 / r : r;
}

int32_t IntToBuffer(int64_t N, uint8_t* Buffer, int32_t High, int32_t Pos, int32_t Limit) {
  char text[20];
  const int32_t length = FormatDecimal(N, text);
  Pos = std::max(Pos, 0);
  // The text is at least one byte long, so a negative answer always means "did not fit". Writing
  // -42 at 0 with High 1 needs three bytes, has two, and answers -3.
  if (int64_t(Pos) + length > std::min<int64_t>(Limit, int64_t(High) + 1)) return -length;
  std::memcpy(Buffer + Pos, text, size_t(length));
  return length;
}

// --- TByteStringBuilder ------------------------------------------------------

void TByteStringBuilder::Reset(int32_t Capacity) {
  // A Capacity of 0 or less leaves no array at all, and the next insert then allocates one.
  Bytes = TByteDynArray(Capacity);
  Count = 0;
}

int32_t TByteStringBuilder::InsertSpace(int32_t Pos, int32_t N, int32_t Fill) {
  int32_t gap;
  // Without an array there is nothing to insert between, so Pos is ignored and the gap starts at
  // 0.
  if (Bytes.IsNil()) {
    if (N <= 0) return 0;
    Bytes = TByteDynArray(std::max(N, 16));
    Count = N;
    gap = 0;
  } else {
    gap = Pos < 0 || Pos > Count ? Count : Pos;
    if (N <= 0) return gap;
    const int32_t newCount = Count + N;
    int32_t capacity = Bytes.Length();
    if (capacity < newCount) {
      while (capacity < newCount) capacity = capacity > INT32_MAX / 2 ? newCount : capacity * 2;
      // SetLength moves the builder to a new array, so pointers taken from Bytes.Data() earlier
      // must be fetched again after an insert.
      Bytes.SetLength(capacity);
    }
    // Source and target may overlap, hence memmove. With Count 5, a gap at 2 and N 3, bytes 2..4
    // move to 5..7.
    std::memmove(Bytes.Data() + gap + N, Bytes.Data() + gap, size_t(Count - gap));
    Count = newCount;
  }
  // Any other Fill, 0 included, leaves old bytes in the gap, so the caller has to write all N of
  // them.
  if (Fill >= 1 && Fill <= 255) std::memset(Bytes.Data() + gap, Fill, size_t(N));
  return gap;
}

int32_t TByteStringBuilder::InsertBytes(int32_t Pos, const uint8_t* Buffer, int32_t High, int32_t From,
                                        int32_t Count) {
  // Buffer must lie outside this builder's own array, because InsertSpace may shift or replace
  // those bytes before the copy. The parameter Count hides the member of that name here.
  const TBytes r = BufferRange(Buffer, High, From, Count);
  const int32_t n = r.End - r.From;
  const int32_t gap = InsertSpace(Pos, n);
  if (n > 0) std::memcpy(Bytes.Data() + gap, Buffer + r.From, size_t(n));
  return gap;
}

int32_t TByteStringBuilder::InsertByteString(int32_t Pos, const TByteString& S, int32_t From, int32_t Count) {
  return InsertBytes(Pos, S.Data(), S.Length() - 1, From, Count);
}

int32_t TByteStringBuilder::InsertStr(int32_t Pos, std::u16string_view S, int32_t Start, int32_t Count) {
  // The text is measured first so that the gap is opened once at its exact size; the assertion
  // below checks that measuring and encoding agree.
  const int32_t n = UTF8Length(S, Start, Count);
  const int32_t gap = InsertSpace(Pos, n);
  if (n == 0) return gap;
  int32_t end = gap;
  EncodeUTF8(S, std::max(Start, 1), Count, Bytes.Data(), Bytes.Length() - 1, end, gap + n);
  XYL_ASSERT(end == gap + n, "");
  return gap;
}

int32_t TByteStringBuilder::AppendByte(uint8_t B) {
  // Growing only when full keeps the common append to one store.
  const int32_t pos = Bytes.IsNil() || Count == Bytes.Length() ? InsertSpace(-1, 1) : Count++;
  Bytes[pos] = B;
  return pos;
}

int32_t TByteStringBuilder::InsertInt64(int32_t Pos, int64_t N) {
  char text[20];
  const int32_t length = FormatDecimal(N, text);
  const int32_t gap = InsertSpace(Pos, length);
  std::memcpy(Bytes.Data() + gap, text, size_t(length));
  return gap;
}

int32_t TByteStringBuilder::InsertFloat(int32_t Pos, double X, int32_t Digits) {
  char text[400];
  int32_t length = FormatFixed(X, std::clamp(Digits, 0, 60), text, sizeof text);
  int32_t start = 0;
  while (start < length && uint8_t(text[start]) < '!') ++start;
  // Only text with a point is trimmed, so the zeros of "100" stay. "12.50" becomes "12.5", and
  // "3.00" loses its point as well and becomes "3".
  if (const char* point = static_cast<const char*>(std::memchr(text + start, '.', size_t(length - start)))) {
    const int32_t pointAt = int32_t(point - text);
    int32_t end = length;
    while (end > pointAt + 1 && std::strchr("0+-Ee", text[end - 1])) --end;
    if (end == pointAt + 1) {
      length = pointAt;
    } else if (!std::memchr(point, 'E', size_t(end - pointAt)) &&
               !std::memchr(point, 'e', size_t(end - pointAt))) {
      length = end;
    }
  }
  const int32_t gap = InsertSpace(Pos, length - start);
  std::memcpy(Bytes.Data() + gap, text + start, size_t(length - start));
  return gap;
}

int32_t TByteStringBuilder::InsertHex(int32_t Pos, uint32_t Value, int32_t Digits) {
  // Answers the position an insert would have used, without changing any bytes.
  if (Digits <= 0) return InsertSpace(Pos, 0);
  const int32_t gap = InsertSpace(Pos, Digits);
  // Filled from the last digit backwards: 1A2B hexadecimal gives "2B" for two digits and "001A2B"
  // for six.
  for (int32_t i = Digits - 1; i >= 0; --i, Value = Value >> 4)
    Bytes[gap + i] = uint8_t(kHexDigits[Value & 0xF]);
  return gap;
}

int32_t TByteStringBuilder::InsertGUID(int32_t Pos, const TGuid& G) {
  // 38 is 32 digits, four dashes and two braces. The text is put together by appending in a second
  // builder of exactly that capacity, then copied into the gap, so the appends need no positions
  // inside this one.
  const int32_t gap = InsertSpace(Pos, 38);
  TByteStringBuilder text;
  text.Reset(38);
  text.AppendByte('{');
  text.InsertHex(-1, G.D1, 8);
  text.AppendByte('-');
  text.InsertHex(-1, G.D2, 4);
  text.AppendByte('-');
  text.InsertHex(-1, G.D3, 4);
  text.AppendByte('-');
  for (int i = 0; i < 8; ++i) {
    // The first two bytes of D4 form the fourth group and the other six the last one.
    if (i == 2) text.AppendByte('-');
    text.InsertHex(-1, G.D4[i], 2);
  }
  text.AppendByte('}');
  std::memcpy(Bytes.Data() + gap, text.Bytes.Data(), 38);
  return gap;
}

int32_t TByteStringBuilder::Delete(int32_t Pos, int32_t N) {
  const int32_t length = Length();
  if (Pos < 0 || Pos >= length || N <= 0) return 0;
  // Subtracting from length avoids the sum Pos + N, which could overflow for a large N. The
  // capacity stays as it was, ready for later inserts.
  const int32_t removed = std::min(N, length - Pos);
  std::memmove(Bytes.Data() + Pos, Bytes.Data() + Pos + removed, size_t(length - Pos - removed));
  Count -= removed;
  return removed;
}

UString TByteStringBuilder::ToStr(int32_t From, int32_t Count) const {
  return UTF8BytesToStr(Bytes.Data(), Length() - 1, From, Count);
}

TByteDynArray TByteStringBuilder::CopyBytes(int32_t From, int32_t Count) const {
  // Clamps to the used length, not the capacity, so spare bytes are never copied out.
  const TBytes r = RangeOf(Bytes.Data(), Length(), From, Count);
  return TByteDynArray(Bytes.Data() + r.From, r.End - r.From);
}

TByteString TByteStringBuilder::ToByteString() {
  TByteDynArray bytes = std::move(Bytes);
  Bytes = TByteDynArray();
  // When the array is exactly full it is handed over without copying; otherwise SetLength makes
  // one of the right size. A Count of 0 gives nil, which keeps the rule that no array has length
  // 0.
  if (bytes.Length() != Count) bytes.SetLength(Count);
  // The builder can be used again at once: its next insert allocates a new array and cannot reach
  // the bytes just handed out.
  Count = 0;
  return TByteString(std::move(bytes));
}

namespace {
// The exclusive end of a range starting at From, without overflow.
int32_t RangeEnd(int32_t From, int32_t Count) {
  // The hash routines take an end instead of a count. From 5 with the default Count would pass the
  // int32_t range, so the sum is made in 64 bits and capped.
  const int64_t end = int64_t(std::max(From, 0)) + std::max(Count, 0);
  return int32_t(std::min<int64_t>(end, INT32_MAX));
}
}  // namespace

uint32_t TByteString::HashCode(int32_t From, int32_t Count) const {
  return HashBytes(Data(), Length(), From, RangeEnd(From, Count));
}

uint32_t TByteString::HashCodeIgnoreCase(int32_t From, int32_t Count) const {
  return HashBytesNoCase(Data(), Length(), From, RangeEnd(From, Count));
}

}  // namespace core
