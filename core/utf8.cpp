#include "core/utf8.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/text_range.h"

namespace core {
namespace {

constexpr uint64_t kHighBits8 = 0x8080808080808080ull;
constexpr uint64_t kNonAscii16 = 0xFF80FF80FF80FF80ull;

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

// One unit below 800 hex in one or two bytes, chosen without a branch (mixed
// Latin text defeats branch prediction). Stores two bytes in either case.
inline uint8_t* EncodeSmallUnit(uint32_t C, uint8_t* Out) {
  const uint32_t two = C >= 0x80;
  const uint32_t mask = 0u - two;
  const uint16_t bytes = uint16_t((C & ~mask) | (((0xC0 | C >> 6) | (0x80 | (C & 0x3F)) << 8) & mask));
  std::memcpy(Out, &bytes, 2);
  return Out + 1 + two;
}

// Out must have room for CountUTF8(S, N) + 1 bytes: one byte past the result
// may be written. Answers the end of the result.
uint8_t* EncodeUnits(const char16_t* S, size_t N, uint8_t* Out) {
  const char16_t* const end = S + N;
  // Four units per step, by what the word holds: ASCII is copied, units
  // below 800 hex are encoded without branches, others one by one.
  for (uint64_t word; end - S >= 4; S += 4) {
    std::memcpy(&word, S, 8);
    if ((word & kNonAscii16) == 0) {
      Out[0] = uint8_t(S[0]), Out[1] = uint8_t(S[1]), Out[2] = uint8_t(S[2]), Out[3] = uint8_t(S[3]);
      Out += 4;
    } else if ((word & 0xF800F800F800F800ull) == 0) {
      for (int k = 0; k < 4; ++k) Out = EncodeSmallUnit(S[k], Out);
    } else {
      for (int k = 0; k < 4; ++k) Out = EncodeUnit(S[k], Out);
    }
  }
  while (S < end) Out = EncodeUnit(*S++, Out);
  return Out;
}

enum class TScan { Valid, Invalid, Truncated };

inline bool IsContinuation(uint8_t B) { return (B & 0xC0) == 0x80; }

// A sequence of Extra continuation bytes cut by the end after Left bytes: a
// wrong byte among those present makes it invalid rather than truncated.
[[gnu::noinline]] TScan CutSequence(const uint8_t* P, size_t Left) {
  for (size_t k = 1; k < Left; ++k)
    if (!IsContinuation(P[k])) return TScan::Invalid;
  return TScan::Truncated;
}

// Validates N bytes by the strict rules and, when kWrite, decodes them into Out
// (room for N units suffices: no sequence yields more units than it has bytes).
// Units receives the number of code units of the valid prefix.
template <bool kWrite>
TScan WalkUTF8(const uint8_t* P, size_t N, char16_t* Out, size_t& Units) {
  const uint8_t* p = P;
  const uint8_t* const end = P + N;
  size_t units = 0;
  TScan status = TScan::Valid;
  while (p < end) {
    const uint8_t lead = *p;
    if (lead < 0x80) {
      // Text is mostly ASCII: eight bytes per step while the word has no other.
      uint64_t word;
      while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & kHighBits8) == 0)) {
        if constexpr (kWrite)
          for (int k = 0; k < 8; ++k) Out[units + k] = p[k];
        p += 8, units += 8;
      }
      for (; p < end && *p < 0x80; ++p, ++units)
        if constexpr (kWrite) Out[units] = *p;
      continue;
    }
    const size_t left = size_t(end - p);
    if (lead < 0xC0 || lead >= 0xF8) {
      status = TScan::Invalid;
      break;
    }
    if (lead < 0xE0) {
      if (left < 2) {
        status = TScan::Truncated;
        break;
      }
      if (!IsContinuation(p[1])) {
        status = TScan::Invalid;
        break;
      }
      if constexpr (kWrite) Out[units] = char16_t((lead & 0x1F) << 6 | (p[1] & 0x3F));
      p += 2, units += 1;
    } else if (lead < 0xF0) {
      if (left < 3) {
        status = CutSequence(p, left);
        break;
      }
      if (!IsContinuation(p[1]) || !IsContinuation(p[2])) {
        status = TScan::Invalid;
        break;
      }
      if constexpr (kWrite) Out[units] = char16_t((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
      p += 3, units += 1;
    } else {
      if (left < 4) {
        status = CutSequence(p, left);
        break;
      }
      const uint32_t value = uint32_t(lead & 0x07) << 18 | uint32_t(p[1] & 0x3F) << 12 |
                             uint32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
      // A four-byte sequence stands for one character outside the Basic
      // Multilingual Plane; any other value is not a character and would not
      // fit the two units counted for it.
      if (!IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3]) || value < 0x10000 ||
          value > 0x10FFFF) {
        status = TScan::Invalid;
        break;
      }
      if constexpr (kWrite) {
        const uint32_t v = value - 0x10000;
        Out[units] = char16_t(0xD800 + (v >> 10));
        Out[units + 1] = char16_t(0xDC00 + (v & 0x3FF));
      }
      p += 4, units += 2;
    }
  }
  Units = units;
  return status;
}

// A buffer per thread that conversions write into before the result is
// allocated at its exact size: one pass over the input instead of a measuring
// pass and a converting one. Input beyond kScratchLimit elements takes the
// two passes instead, so that no thread keeps a huge buffer.
template <class T>
T* Scratch(size_t N) {
  thread_local std::unique_ptr<T[]> buffer;
  thread_local size_t capacity = 0;
  if (N > capacity) {
    capacity = std::max(N, capacity * 2);
    buffer.reset(new T[capacity]);
  }
  return buffer.get();
}
constexpr size_t kScratchLimit = size_t(1) << 20;

// Short input, the common case, goes through the stack instead.
template <class T, size_t kStackSize>
struct TConversionBuffer {
  T Stack[kStackSize];
  T* Get(size_t N) { return N <= kStackSize ? Stack : Scratch<T>(N); }
};

// Encodes N units into a buffer with room to spare and hands the bytes to
// Emit, which makes the exact-size result.
template <class TEmit>
auto EncodeThen(const char16_t* S, size_t N, TEmit Emit) {
  const size_t room = N * 3 + 1;
  if (room <= kScratchLimit) {
    TConversionBuffer<uint8_t, 4096> conversion;
    uint8_t* buffer = conversion.Get(room);
    return Emit(buffer, size_t(EncodeUnits(S, N, buffer) - buffer));
  }
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(CountUTF8(S, N)) + 1]);
  return Emit(buffer.get(), size_t(EncodeUnits(S, N, buffer.get()) - buffer.get()));
}

// Strict decoding of a clamped range; false (S untouched) when malformed.
bool DecodeStrict(const uint8_t* P, size_t N, UString& S, TScan& Status) {
  size_t units = 0;
  if (N <= kScratchLimit) {
    TConversionBuffer<char16_t, 2048> conversion;
    char16_t* buffer = conversion.Get(N);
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
  return EncodeThen(S.data() + r.Offset, size_t(r.Length), [](const uint8_t* Bytes, size_t Length) {
    return std::string(reinterpret_cast<const char*>(Bytes), Length);
  });
}

TByteDynArray UTF16ToUTF8Bytes(std::u16string_view S, int32_t Start, int32_t Count) {
  const TTextRange r = ClampUTF16Range(int64_t(S.size()), Start, Count);
  const char16_t* units = S.data() + r.Offset;
  const int64_t length = CountUTF8(units, size_t(r.Length));
  return EncodeThen(units, size_t(r.Length), [length](const uint8_t* Bytes, size_t Written) {
    XYL_ASSERT(int64_t(Written) == length, "");
    return TByteDynArray(Bytes, int32_t(Written));
  });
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

bool IsRoundTripUTF8(std::string_view Bytes) {
  const uint8_t* p = AsBytes(Bytes.data());
  const uint8_t* const end = p + Bytes.size();
  while (p < end) {
    const uint8_t lead = *p;
    if (lead < 0x80) {
      uint64_t word;
      while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & kHighBits8) == 0)) p += 8;
      for (; p < end && *p < 0x80;) ++p;
      continue;
    }
    const size_t left = size_t(end - p);
    if (lead >= 0xC2 && lead < 0xE0) {  // C0 and C1 lead only overlong forms
      if (left < 2 || !IsContinuation(p[1])) return false;
      p += 2;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      if (left < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2])) return false;
      if (lead == 0xE0 && p[1] < 0xA0) return false;   // overlong
      if (lead == 0xED && p[1] >= 0xA0) return false;  // a surrogate
      p += 3;
    } else {
      return false;
    }
  }
  return true;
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
