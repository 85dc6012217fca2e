#include "core/utf8.h"

#include <algorithm>
#include <cstring>

#include "core/text_range.h"

namespace core {
namespace {

constexpr uint64_t kHighBits8 = 0x8080808080808080ull;
constexpr uint64_t kNonAscii16 = 0xFF80FF80FF80FF80ull;
// Short input is decoded in one pass into a stack buffer and copied out at its
// exact size; longer input is measured first so that the result is allocated once.
constexpr size_t kStackUnits = 2048;

inline int32_t UnitLength(char16_t C) { return 1 + (C >= 0x80) + (C >= 0x800); }

int64_t CountUTF8(const char16_t* S, size_t N) {
  int64_t total = int64_t(N);
  for (size_t i = 0; i < N; ++i) total += (S[i] >= 0x80) + (S[i] >= 0x800);
  return total;
}

inline uint8_t* EncodeUnit(char16_t C, uint8_t* Out) {
  if (C < 0x80) {
    *Out++ = uint8_t(C);
  } else if (C < 0x800) {
    *Out++ = uint8_t(0xC0 | C >> 6);
    *Out++ = uint8_t(0x80 | (C & 0x3F));
  } else {
    *Out++ = uint8_t(0xE0 | C >> 12);
    *Out++ = uint8_t(0x80 | (C >> 6 & 0x3F));
    *Out++ = uint8_t(0x80 | (C & 0x3F));
  }
  return Out;
}

// Out must hold CountUTF8(S, N) bytes. Answers the end of the written bytes.
uint8_t* EncodeUnits(const char16_t* S, size_t N, uint8_t* Out) {
  size_t i = 0;
  while (i < N) {
    // Text is mostly ASCII: four units per step while the word has no other.
    uint64_t word;
    while (i + 4 <= N && (std::memcpy(&word, S + i, 8), (word & kNonAscii16) == 0)) {
      Out[0] = uint8_t(S[i]), Out[1] = uint8_t(S[i + 1]), Out[2] = uint8_t(S[i + 2]),
      Out[3] = uint8_t(S[i + 3]);
      Out += 4, i += 4;
    }
    const size_t runEnd = std::min(N, i + 4);
    for (; i < runEnd; ++i) Out = EncodeUnit(S[i], Out);
  }
  return Out;
}

enum class TScan { Valid, Invalid, Truncated };

inline bool IsContinuation(uint8_t B) { return (B & 0xC0) == 0x80; }

// Validates N bytes by the strict rules and, when kWrite, decodes them into Out
// (room for N units suffices: no sequence yields more units than it has bytes).
// Units receives the number of code units of the valid prefix.
template <bool kWrite>
TScan WalkUTF8(const uint8_t* P, size_t N, char16_t* Out, size_t& Units) {
  size_t i = 0, units = 0;
  TScan status = TScan::Valid;
  while (i < N) {
    uint64_t word;
    if (i + 8 <= N && (std::memcpy(&word, P + i, 8), (word & kHighBits8) == 0)) {
      if constexpr (kWrite)
        for (int k = 0; k < 8; ++k) Out[units + k] = P[i + k];
      i += 8, units += 8;
      continue;
    }
    const uint8_t lead = P[i];
    if (lead < 0x80) {
      if constexpr (kWrite) Out[units] = lead;
      ++i, ++units;
      continue;
    }
    size_t extra;
    uint32_t value;
    if (lead < 0xC0 || lead >= 0xF8) {
      status = TScan::Invalid;
      break;
    } else if (lead < 0xE0) {
      extra = 1, value = lead & 0x1F;
    } else if (lead < 0xF0) {
      extra = 2, value = lead & 0x0F;
    } else {
      extra = 3, value = lead & 0x07;
    }
    const size_t available = std::min(extra, N - i - 1);
    size_t k = 1;
    for (; k <= available && IsContinuation(P[i + k]); ++k) value = value << 6 | (P[i + k] & 0x3F);
    if (k <= available) {
      status = TScan::Invalid;
      break;
    }
    if (available < extra) {
      status = TScan::Truncated;
      break;
    }
    if (extra < 3) {
      if constexpr (kWrite) Out[units] = char16_t(value);
      ++units;
    } else {
      // A four-byte sequence stands for one character outside the Basic
      // Multilingual Plane; any other value is not a character and would not
      // fit the two units counted for it.
      if (value < 0x10000 || value > 0x10FFFF) {
        status = TScan::Invalid;
        break;
      }
      if constexpr (kWrite) CodePointToUTF16(value, Out[units], Out[units + 1]);
      units += 2;
    }
    i += extra + 1;
  }
  Units = units;
  return status;
}

// Strict decoding of a clamped range; false (S untouched) when malformed.
bool DecodeStrict(const uint8_t* P, size_t N, UString& S, TScan& Status) {
  size_t units = 0;
  if (N <= kStackUnits) {
    char16_t buffer[kStackUnits];
    Status = WalkUTF8<true>(P, N, buffer, units);
    if (Status != TScan::Valid) return false;
    S.assign(buffer, units);
    return true;
  }
  Status = WalkUTF8<false>(P, N, nullptr, units);
  if (Status != TScan::Valid) return false;
  S.resize(units);
  WalkUTF8<true>(P, N, S.data(), units);
  return true;
}

UString DecodeOrRaise(const uint8_t* P, size_t N) {
  UString s;
  TScan status;
  if (!DecodeStrict(P, N, s, status))
    throw EUTF8Error(status == TScan::Truncated ? "Not Enought UTF8 Data" : "Invalid UTF8 Char");
  return s;
}

const uint8_t* AsBytes(const char* P) { return reinterpret_cast<const uint8_t*>(P); }

TTextRange ClampBuffer(int32_t High, int32_t From, int32_t Count) {
  return ClampByteRange(int64_t(High) + 1, From, Count);
}

}  // namespace

int32_t UTF8Length(std::u16string_view S, int32_t Start, int32_t Count) {
  const TTextRange r = ClampUTF16Range(int64_t(S.size()), Start, Count);
  return int32_t(CountUTF8(S.data() + r.Offset, size_t(r.Length)));
}

std::string UTF16ToUTF8(std::u16string_view S) { return UTF16ToUTF8Range(S, 1, kWholeText); }

std::string UTF16ToUTF8Range(std::u16string_view S, int32_t Start, int32_t Count) {
  const TTextRange r = ClampUTF16Range(int64_t(S.size()), Start, Count);
  const char16_t* units = S.data() + r.Offset;
  std::string out(size_t(CountUTF8(units, size_t(r.Length))), '\0');
  EncodeUnits(units, size_t(r.Length), reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

TByteDynArray UTF16ToUTF8Bytes(std::u16string_view S, int32_t Start, int32_t Count) {
  const TTextRange r = ClampUTF16Range(int64_t(S.size()), Start, Count);
  const char16_t* units = S.data() + r.Offset;
  const int64_t length = CountUTF8(units, size_t(r.Length));
  TByteDynArray bytes{int32_t(length)};
  if (length == 0) return bytes;
  const uint8_t* end = EncodeUnits(units, size_t(r.Length), bytes.Data());
  XYL_ASSERT(end - bytes.Data() == length, "");
  return bytes;
}

int32_t EncodeUTF8(std::u16string_view S, int32_t Start, int32_t Count, uint8_t* Buffer, int32_t High,
                   int32_t& Pos, int32_t Limit) {
  if (Start < 1 || Pos < 0) return 0;
  const TTextRange r = ClampUTF16Range(int64_t(S.size()), Start, Count);
  const int64_t end = std::min<int64_t>(Limit, int64_t(High) + 1);
  int32_t encoded = 0;
  for (; encoded < r.Length; ++encoded) {
    const char16_t c = S[size_t(r.Offset + encoded)];
    if (Pos + int64_t(UnitLength(c)) > end) break;
    Pos = int32_t(EncodeUnit(c, Buffer + Pos) - Buffer);
  }
  return encoded;
}

UString UTF8ToUTF16(std::string_view S) { return UTF8ToUTF16Range(S, 1, kWholeText); }

UString UTF8ToUTF16Range(std::string_view Bytes, int32_t Start, int32_t Count) {
  const TTextRange r = ClampUTF16Range(int64_t(Bytes.size()), Start, Count);
  return DecodeOrRaise(AsBytes(Bytes.data()) + r.Offset, size_t(r.Length));
}

UString UTF8BytesToStr(const uint8_t* Bytes, int32_t High, int32_t From, int32_t Count) {
  const TTextRange r = ClampBuffer(High, From, Count);
  return DecodeOrRaise(Bytes + r.Offset, size_t(r.Length));
}

bool TryUTF8ToUTF16(const uint8_t* Bytes, int32_t High, int32_t From, int32_t Count, UString& S) {
  const TTextRange r = ClampBuffer(High, From, Count);
  TScan status;
  if (DecodeStrict(Bytes + r.Offset, size_t(r.Length), S, status)) return true;
  S.clear();
  return false;
}

int32_t CodePointToUTF16(uint32_t C, char16_t& High, char16_t& Low) {
  if (C < 0x10000) {
    High = char16_t(C);
    Low = 0;
    return 1;
  }
  XYL_ASSERT(C <= 0x10FFFF, "Invalud Unicode Range");
  C -= 0x10000;
  High = char16_t(0xD800 + (C >> 10));
  Low = char16_t(0xDC00 + (C & 0x3FF));
  return 2;
}

namespace {

// One sequence of the lenient decoder, without joining surrogates.
int32_t DecodeSequence(const uint8_t* Buffer, int32_t Length, int32_t& Pos) {
  if (Pos >= Length) return -1;
  const uint8_t lead = Buffer[Pos];
  if (lead < 0x80) {
    ++Pos;
    return lead;
  }
  if (lead < 0xC0 || lead >= 0xFE) {
    for (++Pos; Pos < Length && IsContinuation(Buffer[Pos]);) ++Pos;
    return -1;
  }
  // The lead's leading ones give the length; the bits after its zero are payload.
  int32_t extra = 1;
  while (extra < 5 && (lead & (0x40 >> extra))) ++extra;
  int32_t value = lead & (0x3F >> extra);
  if (extra >= Length - Pos) {
    Pos = int32_t(std::min<int64_t>(int64_t(Pos) + extra + 1, INT32_MAX));
    return -1;
  }
  for (int32_t k = 1; k <= extra; ++k) {
    const uint8_t next = Buffer[Pos + k];
    if (!IsContinuation(next)) {
      Pos += k;
      return -1;
    }
    value = value << 6 | (next & 0x3F);
  }
  Pos += extra + 1;
  return value;
}

}  // namespace

int32_t DecodeUTF8Char(const uint8_t* Buffer, int32_t High, int32_t& Pos) {
  const int32_t length = std::max(High + 1, 0);
  if (Pos < 0) Pos = 0;
  const int32_t value = DecodeSequence(Buffer, length, Pos);
  if (value < 0 || !IsHighSurrogate(uint32_t(value)) || Pos >= length || Buffer[Pos] < 0xE0) return value;
  int32_t next = Pos;
  const int32_t low = DecodeSequence(Buffer, length, next);
  if (low < 0 || !IsLowSurrogate(uint32_t(low))) return value;
  Pos = next;
  return int32_t(CombineSurrogates(uint32_t(value), uint32_t(low)));
}

}  // namespace core
