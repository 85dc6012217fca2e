/*
 * Checks the byte tables, the bit-count and rounding helpers and TBitSet against answers worked
 * out another way: the standard bit functions, values fixed by hand, and a std::vector<bool>
 * scanned one element at a time. The random cases use fixed seeds, so a failing input comes back
 * on the next run. The searches return the end of the window when nothing matches, and the tests
 * rely on that throughout.
 */
#include "core/bit_set.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

namespace core {
namespace {

TEST(BitTables, AgreeWithTheStandardBitOperations) {
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t reversed = 0;
    // Bit k moves to bit 7 - k: b = 6 has bits 1 and 2 set and gives bits 6 and 5, which is 0x60.
    for (int k = 0; k < 8; ++k) reversed |= (b >> k & 1u) << (7 - k);
    EXPECT_EQ(BitReverseTable[b], reversed);
    EXPECT_EQ(BitCountTable[b], std::popcount(b));
    EXPECT_EQ(ZeroBitsTable[b], std::countl_zero(uint8_t(b)));
    // One table holds two halves: leading zeros at 0 to 255, trailing zeros from 256 on. The cast
    // to uint8_t makes the standard functions count within eight bits, so a zero byte gives 8.
    EXPECT_EQ(ZeroBitsTable[256 + b], std::countr_zero(uint8_t(b)));
  }
  EXPECT_EQ(ZeroBitsTable[1], 7);
  EXPECT_EQ(ZeroBitsTable[256 + 128], 7);
  EXPECT_EQ(ZeroBitsTable[0], 8);
  EXPECT_EQ(ZeroBitsTable[256], 8);
}

TEST(BitRoutines, CountAndRound) {
  std::mt19937 rng(3);
  for (int i = 0; i < 10000; ++i) {
    const uint32_t x = rng();
    EXPECT_EQ(PopCount32(x), uint32_t(std::popcount(x)));
    EXPECT_EQ(PopCount(x), uint32_t(std::popcount(x)));
    // The shift is 1 to 31, so the value stays below 2^31 and its rounded power fits in 32 bits.
    // The low bit keeps it from being 0, where NextPowerOfTwo gives 0 but std::bit_ceil gives 1.
    const uint32_t small = (x >> (x % 31 + 1)) | 1u;
    EXPECT_EQ(NextPowerOfTwo(small), std::bit_ceil(small));
  }
  EXPECT_EQ(NextPowerOfTwo(0), 0u);
  EXPECT_EQ(NextPowerOfTwo(1), 1u);
  EXPECT_EQ(NextPowerOfTwo(5), 8u);
  EXPECT_EQ(NextPowerOfTwo(64), 64u);
  EXPECT_EQ(NextPowerOfTwo(0x80000000u), 0x80000000u);
  // The next power would be 2^32, which does not fit, so the result is 0.
  EXPECT_EQ(NextPowerOfTwo(0x80000001u), 0u);
}

TEST(BitSet, SizesAndIgnoresOutsideWrites) {
  TRef<TBitSet> set = New<TBitSet>(10);
  EXPECT_EQ(set->Size(), 10);
  EXPECT_EQ(set->Bits().size(), 2u);
  // Bit 12 lies inside the two allocated bytes, yet it is refused: the limit is Size(), not the
  // array length.
  EXPECT_FALSE(set->SetBit(12, true));
  EXPECT_FALSE(set->SetBit(-1, true));
  EXPECT_FALSE(set->GetBit(12));
  EXPECT_TRUE(set->SetBit(9, true));
  EXPECT_EQ(set->Bits()[1], 0x02);
  EXPECT_TRUE(set->GetBit(9));
  set->SetSize(0);
  EXPECT_EQ(set->Size(), 0);
  EXPECT_TRUE(set->Bits().empty());
  EXPECT_EQ(New<TBitSet>(-4)->Size(), 0);
}

TEST(BitSet, ShrinkingClearsTheDroppedBits) {
  for (int32_t n : {1, 7, 8, 9, 15, 16, 17}) {
    TRef<TBitSet> set = New<TBitSet>(40);
    for (int32_t i = 0; i < 40; ++i) set->SetBit(i, true);
    set->SetSize(n);
    EXPECT_EQ(set->Bits().size(), 5u) << n;  // the array keeps its length
    // Growing again exposes the old bytes, so a bit that SetSize(n) had left behind would read as
    // set here.
    set->SetSize(40);
    for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(set->GetBit(i), i < n) << n << " " << i;
  }
}

TEST(BitSet, FindBitCases) {
  TRef<TBitSet> empty = New<TBitSet>();
  EXPECT_EQ(empty->FindBit(true, 0, 10), 10);
  EXPECT_EQ(empty->FindBit(false, 0, 10), 0);  // outside bits read as 0
  EXPECT_EQ(empty->FindLastBit(true), 0);

  TRef<TBitSet> set = New<TBitSet>(100);
  set->SetBit(3, true);
  set->SetBit(70, true);
  struct TCase {
    bool Value;
    int32_t From, Count, Expected;
  };
  // A negative From uses up part of Count: (-5, 9) covers bits up to 3 and finds it, while (-5, 8)
  // stops after bit 2 and returns its end, also 3. (-20, 5) ends before 0 and gives 0.
  const TCase cases[] = {
      {true, 0, 100, 3}, {true, 4, 96, 70},    {true, 4, 50, 54},  {true, -5, 9, 3},     {true, -5, 8, 3},
      {true, -5, 7, 2},  {true, 71, 29, 100},  {false, 3, 5, 4},   {false, 0, 3, 0},     {true, 10, -3, 10},
      {true, -20, 5, 0}, {true, 71, 100, 171}, {false, 99, 5, 99}, {false, 100, 5, 100},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(set->FindBit(c.Value, c.From, c.Count), c.Expected)
        << c.Value << " " << c.From << " " << c.Count;
  }
  EXPECT_EQ(set->FindLastBit(true), 70);
  EXPECT_EQ(set->FindLastBit(false), 99);
}

TEST(BitSet, FindBitMatchesAPlainScan) {
  std::mt19937 rng(11);
  TRef<TBitSet> set = New<TBitSet>(500);
  std::vector<bool> model(500);
  for (int32_t i = 0; i < 500; ++i) {
    // Long runs of one value, so that whole bytes are skipped.
    const bool bit = (i / 37) % 2 ? rng() % 50 == 0 : rng() % 50 != 0;
    model[size_t(i)] = bit;
    set->SetBit(i, bit);
  }
  for (int round = 0; round < 2000; ++round) {
    const bool value = rng() % 2;
    const int32_t from = int32_t(rng() % 540) - 20, count = int32_t(rng() % 540);
    // The answer when nothing matches: from -5 with count 7 gives 0 + 2 = 2.
    int32_t expected = std::max(from, 0) + std::max(count + std::min(from, 0), 0);
    for (int32_t i = std::max(from, 0); i < from + count; ++i) {
      if ((i < 500 && model[size_t(i)]) == value) {
        expected = i;
        break;
      }
    }
    EXPECT_EQ(set->FindBit(value, from, count), expected) << value << " " << from << " " << count;
  }
}

}  // namespace
}  // namespace core
