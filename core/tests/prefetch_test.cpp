#include "core/prefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace core {
namespace {

// The lines [Offset, Offset + Bytes) touches, Offset counted from a line's start.
size_t LinesTouched(size_t Offset, size_t Bytes) { return (Offset + Bytes - 1) / kPrefetchLine + 1; }

// The straight-line hints stand for the loop over the range: their count
// covers the range from every start within a line, and is the least that does.
TEST(Prefetch, FixedSizeHintsCoverTheRangeFromAnyStart) {
  for (size_t bytes : {1u, 2u, 63u, 64u, 65u, 127u, 128u, 129u, 560u, 936u}) {
    SCOPED_TRACE(bytes);
    size_t most = 0;
    for (size_t offset = 0; offset < kPrefetchLine; ++offset) {
      EXPECT_LE(LinesTouched(offset, bytes), MaxLinesTouched(bytes)) << offset;
      most = std::max(most, LinesTouched(offset, bytes));
    }
    EXPECT_EQ(most, MaxLinesTouched(bytes));
  }
}

// Hints never fault: an address with nothing mapped behind it is asked for as well.
TEST(Prefetch, HintsOnUnmappedAddressesDoNotFault) {
  PrefetchForWrite<560>(uintptr_t(8));
  PrefetchForWrite<936>(~uintptr_t(0) - 4000);
  PrefetchForWrite(uintptr_t(24), 300);
  SUCCEED();
}

}  // namespace
}  // namespace core
