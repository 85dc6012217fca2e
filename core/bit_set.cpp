#include "core/bit_set.h"

#include <algorithm>

namespace core {

namespace {

constexpr std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    for (int k = 0; k < 8; ++k) r |= (b >> k & 1) << (7 - k);
    t[size_t(b)] = uint8_t(r);
  }
  return t;
}

constexpr std::array<uint8_t, 256> MakeCountTable() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    int n = 0;
    for (int k = 0; k < 8; ++k) n += b >> k & 1;
    t[size_t(b)] = uint8_t(n);
  }
  return t;
}

constexpr std::array<uint8_t, 512> MakeZeroBitsTable() {
  std::array<uint8_t, 512> t{};
  for (int b = 0; b < 256; ++b) {
    int leading = 0, trailing = 0;
    while (leading < 8 && !(b >> (7 - leading) & 1)) ++leading;
    while (trailing < 8 && !(b >> trailing & 1)) ++trailing;
    t[size_t(b)] = uint8_t(leading);
    t[256 + size_t(b)] = uint8_t(trailing);
  }
  return t;
}

int32_t ByteCount(int32_t Bits) { return (Bits - 1) / 8 + 1; }

}  // namespace

const std::array<uint8_t, 256> BitReverseTable = MakeReverseTable();
const std::array<uint8_t, 256> BitCountTable = MakeCountTable();
const std::array<uint8_t, 512> ZeroBitsTable = MakeZeroBitsTable();

TBitSet::TBitSet(int32_t Size) {
  if (Size > 0) SetSize(Size);
}

void TBitSet::Dispose() {
  Clear();
  TRefObject::Dispose();
}

void TBitSet::Clear() {
  Size_ = 0;
  std::vector<uint8_t>().swap(Bits_);
}

void TBitSet::SetSize(int32_t N) {
  if (N == Size_) return;
  if (N <= 0) {
    Clear();
    return;
  }
  if (N < Size_) {
    // The bytes stay; only the bits that left the set are cleared, so that
    // growing again later finds zeros there.
    for (int32_t i = N; i < Size_ && (i & 7); ++i) Bits_[size_t(i) >> 3] &= uint8_t(~(1u << (i & 7)));
    std::fill(Bits_.begin() + ByteCount(N), Bits_.begin() + ByteCount(Size_), 0);
  } else if (size_t(ByteCount(N)) > Bits_.size()) {
    Bits_.resize(size_t(ByteCount(N)), 0);
  }
  Size_ = N;
}

bool TBitSet::SetBit(int32_t I, bool Value) {
  if (I < 0 || I >= Size_) return false;
  const uint8_t mask = uint8_t(1u << (I & 7));
  if (Value) {
    Bits_[size_t(I) >> 3] |= mask;
  } else {
    Bits_[size_t(I) >> 3] &= uint8_t(~mask);
  }
  return true;
}

int32_t TBitSet::FindBit(bool Value, int32_t From, int32_t Count) const {
  if (From < 0) {
    Count += From;
    From = 0;
  }
  const int64_t end = int64_t(From) + std::max(Count, 0);
  const int64_t inside = std::min<int64_t>(end, Size_);
  // A byte that is all "other" bits is skipped whole.
  const uint8_t skip = Value ? 0x00 : 0xFF;
  int64_t i = From;
  while (i < inside) {
    if ((i & 7) == 0 && i + 8 <= inside && Bits_[size_t(i >> 3)] == skip) {
      i += 8;
      continue;
    }
    if (GetBit(int32_t(i)) == Value) return int32_t(i);
    ++i;
  }
  // Past the size every bit reads 0.
  if (!Value && i < end) return int32_t(i);
  return int32_t(std::min<int64_t>(end, INT32_MAX));
}

int32_t TBitSet::FindLastBit(bool Value) const {
  for (int32_t i = Size_ - 1; i >= 0; --i) {
    if (GetBit(i) == Value) return i;
  }
  return Size_;
}

uint32_t PopCount32(uint32_t X) {
  X = X - ((X >> 1) & 0x55555555u);
  X = (X & 0x33333333u) + ((X >> 2) & 0x33333333u);
  X = (X + (X >> 4)) & 0x0F0F0F0Fu;
  return (X * 0x01010101u) >> 24;
}

uint32_t PopCount(uint32_t X) {
  return uint32_t(BitCountTable[X & 0xFF]) + BitCountTable[X >> 8 & 0xFF] + BitCountTable[X >> 16 & 0xFF] +
         BitCountTable[X >> 24];
}

uint32_t NextPowerOfTwo(uint32_t X) {
  if (X == 0 || X > 0x80000000u) return 0;
  uint32_t p = 1;
  while (p < X) p <<= 1;
  return p;
}

}  // namespace core
