#include "core/simd_level.h"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(SimdLevel, ForcedLevelsAreClampedAndRestored) {
  const TSimdLevel before = SimdLevel();
  {
    TSimdLevelScope scalar(TSimdLevel::Scalar);
    EXPECT_EQ(SimdLevel(), TSimdLevel::Scalar);
    // Asking for more than the processor has gives what it has.
    SetSimdLevel(TSimdLevel::AVX2);
    EXPECT_EQ(SimdLevel(), MaxSimdLevel());
  }
  EXPECT_EQ(SimdLevel(), before);
  EXPECT_STREQ(SimdLevelName(TSimdLevel::SSE2), "sse2");
}

}  // namespace
}  // namespace core
