// TBitSet, a growable set of bits, and the bit lookup tables and routines
// that go with it.
//
// Contract of TBitSet
//   - Size bits, indexes 0 .. Size-1; bit I is bit (I mod 8) of byte I div 8,
//     least significant first. The array holds at least (Size-1) div 8 + 1 bytes
//     and every bit at or above Size is 0.
//   - Reads outside the size answer false, writes there are ignored; nothing
//     raises. No locking.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/ref_object.h"

namespace core {

class TBitSet : public TRefObject {
 public:
  // Sizes the set when Size > 0.
  explicit TBitSet(int32_t Size = 0);

  int32_t Size() const { return Size_; }
  const std::vector<uint8_t>& Bits() const { return Bits_; }

  // Size 0, array released.
  void Clear();
  // N <= 0 clears. Shrinking clears the bits from N on (the array keeps its
  // length); growing adds 0 bits.
  void SetSize(int32_t N);
  bool GetBit(int32_t I) const { return I >= 0 && I < Size_ && (Bits_[size_t(I) >> 3] >> (I & 7) & 1) != 0; }
  // Answers whether I was inside the size (only then is the bit written).
  bool SetBit(int32_t I, bool Value);
  // The first index in From .. From+Count-1 whose bit is Value, or From+Count
  // when none. A negative From shortens Count by as much and starts at 0. Bits
  // past the size count as 0.
  int32_t FindBit(bool Value, int32_t From, int32_t Count) const;
  // The last index below Size whose bit is Value; Size when none.
  int32_t FindLastBit(bool Value) const;

 protected:
  void Dispose() override;

 private:
  int32_t Size_ = 0;
  std::vector<uint8_t> Bits_;
};

// Each byte with its bit order reversed.
extern const std::array<uint8_t, 256> BitReverseTable;
// The number of set bits of each byte.
extern const std::array<uint8_t, 256> BitCountTable;
// Entry B: leading zero bits of byte B; entry 256 + B: trailing zero bits (8 for 0).
extern const std::array<uint8_t, 512> ZeroBitsTable;

// Set bits of X by the parallel (SWAR) count.
uint32_t PopCount32(uint32_t X);
// Set bits of X as the sum of BitCountTable over its bytes.
uint32_t PopCount(uint32_t X);
// The smallest power of two not below X for X >= 1; 0 for 0 and for X above
// 2^31, which has no 32-bit answer.
uint32_t NextPowerOfTwo(uint32_t X);

}  // namespace core
